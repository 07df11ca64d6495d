// SPDX-License-Identifier: GPL-3.0-or-later
// The points of a view's visible range: scrolls fetch only the new columns, zooms and
// jumps fetch everything, short documents get fewer points, failures leave no stale range.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "document/Document.h"
#include "engine/formats/SourceRegistry.h"
#include "view/model/GraphCache.h"

namespace {

struct Call {
    int64_t from, to, count;
};

// A 30-second WAVE of white noise (every column differs from its neighbours), as a
// document, and a source over it that records what it was asked for.
class GraphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = dir.File("noise.wav");
        const testsupport::CommandResult r = testsupport::Run(
            {"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "30", "whitenoise", "vol", "0.9"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const SourcePtr source = registry.Open(path, nullptr);
        ASSERT_NE(source, nullptr);
        document = std::make_unique<Document>(1);
        document->AppendSegment(source, 0, source->GetInfo()->durationMs, false);
        ASSERT_EQ(document->GetDuration(), 30000);
    }

    GraphSource Source() {
        return [this](int64_t from, int64_t to, GraphPointList& out, int64_t count, double ms) {
            calls.push_back({from, to, count});
            if (failing) return false;
            return document->GetGraph(from, to, out, count, ms);
        };
    }
    GraphCache::Request At(int64_t start, double zoom = 10.0, int width = 600) const {
        return {start, width, zoom, document->GetDuration()};
    }
    // What a fresh cache holds for the same request.
    GraphPointList Fresh(const GraphCache::Request& request) {
        GraphCache fresh;
        EXPECT_EQ(fresh.Update(request, true, true,
                               [this](int64_t f, int64_t t, GraphPointList& o, int64_t c, double ms) {
                                   return document->GetGraph(f, t, o, c, ms);
                               }),
                  GraphCache::Fetch::kWhole);
        return fresh.Points();
    }
    static bool SamePoints(const GraphPointList& a, const GraphPointList& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].low != b[i].low || a[i].high != b[i].high) return false;
        return true;
    }

    testsupport::TempDir dir;
    SourceRegistry registry;
    std::unique_ptr<Document> document;
    std::vector<Call> calls;
    bool failing = false;
};

}  // namespace

TEST_F(GraphCacheTest, ScrollingTwentyPixelsFetchesTwentyPointsAndKeepsTheRest) {
    GraphCache cache;
    ASSERT_EQ(cache.Update(At(5000), true, true, Source()), GraphCache::Fetch::kWhole);
    ASSERT_EQ(cache.Points().size(), 600u);
    EXPECT_EQ(calls.size(), 1u);
    cache.Points()[100].cursorMark = true;  // a mark the view set

    calls.clear();
    EXPECT_EQ(cache.Update(At(5200), true, true, Source()), GraphCache::Fetch::kRight);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].from, 11000);
    EXPECT_EQ(calls[0].to, 11200);
    EXPECT_EQ(calls[0].count, 20);
    ASSERT_EQ(cache.Points().size(), 600u);
    EXPECT_TRUE(SamePoints(cache.Points(), Fresh(At(5200))));
    EXPECT_TRUE(cache.Points()[80].cursorMark);  // the mark moved with its point
    EXPECT_EQ(cache.Start(), 5200);
    EXPECT_EQ(cache.End(), 11200);

    calls.clear();
    EXPECT_EQ(cache.Update(At(5000), true, true, Source()), GraphCache::Fetch::kLeft);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].from, 5000);
    EXPECT_EQ(calls[0].to, 5200);
    EXPECT_EQ(calls[0].count, 20);
    ASSERT_EQ(cache.Points().size(), 600u);
    EXPECT_TRUE(SamePoints(cache.Points(), Fresh(At(5000))));
    EXPECT_TRUE(cache.Points()[100].cursorMark);
}

TEST_F(GraphCacheTest, TheSameRangeIsReusedAndWithoutReuseFetchedAnew) {
    GraphCache cache;
    cache.Update(At(1000), true, true, Source());
    calls.clear();
    EXPECT_EQ(cache.Update(At(1000), true, true, Source()), GraphCache::Fetch::kReused);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cache.Update(At(1200), false, true, Source()), GraphCache::Fetch::kWhole);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].count, 600);
    // A jump without overlap fetches everything.
    calls.clear();
    EXPECT_EQ(cache.Update(At(20000), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_EQ(calls[0].count, 600);
}

TEST_F(GraphCacheTest, PointsOfAnotherZoomAreNeverReused) {
    // Zooming out at the start keeps the start and moves the end right, which looks
    // like a scroll to the right; the points of the old zoom must not be kept.
    GraphCache cache;
    cache.Update(At(0, 10.0), true, true, Source());
    calls.clear();
    EXPECT_EQ(cache.Update(At(0, 20.0), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_TRUE(SamePoints(cache.Points(), Fresh(At(0, 20.0))));
    // And zooming in at the end, which looks like a scroll to the left.
    cache.Update(At(18000, 20.0), true, true, Source());
    EXPECT_EQ(cache.Update(At(24000, 10.0), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_TRUE(SamePoints(cache.Points(), Fresh(At(24000, 10.0))));
}

TEST_F(GraphCacheTest, ADocumentShorterThanTheViewGetsFewerPoints) {
    GraphCache cache;
    // 30 s at 100 ms per pixel need 300 of the 600 columns.
    EXPECT_EQ(cache.Update(At(0, 100.0), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_EQ(cache.Points().size(), 300u);
    EXPECT_EQ(cache.Start(), 0);
    EXPECT_EQ(cache.End(), 30000);
    // A view scrolled past the end is moved back to it.
    EXPECT_EQ(cache.Update(At(29000, 10.0), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_EQ(cache.Start(), 24000);
    EXPECT_EQ(cache.End(), 30000);
    EXPECT_EQ(cache.Points().size(), 600u);
}

TEST_F(GraphCacheTest, EmptyRangesAndDocumentsWithoutPoints) {
    GraphCache cache;
    cache.Update(At(0), true, true, Source());
    GraphCache::Request empty = At(0);
    empty.duration = 0;
    EXPECT_EQ(cache.Update(empty, true, true, Source()), GraphCache::Fetch::kEmpty);
    EXPECT_TRUE(cache.Points().empty());
    cache.Update(At(0), true, true, Source());
    EXPECT_EQ(cache.Update(At(0, 10.0, 0), true, true, Source()), GraphCache::Fetch::kEmpty);  // no width
    EXPECT_TRUE(cache.Points().empty());
    // A document of no known kind keeps its points, and no source is asked.
    cache.Update(At(0), true, true, Source());
    calls.clear();
    EXPECT_EQ(cache.Update(At(3000), false, false, Source()), GraphCache::Fetch::kSkipped);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cache.Points().size(), 600u);
}

TEST_F(GraphCacheTest, AFailedFetchLeavesNoStaleRangeBehind) {
    GraphCache cache;
    failing = true;
    EXPECT_EQ(cache.Update(At(0), true, true, Source()), GraphCache::Fetch::kFailed);
    EXPECT_TRUE(cache.Points().empty());
    failing = false;
    // The same range again is fetched, not taken for the empty points.
    EXPECT_EQ(cache.Update(At(0), true, true, Source()), GraphCache::Fetch::kWhole);
    const GraphPointList before = cache.Points();
    failing = true;
    EXPECT_EQ(cache.Update(At(200), true, true, Source()), GraphCache::Fetch::kFailed);
    EXPECT_TRUE(SamePoints(cache.Points(), before));  // a failed scroll keeps what there was
    failing = false;
    calls.clear();
    EXPECT_EQ(cache.Update(At(200), true, true, Source()), GraphCache::Fetch::kWhole);
    EXPECT_TRUE(SamePoints(cache.Points(), Fresh(At(200))));
}
