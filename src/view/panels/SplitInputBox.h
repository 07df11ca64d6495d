// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/textctrl.h>

// An entry box of the split-mode panel: any text, digits only (the default), or a
// time "hh:mm:ss" that is typed over digit by digit and always keeps its length and
// its colons.
class SpecInputBox : public wxTextCtrl {
public:
    enum Mode { kAnyText = 0, kDigits = 1, kTime = 2 };
    static constexpr const char* kZeroTime = "00:00:00";

    SpecInputBox(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                 const wxString& name = wxTextCtrlNameStr);

    void SetMode(Mode mode) { mode_ = mode; }
    Mode GetMode() const { return mode_; }
    // Time mode: "hh:mm:ss", eight characters that the mask keeps.
    void SetTimeMode();
    // Time mode only: hours * 3600 + minutes * 60 + seconds (minutes and seconds may pass
    // 59). A text that is not "dd:dd:dd" is put back to "00:00:00" and gives -1, as does
    // a box in another mode.
    long GetSeconds();

    // What a key does to the box: false when it is swallowed (the box handled it, or it
    // is not allowed), true when it goes on to the native control.
    bool HandleKey(int keyCode);

private:
    void OnChar(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    bool HandleTimeKey(int keyCode);
    // Puts ch at q in place of the character there; the caret goes to caret.
    void WriteAt(long q, wxChar ch, long caret);

    Mode mode_ = kDigits;

    wxDECLARE_EVENT_TABLE();
};
