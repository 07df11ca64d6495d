#include "ui/dialogs/UsePreRecordDlg.h"

#include <wx/dcbuffer.h>

#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// clang-format off
wxBEGIN_EVENT_TABLE(UsePreRecordDlg, wxDialog)
    EVT_BUTTON(UsePreRecordDlg::kYesId, UsePreRecordDlg::OnYes)
    EVT_BUTTON(UsePreRecordDlg::kNoId, UsePreRecordDlg::OnNo)
    EVT_CLOSE(UsePreRecordDlg::OnCloseWindow)
    EVT_CHAR_HOOK(UsePreRecordDlg::OnCharHook)
    EVT_PAINT(UsePreRecordDlg::OnPaint)
    EVT_ERASE_BACKGROUND(UsePreRecordDlg::OnEraseBackground)
wxEND_EVENT_TABLE()
    // clang-format on

    UsePreRecordDlg::UsePreRecordDlg(wxWindow* parent) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(380, 190), wxBORDER_NONE, "dialog");
    CentreOnScreen();
    const wxSize client = GetClientSize();
    auto* no = new FlickFreeButton(this, kNoId, wxNullBitmap, wxPoint(client.x - 110, client.y - 35), wxSize(100, 25));
    SetButtonSkin(no, "dlg_no_normal", "dlg_no_highlight");
    auto* yes =
        new FlickFreeButton(this, kYesId, wxNullBitmap, wxPoint(client.x - 220, client.y - 35), wxSize(100, 25));
    SetButtonSkin(yes, "dlg_yes_normal", "dlg_yes_highlight");
}

// Escape or any other close answers No: the document stays as recorded.
void UsePreRecordDlg::OnCloseWindow(wxCloseEvent&) {
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void UsePreRecordDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close();
    else
        event.Skip();
}

void UsePreRecordDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(skin::Background()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(230, 230, 230));
    dc.SetFont(skin::GuiFont(10, true));
    dc.DrawText("Do you want to add prerecorded data?", 10, 20);
    dc.SetFont(skin::GuiFont(10));
    dc.DrawText("Prerecorded data is data that is recorded by the program for", 10, 50);
    dc.DrawText("several minutes before the recording was started.", 10, 65);
    dc.DrawText("When you press \"Yes\" the prerecorded data is automatically", 10, 90);
    dc.DrawText("added to the beginning of the file. Pressing \"No\" means that", 10, 105);
    dc.DrawText("the prerecorded data will not be added.", 10, 120);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(skin::BevelDark()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.DrawRectangle(wxPoint(1, 1), size - wxSize(2, 2));
}
