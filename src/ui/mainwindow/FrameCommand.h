// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <vector>

#include <wx/defs.h>

class MainWindow;

// One command of the main window, everything about it in one row: its menu item,
// its tool bar button, its keys, the rule that enables it and what it does. The
// table is MainWindow::Commands() (MainWindowCommands.cpp); the menus, the
// tool bar, the key filter's shortcut table, the enabling rules and the dispatch
// of menu, button and key events are all built from it. A new command is one row
// there and, usually, one handler.

// A key that runs the command: the key code (letters by their upper-case code,
// others by their WXK_ code or character) and the modifiers that must be down,
// compared only within modifierMask (so a held Shift does not matter by default).
struct CommandKey {
    int keyCode = 0;
    int modifiers = wxMOD_NONE;
    int modifierMask = wxMOD_CONTROL | wxMOD_ALT;
};

// The command's tool bar button; slot -1: it has none.
struct CommandButton {
    int slot = -1;               // place from the left; each button starts where the one before ends
    const char* skin = nullptr;  // image stem: tb_<skin>_normal, _pressed, _disabled, _hover
    int width = 46;
    const char* tip = nullptr;
};

struct FrameCommand {
    enum Flags {
        kSeparatorBefore = 1,  // the menu item starts a group: a separator goes above it
        kNotInTextFields = 2,  // its keys are left to a text field or combo box that has the focus
        kNoRule = 4,           // always enabled (the cursor keys): no enabling rule is asked
    };
    using Rule = bool (*)(const MainWindow&);
    using Handler = void (*)(MainWindow&);

    int id;            // menu item, button, key and rule share it (ui/mainwindow/CommandIds.h)
    const char* menu;  // "File", "Edit", "View" or "Help"; null: no menu item
    const char* text;  // the item's text, the accelerator shown after a tab
    int flags;
    std::vector<CommandKey> keys;
    CommandButton button;
    Rule rule;    // null: always enabled
    Handler run;  // kNotYet while its feature has not landed
};

// The handler of a command that does nothing yet: the command stays disabled
// whatever its rule says, rather than being offered and doing nothing.
constexpr FrameCommand::Handler kNotYet = nullptr;
