// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include <wx/panel.h>

#include "view/panels/GroupFrame.h"

class FlickFreeButton;
class SpecInputBox;

// The split-mode panel: places cut lines by count, by size or by time. Each row has an
// entry box and an "Arrange cut lines" button; a button clears the other two boxes and
// its press goes on to the main window (ids 51 size, 52 time, 53 count), which reads
// the value of its row and lays the cut lines out.
class SplitModeChecker : public wxPanel {
public:
    enum { kSizeButtonId = 51, kTimeButtonId = 52, kCountButtonId = 53 };
    static constexpr int64_t kMaxCount = 50;

    SplitModeChecker(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style = wxBORDER_NONE, const wxString& name = "panel");

    // Puts the three entry boxes back to "0", "0" and "00:00:00".
    void ResetModes();
    void SetTextColour(const wxColour& colour) { textColour_ = colour; }

    // The number of parts: -1 when the box holds no number; above 50 it is 50, below 0
    // it is 0, and the box then shows what was taken.
    int64_t GetCount();
    // Megabytes per part: -1 when the box holds no number; below 0 it is 0 (and shows 0).
    int64_t GetSizeMb();
    // Milliseconds per part: -1 unless the time box holds more than 0 seconds.
    int64_t GetTimeMs();

    SpecInputBox* GetCountBox() const { return countBox_; }
    SpecInputBox* GetSizeBox() const { return sizeBox_; }
    SpecInputBox* GetTimeBox() const { return timeBox_; }
    FlickFreeButton* GetButton(int id) const;

private:
    void OnButton(wxCommandEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    SpecInputBox* sizeBox_ = nullptr;
    SpecInputBox* countBox_ = nullptr;
    SpecInputBox* timeBox_ = nullptr;
    FlickFreeButton* sizeButton_ = nullptr;
    FlickFreeButton* countButton_ = nullptr;
    FlickFreeButton* timeButton_ = nullptr;
    GroupFrameCorners corners_;
    wxColour textColour_{255, 255, 255};
    wxDECLARE_EVENT_TABLE();
};
