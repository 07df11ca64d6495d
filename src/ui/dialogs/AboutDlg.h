// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/dialog.h>

class FlickFreeButton;

// The product line with the product image and a Close button.
class AboutDlg : public wxDialog {
public:
    enum { kCloseId = 104 };
    static constexpr const char* kVersion = "2.0";

    explicit AboutDlg(wxWindow* parent);

private:
    void OnCloseButton(wxCommandEvent&);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSize(wxSizeEvent&);

    FlickFreeButton* closeButton_ = nullptr;
    wxBitmap productImage_;

    wxDECLARE_EVENT_TABLE();
};
