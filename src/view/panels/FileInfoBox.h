// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/panel.h>

#include "view/panels/GroupFrame.h"

// Six lines of format information about the current document.
class FileInfoBox : public wxPanel {
public:
    FileInfoBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = wxBORDER_NONE,
                const wxString& name = "panel");

    // The setters don't call Refresh; a caller that changes values on a visible box has to ask for
    // the repaint.
    void SetFormat(const wxString& text) { format_ = text; }
    // This overload would hide the window's own SetSize, so the using declaration below brings
    // those back.
    void SetSize(const wxString& text) { size_ = text; }
    void SetDuration(const wxString& text) { duration_ = text; }
    void SetBitrate(const wxString& text) { bitrate_ = text; }
    void SetSampleRate(const wxString& text) { sampleRate_ = text; }
    void SetChannels(const wxString& text) { channels_ = text; }
    using wxPanel::SetSize;
    void Clear();

    const wxString& GetFormat() const { return format_; }
    // Not named GetSize, which would hide the window size getter of the base class.
    const wxString& GetSizeText() const { return size_; }
    const wxString& GetDuration() const { return duration_; }
    const wxString& GetBitrate() const { return bitrate_; }
    const wxString& GetSampleRate() const { return sampleRate_; }
    const wxString& GetChannels() const { return channels_; }

private:
    void OnPaint(wxPaintEvent&);
    // Left empty so that the background isn't erased before OnPaint covers it, which would
    // flicker.
    void OnEraseBackground(wxEraseEvent&) {}

    // Values without their labels; OnPaint puts the label in front.
    wxString format_, size_, duration_, bitrate_, sampleRate_, channels_;
    GroupFrameCorners corners_;
    wxDECLARE_EVENT_TABLE();
};
