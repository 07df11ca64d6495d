#include "ui/mainwindow/SplitAppFrame.h"

#include "app/SplitApp.h"
#include "ui/Events.h"

wxBEGIN_EVENT_TABLE(SplitAppFrame, wxFrame)
    EVT_COMMAND(SplitAppFrame::kWindowId, EVT_SHOW_MAIN_FRAME, SplitAppFrame::OnShowMainFrame)
    EVT_CLOSE(SplitAppFrame::OnClose)
wxEND_EVENT_TABLE()

SplitAppFrame::SplitAppFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, kWindowId, title, wxDefaultPosition, wxSize(800, 594)) {
    SetMinSize(wxSize(800, 594));
}

void SplitAppFrame::OnShowMainFrame(wxCommandEvent& WXUNUSED(event)) {
    Show(true);
    if (IsIconized()) Iconize(false);
    Raise();
}

void SplitAppFrame::OnClose(wxCloseEvent& event) {
    // A close that may be refused goes to the tray when the user wants that;
    // a forced close (Exit, log-off) always ends the window.
    if (event.CanVeto() && wxGetApp().GetSettings().GetCloseToTray()) {
        Hide();
        event.Veto();
        return;
    }
    Destroy();
}
