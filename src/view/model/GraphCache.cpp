// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/model/GraphCache.h"

#include <algorithm>

// Keeps a list of waveform points in step with a visible range while asking the source for as
// little as it can. RangeOf first fits the request to the document, then Update compares the
// result with the range kept from the last call and reuses, extends at one end or replaces the
// points. The source runs at most once per update, inside the call. The range is stored after each
// fetch attempt, and the next update builds on it.
void GraphCache::RangeOf(const Request& request, int64_t& start, int64_t& end, int64_t& count) {
    start = request.viewStart;
    count = request.width;
    end = start + static_cast<int64_t>(request.width * request.msPerPixel);
    const int64_t d = request.duration;
    if (end > d) {
        const int64_t over = end - d;
        if (over <= start) {
            // Slides the range back: 100 columns at 400 ms from 70000 end at 110000, so in a
            // document of 100000 the start becomes 60000.
            start -= over;
        } else {
            // The document is shorter than the view, so the columns shrink in proportion: 100
            // columns spanning 40000 ms over a document of 10000 give 25.
            if (end != start) count = static_cast<int64_t>(request.width) * d / (end - start);
            start = 0;
        }
        end = d;
    }
}

GraphCache::Fetch GraphCache::Update(const Request& request, bool reuse, bool fetchable, const GraphSource& source) {
    int64_t start = 0, end = 0, n = 0;
    RangeOf(request, start, end, n);
    const double zoom = request.msPerPixel;
    // False after a failure, which rules out both reuse and the partial fetches below.
    const bool sameZoom = valid_ && zoom == msPerPixel_;
    if (reuse && sameZoom && start == start_ && end == end_ && n == count_) return Fetch::kReused;

    Fetch done = Fetch::kSkipped;
    if (fetchable) {
        const int64_t oldStart = start_, oldEnd = end_;
        const auto size = static_cast<int64_t>(points_.size());
        if (start == end || n == 0 || zoom <= 0) {
            points_.clear();
            done = Fetch::kEmpty;
        } else if (reuse && sameZoom && oldStart <= start && start < oldEnd && oldEnd < end) {
            int64_t m = static_cast<int64_t>((end - oldEnd) / zoom);
            // When the kept and new points would not fill the columns, enough are asked for to
            // make up the difference.
            if (size + m < n) m = n - size;
            GraphPointList fresh;
            const bool ok = m == 0 || source(oldEnd, end, fresh, m, zoom);
            // Ends on a whole column, so that the next scroll joins on there: at 400 ms, going
            // from 40000 to 42100 fetches 5 columns and stores 42000.
            end = oldEnd + static_cast<int64_t>(m * zoom);
            if (ok) {
                const auto fetched = static_cast<int64_t>(fresh.size());
                // Drops from the front just the surplus over n, which may be less than was
                // fetched.
                const int64_t drop = std::clamp<int64_t>(fetched + size - n, 0, size);
                points_.erase(points_.begin(), points_.begin() + drop);
                points_.insert(points_.end(), fresh.begin(), fresh.end());
                done = Fetch::kRight;
            } else {
                done = Fetch::kFailed;
            }
        } else if (reuse && sameZoom && start < oldStart && oldStart < end && end < oldEnd) {
            const auto m = static_cast<int64_t>((oldStart - start) / zoom);
            GraphPointList fresh;
            const bool ok = m == 0 || source(start, oldStart, fresh, m, zoom);
            start = oldStart - static_cast<int64_t>(m * zoom);
            if (ok) {
                // Drops as many points at the end as arrived at the front, so the list keeps its
                // length.
                const int64_t drop = std::min<int64_t>(static_cast<int64_t>(fresh.size()), size);
                points_.erase(points_.end() - drop, points_.end());
                points_.insert(points_.begin(), fresh.begin(), fresh.end());
                done = Fetch::kLeft;
            } else {
                done = Fetch::kFailed;
            }
        } else {
            points_.clear();
            if (source(start, end, points_, n, zoom)) {
                done = Fetch::kWhole;
            } else {
                points_.clear();
                done = Fetch::kFailed;
            }
        }
    }
    start_ = start;
    end_ = end;
    count_ = n;
    msPerPixel_ = zoom;
    // After a failure the points do not match the range: the next update fetches anew.
    valid_ = done != Fetch::kFailed;
    return done;
}
