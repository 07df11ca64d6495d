// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/UserDialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "ui/dialogs/FindSilencesDlg.h"
#include "ui/dialogs/OpenResultDlg.h"
#include "ui/dialogs/PartsDlg.h"

// Puts the program's questions to the user through modal wxWidgets dialogs over parent_ and turns
// the answers into plain values. Paths and texts pass as UTF-8 in std::string. A cancelled file or
// folder dialog gives an empty result, and a cancelled settings dialog gives false and leaves the
// caller's data as it was.
std::vector<std::string> WxFileDialogs::ChooseFilesToOpen(const wxString& message, const wxString& wildcard) {
    wxFileDialog dialog(parent_, message, wxEmptyString, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "filedlg");
    std::vector<std::string> paths;
    if (dialog.ShowModal() != wxID_OK) return paths;
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& p : chosen) paths.push_back(p.utf8_string());
    return paths;
}

// The dialog itself asks before an existing file is chosen, so the caller gets a path the user has
// already agreed to overwrite.
std::string WxFileDialogs::ChooseSavePath(const wxString& message, const wxString& defaultName,
                                          const wxString& wildcard) {
    wxFileDialog dialog(parent_, message, wxEmptyString, defaultName, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) return std::string();
    return dialog.GetPath().utf8_string();
}

std::string WxFileDialogs::ChooseFolder(const wxString& message, const std::string& start) {
    wxDirDialog dialog(parent_, message, wxString::FromUTF8(start));
    if (dialog.ShowModal() != wxID_OK) return std::string();
    return dialog.GetPath().utf8_string();
}

// The result of ShowModal is not looked at: however the dialog is closed, the answer and the
// remember flag are read from it. There is no separate sign for a cancel.
bool WxFileDialogs::AskOpenResult(bool& remember) {
    OpenResultDlg dialog(parent_);
    dialog.ShowModal();
    remember = dialog.GetRemember();
    return dialog.GetAnswer();
}

// The choice goes both ways: its values fill the dialog, and they are replaced only on OK.
bool WxFileDialogs::AskSilenceSettings(SilenceChoice& choice) {
    FindSilencesDlg dialog(parent_, choice.thresholdDb, choice.minLengthMs, choice.cutAtEnd);
    if (dialog.ShowModal() != wxID_OK) return false;
    choice.thresholdDb = dialog.GetThresholdDb();
    choice.minLengthMs = dialog.GetMinLengthMs();
    choice.cutAtEnd = dialog.GetCutAtEnd();
    return true;
}

bool WxFileDialogs::EditParts(std::vector<SplitPart>& parts) {
    PartsDlg dialog(parent_, parts);
    if (dialog.ShowModal() != wxID_OK) return false;
    const std::vector<PartTags> tags = dialog.GetTags();
    // Tags belong to parts by position, and the shorter list sets the limit. Nothing but the tags
    // of a part changes.
    for (size_t i = 0; i < parts.size() && i < tags.size(); ++i) parts[i].tags = tags[i];
    return true;
}

bool WxFileDialogs::ChooseNormalize(NormalizeChoice& choice, bool albumPossible) {
    NormalizeDlg dialog(parent_, choice, albumPossible);
    if (dialog.ShowModal() != wxID_OK) return false;
    choice = dialog.GetChoice();
    return true;
}

bool WxUserPrompt::AskYesNo(const std::string& message, const std::string& caption) {
    long style = wxYES_NO | wxCENTRE;
    // The caption picks the style. The one tested here brings a warning icon and makes No the
    // default button, so a hasty Enter declines; with others Yes stays the default.
    style |= caption == "Corvella" ? (wxICON_WARNING | wxNO_DEFAULT) : wxICON_INFORMATION;
    return wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style, parent_) == wxYES;
}

void WxUserPrompt::ShowMessage(const std::string& message, const std::string& caption) {
    long style = wxOK | wxCENTRE;
    // A caption of "Message" gets no icon flag, and other captions get the information icon.
    if (caption != "Message") style |= wxICON_INFORMATION;
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style, parent_);
}
