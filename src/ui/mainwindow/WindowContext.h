// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/string.h>

#include "engine/common/UserPrompt.h"
#include "ui/mainwindow/UserDialogs.h"

class AppSettings;
class Engine;
class RecorderEngine;

// The prompt that the engine's objects were made with, before any window existed.
// The main window routes it to its own prompt while it lives, so that the engine's
// questions (the saver's before it replaces a file) appear as the window's.
class RoutablePrompt : public IUserPrompt {
public:
    // target is not owned; null: the prompt's own way (plain message boxes).
    virtual void SetTarget(IUserPrompt* target) = 0;
};

// What the application hands its main window: the objects that live for the whole run.
struct AppParts {
    Engine& engine;
    AppSettings& settings;
    RecorderEngine& recorder;
    RoutablePrompt& enginePrompt;
};

// What the window's controllers are given when they are made: the application's
// objects and the window's own prompt and file dialogs (tests put scripted ones in).
struct WindowContext {
    Engine& engine;
    AppSettings& settings;
    RecorderEngine& recorder;
    IUserPrompt& prompt;
    IFileDialogs& dialogs;

    // A message box with the caption "Message".
    void Tell(const wxString& text) const { prompt.ShowMessage(text.utf8_string(), "Message"); }
};
