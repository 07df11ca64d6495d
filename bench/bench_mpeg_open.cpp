// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a 60-minute MP3: the frame scan alone against reading the file
// (cat), and the whole open with waveform pre-decoding against a full decode
// (mpg123 -t), both timed in the same run; peak memory of an open.
//
// Usage: bench_mpeg_open [--quick] [runs]
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeScan(const std::string& path, int64_t* frames) {
    CMP3Info info;
    auto a = std::chrono::steady_clock::now();
    bool ok = info.Scan(path, 0, nullptr);
    auto b = std::chrono::steady_clock::now();
    if (!ok) bench::Fail("scan failed: " + path);
    *frames = info.GetFrameCount();
    return Seconds(a, b);
}

double TimeOpen(const std::string& path, int extraThreads, int64_t* points, double* cpu) {
    Mp3Controller controller;
    if (extraThreads >= 0) controller.GetPreDecoder().SetExtraThreads(extraThreads);
    const double cpuBefore = bench::ProcessCpuSeconds();
    auto a = std::chrono::steady_clock::now();
    bool ok = controller.Open(path, true, nullptr);
    auto b = std::chrono::steady_clock::now();
    *cpu = bench::ProcessCpuSeconds() - cpuBefore;
    if (!ok) bench::Fail("open failed: " + path);
    *points = controller.GetPreDecoder().GetPointCount();
    return Seconds(a, b);
}

void Measure(const std::string& label, const std::string& path, int runs) {
    bench::RunProgramOnce({"cat", path});  // warm the page cache
    std::vector<double> cat, mpg123, scan, open, openOneThread, mpg123Cpu, openCpu;
    int64_t frames = 0, points = 0;
    // Interleaved, so that a busy moment of the machine hits every figure alike.
    for (int r = 0; r < runs; ++r) {
        cat.push_back(bench::TimeProgram({"cat", path}, 1));
        scan.push_back(TimeScan(path, &frames));
        double cpu = 0;
        const double decode = bench::RunProgramOnce({"mpg123", "-q", "-t", path}, &cpu);
        if (decode < 0) bench::Fail("reference command failed: mpg123 -q -t " + path);
        mpg123.push_back(decode);
        mpg123Cpu.push_back(cpu);
        open.push_back(TimeOpen(path, -1, &points, &cpu));
        openOneThread.push_back(TimeOpen(path, 0, &points, &cpu));
        openCpu.push_back(cpu);
    }
    const double tCat = Median(cat), tMpg = Median(mpg123), tScan = Median(scan), tOpen = Median(open),
                 tOpen1 = Median(openOneThread);

    // Memory: an open in a process of its own, so that nothing freed by the
    // runs above is lying around resident to be reused.
    long before = -1, peak = -1;
    int reset = 0;
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, "bench_mpeg_open");
        std::string command = std::string("'") + self + "' --memory '" + path + "'";
        FILE* child = popen(command.c_str(), "r");
        if (child) {
            if (std::fscanf(child, "%ld %ld %d", &before, &peak, &reset) != 3) before = peak = -1;
            pclose(child);
        }
        if (peak < 0) bench::Fail("the memory of an open could not be measured: " + command);
    }

    std::printf("%s: %s (%.1f MB, %lld frames, %lld points), median of %d\n", label.c_str(), path.c_str(),
                bench::FileSizeMb(path), static_cast<long long>(frames), static_cast<long long>(points), runs);
    std::printf("  cat FILE >/dev/null          %8.1f ms\n", tCat * 1e3);
    std::printf("  mpg123 -q -t FILE            %8.1f ms\n", tMpg * 1e3);
    std::printf("  Scan                         %8.1f ms  = %.2f x cat        (target <= 1.5)\n", tScan * 1e3,
                tScan / tCat);
    // Each sampled frame is decoded with the frames its data and overlap come
    // from, which the earlier bound of 0.15 did not pay for.
    std::printf("  Open with pre-decoding       %8.1f ms  = %.3f x mpg123 -t  (target <= 0.25)  = %.1f x cat\n",
                tOpen * 1e3, tOpen / tMpg, tOpen / tCat);
    std::printf("  ... on one thread            %8.1f ms  = %.3f x mpg123 -t\n", tOpen1 * 1e3, tOpen1 / tMpg);
    std::printf("  processor time, one thread   %8.1f ms  = %.3f x mpg123 -t's %.1f ms\n", Median(openCpu) * 1e3,
                Median(openCpu) / Median(mpg123Cpu), Median(mpg123Cpu) * 1e3);
    std::printf("  peak memory above before     %8.1f MB  (before %.1f MB%s; target <= 50)\n", (peak - before) / 1024.0,
                before / 1024.0, reset ? "" : "; peak not resettable, lifetime peak");
}

}  // namespace

// The --memory mode: resident size before an open with pre-decoding and the peak during it, in kB.
int MemoryOfOpen(const std::string& path) {
    const bool reset = bench::ResetPeakRss();
    const long before = bench::CurrentRssKb();
    Mp3Controller controller;
    if (!controller.Open(path, true, nullptr)) return 1;
    std::printf("%ld %ld %d\n", before, bench::PeakRssKb(), reset ? 1 : 0);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--memory") return MemoryOfOpen(argv[2]);
    bench::Init(argc, argv);
    const int runs = bench::Runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    Measure("60-minute CBR 128 kbit/s", bench::SixtyMinuteCbr(), runs);
    Measure("60-minute VBR", bench::SixtyMinuteVbr(), runs);
    return 0;
}
