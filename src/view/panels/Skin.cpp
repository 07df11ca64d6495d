// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/Skin.h"

#include <wx/dc.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include "Resources.h"

namespace skin {

// Decodes the PNG anew on each call and caches nothing, so code that paints often should keep the
// result.
wxImage Image(const char* name) {
    const ResourceBlob blob = FindResource(name);
    if (!blob) return wxImage();
    // Registered on first use, once; wxImage owns the handler from then on.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream in(blob.data, blob.size);
    return wxImage(in, wxBITMAP_TYPE_PNG);
}

wxBitmap Bitmap(const char* name) {
    const wxImage image = Image(name);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

wxFont GuiFont(int points, bool bold) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(points);
    font.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return font;
}

// Tries 8, 7.5, 7, 6.5 and 6 points for the default size. A text too wide even at 6 points still
// gets the 6 point font. The measuring leaves the font of dc alone, so the caller has to select
// the result.
wxFont FittingGuiFont(wxDC& dc, const wxString& text, int width, int points) {
    wxFont font = GuiFont(points);
    for (int halves = points * 2; halves >= 12; --halves) {
        font.SetFractionalPointSize(halves / 2.0);
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
        if (w <= width) break;
    }
    return font;
}

// For a panel at y = 24 in a parent 500 high, the gradients cover 0 to 255 and 255 to 425, and the
// flat colour the rest. A panel further down gets a negative top, and the part above it is
// clipped.
void PaintPanelBackground(wxDC& dc, const wxSize& panelSize, int parentY, int parentHeight) {
    const int w = panelSize.GetWidth();
    const int top = 24 - parentY;
    const int middle = static_cast<int>(parentHeight * 0.51) + 24 - parentY;
    const int low = static_cast<int>(parentHeight * 0.85) + 24 - parentY;
    // Never less than low, so a panel that ends within the gradients gets no flat band.
    const int bottom = std::max(panelSize.GetHeight(), low);
    dc.GradientFillLinear(wxRect(0, top, w, middle - top), GradientTop(), GradientMiddle(), wxDOWN);
    dc.GradientFillLinear(wxRect(0, middle, w, low - middle), GradientMiddle(), GradientBottom(), wxDOWN);
    dc.SetPen(wxPen(GradientBottom()));
    dc.SetBrush(wxBrush(GradientBottom()));
    if (bottom > low) dc.DrawRectangle(0, low, w, bottom - low);
}

}  // namespace skin
