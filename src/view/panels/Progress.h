// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dialog.h>

#include "engine/common/Progress.h"

// The tiled, skinned bar of the progress dialog (18 pixels high).
class ProgressBar : public wxControl {
public:
    static constexpr int kHeight = 18;
    static constexpr int kTile = 8;

    ProgressBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = wxBORDER_NONE,
                const wxString& name = "control");

    void SetValue(int64_t value);
    int64_t GetValue() const { return value_; }
    // A range of 0 is ignored.
    void SetRange(int64_t range);
    int64_t GetRange() const { return range_; }
    // Which fill tile to use: 2 (the default), 0 or 1.
    void SetMode(int mode);
    int GetMode() const { return mode_; }

    // Number of background and fill tiles for a bar width wide.
    int BackgroundTiles(int width) const { return width / kTile; }
    int64_t FillTiles(int width) const;
    // Paints the bar as it looks at the given size.
    void Draw(wxDC& dc, const wxSize& size) const;

private:
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    int64_t value_ = 0;
    int64_t range_ = 100;
    wxBitmap backgroundTile_;
    wxBitmap fillTiles_[3];  // modes 2, 0 and 1
    int mode_ = 2;

    wxDECLARE_EVENT_TABLE();
};

// The small progress dialog of long operations. Immediate updates repaint and let the
// event loop run once, for callers working on the GUI thread; other updates are
// queued to the dialog and are safe from any thread.
class Progress : public wxDialog, public IProgress {
public:
    Progress(wxWindow* parent, wxWindowID id, const wxString& title, int64_t range,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(268, 23), long style = 0,
             const wxString& name = "panel");

    int64_t GetValue() const override;
    void SetValue(int64_t value, bool immediate) override;

    ProgressBar* GetBar() const { return bar_; }

private:
    void OnProgressUpdate(wxCommandEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSize(wxSizeEvent&) { Refresh(false); }

    ProgressBar* bar_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
