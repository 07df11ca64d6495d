// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <vector>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

class FlickFreeButton;

// The main window's own title bar: it paints the top of the window's gradient, shows
// the menu titles and pops up their menus, moves the window when dragged, and carries
// the minimize, maximize/restore and close buttons.
class WindowTitle : public wxPanel {
public:
    enum { kMinimizeId = 15, kMaximizeId = 16, kCloseId = 17, kDragTimerId = 18 };

    WindowTitle(wxFrame* frame, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = wxBORDER_NONE,
                const wxString& name = "panel");
    ~WindowTitle() override;

    // Appends a menu shown under title; the title bar owns and deletes it.
    void AddMenu(wxMenu* menu, const wxString& title);
    // The menu added under exactly this title, or null.
    wxMenu* FindMenu(const wxString& title) const;
    int GetMenuCount() const { return static_cast<int>(menus_.size()); }
    // Index of the menu whose title covers x, or -1 where a press starts a window drag.
    int MenuIndexAt(int x) const;
    // The strip of the bar that belongs to menu index: its title is drawn 5 pixels in,
    // and a press anywhere in it opens that menu.
    int GetMenuSlotLeft(int index) const;
    int GetMenuSlotWidth(int index) const;

    // Maximizes to the desktop's work area, or restores the rectangle from before.
    void ToggleMaximize();
    bool IsMaximized() const { return maximized_; }

    FlickFreeButton* GetMinimizeButton() const { return minimizeButton_; }
    FlickFreeButton* GetMaximizeButton() const { return maximizeButton_; }
    FlickFreeButton* GetCloseButton() const { return closeButton_; }
    bool IsDragging() const { return dragTimer_.IsRunning(); }

private:
    struct MenuEntry {
        int index;
        wxString title;
        std::unique_ptr<wxMenu> menu;
        int left;  // slot on the bar, in pixels
        int width;
    };

    void SetMaximizeFaces(bool restore);
    void PlaceButtons();

    void OnMinimize(wxCommandEvent&);
    void OnMaximize(wxCommandEvent&);
    void OnClose(wxCommandEvent&);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);
    void OnDragTimer(wxTimerEvent&);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    wxFrame* frame_;
    FlickFreeButton* minimizeButton_ = nullptr;
    FlickFreeButton* maximizeButton_ = nullptr;
    FlickFreeButton* closeButton_ = nullptr;
    wxPoint dragCursorStart_;
    wxPoint dragFrameStart_;
    std::vector<MenuEntry> menus_;
    wxTimer dragTimer_;
    bool maximized_ = false;
    wxRect restoreRect_;
    wxRect maximizedRect_;  // the work area taken; a size other than it ends the maximized state

    wxDECLARE_EVENT_TABLE();
};
