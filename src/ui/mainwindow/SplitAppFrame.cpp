#include "ui/mainwindow/SplitAppFrame.h"

SplitAppFrame::SplitAppFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, kWindowId, title, wxDefaultPosition, wxSize(800, 594)) {
    SetMinSize(wxSize(800, 594));
}
