// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/PreferenceDlg.h"

#include <cctype>
#include <cstdlib>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "recording/RecorderEngine.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"

// Edits a private copy of the application settings in a dialog that paints its own frame and
// captions. The constructor builds the controls and ends with Fill(), which moves the settings
// into them; OK runs Accept(), which moves them back into settings_ for the caller to fetch with
// GetSettings(). Cancel ends the loop without touching the copy. Fill() and Accept() both
// translate between a position in the input list and a device and line name, so they must walk the
// recorder's devices in the order the constructor used to fill that list.
wxBEGIN_EVENT_TABLE(PreferenceDlg, wxDialog)
    EVT_BUTTON(PreferenceDlg::kOkId, PreferenceDlg::OnOk)
    EVT_BUTTON(PreferenceDlg::kCancelId, PreferenceDlg::OnCancel)
    EVT_CHECKBOX(PreferenceDlg::kUsePreRecordingId, PreferenceDlg::OnUsePreRecording)
    EVT_PAINT(PreferenceDlg::OnPaint)
    EVT_ERASE_BACKGROUND(PreferenceDlg::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
// The positions here are also the positions in the bitrate box, so Fill() and Accept() can convert
// by index.
const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// The digits at the start of a text as a number; 0 when there are none.
int LeadingNumber(const wxString& text) {
    const std::string s = text.utf8_string();
    int n = 0;
    // "12 min" gives 12. The limit on n stops the loop long before an int could overflow: the
    // largest result is 1000009. The cast is needed because isdigit() is undefined for negative
    // values, which the bytes of non-ASCII UTF-8 text can be.
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000) break;
        n = n * 10 + (c - '0');
    }
    return n;
}
}  // namespace

PreferenceDlg::PreferenceDlg(wxWindow* parent, const wxColour& textColour, const AppSettings& settings,
                             RecorderEngine& recorder)
    : settings_(settings), recorder_(recorder), textColour_(textColour) {
    // Must match the buffered paint DC in OnPaint, which expects this style; OnEraseBackground
    // does nothing, so OnPaint has to cover the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, "Preferences", wxDefaultPosition, wxSize(362, 270), wxBORDER_NONE, "dialog");
    CentreOnScreen();
    // Clockwise from the top left, the order of the positions in OnPaint.
    corners_[0] = skin::Bitmap("frame_corner_tl");
    corners_[1] = skin::Bitmap("frame_corner_tr");
    corners_[2] = skin::Bitmap("frame_corner_br");
    corners_[3] = skin::Bitmap("frame_corner_bl");
    const wxSize size = GetClientSize();
    auto* cancel =
        new FlickFreeButton(this, kCancelId, wxNullBitmap, wxPoint(size.x - 110, size.y - 35), wxSize(100, 25));
    SetButtonSkin(cancel, "dlg_cancel_normal", "dlg_cancel_highlight");
    auto* ok = new FlickFreeButton(this, kOkId, wxNullBitmap, wxPoint(size.x - 230, size.y - 35), wxSize(100, 25));
    SetButtonSkin(ok, "dlg_ok_normal", "dlg_ok_highlight");

    // Asked once and kept: when true, entry 0 of the list is the loopback entry and the device
    // lines start at 1, a shift that Fill() and Accept() both apply.
    loopback_ = recorder_.HasLoopback();
    wxArrayString inputs;
    if (loopback_) inputs.Add(kWhatYouHear);
    for (const std::string& device : recorder_.GetDevices())
        for (const std::string& line : recorder_.GetLines(device))
            inputs.Add(wxString::FromUTF8(device) + " : " + wxString::FromUTF8(line));
    input_ = new wxComboBox(this, kInputId, wxEmptyString, wxPoint(25, 45), wxSize(310, 20), inputs,
                            wxCB_DROPDOWN | wxCB_READONLY);
    wxArrayString rates;
    for (int rate : kBitrates) rates.Add(wxString::Format("%d kbps", rate));
    // Wide enough for "320 kbps" beside the GTK drop-down button.
    bitrate_ = new wxComboBox(this, kBitrateId, wxEmptyString, wxPoint(25, 88), wxSize(110, 20), rates,
                              wxCB_DROPDOWN | wxCB_READONLY);
    // A read-only box whose text is clicked opens its list, as the arrow does; on GTK
    // the click would only put a text cursor into text that cannot be typed.
    for (wxComboBox* box : {input_, bitrate_}) box->Bind(wxEVT_LEFT_DOWN, [box](wxMouseEvent&) { box->Popup(); });
    usePreRecording_ = new wxCheckBox(this, kUsePreRecordingId, wxEmptyString, wxPoint(25, 125));
    minutes_ = new wxTextCtrl(this, kMinutesId, wxEmptyString, wxPoint(154, 122), wxSize(30, 20), wxTE_RIGHT,
                              wxTextValidator(wxFILTER_DIGITS));
    // Two digits keep typed values within the 99 minutes Accept() takes.
    minutes_->SetMaxLength(2);
    openResult_ = new wxCheckBox(this, kOpenResultId, wxEmptyString, wxPoint(25, 150));
    closeToTray_ = new wxCheckBox(this, kCloseToTrayId, wxEmptyString, wxPoint(25, 175));
    runAtStartup_ = new wxCheckBox(this, kRunAtStartupId, wxEmptyString, wxPoint(25, 200));
    SetEscapeId(kCancelId);  // Escape cancels, as in any dialog
    // Comes last because it writes to all the controls made above and reads loopback_.
    Fill();
}

void PreferenceDlg::Fill() {
    const RecorderSettings& r = settings_.GetRecorderSettings();
    if (loopback_ && r.isStereoMixLine) {
        input_->SetSelection(0);
    } else {
        // Counts lines across all devices until the stored pair of names matches. With loopback,
        // and device A having two lines and B one, the only line of B is entry 3. If the stored
        // input is gone, nothing is selected, and Accept() then keeps the stored names.
        int index = loopback_ ? 1 : 0;
        bool found = false;
        for (const std::string& device : recorder_.GetDevices()) {
            for (const std::string& line : recorder_.GetLines(device)) {
                if (device == r.inputDeviceName && line == r.inputLineName) {
                    found = true;
                    break;
                }
                ++index;
            }
            if (found) break;
        }
        if (found && index < static_cast<int>(input_->GetCount())) input_->SetSelection(index);
    }
    // The length is held in milliseconds and shown in whole minutes, so 300000 shows as 5.
    minutes_->ChangeValue(wxString::Format("%d", r.preRecordLength / 60000));
    // A stored rate that is not in the table leaves the box without a selection, and Accept() then
    // leaves that rate alone.
    for (size_t i = 0; i < sizeof kBitrates / sizeof kBitrates[0]; ++i)
        if (kBitrates[i] == r.bitRate) bitrate_->SetSelection(static_cast<int>(i));
    usePreRecording_->SetValue(r.usePreRecording);
    openResult_->SetValue(settings_.GetOpenResult());
    closeToTray_->SetValue(settings_.GetCloseToTray());
    runAtStartup_->SetValue(settings_.GetRunAtStartup());
    // Setting the check box from code sends no event, so OnUsePreRecording() does not run and the
    // minutes box is set here.
    minutes_->Enable(r.usePreRecording);
}

void PreferenceDlg::OnUsePreRecording(wxCommandEvent&) { minutes_->Enable(usePreRecording_->GetValue()); }

void PreferenceDlg::OnOk(wxCommandEvent&) {
    Accept();
    EndModal(1);
}

void PreferenceDlg::Accept() {
    settings_.SetOpenResult(openResult_->GetValue());
    settings_.SetCloseToTray(closeToTray_->GetValue());
    settings_.SetRunAtStartup(runAtStartup_->GetValue());
    // Works on a copy of the recorder settings, so fields without a control in this dialog keep
    // their values.
    RecorderSettings r = settings_.GetRecorderSettings();
    const int selected = input_->GetSelection();
    const wxString text = input_->GetStringSelection();
    if (selected != wxNOT_FOUND && text != kWhatYouHear) {
        // Reverses the counting of Fill(): the index drops by the number of lines of each device
        // passed. With loopback and devices of two and one lines, selection 3 becomes 2, then 0 at
        // the second device, its first line.
        int index = selected - (loopback_ ? 1 : 0);
        for (const std::string& device : recorder_.GetDevices()) {
            const std::vector<std::string> lines = recorder_.GetLines(device);
            if (index >= 0 && index < static_cast<int>(lines.size())) {
                r.inputDeviceName = device;
                r.inputLineName = lines[static_cast<size_t>(index)];
                r.isStereoMixLine = false;
                break;
            }
            index -= static_cast<int>(lines.size());
        }
    } else if (text == kWhatYouHear) {
        // The device and line names stay as they were; only the flag marks the loopback input.
        r.isStereoMixLine = true;
    }
    const int rate = bitrate_->GetSelection();
    // 14 is the number of entries in kBitrates and must change with it.
    if (rate >= 0 && rate < 14) r.bitRate = kBitrates[rate];
    const int m = LeadingNumber(minutes_->GetValue());
    // Minutes of 0 or an empty box keep the old length, and the next line then turns pre-recording
    // off even if its box is checked.
    if (m > 0 && m < 100) r.preRecordLength = m * 60000;
    r.usePreRecording = m != 0 && usePreRecording_->GetValue();
    settings_.SetRecorderSettings(r);
}

void PreferenceDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    dc.SetPen(wxPen(skin::Background()));
    dc.SetBrush(wxBrush(skin::Background()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(skin::BevelDark()));
    dc.DrawRectangle(wxPoint(0, 0), size);
    dc.SetPen(wxPen(skin::BorderLight()));
    dc.DrawRectangle(wxPoint(1, 1), size - wxSize(2, 2));

    // The inner panel: corners, then black edges with a lighter line inside.
    const int cw = corners_[0].IsOk() ? corners_[0].GetWidth() : 6;
    // The first corner's size stands for all four; without that bitmap, 6 pixels are left for each
    // corner.
    const int ch = corners_[0].IsOk() ? corners_[0].GetHeight() : 6;
    const int left = 10, top = 15, right = w - 10, bottom = h - 43;
    // At 362 by 270 the panel spans x 10 to 352 and y 15 to 227, ending above the buttons at y =
    // 235.
    const wxPoint at[4] = {{left, top}, {right - cw, top}, {right - cw, bottom - ch}, {left, bottom - ch}};
    for (int i = 0; i < 4; ++i)
        if (corners_[i].IsOk()) dc.DrawBitmap(corners_[i], at[i], true);
    // The second pass draws one pixel further in, with the lighter colour.
    for (int inner = 0; inner < 2; ++inner) {
        dc.SetPen(wxPen(inner ? wxColour(107, 116, 141) : *wxBLACK));
        const int d = inner;
        dc.DrawLine(left + d, top + ch, left + d, bottom - ch);              // left
        dc.DrawLine(right - 1 - d, top + ch, right - 1 - d, bottom - ch);    // right
        dc.DrawLine(left + cw, bottom - 1 - d, right - cw, bottom - 1 - d);  // bottom
        // The top edge comes in two pieces, leaving a gap up to x = 115 for the title, which is
        // drawn across the edge.
        dc.DrawLine(115, top + d, right - cw, top + d);                      // top, right of the title
        dc.DrawLine(left + cw, top + d, 15 + cw, top + d);                   // top, beside the left corner
    }
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(textColour_);
    dc.SetFont(skin::GuiFont(10, true));
    dc.DrawLabel("Preferences", wxRect(25, 7, 90, 20));
    dc.SetFont(skin::GuiFont(8, true));
    const struct {
        int x, y;
        const char* text;
    } labels[] = {{26, 30, "Input device"},
                  {26, 73, "Recording bitrate"},
                  {45, 125, "Use Pre-recording"},
                  {191, 125, "min"},
                  {45, 150, "Open results after split or join"},
                  {45, 175, "Close to tray"},
                  {45, 200, "Run at Windows startup"}};
    // The check boxes were created with empty labels, so moving a control in the constructor means
    // moving its caption here too.
    for (const auto& label : labels) dc.DrawText(label.text, label.x, label.y);
    // Beside the bitrate: how Ctrl+Alt+R reaches the program (or why it does not).
    dc.DrawText("Hot key Ctrl+Alt+R", 160, 73);
    dc.SetFont(skin::GuiFont(8, false));
    dc.DrawText(hotKeyText_, 160, 92);
}

void PreferenceDlg::SetHotKeyText(const wxString& text) {
    hotKeyText_ = text;
    // No erase is needed, since OnPaint redraws the whole area, including the new text.
    Refresh(false);
}
