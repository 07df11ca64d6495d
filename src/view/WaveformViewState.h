// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "document/DocumentViewState.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/GraphPoint.h"
#include "view/model/GraphCache.h"

class Document;
class WaveformView;

// The part of a document that belongs to the waveform view: its zoom, the points
// fetched for the visible range, and the cursor, selection, cut lines, visible start
// and feature switches kept while another document is shown (there is one view for
// all documents). Times are milliseconds from the start of the document.
class WaveformViewState : public DocumentViewState {
public:
    // Milliseconds per pixel that the zoom commands step through (zoom out goes on past
    // the last, doubling, until the document fits in the view).
    static const std::vector<double>& ZoomLevels();

    explicit WaveformViewState(Document* document);

    void AttachView(WaveformView* view) { view_ = view; }
    WaveformView* GetView() const { return view_; }
    Document* GetDocument() const { return document_; }

    bool GetCursorEnabled() const { return cursorEnabled_; }
    bool GetSelectionEnabled() const { return selectionEnabled_; }
    bool GetCutLinesEnabled() const { return cutLinesEnabled_; }
    bool GetContextMenuEnabled() const { return contextMenuEnabled_; }
    void SetCursorEnabled(bool on) { cursorEnabled_ = on; }
    void SetSelectionEnabled(bool on) { selectionEnabled_ = on; }
    void SetCutLinesEnabled(bool on) { cutLinesEnabled_ = on; }
    void SetContextMenuEnabled(bool on) { contextMenuEnabled_ = on; }

    int64_t GetSavedViewStart() const { return savedViewStart_; }
    void SetSavedViewStart(int64_t ms) { savedViewStart_ = ms; }
    const std::vector<CutLine>& GetSavedCutLines() const { return savedCutLines_; }
    void SetSavedCutLines(const std::vector<CutLine>& lines) { savedCutLines_ = lines; }
    int64_t GetSavedCursor() const { return savedCursor_; }
    void SetSavedCursor(int64_t ms) { savedCursor_ = ms; }
    int64_t GetSavedSelectionStart() const { return savedSelectionStart_; }
    int64_t GetSavedSelectionLength() const { return savedSelectionLength_; }
    void SetSavedSelection(int64_t start, int64_t length) {
        savedSelectionStart_ = start;
        savedSelectionLength_ = length;
    }

    double GetZoom() const { return msPerPixel_; }
    // Stores the zoom, applies it and fetches the graph reusing what is there.
    void SetZoom(double msPerPixel);
    // One zoom level in or out, keeping the time at the centre of the view in place.
    void ZoomIn();
    void ZoomOut();
    // One zoom level in or out, keeping the time under column x in place (the pointer's).
    void ZoomAt(int x, bool in);
    // The zoom commands' rules: a finer level exists; the document is longer than the view shows.
    bool CanZoomIn() const;
    bool CanZoomOut() const;
    // Gives the view the document length and the span its width shows at this zoom.
    bool ApplyZoom();
    // Fetches the points of the visible range; with reuse, a range fetched last is not
    // fetched again and a small scroll fetches only the columns that came into sight.
    void UpdateGraph(bool reuse);
    // Scrolls so that the cursor is visible (always: centred on it).
    void FollowCursor(bool always);

    void SetCursorPosition(int64_t ms);
    int64_t GetCursorPosition() const;
    void SetBlinking(bool blinking);
    bool HasCutLines() const;

    // Replace the view's cut lines by lines for n equal parts, one every interval ms, or
    // one every megabytes of the file. A count below 2, an interval or size of 0 or less,
    // or an empty document only clears them.
    void CutLinesByCount(int64_t count);
    void CutLinesByTime(int64_t intervalMs);
    void CutLinesBySize(int64_t megabytes);

    // Replaces the view's cut lines by lines a command arranged (silences found, a cue
    // sheet loaded); Undo gives back the lines before, and Redo the arranged ones
    // again, as long as the document is not edited in between.
    void ArrangeCutLines(const std::vector<CutLine>& lines);
    bool CanUndoArrangement() const;
    bool CanRedoArrangement() const;
    void UndoArrangement(bool redo);

    // The document's chapters as titled cut lines, in place of the lines its chapters
    // gave before (a line the user moved is the user's now and stays); called when
    // the document is first shown and after every edit, so that they follow the chapters.
    void FollowChapters();
    // The chapters' lines as the lines of a document about to be shown for the first time.
    void StartWithChapters();

    const GraphPointList& GetPoints() const { return cache_.Points(); }
    // What the last UpdateGraph did.
    GraphCache::Fetch GetLastFetch() const { return lastFetch_; }

private:
    int64_t Duration() const;
    int ViewWidth() const;
    void Zoom(double level, int anchorX);
    void PlaceCutLines(const std::vector<int64_t>& lines);
    uint64_t HistoryGeneration() const;

    WaveformView* view_ = nullptr;
    Document* document_;
    GraphCache cache_;
    GraphCache::Fetch lastFetch_ = GraphCache::Fetch::kReused;
    double msPerPixel_ = 400.0;
    int64_t savedViewStart_ = -1;
    std::vector<CutLine> savedCutLines_;
    std::vector<CutLine> chapterLines_;  // the lines the chapters gave, as last placed
    // The lines before and after the last arrangement, and the history's generation then.
    std::vector<CutLine> linesBefore_, linesArranged_;
    uint64_t arrangedAt_ = 0;
    enum class Arranged { kNone, kDone, kUndone } arranged_ = Arranged::kNone;
    int64_t savedCursor_ = -1;
    int64_t savedSelectionStart_ = -1, savedSelectionLength_ = 0;
    bool cursorEnabled_ = true, selectionEnabled_ = true, cutLinesEnabled_ = true, contextMenuEnabled_ = true;
};
