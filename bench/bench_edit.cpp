// SPDX-License-Identifier: GPL-3.0-or-later
// Edits and undo cost time by the number of segments, not by the audio length:
// 1000 deletes and 1000 undos on a 60-minute MP3 document, the same on a
// document of a tenth of that length, and 1000 delete+undo pairs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench_common.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/formats/SourceRegistry.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Figures {
    double deletes, undos, pairs;
    size_t segments;
};

Figures Measure(const SourcePtr& source, int64_t length, int edits) {
    Figures f{};
    std::mt19937 random(7);
    {
        Document doc(1);
        doc.AppendSegment(source, 0, length, false);
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < edits; ++i) {
            int64_t d = doc.GetDuration();
            doc.RemoveRange(static_cast<int64_t>(random() % static_cast<uint64_t>(d - 200)), 100, true);
        }
        f.deletes = Seconds(t);
        f.segments = doc.Segments().size();
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < edits; ++i) doc.GetHistory()->Undo();
        f.undos = Seconds(t);
    }
    {
        // Undo after every delete, on a list that grows to 1000 segments first.
        Document doc(1);
        doc.AppendSegment(source, 0, length, false);
        for (int i = 0; i < edits; ++i)
            doc.RemoveRange(static_cast<int64_t>(random() % static_cast<uint64_t>(doc.GetDuration() - 200)), 100,
                            false);
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < edits; ++i) {
            doc.RemoveRange(static_cast<int64_t>(random() % static_cast<uint64_t>(doc.GetDuration() - 200)), 100, true);
            doc.GetHistory()->Undo();
        }
        f.pairs = Seconds(t);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    SourceRegistry registry;
    const SourcePtr source = registry.Open(bench::SixtyMinuteCbr(), nullptr);
    if (!source) {
        std::fprintf(stderr, "cannot open the 60-minute file\n");
        return 1;
    }
    const int64_t hour = source->GetInfo()->durationMs;
    // The quick mode's one-minute file has room for a few 100 ms deletes only.
    const int edits = bench::Quick() ? 20 : 1000;
    Figures full = Measure(source, hour, edits);
    Figures tenth = Measure(source, hour / 10, edits);
    std::printf(
        "%d deletes (with undo) and %d undos (the last 20 deletes are undone, the rest find nothing);\n"
        "segments after the deletes: %zu\n",
        edits, edits, full.segments);
    std::printf("  60-minute document:  deletes %.4f s, undos %.4f s, total %.4f s  (target well under 1 s)\n",
                full.deletes, full.undos, full.deletes + full.undos);
    std::printf("   6-minute document:  deletes %.4f s, undos %.4f s, total %.4f s\n", tenth.deletes, tenth.undos,
                tenth.deletes + tenth.undos);
    std::printf("  ratio 60 min / 6 min: %.2f  (about 1 when the cost does not grow with the audio length)\n",
                (full.deletes + full.undos) / (tenth.deletes + tenth.undos));
    std::printf("%d delete+undo pairs on a %d-segment document: 60 min %.4f s, 6 min %.4f s\n", edits, edits,
                full.pairs, tenth.pairs);
    return 0;
}
