// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/taskbar.h>

class MainWindow;

// The notification-area icon: a left click starts or stops a recording; its
// menu shows the editor, records, opens the preferences and exits.
class TrayIcon : public wxTaskBarIcon {
public:
    enum { kExitId = 217, kShowEditorId = 218 };

    explicit TrayIcon(MainWindow* frame);

    void SetIdle();
    void SetRecording();
    // The menu as a right click shows it, built afresh each time.
    wxMenu* BuildMenu();

private:
    wxMenu* CreatePopupMenu() override { return BuildMenu(); }
    void OnLeftDown(wxTaskBarIconEvent&);
    void OnMenu(wxCommandEvent& event);

    MainWindow* frame_;
    wxIcon idle_, recording_;
    wxBitmap showBitmap_, startBitmap_, stopBitmap_, preferencesBitmap_, exitBitmap_;

    wxDECLARE_EVENT_TABLE();
};
