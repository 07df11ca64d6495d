/*
 * Keeps the zoom of one document and fills its GraphView. A zoom change sets msPerPixel_, then
 * ApplyZoom fits the view's start and lengths to the document, and UpdateGraph fetches the points
 * for the visible range; this order matters because the fetch reads the start that ApplyZoom may
 * have moved. The points live here and the view only borrows them. Without a view most calls do
 * nothing, and without a document the duration is 0.
 */
#include "view/GraphViewState.h"

#include <algorithm>

#include "document/Document.h"
#include "engine/editing/Splitter.h"
#include "view/GraphView.h"

// Must stay in ascending order: ZoomOut takes the first level above the current one, ZoomIn the
// first below it from the end. From 50, they give 100 and 30.
const std::vector<double>& GraphViewState::ZoomLevels() {
    static const std::vector<double> levels{1.3,   2.5,   5.0,   10.0,   20.0,   30.0,  100.0,
                                            200.0, 400.0, 800.0, 1600.0, 3200.0, 6400.0};
    return levels;
}

GraphViewState::GraphViewState(Document* document) : document_(document) {}

// Going through uint32_t keeps the result from 0 to 4294967295, never negative.
int64_t GraphViewState::Duration() const {
    return document_ ? static_cast<int64_t>(static_cast<uint32_t>(document_->GetInfo().durationMs)) : 0;
}

int GraphViewState::ViewWidth() const { return view_ ? view_->GetClientSize().GetWidth() : 0; }

void GraphViewState::SetZoom(double msPerPixel) {
    msPerPixel_ = msPerPixel;
    ApplyZoom();
    UpdateGraph(true);
}

bool GraphViewState::ApplyZoom() {
    if (!view_) return true;
    const int64_t d = Duration();
    view_->SetTotalLength(d);
    const auto visible = static_cast<int64_t>(ViewWidth() * msPerPixel_);
    // Pulls the view back when it would run past the end: with 60000 ms, 600 pixels and 20 ms per
    // pixel, 12000 ms are visible, so a start of 55000 becomes 48000.
    if (view_->GetViewStart() + visible > d) view_->SetViewStart(std::max<int64_t>(0, d - visible));
    view_->SetVisibleLength(visible);
    return true;
}

void GraphViewState::ZoomOut() {
    if (!view_) return;
    const int w = ViewWidth();
    const int64_t d = Duration();
    // The time in the middle of the view stays there. With 800 pixels, start 100000 and a step
    // from 100 to 200 ms per pixel, the centre is 140000 and the new start 60000, if the document
    // is long enough.
    const auto centre = static_cast<int64_t>(view_->GetViewStart() + w * msPerPixel_ / 2);
    double next = 6400.0;
    for (double level : ZoomLevels())
        if (level > msPerPixel_) {
            next = level;
            break;
        }
    msPerPixel_ = std::min(next, 6400.0);
    const auto visible = static_cast<int64_t>(w * msPerPixel_);
    int64_t start = std::max<int64_t>(0, centre - visible / 2);
    if (start + visible > d) start = visible >= d ? 0 : d - visible;
    view_->SetViewStart(start);
    ApplyZoom();
    UpdateGraph(true);
}

void GraphViewState::ZoomIn() {
    // The exact comparison works because the finest level is set from the same literal.
    if (!view_ || msPerPixel_ == 1.3) return;
    const int w = ViewWidth();
    const auto centre = static_cast<int64_t>(view_->GetViewStart() + w * msPerPixel_ / 2);
    double next = 1.3;
    const auto& levels = ZoomLevels();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (*it < msPerPixel_) {
            next = *it;
            break;
        }
    msPerPixel_ = std::max(next, 1.3);
    // May be negative or too late here; SetViewStart raises it to 0 and ApplyZoom pulls it back
    // from the end.
    view_->SetViewStart(static_cast<int64_t>(centre - w * msPerPixel_ / 2));
    ApplyZoom();
    UpdateGraph(true);
}

// A range past the end is first moved left; if the document is shorter than the view, it becomes
// the whole document with fewer columns. With 30000 ms and 800 pixels at 100 ms each, n is 800 *
// 30000 / 80000 = 300. With reuse, an unchanged range and count keep the fetched points.
void GraphViewState::UpdateGraph(bool reuse) {
    if (!view_) return;
    const int64_t d = Duration();
    const int w = ViewWidth();
    int64_t start = view_->GetViewStart();
    int64_t n = w;
    int64_t end = start + static_cast<int64_t>(w * msPerPixel_);
    if (end > d) {
        const int64_t over = end - d;
        if (over <= start) {
            start -= over;
            end = d;
        } else {
            // Must come before start and end are overwritten, as it needs the full width of the
            // range.
            if (end != start) n = static_cast<int64_t>(w) * d / (end - start);
            start = 0;
            end = d;
        }
    }
    const bool same = start == cachedStart_ && end == cachedEnd_ && n == cachedCount_;
    if (!(reuse && same) && document_ && (document_->GetInfo().kind == 0 || document_->GetInfo().kind == 1)) {
        points_.clear();
        if (start != end && n != 0) document_->GetGraph(start, end, points_, n, msPerPixel_);
    }
    cachedStart_ = start;
    cachedEnd_ = end;
    cachedCount_ = n;
    view_->SetGraph(&points_, msPerPixel_, start, end);
    // Without points the view is disabled, so its mouse handlers change nothing.
    view_->Enable(!points_.empty());
    view_->Refresh(false);
}

// Unless always is set, a cursor strictly inside the view moves nothing; one on an edge is
// centred. With 10000 ms visible from 0 and the cursor at 10000, the start becomes 5000, as far as
// the end of the document allows.
void GraphViewState::FollowCursor(bool always) {
    if (!view_) return;
    const auto c = static_cast<int64_t>(view_->GetCursorPosition());
    const int64_t s = view_->GetViewStart();
    const int64_t v = view_->GetVisibleLength();
    if (!always && s < c && c < s + v) return;
    int64_t start = c - v / 2;
    if (start + v > Duration()) start = Duration() - v;
    view_->SetViewStart(std::max<int64_t>(0, start));
    UpdateGraph(false);
}

void GraphViewState::SetCursorPosition(int64_t ms) {
    if (view_) view_->SetCursorPosition(static_cast<double>(ms));
}

int64_t GraphViewState::GetCursorPosition() const {
    return view_ ? static_cast<int64_t>(view_->GetCursorPosition()) : -1;
}

void GraphViewState::SetBlinking(bool blinking) {
    if (view_) view_->SetBlinking(blinking);
}

bool GraphViewState::HasCutLines() const { return view_ && !view_->GetCutLines().empty(); }

void GraphViewState::CutLinesByCount(int64_t count) {
    if (!view_) return;
    view_->ClearCutLines();
    // The :: selects the free function from Splitter.h; the plain name would find this member.
    for (int64_t at : ::CutLinesByCount(Duration(), count)) view_->AddCutLine(at);
}

void GraphViewState::CutLinesByTime(int64_t intervalMs) {
    if (!view_) return;
    view_->ClearCutLines();
    // A step of zero or less would keep the loop from ending.
    if (intervalMs <= 0) return;
    for (int64_t at = intervalMs; at <= Duration(); at += intervalMs) view_->AddCutLine(at);
}

void GraphViewState::CutLinesBySize(int64_t megabytes) {
    if (!view_) return;
    view_->ClearCutLines();
    const int64_t bytes = document_ ? document_->GetInfo().fileSize : 0;
    if (megabytes <= 0 || bytes <= 0) return;
    // Assumes that bytes are spread evenly over time. For 600000 ms, 60 MB and parts of 10 MB the
    // step is 100000, giving lines from 100000 to 500000. Multiplying before dividing keeps the
    // precision.
    const int64_t step = Duration() * megabytes * 1024 * 1024 / bytes;
    if (step <= 0) return;
    for (int64_t at = step; at < Duration(); at += step) view_->AddCutLine(at);
}
