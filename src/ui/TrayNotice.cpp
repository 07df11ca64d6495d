// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrayNotice.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// Reuses one borderless frame for its notices: ShowBalloon fills in the texts, sizes and places
// the frame, shows it and starts a one-shot timer. The timer or a click hides the frame without
// destroying it, so it can be shown again. OnPaint draws the background and a thin outline.
wxBEGIN_EVENT_TABLE(TrayNotice, wxFrame)
    EVT_TIMER(TrayNotice::kHideTimerId, TrayNotice::OnTimer)
    EVT_LEFT_DOWN(TrayNotice::OnClick)
    EVT_PAINT(TrayNotice::OnPaint)
wxEND_EVENT_TABLE()

TrayNotice::TrayNotice()
    : wxFrame(nullptr, wxID_ANY, "no title", wxDefaultPosition, wxDefaultSize,
              wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_SHAPED | wxFRAME_NO_TASKBAR, "frame"),
      timer_(this, kHideTimerId) {
    SetBackgroundColour(wxColour(255, 255, 231));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    title_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    wxFont bold = title_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    title_->SetFont(bold);
    message_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(title_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    sizer->Add(message_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    SetSizer(sizer);
    // A click on the texts hides the notice too.
    for (wxWindow* text : {static_cast<wxWindow*>(title_), static_cast<wxWindow*>(message_)})
        text->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { Hide(); });
}

void TrayNotice::ShowBalloon(int ms, const wxString& title, const wxString& message) {
    title_->SetLabel(title);
    message_->SetLabel(message);
    // The size must be final here, because the position below is worked out from it.
    GetSizer()->Fit(this);
    // 2 pixels from the bottom-right corner of the work area.
    const wxRect area = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
    const wxSize size = GetSize();
    // GetRight is the last pixel inside the area, hence the + 1. With an area 1920 wide from 0 and
    // a notice 200 wide, x is 1919 + 1 - 200 - 2 = 1718.
    Move(area.GetRight() + 1 - size.x - 2, area.GetBottom() + 1 - size.y - 2);
    Hide();
    // A notice for a hot key pressed in another program leaves the keyboard there.
    ShowWithoutActivating();
    // Starting a running timer restarts it, so a second notice gets its full time.
    timer_.StartOnce(ms);
}

wxString TrayNotice::GetTitleText() const { return title_->GetLabel(); }

wxString TrayNotice::GetMessageText() const { return message_->GetLabel(); }

void TrayNotice::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(wxPen(GetForegroundColour()));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxPoint(0, 0), GetClientSize());
}
