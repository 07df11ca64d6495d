// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <vector>

#include <wx/dialog.h>

#include "engine/editing/Splitter.h"

class wxTextCtrl;

// The parts a split is about to write, with the title, artist, album and track
// number each gets (from a cue sheet or chapters), editable before the split.
// ShowModal() gives wxID_OK (split) or wxID_CANCEL.
class PartsDlg : public wxDialog {
public:
    PartsDlg(wxWindow* parent, const std::vector<SplitPart>& parts);
    // The parts' tags as edited, in the order given.
    std::vector<PartTags> GetTags() const;

private:
    struct Row {
        wxTextCtrl *title, *artist, *album, *track;
    };
    std::vector<Row> rows_;
};
