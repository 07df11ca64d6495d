// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the waveform view, its ruler, its cut lines and its zoom, as plain
// values: everything here can be computed and tested without a window.
#include <cstdint>
#include <string>
#include <vector>

namespace viewmath {

// ---- time and columns --------------------------------------------------------

// The mapping between pixel columns and document time of a view scrolled to viewStart.
struct TimeScale {
    int64_t viewStart = 0;
    double msPerPixel = 100.0;
    int64_t total = 0;

    // Time of column x, truncated, at most the document length.
    int64_t TimeAt(int x) const;
    // Time of column x, truncated, not capped (where a cut line or the hover lands).
    int64_t RawTimeAt(int x) const { return static_cast<int64_t>(viewStart + x * msPerPixel); }
    // Column of a time, truncated towards zero; -1 when msPerPixel is 0.
    int ColumnOf(double ms) const;
};

// "mm:ss.t", or "hh:mm:ss.t" from one hour on: the ruler's and the hover label's text.
std::string TimeLabel(int64_t ms);

// ---- ruler -------------------------------------------------------------------

struct RulerTick {
    int x;
    bool major;
};
struct RulerLabel {
    int x;  // left edge of the text
    int64_t ms;
};
struct Ruler {
    double stepMs = 0;     // time between major ticks
    double pixelStep = 0;  // pixels between major ticks
    int minorSpacing = 0;  // pixels between minor ticks; 0: only the first major tick is drawn
    bool baseline = false;
    std::vector<RulerTick> ticks;  // inside 0 <= x < width
    std::vector<RulerLabel> labels;
};

// The time between major ticks for a view width wide at msPerPixel: the first of
// 1, 2.5, 5, 10, 25, ... ms whose ticks are at most 60 pixels apart, or the one before
// it when integer rounding of the width/60 slots would let that one fit too. 0 when the
// view is narrower than 60 pixels (no ruler).
double RulerStep(int width, double msPerPixel);
// The ticks and labels of the ruler of a view width wide whose first column shows
// rangeStart. Tick positions are computed from the first tick, not accumulated, so a
// fractional pixel step does not make labels drift away from the times they name.
Ruler LayoutRuler(int width, double msPerPixel, int64_t rangeStart);

// ---- hover label --------------------------------------------------------------

// The width the hover label's text is given: 53 pixels from one hour on, else 38, or the
// measured text width when that is larger (a wide system font).
int HoverLabelWidth(int64_t hoverTime, int measuredWidth = 0);
// Left edge of the hover label: right of the pointer, or left of it when it would
// reach the view's right edge.
int HoverLabelX(int hoverX, int labelWidth, int viewWidth);

// ---- cut lines ------------------------------------------------------------------

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// The grab zones of a cut line drawn at column x of a view viewHeight tall: the line
// (dragging it moves the line), the top handle (pressing it removes the line) and the
// bottom handle (drawn only).
struct CutLineShape {
    static constexpr int kTopWidth = 11, kTopHeight = 10;
    static constexpr int kBottomWidth = 9, kBottomHeight = 17;
    Rect line, top, bottom;
};
CutLineShape CutLineAt(int x, int viewHeight);
// The first cut line in list order whose line (or top handle) contains (px, py), among
// the lines visible in a view width wide; -1 when none.
int HitCutLine(const std::vector<int64_t>& lines, const TimeScale& scale, int width, int height, int px, int py,
               bool topHandle);

// ---- selection ------------------------------------------------------------------

// A press and release this close in columns and in time was a click, not a drag.
constexpr int kClickColumns = 7;
constexpr int64_t kClickMillis = 300;
bool IsClick(int startColumn, int endColumn, int64_t elapsedMs);

// ---- zoom ---------------------------------------------------------------------------

// Milliseconds per pixel that the zoom commands step through.
const std::vector<double>& ZoomLevels();
constexpr double kFinestZoom = 1.3;
constexpr double kCoarsestLevel = 6400.0;
// The largest zoom the zoom commands reach for a document of duration ms in a view
// width wide: 6400, doubled until the whole document fits in the view.
double MaxZoom(int64_t duration, int width);
// The next zoom out: the first level (6400 doubled on past the table) above current,
// at most MaxZoom.
double ZoomOutLevel(double current, int64_t duration, int width);
// The next zoom in: the last level below current, at least 1.3.
double ZoomInLevel(double current);
// The visible span of a view width wide at msPerPixel.
inline int64_t VisibleSpan(int width, double msPerPixel) { return static_cast<int64_t>(width * msPerPixel); }
// The visible start that keeps the time under column anchorX under it when the zoom
// changes from oldZoom to newZoom, within the document.
int64_t ZoomedStart(int64_t viewStart, double oldZoom, double newZoom, int anchorX, int width, int64_t duration);

// The visible start that brings cursor into view (always: centred on it); -1 when the
// view stays (the cursor is inside, and a cursor exactly at the start counts as outside).
int64_t FollowStart(int64_t cursor, int64_t viewStart, int64_t visible, int64_t duration, bool always);

// ---- cut-line placement ------------------------------------------------------------

// n parts of equal length: n - 1 lines; none for n < 2 or a part shorter than 1 ms.
std::vector<int64_t> CutLinesByCount(int64_t duration, int64_t count);
// A line every interval ms, up to and including the end; none for an interval <= 0.
std::vector<int64_t> CutLinesByTime(int64_t duration, int64_t intervalMs);
// A line every megabytes of the file, below the end; none for a size <= 0 or an
// empty file.
std::vector<int64_t> CutLinesBySize(int64_t duration, int64_t fileBytes, int64_t megabytes);

}  // namespace viewmath
