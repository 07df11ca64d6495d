// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <vector>

#include <wx/defs.h>
#include <wx/event.h>

// One application-wide shortcut key. The main window supplies the table; the
// application's key filter looks keys up in it (app/KeyFilter.h).
//
// A key matches when its key code equals keyCode (letters by their upper-case
// code, 'A'..'Z'; others by their WXK_ code or character) and the pressed
// modifiers, restricted to modifierMask, equal modifiers. With the default mask a
// held Shift does not matter (the arrows read it themselves to grow the selection).
// Examples:
//   {'S', wxMOD_CONTROL, 61}                                      Ctrl+S (Shift ignored)
//   {'W', wxMOD_CONTROL, 114}                                     Ctrl+W without Alt
//   {'W', wxMOD_CONTROL | wxMOD_ALT, 115}                         Ctrl+Alt+W
//   {WXK_DELETE, wxMOD_NONE, 37, kNotInTextFields}                Delete
//   {WXK_LEFT, wxMOD_NONE, 40, kNotInTextFields | kNoRule}        cursor key without a rule
//
// When a key matches, the filter sends the main window a wxEVT_UPDATE_UI event with
// commandId (unless kNoRule) and, only when that leaves it enabled, a wxEVT_MENU
// command event with commandId; map both with EVT_UPDATE_UI / EVT_MENU.
struct ShortcutEntry {
    enum Flags {
        kNotInTextFields = 1,  // left alone while a wxTextCtrl or wxComboBox has the focus
        kNoRule = 2,           // no enabling rule: the command runs directly
    };
    int keyCode = 0;
    int modifiers = wxMOD_NONE;
    int commandId = 0;
    int flags = 0;
    int modifierMask = wxMOD_CONTROL | wxMOD_ALT;
};

using ShortcutTable = std::vector<ShortcutEntry>;
