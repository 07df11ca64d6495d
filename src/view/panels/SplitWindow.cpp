// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/SplitWindow.h"

#include <wx/dc.h>
#include <wx/dcclient.h>

#include "view/panels/Skin.h"

wxBEGIN_EVENT_TABLE(SplitWindow, wxSplitterWindow)
    EVT_LEFT_DCLICK(SplitWindow::OnLeftDoubleClick)
wxEND_EVENT_TABLE()

SplitWindow::SplitWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name)
    : wxSplitterWindow(parent, id, pos, size, style, name) {}

void SplitWindow::DrawSash(wxDC& dc) {
    if (!IsSplit()) return;
    const int y = GetSashPosition();
    const int h = GetSashSize();
    const int w = GetClientSize().GetWidth();
    if (h <= 0 || w <= 0) return;
    // The toolkit's splitter also draws the sash straight through a client DC while it
    // lays out its panes, even before the window is on screen; under GTK such a DC can
    // land on the desktop and leave a stray bar there. Those calls only ask for a repaint.
    if (dc.IsKindOf(wxCLASSINFO(wxWindowDC)) && !dc.IsKindOf(wxCLASSINFO(wxPaintDC))) {
        RefreshRect(wxRect(0, y, w, h), false);
        return;
    }
    dc.SetPen(wxPen(sashColour_));
    dc.SetBrush(wxBrush(sashColour_));
    dc.DrawRectangle(0, y, w, h);
    const auto row = [&](const wxColour& colour, int at) {
        dc.SetPen(wxPen(colour));
        dc.DrawLine(0, at, w, at);
    };
    row(skin::BevelDark(), y);
    row(skin::BevelDark(), y + h - 1);
    if (h > 2) {
        row(skin::BevelLight(), y + 1);
        row(skin::BevelLight(), y + h - 2);
    }
}
