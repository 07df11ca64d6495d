// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "engine/common/UserPrompt.h"
#include "engine/editing/Splitter.h"
#include "ui/dialogs/NormalizeDlg.h"

class wxWindow;

// What Find silences asks for (the settings file keeps the last answer).
struct SilenceChoice {
    int thresholdDb = -48;
    int minLengthMs = 1000;
    bool cutAtEnd = false;
};

// The file dialogs of the main window and its question after a split or a join; tests
// put scripted answers in their place.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // The files chosen to open (several may be chosen); empty on Cancel.
    virtual std::vector<std::string> ChooseFilesToOpen(const wxString& message, const wxString& wildcard) = 0;
    // The path to save to; empty on Cancel.
    virtual std::string ChooseSavePath(const wxString& message, const wxString& defaultName,
                                       const wxString& wildcard) = 0;
    // A folder, starting at start; empty on Cancel.
    virtual std::string ChooseFolder(const wxString& message, const std::string& start) = 0;
    // Whether to open the files just written; remember: whether to keep that answer.
    virtual bool AskOpenResult(bool& remember) = 0;
    // The settings of Find silences, starting from choice; false on Cancel.
    virtual bool AskSilenceSettings(SilenceChoice& choice) = 0;
    // The parts of a split with the tags each gets, edited in place; false on Cancel.
    virtual bool EditParts(std::vector<SplitPart>& parts) = 0;
    // How to normalize, starting from choice; false on Cancel. albumPossible:
    // the list holds several files.
    virtual bool ChooseNormalize(NormalizeChoice& choice, bool albumPossible) = 0;
};

// wxFileDialog with the main window as parent.
class WxFileDialogs : public IFileDialogs {
public:
    explicit WxFileDialogs(wxWindow* parent) : parent_(parent) {}
    std::vector<std::string> ChooseFilesToOpen(const wxString& message, const wxString& wildcard) override;
    std::string ChooseSavePath(const wxString& message, const wxString& defaultName, const wxString& wildcard) override;
    std::string ChooseFolder(const wxString& message, const std::string& start) override;
    // The skinned OpenResultDlg.
    bool AskOpenResult(bool& remember) override;
    // FindSilencesDlg.
    bool AskSilenceSettings(SilenceChoice& choice) override;
    // PartsDlg.
    bool EditParts(std::vector<SplitPart>& parts) override;
    // NormalizeDlg.
    bool ChooseNormalize(NormalizeChoice& choice, bool albumPossible) override;

private:
    wxWindow* parent_;
};

// Message boxes, centred. Questions have Yes and No; a question with the caption
// "Corvella" (replacing a file) has the warning icon and No as default, others the
// information icon. Messages have OK, and the information icon unless their caption
// is "Message".
class WxUserPrompt : public IUserPrompt {
public:
    explicit WxUserPrompt(wxWindow* parent) : parent_(parent) {}
    bool AskYesNo(const std::string& message, const std::string& caption) override;
    void ShowMessage(const std::string& message, const std::string& caption) override;

private:
    wxWindow* parent_;
};

// The window's prompt and file dialogs as its controllers hold them: message boxes and
// file dialogs until a test puts scripted ones in their place.
class ReplaceablePrompt : public IUserPrompt {
public:
    explicit ReplaceablePrompt(std::unique_ptr<IUserPrompt> inner) : inner_(std::move(inner)) {}
    void Replace(std::unique_ptr<IUserPrompt> inner) { inner_ = std::move(inner); }
    bool AskYesNo(const std::string& message, const std::string& caption) override {
        return inner_->AskYesNo(message, caption);
    }
    void ShowMessage(const std::string& message, const std::string& caption) override {
        inner_->ShowMessage(message, caption);
    }

private:
    std::unique_ptr<IUserPrompt> inner_;
};

class ReplaceableFileDialogs : public IFileDialogs {
public:
    explicit ReplaceableFileDialogs(std::unique_ptr<IFileDialogs> inner) : inner_(std::move(inner)) {}
    void Replace(std::unique_ptr<IFileDialogs> inner) { inner_ = std::move(inner); }
    std::vector<std::string> ChooseFilesToOpen(const wxString& message, const wxString& wildcard) override {
        return inner_->ChooseFilesToOpen(message, wildcard);
    }
    std::string ChooseSavePath(const wxString& message, const wxString& defaultName,
                               const wxString& wildcard) override {
        return inner_->ChooseSavePath(message, defaultName, wildcard);
    }
    std::string ChooseFolder(const wxString& message, const std::string& start) override {
        return inner_->ChooseFolder(message, start);
    }
    bool AskOpenResult(bool& remember) override { return inner_->AskOpenResult(remember); }
    bool AskSilenceSettings(SilenceChoice& choice) override { return inner_->AskSilenceSettings(choice); }
    bool EditParts(std::vector<SplitPart>& parts) override { return inner_->EditParts(parts); }
    bool ChooseNormalize(NormalizeChoice& choice, bool albumPossible) override {
        return inner_->ChooseNormalize(choice, albumPossible);
    }

private:
    std::unique_ptr<IFileDialogs> inner_;
};
