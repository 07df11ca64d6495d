// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/OverviewStrip.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include "view/Events.h"
#include "view/panels/Skin.h"

// ---- ScrollButton ------------------------------------------------------------

ScrollButton::ScrollButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : FlickFreeButton(parent, id, wxNullBitmap, pos, size, wxBORDER_NONE, "button") {
    Bind(wxEVT_LEFT_DOWN, &ScrollButton::OnLeftDown, this);
}

// Sends the step on the press, not on the release, so that holding the button can repeat it. The
// event climbs to the OverviewStrip, which tells the arrows apart by id.
void ScrollButton::OnLeftDown(wxMouseEvent& event) {
    if (IsEnabled()) {
        wxCommandEvent step(EVT_SCROLL_STEP, GetId());
        step.SetEventObject(this);
        ProcessWindowEvent(step);
    }
    event.Skip();  // the button shows itself pressed
}

// ---- ScrollZone --------------------------------------------------------------

ScrollZone::ScrollZone(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : dragTimer_(this, kDragTimerId), pagingTimer_(this, kPagingTimerId) {
    // Set before Create, and needed by wxAutoBufferedPaintDC in OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
    backgroundTile_ = skin::Bitmap("scroll_bg");
    thumbTile_ = skin::Bitmap("scroll_thumb");
    // The model turns times into pixels, so it needs the width before the first paint; OnSize
    // keeps it current.
    model_.SetWidth(GetClientSize().GetWidth());
    Bind(wxEVT_PAINT, &ScrollZone::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &ScrollZone::OnEraseBackground, this);
    Bind(wxEVT_SIZE, &ScrollZone::OnSize, this);
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION})
        Bind(type, &ScrollZone::OnMouse, this);
    Bind(wxEVT_TIMER, &ScrollZone::OnDragTimer, this, kDragTimerId);
    Bind(wxEVT_TIMER, &ScrollZone::OnPagingTimer, this, kPagingTimerId);
}

// Moves the thumb without sending an event, so an owner that sets the position gets no
// notification back. Whoever scrolls for the user calls NotifyScrolled as well.
void ScrollZone::SetPosition(int64_t position) {
    if (position == model_.Position()) return;
    model_.SetPosition(position);
    Refresh(false);
}

void ScrollZone::SetTotal(int64_t total) {
    if (total == model_.Total()) return;
    model_.SetTotal(total);
    Refresh(false);
}

void ScrollZone::SetZoneLength(int64_t visible) {
    model_.SetZoneLength(visible);
    Refresh(false);
}

// A negative start means no selection. The length may be negative; OnPaint swaps the ends.
void ScrollZone::SetSelection(int64_t start, int64_t length) {
    selectionStart_ = start;
    selectionLength_ = length;
    Refresh(false);
}

// Both pointers are borrowed and read anew at each paint, so their targets must outlive the zone
// or be replaced here. Null leaves that mark out.
void ScrollZone::SetSources(const std::vector<int64_t>* cutLines, const double* cursor) {
    cutLines_ = cutLines;
    cursor_ = cursor;
}

void ScrollZone::NotifyScrolled() {
    // Carries the id of the parent, so that a listener can bind to the strip's id without knowing
    // the zone inside it.
    wxCommandEvent scrolled(EVT_VIEW_REFRESH, GetParent() ? GetParent()->GetId() : GetId());
    scrolled.SetEventObject(this);
    ProcessWindowEvent(scrolled);
}

void ScrollZone::OnSize(wxSizeEvent& event) {
    model_.SetWidth(GetClientSize().GetWidth());
    Refresh(false);
    event.Skip();
}

void ScrollZone::OnMouse(wxMouseEvent& event) {
    // The second press of a quick pair arrives as a double click, not as LeftDown; without it fast
    // clicking would lose every other page.
    if (event.LeftDown() || event.LeftDClick()) {
        if (model_.OnThumb(event.GetX())) {
            // Kept in screen coordinates because the drag timer reads the pointer with
            // wxGetMousePosition, which gives those.
            dragOrigin_ = ClientToScreen(event.GetPosition());
            dragStartPosition_ = model_.Position();
            // The mouse is not captured, so polling every 20 ms is what lets the thumb follow a
            // pointer that has left the zone.
            dragTimer_.Start(20, wxTIMER_CONTINUOUS);
        } else {
            // With the thumb at 40 and 20 wide, a press at 75 pages right and one at 30 pages
            // left. The first page comes at once, the next after 500 ms, then one every 100 ms.
            pagingState_ = event.GetX() > model_.ThumbX() + model_.ThumbWidth() ? kPagingRight : kPagingLeft;
            PageStep(event.GetPosition());
            Refresh(false);
            pagingTimer_.StartOnce(500);
        }
    } else if (event.LeftUp()) {
        pagingTimer_.Stop();
        pagingState_ = kNotPaging;
        Refresh(false);
    } else if (event.Dragging() && dragTimer_.IsRunning()) {
        // The pointer's moves between two timer ticks: the thumb follows at once.
        DragTo(ClientToScreen(event.GetPosition()).x);
    }
    event.Skip();
}

// Reckons from the position and pointer at the press, not from the last move, so rounding does not
// add up: pressed at 300 and now at 340, the offset is 40. An unchanged position sends nothing,
// which keeps the timer ticks quiet while the pointer rests.
void ScrollZone::DragTo(int screenX) {
    const int64_t p = model_.DragPosition(dragStartPosition_, screenX - dragOrigin_.x);
    if (p == model_.Position()) return;
    model_.SetPosition(p);
    NotifyScrolled();
    Refresh(false);
}

void ScrollZone::OnDragTimer(wxTimerEvent&) {
    // The drag ends here: OnMouse does not stop this timer on release, and the release may happen
    // outside the zone.
    if (!wxGetMouseState().LeftIsDown()) {
        dragTimer_.Stop();
        return;
    }
    DragTo(wxGetMousePosition().x);
}

// Moves one page towards the pointer and notifies only if the position changed. False means that
// the thumb has arrived, and OnPagingTimer then stops repeating.
bool ScrollZone::PageStep(const wxPoint& pointer) {
    const bool inside = wxRect(GetClientSize()).Contains(pointer);
    const int64_t before = model_.Position();
    const ThumbModel::Page page = model_.PageStep(pagingState_ == kPagingRight, pointer.x, inside);
    if (model_.Position() != before) {
        NotifyScrolled();
        Refresh(false);
    }
    return page != ThumbModel::Page::kArrived;
}

void ScrollZone::OnPagingTimer(wxTimerEvent&) {
    pagingTimer_.Stop();
    // The button state is asked for directly because a release outside the zone does not reach
    // OnMouse.
    if (pagingState_ == kNotPaging || !wxGetMouseState().LeftIsDown()) return;
    if (PageStep(ScreenToClient(wxGetMousePosition()))) pagingTimer_.StartOnce(100);
}

void ScrollZone::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.GetWidth(), h = size.GetHeight();
    // Repeats the bitmap at each pixel from from up to but not including to, clipped to the zone.
    // An invalid bitmap draws nothing.
    const auto tile = [&](const wxBitmap& bitmap, int from, int to) {
        if (!bitmap.IsOk()) return;
        for (int x = std::max(0, from); x < std::min(w, to); ++x) dc.DrawBitmap(bitmap, x, 0, false);
    };
    if (backgroundTile_.IsOk()) {
        tile(backgroundTile_, 0, w);
    } else {
        dc.SetPen(wxPen(skin::Background()));
        dc.SetBrush(wxBrush(skin::Background()));
        dc.DrawRectangle(0, 0, w, h);
    }
    const int thumbX = model_.ThumbX(), thumbW = model_.ThumbWidth();
    // While paging, the track between the thumb and the end it moves towards is filled like the
    // thumb.
    if (pagingState_ == kPagingLeft) tile(thumbTile_, 0, thumbX);
    if (pagingState_ == kPagingRight) tile(thumbTile_, thumbX + thumbW, w);
    if (model_.ZoneLength() > 0) tile(thumbTile_, thumbX, thumbX + thumbW);
    if (selectionStart_ >= 0) {
        int a = model_.PixelOf(selectionStart_), b = model_.PixelOf(selectionStart_ + selectionLength_);
        if (a > b) std::swap(a, b);
        dc.SetPen(wxPen(wxColour(200, 200, 200)));
        dc.SetBrush(wxBrush(wxColour(200, 200, 200)));
        dc.DrawRectangle(a, 1, b - a, h - 1);
    }
    dc.SetPen(*wxWHITE_PEN);
    if (cursor_ && *cursor_ >= 0 && cursorVisible_) {
        const int x = model_.PixelOf(static_cast<int64_t>(*cursor_));
        dc.DrawLine(x, 1, x, h - 1);
    }
    if (cutLines_)
        for (int64_t line : *cutLines_) {
            const int x = model_.PixelOf(line);
            dc.DrawLine(x, 1, x, h - 1);
        }
    if (model_.ZoneLength() > 0) {
        dc.SetPen(wxPen(wxColour(247, 123, 0)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // Keeps the right edge of the frame inside the zone: with w = 100, a thumb at 80 and 20
        // wide gives right = 99 and a frame over pixels 80 to 99.
        const int right = std::min(thumbX + thumbW, w - 1);
        dc.DrawRectangle(thumbX, 1, right - thumbX + 1, h - 1);
    }
}

// ---- OverviewStrip -------------------------------------------------------------

OverviewStrip::OverviewStrip(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : leftRepeat_(this, kLeftRepeatTimerId), rightRepeat_(this, kRightRepeatTimerId) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "control");
    SetBackgroundColour(skin::Background());
    // The child windows belong to the strip; wxWidgets deletes them with it.
    left_ = new ScrollButton(this, kLeftArrowId);
    SetButtonSkin(left_, "scroll_left_normal", "scroll_left_pressed");
    zone_ = new ScrollZone(this, kZoneId);
    right_ = new ScrollButton(this, kRightArrowId);
    SetButtonSkin(right_, "scroll_right_normal", "scroll_right_pressed");
    zoomIn_ = new FlickFreeButton(this, kZoomInId);
    SetButtonSkin(zoomIn_, "zoom_in_normal", "zoom_in_pressed");
    zoomIn_->SetToolTip("Zoom In");
    zoomOut_ = new FlickFreeButton(this, kZoomOutId);
    SetButtonSkin(zoomOut_, "zoom_out_normal", "zoom_out_pressed");
    zoomOut_->SetToolTip("Zoom Out");
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(skin::Background()));
        dc.Clear();
    });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    // Bound after the children are made, since LayOut uses all five pointers.
    Bind(wxEVT_SIZE, &OverviewStrip::OnSize, this);
    // The two ids form a range, so the left id must not be above the right one, and an id between
    // them would be caught too. The timers below work the same way.
    Bind(EVT_SCROLL_STEP, &OverviewStrip::OnScrollStep, this, kLeftArrowId, kRightArrowId);
    Bind(wxEVT_TIMER, &OverviewStrip::OnRepeat, this, kLeftRepeatTimerId, kRightRepeatTimerId);
    LayOut();
}

void OverviewStrip::LayOut() {
    const wxSize size = GetClientSize();
    const int w = size.GetWidth(), h = size.GetHeight();
    left_->SetSize(0, 0, 15, h);
    // The 70 is both arrows (15 each) and both zoom buttons (20 each). At a width of 500 the zone
    // covers 15 to 445, the right arrow starts at 445, and the zoom buttons at 460 and 480. Below
    // 70 the zone has no width.
    zone_->SetSize(15, 0, std::max(0, w - 70), h);
    right_->SetSize(w - 55, 0, 15, h);
    zoomIn_->SetSize(w - 40, 0, 20, h);
    zoomOut_->SetSize(w - 20, 0, 20, h);
}

void OverviewStrip::OnSize(wxSizeEvent& event) {
    LayOut();
    event.Skip();
}

// Enables the arrows for any document with a length; SetVisibleLength then decides by comparing
// with this total, so it should be called afterwards.
void OverviewStrip::SetTotalLength(int64_t ms) {
    left_->Enable(ms > 0);
    right_->Enable(ms > 0);
    zone_->SetTotal(ms);
}

void OverviewStrip::SetVisibleLength(int64_t ms) {
    // Nothing to scroll once the whole document is in view.
    const bool scrollable = ms > 0 && ms < GetTotalLength();
    left_->Enable(scrollable);
    right_->Enable(scrollable);
    zone_->SetZoneLength(ms);
}

void OverviewStrip::SetCursorVisible(bool visible) {
    zone_->SetCursorVisible(visible);
    zone_->Refresh(false);
}

// The step depends on the width of the parent window, not of the strip. The notification is sent
// even if the position stays the same.
void OverviewStrip::Step(bool right) {
    const int viewWidth = GetParent() ? GetParent()->GetClientSize().GetWidth() : 0;
    const int64_t step = zone_->Model().ArrowStep(viewWidth);
    zone_->SetPosition(zone_->Model().Position() + (right ? step : -step));
    zone_->NotifyScrolled();
}

// The first step comes at once and the repeat after 500 ms. Without Skip the event goes no further
// up.
void OverviewStrip::OnScrollStep(wxCommandEvent& event) {
    const bool right = event.GetId() == kRightArrowId;
    Step(right);
    (right ? rightRepeat_ : leftRepeat_).StartOnce(500);
}

void OverviewStrip::OnRepeat(wxTimerEvent& event) {
    const bool right = event.GetId() == kRightRepeatTimerId;
    wxTimer& timer = right ? rightRepeat_ : leftRepeat_;
    timer.Stop();
    // Repeats every 50 ms while the left button is down, wherever the pointer is; the first tick
    // after the release ends it.
    if (!wxGetMouseState().LeftIsDown()) return;
    Step(right);
    timer.StartOnce(50);
}
