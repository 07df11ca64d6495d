// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real main window for tests, with scripted message boxes and file dialogs, and a
// record of the commands the window received and the progress dialogs it showed.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/weakref.h>

#include "GuiTest.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/FileCommands.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlaybackController.h"
#include "ui/mainwindow/RecordingController.h"
#include "ui/mainwindow/UserDialogs.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/Progress.h"

namespace guitest {

struct Question {
    std::string message, caption;
};

// Answers questions from a list (No once the list is used up) and records everything.
class ScriptedPrompt : public IUserPrompt {
public:
    struct Log {
        std::vector<Question> questions;
        std::vector<Question> messages;
        std::deque<bool> answers;
    };
    explicit ScriptedPrompt(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool AskYesNo(const std::string& message, const std::string& caption) override {
        log_->questions.push_back({message, caption});
        if (log_->answers.empty()) return false;
        const bool answer = log_->answers.front();
        log_->answers.pop_front();
        return answer;
    }
    void ShowMessage(const std::string& message, const std::string& caption) override {
        log_->messages.push_back({message, caption});
    }

private:
    std::shared_ptr<Log> log_;
};

// File dialogs that give prepared answers and record what they were asked.
class ScriptedFileDialogs : public IFileDialogs {
public:
    struct Log {
        std::vector<std::string> openAnswer;
        std::string saveAnswer;    // empty: Cancel
        std::string folderAnswer;  // empty: Cancel
        bool openResultAnswer = false, openResultRemember = false;
        std::vector<std::string> messages, wildcards, defaultNames, folderStarts;
        int openResultQuestions = 0;
        // Find silences: the answer (false: Cancel) and the settings it was shown.
        bool silenceAnswer = false;
        SilenceChoice silenceChoice;
        std::vector<SilenceChoice> silenceShown;
        // The parts dialog: the answer, titles to put in (by part, where given), and the parts it was shown.
        bool partsAnswer = true;
        std::vector<std::string> partTitles;
        std::vector<std::vector<SplitPart>> partsShown;
        // Normalize: the choice offered (the remembered one), and the answer: the
        // choice to make, or Cancel; none set: the offered choice as it stands.
        std::vector<NormalizeChoice> normalizeOffered;
        std::vector<bool> albumOffered;
        std::optional<NormalizeChoice> normalizeAnswer;
        bool normalizeCancel = false;
    };
    explicit ScriptedFileDialogs(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::vector<std::string> ChooseFilesToOpen(const wxString& message, const wxString& wildcard) override {
        log_->messages.push_back(message.utf8_string());
        log_->wildcards.push_back(wildcard.utf8_string());
        return log_->openAnswer;
    }
    std::string ChooseSavePath(const wxString& message, const wxString& defaultName,
                               const wxString& wildcard) override {
        log_->messages.push_back(message.utf8_string());
        log_->wildcards.push_back(wildcard.utf8_string());
        log_->defaultNames.push_back(defaultName.utf8_string());
        return log_->saveAnswer;
    }
    std::string ChooseFolder(const wxString& message, const std::string& start) override {
        log_->messages.push_back(message.utf8_string());
        log_->folderStarts.push_back(start);
        return log_->folderAnswer;
    }
    bool AskOpenResult(bool& remember) override {
        ++log_->openResultQuestions;
        remember = log_->openResultRemember;
        return log_->openResultAnswer;
    }
    bool AskSilenceSettings(SilenceChoice& choice) override {
        log_->silenceShown.push_back(choice);
        if (log_->silenceAnswer) choice = log_->silenceChoice;
        return log_->silenceAnswer;
    }
    bool EditParts(std::vector<SplitPart>& parts) override {
        log_->partsShown.push_back(parts);
        for (size_t i = 0; i < parts.size() && i < log_->partTitles.size(); ++i)
            parts[i].tags.title = log_->partTitles[i];
        return log_->partsAnswer;
    }
    bool ChooseNormalize(NormalizeChoice& choice, bool albumPossible) override {
        log_->normalizeOffered.push_back(choice);
        log_->albumOffered.push_back(albumPossible);
        if (log_->normalizeCancel) return false;
        if (log_->normalizeAnswer) choice = *log_->normalizeAnswer;
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

// Sees every event of the program: the commands that reach the main window and the
// titles of the progress dialogs shown.
class EventLog : public wxEventFilter {
public:
    EventLog() { wxEvtHandler::AddFilter(this); }
    ~EventLog() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_MENU && dynamic_cast<MainWindow*>(event.GetEventObject())) commands.push_back(event.GetId());
        if (type == wxEVT_SHOW)
            if (auto* progress = dynamic_cast<Progress*>(event.GetEventObject()))
                if (static_cast<wxShowEvent&>(event).IsShown()) {
                    progressTitles.push_back(progress->GetTitle().utf8_string());
                    progressRanges.push_back(progress->GetBar()->GetRange());
                }
        return Event_Skip;
    }
    std::vector<int> commands;
    std::vector<std::string> progressTitles;
    std::vector<int64_t> progressRanges;
};

// A shown main window that is the application's main window, with scripted dialogs.
// Closing to the tray is off unless a test turns it on.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", dir.File("config"));
        App().GetSettings().SetCloseToTray(false);
        frame = new MainWindow(guitest::App().Parts(), nullptr, "Corvella");
        alive = frame;
        frame->SetUserPrompt(std::make_unique<ScriptedPrompt>(prompt));
        frame->SetFileDialogs(std::make_unique<ScriptedFileDialogs>(dialogs));
        frame->Move(0, 0);
        frame->Show();
        App().SetMainWindow(frame);
        Pump(100);
    }
    void TearDown() override {
        if (alive) {
            prompt->answers.clear();
            frame->Close(true);
            Pump();
        }
        App().SetMainWindow(nullptr);
        config_.reset();
    }

    // Opens files through the Open command.
    void OpenFiles(const std::vector<std::string>& paths) {
        dialogs->openAnswer = paths;
        ASSERT_TRUE(frame->RunCommand(cmd::kOpen));
        Pump();
    }
    std::string MakeWav(const std::string& name, double seconds, int rate = 44100, int channels = 2, int bits = 16) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(testsupport::MakeWav(path, seconds, rate, channels, bits));
        return path;
    }
    Document* Current() const { return frame->Panels().GetCurrentDocument(); }
    int64_t Duration() const { return Current() ? static_cast<uint32_t>(Current()->GetInfo().durationMs) : -1; }
    void Select(int64_t start, int64_t length) { frame->GetView()->SetSelection(start, length); }
    std::pair<int64_t, int64_t> Selection() const {
        int64_t s = 0, l = 0;
        frame->GetView()->GetSelection(s, l);
        return {s, l};
    }

    testsupport::TempDir dir;
    std::shared_ptr<ScriptedPrompt::Log> prompt = std::make_shared<ScriptedPrompt::Log>();
    std::shared_ptr<ScriptedFileDialogs::Log> dialogs = std::make_shared<ScriptedFileDialogs::Log>();
    MainWindow* frame = nullptr;
    wxWeakRef<MainWindow> alive;

private:
    std::unique_ptr<testsupport::ScopedEnv> config_;
};

// Tests that read the screen's pixels or send real pointer and key input: ctest runs
// the suite OnScreen while no other test puts windows on the shared display.
class OnScreen : public MainWindowTest {};

}  // namespace guitest
