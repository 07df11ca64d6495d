// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/string.h>

// The four 6 x 6 rounded corners of the group frame that the side panels draw
// around their content.
struct GroupFrameCorners {
    GroupFrameCorners();
    wxBitmap topLeft, topRight, bottomRight, bottomLeft;
};

// Draws the group frame over a panel of the given client size: the corners, the
// outer black lines and the inner lines one pixel inside, the top line left open
// between x = 6 and x = 5 + gap for the title, and the title at (10, 0).
void DrawGroupFrame(wxDC& dc, const wxSize& client, const GroupFrameCorners& corners, const wxString& title, int gap,
                    const wxColour& textColour);
