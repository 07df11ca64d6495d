// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/Progress.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dcbuffer.h>

#include "view/Events.h"
#include "view/panels/Skin.h"

// Shows the progress of a long operation as a row of tiles in a small dialog. Progress::SetValue
// either stores the value in the bar and repaints at once, or queues an event that
// OnProgressUpdate applies later on the GUI thread. The bar turns value and range into a number of
// fill tiles each time it is drawn. Storing a value does not repaint it, so the dialog refreshes
// the bar after each change.
wxBEGIN_EVENT_TABLE(ProgressBar, wxControl)
    EVT_PAINT(ProgressBar::OnPaint)
    EVT_ERASE_BACKGROUND(ProgressBar::OnEraseBackground)
wxEND_EVENT_TABLE()

ProgressBar::ProgressBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name)
    : backgroundTile_(skin::Bitmap("progress_bg")),
      fillTiles_{skin::Bitmap("progress_fill_2"), skin::Bitmap("progress_fill_0"), skin::Bitmap("progress_fill_1")} {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Only the width of size is used; the height is fixed.
    Create(parent, id, pos, wxSize(size.GetWidth(), kHeight), style, wxDefaultValidator, name);
}

void ProgressBar::SetValue(int64_t value) { value_ = value; }

void ProgressBar::SetRange(int64_t range) {
    // Keeps the divisor in FillTiles from becoming zero.
    if (range == 0) return;
    range_ = range;
    Refresh(false);
}

void ProgressBar::SetMode(int mode) {
    mode_ = mode;
    Refresh(false);
}

// Multiplies before dividing to keep precision: a bar 258 wide has 32 tiles, and value 100 of 200
// gives 32 * 100 / 200 = 16. At least one tile is shown, even at value 0.
int64_t ProgressBar::FillTiles(int width) const {
    if (range_ == 0) return 0;
    return std::max<int64_t>(1, static_cast<int64_t>(width / kTile) * value_ / range_);
}

void ProgressBar::Draw(wxDC& dc, const wxSize& size) const {
    dc.SetPen(wxPen(skin::Background()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    const int width = size.GetWidth();
    if (backgroundTile_.IsOk())
        for (int i = 0; i < BackgroundTiles(width); ++i) dc.DrawBitmap(backgroundTile_, i * kTile, 0, true);
    // Maps the mode to the array's order: mode 0 is at index 1, mode 1 at index 2, and any other
    // mode uses index 0.
    const wxBitmap& fill = fillTiles_[mode_ == 0 ? 1 : mode_ == 1 ? 2 : 0];
    if (!fill.IsOk()) return;
    // The fill never runs past the bar, even for a value above the range.
    const int64_t n = std::min<int64_t>(FillTiles(width), std::max(1, width / kTile));
    for (int64_t i = 0; i < n; ++i) dc.DrawBitmap(fill, static_cast<int>(i) * kTile, 0, true);
}

void ProgressBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

wxBEGIN_EVENT_TABLE(Progress, wxDialog)
    EVT_COMMAND(wxID_ANY, EVT_PROGRESS_UPDATE, Progress::OnProgressUpdate)
    EVT_PAINT(Progress::OnPaint)
    EVT_ERASE_BACKGROUND(Progress::OnEraseBackground)
    // Not passed on: the toolkit's default layout would stretch the only child, the bar,
    // over the whole dialog and its border.
    EVT_SIZE(Progress::OnSize)
wxEND_EVENT_TABLE()

Progress::Progress(wxWindow* parent, wxWindowID id, const wxString& title, int64_t range, const wxPoint& pos,
                   const wxSize& size, long style, const wxString& name) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, title, pos, size, style, name);
    // The bar is placed from the requested size, which must therefore be explicit. The default 268
    // x 23 gives a bar 258 wide at y = 2.
    bar_ = new ProgressBar(this, wxID_ANY, wxPoint(5, (size.GetHeight() - ProgressBar::kHeight) / 2),
                           wxSize(size.GetWidth() - 10, ProgressBar::kHeight));
    bar_->SetMode(2);
    bar_->SetRange(range);
}

int64_t Progress::GetValue() const { return bar_->GetValue(); }

void Progress::SetValue(int64_t value, bool immediate) {
    if (!immediate) {
        // wxQueueEvent takes ownership of the event, so it is not deleted here. The value travels
        // as an int and must fit one; GetValue returns the old value until the event is handled.
        auto* event = new wxCommandEvent(EVT_PROGRESS_UPDATE, wxID_ANY);
        event->SetInt(static_cast<int>(static_cast<uint32_t>(value)));
        wxQueueEvent(this, event);
        return;
    }
    bar_->SetValue(value);
    bar_->Refresh(false);
    // Paints now, because a caller busy on the GUI thread does not return to the event loop.
    bar_->Update();
    Refresh(false);
    Update();
    // Dispatches pending events, so other handlers can run inside this call. The argument true
    // makes a nested Yield return quietly.
    if (wxTheApp) wxTheApp->Yield(true);
}

void Progress::OnProgressUpdate(wxCommandEvent& event) {
    bar_->SetValue(event.GetInt());
    bar_->Refresh(false);
    Refresh(false);
}

void Progress::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
}
