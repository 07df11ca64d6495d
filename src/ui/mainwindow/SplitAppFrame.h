#pragma once
#include <wx/frame.h>

#include "ui/Shortcuts.h"

// The main window; window id 238, which the single-instance show request addresses.
class SplitAppFrame : public wxFrame {
public:
    static constexpr int kWindowId = 238;
    SplitAppFrame(wxWindow* parent, const wxString& title);

    // The shortcut keys that the application's key filter routes to this window.
    const ShortcutTable& GetShortcuts() const { return shortcuts_; }
    // The last step of start-up, once the window exists (and is shown unless silent).
    void AfterStartup() {}

protected:
    ShortcutTable shortcuts_;

private:
    void OnShowMainFrame(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};
