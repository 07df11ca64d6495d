// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/WindowTitle.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// Stands in for a window's native title bar. AddMenu lays the menu slots side by side, and
// MenuIndexAt uses them to decide whether a press belongs to a menu or to the bare bar, where it
// drags the frame or, when doubled, toggles maximizing. Maximizing is done by sizing the frame to
// the display's work area, so maximized_, the two saved rectangles and the button faces have to
// change together. OnSize compares against those rectangles to notice that the state has ended.
wxBEGIN_EVENT_TABLE(WindowTitle, wxPanel)
    EVT_BUTTON(WindowTitle::kMinimizeId, WindowTitle::OnMinimize)
    EVT_BUTTON(WindowTitle::kMaximizeId, WindowTitle::OnMaximize)
    EVT_BUTTON(WindowTitle::kCloseId, WindowTitle::OnClose)
    EVT_LEFT_DOWN(WindowTitle::OnLeftDown)
    EVT_LEFT_DCLICK(WindowTitle::OnLeftDoubleClick)
    EVT_TIMER(WindowTitle::kDragTimerId, WindowTitle::OnDragTimer)
    EVT_SIZE(WindowTitle::OnSize)
    EVT_PAINT(WindowTitle::OnPaint)
    EVT_ERASE_BACKGROUND(WindowTitle::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
constexpr int kMenuLeft = 10;
constexpr int kMenuSlot = 30;
constexpr int kTitleInset = 5;  // the title starts this far into its slot
// Space kept after a title. A slot is 30 pixels; with a font wider than the skin was
// drawn for, a title that leaves less than this before the next one widens its slot.
constexpr int kTitleGap = 8;
}  // namespace

WindowTitle::WindowTitle(wxFrame* frame, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name)
    : frame_(frame), dragTimer_(this, kDragTimerId) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(frame, id, pos, size, style, name);
    const int w = GetClientSize().GetWidth();
    // The offsets put the buttons edge to edge: two of 28 pixels, then the close button of 47,
    // which ends 8 pixels before the right edge. PlaceButtons uses the same offsets and must
    // change with these.
    minimizeButton_ = new FlickFreeButton(this, kMinimizeId, wxNullBitmap, wxPoint(w - 111, 0), wxSize(28, 18));
    maximizeButton_ = new FlickFreeButton(this, kMaximizeId, wxNullBitmap, wxPoint(w - 83, 0), wxSize(28, 18));
    closeButton_ = new FlickFreeButton(this, kCloseId, wxNullBitmap, wxPoint(w - 55, 0), wxSize(47, 18));
    SetButtonSkin(minimizeButton_, "title_min_normal", "title_min_pressed", nullptr, "title_min_hover");
    SetMaximizeFaces(false);
    SetButtonSkin(closeButton_, "title_close_normal", "title_close_pressed", nullptr, "title_close_hover");
}

WindowTitle::~WindowTitle() { dragTimer_.Stop(); }

// A slot starts where the previous one ends, so there are no gaps between menus. A title 15 pixels
// wide needs 5 + 15 + 8 = 28 and gets the minimum of 30; one 20 wide gets 33. The text is measured
// with the font that OnPaint draws with, and the two must stay the same for the widths to hold.
void WindowTitle::AddMenu(wxMenu* menu, const wxString& title) {
    const int left = menus_.empty() ? kMenuLeft : menus_.back().left + menus_.back().width;
    const wxFont font = skin::GuiFont(8);
    int textWidth = 0;
    GetTextExtent(title, &textWidth, nullptr, nullptr, nullptr, &font);
    const int width = std::max(kMenuSlot, kTitleInset + textWidth + kTitleGap);
    menus_.push_back(MenuEntry{static_cast<int>(menus_.size()), title, std::unique_ptr<wxMenu>(menu), left, width});
    Refresh(false);
}

// An index out of range gives -1 here and 0 from GetMenuSlotWidth.
int WindowTitle::GetMenuSlotLeft(int index) const {
    if (index < 0 || index >= GetMenuCount()) return -1;
    return menus_[static_cast<size_t>(index)].left;
}

int WindowTitle::GetMenuSlotWidth(int index) const {
    if (index < 0 || index >= GetMenuCount()) return 0;
    return menus_[static_cast<size_t>(index)].width;
}

// If two menus share a title, the one added first is found. The pointer stays owned by the title
// bar.
wxMenu* WindowTitle::FindMenu(const wxString& title) const {
    for (const MenuEntry& entry : menus_)
        if (entry.title == title) return entry.menu.get();
    return nullptr;
}

// Since the slots adjoin in order, testing the right edge is enough. With slots 10 to 40 and 40 to
// 73, x = 39 gives 0, x = 40 gives 1 and x = 73 gives -1; x = 10 itself still counts as outside.
int WindowTitle::MenuIndexAt(int x) const {
    if (x <= kMenuLeft) return -1;
    for (const MenuEntry& entry : menus_)
        if (x < entry.left + entry.width) return entry.index;
    return -1;
}

void WindowTitle::SetMaximizeFaces(bool restore) {
    if (restore)
        SetButtonSkin(maximizeButton_, "title_restore_normal", "title_restore_pressed", nullptr, "title_restore_hover");
    else
        SetButtonSkin(maximizeButton_, "title_max_normal", "title_max_pressed", nullptr, "title_max_hover");
}

void WindowTitle::ToggleMaximize() {
    if (!frame_) return;
    if (maximized_) {
        SetMaximizeFaces(false);
        // Cleared before the resize, so that size events caused by it skip the maximized check in
        // OnSize.
        maximized_ = false;
        frame_->SetSize(restoreRect_);
        return;
    }
    restoreRect_ = frame_->GetRect();
    SetMaximizeFaces(true);
    // A frame that lies on no display falls back to the first one.
    const int display = wxDisplay::GetFromWindow(frame_);
    maximizedRect_ = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // The flag and both rectangles are set before SetSize, because OnSize may run during that call
    // and compares against them.
    maximized_ = true;
    frame_->SetSize(maximizedRect_);
}

void WindowTitle::OnMinimize(wxCommandEvent&) {
    if (frame_) frame_->Iconize(!frame_->IsIconized());
}

void WindowTitle::OnMaximize(wxCommandEvent&) { ToggleMaximize(); }

void WindowTitle::OnClose(wxCommandEvent&) {
    // Without force, the frame's close handler can still veto the closing.
    if (frame_) frame_->Close(false);
}

void WindowTitle::OnLeftDown(wxMouseEvent& event) {
    const int index = MenuIndexAt(event.GetX());
    if (index >= 0) {
        const int h = GetClientSize().GetHeight();
        const wxPoint at = index == 0 ? wxPoint(6, h) : wxPoint(GetMenuSlotLeft(index), h);
        PopupMenu(menus_[static_cast<size_t>(index)].menu.get(), at);
    } else if (frame_) {
        // Both start points are saved once and each tick works from them, so late or skipped ticks
        // add no error to the position.
        dragCursorStart_ = wxGetMousePosition();
        dragFrameStart_ = frame_->GetPosition();
        dragTimer_.Start(10, wxTIMER_CONTINUOUS);
    }
    event.Skip();
}

void WindowTitle::OnLeftDoubleClick(wxMouseEvent& event) {
    if (MenuIndexAt(event.GetX()) >= 0) return;
    dragTimer_.Stop();  // the first press of the double-click started a drag
    ToggleMaximize();
}

void WindowTitle::OnDragTimer(wxTimerEvent&) {
    // The real button state is polled, so a release outside the bar also ends the drag at the next
    // tick.
    if (!wxGetMouseState().LeftIsDown()) {
        dragTimer_.Stop();
        return;
    }
    // With the press at (500, 10), the frame then at (100, 100) and the pointer now at (530, 25),
    // the frame goes to (130, 115).
    if (frame_) frame_->Move(dragFrameStart_ + (wxGetMousePosition() - dragCursorStart_));
}

void WindowTitle::PlaceButtons() {
    const int w = GetClientSize().GetWidth();
    FlickFreeButton* buttons[] = {minimizeButton_, maximizeButton_, closeButton_};
    for (int i = 0; i < 3; ++i)
        if (buttons[i]) buttons[i]->Move(w + i * 28 - 111, 0);
}

void WindowTitle::OnSize(wxSizeEvent& event) {
    PlaceButtons();
    // Sizes arrive late here: while the window takes the work area, size events with
    // its old size can still come in. Only a size that is neither the work area nor
    // the old size means that the window was resized and is no longer maximized.
    const wxSize now = frame_ ? frame_->GetSize() : wxSize();
    // With a work area of 1920 x 1040 and an old size of 800 x 600, a late 800 x 600 event keeps
    // the state, while 1000 x 700 ends it.
    if (maximized_ && now != maximizedRect_.GetSize() && now != restoreRect_.GetSize()) {
        maximized_ = false;
        SetMaximizeFaces(false);
    }
    Refresh(false);
    event.Skip();
}

void WindowTitle::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize own = GetClientSize();
    const int parentHeight = GetParent() ? GetParent()->GetClientSize().GetHeight() : own.GetHeight();
    dc.GradientFillLinear(wxRect(0, 0, own.GetWidth(), 24), skin::TitleTop(), skin::GradientTop(), wxDOWN);
    // The second gradient is measured against the parent's height, not the bar's: a parent 650
    // high puts its end at 331, and the bar shows only the part that falls within its own height.
    const int bandEnd = static_cast<int>(parentHeight * 0.51);
    if (bandEnd > 24)
        dc.GradientFillLinear(wxRect(0, 24, own.GetWidth(), bandEnd - 24), skin::GradientTop(), skin::GradientMiddle(),
                              wxDOWN);
    if (menus_.empty()) return;
    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    for (const MenuEntry& entry : menus_) dc.DrawText(entry.title, entry.left + kTitleInset, 5);
}
