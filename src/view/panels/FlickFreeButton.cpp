// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/FlickFreeButton.h"

#include <wx/dcbuffer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "view/panels/Skin.h"

// Turns mouse events into two flags, pressed_ and hover_, and derives the face to paint from them
// together with the enabled and focus states. OnMouse updates the flags and requests a repaint
// when they change, then OnPaint asks GetShownFace which bitmap to draw. A press captures the
// mouse until the release, and a release inside the button calls Click, which sends wxEVT_BUTTON.
// SetButtonSkin fills the faces from named skin images.
wxBEGIN_EVENT_TABLE(FlickFreeButton, wxControl)
    EVT_PAINT(FlickFreeButton::OnPaint)
    EVT_ERASE_BACKGROUND(FlickFreeButton::OnEraseBackground)
    EVT_MOUSE_EVENTS(FlickFreeButton::OnMouse)
    EVT_MOUSE_CAPTURE_LOST(FlickFreeButton::OnCaptureLost)
wxEND_EVENT_TABLE()

FlickFreeButton::FlickFreeButton(wxWindow* parent, wxWindowID id, const wxBitmap& label, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, wxDefaultValidator, name);
    faces_[kNormal] = label;
}

void FlickFreeButton::SetFace(Face face, const wxBitmap& bitmap) {
    faces_[face] = bitmap;
    Refresh(false);
}

// The tests run in order of priority, and a state without a valid bitmap falls through to the
// next. A held button whose pointer has been dragged off does not show the pressed face.
FlickFreeButton::Face FlickFreeButton::GetShownFace() const {
    if (!IsEnabled()) return faces_[kDisabled].IsOk() ? kDisabled : kNormal;
    if (pressed_ && hover_ && faces_[kPressed].IsOk()) return kPressed;
    if (hover_ && faces_[kHover].IsOk()) return kHover;
    if (HasFocus() && faces_[kFocus].IsOk()) return kFocus;
    return kNormal;
}

bool FlickFreeButton::Enable(bool enable) {
    // A disabled window may get no leave or release event, and stale flags would light the button
    // when it is enabled again.
    if (!enable) pressed_ = hover_ = false;
    const bool changed = wxControl::Enable(enable);
    if (changed) Refresh(false);
    return changed;
}

wxSize FlickFreeButton::DoGetBestClientSize() const {
    return faces_[kNormal].IsOk() ? faces_[kNormal].GetSize() : wxSize(16, 16);
}

void FlickFreeButton::Click() {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

void FlickFreeButton::OnMouse(wxMouseEvent& event) {
    const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    const bool wasHover = hover_, wasPressed = pressed_;
    if (event.Leaving())
        hover_ = false;
    else if (event.Entering() || event.Moving() || event.Dragging())
        hover_ = inside;
    // The second press of a fast pair arrives as a double click instead of a LeftDown, so it has
    // to count as a press too.
    if (IsEnabled() && (event.LeftDown() || event.LeftDClick())) {
        pressed_ = true;
        hover_ = inside;
        // With the capture, the release is delivered here even when the pointer has left the
        // button.
        if (!HasCapture()) CaptureMouse();
    } else if (event.LeftUp()) {
        // Released before Click, so that a dialog opened by the handler does not run with the
        // mouse captured.
        if (HasCapture()) ReleaseMouse();
        // Must be read before pressed_ is cleared. A release without a preceding press here is no
        // click.
        const bool click = pressed_ && inside && IsEnabled();
        pressed_ = false;
        hover_ = inside;
        if (click) {
            Refresh(false);
            // The handler may destroy this button. The weak reference then becomes null, and no
            // member may be touched after that.
            wxWeakRef<FlickFreeButton> self(this);
            Click();
            if (!self) return;
            // The command may have shown dialogs or disabled the window, and the pointer
            // may have left meanwhile unseen (the Join button stayed lit after its dialogs).
            hover_ = PointerIsOver();
            Refresh(false);
            return;
        }
    }
    if (hover_ != wasHover || pressed_ != wasPressed) Refresh(false);
    event.Skip();
}

bool FlickFreeButton::PointerIsOver() const { return GetScreenRect().Contains(wxGetMousePosition()); }

// wxWidgets requires a window that captures the mouse to handle this event. Clearing pressed_
// cancels the press, so a later release does not click.
void FlickFreeButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    pressed_ = false;
    Refresh(false);
}

// Fills the whole client area first, because the background is never erased and a face may be
// transparent or smaller than the button. The face is centred; one larger than the button is
// cropped on both sides.
void FlickFreeButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(GetBackgroundColour()));
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    const wxBitmap& face = faces_[GetShownFace()];
    if (face.IsOk())
        dc.DrawBitmap(face, (size.GetWidth() - face.GetWidth()) / 2, (size.GetHeight() - face.GetHeight()) / 2, true);
}

void SetButtonSkin(FlickFreeButton* button, const char* normal, const char* pressed, const char* disabled,
                   const char* hover) {
    if (!button || !normal || !pressed) return;
    const wxBitmap normalFace = skin::Bitmap(normal);
    const wxBitmap pressedFace = skin::Bitmap(pressed);
    // Checked before any face is set, so a failure leaves the button's present look untouched.
    if (!normalFace.IsOk() || !pressedFace.IsOk()) return;
    const wxBitmap disabledFace = disabled ? skin::Bitmap(disabled) : wxNullBitmap;
    const wxBitmap hoverFace = hover ? skin::Bitmap(hover) : wxNullBitmap;
    button->SetBitmapLabel(normalFace);
    button->SetBitmapFocus(normalFace);
    button->SetBitmapPressed(pressedFace);
    // The fallback also applies when a name was given but its image could not be loaded.
    button->SetBitmapDisabled(disabledFace.IsOk() ? disabledFace : normalFace);
    button->SetBitmapCurrent(hoverFace.IsOk() ? hoverFace : pressedFace);
    button->SetBackgroundColour(skin::Background());
}
