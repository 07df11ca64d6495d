// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/WaveformViewState.h"

#include <algorithm>

#include "document/Document.h"
#include "view/WaveformView.h"
#include "view/model/ViewMath.h"

// Stands between one document and the waveform view: a command works out a zoom, a start or cut
// lines with viewmath and pushes them into the view, and UpdateGraph then fetches the matching
// points through the cache. The view holds the current start, cursor and cut lines, while the zoom
// and the points live here. A new start has to be in the view before UpdateGraph runs, because the
// request reads it back from there. The view pointer may be null, and commands then leave the view
// alone.
const std::vector<double>& WaveformViewState::ZoomLevels() { return viewmath::ZoomLevels(); }

WaveformViewState::WaveformViewState(Document* document) : document_(document) {}

int64_t WaveformViewState::Duration() const {
    // The step through uint32_t keeps the result from going negative: a 32-bit -1 would read as
    // 4294967295 ms.
    return document_ ? static_cast<int64_t>(static_cast<uint32_t>(document_->GetInfo().durationMs)) : 0;
}

int WaveformViewState::ViewWidth() const { return view_ ? view_->GetClientSize().GetWidth() : 0; }

void WaveformViewState::SetZoom(double msPerPixel) {
    msPerPixel_ = msPerPixel;
    ApplyZoom();
    UpdateGraph(true);
}

bool WaveformViewState::ApplyZoom() {
    if (!view_) return true;
    const int64_t d = Duration();
    view_->SetTotalLength(d);
    const int64_t visible = viewmath::VisibleSpan(ViewWidth(), msPerPixel_);
    // Pulls the start back so that the span ends with the document: at length 100000 and span
    // 40000, a start of 80000 becomes 60000. A document shorter than the span starts at 0.
    if (view_->GetViewStart() + visible > d) view_->SetViewStart(std::max<int64_t>(0, d - visible));
    view_->SetVisibleLength(visible);
    return true;
}

bool WaveformViewState::CanZoomIn() const { return msPerPixel_ > viewmath::kFinestZoom; }

bool WaveformViewState::CanZoomOut() const {
    return view_ && Duration() > viewmath::VisibleSpan(ViewWidth(), msPerPixel_);
}

// Uses view_ without a check, so callers test it first. The start is worked out while msPerPixel_
// still holds the old level, since ZoomedStart needs both levels.
void WaveformViewState::Zoom(double level, int anchorX) {
    const int w = ViewWidth();
    const int64_t start = viewmath::ZoomedStart(view_->GetViewStart(), msPerPixel_, level, anchorX, w, Duration());
    msPerPixel_ = level;
    // The new span first, so that the new start is not held within the old one.
    view_->SetVisibleLength(viewmath::VisibleSpan(w, msPerPixel_));
    view_->SetViewStart(start);
    // Brings the document length up to date and pulls the start back if the new span would pass
    // the end.
    ApplyZoom();
    UpdateGraph(true);
}

void WaveformViewState::ZoomOut() {
    if (view_) Zoom(viewmath::ZoomOutLevel(msPerPixel_, Duration(), ViewWidth()), ViewWidth() / 2);
}

void WaveformViewState::ZoomIn() {
    if (view_ && CanZoomIn()) Zoom(viewmath::ZoomInLevel(msPerPixel_), ViewWidth() / 2);
}

void WaveformViewState::ZoomAt(int x, bool in) {
    if (!view_ || (in ? !CanZoomIn() : !CanZoomOut())) return;
    const double level =
        in ? viewmath::ZoomInLevel(msPerPixel_) : viewmath::ZoomOutLevel(msPerPixel_, Duration(), ViewWidth());
    // A pointer outside the view zooms about the nearer edge.
    Zoom(level, std::clamp(x, 0, ViewWidth()));
}

void WaveformViewState::UpdateGraph(bool reuse) {
    if (!view_) return;
    GraphCache::Request request;
    request.viewStart = view_->GetViewStart();
    request.width = ViewWidth();
    request.msPerPixel = msPerPixel_;
    request.duration = Duration();
    const FormatKind kind = document_ ? document_->GetInfo().kind : kKindNone;
    Document* document = document_;
    // For kinds other than WAVE and MPEG the cache skips fetching and keeps the points it has.
    lastFetch_ = cache_.Update(request, reuse, document && (kind == kKindWave || kind == kKindMpeg),
                               [document](int64_t from, int64_t to, GraphPointList& out, int64_t count, double ms) {
                                   return document->GetGraph(from, to, out, count, ms);
                               });
    // The view gets the address of the cache's own list, and the range the cache settled on, which
    // can differ from the one requested near the document's end.
    view_->SetGraph(&cache_.Points(), msPerPixel_, cache_.Start(), cache_.End());
    view_->Enable(!cache_.Points().empty());
    view_->Refresh(false);
}

void WaveformViewState::FollowCursor(bool always) {
    if (!view_) return;
    const int64_t start = viewmath::FollowStart(static_cast<int64_t>(view_->GetCursorPosition()), view_->GetViewStart(),
                                                view_->GetVisibleLength(), Duration(), always);
    // A negative start means that no scroll is needed, so the graph is left alone too.
    if (start < 0) return;
    view_->SetViewStart(start);
    UpdateGraph(false);
}

void WaveformViewState::SetCursorPosition(int64_t ms) {
    if (view_) view_->SetCursorPosition(static_cast<double>(ms));
}

int64_t WaveformViewState::GetCursorPosition() const {
    return view_ ? static_cast<int64_t>(view_->GetCursorPosition()) : -1;
}

void WaveformViewState::SetBlinking(bool blinking) {
    if (view_) view_->SetBlinking(blinking);
}

bool WaveformViewState::HasCutLines() const { return view_ && !view_->GetCutLines().empty(); }

// An empty list only clears the view. The lines are added by position alone, so they carry no
// tags.
void WaveformViewState::PlaceCutLines(const std::vector<int64_t>& lines) {
    if (!view_) return;
    view_->ClearCutLines();
    for (int64_t at : lines) view_->AddCutLine(at);
}

uint64_t WaveformViewState::HistoryGeneration() const {
    // With no document or no history this is 0 each time, so an arrangement then stays open to
    // undo and redo.
    return document_ && document_->GetHistory() ? document_->GetHistory()->Generation() : 0;
}

void WaveformViewState::ArrangeCutLines(const std::vector<CutLine>& lines) {
    if (!view_) return;
    // Has to be read before the new lines go in, as it is what Undo restores. One arrangement is
    // remembered; the next overwrites it.
    linesBefore_ = view_->GetNamedCutLines();
    view_->SetNamedCutLines(lines);
    // Read back from the view, so that Redo restores the lines as the view held them and not as
    // they were passed in.
    linesArranged_ = view_->GetNamedCutLines();
    arrangedAt_ = HistoryGeneration();
    arranged_ = Arranged::kDone;
}

bool WaveformViewState::CanUndoArrangement() const {
    return view_ && arranged_ == Arranged::kDone && arrangedAt_ == HistoryGeneration();
}

bool WaveformViewState::CanRedoArrangement() const {
    return view_ && arranged_ == Arranged::kUndone && arrangedAt_ == HistoryGeneration();
}

void WaveformViewState::UndoArrangement(bool redo) {
    if (redo ? !CanRedoArrangement() : !CanUndoArrangement()) return;
    // Puts back a whole snapshot, so cut lines changed by hand since the arrangement are replaced
    // as well.
    view_->SetNamedCutLines(redo ? linesArranged_ : linesBefore_);
    arranged_ = redo ? Arranged::kDone : Arranged::kUndone;
}

void WaveformViewState::FollowChapters() {
    if (!view_ || !document_) return;
    // Time and title decide whether a line is still the one a chapter gave; other tags are not
    // compared.
    const auto same = [](const CutLine& a, const CutLine& b) { return a.at == b.at && a.tags.title == b.tags.title; };
    std::vector<CutLine> lines;
    // Keeps the lines that match no chapter line as last placed. A chapter line dragged from 5000
    // to 6000 no longer matches and stays, and the chapter gets a new line at 5000. This must run
    // before chapterLines_ is replaced below.
    for (const CutLine& line : view_->GetNamedCutLines())
        if (std::none_of(chapterLines_.begin(), chapterLines_.end(), [&](const CutLine& c) { return same(c, line); }))
            lines.push_back(line);
    chapterLines_ = CutLinesOfChapters(document_->Chapters());
    lines.insert(lines.end(), chapterLines_.begin(), chapterLines_.end());
    const std::vector<CutLine> before = view_->GetNamedCutLines();
    // Compared pair by pair, so the same lines in another order count as changed.
    const bool unchanged =
        before.size() == lines.size() && std::equal(before.begin(), before.end(), lines.begin(), same);
    if (!unchanged) view_->SetNamedCutLines(lines);
}

void WaveformViewState::StartWithChapters() {
    if (!document_) return;
    chapterLines_ = CutLinesOfChapters(document_->Chapters());
    // Saved as well as placed, so that the lines are there even when no view is attached yet.
    savedCutLines_ = chapterLines_;
    if (view_) view_->SetNamedCutLines(chapterLines_);
}

void WaveformViewState::CutLinesByCount(int64_t count) { PlaceCutLines(viewmath::CutLinesByCount(Duration(), count)); }

void WaveformViewState::CutLinesByTime(int64_t intervalMs) {
    PlaceCutLines(viewmath::CutLinesByTime(Duration(), intervalMs));
}

void WaveformViewState::CutLinesBySize(int64_t megabytes) {
    PlaceCutLines(viewmath::CutLinesBySize(Duration(), document_ ? document_->GetInfo().fileSize : 0, megabytes));
}
