// corvella-cli tags --set on a 60-minute MP3 against cp of the same file,
// timed in the same run.
//
// "fits": the file has an ID3v2 tag with padding and the new title fits in
// it, so the tag is written over the old one and the audio is not touched
// (target: at most 0.2 x cp). "grows": the file has no tag, so the new file
// is written whole beside it and renamed over it (about one cp plus a sync).
//
// Usage: bench_tags [--quick] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_common.h"

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 7);
    const std::string source = bench::SixtyMinuteCbr();
    const std::string tagged = bench::CacheDir() + "/tags-tagged.mp3";
    const std::string work = bench::CacheDir() + "/tags-work.mp3";
    const std::string copy = bench::CacheDir() + "/tags-copy.mp3";
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    const std::string quiet = " >/dev/null 2>&1";

    // A file with a tag (and the padding the program leaves) to set a title in.
    bench::Shell("cp '" + source + "' '" + tagged + "' && '" + cli + "' tags '" + tagged +
                 "' --set title=Original --set artist=Someone" + quiet);
    auto restoreTagged = [&] { bench::Shell("cp '" + tagged + "' '" + work + "' && rm -f '" + copy + "'"); };
    auto restorePlain = [&] { bench::Shell("cp '" + source + "' '" + work + "' && rm -f '" + copy + "'"); };

    const double cp =
        bench::TimePrepared(runs, restoreTagged, [&] { bench::Shell("cp '" + work + "' '" + copy + "'"); });
    int n = 0;
    const double fits = bench::TimePrepared(runs, restoreTagged, [&] {
        bench::Shell("'" + cli + "' tags '" + work + "' --set title=New" + std::to_string(n++) + quiet);
    });
    const double grows = bench::TimePrepared(runs, restorePlain, [&] {
        bench::Shell("'" + cli + "' tags '" + work + "' --set title=New" + std::to_string(n++) + quiet);
    });
    bench::Shell("rm -f '" + work + "' '" + copy + "'");

    std::printf("tags --set on %s (%.1f MB)\n", source.c_str(), bench::FileSizeMb(source));
    std::printf("  cp FILE COPY                       %7.3f s  (median of %d)\n", cp, runs);
    std::printf("  tags --set title= (tag fits)       %7.3f s  (median of %d) = %.3f x cp (target <= 0.2)\n", fits,
                runs, fits / cp);
    std::printf("  tags --set title= (no tag before)  %7.3f s  (median of %d) = %.2f x cp\n", grows, runs, grows / cp);
    return 0;
}
