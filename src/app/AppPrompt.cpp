// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppPrompt.h"

#include <wx/msgdlg.h>

#include "app/CorvellaApp.h"

bool AppPrompt::AskYesNo(const std::string& message, const std::string& caption) {
    if (target_) return target_->AskYesNo(message, caption);
    // Any result other than wxYES counts as a no. GetMainWindow() is null until the main window is
    // made, so an early question has no parent window.
    return wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), wxYES_NO | wxCENTRE,
                        wxGetApp().GetMainWindow()) == wxYES;
}

void AppPrompt::ShowMessage(const std::string& message, const std::string& caption) {
    if (target_) {
        target_->ShowMessage(message, caption);
        // Without this return the message would appear twice, in the target and again in a box.
        return;
    }
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), wxOK | wxCENTRE, wxGetApp().GetMainWindow());
}
