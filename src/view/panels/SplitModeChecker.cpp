// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/SplitModeChecker.h"

#include <wx/dcbuffer.h>

#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"
#include "view/panels/SplitInputBox.h"

// Runs a panel of three rows, each pairing an entry box with a button. A press on a button zeroes
// the boxes of the other two rows and then lets the event travel on to a parent, whose handler can
// ask the getters for the row's value. The count and size getters rewrite the box when they clamp
// a value, so a read can change what is shown. Texts are set with ChangeValue, which sends no text
// event and so cannot set off a handler.
wxBEGIN_EVENT_TABLE(SplitModeChecker, wxPanel)
    EVT_BUTTON(SplitModeChecker::kSizeButtonId, SplitModeChecker::OnButton)
    EVT_BUTTON(SplitModeChecker::kTimeButtonId, SplitModeChecker::OnButton)
    EVT_BUTTON(SplitModeChecker::kCountButtonId, SplitModeChecker::OnButton)
    EVT_PAINT(SplitModeChecker::OnPaint)
    EVT_ERASE_BACKGROUND(SplitModeChecker::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
FlickFreeButton* ArrangeButton(wxWindow* parent, int id, int y) {
    auto* button =
        new FlickFreeButton(parent, id, wxNullBitmap, wxPoint(150, y), wxSize(130, 20), wxBORDER_NONE, "button");
    SetButtonSkin(button, "split_arrange_normal", "split_arrange_pressed");
    return button;
}
}  // namespace

SplitModeChecker::SplitModeChecker(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                   const wxString& name) {
    // The base is default-constructed so that this style is in place before Create makes the
    // native window; wxAutoBufferedPaintDC in OnPaint relies on it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, name);
    const wxSize box(60, 20);
    sizeBox_ = new SpecInputBox(this, wxID_ANY, "0", wxPoint(70, 45), box, wxTE_RIGHT);
    countBox_ = new SpecInputBox(this, wxID_ANY, "0", wxPoint(70, 20), box, wxTE_RIGHT);
    timeBox_ = new SpecInputBox(this, wxID_ANY, SpecInputBox::kZeroTime, wxPoint(70, 70), box, wxTE_RIGHT);
    countBox_->SetMaxLength(2);
    sizeBox_->SetMaxLength(4);
    timeBox_->SetTimeMode();
    // The boxes are as narrow as the skin's; the theme's entry padding must not cut
    // "00:00:00" off: the font shrinks until the whole time fits.
    wxFont font = skin::GuiFont(8);
    // Tries 8 points down to 6 in half-point steps: halves of 16 gives 8.0, 15 gives 7.5 and 12
    // gives 6.0. The first font whose text still fits the 60-pixel box with the control's own
    // padding wins; if none does, the 6-point font stays.
    for (int halves = 16; halves >= 12; --halves) {
        font.SetFractionalPointSize(halves / 2.0);
        int width = 0, height = 0;
        timeBox_->GetTextExtent(wxString(SpecInputBox::kZeroTime) + " ", &width, &height, nullptr, nullptr, &font);
        if (timeBox_->GetSizeFromTextSize(width).GetWidth() <= box.GetWidth()) break;
    }
    timeBox_->SetFont(font);
    countBox_->SetFont(skin::GuiFont(8));
    sizeBox_->SetFont(skin::GuiFont(8));
    sizeButton_ = ArrangeButton(this, kSizeButtonId, 45);
    countButton_ = ArrangeButton(this, kCountButtonId, 20);
    timeButton_ = ArrangeButton(this, kTimeButtonId, 70);
}

void SplitModeChecker::ResetModes() {
    countBox_->ChangeValue("0");
    sizeBox_->ChangeValue("0");
    timeBox_->ChangeValue(SpecInputBox::kZeroTime);
}

// An id that belongs to none of the three rows gives null.
FlickFreeButton* SplitModeChecker::GetButton(int id) const {
    switch (id) {
        case kSizeButtonId:
            return sizeButton_;
        case kTimeButtonId:
            return timeButton_;
        case kCountButtonId:
            return countButton_;
    }
    return nullptr;
}

// Empty text does not parse, so it gives -1 and leaves the box alone, while "75" gives 50 and
// rewrites the box to "50".
int64_t SplitModeChecker::GetCount() {
    long count = 0;
    if (!countBox_->GetValue().ToLong(&count)) return -1;
    if (count > kMaxCount) {
        countBox_->ChangeValue(wxString::Format("%d", static_cast<int>(kMaxCount)));
        return kMaxCount;
    }
    if (count < 0) {
        countBox_->ChangeValue("0");
        return 0;
    }
    return count;
}

int64_t SplitModeChecker::GetSizeMb() {
    long long megabytes = 0;
    if (!sizeBox_->GetValue().ToLongLong(&megabytes)) return -1;
    if (megabytes < 0) {
        sizeBox_->ChangeValue("0");
        return 0;
    }
    return megabytes;
}

// GetSeconds gives -1 for a bad time and 0 for "00:00:00"; both become -1, so a caller never
// receives a length of zero. "00:01:30" is 90 seconds and gives 90000. The cast comes before the
// multiplication so that the product is 64 bits wide even where long has 32.
int64_t SplitModeChecker::GetTimeMs() {
    const long seconds = timeBox_->GetSeconds();
    return seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : -1;
}

// The other two rows are cleared, and the press goes on to the main window, which
// reads this row's value.
void SplitModeChecker::OnButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kCountButtonId:
            sizeBox_->ChangeValue("0");
            timeBox_->ChangeValue(SpecInputBox::kZeroTime);
            break;
        case kSizeButtonId:
            countBox_->ChangeValue("0");
            timeBox_->ChangeValue(SpecInputBox::kZeroTime);
            break;
        case kTimeButtonId:
            sizeBox_->ChangeValue("0");
            countBox_->ChangeValue("0");
            break;
    }
    event.Skip();
}

void SplitModeChecker::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    skin::PaintPanelBackground(dc, client, GetPosition().y, GetParent()->GetClientSize().GetHeight());
    dc.SetTextForeground(textColour_);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const struct {
        const char* text;
        int y;
    } labels[] = {{"By count", 23}, {"By size, Mb", 48}, {"By time", 73}};
    for (const auto& label : labels) {
        // A label starts at 8 and has 54 pixels, so it ends at 62, clear of the boxes that start
        // at 70.
        dc.SetFont(skin::FittingGuiFont(dc, label.text, 54));
        dc.DrawLabel(label.text, wxRect(8, label.y, 54, 20), wxALIGN_LEFT | wxALIGN_TOP);
    }
    DrawGroupFrame(dc, client, corners_, "Split mode", 58, textColour_);
}
