#pragma once
#include <wx/panel.h>

#include "view/panels/GroupFrame.h"

// The split-mode panel: places cut lines by count, by size or by time.
// This first form paints the panel (background, frame and labels); the entry boxes
// and their buttons come with the split commands.
class SplitModeChecker : public wxPanel {
public:
    SplitModeChecker(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style = wxBORDER_NONE, const wxString& name = "panel");

    // Puts the three entry boxes back to "0", "0" and "00:00:00".
    void ResetModes() {}
    void SetTextColour(const wxColour& colour) { textColour_ = colour; }

private:
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    GroupFrameCorners corners_;
    wxColour textColour_{255, 255, 255};
    wxDECLARE_EVENT_TABLE();
};
