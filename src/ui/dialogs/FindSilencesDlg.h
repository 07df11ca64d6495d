// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/dialog.h>

class wxRadioBox;
class wxSpinCtrl;

// Edit > Find silences...: the threshold below which samples count as silent, the
// shortest silence, and where the cut lines go. ShowModal() gives wxID_OK or wxID_CANCEL.
class FindSilencesDlg : public wxDialog {
public:
    FindSilencesDlg(wxWindow* parent, int thresholdDb, int minLengthMs, bool cutAtEnd);

    int GetThresholdDb() const;
    int GetMinLengthMs() const;
    bool GetCutAtEnd() const;

private:
    wxSpinCtrl* threshold_ = nullptr;
    wxSpinCtrl* length_ = nullptr;
    wxRadioBox* place_ = nullptr;
};
