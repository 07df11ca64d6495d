// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform view's fetches on a 60-minute MP3: the points of a whole 1920-pixel view
// at every zoom level (what a zoom costs), and those of a 20-pixel scroll at the finest
// zoom (what holding an arrow costs), against a full decode of the file (mpg123 -q -t)
// timed in the same run. Medians of several runs.
//
// Usage: bench_view [--quick] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "engine/formats/SourceRegistry.h"
#include "view/model/GraphCache.h"
#include "view/model/ViewMath.h"

namespace {

constexpr int kWidth = 1920;

GraphSource SourceOf(Document& document) {
    return [&document](int64_t from, int64_t to, GraphPointList& out, int64_t count, double ms) {
        return document.GetGraph(from, to, out, count, ms);
    };
}

// A view of the document's middle at the given zoom.
GraphCache::Request Middle(const Document& document, double zoom) {
    GraphCache::Request request;
    request.width = kWidth;
    request.msPerPixel = zoom;
    request.duration = document.GetDuration();
    const int64_t visible = viewmath::VisibleSpan(kWidth, zoom);
    request.viewStart = std::max<int64_t>(0, (request.duration - visible) / 2);
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    const std::string path = bench::SixtyMinuteCbr();
    SourceRegistry registry;
    const SourcePtr source = registry.Open(path, nullptr);
    if (!source) bench::Fail("cannot open " + path);
    Document document(1);
    document.AppendSegment(source, 0, source->GetInfo()->durationMs, false);
    const GraphSource fetch = SourceOf(document);

    bench::RunProgramOnce({"cat", path});  // warm the page cache for both sides
    const double reference = bench::TimeProgram({"mpg123", "-q", "-t", path}, runs);
    std::printf("%s: %.1f minutes; mpg123 -q -t: %.3f s (median of %d)\n", path.c_str(),
                document.GetDuration() / 60000.0, reference, runs);

    // Every level the zoom commands reach for this document in this view.
    std::vector<double> levels;
    for (double z = viewmath::kFinestZoom;;) {
        levels.push_back(z);
        const double next = viewmath::ZoomOutLevel(z, document.GetDuration(), kWidth);
        if (next == z || viewmath::VisibleSpan(kWidth, z) >= document.GetDuration()) break;
        z = next;
    }
    double worst = 0;
    for (double zoom : levels) {
        const GraphCache::Request request = Middle(document, zoom);
        size_t points = 0;
        bool ok = true;
        const double t = bench::TimeFunction(
            [&] {
                GraphCache cache;
                ok = ok && cache.Update(request, false, true, fetch) == GraphCache::Fetch::kWhole;
                points = cache.Points().size();
            },
            runs);
        if (!ok) bench::Fail("a full-view fetch failed at " + std::to_string(zoom) + " ms per pixel");
        worst = std::max(worst, t / reference);
        std::printf("full view at %7.1f ms/px: %5zu points, %.4f s = %.4f x mpg123 -t  (target <= 0.02)\n", zoom,
                    points, t, t / reference);
    }

    // Scrolls of 20 pixels to the right at the finest zoom, as a held arrow makes them.
    GraphCache cache;
    GraphCache::Request request = Middle(document, viewmath::kFinestZoom);
    const int64_t step = viewmath::VisibleSpan(kWidth, viewmath::kFinestZoom) * 20 / kWidth;
    bool scrolled = true;
    const double scroll = bench::TimePrepared(
        runs * 4,
        [&] {
            request.viewStart += 10 * step;  // somewhere new each time, fetched whole first
            cache.Update(request, false, true, fetch);
        },
        [&] {
            GraphCache::Request next = request;
            next.viewStart += step;
            scrolled = scrolled && cache.Update(next, true, true, fetch) == GraphCache::Fetch::kRight;
        });
    if (!scrolled) bench::Fail("a 20-pixel scroll fetched more than the new columns");
    std::printf("20-pixel scroll at %.1f ms/px: %.6f s = %.6f x mpg123 -t  (target <= 0.002)\n", viewmath::kFinestZoom,
                scroll, scroll / reference);
    std::printf("worst full-view fetch %.4f x mpg123 -t; 20-pixel scroll %.6f x\n", worst, scroll / reference);
    return 0;
}
