// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KeyFilter.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

namespace {
// Only these four bits count; Find strips all others from the pressed modifiers before comparing.
constexpr int kModifierBits = wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_META;

bool IsTextField(wxWindow* window) {
    // A null focus is no text field, so shortcuts still work when nothing has the focus.
    return window && (wxDynamicCast(window, wxTextCtrl) || wxDynamicCast(window, wxComboBox));
}
}  // namespace

const ShortcutEntry* KeyFilter::Find(const ShortcutTable& table, int keyCode, int modifiers) {
    // 'a' (97) becomes 'A' (65), so a table entry written with a lower-case code can never match.
    if (keyCode >= 'a' && keyCode <= 'z') keyCode -= 'a' - 'A';
    modifiers &= kModifierBits;
    // The first match in table order wins. Modifiers outside an entry's mask are ignored: with a
    // mask of Ctrl alone, Ctrl+Shift matches an entry for Ctrl.
    for (const ShortcutEntry& e : table)
        if (e.keyCode == keyCode && (modifiers & e.modifierMask) == e.modifiers) return &e;
    return nullptr;
}

bool KeyFilter::RuleAllows(wxWindow* mainWindow, int commandId) {
    wxUpdateUIEvent rule(commandId);
    rule.SetEventObject(mainWindow);
    mainWindow->GetEventHandler()->ProcessEvent(rule);
    return !rule.GetSetEnabled() || rule.GetEnabled();
}

int KeyFilter::Filter(wxEvent& event, wxWindow* mainWindow, const ShortcutTable& table, wxWindow* focus) {
    constexpr int kNormal = -1, kTaken = 1;
    if (event.GetEventType() != wxEVT_KEY_DOWN || !mainWindow || mainWindow->IsBeingDeleted() ||
        !mainWindow->IsEnabled())
        return kNormal;
    // The cast is valid only because the event type was checked above.
    const auto& key = static_cast<wxKeyEvent&>(event);
    const ShortcutEntry* entry = Find(table, key.GetKeyCode(), key.GetModifiers());
    if (!entry) return kNormal;
    if ((entry->flags & ShortcutEntry::kNotInTextFields) && IsTextField(focus)) return kNormal;
    if ((entry->flags & ShortcutEntry::kNoRule) || RuleAllows(mainWindow, entry->commandId)) {
        wxCommandEvent command(wxEVT_MENU, entry->commandId);
        command.SetEventObject(mainWindow);
        mainWindow->GetEventHandler()->ProcessEvent(command);
    }
    return kTaken;
}
