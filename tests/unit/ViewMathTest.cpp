// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform view's arithmetic without a window: ruler, labels, hover label, cut
// lines, clicks, zoom levels and zooming, following the cursor, cut-line placement.
#include <gtest/gtest.h>

#include <cmath>

#include "view/model/ViewMath.h"

using namespace viewmath;

TEST(ViewMath, TimeLabelsShowMinutesSecondsAndTenthsAndHoursFromOneHourOn) {
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00.0"},          {59999, "00:59.9"},       {60000, "01:00.0"},
        {600099, "10:00.0"},     {3599999, "59:59.9"},     {3600000, "01:00:00.0"},
        {3723400, "01:02:03.4"}, {36000000, "10:00:00.0"}, {360000000, "100:00:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeLabel(c.ms), c.text) << c.ms;
}

TEST(ViewMath, TheRulerStepIsTheFirstThatFitsSixtyPixelSlots) {
    const struct {
        int width;
        double msPerPixel;
        double step;
    } cases[] = {
        {600, 100.0, 10000},     // 10 slots of 6000 ms: 10 s
        {600, 400.0, 25000},     // 62.5 pixels apart
        {800, 1.3, 100},         // about 77 pixels apart
        {1920, 6400.0, 500000},  // 78 pixels apart
        {60, 1.0, 100},
        // 7 slots of 19 ms: 5 is the first that fits, but 2.5 is above the 2 ms that
        // integer slots give and is taken.
        {420, 19.0 / 420 + 1e-9, 2.5},
        {59, 100.0, 0},  // narrower than one slot: no ruler
        {0, 100.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.msPerPixel));
        EXPECT_DOUBLE_EQ(RulerStep(c.width, c.msPerPixel), c.step);
    }
}

TEST(ViewMath, RulerOfSixHundredPixelsAtOneHundredMsHasMajorTicksEveryHundredPixelsLabelledEveryTenSeconds) {
    const Ruler ruler = LayoutRuler(600, 100.0, 0);
    EXPECT_DOUBLE_EQ(ruler.stepMs, 10000);
    EXPECT_DOUBLE_EQ(ruler.pixelStep, 100);
    EXPECT_EQ(ruler.minorSpacing, 20);
    EXPECT_TRUE(ruler.baseline);
    std::vector<int> majors, minors;
    for (const RulerTick& t : ruler.ticks) (t.major ? majors : minors).push_back(t.x);
    EXPECT_EQ(majors, (std::vector<int>{0, 100, 200, 300, 400, 500}));
    std::sort(minors.begin(), minors.end());
    std::vector<int> want;
    for (int x = 20; x < 600; x += 20)
        if (x % 100 != 0) want.push_back(x);
    EXPECT_EQ(minors, want);
    ASSERT_EQ(ruler.labels.size(), 6u);
    for (size_t i = 0; i < ruler.labels.size(); ++i) {
        EXPECT_EQ(ruler.labels[i].x, static_cast<int>(i) * 100 + 2);
        EXPECT_EQ(ruler.labels[i].ms, static_cast<int64_t>(i) * 10000);
    }
    EXPECT_EQ(TimeLabel(ruler.labels[1].ms), "00:10.0");
}

TEST(ViewMath, RulerTicksStayOnTheTimesTheyNameAcrossAWideView) {
    // Fractional pixel steps (76.9 and 62.5 pixels) must not add up to a drift.
    const struct {
        int width;
        double msPerPixel;
        int64_t rangeStart;
    } cases[] = {{800, 1.3, 0}, {1920, 1.3, 123457}, {1920, 400.0, 1000}, {1920, 2.5, 77}, {600, 100.0, 12345}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.msPerPixel));
        const Ruler ruler = LayoutRuler(c.width, c.msPerPixel, c.rangeStart);
        ASSERT_GE(ruler.labels.size(), 3u);
        for (const RulerLabel& label : ruler.labels) {
            const double column = (label.ms - c.rangeStart) / c.msPerPixel;
            EXPECT_NEAR(label.x - 2, column, 1.0) << "label " << label.ms;
            EXPECT_LT(label.x - 2, c.width);
            EXPECT_EQ(std::fmod(static_cast<double>(label.ms), ruler.stepMs), 0.0) << label.ms;
        }
        // Labels are in time order, a step apart.
        for (size_t i = 1; i < ruler.labels.size(); ++i)
            EXPECT_NEAR(ruler.labels[i].ms - ruler.labels[i - 1].ms, ruler.stepMs, 1.0);
    }
    // Scrolled so that no tick falls on column 0: the first label is the first step after the start.
    const Ruler scrolled = LayoutRuler(600, 100.0, 12345);
    ASSERT_FALSE(scrolled.labels.empty());
    EXPECT_EQ(scrolled.labels[0].ms, 20000);
    EXPECT_EQ(scrolled.labels[0].x, 76 + 2);
}

TEST(ViewMath, TheHoverLabelFlipsLeftNearTheRightEdge) {
    const struct {
        int64_t time;
        int x, width;
        int left;
    } cases[] = {
        {1000, 100, 600, 108},           // right of the pointer
        {1000, 553, 600, 561},           // the last column where 38 pixels fit
        {1000, 554, 600, 554 - 38 - 6},  // within 46 pixels of the edge: left of the pointer
        {3600000, 538, 600, 546},        // from one hour on the label is 53 pixels wide
        {3600000, 539, 600, 539 - 53 - 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(HoverLabelX(c.x, HoverLabelWidth(c.time), c.width), c.left);
    }
    // A system font wider than the label's place widens it.
    EXPECT_EQ(HoverLabelWidth(1000, 45), 45);
    EXPECT_EQ(HoverLabelWidth(1000, 30), 38);
}

TEST(ViewMath, CutLinesHaveALineATopHandleAndABottomHandle) {
    const CutLineShape s = CutLineAt(100, 300);
    EXPECT_EQ(s.line, (Rect{99, 30, 3, 253}));
    EXPECT_EQ(s.top, (Rect{95, 23, 11, 10}));
    EXPECT_EQ(s.bottom, (Rect{96, 268, 9, 17}));

    const TimeScale scale{10000, 100.0, 60000};
    const std::vector<int64_t> lines = {30000, 20000, 20100};  // columns 200, 100, 101
    const struct {
        int x, y;
        bool top;
        int hit;
    } cases[] = {
        {200, 150, false, 0}, {201, 40, false, 0},  {202, 150, false, -1},  // the line is 3 pixels wide
        {100, 150, false, 1},                                               // the first in list order wins
        {102, 150, false, 2}, {100, 25, true, 1},   {105, 32, true, 1},     // the top handle
        {100, 25, false, -1}, {100, 150, true, -1}, {300, 150, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(HitCutLine(lines, scale, 600, 300, c.x, c.y, c.top), c.hit);
    }
    // Lines outside the view are not hit.
    EXPECT_EQ(HitCutLine({5000}, scale, 600, 300, 0, 150, false), -1);
}

TEST(ViewMath, APressAndReleaseCloseInSpaceAndTimeIsAClick) {
    const struct {
        int from, to;
        int64_t ms;
        bool click;
    } cases[] = {
        {100, 100, 0, true},    {100, 107, 299, true}, {100, 93, 150, true}, {100, 108, 10, false},  // dragged 8 pixels
        {100, 101, 300, false},                                                                      // held 300 ms
    };
    for (const auto& c : cases) EXPECT_EQ(IsClick(c.from, c.to, c.ms), c.click) << c.from << " " << c.to << " " << c.ms;
}

TEST(ViewMath, ZoomStepsThroughItsLevelsAndOutUntilTheDocumentFits) {
    const int64_t minute = 60000, hour = 60 * minute;
    const struct {
        double from;
        int64_t duration;
        int width;
        double out;
    } outs[] = {
        {400, hour, 600, 800},
        {1.3, hour, 600, 2.5},
        {6400, hour, 600, 6400},        // an hour fits at 6400 in 600 pixels
        {7000, hour, 600, 6400},        // set by hand above the largest: back to it
        {6400, 4 * hour, 1920, 12800},  // four hours need 7500 ms per pixel
        {12800, 4 * hour, 1920, 12800},
        {6400, 24 * hour, 600, 12800},
        {102400, 24 * hour, 600, 204800},
        {204800, 24 * hour, 600, 204800},
    };
    for (const auto& c : outs) EXPECT_EQ(ZoomOutLevel(c.from, c.duration, c.width), c.out) << c.from;
    const struct {
        double from, in;
    } ins[] = {{400, 200}, {1.3, 1.3}, {1.5, 1.3}, {35, 30}, {12800, 6400}, {7000, 6400}, {204800, 102400}};
    for (const auto& c : ins) EXPECT_EQ(ZoomInLevel(c.from), c.in) << c.from;

    // From the finest zoom, zooming out ends at a zoom where four hours fit in 1920 pixels.
    double zoom = kFinestZoom;
    std::vector<double> seen;
    for (int i = 0; i < 40; ++i) {
        const double next = ZoomOutLevel(zoom, 4 * hour, 1920);
        if (next == zoom) break;
        seen.push_back(zoom = next);
    }
    EXPECT_EQ(seen, (std::vector<double>{2.5, 5, 10, 20, 30, 100, 200, 400, 800, 1600, 3200, 6400, 12800}));
    EXPECT_GE(VisibleSpan(1920, zoom), 4 * hour);
    EXPECT_EQ(MaxZoom(0, 600), 6400);
    EXPECT_EQ(MaxZoom(hour, 0), 6400);
}

TEST(ViewMath, ZoomingKeepsTheAnchorTimeInPlaceUnlessTheDocumentEndsStopIt) {
    const int64_t d = 3600000;
    const struct {
        int64_t start;
        double from, to;
        int anchor;
        int64_t duration, want;
    } cases[] = {
        {100000, 400, 200, 300, d, 160000},      // centre 220000 stays the centre
        {100000, 200, 400, 300, d, 40000},       // zoom out about the centre
        {100000, 400, 200, 100, d, 120000},      // about column 100: 140000 stays at column 100
        {0, 400, 800, 300, d, 0},                // the start stops it
        {180000, 200, 400, 300, 300000, 60000},  // the end stops it
        {0, 100, 200, 300, 50000, 0},            // the document is shorter than the view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
        EXPECT_EQ(ZoomedStart(c.start, c.from, c.to, c.anchor, 600, c.duration), c.want);
    }
}

TEST(ViewMath, FollowingTheCursorRecentresOnlyWhenItLeftTheView) {
    const struct {
        int64_t cursor, start, visible, duration;
        bool always;
        int64_t want;
    } cases[] = {
        {5000, 0, 10000, 100000, false, -1},     // visible: nothing
        {0, 0, 10000, 100000, false, 0},         // at the start counts as outside
        {10000, 0, 10000, 100000, false, 5000},  // at the end: outside, centred
        {50000, 0, 10000, 100000, false, 45000},
        {5000, 0, 10000, 100000, true, 0},        // always: centred, but not before 0
        {99000, 0, 10000, 100000, false, 90000},  // not past the end
        {3000, 0, 10000, 5000, true, 0},          // a short document
    };
    for (const auto& c : cases)
        EXPECT_EQ(FollowStart(c.cursor, c.start, c.visible, c.duration, c.always), c.want) << c.cursor;
}

TEST(ViewMath, CutLinesAreLaidOutByCountTimeAndSize) {
    using V = std::vector<int64_t>;
    EXPECT_EQ(CutLinesByCount(10000, 3), (V{3333, 6666}));
    EXPECT_EQ(CutLinesByCount(10000, 2), (V{5000}));
    EXPECT_EQ(CutLinesByCount(10000, 1), V{});
    EXPECT_EQ(CutLinesByCount(10000, 0), V{});
    EXPECT_EQ(CutLinesByCount(10, 11), V{});  // a part under 1 ms: no lines, no endless loop
    EXPECT_EQ(CutLinesByCount(0, 5), V{});
    EXPECT_EQ(CutLinesByCount(10, 10).size(), 9u);
    EXPECT_EQ(CutLinesByCount(1000, 99).size(), 98u);  // 99 parts, also when 10 ms are left over

    EXPECT_EQ(CutLinesByTime(10000, 2500), (V{2500, 5000, 7500, 10000}));
    EXPECT_EQ(CutLinesByTime(10000, 3000), (V{3000, 6000, 9000}));
    EXPECT_EQ(CutLinesByTime(10000, 0), V{});
    EXPECT_EQ(CutLinesByTime(10000, -5), V{});
    EXPECT_EQ(CutLinesByTime(0, 1000), V{});

    EXPECT_EQ(CutLinesBySize(240000, 4194304, 1), (V{60000, 120000, 180000}));
    EXPECT_EQ(CutLinesBySize(240000, 4194304, 0), V{});
    EXPECT_EQ(CutLinesBySize(240000, 0, 1), V{});  // an empty file
    EXPECT_EQ(CutLinesBySize(0, 4194304, 1), V{});
    EXPECT_EQ(CutLinesBySize(240000, 4194304, 4), V{});  // one part is the whole file
    EXPECT_EQ(CutLinesBySize(14400000, 576000000, 100), (V{2621440, 5242880, 7864320, 10485760, 13107200}));
    // The longest duration a document holds, 80 GB, parts of 5000 MB: the product
    // overflows 64 bits, which gave a negative step and a loop without end.
    const V huge = CutLinesBySize(4000000000, 80000000000, 5000);
    ASSERT_EQ(huge.size(), 15u);
    EXPECT_EQ(huge[0], 262144000);
}
