// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/PartsDlg.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "engine/common/FileIo.h"
#include "view/model/ViewMath.h"

// Shows the planned parts as rows of a scrolling grid, with file name and start as fixed text and
// the four tags as edit boxes. The constructor keeps the boxes of each part in rows_, in the order
// of the parts, and GetTags() later reads them back in that same order, so the caller can match
// tags to parts by index. The part list itself is not changed here. GetTags() reads live controls,
// so it must be called while the dialog exists.
PartsDlg::PartsDlg(wxWindow* parent, const std::vector<SplitPart>& parts)
    : wxDialog(parent, wxID_ANY, "Parts", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* area = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(760, 360), wxVSCROLL, "parts");
    auto* grid = new wxFlexGridSizer(6, wxSize(6, 4));
    // Extra width is shared 3:2:2 among title, artist and album: 70 spare pixels become 30, 20 and
    // 20.
    grid->AddGrowableCol(2, 3);
    grid->AddGrowableCol(3, 2);
    grid->AddGrowableCol(4, 2);
    for (const char* head : {"File", "Starts", "Title", "Artist", "Album", "Track"})
        grid->Add(new wxStaticText(area, wxID_ANY, head));
    for (size_t i = 0; i < parts.size(); ++i) {
        const SplitPart& part = parts[i];
        const PartTags& tags = part.tags;
        grid->Add(new wxStaticText(area, wxID_ANY, wxString::FromUTF8(FileNameOf(part.path))), 0,
                  wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxStaticText(area, wxID_ANY, viewmath::TimeLabel(part.start)), 0, wxALIGN_CENTER_VERTICAL);
        // Makes the window names unique per row, counting from 1: title1, artist1 and so on.
        const wxString suffix = wxString::Format("%zu", i + 1);
        Row row;
        row.title = new wxTextCtrl(area, wxID_ANY, wxString::FromUTF8(tags.title), wxDefaultPosition, wxSize(200, -1),
                                   0, wxDefaultValidator, "title" + suffix);
        row.artist = new wxTextCtrl(area, wxID_ANY, wxString::FromUTF8(tags.artist), wxDefaultPosition, wxSize(140, -1),
                                    0, wxDefaultValidator, "artist" + suffix);
        row.album = new wxTextCtrl(area, wxID_ANY, wxString::FromUTF8(tags.album), wxDefaultPosition, wxSize(140, -1),
                                   0, wxDefaultValidator, "album" + suffix);
        // A track of 0 means no number and shows as an empty box, which GetTags() turns back into
        // 0.
        row.track = new wxTextCtrl(area, wxID_ANY, tags.track > 0 ? wxString::Format("%d", tags.track) : wxString(),
                                   wxDefaultPosition, wxSize(50, -1), 0, wxDefaultValidator, "track" + suffix);
        for (wxTextCtrl* box : {row.title, row.artist, row.album, row.track}) grid->Add(box, 1, wxEXPAND);
        rows_.push_back(row);
    }
    area->SetSizer(grid);
    area->SetScrollRate(0, 10);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Each part is written with these tags:"), 0, wxALL, 12);
    column->Add(area, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);
    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    // The OK button exists only after CreateStdDialogButtonSizer(); it keeps its id, so
    // ShowModal() still gives wxID_OK.
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetLabel("Split");
    column->Add(buttons, 0, wxEXPAND | wxALL, 12);
    SetSizerAndFit(column);
    CentreOnParent();
}

std::vector<PartTags> PartsDlg::GetTags() const {
    std::vector<PartTags> tags;
    for (const Row& row : rows_) {
        PartTags t;
        t.title = row.title->GetValue().utf8_string();
        t.artist = row.artist->GetValue().utf8_string();
        t.album = row.album->GetValue().utf8_string();
        // The box takes any text: "7/12" gives 7, while an empty box, "abc" or "-3" gives 0, the
        // value for no number.
        t.track = std::max(0, std::atoi(row.track->GetValue().utf8_string().c_str()));
        tags.push_back(std::move(t));
    }
    return tags;
}
