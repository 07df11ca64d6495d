// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/UsePreRecordDlg.h"

#include <wx/dcbuffer.h>

#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// Asks a yes/no question in a borderless dialog that paints its own frame and text. The answer is
// the modal result itself: Yes ends the loop with 1, and No, Escape or any other close ends it
// with 0, so no state is kept for the caller to read. OnPaint does all the text layout, measuring
// and shrinking the fonts afresh at each repaint.
wxBEGIN_EVENT_TABLE(UsePreRecordDlg, wxDialog)
    EVT_BUTTON(UsePreRecordDlg::kYesId, UsePreRecordDlg::OnYes)
    EVT_BUTTON(UsePreRecordDlg::kNoId, UsePreRecordDlg::OnNo)
    EVT_CLOSE(UsePreRecordDlg::OnCloseWindow)
    EVT_CHAR_HOOK(UsePreRecordDlg::OnCharHook)
    EVT_PAINT(UsePreRecordDlg::OnPaint)
    EVT_ERASE_BACKGROUND(UsePreRecordDlg::OnEraseBackground)
wxEND_EVENT_TABLE()

UsePreRecordDlg::UsePreRecordDlg(wxWindow* parent) {
    // Set before Create() makes the window; the buffered paint DC in OnPaint relies on this style.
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
    // EndModal() may be called only while the modal loop runs.
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

// Close() leads to OnCloseWindow(), so Escape gives 0. Other keys are skipped on, or they would
// never reach the buttons.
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
    const char* const title = "Do you want to add prerecorded data?";
    const struct {
        int y;
        const char* text;
    } lines[] = {{50, "Prerecorded data is data that is recorded by the program for"},
                 {65, "several minutes before the recording was started."},
                 {90, "When you press \"Yes\" the prerecorded data is automatically"},
                 {105, "added to the beginning of the file. Pressing \"No\" means that"},
                 {120, "the prerecorded data will not be added."}};
    wxFont bold = skin::GuiFont(10, true), normal = skin::GuiFont(10);
    // The desktop's font may be wider than the one this layout was made for: the
    // text shrinks until every line stays inside the frame.
    const auto fit = [&](wxFont& font, const char* text) {
        // Measures with the font passed in, so nothing has to be selected into the DC yet.
        const auto width = [&] {
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
            return w;
        };
        // The limit is 360 pixels for a client width of 380, a margin of 10 on each side.
        // Shrinking stops at size 6 even if the text is still wider; from 10 points that is at
        // most eight steps.
        while (width() > size.x - 20 && font.GetFractionalPointSize() > 6)
            font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
    };
    fit(bold, title);
    // All lines share one font that only gets smaller, so a line fitted earlier still fits after a
    // later one shrinks it. The line positions stay fixed.
    for (const auto& line : lines) fit(normal, line.text);
    dc.SetFont(bold);
    dc.DrawText(title, 10, 20);
    dc.SetFont(normal);
    for (const auto& line : lines) dc.DrawText(line.text, 10, line.y);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(skin::BevelDark()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.DrawRectangle(wxPoint(1, 1), size - wxSize(2, 2));
}
