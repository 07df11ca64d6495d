// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/event.h>
#include <wx/window.h>

#include "ui/Shortcuts.h"

// The application-wide shortcut keys: the main window's menus are not a toolkit
// menu bar, so their accelerators are routed here from the application's FilterEvent.
class KeyFilter {
public:
    // The entry for keyCode with the pressed modifiers, or null. Letters match by
    // their upper-case code.
    static const ShortcutEntry* Find(const ShortcutTable& table, int keyCode, int modifiers);

    // For a key-down event on an enabled main window: finds the key in table, leaves
    // keys marked not-in-text-fields alone while focus is a text field or combo box,
    // runs the command's enabling rule and, when it leaves the command enabled, the
    // command. Returns 1 when the key was taken (whether or not the command ran),
    // -1 for normal processing.
    static int Filter(wxEvent& event, wxWindow* mainWindow, const ShortcutTable& table, wxWindow* focus);

    // True when the rule for commandId leaves it enabled (a rule that decides nothing
    // leaves it enabled).
    static bool RuleAllows(wxWindow* mainWindow, int commandId);
};
