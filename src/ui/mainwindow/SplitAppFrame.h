#pragma once
#include <wx/frame.h>

// The main window; window id 238, which the single-instance show request addresses.
class SplitAppFrame : public wxFrame {
public:
    static constexpr int kWindowId = 238;
    SplitAppFrame(wxWindow* parent, const wxString& title);
};
