// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/splitter.h>

// The main window's splitter: a flat horizontal sash in the skin's colours that a
// double-click never unsplits.
class SplitWindow : public wxSplitterWindow {
public:
    SplitWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxSP_LIVE_UPDATE | wxSP_NOBORDER,
                const wxString& name = "splitter");

    const wxColour& GetSashColour() const { return sashColour_; }

protected:
    void DrawSash(wxDC& dc) override;
    void OnDoubleClickSash(int, int) override {}

private:
    void OnLeftDoubleClick(wxMouseEvent&) {}

    wxColour sashColour_{128, 128, 128};
    wxDECLARE_EVENT_TABLE();
};
