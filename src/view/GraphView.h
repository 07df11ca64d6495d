#pragma once
#include <cstdint>
#include <vector>

#include <wx/control.h>

#include "engine/formats/GraphPoint.h"

// The waveform view in the middle of the main window: draws the points that the
// current document's view state fetched for the visible range, and carries the
// selection, the play cursor and the cut lines that the user edits with the mouse.
// All times are milliseconds from the start of the document.
//
// This is the view's first form: it keeps the document length, the visible start
// and the visible length itself; the overview strip under the view takes them over.
class GraphView : public wxControl {
public:
    GraphView(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE, const wxString& name = "control");

    // The points to draw (owned by the view state), one per column from column 0.
    void SetGraph(const GraphPointList* points, double msPerPixel, int64_t rangeStart, int64_t rangeEnd);
    // The empty state: no points, no cursor, no selection; disabled.
    void Reset();

    void SetCursorEnabled(bool enabled);
    void SetSelectionEnabled(bool enabled);
    void SetCutLinesEnabled(bool enabled);
    void SetContextMenuEnabled(bool enabled) { contextMenuEnabled_ = enabled; }
    bool IsCursorEnabled() const { return cursorEnabled_; }
    bool IsSelectionEnabled() const { return selectionEnabled_; }
    bool IsCutLinesEnabled() const { return cutLinesEnabled_; }
    bool IsContextMenuEnabled() const { return contextMenuEnabled_; }
    void SetBlinking(bool blinking) { blinking_ = blinking; }
    bool IsBlinking() const { return blinking_; }

    void SetCursorPosition(double ms);
    double GetCursorPosition() const { return cursorPos_; }
    void SetSelection(int64_t start, int64_t length);
    // The selection as stored: the length is negative when it was dragged to the left.
    void GetSelection(int64_t& start, int64_t& length) const;
    bool HasSelection() const;
    // Shift+arrow: the selection grows from its anchor to ms.
    void ExtendSelectionTo(int64_t ms);

    void AddCutLineAt(int x);
    void AddCutLine(int64_t ms);
    void ClearCutLines();
    std::vector<int64_t> GetCutLines() const { return cutLines_; }
    void SetCutLines(const std::vector<int64_t>& lines);

    int64_t GetViewStart() const { return viewStart_; }
    void SetViewStart(int64_t ms);
    int64_t GetTotalLength() const { return totalLength_; }
    void SetTotalLength(int64_t ms);
    int64_t GetVisibleLength() const { return visibleLength_; }
    void SetVisibleLength(int64_t ms) { visibleLength_ = ms; }
    double GetMsPerPixel() const { return msPerPixel_; }

    // Time of column x (at most the document length) and column of a time.
    int64_t TimeAt(int x) const;
    int ColumnOf(double ms) const;

private:
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnMouse(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);

    const GraphPointList* points_ = nullptr;
    int64_t rangeStart_ = 0, rangeEnd_ = 0;
    double msPerPixel_ = 100.0;
    bool blinking_ = true;
    double cursorPos_ = -1.0;
    double selectionStart_ = -1.0;
    double selectionLength_ = 0.0;
    bool selecting_ = false;
    std::vector<int64_t> cutLines_;
    int64_t viewStart_ = 0;
    int64_t totalLength_ = 1000;
    int64_t visibleLength_ = 0;
    bool cursorEnabled_ = true, selectionEnabled_ = true, cutLinesEnabled_ = true, contextMenuEnabled_ = true;

    wxDECLARE_EVENT_TABLE();
};
