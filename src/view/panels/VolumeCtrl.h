// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/control.h>

// The volume (or, while recording, recording level) control on the tool bar.
class VolumeCtrl : public wxControl {
public:
    enum Mode { kPlaybackVolume = 0, kRecordingLevel = 1 };

    VolumeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = wxBORDER_NONE,
               const wxString& name = "control");

    // The value used and painted is kept within 0 and 1.
    double GetValue() const;
    void SetValue(double value);
    void SetMode(Mode mode);
    Mode GetMode() const { return mode_; }

private:
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnMouse(wxMouseEvent& event);

    double value_ = 0.75;
    double remembered_ = 0.0;
    bool dragging_ = false;
    Mode mode_ = kPlaybackVolume;
    wxBitmap background_;
    wxBitmap speakers_[5];
    wxBitmap recordOn_, recordOff_;
    // enabled and disabled: left cap, right cap, middle, filled, knob
    wxBitmap track_[2][5];

    wxDECLARE_EVENT_TABLE();
};
