// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <vector>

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
    // The file on the disk before each run, as a user's file is: otherwise the
    // sync of the tag write would also write out the copy just made.
    auto restoreTagged = [&] {
        bench::Shell("cp '" + tagged + "' '" + work + "' && sync '" + work + "' && rm -f '" + copy + "'");
    };
    auto restorePlain = [&] {
        bench::Shell("cp '" + source + "' '" + work + "' && sync '" + work + "' && rm -f '" + copy + "'");
    };

    // Interleaved, each after its preparation, so that a busy moment of the
    // machine hits every figure alike. Wall and processor time (user plus
    // system, steadier on a busy machine) of direct runs, no shell.
    struct Figure {
        std::vector<double> wall, cpu;
        void Add(const std::vector<std::string>& argv) {
            double processor = 0;
            const double seconds = bench::RunProgramOnce(argv, &processor);
            if (seconds < 0) bench::Fail("failed: " + argv[0] + " " + argv[1]);
            wall.push_back(seconds);
            cpu.push_back(processor);
        }
        static double Median(std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        }
    } cp, fits, grows, start, floor;
    for (int r = 0; r < runs; ++r) {
        restoreTagged();
        cp.Add({"cp", work, copy});
        fits.Add({cli, "tags", work, "--set", "title=New" + std::to_string(r)});
        restorePlain();
        grows.Add({cli, "tags", work, "--set", "title=New" + std::to_string(r)});
        start.Add({cli, "--help"});
        floor.Add({bench::ProgramFolder() + "/bench_start_floor"});
    }
    bench::Shell("rm -f '" + work + "' '" + copy + "'");

    std::printf("tags --set on %s (%.1f MB), median of %d\n", source.c_str(), bench::FileSizeMb(source), runs);
    const double cpWall = Figure::Median(cp.wall), cpCpu = Figure::Median(cp.cpu);
    auto line = [&](const char* label, const Figure& f, const char* target) {
        const double wall = Figure::Median(f.wall), cpu = Figure::Median(f.cpu);
        std::printf("  %-34s %7.3f s = %.3f x cp%s; processor %.3f s = %.3f x cp\n", label, wall, wall / cpWall, target,
                    cpu, cpCpu > 0 ? cpu / cpCpu : 0.0);
    };
    std::printf("  %-34s %7.3f s; processor %.3f s\n", "cp FILE COPY", cpWall, cpCpu);
    line("tags --set title= (tag fits)", fits, " (target <= 0.2)");
    line("tags --set title= (no tag before)", grows, "");
    // The floor of any command: starting the program.
    line("corvella-cli --help (start-up)", start, "");
    // Below it: a program that does nothing, linked with the same libraries.
    line("a program that only starts", floor, "");
    return 0;
}
