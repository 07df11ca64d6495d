// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include "platform/AppSettings.h"

class RecorderEngine;
class wxCheckBox;
class wxComboBox;
class wxTextCtrl;

// The Preferences dialog: the recording input, the MP3 bitrate, pre-recording
// and its minutes, and three program switches. It edits a copy of the settings;
// ShowModal() gives 1 after OK (the copy then holds the choices, stored) and 0
// after Cancel.
class PreferenceDlg : public wxDialog {
public:
    enum {
        kCancelId = 229,
        kOkId = 230,
        kInputId = 231,
        kBitrateId = 232,
        kMinutesId = 233,
        kUsePreRecordingId = 234,
        kOpenResultId = 210,
        kCloseToTrayId = 236,
        kRunAtStartupId = 237,
    };
    static constexpr const char* kWhatYouHear = "What You Hear";

    PreferenceDlg(wxWindow* parent, const wxColour& textColour, const AppSettings& settings, RecorderEngine& recorder);

    const AppSettings& GetSettings() const { return settings_; }
    wxComboBox* GetInput() const { return input_; }
    wxComboBox* GetBitrate() const { return bitrate_; }
    wxTextCtrl* GetMinutes() const { return minutes_; }
    wxCheckBox* GetUsePreRecording() const { return usePreRecording_; }
    wxCheckBox* GetOpenResult() const { return openResult_; }
    wxCheckBox* GetCloseToTray() const { return closeToTray_; }
    wxCheckBox* GetRunAtStartup() const { return runAtStartup_; }
    // What OK does, without ending a modal loop when none runs.
    void Accept();
    // How Ctrl+Alt+R reaches the program, shown beside the bitrate.
    void SetHotKeyText(const wxString& text);
    const wxString& GetHotKeyText() const { return hotKeyText_; }

private:
    void Fill();
    void OnOk(wxCommandEvent&);
    void OnCancel(wxCommandEvent&) { EndModal(0); }
    void OnUsePreRecording(wxCommandEvent&);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    AppSettings settings_;
    RecorderEngine& recorder_;
    wxColour textColour_;
    bool loopback_ = false;
    wxString hotKeyText_ = "none";
    wxBitmap corners_[4];
    wxComboBox* input_ = nullptr;
    wxComboBox* bitrate_ = nullptr;
    wxTextCtrl* minutes_ = nullptr;
    wxCheckBox* usePreRecording_ = nullptr;
    wxCheckBox* openResult_ = nullptr;
    wxCheckBox* closeToTray_ = nullptr;
    wxCheckBox* runAtStartup_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
