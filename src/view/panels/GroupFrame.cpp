// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/GroupFrame.h"

#include "view/panels/Skin.h"

// Loads the corner bitmaps once, so a panel that keeps this object can repaint without decoding
// images again. DrawGroupFrame places them, joins them with an outer and an inner set of lines,
// and writes the title into the gap of the top line.
GroupFrameCorners::GroupFrameCorners()
    : topLeft(skin::Bitmap("frame_corner_tl")),
      topRight(skin::Bitmap("frame_corner_tr")),
      bottomRight(skin::Bitmap("frame_corner_br")),
      bottomLeft(skin::Bitmap("frame_corner_bl")) {}

// The inside is not filled and the title has a transparent background, so the caller paints the
// panel first. The pen, font, text colour and background mode of dc stay changed afterwards.
void DrawGroupFrame(wxDC& dc, const wxSize& client, const GroupFrameCorners& corners, const wxString& title, int gap,
                    const wxColour& textColour) {
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    const auto corner = [&dc](const wxBitmap& bitmap, int x, int y) {
        if (bitmap.IsOk()) dc.DrawBitmap(bitmap, x, y, true);
    };
    corner(corners.topLeft, 0, 6);
    corner(corners.topRight, w - 6, 6);
    corner(corners.bottomRight, w - 6, h - 11);
    corner(corners.bottomLeft, 0, h - 11);

    // Outer lines, then the same lines one pixel inside; DrawLine leaves out the end point.
    const auto lines = [&](const wxColour& colour, int in) {
        dc.SetPen(wxPen(colour));
        dc.DrawLine(5, 6 + in, 6, 6 + in);
        // Drawn from right to left, so the end point left out is the one beside the title: with a
        // gap of 27 the line stops at x = 33, and 6 to 32 stay open.
        dc.DrawLine(w - 6, 6 + in, 5 + gap, 6 + in);
        dc.DrawLine(w - 1 - in, h - 11, w - 1 - in, 12);
        dc.DrawLine(5, h - 6 - in, w - 7, h - 6 - in);
        dc.DrawLine(in, 11, in, h - 12);
    };
    lines(*wxBLACK, 0);
    lines(skin::FrameInner(), 1);

    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(textColour);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawLabel(title, wxRect(10, 0, 50, 20), wxALIGN_LEFT | wxALIGN_TOP);
}
