/*
 * Draws the waveform with its selection band, cut lines and play cursor, and lets the mouse change
 * them. The points arrive through SetGraph as a borrowed list, one per column. TimeAt and ColumnOf
 * convert between columns and times from viewStart_ and msPerPixel_, so these two must match the
 * list for the picture and the mouse to agree. A left press places the cursor, begins a selection
 * if that is enabled, and sends EVT_SEEK_PLAYBACK up to the parents.
 */
#include "view/GraphView.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>

#include "view/Events.h"

wxBEGIN_EVENT_TABLE(GraphView, wxControl) EVT_PAINT(GraphView::OnPaint)
    EVT_ERASE_BACKGROUND(GraphView::OnEraseBackground) EVT_LEFT_DCLICK(GraphView::OnLeftDoubleClick)
        EVT_MOUSE_EVENTS(GraphView::OnMouse) EVT_SIZE(GraphView::OnSize) wxEND_EVENT_TABLE()

            GraphView::GraphView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString& name) {
    // wxAutoBufferedPaintDC in OnPaint requires this style; two-step creation lets it be set
    // before the window exists.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, wxDefaultValidator, name);
}

void GraphView::SetGraph(const GraphPointList* points, double msPerPixel, int64_t rangeStart, int64_t rangeEnd) {
    // A null list or a scale of zero or less leaves the previous graph in place. The list is not
    // copied, so it must outlive its use here or be dropped with Reset.
    if (!points || msPerPixel <= 0) return;
    points_ = points;
    msPerPixel_ = msPerPixel;
    rangeStart_ = rangeStart;
    rangeEnd_ = rangeEnd;
}

void GraphView::Reset() {
    points_ = nullptr;
    rangeStart_ = rangeEnd_ = 0;
    cursorPos_ = -1.0;
    selectionStart_ = -1.0;
    selectionLength_ = 0.0;
    viewStart_ = 0;
    totalLength_ = 1000;
    Enable(false);
    Refresh(false);
}

void GraphView::SetCursorEnabled(bool enabled) { cursorEnabled_ = enabled; }

// A call while selection is enabled clears the selection, even when it is enabled again.
void GraphView::SetSelectionEnabled(bool enabled) {
    if (selectionEnabled_) {
        selectionStart_ = -1.0;
        selectionLength_ = 0.0;
    }
    selectionEnabled_ = enabled;
}

void GraphView::SetCutLinesEnabled(bool enabled) {
    if (!enabled) cutLines_.clear();
    cutLinesEnabled_ = enabled;
}

// Limited to the document length only from above: with a length of 1000, 1500 becomes 1000, while
// -1 stays and means no cursor. Set the length first.
void GraphView::SetCursorPosition(double ms) {
    if (!cursorEnabled_) return;
    cursorPos_ = std::min(ms, static_cast<double>(totalLength_));
    Refresh(false);
}

void GraphView::SetSelection(int64_t start, int64_t length) {
    if (!selectionEnabled_) return;
    selectionStart_ = static_cast<double>(start);
    selectionLength_ = static_cast<double>(length);
    Refresh(false);
}

void GraphView::GetSelection(int64_t& start, int64_t& length) const {
    start = static_cast<int64_t>(selectionStart_);
    length = static_cast<int64_t>(selectionLength_);
}

// A selection counts only if its ends fall in different columns. At 100 ms per pixel from view
// start 0, 120 to 180 is none (both column 1), but 180 to 220 is one, so the answer depends on the
// zoom.
bool GraphView::HasSelection() const {
    if (selectionStart_ < 0) return false;
    return ColumnOf(selectionStart_) != ColumnOf(selectionStart_ + selectionLength_);
}

// The anchor is the old start, else the cursor, else ms itself. From anchor 5000 to 3000 the
// length becomes -2000.
void GraphView::ExtendSelectionTo(int64_t ms) {
    if (!selectionEnabled_) return;
    if (selectionStart_ < 0) selectionStart_ = cursorPos_ >= 0 ? cursorPos_ : static_cast<double>(ms);
    selectionLength_ = static_cast<double>(ms) - selectionStart_;
    Refresh(false);
}

void GraphView::AddCutLineAt(int x) { AddCutLine(viewStart_ + static_cast<int64_t>(x * msPerPixel_)); }

void GraphView::AddCutLine(int64_t ms) {
    if (!cutLinesEnabled_) return;
    cutLines_.push_back(ms);
    Refresh(false);
}

void GraphView::ClearCutLines() {
    cutLines_.clear();
    Refresh(false);
}

void GraphView::SetCutLines(const std::vector<int64_t>& lines) {
    if (cutLinesEnabled_) cutLines_ = lines;
}

void GraphView::SetViewStart(int64_t ms) {
    viewStart_ = std::max<int64_t>(0, ms);
    Refresh(false);
}

void GraphView::SetTotalLength(int64_t ms) { totalLength_ = ms; }

// With the view starting at 2000 and 100 ms per pixel, column 30 is 5000.
int64_t GraphView::TimeAt(int x) const {
    const auto t = static_cast<int64_t>(viewStart_ + x * msPerPixel_);
    return std::min(t, totalLength_);
}

// The column may lie outside the window, so callers that draw must check or clip it.
int GraphView::ColumnOf(double ms) const {
    if (msPerPixel_ == 0) return -1;
    return static_cast<int>((ms - viewStart_) / msPerPixel_);
}

void GraphView::OnSize(wxSizeEvent& event) {
    Refresh(false);
    event.Skip();
}

void GraphView::OnLeftDoubleClick(wxMouseEvent& event) {
    if (IsEnabled()) AddCutLineAt(event.GetX());
    event.Skip();
}

void GraphView::OnMouse(wxMouseEvent& event) {
    if (!IsEnabled() || !points_) {
        event.Skip();
        return;
    }
    // Once the mouse is captured, a drag can go left of the window and give a negative x; 0 keeps
    // the time from falling before the view start.
    const int x = std::max(0, event.GetX());
    if (event.LeftDown()) {
        SetFocus();
        const int64_t t = TimeAt(x);
        SetCursorPosition(static_cast<double>(t));
        if (selectionEnabled_) {
            selectionStart_ = static_cast<double>(t);
            selectionLength_ = 0;
            selecting_ = true;
            CaptureMouse();
        }
        wxCommandEvent seek(EVT_SEEK_PLAYBACK, GetId());
        seek.SetEventObject(this);
        seek.SetInt(static_cast<int>(cursorPos_));
        GetEventHandler()->ProcessEvent(seek);
    } else if (event.Dragging() && selecting_) {
        selectionLength_ = static_cast<double>(TimeAt(x)) - selectionStart_;
        Refresh(false);
    } else if (event.LeftUp() && selecting_) {
        selecting_ = false;
        if (HasCapture()) ReleaseMouse();
    }
    event.Skip();
}

// Painted from back to front: background, the columns that have points, selection, waveform,
// middle line, cut lines, cursor. A later layer covers the earlier ones, so the order matters.
void GraphView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.GetWidth();
    const int h = size.GetHeight();
    dc.SetPen(wxPen(wxColour(67, 75, 96)));
    dc.SetBrush(wxBrush(wxColour(67, 75, 96)));
    dc.DrawRectangle(0, 0, w, h);
    if (!points_ || points_->empty()) return;
    const int n = static_cast<int>(points_->size());
    dc.SetPen(wxPen(wxColour(43, 49, 66)));
    dc.SetBrush(wxBrush(wxColour(43, 49, 66)));
    dc.DrawRectangle(0, 0, std::min(n, w), h);

    // Selection band under the waveform.
    if (selectionStart_ >= 0 && selectionLength_ != 0) {
        int a = ColumnOf(selectionStart_), b = ColumnOf(selectionStart_ + selectionLength_);
        if (a > b) std::swap(a, b);
        a = std::max(a, 0);
        b = std::min(b, w);
        if (b > a) {
            dc.SetPen(wxPen(wxColour(86, 104, 150)));
            dc.SetBrush(wxBrush(wxColour(86, 104, 150)));
            dc.DrawRectangle(a, 0, b - a, h);
        }
    }

    // Point values from 0 to 255 are spread between the margins. With h = 330, bottom is 295 and
    // scale is 1, so a high of 200 is drawn at y = 95. In a very low window top + 1 keeps the
    // scale positive.
    const int top = 40, bottom = std::max(top + 1, h - 35);
    const double scale = (bottom - top) / 255.0;
    dc.SetPen(wxPen(wxColour(150, 194, 246)));
    for (int x = 0; x < std::min(n, w); ++x) {
        const GraphPoint& p = (*points_)[static_cast<size_t>(x)];
        const int y0 = bottom - static_cast<int>(p.high * scale);
        const int y1 = bottom - static_cast<int>(p.low * scale);
        // DrawLine leaves out its end point; the + 1 keeps a column visible when high and low are
        // equal.
        dc.DrawLine(x, y0, x, y1 + 1);
    }
    dc.SetPen(wxPen(wxColour(120, 130, 158)));
    const int middle = bottom - static_cast<int>(128 * scale);
    dc.DrawLine(0, middle, std::min(n, w), middle);

    dc.SetPen(*wxWHITE_PEN);
    for (int64_t line : cutLines_) {
        const int x = ColumnOf(static_cast<double>(line));
        if (x >= 0 && x <= w) dc.DrawLine(x, 20, x, h - 25);
    }
    if (cursorEnabled_ && cursorPos_ >= 0) {
        const int x = ColumnOf(cursorPos_);
        if (x >= 0 && x <= w) {
            dc.SetPen(wxPen(wxColour(255, 230, 120)));
            dc.DrawLine(x, 0, x, h);
        }
    }
}
