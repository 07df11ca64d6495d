// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

class wxStaticText;

// The small notice shown near the bottom-right corner of the screen when a
// recording is started or stopped with the hot key or the tray icon. It hides
// after its time or when clicked.
class TrayNotice : public wxFrame {
public:
    enum { kHideTimerId = 214 };

    TrayNotice();

    void ShowBalloon(int ms, const wxString& title, const wxString& message);
    wxString GetTitleText() const;
    wxString GetMessageText() const;

private:
    void OnTimer(wxTimerEvent&) { Hide(); }
    void OnClick(wxMouseEvent&) { Hide(); }
    void OnPaint(wxPaintEvent&);

    wxStaticText* title_ = nullptr;
    wxStaticText* message_ = nullptr;
    wxTimer timer_;

    wxDECLARE_EVENT_TABLE();
};
