// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/dialog.h>

// Asked at the end of a recording that began with pre-recorded audio: should
// that audio become part of the document? ShowModal() gives 1 for Yes, 0 for No.
class UsePreRecordDlg : public wxDialog {
public:
    enum { kYesId = 210, kNoId = 211 };

    explicit UsePreRecordDlg(wxWindow* parent);

private:
    void OnYes(wxCommandEvent&) { EndModal(1); }
    void OnNo(wxCommandEvent&) { EndModal(0); }
    void OnCloseWindow(wxCloseEvent&);
    void OnCharHook(wxKeyEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    wxDECLARE_EVENT_TABLE();
};
