// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as a file the user opens. The bytes go
// through the source registry (kind detection, the MPEG or WAVE controller with
// its scan, tag reading and waveform pre-decoding), then waveform requests of
// both kinds, an export, and a tag rewrite that must read back.
//
// Build with clang: cmake -B build-fuzz -DCORVELLA_FUZZ=ON -DCORVELLA_GUI=OFF -DCORVELLA_BENCH=OFF
// Run: build-fuzz/tests/fuzz_open fuzz-corpus/ ../shared/corpus/mp3 ../shared/corpus/wav -max_total_time=600
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/common/OutputFile.h"
#include "engine/common/Progress.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// A private folder for the input file, made once per process.
const std::string& WorkDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvella-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        return pattern;
    }();
    return dir;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void Exercise(IFormatController* source, const std::string& exportPath) {
    const FormatInfo& info = *source->GetInfo();
    const int64_t duration = std::max<int64_t>(info.durationMs, 1);
    GraphPointList points;
    // Coarse points (from the pre-decoded array) and fine points (decoded on demand,
    // at the start, where the lead-in is special, and further in).
    source->GetGraphData(0, duration, points, 20, static_cast<double>(duration) / 20.0);
    source->GetGraphData(0, std::min<int64_t>(duration, 400), points, 200, 2.0);
    source->GetGraphData(duration / 2, duration, points, 64, 1.0);
    if (auto* mpeg = dynamic_cast<Mp3Controller*>(source)) {
        const int64_t frames = mpeg->GetFrameCount();
        for (int64_t i = 0; i < frames; ++i)
            if (mpeg->GetFrameOffset(i) < 0 || mpeg->GetFrameOffset(i) >= info.fileSize) std::abort();
    }
    OutputFile out(exportPath);
    source->ExportRange(duration / 3, duration, out, info, nullptr);
    out.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The name says MPEG; bytes that begin like a RIFF/WAVE file go to the WAVE controller.
    const std::string path = WorkDir() + "/input.mp3";
    const std::string exported = WorkDir() + "/export.bin";
    if (!WriteInput(path, data, size)) return 0;
    {
        SourceRegistry registry;
        NullProgress progress;
        if (const SourcePtr source = registry.Open(path, &progress)) Exercise(source.get(), exported);
    }
    FormatInfo read;
    ReadTags(path, read);

    // Rewriting the tags of whatever this is either fails and leaves the file
    // alone, or succeeds and reads back.
    FormatInfo tags;
    tags.kind = kKindMpeg;
    tags.title = "Fuzz \xC3\x86 \xD0\xA2";
    tags.composer = "c";
    tags.genreCode = "(3)";
    if (WriteTags(path, tags)) {
        FormatInfo back;
        ReadTags(path, back);
        if (back.title != tags.title || back.composer != tags.composer) std::abort();
    }
    return 0;
}
