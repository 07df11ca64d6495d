// SPDX-License-Identifier: GPL-3.0-or-later
// Writing 64 MiB through OutputFile.
#include "bench_common.h"
#include "engine/common/OutputFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

void WriteBlocks(benchmark::State& state) {
    std::vector<char> block(1 << 20, 'x');
    std::string path = bench::CacheDir() + "/outputfile.bin";
    // Opening and closing the file happen inside the timed loop, so their cost is part of each
    // iteration.
    for (auto _ : state) {
        OutputFile out(path);
        bool ok = out.IsOpen();
        // A failed open or write ends the loop early; otherwise 64 blocks of 1 << 20 bytes make
        // 67,108,864 bytes.
        for (int i = 0; ok && i < 64; ++i) ok = out.Write(block.data(), block.size());
        // Close() is tested first so that it runs even after a failed write, and its own failure
        // counts too.
        if (!out.Close() || !ok) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    std::remove(path.c_str());
}

// Reports whether any benchmark ended with an error, so that a failing write fails the program.
class Reporter : public benchmark::ConsoleReporter {
public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Once set, the flag stays set, because the library may call this several times.
        for (const Run& run : runs) failed = failed || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    auto* write = benchmark::RegisterBenchmark("OutputFileWrite64MiB", WriteBlocks)->Unit(benchmark::kMillisecond);
    // A fixed count replaces the library's own search for a suitable number of iterations.
    if (bench::Quick()) write->Iterations(1);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
