// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/VolumeCtrl.h"

#include <algorithm>
#include <string>

#include <wx/dcbuffer.h>

#include "view/Events.h"
#include "view/panels/Skin.h"

// Shows an icon at the top with a slider track below it, and turns mouse input into value_.
// Presses and drags on the track send EVT_VOLUME_CHANGED, while SetValue changes the value
// silently. In playback mode the icon mutes and unmutes, with the old value parked in remembered_
// meanwhile. Painting picks the icon from the mode and the value, and the track pieces from the
// enabled state.
wxBEGIN_EVENT_TABLE(VolumeCtrl, wxControl)
    EVT_PAINT(VolumeCtrl::OnPaint)
    EVT_ERASE_BACKGROUND(VolumeCtrl::OnEraseBackground)
    EVT_MOUSE_EVENTS(VolumeCtrl::OnMouse)
wxEND_EVENT_TABLE()

VolumeCtrl::VolumeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name)
    : background_(skin::Bitmap("vol_bg")),
      recordOn_(skin::Bitmap("vol_rec_on")),
      recordOff_(skin::Bitmap("vol_rec_off")) {
    for (int i = 0; i < 5; ++i) speakers_[i] = skin::Bitmap(("vol_speaker_" + std::to_string(i)).c_str());
    const char* pieces[] = {"left", "right", "mid", "fill", "knob"};
    // The order of the names fixes the second index that OnPaint uses: track_[1][3] is
    // "vol_fill_on", for example.
    for (int on = 0; on < 2; ++on)
        for (int p = 0; p < 5; ++p)
            track_[on][p] = skin::Bitmap((std::string("vol_") + pieces[p] + (on ? "_on" : "_off")).c_str());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, wxDefaultValidator, name);
}

double VolumeCtrl::GetValue() const { return std::clamp(value_, 0.0, 1.0); }

// Forgets the level parked by a mute, so a later press on the icon cannot bring back a value older
// than this one.
void VolumeCtrl::SetValue(double value) {
    value_ = std::clamp(value, 0.0, 1.0);
    remembered_ = 0;
    Refresh(false);
}

void VolumeCtrl::SetMode(Mode mode) {
    mode_ = mode;
    SetToolTip(mode == kRecordingLevel ? "Recording Level" : "Change Volume");
    Enable(true);
    Refresh(false);
}

void VolumeCtrl::OnMouse(wxMouseEvent& event) {
    // Movement counts only after a press on the track has set dragging_, so a button pressed
    // elsewhere and moved over the control changes nothing. Any other mouse event, a release
    // included, ends the drag.
    const bool act = event.LeftDown() || (event.LeftIsDown() && dragging_);
    if (!act) {
        dragging_ = false;
        event.Skip();
        return;
    }
    const wxPoint p = event.GetPosition();
    const wxBitmap& icon = speakers_[0];
    const wxRect iconRect(3, 0, icon.IsOk() ? icon.GetWidth() : 0, icon.IsOk() ? icon.GetHeight() : 0);
    if (!dragging_ && mode_ == kPlaybackVolume && iconRect.Contains(p)) {
        // At 0.6 a press parks 0.6 and drops to 0, and the next press restores 0.6. At 0 with
        // nothing parked, the value stays 0.
        if (value_ != 0) {
            remembered_ = value_;
            value_ = 0;
        } else {
            value_ = remembered_;
        }
        Refresh(false);
    } else if (dragging_ || (p.y >= 32 && p.y <= 42)) {
        dragging_ = true;
        const int w = GetClientSize().GetWidth();
        // Maps x from 5 to w - 5 onto 0 to 1: in a control 110 wide, x = 55 gives 50 / 100 = 0.5.
        // Past the right end the stored value exceeds 1 and GetValue cuts it back. The divisor is
        // kept at 1 or more for very narrow controls.
        value_ = std::max(0.0, static_cast<double>(p.x - 5) / std::max(1, w - 10));
        remembered_ = 0;
        Refresh(false);
        wxCommandEvent changed(EVT_VOLUME_CHANGED, GetId());
        changed.SetEventObject(this);
        GetEventHandler()->ProcessEvent(changed);
    }
    event.Skip();
}

void VolumeCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const int w = GetClientSize().GetWidth();
    if (background_.IsOk())
        for (int x = 0; x < w; x += background_.GetWidth()) dc.DrawBitmap(background_, x, 0, false);
    const double v = GetValue();
    const wxBitmap* icon;
    if (mode_ == kRecordingLevel)
        icon = IsEnabled() ? &recordOn_ : &recordOff_;
    else
        icon = &speakers_[v == 0 ? 0 : v < 0.25 ? 1 : v < 0.5 ? 2 : v < 0.75 ? 3 : 4];
    if (icon->IsOk()) dc.DrawBitmap(*icon, 3, 0, true);
    const wxBitmap* t = track_[IsEnabled() ? 1 : 0];
    if (!t[0].IsOk() || !t[1].IsOk() || !t[2].IsOk() || !t[3].IsOk() || !t[4].IsOk()) return;
    const int left = 5, right = w - 5 - t[1].GetWidth();
    dc.DrawBitmap(t[0], left, 37, true);
    for (int x = left + t[0].GetWidth(); x < right; ++x) dc.DrawBitmap(t[2], x, 37, true);
    dc.DrawBitmap(t[1], right, 37, true);
    // The reverse of the mapping in OnMouse: w = 110 and v = 0.5 give 55, so the knob is centred
    // under the pointer. The fill stops at the right cap even when the value is 1.
    const int filledTo = static_cast<int>((w - 10) * v + 5);
    for (int x = left + t[0].GetWidth(); x < std::min(filledTo, right); ++x) dc.DrawBitmap(t[3], x, 37, true);
    dc.DrawBitmap(t[4], filledTo - t[4].GetWidth() / 2, 34, true);
}
