// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/AboutDlg.h"

#include <wx/dcbuffer.h>

#include "engine/common/ProgramVersion.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// A modal box that paints its background, image, texts and border itself, with the Close button as
// its only child window. Background erasing is left empty and painting is buffered, so a repaint
// appears in one step. A resize only asks for a new paint, and the button or Escape ends the
// dialog.
wxBEGIN_EVENT_TABLE(AboutDlg, wxDialog)
    EVT_BUTTON(AboutDlg::kCloseId, AboutDlg::OnCloseButton)
    EVT_PAINT(AboutDlg::OnPaint)
    EVT_ERASE_BACKGROUND(AboutDlg::OnEraseBackground)
    EVT_SIZE(AboutDlg::OnSize)
wxEND_EVENT_TABLE()

AboutDlg::AboutDlg(wxWindow* parent) : productImage_(skin::Bitmap("about_product")) {
    // The buffered paint DC in OnPaint requires this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, "Product information.", wxDefaultPosition, wxSize(400, 200), wxBORDER_NONE, "dialog");
    CentreOnScreen();
    const wxSize client = GetClientSize();
    // Placed from the client corner: in a client area of 400 by 200 the button starts at 280, 155
    // and leaves 20 pixels free to the right and below.
    closeButton_ = new FlickFreeButton(this, kCloseId, wxNullBitmap,
                                       wxPoint(client.GetWidth() - 120, client.GetHeight() - 45), wxSize(100, 25));
    SetButtonSkin(closeButton_, "dlg_close_normal", "dlg_close_highlight");
    // Escape then acts as a click on the button and also reaches OnCloseButton.
    SetEscapeId(kCloseId);
}

void AboutDlg::OnCloseButton(wxCommandEvent&) { EndModal(0); }

// Not passed on: the toolkit's default layout would stretch the only child, the Close
// button, over the whole dialog and hide what the dialog paints.
void AboutDlg::OnSize(wxSizeEvent&) { Refresh(false); }

void AboutDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(skin::Background()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    // The image's right edge stays 25 pixels from the border, whatever its width.
    if (productImage_.IsOk()) dc.DrawBitmap(productImage_, size.GetWidth() - productImage_.GetWidth() - 25, 25, true);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(219, 223, 233));
    dc.SetFont(skin::GuiFont(10, true));
    dc.DrawText(wxString::Format("Corvella v.%s", kVersion), 30, 20);
    dc.SetFont(skin::GuiFont(8, false));
    const wxString licence[] = {"Free software under the GNU General", "Public License, version 3 or later",
                                wxString::Format("(%s).", kLicenceId)};
    // The lines start at y = 50, 65 and 80.
    for (int i = 0; i < 3; ++i) dc.DrawText(licence[i], 30, 50 + 15 * i);
    // The transparent brush keeps the two border rectangles from filling over what is already
    // drawn.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(skin::BevelDark()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.DrawRectangle(wxPoint(1, 1), size - wxSize(2, 2));
}
