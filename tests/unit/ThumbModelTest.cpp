// SPDX-License-Identifier: GPL-3.0-or-later
// The overview strip's thumb arithmetic: clamps, the 10-pixel minimum thumb, drags,
// paging and arrow steps.
#include <gtest/gtest.h>

#include "view/model/ThumbModel.h"

namespace {
ThumbModel Strip(int width, int64_t total, int64_t visible, int64_t position = 0) {
    ThumbModel m;
    m.SetWidth(width);
    m.SetTotal(total);
    m.SetZoneLength(visible);
    m.SetPosition(position);
    return m;
}
}  // namespace

TEST(ThumbModel, AVisibleLengthAboveTheDocumentFillsTheStripAndNothingScrolls) {
    ThumbModel m = Strip(530, 3000, 240000);
    EXPECT_EQ(m.ZoneLength(), 3000);
    EXPECT_EQ(m.VisibleLength(), 3000);
    EXPECT_EQ(m.ThumbX(), 0);
    EXPECT_EQ(m.ThumbWidth(), 530);
    m.SetPosition(1000);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.PageStep(true, 600, true), ThumbModel::Page::kWaiting);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.DragPosition(0, 200), 0);
}

TEST(ThumbModel, AVisibleLengthEqualToTheDocumentDrawsNoThumb) {
    ThumbModel m = Strip(530, 60000, 60000, 5000);
    EXPECT_EQ(m.ZoneLength(), 0);
    EXPECT_EQ(m.ThumbWidth(), 0);
    EXPECT_EQ(m.Position(), 0);
    // The view still shows the whole document.
    EXPECT_EQ(m.VisibleLength(), 60000);
}

TEST(ThumbModel, ATinyThumbIsTenPixelsWideAndStillReachesTheEnd) {
    // One hour at 1.3 ms per pixel in a 600-pixel view (780 ms), the thumb strip 530 wide.
    for (int width : {530, 600, 1850}) {
        SCOPED_TRACE(width);
        ThumbModel m = Strip(width, 3600000, 780);
        EXPECT_EQ(m.VisibleLength(), 780);
        EXPECT_EQ(m.ThumbWidth(), ThumbModel::kMinThumbPixels);
        EXPECT_GT(m.ThumbExtra(), 0);
        m.SetPosition(1 << 30);
        EXPECT_EQ(m.Position(), 3600000 - 780);             // the last 780 ms are in view
        EXPECT_GE(m.ThumbX() + m.ThumbWidth(), width - 1);  // at the strip's right end
        // Setting the same length again (every zoom and edit does) leaves the view at the end.
        m.SetTotal(3600000);
        EXPECT_EQ(m.Position(), 3600000 - 780);
        m.SetZoneLength(780);
        EXPECT_EQ(m.Position(), 3600000 - 780);
    }
    // A thumb of 10 pixels or more is the visible length itself.
    ThumbModel wide = Strip(500, 100000, 2000);
    EXPECT_EQ(wide.ThumbWidth(), 10);
    EXPECT_EQ(wide.ThumbExtra(), 0);
}

TEST(ThumbModel, PositionsStayWithinTheDocument) {
    ThumbModel m = Strip(500, 100000, 10000);
    const struct {
        int64_t set, want;
    } cases[] = {{-5, 0}, {0, 0}, {50000, 50000}, {90000, 90000}, {90001, 90000}, {1000000, 90000}};
    for (const auto& c : cases) {
        m.SetPosition(c.set);
        EXPECT_EQ(m.Position(), c.want) << c.set;
    }
    // A shorter document pulls the position back; a longer one leaves it.
    m.SetTotal(50000);
    EXPECT_EQ(m.Position(), 40000);
    m.SetTotal(200000);
    EXPECT_EQ(m.Position(), 40000);
    // Zooming out pulls it back too.
    m.SetPosition(190000);
    m.SetZoneLength(100000);
    EXPECT_EQ(m.Position(), 100000);
}

TEST(ThumbModel, DraggingStopsAtBothEnds) {
    ThumbModel m = Strip(500, 100000, 10000, 50000);
    EXPECT_EQ(m.DragPosition(50000, 50), 60000);  // 50 pixels of 500 are 10000 ms
    EXPECT_EQ(m.DragPosition(50000, -50), 40000);
    EXPECT_EQ(m.DragPosition(50000, -400), 0);
    EXPECT_EQ(m.DragPosition(50000, 400), 90000);
    ThumbModel tiny = Strip(530, 3600000, 780, 0);
    EXPECT_EQ(tiny.DragPosition(0, 10000), tiny.Span() - tiny.ZoneLength());
    EXPECT_EQ(tiny.DragPosition(0, 10000), 3600000 - 780);
}

TEST(ThumbModel, PagingMovesAVisibleLengthUntilTheThumbReachesThePointer) {
    ThumbModel m = Strip(500, 100000, 10000);
    // The thumb covers 0..50; the pointer at 320.
    std::vector<int64_t> positions;
    ThumbModel::Page page;
    while ((page = m.PageStep(true, 320, true)) == ThumbModel::Page::kMoved) positions.push_back(m.Position());
    EXPECT_EQ(page, ThumbModel::Page::kArrived);
    EXPECT_EQ(positions, (std::vector<int64_t>{10000, 20000, 30000, 40000, 50000}));
    EXPECT_EQ(m.Position(), 60000);
    EXPECT_TRUE(m.OnThumb(320));
    // On the thumb nothing moves; the pointer left of the thumb waits when paging right.
    EXPECT_EQ(m.PageStep(true, 320, true), ThumbModel::Page::kArrived);
    EXPECT_EQ(m.PageStep(true, 100, true), ThumbModel::Page::kWaiting);
    EXPECT_EQ(m.PageStep(true, 450, false), ThumbModel::Page::kWaiting);  // outside the strip
    EXPECT_EQ(m.Position(), 60000);
    // Paging left, and not below 0.
    EXPECT_EQ(m.PageStep(false, 20, true), ThumbModel::Page::kMoved);
    EXPECT_EQ(m.Position(), 50000);
    while (m.PageStep(false, 20, true) == ThumbModel::Page::kMoved) {}
    EXPECT_EQ(m.Position(), 0);
    // Paging right ends at the last position.
    while (m.PageStep(true, 499, true) == ThumbModel::Page::kMoved) {}
    EXPECT_EQ(m.Position(), 90000);
}

TEST(ThumbModel, AnArrowStepIsTwentyPixelsOfTheView) {
    EXPECT_EQ(Strip(530, 3600000, 60000).ArrowStep(600), 2000);
    EXPECT_EQ(Strip(530, 3600000, 780).ArrowStep(600), 26);
    EXPECT_EQ(Strip(530, 3600000, 780).ArrowStep(0), 0);
}

TEST(ThumbModel, TimesMapOntoTheStrip) {
    ThumbModel m = Strip(500, 100000, 10000);
    EXPECT_EQ(m.PixelOf(60000), 300);
    EXPECT_EQ(m.PixelOf(70000), 350);
    EXPECT_EQ(m.PixelOf(100000), 500);
    ThumbModel empty = Strip(500, 0, 0);
    EXPECT_EQ(empty.PixelOf(10), -1);
    EXPECT_EQ(empty.ThumbWidth(), 0);
}
