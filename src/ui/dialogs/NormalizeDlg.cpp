// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/NormalizeDlg.h"

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/FragmentProcessor.h"

namespace {

// Lets the user choose between raising the peak and reaching a loudness target, then carries out
// the choice. The dialog is filled from a NormalizeChoice and GetChoice builds a new one from the
// controls; the dialog itself changes no audio. NormalizeAsChosen takes such a choice and calls
// one of three processor methods: peak, target or album. UpdateEnabling keeps the target controls
// usable only while the loudness rule is selected.
wxSpinCtrlDouble* Level(wxWindow* parent, const wxString& name, double low, double high, double value) {
    auto* spin = new wxSpinCtrlDouble(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(90, -1),
                                      wxSP_ARROW_KEYS, low, high, value, 0.5, name);
    spin->SetDigits(1);
    return spin;
}

}  // namespace

NormalizeDlg::NormalizeDlg(wxWindow* parent, const NormalizeChoice& choice, bool albumPossible)
    : wxDialog(parent, wxID_ANY, "Normalize", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "normalize"),
      albumPossible_(albumPossible) {
    // wxRB_GROUP opens a group that the next radio button joins, so choosing one clears the other.
    peak_ = new wxRadioButton(this, wxID_ANY, "Raise the loudest peak to full scale", wxDefaultPosition, wxDefaultSize,
                              wxRB_GROUP, wxDefaultValidator, "peak rule");
    loudness_ = new wxRadioButton(this, wxID_ANY, "Bring the loudness to a target", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "loudness rule");
    target_ = Level(this, "target", -70.0, 0.0, choice.target.lufs);
    truePeak_ = Level(this, "true peak", -20.0, 0.0, choice.target.truePeakLimit);
    album_ = new wxCheckBox(this, wxID_ANY, "All files of the list, as one album", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "album");
    (choice.loudness ? loudness_ : peak_)->SetValue(true);
    // A remembered album choice is dropped when an album is not possible now.
    album_->SetValue(choice.album && albumPossible);

    auto* levels = new wxFlexGridSizer(3, 6, 6);
    levels->Add(new wxStaticText(this, wxID_ANY, "Target:"), 0, wxALIGN_CENTER_VERTICAL);
    levels->Add(target_);
    levels->Add(new wxStaticText(this, wxID_ANY, "LUFS"), 0, wxALIGN_CENTER_VERTICAL);
    levels->Add(new wxStaticText(this, wxID_ANY, "True peak at most:"), 0, wxALIGN_CENTER_VERTICAL);
    levels->Add(truePeak_);
    levels->Add(new wxStaticText(this, wxID_ANY, "dBTP"), 0, wxALIGN_CENTER_VERTICAL);
    auto* note = new wxStaticText(this, wxID_ANY,
                                  "MP3 audio moves in whole steps of 1.5 dB; ReplayGain tags tell players the rest.");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(peak_, 0, wxALL, 8);
    column->Add(loudness_, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    // The wide left border indents the levels under the loudness rule they belong to.
    column->Add(levels, 0, wxLEFT | wxTOP, 32);
    column->Add(album_, 0, wxLEFT | wxTOP, 32);
    column->Add(note, 0, wxALL, 8);
    column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);
    CentreOnParent();

    // The button that becomes selected sends the event, so both need the handler.
    peak_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
    loudness_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
    // SetValue sends no event, so the first state has to be set by hand.
    UpdateEnabling();
}

void NormalizeDlg::UpdateEnabling() {
    const bool loudness = loudness_->GetValue();
    target_->Enable(loudness);
    truePeak_->Enable(loudness);
    album_->Enable(loudness && albumPossible_);
}

NormalizeChoice NormalizeDlg::GetChoice() const {
    NormalizeChoice choice;
    choice.loudness = loudness_->GetValue();
    // Both levels are returned even under the peak rule, so the numbers on show are not lost.
    choice.target.lufs = target_->GetValue();
    choice.target.truePeakLimit = truePeak_->GetValue();
    // A disabled check box keeps its tick, so the tick alone is not enough. If the album is ticked
    // and the user then switches to the peak rule, the box is still ticked but album comes back
    // false.
    choice.album = choice.loudness && albumPossible_ && album_->GetValue();
    return choice;
}

std::string NormalizeAsChosen(FragmentProcessor& processor, DocumentList& documents, Document& document, int64_t start,
                              int64_t length, const NormalizeChoice& choice, IProgress* progress) {
    // The peak rule is tested first, so an album flag set without loudness has no effect.
    if (!choice.loudness) return processor.Normalize(document, start, length, IGain::kAutomatic, progress);
    if (!choice.album) return processor.NormalizeToTarget(document, start, length, choice.target, progress);
    // The album path takes every document in the list, in list order, and ignores document, start
    // and length: a selection does not limit it.
    std::vector<Document*> all;
    for (int i = 0; i < documents.Count(); ++i) all.push_back(documents.At(i));
    return processor.NormalizeAlbum(all, choice.target, progress);
}
