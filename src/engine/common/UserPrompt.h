// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// How the engine asks the user a question or shows a failure text.
// The GUI implements it with message boxes, the command line on the terminal,
// tests with scripted answers. Texts are passed exactly as they are to be shown.
class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& message, const std::string& caption) = 0;
    // A failure or notice with an OK button.
    virtual void ShowMessage(const std::string& message, const std::string& caption) = 0;
    // A file that could not be written: message as for ShowMessage, and for a
    // terminal's more precise line the file and why (the system's error text).
    virtual void ShowWriteFailure(const std::string& message, const std::string& caption, const std::string& /*path*/,
                                  const std::string& /*reason*/) {
        ShowMessage(message, caption);
    }
};

// Answers every question the same way and remembers the last message (tests, batch use).
class FixedPrompt : public IUserPrompt {
public:
    explicit FixedPrompt(bool answer = false) : answer_(answer) {}
    bool AskYesNo(const std::string& message, const std::string&) override {
        lastQuestion = message;
        ++questions;
        return answer_;
    }
    void ShowMessage(const std::string& message, const std::string&) override {
        lastMessage = message;
        ++messages;
    }
    std::string lastQuestion, lastMessage;
    int questions = 0, messages = 0;

private:
    bool answer_;
};
