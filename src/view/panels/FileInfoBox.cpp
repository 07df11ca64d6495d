// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/FileInfoBox.h"

#include <algorithm>

#include <wx/dcbuffer.h>

#include "view/panels/Skin.h"

// Paints six label and value pairs in two columns inside a titled frame. The setters store text
// without repainting, so new values show at the next paint, whereas Clear empties them all and
// asks for one. OnPaint redraws the whole panel, background included, which is why the erase
// handler does nothing.
wxBEGIN_EVENT_TABLE(FileInfoBox, wxPanel)
    EVT_PAINT(FileInfoBox::OnPaint)
    EVT_ERASE_BACKGROUND(FileInfoBox::OnEraseBackground)
wxEND_EVENT_TABLE()

FileInfoBox::FileInfoBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
    // wxAutoBufferedPaintDC needs this style; setting it before Create means the window has it
    // from the start.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, name);
}

void FileInfoBox::Clear() {
    format_.clear();
    size_.clear();
    duration_.clear();
    bitrate_.clear();
    sampleRate_.clear();
    channels_.clear();
    Refresh(false);
}

void FileInfoBox::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    // The parent is dereferenced here, so the box cannot be painted without one.
    const int parentHeight = GetParent()->GetClientSize().GetHeight();
    skin::PaintPanelBackground(dc, client, GetPosition().y, parentHeight);
    DrawGroupFrame(dc, client, corners_, "Format Info", 65, *wxWHITE);
    dc.SetTextForeground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const auto line = [&dc](const wxString& label, const wxString& value, int x, int y, int w) {
        const wxString text = label + value;
        dc.SetFont(skin::FittingGuiFont(dc, text, w));
        dc.SetClippingRegion(x, y, w, 20);
        dc.DrawText(text, x, y);
        // wxDC intersects a new clipping region with the current one, so without this reset the
        // right column, starting at 145, would be clipped away by the left one, ending at 140.
        dc.DestroyClippingRegion();
    };
    // The right column may use the room up to the frame ("Channels count: Join Stereo"
    // is long); its lines start at 145 as the left column's end at 140.
    const int rightWidth = std::max(135, client.GetWidth() - 8 - 145);
    line("Format: ", format_, 15, 20, 125);
    line("Size: ", size_, 15, 40, 125);
    line("Duration: ", duration_, 15, 60, 125);
    line("Bitrate: ", bitrate_, 145, 20, rightWidth);
    line("Sample rate: ", sampleRate_, 145, 40, rightWidth);
    line("Channels count: ", channels_, 145, 60, rightWidth);
}
