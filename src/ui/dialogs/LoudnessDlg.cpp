// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/LoudnessDlg.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "document/Document.h"
#include "engine/editing/LoudnessTarget.h"

// Measures loudness on the GUI thread while a small dialog shows progress and offers Cancel. The
// measurement reports through SetValue, whose immediate updates let events run, so a click can set
// the cancelled flag. The measurement reads that flag through the callback it was given, and
// MeasureLoudnessText turns the outcome into the text to show.
LoudnessProgressDlg::LoudnessProgressDlg(wxWindow* parent, int64_t range)
    : wxDialog(parent, wxID_ANY, "Loudness...", wxDefaultPosition, wxDefaultSize, wxCAPTION, "loudness progress") {
    gauge_ = new wxGauge(this, wxID_ANY, static_cast<int>(range), wxDefaultPosition, wxSize(260, 18));
    cancel_ =
        new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "cancel");
    // The event is not skipped, so the toolkit's own Cancel handling does not close the dialog; it
    // stays up until the measurement returns.
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        cancelled_ = true;
        cancel_->Enable(false);
    });
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Measuring the loudness: every frame is decoded."), 0, wxALL, 8);
    column->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    column->Add(cancel_, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(column);
    CentreOnParent();
}

void LoudnessProgressDlg::SetValue(int64_t value, bool immediate) {
    value_ = value;
    // Only the thread that measures updates this dialog, and it is the GUI thread.
    if (!immediate) return;
    // Limited while still 64 bits wide, so that the narrowing to int cannot overflow.
    gauge_->SetValue(static_cast<int>(std::min<int64_t>(value, gauge_->GetRange())));
    Update();
    // With true, a nested call returns quietly if a yield is already running.
    if (wxTheApp) wxTheApp->Yield(true);
}

std::string MeasureLoudnessText(wxWindow* parent, Document& document, int64_t start, int64_t length, bool selection) {
    // Declared before the window disabler, so the other windows are enabled again before this
    // dialog is destroyed.
    LoudnessProgressDlg progress(parent, 100);
    progress.Show();
    // Only this dialog takes input while it is up.
    wxWindowDisabler others(&progress);
    LoudnessMeasurement measured;
    const MeasureOutcome outcome =
        MeasureDocument(document, start, length, MeasureWhat::kLoudness,
                        MeasureControl(&progress, [&progress] { return progress.Cancelled(); }), measured);
    // Tested first, because the empty text is how the caller learns of a cancel.
    if (outcome == MeasureOutcome::kCancelled) return std::string();
    const std::string failure = MeasureFailure(outcome);
    if (!failure.empty()) return failure;
    if (!measured.figures.hasAudio) return loudness_text::kNoAudio;
    return std::string(selection ? "Loudness of the selection: " : "Loudness of the file: ") +
           LoudnessText(measured.figures);
}
