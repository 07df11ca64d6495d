// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/timer.h>

#include "view/model/ThumbModel.h"
#include "view/panels/FlickFreeButton.h"

// An arrow of the overview strip: a skinned button that also tells the strip
// (EVT_SCROLL_STEP with its id) the moment it is pressed, so that a step comes at once
// and the strip can repeat it while the button is held.
class ScrollButton : public FlickFreeButton {
public:
    ScrollButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

private:
    void OnLeftDown(wxMouseEvent& event);
};

// The thumb strip: the whole document at overview scale, the visible part as a thumb
// that can be dragged or paged, and the view's selection, cursor and cut lines in
// miniature. It owns the document length, the visible start and the visible length
// (ThumbModel); every move by the user is announced with EVT_VIEW_REFRESH carrying the
// strip's id, which the main window answers by fetching the points of the new range.
class ScrollZone : public wxControl {
public:
    enum { kDragTimerId = 27, kPagingTimerId = 192 };
    enum Paging { kPagingRight = 0, kPagingLeft = 1, kNotPaging = 2 };

    ScrollZone(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    using wxControl::SetPosition;
    void SetPosition(int64_t position);
    void SetTotal(int64_t total);
    void SetZoneLength(int64_t visible);
    const ThumbModel& Model() const { return model_; }

    void SetSelection(int64_t start, int64_t length);
    void SetCursorVisible(bool visible) { cursorVisible_ = visible; }
    bool IsCursorVisible() const { return cursorVisible_; }
    // The view's cut lines and cursor, drawn in miniature (not owned).
    void SetSources(const std::vector<int64_t>* cutLines, const double* cursor);
    // Tells the main window that the user moved the visible range.
    void NotifyScrolled();

    int GetPagingState() const { return pagingState_; }
    bool IsDragging() const { return dragTimer_.IsRunning(); }

private:
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnDragTimer(wxTimerEvent&);
    void OnPagingTimer(wxTimerEvent&);
    // One page step towards the pointer (client coordinates); false when the repeat should stop.
    bool PageStep(const wxPoint& pointer);
    void DragTo(int screenX);

    ThumbModel model_;
    wxTimer dragTimer_;
    wxTimer pagingTimer_;
    wxPoint dragOrigin_;
    int64_t dragStartPosition_ = 0;
    int64_t selectionStart_ = -1, selectionLength_ = 0;
    const std::vector<int64_t>* cutLines_ = nullptr;
    const double* cursor_ = nullptr;
    bool cursorVisible_ = true;
    int pagingState_ = kNotPaging;
    wxBitmap backgroundTile_, thumbTile_;
};

// The 15-pixel strip under the waveform view: left arrow, thumb strip, right arrow and
// the two zoom buttons. The arrows scroll by 20 pixels of the view at once, again
// after 500 ms and then every 50 ms while held; the zoom buttons send the main
// window's zoom commands (ids 1 and 2).
class OverviewStrip : public wxControl {
public:
    enum {
        kId = 24,
        kLeftArrowId = 25,
        kRightArrowId = 26,
        kLeftRepeatTimerId = 28,
        kRightRepeatTimerId = 29,
        kZoneId = 33,
        kZoomInId = 1,
        kZoomOutId = 2,
    };
    static constexpr int kHeight = 15;

    OverviewStrip(wxWindow* parent, wxWindowID id = kId, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    int64_t GetViewStart() const { return zone_->Model().Position(); }
    void SetViewStart(int64_t ms) { zone_->SetPosition(ms); }
    int64_t GetTotalLength() const { return zone_->Model().Total(); }
    void SetTotalLength(int64_t ms);
    int64_t GetVisibleLength() const { return zone_->Model().VisibleLength(); }
    void SetVisibleLength(int64_t ms);
    void SetSelection(int64_t start, int64_t length) { zone_->SetSelection(start, length); }
    void SetCursorVisible(bool visible);
    void SetSources(const std::vector<int64_t>* cutLines, const double* cursor) { zone_->SetSources(cutLines, cursor); }

    ScrollZone* GetZone() const { return zone_; }
    ScrollButton* GetLeftArrow() const { return left_; }
    ScrollButton* GetRightArrow() const { return right_; }
    FlickFreeButton* GetZoomInButton() const { return zoomIn_; }
    FlickFreeButton* GetZoomOutButton() const { return zoomOut_; }

private:
    void OnSize(wxSizeEvent& event);
    void OnScrollStep(wxCommandEvent& event);
    void OnRepeat(wxTimerEvent& event);
    void Step(bool right);
    void LayOut();

    ScrollButton* left_ = nullptr;
    ScrollZone* zone_ = nullptr;
    ScrollButton* right_ = nullptr;
    FlickFreeButton* zoomIn_ = nullptr;
    FlickFreeButton* zoomOut_ = nullptr;
    wxTimer leftRepeat_, rightRepeat_;
};
