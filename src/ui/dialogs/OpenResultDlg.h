// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/checkbox.h>
#include <wx/dialog.h>

class FlickFreeButton;

// Asks after a split or a join whether the files just written should be opened.
// ShowModal() always ends with 0; the answer stays true unless No was pressed.
class OpenResultDlg : public wxDialog {
public:
    enum { kYesId = 210, kNoId = 211, kRememberId = 212 };

    explicit OpenResultDlg(wxWindow* parent);

    bool GetAnswer() const { return answer_; }
    bool GetRemember() const { return rememberBox_->GetValue(); }

private:
    void OnYes(wxCommandEvent&);
    void OnNo(wxCommandEvent&);
    void OnCloseWindow(wxCloseEvent&);
    void OnCharHook(wxKeyEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    bool answer_ = true;
    FlickFreeButton* yesButton_ = nullptr;
    FlickFreeButton* noButton_ = nullptr;
    wxCheckBox* rememberBox_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
