// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for cue sheets: any text is read through libcue, and either
// refused with a line and a reason or turned into tracks in order within the
// file, which write out and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/formats/CueSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr int64_t kDuration = 4000000;
    CueSheet sheet;
    CueError error;
    if (!ReadCueSheet(text, "album.mp3", kDuration, sheet, error)) {
        if (error.message.empty() || !sheet.tracks.empty()) std::abort();
        return 0;
    }
    int64_t previous = -1;
    for (const CueTrack& t : sheet.tracks) {
        if (t.startMs <= previous || t.startMs >= kDuration || t.line <= 0) std::abort();
        previous = t.startMs;
    }
    CueSheet again;
    sheet.file = "album.mp3";
    if (!ReadCueSheet(RenderCueSheet(sheet), "album.mp3", kDuration, again, error)) std::abort();
    if (again.tracks.size() != sheet.tracks.size()) std::abort();
    for (size_t i = 0; i < again.tracks.size(); ++i)
        if (again.tracks[i].frame != sheet.tracks[i].frame) std::abort();
    return 0;
}
