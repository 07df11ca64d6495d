// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>

#include "engine/formats/GraphPoint.h"

// Appends count waveform points for the document range [from, to) at msPerPoint
// milliseconds per point; false when it could not.
using GraphSource =
    std::function<bool(int64_t from, int64_t to, GraphPointList& out, int64_t count, double msPerPoint)>;

// The waveform points of a view's visible range, one per pixel column, and the range
// they were fetched for. A view scrolled by a few pixels fetches only the columns that
// came into sight and keeps the rest (with the marks the view set on them).
class GraphCache {
public:
    // What a view shows: its first column's time, its width, its zoom, the document.
    struct Request {
        int64_t viewStart = 0;
        int width = 0;
        double msPerPixel = 400.0;
        int64_t duration = 0;
    };
    enum class Fetch {
        kReused,   // the range was the one fetched last: nothing fetched
        kRight,    // scrolled right: only the new columns at the end were fetched
        kLeft,     // scrolled left: only the new columns at the front were fetched
        kWhole,    // the whole range was fetched
        kEmpty,    // an empty range: no points
        kSkipped,  // the document cannot give points: they stay as they are
        kFailed,   // the source failed
    };

    // Brings the points to the range the request shows. With reuse, the points already
    // there are kept where they still fit; without, everything is fetched anew.
    // fetchable: the document is of a kind that gives points (MPEG or WAVE).
    Fetch Update(const Request& request, bool reuse, bool fetchable, const GraphSource& source);

    GraphPointList& Points() { return points_; }
    const GraphPointList& Points() const { return points_; }
    int64_t Start() const { return start_; }
    int64_t End() const { return end_; }
    int64_t Count() const { return count_; }

    // The range a request covers, after it is moved or shrunk to the document: the
    // first and last time and the number of points. A document shorter than the view
    // gets fewer points than the view is wide.
    static void RangeOf(const Request& request, int64_t& start, int64_t& end, int64_t& count);

private:
    GraphPointList points_;
    int64_t start_ = 0, end_ = 0, count_ = 0;
    double msPerPixel_ = 0;  // of the points kept; a scroll reuses them only at the same zoom
    bool valid_ = false;
};
