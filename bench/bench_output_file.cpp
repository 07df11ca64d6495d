// Writing through OutputFile against cp of the same bytes.
#include "bench_common.h"
#include "engine/common/OutputFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

static void BM_OutputFileWrite64MiB(benchmark::State& state) {
    std::vector<char> block(1 << 20, 'x');
    std::string path = bench::CacheDir() + "/outputfile.bin";
    for (auto _ : state) {
        OutputFile out(path);
        for (int i = 0; i < 64; ++i) out.Write(block.data(), block.size());
        benchmark::DoNotOptimize(out.Close());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_OutputFileWrite64MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
