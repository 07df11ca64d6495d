// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include <wx/dialog.h>

#include "engine/common/Progress.h"
#include "engine/editing/LoudnessTarget.h"

class Document;
class DocumentList;
class FragmentProcessor;
class wxCheckBox;
class wxRadioButton;
class wxSpinCtrlDouble;

// What the Normalize command does: raise the loudest peak to full scale (the
// rule of old), or bring the loudness to a target, of the selection or the
// document, or of every file of the list as one album.
struct NormalizeChoice {
    bool loudness = false;
    LoudnessTarget target;
    bool album = false;
};

// The dialog of the Normalize command. ShowModal() gives wxID_OK or wxID_CANCEL;
// GetChoice() then holds what was chosen.
class NormalizeDlg : public wxDialog {
public:
    NormalizeDlg(wxWindow* parent, const NormalizeChoice& choice, bool albumPossible);

    NormalizeChoice GetChoice() const;

    wxRadioButton* GetPeakRule() const { return peak_; }
    wxRadioButton* GetLoudnessRule() const { return loudness_; }
    wxSpinCtrlDouble* GetTarget() const { return target_; }
    wxSpinCtrlDouble* GetTruePeak() const { return truePeak_; }
    wxCheckBox* GetAlbum() const { return album_; }

private:
    void UpdateEnabling();

    bool albumPossible_;
    wxRadioButton* peak_ = nullptr;
    wxRadioButton* loudness_ = nullptr;
    wxSpinCtrlDouble* target_ = nullptr;
    wxSpinCtrlDouble* truePeak_ = nullptr;
    wxCheckBox* album_ = nullptr;
};

// Runs the chosen normalize on the document range (album: on every document
// of the list, whole); empty on success, else the text to show after
// "Unable to normalize file. ".
std::string NormalizeAsChosen(FragmentProcessor& processor, DocumentList& documents, Document& document, int64_t start,
                              int64_t length, const NormalizeChoice& choice, IProgress* progress);
