// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/SplitInputBox.h"

wxBEGIN_EVENT_TABLE(SpecInputBox, wxTextCtrl)
    EVT_CHAR(SpecInputBox::OnChar)
    EVT_LEFT_DOWN(SpecInputBox::OnLeftDown)
wxEND_EVENT_TABLE()

namespace {
bool IsDigit(int k) { return k >= '0' && k <= '9'; }
bool IsEditKey(int k) { return IsDigit(k) || k == WXK_BACK || k == WXK_DELETE || k == WXK_LEFT || k == WXK_RIGHT; }
// The colons of "hh:mm:ss".
bool IsColon(long p) { return p == 2 || p == 5; }
// One field of "hh:mm:ss": two decimal digits.
bool ParseField(const wxString& text, size_t at, long& value) {
    if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}
}  // namespace

SpecInputBox::SpecInputBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name)
    : wxTextCtrl(parent, id, value, pos, size, style, wxDefaultValidator, name) {}

// The mask itself keeps the text at its eight characters. A native length limit would
// not do: a full GTK entry drops typed characters before they reach OnChar, and the
// mask's text is always full.
void SpecInputBox::SetTimeMode() { mode_ = kTime; }

long SpecInputBox::GetSeconds() {
    if (mode_ != kTime) return -1;
    const wxString text = GetValue();
    long hours = 0, minutes = 0, seconds = 0;
    if (text.length() != 8 || text[2] != ':' || text[5] != ':' || !ParseField(text, 0, hours) ||
        !ParseField(text, 3, minutes) || !ParseField(text, 6, seconds)) {
        ChangeValue(kZeroTime);
        return -1;
    }
    return hours * 3600 + minutes * 60 + seconds;
}

void SpecInputBox::OnChar(wxKeyEvent& event) {
    if (HandleKey(event.GetKeyCode())) event.Skip();
}

bool SpecInputBox::HandleKey(int keyCode) {
    switch (mode_) {
        case kAnyText:
            return true;
        case kDigits:
            return IsEditKey(keyCode);
        case kTime:
            GetSeconds();  // a text broken by a paste is repaired before the key acts on it
            if (IsEditKey(keyCode)) HandleTimeKey(keyCode);
            return false;
    }
    return false;
}

// The edit keys of the time mask never reach the native control, so the text keeps
// its eight characters and its colons; a digit types over the character at the caret.
bool SpecInputBox::HandleTimeKey(int keyCode) {
    long p = GetInsertionPoint();
    if (IsDigit(keyCode)) {
        if (IsColon(p)) ++p;
        if (p >= 8) return false;
        WriteAt(p, static_cast<wxChar>(keyCode), p + 1);
        return true;
    }
    switch (keyCode) {
        case WXK_BACK: {
            if (p <= 0) return false;
            long q = p - 1;
            if (IsColon(q)) --q;
            WriteAt(q, '0', q);
            return true;
        }
        case WXK_DELETE: {
            if (p >= 8) return false;
            long q = p;
            if (IsColon(q)) ++q;
            WriteAt(q, '0', p);
            return true;
        }
        case WXK_RIGHT:
            if (p >= 8) return false;
            SetInsertionPoint(p == 1 || p == 4 ? p + 2 : p + 1);
            return true;
        case WXK_LEFT:
            if (p <= 0) return false;
            SetInsertionPoint(p == 3 || p == 6 ? p - 2 : p - 1);
            return true;
    }
    return false;
}

void SpecInputBox::WriteAt(long q, wxChar ch, long caret) {
    wxString text = GetValue();
    if (q < 0 || q >= static_cast<long>(text.length())) return;
    text[q] = ch;
    ChangeValue(text);
    SetInsertionPoint(caret);
}

// The first click into a digits box selects its text, so that typing replaces it.
void SpecInputBox::OnLeftDown(wxMouseEvent& event) {
    if (mode_ == kTime || FindFocus() == this) {
        event.Skip();
        return;
    }
    SetFocus();
    SelectAll();
}
