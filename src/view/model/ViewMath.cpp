// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/model/ViewMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace viewmath {

// Converts between pixel columns and milliseconds, and works out from plain numbers where ruler
// ticks, hover label and cut lines go, which zoom level comes next and where the visible range
// starts. RulerStep picks the spacing that LayoutRuler spreads over the width, and HitCutLine
// tests the same rectangles that CutLineAt returns. The zoom steps share one level table, which
// MaxZoom extends by doubling for long documents. No state is kept between calls.
int64_t TimeScale::TimeAt(int x) const { return std::min(RawTimeAt(x), total); }

int TimeScale::ColumnOf(double ms) const {
    // Guards the division below. Because the cast truncates, a time less than one column left of
    // the view lands on 0, not -1: at 100 ms per pixel, 50 ms before viewStart gives -0.5, hence
    // 0.
    if (msPerPixel == 0) return -1;
    return static_cast<int>((ms - static_cast<double>(viewStart)) / msPerPixel);
}

std::string TimeLabel(int64_t ms) {
    const int64_t hours = ms / 3600000;
    int64_t rest = ms % 3600000;
    const int64_t minutes = rest / 60000;
    rest %= 60000;
    const int64_t seconds = rest / 1000;
    // Tenths are cut, not rounded: 3661250 ms leaves 1250 after hours and minutes, so 1 second and
    // 2 tenths, shown as 01:01:01.2.
    const int64_t tenths = rest % 1000 / 100;
    char text[48];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%01lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(tenths));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld.%01lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds), static_cast<long long>(tenths));
    return text;
}

double RulerStep(int width, double msPerPixel) {
    const int slots = width / 60;
    if (slots < 1 || msPerPixel <= 0) return 0;
    const auto visible = static_cast<int64_t>(width * msPerPixel);
    const int64_t perSlot = visible / slots;
    // 1, 2.5, 5, 10, 25, 50, ...: the factors 2.5, 2, 2 in turn.
    static const double kFactors[] = {2.5, 2.0, 2.0};
    double step = 1.0, factor = 2.0;
    // Width 600 at 100 ms per pixel has 10 slots and 60000 ms visible: 10 * 5000 falls short, so
    // step stops at 10000, a major tick every 100 pixels.
    for (int i = 0; static_cast<double>(visible) > slots * step; ++i) {
        factor = kFactors[i % 3];
        step *= factor;
    }
    // With 10 slots and 28 ms visible the loop passes 2.5 and stops at 5, but perSlot is 28 / 10 =
    // 2, below 2.5, so 2.5 is taken back. If the loop did not run, factor is still 2 and a perSlot
    // of 0 gives a step of 0.5.
    if (step / factor > static_cast<double>(perSlot)) step /= factor;
    return step;
}

Ruler LayoutRuler(int width, double msPerPixel, int64_t rangeStart) {
    Ruler ruler;
    const double step = RulerStep(width, msPerPixel);
    if (step <= 0) return ruler;
    ruler.stepMs = step;
    const double pixels = step / msPerPixel;
    ruler.pixelStep = pixels;
    // The + 1 puts first strictly after rangeStart, even when rangeStart is a multiple of step:
    // with step 10000, 12000 gives 20000 and 20000 gives 30000. The tick before it therefore needs
    // its own handling.
    const double first = (std::floor(static_cast<double>(rangeStart) / step) + 1) * step;
    const auto x0 = static_cast<int64_t>((first - static_cast<double>(rangeStart)) / msPerPixel);
    const int minor = static_cast<int>(pixels / 5);
    ruler.minorSpacing = minor;
    const auto tick = [&](int64_t x, bool major) {
        if (x >= 0 && x < width) ruler.ticks.push_back({static_cast<int>(x), major});
    };
    // The tick before the first one after rangeStart, when it is inside the view.
    const double before = static_cast<double>(x0) - pixels;
    if (before >= 0) {
        tick(static_cast<int64_t>(before), true);
        if (first - step >= 0)
            ruler.labels.push_back({static_cast<int>(before + 2), static_cast<int64_t>(first - step)});
    }
    if (minor == 0) return ruler;
    for (int64_t x = x0 - minor; x0 - x < 5 * static_cast<int64_t>(minor) && x >= 0; x -= minor) tick(x, false);
    for (int64_t k = 0;; ++k) {
        const auto x = static_cast<int64_t>((first + k * step - static_cast<double>(rangeStart)) / msPerPixel);
        if (x >= width) break;
        tick(x, true);
        ruler.labels.push_back({static_cast<int>(x + 2), static_cast<int64_t>(first + k * step)});
        // Stops after four minor ticks, as the fifth would fall on or just before the next major
        // one: 62.5 pixels give a minor of 12, and 5 * 12 = 60 is next to column 62.
        for (int64_t m = x + minor; m - x < 5 * static_cast<int64_t>(minor) && m < width; m += minor) tick(m, false);
    }
    ruler.baseline = true;
    return ruler;
}

int HoverLabelWidth(int64_t hoverTime, int measuredWidth) {
    return std::max(hoverTime >= 3600000 ? 53 : 38, measuredWidth);
}

int HoverLabelX(int hoverX, int labelWidth, int viewWidth) {
    // A 38 pixel label in a 600 pixel view goes right of the pointer up to column 553 (553 + 46 =
    // 599); from 554 on it flips to the left.
    return hoverX + labelWidth + 8 < viewWidth ? hoverX + 8 : hoverX - labelWidth - 6;
}

CutLineShape CutLineAt(int x, int viewHeight) {
    CutLineShape s;
    const int lineTop = CutLineShape::kTopHeight + 20;
    // In a view 200 tall the line covers rows 30 to 182, while the top handle covers 23 to 32. The
    // two overlap in three rows, where topHandle decides what HitCutLine finds.
    s.line = {x - 1, lineTop, 3, viewHeight - CutLineShape::kBottomHeight - CutLineShape::kTopHeight - 20};
    s.top = {x - CutLineShape::kTopWidth / 2, 23, CutLineShape::kTopWidth, CutLineShape::kTopHeight};
    s.bottom = {x - 4, viewHeight - CutLineShape::kBottomHeight - 15, CutLineShape::kBottomWidth,
                CutLineShape::kBottomHeight};
    return s;
}

int HitCutLine(const std::vector<int64_t>& lines, const TimeScale& scale, int width, int height, int px, int py,
               bool topHandle) {
    if (scale.msPerPixel <= 0) return -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int x = scale.ColumnOf(static_cast<double>(lines[i]));
        // Column width itself is let through: the line is three pixels wide, so its left pixel
        // still shows at width - 1.
        if (x < 0 || x > width) continue;
        const CutLineShape shape = CutLineAt(x, height);
        if ((topHandle ? shape.top : shape.line).Contains(px, py)) return static_cast<int>(i);
    }
    return -1;
}

bool IsClick(int startColumn, int endColumn, int64_t elapsedMs) {
    // The column limit is inclusive and the time limit exclusive: 7 columns in 299 ms is a click,
    // 300 ms is not.
    return std::abs(endColumn - startColumn) <= kClickColumns && elapsedMs < kClickMillis;
}

const std::vector<double>& ZoomLevels() {
    // Must stay ascending: ZoomOutLevel takes the first level above the current one, ZoomInLevel
    // the first below it from the back.
    static const std::vector<double> levels{1.3,   2.5,   5.0,   10.0,   20.0,   30.0,  100.0,
                                            200.0, 400.0, 800.0, 1600.0, 3200.0, 6400.0};
    return levels;
}

double MaxZoom(int64_t duration, int width) {
    double level = kCoarsestLevel;
    // A 32-bit duration fits in any width after at most 32 doublings.
    for (int i = 0; i < 40 && width > 0 && VisibleSpan(width, level) < duration; ++i) level *= 2;
    return level;
}

double ZoomOutLevel(double current, int64_t duration, int width) {
    const double top = MaxZoom(duration, width);
    for (double level : ZoomLevels())
        if (level > current) return std::min(level, top);
    // Reached when current is 6400 or more. At the limit the result equals current, and a current
    // above top comes back down to top.
    double level = kCoarsestLevel;
    while (level <= current && level < top) level *= 2;
    return std::min(level, top);
}

double ZoomInLevel(double current) {
    if (current > kCoarsestLevel) {
        // Past the table the levels are 6400 doubled; the one below current.
        double level = kCoarsestLevel;
        while (level * 2 < current) level *= 2;
        // The strict comparison keeps level below current: 25600 gives 12800, and 12800 gives
        // 6400.
        return level;
    }
    const auto& levels = ZoomLevels();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (*it < current) return std::max(*it, kFinestZoom);
    return kFinestZoom;
}

int64_t ZoomedStart(int64_t viewStart, double oldZoom, double newZoom, int anchorX, int width, int64_t duration) {
    const auto anchor = static_cast<int64_t>(viewStart + anchorX * oldZoom);
    const int64_t visible = VisibleSpan(width, newZoom);
    // With viewStart 10000, anchorX 50 and a zoom from 100 to 200, the anchor is 15000 and the
    // start 5000, so column 50 still shows 15000. The limits at either end of the document take
    // precedence over the anchor.
    int64_t start = std::max<int64_t>(0, anchor - static_cast<int64_t>(anchorX * newZoom));
    if (start + visible > duration) start = visible >= duration ? 0 : duration - visible;
    return start;
}

int64_t FollowStart(int64_t cursor, int64_t viewStart, int64_t visible, int64_t duration, bool always) {
    if (!always && viewStart < cursor && cursor < viewStart + visible) return -1;
    int64_t start = cursor - visible / 2;
    // Near the end the view stops at the document's end: cursor 90000, visible 20000 and duration
    // 95000 give 75000 instead of 80000. A span longer than the document makes this negative,
    // which the final max turns into 0, so -1 keeps its meaning.
    if (start + visible > duration) start = duration - visible;
    return std::max<int64_t>(0, start);
}

std::vector<int64_t> CutLinesByCount(int64_t duration, int64_t count) {
    std::vector<int64_t> lines;
    if (count < 2 || duration <= 0) return lines;
    const int64_t step = duration / count;
    // More parts than milliseconds would put every line at 0.
    if (step < 1) return lines;
    // Exactly count parts: the last one takes what the division left over.
    for (int64_t k = 1; k < count; ++k) lines.push_back(k * step);
    return lines;
}

std::vector<int64_t> CutLinesByTime(int64_t duration, int64_t intervalMs) {
    std::vector<int64_t> lines;
    if (intervalMs <= 0) return lines;
    for (int64_t at = intervalMs; at <= duration; at += intervalMs) lines.push_back(at);
    return lines;
}

std::vector<int64_t> CutLinesBySize(int64_t duration, int64_t fileBytes, int64_t megabytes) {
    std::vector<int64_t> lines;
    if (megabytes <= 0 || fileBytes <= 0 || duration <= 0) return lines;
    // 128 bits: a long document and a large size overflow 64.
    const __int128 step128 = static_cast<__int128>(duration) * megabytes * 1024 * 1024 / fileBytes;
    if (step128 < 1) return lines;
    // A piece as long as the document needs no cut, and below this bound the step fits in 64 bits.
    // For 600000 ms, 100 MB and pieces of 25 MB the step is 150000, giving lines at 150000, 300000
    // and 450000.
    if (step128 >= duration) return lines;
    const auto step = static_cast<int64_t>(step128);
    for (int64_t at = step; at < duration; at += step) lines.push_back(at);
    return lines;
}

}  // namespace viewmath
