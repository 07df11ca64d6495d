// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a 60-minute MP3 into 60 one-minute parts, against mp3splt -t 1.0
// and ffmpeg's segment muxer with stream copy, timed in the same run.
//
// "engine" is the split as the window runs it: the document is open, the
// parts are written through Save range as (a temporary file beside each part,
// its tags, fsync, rename). "cli" is corvella-cli split from the command
// line, which also opens and indexes the file. Neither peer syncs its output
// to disk; the engine does, once per part.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/SourceRegistry.h"

namespace {

int CountFiles(const std::string& folder) {
    FILE* p = ::popen(("ls -1 '" + folder + "' | wc -l").c_str(), "r");
    int n = 0;
    if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
    if (p) ::pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(5);
    const std::string source = bench::SixtyMinuteCbr();
    const std::string out = bench::CacheDir() + "/split-parts";
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    auto fresh = [&] { bench::Shell("rm -rf '" + out + "' && mkdir -p '" + out + "'"); };
    bench::Shell("cat '" + source + "' > /dev/null");  // the same warm cache for everyone

    FixedPrompt prompt(true);
    Engine engine(prompt);
    Document* doc = engine.services.OpenDocument(source, nullptr);
    if (!doc || doc->Segments().empty()) return 1;
    const std::vector<int64_t> lines = CutLinesByCount(doc->GetDuration(), 60);

    size_t parts = 0;
    const double engineSeconds = bench::TimePrepared(runs, fresh, [&] {
        std::vector<SplitPart> outcomes;
        if (!SplitDocument(engine.services, engine.documents, doc, lines, out, outcomes, nullptr))
            bench::Fail("split failed: " + prompt.lastMessage);
        parts = WrittenParts(outcomes).size();
    });
    const double command = bench::TimePrepared(runs, fresh, [&] {
        bench::Shell("'" + cli + "' split '" + source + "' -d '" + out + "' --count 60 >/dev/null");
    });
    const int cliParts = CountFiles(out);
    const double mp3splt = bench::TimePrepared(
        runs, fresh, [&] { bench::Shell("mp3splt -q -t 1.0 -d '" + out + "' '" + source + "' >/dev/null 2>&1"); });
    const int mp3spltParts = CountFiles(out);
    const double ffmpeg = bench::TimePrepared(runs, fresh, [&] {
        bench::Shell("ffmpeg -v error -i '" + source + "' -f segment -segment_time 60 -c copy '" + out +
                     "/part%03d.mp3'");
    });
    const int ffmpegParts = CountFiles(out);
    bench::Shell("rm -rf '" + out + "'");

    std::printf("split of a 60-minute 128 kbit/s MP3 into one-minute parts (median of %d)\n", runs);
    std::printf("  corvella engine   %7.3f s  %3zu parts\n", engineSeconds, parts);
    std::printf("  corvella-cli      %7.3f s  %3d parts\n", command, cliParts);
    std::printf("  mp3splt -t 1.0    %7.3f s  %3d parts\n", mp3splt, mp3spltParts);
    std::printf("  ffmpeg segment    %7.3f s  %3d parts\n", ffmpeg, ffmpegParts);
    std::printf("  ratio engine/mp3splt %5.2f   engine/ffmpeg %5.2f   (target <= 1)\n", engineSeconds / mp3splt,
                engineSeconds / ffmpeg);
    std::printf("  ratio cli/mp3splt    %5.2f   cli/ffmpeg    %5.2f\n", command / mp3splt, command / ffmpeg);
    return 0;
}
