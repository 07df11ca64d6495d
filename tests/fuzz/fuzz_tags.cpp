// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the tag code alone (faster than fuzz_open, so it goes
// deeper into damaged ID3v2/ID3v1 tags): read, rewrite, read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/formats/Id3Tags.h"

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/corvella-fuzz-tags-XXXXXX";
        if (!mkdtemp(&dir[0])) std::abort();
        return dir + "/input.mp3";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    FormatInfo read;
    ReadTags(path, read);

    // Keep what was read and change one text: every other frame must survive too.
    FormatInfo tags = read;
    tags.kind = kKindMpeg;
    tags.title = "Fuzz \xC3\x86 \xD0\xA2 \xF0\x9F\x98\x80";
    tags.genreCode = "(3)";
    if (WriteTags(path, tags)) {
        FormatInfo back;
        ReadTags(path, back);
        if (back.title != tags.title || back.composer != read.composer || back.url != read.url) std::abort();
    }
    if (WriteSavedTags(path, tags)) {
        FormatInfo back;
        ReadTags(path, back);
        if (back.title != tags.title) std::abort();
    }
    return 0;
}
