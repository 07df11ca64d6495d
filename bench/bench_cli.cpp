// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli info and frames on a 60-minute MP3 against reading the file
// (cat FILE >/dev/null), timed in the same run: the command line opens files
// with their frame index only, so both should cost about one read of the file.
//
// Usage: bench_cli [--quick] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of one run; cpu collects its processor time (user plus system).
double Once(const std::vector<std::string>& argv, std::vector<double>* cpu = nullptr) {
    double processor = 0;
    const double seconds = bench::RunProgramOnce(argv, &processor);
    if (seconds < 0) bench::Fail("failed: " + argv[0] + " " + argv[1]);
    if (cpu) cpu->push_back(processor);
    return seconds;
}

void Measure(const std::string& label, const std::string& path, int runs) {
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    Once({"cat", path});  // warm the page cache
    std::vector<double> cat, info, frames, catCpu, infoCpu, framesCpu;
    // Interleaved, so that a busy moment of the machine hits every figure alike.
    for (int r = 0; r < runs; ++r) {
        cat.push_back(Once({"cat", path}, &catCpu));
        info.push_back(Once({cli, "info", path}, &infoCpu));
        frames.push_back(Once({cli, "frames", path}, &framesCpu));
    }
    const double tCat = Median(cat), tInfo = Median(info), tFrames = Median(frames);
    const double cCat = Median(catCpu), cInfo = Median(infoCpu), cFrames = Median(framesCpu);
    std::printf("%s: %s (%.1f MB), median of %d\n", label.c_str(), path.c_str(), bench::FileSizeMb(path), runs);
    std::printf("  cat FILE >/dev/null          %8.1f ms\n", tCat * 1e3);
    std::printf("  corvella-cli info FILE       %8.1f ms  = %.2f x cat  (target <= 2)\n", tInfo * 1e3, tInfo / tCat);
    std::printf("  corvella-cli frames FILE     %8.1f ms  = %.2f x cat  (target <= 2)\n", tFrames * 1e3,
                tFrames / tCat);
    // Processor time is steadier than wall time on a busy machine; a zero (too
    // short to count) shows as no ratio.
    auto ratio = [&](double c) { return cCat > 0 ? c / cCat : 0.0; };
    std::printf("  processor time: cat %.1f ms, info %.1f ms = %.2f x, frames %.1f ms = %.2f x\n", cCat * 1e3,
                cInfo * 1e3, ratio(cInfo), cFrames * 1e3, ratio(cFrames));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 9);
    Measure("60-minute CBR 128 kbit/s", bench::SixtyMinuteCbr(), runs);
    Measure("60-minute VBR", bench::SixtyMinuteVbr(), runs);
    return 0;
}
