// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "engine/editing/Splitter.h"
#include "engine/formats/GraphPoint.h"
#include "view/model/ViewMath.h"

class OverviewStrip;

// Ctrl+wheel over the view: the main window zooms about the pointer. Int: the pointer's
// column; extra long: 1 to zoom in, 0 to zoom out.
wxDECLARE_EVENT(EVT_VIEW_ZOOM, wxCommandEvent);

// The waveform view in the middle of the main window: a time ruler, the waveform of the
// points the current document's view state fetched for the visible range (one per
// column), and the three things the user edits with the mouse: the selection, the play
// cursor and the cut lines. The overview strip docked along its bottom owns the document
// length and the visible range. All times are milliseconds from the start of the document.
//
// Mouse: a press sets the cursor and starts a selection, a drag stretches it (a drag of
// at most 7 pixels released within 300 ms is a click), Shift+press extends it; a press
// on a cut line drags it, on its top handle removes it; a double-click adds one; the
// wheel scrolls, Ctrl+wheel zooms about the pointer; the right button opens the menu.
// Every left press tells the main window where the cursor went (EVT_SEEK_PLAYBACK).
class WaveformView : public wxControl {
public:
    enum {
        kBlinkTimerId = 30,
        kMenuSetCutLine = 194,
        kMenuRemoveCutLine = 195,
        kMenuRemoveAllCutLines = 196,
    };
    static constexpr int kRulerHeight = 20;

    WaveformView(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE, const wxString& name = "control");
    ~WaveformView() override;

    // The points to draw (owned by the view state; the view only sets their marks), one
    // per column from column 0, covering rangeStart..rangeEnd. Ignored without points or
    // with a zoom of 0 or less; the first call shows the overview strip.
    void SetGraph(GraphPointList* points, double msPerPixel, int64_t rangeStart, int64_t rangeEnd);
    // The empty state: no points, no cursor, no selection, the strip hidden; disabled.
    void Reset();

    void SetCursorEnabled(bool enabled);
    void SetSelectionEnabled(bool enabled);
    void SetCutLinesEnabled(bool enabled);
    void SetContextMenuEnabled(bool enabled) { contextMenuEnabled_ = enabled; }
    bool IsCursorEnabled() const { return cursorEnabled_; }
    bool IsSelectionEnabled() const { return selectionEnabled_; }
    bool IsCutLinesEnabled() const { return cutLinesEnabled_; }
    bool IsContextMenuEnabled() const { return contextMenuEnabled_; }
    // The cursor blinks unless playback moves it.
    void SetBlinking(bool blinking) { blinking_ = blinking; }
    bool IsBlinking() const { return blinking_; }
    bool IsCursorShown() const { return cursorShown_; }

    // At most the document length; nothing while the cursor is disabled.
    void SetCursorPosition(double ms);
    double GetCursorPosition() const { return cursorPos_; }
    int GetCursorColumn() const;

    void SetSelection(int64_t start, int64_t length);
    // The selection as stored: the length is negative when it was dragged to the left.
    void GetSelection(int64_t& start, int64_t& length) const;
    // The selection's start and end are on different columns.
    bool HasSelection() const;
    void SetSelectionStartAt(int x);
    // The selection's end at column x, at most the document's end.
    void SetSelectionEndAt(int x);
    // Shift+arrow: the selection grows from its start (the cursor when there is none) to ms.
    void ExtendSelectionTo(int64_t ms);
    int GetSelectionStartColumn() const;
    int GetSelectionEndColumn() const;

    void AddCutLineAt(int x);
    void AddCutLine(int64_t ms);
    void ClearCutLines();
    std::vector<int64_t> GetCutLines() const { return cutLines_; }
    void SetCutLines(const std::vector<int64_t>& lines);
    // Cut lines with the tags of the parts that start at them (a cue sheet's tracks,
    // chapters): a line keeps its tags while it is dragged; the hover label shows its
    // title. Lines set by position alone have none.
    std::vector<CutLine> GetNamedCutLines() const;
    void SetNamedCutLines(const std::vector<CutLine>& lines);
    // The title of the cut line under the pointer; empty when none is there or it has none.
    std::string GetHoverTitle() const;
    // The hint about double-clicking shows until the first cut line is added.
    bool IsHintShown() const { return hintShown_; }

    // The strip's numbers.
    int64_t GetViewStart() const;
    void SetViewStart(int64_t ms);
    int64_t GetTotalLength() const;
    void SetTotalLength(int64_t ms);
    int64_t GetVisibleLength() const;
    void SetVisibleLength(int64_t ms);
    double GetMsPerPixel() const { return msPerPixel_; }
    int64_t GetRangeStart() const { return rangeStart_; }
    int64_t GetRangeEnd() const { return rangeEnd_; }

    // Time of column x (at most the document length) and column of a time.
    int64_t TimeAt(int x) const;
    int ColumnOf(double ms) const;

    // The time under the pointer shown beside it; -1 when none is shown.
    int64_t GetHoverTime() const { return hoverTime_; }
    // Left edge of the hover label as it is drawn now; -1 when none is shown (the pointer
    // is outside the waveform's rows).
    int GetHoverLabelX() const;
    bool IsResizePointerShown() const { return resizeCursorShown_; }
    bool IsDraggingCutLine() const { return draggingCutLine_; }
    bool IsSelecting() const { return selecting_; }

    OverviewStrip* GetScroll() const { return scroll_; }
    wxMenu* GetContextMenu() const { return contextMenu_.get(); }
    wxPoint GetMenuPosition() const { return menuPosition_; }
    // How the context menu is shown: PopupMenu unless a test records it instead.
    using MenuPopup = std::function<void(wxMenu& menu, const wxPoint& at)>;
    void SetMenuPopup(MenuPopup popup) { popup_ = std::move(popup); }

private:
    viewmath::TimeScale Scale() const;
    // The column of a time drawn with the given mark: the marked point's, else the computed
    // one, which is then marked so that it stays where it was drawn.
    int MarkedColumn(bool GraphPoint::*mark, double ms) const;
    void ClearMarks(bool GraphPoint::*mark) const;
    void MarkColumn(bool GraphPoint::*mark, int x) const;
    void TellStripSelection();
    void SendSeek();
    void Press(int x, int y, bool shift);
    void Drag(int x);
    void ShowContextMenu(int x, int y);
    void Scroll(int64_t by);

    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnBlink(wxTimerEvent&);
    void OnMenu(wxCommandEvent& event);
    void OnUpdateMenu(wxUpdateUIEvent& event);

    void PaintRuler(wxDC& dc, int width);
    void PaintWaveform(wxDC& dc, int width, int height, int selFrom, int selTo);
    void PaintHover(wxDC& dc);
    // The hover label: the time under the pointer, and the title of a cut line there.
    wxString HoverText() const;
    void EraseCutLine(size_t index);

    OverviewStrip* scroll_ = nullptr;
    GraphPointList* points_ = nullptr;
    int64_t rangeStart_ = 0, rangeEnd_ = 0;
    double msPerPixel_ = 100.0;
    wxTimer blinkTimer_;
    bool cursorShown_ = false;
    bool blinking_ = true;
    double cursorPos_ = -1.0;
    mutable int64_t hoverTime_ = -1;
    int hoverX_ = -1, hoverY_ = -1;
    double selectionStart_ = -1.0;
    double selectionLength_ = 0.0;
    std::chrono::steady_clock::time_point pressTime_;
    bool selecting_ = false;
    bool draggingCutLine_ = false;
    std::vector<int64_t> cutLines_;
    std::vector<PartTags> cutLineTags_;  // one for each cut line, in the same order
    bool resizeCursorShown_ = false;
    wxBitmap topMarkerImage_, bottomMarkerImage_;
    size_t draggedCutLine_ = 0;
    bool hintShown_ = true;
    std::unique_ptr<wxMenu> contextMenu_;
    wxPoint menuPosition_{0, 0};
    MenuPopup popup_;
    int wheelRest_ = 0;  // wheel rotation below one notch, kept for the next event
    bool cursorEnabled_ = true, selectionEnabled_ = true, cutLinesEnabled_ = true, contextMenuEnabled_ = true;
};
