// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/mainwindow/WindowContext.h"

// The prompt that the application's engine objects (the saver) are given when they
// are made, before any window exists. It forwards to the main window's prompt once
// that is set, and until then shows plain centred message boxes.
class AppPrompt : public RoutablePrompt {
public:
    // target is not owned; null goes back to plain message boxes.
    void SetTarget(IUserPrompt* target) override { target_ = target; }
    bool AskYesNo(const std::string& message, const std::string& caption) override;
    void ShowMessage(const std::string& message, const std::string& caption) override;

private:
    IUserPrompt* target_ = nullptr;
};
