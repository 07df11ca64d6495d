// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

// The frame of long commands: the window is disabled while they run, so the key
// filter and the mouse stay idle. Disabling takes the keyboard focus away, and
// without a focused window no key reaches the key filter: the focus goes back
// where it was, or to the waveform view.
class BusyWindow {
public:
    BusyWindow(wxWindow* window, wxWindow* fallback) : window_(window), fallback_(fallback) {
        wxWindow* focus = wxWindow::FindFocus();
        if (focus && wxGetTopLevelParent(focus) == window_) focus_ = focus;
        window_->Enable(false);
    }
    ~BusyWindow() {
        window_->Enable(true);
        for (wxWindow* target : {focus_.get(), fallback_.get()})
            if (target && target->IsEnabled() && target->IsShownOnScreen()) {
                target->SetFocus();
                return;
            }
    }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    wxWindow* window_;
    // Either may go while the command runs (a closed dialog, a rebuilt panel).
    wxWeakRef<wxWindow> focus_, fallback_;
};
