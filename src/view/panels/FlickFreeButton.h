// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/control.h>

// The skinned bitmap button used everywhere. It paints its faces itself (normal,
// pressed, disabled, hover and focused), never erases its background first, and sends
// wxEVT_BUTTON when the left button is pressed and released over it. A native button
// would not do here: the toolkit's theme dims the face of a disabled button and draws
// its own hover and focus decorations over the skin.
class FlickFreeButton : public wxControl {
public:
    enum Face { kNormal, kPressed, kDisabled, kHover, kFocus, kFaceCount };

    FlickFreeButton(wxWindow* parent, wxWindowID id, const wxBitmap& label = wxNullBitmap,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxBORDER_NONE, const wxString& name = "button");

    void SetBitmapLabel(const wxBitmap& bitmap) { SetFace(kNormal, bitmap); }
    void SetBitmapPressed(const wxBitmap& bitmap) { SetFace(kPressed, bitmap); }
    void SetBitmapDisabled(const wxBitmap& bitmap) { SetFace(kDisabled, bitmap); }
    void SetBitmapCurrent(const wxBitmap& bitmap) { SetFace(kHover, bitmap); }
    void SetBitmapFocus(const wxBitmap& bitmap) { SetFace(kFocus, bitmap); }
    const wxBitmap& GetFace(Face face) const { return faces_[face]; }
    // The face painted now.
    Face GetShownFace() const;

    bool Enable(bool enable = true) override;
    // Clicking a tool keeps the keyboard focus where it was (the view, a tag field).
    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestClientSize() const override;
    // Sends the click (wxEVT_BUTTON with the button's id).
    virtual void Click();
    // Whether the real pointer is over the button now.
    virtual bool PointerIsOver() const;

private:
    void SetFace(Face face, const wxBitmap& bitmap);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent&);

    wxBitmap faces_[kFaceCount];
    bool pressed_ = false;  // the left button went down over the button and is held
    bool hover_ = false;

    wxDECLARE_EVENT_TABLE();
};

// Gives button its faces from the skin images named: normal (also the focused face),
// pressed, disabled (the normal face when null) and hover (the pressed face when null);
// the background becomes the skin's. Nothing happens when the button, the normal or
// the pressed image is missing.
void SetButtonSkin(FlickFreeButton* button, const char* normal, const char* pressed, const char* disabled = nullptr,
                   const char* hover = nullptr);
