// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/FindSilencesDlg.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

// Asks for a silence threshold, a shortest length and a place for the cut lines, starting from the
// values the caller passes in. The controls hold the state: nothing is copied out when OK is
// pressed, and the getters read them directly. The caller must therefore call the getters while
// the dialog object still exists, and only use the answers after wxID_OK.
FindSilencesDlg::FindSilencesDlg(wxWindow* parent, int thresholdDb, int minLengthMs, bool cutAtEnd)
    : wxDialog(parent, wxID_ANY, "Find silences") {
    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    grid->Add(new wxStaticText(this, wxID_ANY, "Silent below (dBFS):"), 0, wxALIGN_CENTER_VERTICAL);
    threshold_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -120,
                                0, thresholdDb, "threshold");
    grid->Add(threshold_);
    grid->Add(new wxStaticText(this, wxID_ANY, "Shortest silence (ms):"), 0, wxALIGN_CENTER_VERTICAL);
    length_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                             3600000, minLengthMs, "length");
    grid->Add(length_);
    const wxString places[] = {"In the middle of each silence", "At the end of each silence"};
    // One column, so the two choices stand one above the other.
    place_ = new wxRadioBox(this, wxID_ANY, "Cut lines", wxDefaultPosition, wxDefaultSize, 2, places, 1,
                            wxRA_SPECIFY_COLS, wxDefaultValidator, "place");
    // The order of the two texts matters: index 1 means the end of the silence, and GetCutAtEnd
    // tests for that index.
    place_->SetSelection(cutAtEnd ? 1 : 0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL, 12);
    column->Add(place_, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
    SetSizerAndFit(column);
    CentreOnParent();
}

int FindSilencesDlg::GetThresholdDb() const { return threshold_->GetValue(); }
int FindSilencesDlg::GetMinLengthMs() const { return length_->GetValue(); }
bool FindSilencesDlg::GetCutAtEnd() const { return place_->GetSelection() == 1; }
