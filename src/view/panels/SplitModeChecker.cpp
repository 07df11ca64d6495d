#include "view/panels/SplitModeChecker.h"

#include <wx/dcbuffer.h>

#include "view/panels/Skin.h"

wxBEGIN_EVENT_TABLE(SplitModeChecker, wxPanel) EVT_PAINT(SplitModeChecker::OnPaint)
    EVT_ERASE_BACKGROUND(SplitModeChecker::OnEraseBackground) wxEND_EVENT_TABLE()

        SplitModeChecker::SplitModeChecker(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxString& name) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, name);
}

void SplitModeChecker::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    skin::PaintPanelBackground(dc, client, GetPosition().y, GetParent()->GetClientSize().GetHeight());
    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(textColour_);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawLabel("By count", wxRect(8, 23, 54, 20), wxALIGN_LEFT | wxALIGN_TOP);
    dc.DrawLabel("By size, Mb", wxRect(8, 48, 54, 20), wxALIGN_LEFT | wxALIGN_TOP);
    dc.DrawLabel("By time", wxRect(8, 73, 54, 20), wxALIGN_LEFT | wxALIGN_TOP);
    DrawGroupFrame(dc, client, corners_, "Split mode", 58, textColour_);
}
