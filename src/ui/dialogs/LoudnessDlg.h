// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include <wx/dialog.h>

#include "engine/common/Progress.h"

class Document;
class wxButton;
class wxGauge;

// The progress of measuring loudness, with a Cancel button. Updates from the
// thread that measures (immediate ones) repaint and let the events run, so
// that the button answers while the work goes on.
class LoudnessProgressDlg : public wxDialog, public IProgress {
public:
    LoudnessProgressDlg(wxWindow* parent, int64_t range);

    int64_t GetValue() const override { return value_; }
    void SetValue(int64_t value, bool immediate) override;
    bool Cancelled() const { return cancelled_; }
    wxButton* GetCancel() const { return cancel_; }

private:
    wxGauge* gauge_ = nullptr;
    wxButton* cancel_ = nullptr;
    int64_t value_ = 0;
    bool cancelled_ = false;
};

// Measures the loudness of the document range (the selection, or all of it)
// with a progress dialog that can be cancelled. The text to show: "Loudness of
// the selection: -14.2 LUFS, LRA 6.1 LU, true peak -0.4 dBTP", or why nothing
// could be measured; empty after Cancel.
std::string MeasureLoudnessText(wxWindow* parent, Document& document, int64_t start, int64_t length, bool selection);
