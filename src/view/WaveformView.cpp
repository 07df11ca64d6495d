// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/WaveformView.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcbuffer.h>
#include <wx/log.h>

#include "view/Events.h"
#include "view/OverviewStrip.h"
#include "view/panels/Skin.h"

// Draws the sound as one column per point of a list it does not own and turns mouse, wheel and
// menu input into a cursor, a selection and cut lines. View start, visible length and total length
// live in the child OverviewStrip, and all conversion between columns and times goes through
// Scale(), which reads them afresh. Marks on the points remember which column an edge or the
// cursor was put on, so that rounding does not shift it. SetGraph must supply points before the
// mouse does anything; changes then request a repaint, and seeks, scrolling and zooming are
// announced as events.
wxDEFINE_EVENT(EVT_VIEW_ZOOM, wxCommandEvent);

namespace {

// The main window's edit commands offered in the context menu; they go up to it.
enum : int {
    kCut = 235,
    kCopy = 222,
    kPaste = 223,
    kDelete = 37,
    kTrim = 224,
    kFadeIn = 227,
    kFadeOut = 228,
    kNormalize = 226,
};

const wxColour kBackground(67, 75, 96);
// Also fills the ruler band, which OnPaint lays over the top of the selection rectangle.
const wxColour kDataArea(43, 49, 66);
const wxColour kSelection(200, 200, 200);
const wxColour kWave(225, 129, 12);
const wxColour kSelectedWave(22, 134, 248);

}  // namespace

WaveformView::WaveformView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name)
    : blinkTimer_(this, kBlinkTimerId) {
    // The wxAutoBufferedPaintDC in OnPaint needs this style. It is set before Create makes the
    // native window, which is why the base class is default-constructed and created in two steps.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, wxDefaultValidator, name);
    // A child window, so wxWidgets destroys it together with the view. It stays hidden until
    // SetGraph brings the first points.
    scroll_ = new OverviewStrip(this);
    scroll_->Hide();
    // The strip keeps these addresses and reads the current values when it paints. Cut lines must
    // therefore be changed in place in this vector, after which a repaint of the zone is enough.
    scroll_->SetSources(&cutLines_, &cursorPos_);
    topMarkerImage_ = skin::Bitmap("marker_top");
    bottomMarkerImage_ = skin::Bitmap("marker_bottom");

    contextMenu_ = std::make_unique<wxMenu>();
    {
        // The toolkit cannot read Ctrl+"+" as an accelerator and would say so on its log;
        // the texts are shown as they are and the keys go through the key filter.
        wxLogNull quiet;
        contextMenu_->Append(kCut, "Cut\tCtrl+X");
        contextMenu_->Append(kCopy, "Copy\tCtrl+C");
        contextMenu_->Append(kPaste, "Paste\tCtrl+V");
        contextMenu_->Append(kDelete, "Delete\tDel");
        contextMenu_->Append(kTrim, "Trim/Crop\tCtrl+T");
        contextMenu_->AppendSeparator();
        contextMenu_->Append(kFadeIn, "Fade In\tCtrl+\"+\"");
        contextMenu_->Append(kFadeOut, "Fade Out\tCtrl+\"-\"");
        contextMenu_->Append(kNormalize, "Normalize\tCtrl+N");
        contextMenu_->AppendSeparator();
        contextMenu_->Append(kMenuSetCutLine, "Set cut line");
        contextMenu_->Append(kMenuRemoveCutLine, "Remove cut line");
        contextMenu_->Append(kMenuRemoveAllCutLines, "Remove all cut lines");
    }
    // The menu is shown through a stored function, so the way of showing it can be exchanged;
    // ShowContextMenu shows nothing when the function is empty.
    popup_ = [this](wxMenu& menu, const wxPoint& at) { PopupMenu(&menu, at); };

    Bind(wxEVT_PAINT, &WaveformView::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SIZE, &WaveformView::OnSize, this);
    // Every button and motion event goes to the one handler, because OnMouse works out the state
    // of the left button from whichever event arrives.
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK})
        Bind(type, &WaveformView::OnMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &WaveformView::OnWheel, this);
    Bind(wxEVT_TIMER, &WaveformView::OnBlink, this, kBlinkTimerId);
    // Binds a range of ids, so the cut line commands must lie between these two values. Anything
    // else in the range is skipped by OnMenu and travels on to the parents.
    Bind(wxEVT_MENU, &WaveformView::OnMenu, this, kMenuSetCutLine, kMenuRemoveAllCutLines);
    Bind(wxEVT_UPDATE_UI, &WaveformView::OnUpdateMenu, this, 193, 197);
    blinkTimer_.Start(500, wxTIMER_CONTINUOUS);
}

WaveformView::~WaveformView() { blinkTimer_.Stop(); }

// ---- points and state ----------------------------------------------------------

void WaveformView::SetGraph(GraphPointList* points, double msPerPixel, int64_t rangeStart, int64_t rangeEnd) {
    // A null list or a zoom that is not positive is ignored and the previous graph stays. The zoom
    // is a divisor in the column calculations.
    if (!points || msPerPixel <= 0) return;
    if (!scroll_->IsShown()) scroll_->Show();
    // Only the pointer is kept, and the view writes its marks into these points. The list must
    // stay alive until the next SetGraph or Reset.
    points_ = points;
    msPerPixel_ = msPerPixel;
    rangeStart_ = rangeStart;
    rangeEnd_ = rangeEnd;
}

// Returns to the state without a document: -1 stands for no cursor and no selection. Cut lines and
// the zoom are left as they are. The view ends up disabled, and SetGraph does not enable it again,
// so the caller has to.
void WaveformView::Reset() {
    points_ = nullptr;
    rangeStart_ = rangeEnd_ = 0;
    cursorPos_ = -1.0;
    selectionStart_ = -1.0;
    selectionLength_ = 0.0;
    selecting_ = draggingCutLine_ = false;
    scroll_->SetSelection(-1, 0);
    scroll_->SetViewStart(0);
    scroll_->SetTotalLength(1000);
    scroll_->Hide();
    Enable(false);
    Refresh(false);
}

void WaveformView::SetCursorEnabled(bool enabled) {
    cursorEnabled_ = enabled;
    scroll_->SetCursorVisible(enabled);
}

void WaveformView::SetSelectionEnabled(bool enabled) {
    if (selectionEnabled_) {
        selectionStart_ = -1.0;
        selectionLength_ = 0.0;
        ClearMarks(&GraphPoint::selectionStartMark);
        ClearMarks(&GraphPoint::selectionEndMark);
        TellStripSelection();
    }
    selectionEnabled_ = enabled;
}

void WaveformView::SetCutLinesEnabled(bool enabled) {
    if (!enabled) {
        cutLines_.clear();
        cutLineTags_.clear();
    }
    cutLinesEnabled_ = enabled;
}

// ---- columns and marks --------------------------------------------------------------

viewmath::TimeScale WaveformView::Scale() const { return {GetViewStart(), msPerPixel_, GetTotalLength()}; }

int64_t WaveformView::TimeAt(int x) const { return Scale().TimeAt(x); }

int WaveformView::ColumnOf(double ms) const { return Scale().ColumnOf(ms); }

// Takes a pointer to one of the mark members, so one function serves the cursor and both selection
// edges. It can be const since the points do not belong to the view.
void WaveformView::ClearMarks(bool GraphPoint::*mark) const {
    if (points_)
        for (GraphPoint& p : *points_) p.*mark = false;
}

// Clears first, so at most one point carries a given mark. With x outside the points no mark is
// left, and the next MarkedColumn computes the column from the time instead.
void WaveformView::MarkColumn(bool GraphPoint::*mark, int x) const {
    ClearMarks(mark);
    if (points_ && x >= 0 && x < static_cast<int>(points_->size())) (*points_)[static_cast<size_t>(x)].*mark = true;
}

// An existing mark wins over the time: after a press on column 50 the getter returns 50 even if
// converting the time back would give 49. Without a mark the column is computed and, if inside the
// view, remembered. Whoever changes a time must therefore clear or move its mark, or the old
// column is returned.
int WaveformView::MarkedColumn(bool GraphPoint::*mark, double ms) const {
    if (points_)
        for (size_t i = 0; i < points_->size(); ++i)
            if ((*points_)[i].*mark) return static_cast<int>(i);
    const int column = ColumnOf(ms);
    const int width = GetClientSize().GetWidth();
    // Column 0 is returned but not marked, so it is computed again on the next call. Columns
    // outside the view or the list may be returned too; callers have to check the range.
    if (points_ && column > 0 && column < width && column < static_cast<int>(points_->size()))
        (*points_)[static_cast<size_t>(column)].*mark = true;
    return column;
}

int WaveformView::GetCursorColumn() const {
    if (msPerPixel_ <= 0) return -1;
    return MarkedColumn(&GraphPoint::cursorMark, cursorPos_);
}

int WaveformView::GetSelectionStartColumn() const {
    return MarkedColumn(&GraphPoint::selectionStartMark, selectionStart_);
}

int WaveformView::GetSelectionEndColumn() const {
    return MarkedColumn(&GraphPoint::selectionEndMark, selectionStart_ + selectionLength_);
}

// ---- cursor and selection ------------------------------------------------------------

void WaveformView::SetCursorPosition(double ms) {
    if (!cursorEnabled_) return;
    // Limited only at the end of the document. A negative position passes through and means that
    // there is no cursor.
    cursorPos_ = std::min(ms, static_cast<double>(GetTotalLength()));
    // Shown at once, whatever the phase of the blinking, so the cursor stays visible while it is
    // being moved.
    cursorShown_ = true;
    ClearMarks(&GraphPoint::cursorMark);
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

void WaveformView::TellStripSelection() {
    // The casts drop fractions of a millisecond, and -1.0 arrives as -1, which is the strip's
    // value for no selection.
    scroll_->SetSelection(static_cast<int64_t>(selectionStart_), static_cast<int64_t>(selectionLength_));
}

void WaveformView::SetSelection(int64_t start, int64_t length) {
    if (!selectionEnabled_) return;
    selectionStart_ = static_cast<double>(start);
    selectionLength_ = static_cast<double>(length);
    TellStripSelection();
    ClearMarks(&GraphPoint::selectionStartMark);
    ClearMarks(&GraphPoint::selectionEndMark);
    // Called for their side effect: with the old marks cleared, they compute the new columns and
    // mark them.
    GetSelectionStartColumn();
    GetSelectionEndColumn();
    Refresh(false);
}

void WaveformView::GetSelection(int64_t& start, int64_t& length) const {
    start = static_cast<int64_t>(selectionStart_);
    length = static_cast<int64_t>(selectionLength_);
}

// Compares columns, not times, so a selection whose two edges fall on the same column counts as
// none at the current zoom.
bool WaveformView::HasSelection() const { return GetSelectionStartColumn() != GetSelectionEndColumn(); }

// Sets the start only. The length and the strip follow with SetSelectionEndAt, which Drag calls
// within the same mouse event as the press. A negative x removes the start.
void WaveformView::SetSelectionStartAt(int x) {
    if (!selectionEnabled_) return;
    selectionStart_ = x < 0 ? -1.0 : static_cast<double>(TimeAt(x));
    MarkColumn(&GraphPoint::selectionStartMark, x);
    Refresh(false);
}

void WaveformView::SetSelectionEndAt(int x) {
    if (!selectionEnabled_ || msPerPixel_ <= 0) return;
    if (x < 0) {
        selectionLength_ = 0;
    } else {
        const int64_t total = GetTotalLength(), start = GetViewStart();
        auto t = static_cast<int64_t>(start + x * msPerPixel_);
        // Past the end both the time and the column are pulled back, so that the mark sits where
        // the document ends. With start 1000, 10 ms per pixel and total 3000, x = 250 gives 3500;
        // that becomes 3000 and column 200.
        if (t > total) {
            t = total;
            x = static_cast<int>((total - start) / msPerPixel_);
        }
        // Negative when the end lies left of the start. The start stays the fixed edge, and
        // painting swaps the two columns.
        selectionLength_ = static_cast<double>(t) - selectionStart_;
        MarkColumn(&GraphPoint::selectionEndMark, x);
    }
    TellStripSelection();
    Refresh(false);
}

// Without a selection it begins at the cursor, or at ms when there is no cursor either. With the
// cursor at 2000, extending to 1500 gives start 2000 and length -500. The cursor itself is not
// moved here.
void WaveformView::ExtendSelectionTo(int64_t ms) {
    if (!selectionEnabled_) return;
    if (selectionStart_ < 0) {
        selectionStart_ = cursorPos_ >= 0 ? cursorPos_ : static_cast<double>(ms);
        ClearMarks(&GraphPoint::selectionStartMark);
    }
    selectionLength_ = static_cast<double>(ms) - selectionStart_;
    ClearMarks(&GraphPoint::selectionEndMark);
    TellStripSelection();
    Refresh(false);
}

// ---- cut lines -----------------------------------------------------------------------

void WaveformView::AddCutLineAt(int x) { AddCutLine(Scale().RawTimeAt(x)); }

void WaveformView::AddCutLine(int64_t ms) {
    if (!cutLinesEnabled_) return;
    cutLines_.push_back(ms);
    // cutLines_ and cutLineTags_ run in parallel: entry i of one belongs to entry i of the other.
    // Each change must touch both, since GetNamedCutLines and GetHoverTitle use one index for the
    // two.
    cutLineTags_.emplace_back();
    hintShown_ = false;
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

void WaveformView::ClearCutLines() {
    cutLines_.clear();
    cutLineTags_.clear();
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

void WaveformView::SetCutLines(const std::vector<int64_t>& lines) {
    if (!cutLinesEnabled_) return;
    cutLines_ = lines;
    // Plain times carry no tags, so each line gets an empty set and earlier titles are dropped.
    // SetNamedCutLines is the way to keep them.
    cutLineTags_.assign(lines.size(), PartTags());
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

std::vector<CutLine> WaveformView::GetNamedCutLines() const {
    std::vector<CutLine> lines;
    for (size_t i = 0; i < cutLines_.size(); ++i) lines.emplace_back(cutLines_[i], cutLineTags_[i]);
    return lines;
}

void WaveformView::SetNamedCutLines(const std::vector<CutLine>& lines) {
    if (!cutLinesEnabled_) return;
    cutLines_.clear();
    cutLineTags_.clear();
    for (const CutLine& line : lines) {
        cutLines_.push_back(line.at);
        cutLineTags_.push_back(line.tags);
    }
    if (!lines.empty()) hintShown_ = false;
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

void WaveformView::EraseCutLine(size_t index) {
    if (index >= cutLines_.size()) return;
    cutLines_.erase(cutLines_.begin() + static_cast<std::ptrdiff_t>(index));
    cutLineTags_.erase(cutLineTags_.begin() + static_cast<std::ptrdiff_t>(index));
    Refresh(false);
    scroll_->GetZone()->Refresh(false);
}

std::string WaveformView::GetHoverTitle() const {
    const wxSize size = GetClientSize();
    if (!cutLinesEnabled_ || hoverX_ < 0) return std::string();
    const int line =
        viewmath::HitCutLine(cutLines_, Scale(), size.GetWidth(), size.GetHeight(), hoverX_, hoverY_, false);
    return line >= 0 ? cutLineTags_[static_cast<size_t>(line)].title : std::string();
}

// ---- the strip's numbers --------------------------------------------------------------

int64_t WaveformView::GetViewStart() const { return scroll_->GetViewStart(); }
void WaveformView::SetViewStart(int64_t ms) { scroll_->SetViewStart(ms); }
int64_t WaveformView::GetTotalLength() const { return scroll_->GetTotalLength(); }
void WaveformView::SetTotalLength(int64_t ms) { scroll_->SetTotalLength(ms); }
int64_t WaveformView::GetVisibleLength() const { return scroll_->GetVisibleLength(); }
void WaveformView::SetVisibleLength(int64_t ms) { scroll_->SetVisibleLength(ms); }

void WaveformView::Scroll(int64_t by) {
    const int64_t before = GetViewStart();
    SetViewStart(before + by);
    // The start is read back because the strip may not have taken the requested value. Without a
    // real move no event is sent, and the main window need not fetch points again.
    if (GetViewStart() != before) scroll_->GetZone()->NotifyScrolled();
}

// ---- events ------------------------------------------------------------------------------

void WaveformView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    scroll_->SetSize(0, size.GetHeight() - OverviewStrip::kHeight, size.GetWidth(), OverviewStrip::kHeight);
    Refresh(false);
    event.Skip();
}

void WaveformView::SendSeek() {
    wxCommandEvent seek(EVT_SEEK_PLAYBACK, GetId());
    seek.SetEventObject(this);
    seek.SetInt(static_cast<int>(cursorPos_));
    // Handled synchronously, so handlers have run by the time this returns. The position is cut to
    // whole milliseconds.
    ProcessWindowEvent(seek);
}

void WaveformView::Press(int x, int y, bool shift) {
    const int width = GetClientSize().GetWidth(), height = GetClientSize().GetHeight();
    int line = -1;
    if (shift) {
        // With no selection yet, Shift selects from the cursor.
        if (selectionStart_ < 0 && cursorPos_ >= 0) SetSelection(static_cast<int64_t>(cursorPos_), 0);
        // Moves the end and keeps the start. This branch sets neither drag flag, so going on with
        // the button held changes nothing more.
        SetSelectionEndAt(x);
        SetCursorPosition(selectionStart_ + selectionLength_);
    } else if ((line = viewmath::HitCutLine(cutLines_, Scale(), width, height, x, y, false)) >= 0) {
        draggingCutLine_ = true;
        draggedCutLine_ = static_cast<size_t>(line);
    } else if ((line = viewmath::HitCutLine(cutLines_, Scale(), width, height, x, y, true)) >= 0) {
        EraseCutLine(static_cast<size_t>(line));
    } else {
        selecting_ = true;
        pressTime_ = std::chrono::steady_clock::now();
        SetSelectionStartAt(x);
        SetCursorPosition(static_cast<double>(TimeAt(x)));
        // Drawn on the pressed column, with the selection's edge, whatever the rounding.
        if (cursorEnabled_ && TimeAt(x) == Scale().RawTimeAt(x)) MarkColumn(&GraphPoint::cursorMark, x);
    }
    // Sent for every press, also when a cut line was grabbed or erased and the cursor has not
    // moved.
    SendSeek();
}

void WaveformView::Drag(int x) {
    if (selecting_) {
        // A pointer left of the view counts as column 0, because SetSelectionEndAt takes a
        // negative x as a request to empty the selection.
        SetSelectionEndAt(std::max(x, 0));
        SetCursorPosition(selectionStart_ + selectionLength_);
        if (cursorEnabled_ && selectionEnabled_)
            MarkColumn(&GraphPoint::cursorMark, GetSelectionEndColumn());  // on the selection's end
    }
    // The index is checked each time, since the list may have been shortened while the button was
    // held. Lines are not sorted during the drag, so the index keeps naming the same line.
    if (draggingCutLine_ && draggedCutLine_ < cutLines_.size()) {
        // Within the document: a line before its start or past its end cuts nothing.
        const int64_t at = std::max<int64_t>(0, TimeAt(x));
        cutLines_[draggedCutLine_] = at;
        SetCursorPosition(static_cast<double>(at));
        scroll_->GetZone()->Refresh(false);
    }
}

void WaveformView::OnMouse(wxMouseEvent& event) {
    if (!points_ || !IsEnabled()) {
        event.Skip();
        return;
    }
    const int x = event.GetX(), y = event.GetY();
    const int width = GetClientSize().GetWidth(), height = GetClientSize().GetHeight();
    // True while the left button is held, including the event that presses it but not the one that
    // releases it. A press is thus followed by Drag in the same event, which sets the selection's
    // end at once.
    const bool leftDown = event.LeftDown() || event.LeftDClick() || (event.LeftIsDown() && !event.LeftUp());

    if (event.LeftDClick()) AddCutLineAt(x);
    if (event.LeftDown()) {
        SetFocus();
        Press(x, y, event.ShiftDown());
    } else if (event.LeftUp() || (event.Leaving() && leftDown)) {
        if (selecting_) {
            const int start = GetSelectionStartColumn();
            const auto held =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressTime_);
            if (viewmath::IsClick(start, GetSelectionEndColumn(), held.count()) && selectionEnabled_) {
                // Back to an empty selection at the press, with the cursor there. (The end is
                // not recomputed from the start's column: past the end of a short document
                // that column is not the start's time.)
                selectionLength_ = 0;
                // With both edges marked on one column, HasSelection is false and no column is
                // painted as selected.
                MarkColumn(&GraphPoint::selectionEndMark, start);
                TellStripSelection();
                SetCursorPosition(selectionStart_);
                // SetCursorPosition has just cleared the mark, so this has to come after it.
                if (cursorEnabled_) MarkColumn(&GraphPoint::cursorMark, start);
            }
        }
    } else if (event.RightUp()) {
        ShowContextMenu(x, y);
    }

    if (leftDown && !event.Leaving()) {
        Drag(x);
    } else if (!leftDown) {
        selecting_ = draggingCutLine_ = false;
        // The pointer shape is changed back only if this code had set it, which resizeCursorShown_
        // records.
        if (viewmath::HitCutLine(cutLines_, Scale(), width, height, x, y, false) >= 0) {
            SetCursor(wxCursor(wxCURSOR_SIZEWE));
            resizeCursorShown_ = true;
        } else if (resizeCursorShown_) {
            SetCursor(wxCursor(wxCURSOR_ARROW));
            resizeCursorShown_ = false;
        }
    }

    hoverX_ = x;
    hoverY_ = y;
    hoverTime_ = event.Leaving() ? -1 : Scale().RawTimeAt(x);
    Refresh(false);
    event.Skip();
}

void WaveformView::OnWheel(wxMouseEvent& event) {
    if (!points_ || !IsEnabled() || event.GetWheelDelta() <= 0) {
        event.Skip();
        return;
    }
    // Fine wheels send parts of a notch, which are added up. With a delta of 120, rotations of 50,
    // 50 and 50 give no notch twice, then one, and 30 is carried over. Division rounds towards
    // zero, so turning the other way works alike.
    wheelRest_ += event.GetWheelRotation();
    const int notches = wheelRest_ / event.GetWheelDelta();
    wheelRest_ -= notches * event.GetWheelDelta();
    if (notches == 0) return;
    if (event.ControlDown() && event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL) {
        // Away from the user zooms in, as in most editors.
        wxCommandEvent zoom(EVT_VIEW_ZOOM, GetId());
        zoom.SetEventObject(this);
        zoom.SetInt(event.GetX());
        zoom.SetExtraLong(notches > 0 ? 1 : 0);
        // One event per notch, each with the pointer's column and 1 for in or 0 for out.
        for (int i = 0; i < std::abs(notches); ++i) ProcessWindowEvent(zoom);
        return;
    }
    // Three arrow steps per notch. The vertical wheel moves towards the end when turned
    // towards the user; a horizontal wheel moves the way it is turned.
    const int64_t step = 3 * scroll_->GetZone()->Model().ArrowStep(GetClientSize().GetWidth());
    const int direction = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : -1;
    // Two notches towards the user arrive as -2; times -1 that moves six arrow steps towards the
    // end.
    Scroll(direction * notches * step);
}

void WaveformView::ShowContextMenu(int x, int y) {
    if (!contextMenuEnabled_) return;
    // Kept for OnMenu and OnUpdateMenu, which act on the place of the click; by the time a command
    // is chosen the pointer is elsewhere.
    menuPosition_ = wxPoint(x, y);
    if (popup_) popup_(*contextMenu_, menuPosition_);
}

void WaveformView::OnMenu(wxCommandEvent& event) {
    const wxSize size = GetClientSize();
    switch (event.GetId()) {
        case kMenuSetCutLine:
            AddCutLineAt(menuPosition_.x);
            break;
        case kMenuRemoveCutLine: {
            const int line = viewmath::HitCutLine(cutLines_, Scale(), size.GetWidth(), size.GetHeight(),
                                                  menuPosition_.x, menuPosition_.y, false);
            if (line >= 0) EraseCutLine(static_cast<size_t>(line));
            break;
        }
        case kMenuRemoveAllCutLines:
            ClearCutLines();
            break;
        default:
            event.Skip();
    }
}

void WaveformView::OnUpdateMenu(wxUpdateUIEvent& event) {
    const wxSize size = GetClientSize();
    switch (event.GetId()) {
        case kMenuRemoveCutLine:
            event.Enable(viewmath::HitCutLine(cutLines_, Scale(), size.GetWidth(), size.GetHeight(), menuPosition_.x,
                                              menuPosition_.y, false) >= 0);
            break;
        case kMenuRemoveAllCutLines:
            event.Enable(!cutLines_.empty());
            break;
        default:
            event.Enable(true);
    }
}

void WaveformView::OnBlink(wxTimerEvent&) {
    if (!cursorEnabled_) return;
    // Without blinking this is always true; with it, the value flips on each tick. The strip is
    // given the same phase.
    cursorShown_ = !blinking_ || !cursorShown_;
    scroll_->SetCursorVisible(cursorShown_);
    Refresh(false);
}

// ---- painting --------------------------------------------------------------------------

int WaveformView::GetHoverLabelX() const {
    const wxSize size = GetClientSize();
    // No label over the top 32 pixels, over the strip, or once the pointer has left, when
    // hoverTime_ is -1.
    if (hoverTime_ < 0 || hoverX_ < 0 || hoverY_ < 32 || hoverY_ >= size.GetHeight() - OverviewStrip::kHeight ||
        hoverX_ >= size.GetWidth())
        return -1;
    const wxFont font = skin::GuiFont(8);
    int measured = 0, height = 0;
    // Measures the same text and font that PaintHover draws, title included, so both must be
    // changed together.
    GetTextExtent(HoverText(), &measured, &height, nullptr, nullptr, &font);
    return viewmath::HoverLabelX(hoverX_, viewmath::HoverLabelWidth(hoverTime_, measured), size.GetWidth());
}

wxString WaveformView::HoverText() const {
    wxString text = viewmath::TimeLabel(hoverTime_);
    const std::string title = GetHoverTitle();
    if (!title.empty()) text += "  " + wxString::FromUTF8(title);
    return text;
}

// Paints in layers, and the order matters: the selection covers the hint, the ruler band covers
// the selection's top, and the wave, cursor, cut lines and hover label go over them.
void WaveformView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.GetWidth(), h = size.GetHeight();
    dc.SetPen(wxPen(kBackground));
    dc.SetBrush(wxBrush(kBackground));
    dc.DrawRectangle(0, 0, w, h);
    if (!points_ || points_->empty()) return;
    const int n = static_cast<int>(points_->size());
    dc.SetPen(wxPen(kDataArea));
    dc.SetBrush(wxBrush(kDataArea));
    // Only as wide as there are points, so a short document leaves the plain background to its
    // right.
    dc.DrawRectangle(0, 0, n, h);

    if (hintShown_ && cutLinesEnabled_) {
        dc.SetFont(skin::GuiFont(10));
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText("Double-click the timeline to set a cut line.", 5, h - 32);
    }

    int s = GetSelectionStartColumn(), e = GetSelectionEndColumn();
    // The fill below and PaintWaveform both expect the smaller column first.
    if (s > e) std::swap(s, e);
    // Nothing when both edges are left of the view or both right of it.
    if (selectionEnabled_ && selectionLength_ != 0 && s != e && e >= 0 && s <= w) {
        const int from = std::max(s, 0), to = std::min(e, w);
        dc.SetPen(wxPen(kSelection));
        dc.SetBrush(wxBrush(kSelection));
        // Both edge columns are included: from 10 to 14 is 5 pixels wide.
        dc.DrawRectangle(from, 0, to - from + 1, h);
    }

    dc.SetPen(wxPen(kDataArea));
    dc.SetBrush(wxBrush(kDataArea));
    dc.DrawRectangle(0, 0, w, kRulerHeight);
    if (rangeEnd_ - rangeStart_ > 0) PaintRuler(dc, w);

    PaintWaveform(dc, w, h, s, e);

    if (cursorEnabled_ && cursorPos_ >= 0 && cursorShown_) {
        const int c = GetCursorColumn();
        if (c >= 0 && c <= w) {
            dc.SetPen(*wxWHITE_PEN);
            dc.DrawLine(c, h - 20, c, kRulerHeight);
        }
    }

    if (cutLinesEnabled_) {
        dc.SetPen(*wxWHITE_PEN);
        for (int64_t line : cutLines_) {
            const int x = ColumnOf(static_cast<double>(line));
            if (x < 0 || x > w) continue;
            const viewmath::CutLineShape shape = viewmath::CutLineAt(x, h);
            dc.DrawLine(x, h - 25, x, kRulerHeight);
            if (topMarkerImage_.IsOk()) dc.DrawBitmap(topMarkerImage_, shape.top.x, shape.top.y, true);
            if (bottomMarkerImage_.IsOk()) dc.DrawBitmap(bottomMarkerImage_, shape.bottom.x, shape.bottom.y, true);
        }
    }
    PaintHover(dc);
}

void WaveformView::PaintRuler(wxDC& dc, int width) {
    // Laid out from the range of the points, whereas cursor and cut lines use the strip's view
    // start. They line up once SetGraph has brought the points for the current start.
    const viewmath::Ruler ruler = viewmath::LayoutRuler(width, msPerPixel_, rangeStart_);
    dc.SetPen(*wxWHITE_PEN);
    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(*wxWHITE);
    for (const viewmath::RulerTick& tick : ruler.ticks) dc.DrawLine(tick.x, kRulerHeight, tick.x, tick.major ? 10 : 15);
    for (const viewmath::RulerLabel& label : ruler.labels) dc.DrawText(viewmath::TimeLabel(label.ms), label.x, 0);
    if (ruler.baseline) dc.DrawLine(0, kRulerHeight, width, kRulerHeight);
}

void WaveformView::PaintWaveform(wxDC& dc, int width, int height, int selFrom, int selTo) {
    // Value 0 at y = 40 and 255 at height - 35. Each column is a stroke from its low to
    // its high value joined to the next column's low, drawn as one polyline per run of
    // columns of one colour.
    const float scale = static_cast<float>(height - 75) / 255.0f;
    const int n = std::min(static_cast<int>(points_->size()), width + 1);
    const auto a = [&](int i) { return wxPoint(i, static_cast<int>((*points_)[i].low * scale + 40)); };
    const auto b = [&](int i) { return wxPoint(i, static_cast<int>((*points_)[i].high * scale + 40)); };
    const auto selected = [&](int i) { return selFrom != selTo && selFrom <= i && i <= selTo; };
    std::vector<wxPoint> run;
    run.reserve(static_cast<size_t>(2 * n + 1));
    // With columns 3 to 5 of 10 selected the runs are 0 to 2, 3 to 5 and 6 to 9. The first has six
    // points plus the low of column 3, so no gap shows where the colour changes.
    for (int from = 0; from < n;) {
        const bool colour = selected(from);
        int to = from;
        while (to + 1 < n && selected(to + 1) == colour) ++to;
        run.clear();
        for (int i = from; i <= to; ++i) {
            run.push_back(a(i));
            run.push_back(b(i));
        }
        if (to + 1 < n) run.push_back(a(to + 1));  // the join belongs to the run's last column
        dc.SetPen(wxPen(colour ? kSelectedWave : kWave));
        if (run.size() >= 2) dc.DrawLines(static_cast<int>(run.size()), run.data());
        // A lone last column whose low and high meet would be a line of no length, which may draw
        // nothing, so it is set as a point.
        if (from == to && run.size() == 2 && run[0] == run[1]) dc.DrawPoint(run[0]);
        from = to + 1;
    }
}

void WaveformView::PaintHover(wxDC& dc) {
    const int x = GetHoverLabelX();
    if (x == -1) {
        // Forgets the time until the next mouse event sets it again.
        hoverTime_ = -1;
        return;
    }
    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(HoverText(), x, hoverY_ - 3);
}
