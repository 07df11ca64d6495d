// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/OpenResultDlg.h"

#include <wx/dcbuffer.h>

#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// Builds and paints a small borderless question box with Yes, No and a check box. The buttons only
// set answer_ and end the modal loop, so the caller reads GetAnswer() and GetRemember() once
// ShowModal() has returned. Escape goes from OnCharHook through Close() to OnCloseWindow, which
// leaves answer_ at its initial true. The texts are painted by OnPaint, not held by controls, so
// their coordinates must follow the layout set in the constructor.
wxBEGIN_EVENT_TABLE(OpenResultDlg, wxDialog)
    EVT_BUTTON(OpenResultDlg::kYesId, OpenResultDlg::OnYes)
    EVT_BUTTON(OpenResultDlg::kNoId, OpenResultDlg::OnNo)
    EVT_CLOSE(OpenResultDlg::OnCloseWindow)
    EVT_CHAR_HOOK(OpenResultDlg::OnCharHook)
    EVT_PAINT(OpenResultDlg::OnPaint)
    EVT_ERASE_BACKGROUND(OpenResultDlg::OnEraseBackground)
wxEND_EVENT_TABLE()

OpenResultDlg::OpenResultDlg(wxWindow* parent) {
    // The base was default-constructed, so the style can be set before Create() makes the window;
    // wxAutoBufferedPaintDC in OnPaint relies on it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(380, 100), wxBORDER_NONE, "dialog");
    CentreOnScreen();
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    noButton_ = new FlickFreeButton(this, kNoId, wxNullBitmap, wxPoint(w - 110, h - 35), wxSize(100, 25));
    SetButtonSkin(noButton_, "dlg_no_normal", "dlg_no_highlight");
    yesButton_ = new FlickFreeButton(this, kYesId, wxNullBitmap, wxPoint(w - 220, h - 35), wxSize(100, 25));
    SetButtonSkin(yesButton_, "dlg_yes_normal", "dlg_yes_highlight");
    // With a client height of 100 the box lands at y = 77, the fixed height at which OnPaint draws
    // its caption.
    rememberBox_ = new wxCheckBox(this, kRememberId, wxEmptyString, wxPoint(10, h - 23), wxDefaultSize, 0,
                                  wxDefaultValidator, "check");
    rememberBox_->SetValue(false);
}

void OpenResultDlg::OnYes(wxCommandEvent&) {
    answer_ = true;
    EndModal(0);
}

void OpenResultDlg::OnNo(wxCommandEvent&) {
    answer_ = false;
    EndModal(0);
}

// Escape and any other close end the dialog like the buttons do, keeping the answer.
void OpenResultDlg::OnCloseWindow(wxCloseEvent&) {
    // EndModal() is valid only while a modal loop runs; a dialog shown without one is hidden
    // instead.
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

// The dialog has neither a frame nor a Cancel button: Escape closes it.
void OpenResultDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close();
    else
        event.Skip();
}

void OpenResultDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(skin::Background()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(230, 230, 230));
    dc.SetFont(skin::GuiFont(10, true));
    dc.DrawText("Do you want to open result files?", 10, 28);
    dc.SetFont(skin::GuiFont(8));
    dc.DrawText("Remember the answer", 30, 77);
    // Without the transparent brush these two outlines would fill over the text drawn above.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(skin::BevelDark()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.DrawRectangle(wxPoint(1, 1), size - wxSize(2, 2));
}
