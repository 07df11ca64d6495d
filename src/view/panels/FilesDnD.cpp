// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/FilesDnD.h"

#include "view/panels/Progress.h"

// Converts the dropped names to UTF-8 paths and hands them to the open callback with a progress
// dialog that lives only for this call, so the callback must not keep the pointer; three files
// give a range of 600.
bool FilesDnD::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    std::vector<std::string> paths;
    for (const wxString& name : names) paths.push_back(name.utf8_string());
    Progress progress(frame_, wxID_ANY, "Opening file...", RangeFor(paths.size()), wxDefaultPosition, wxSize(268, 23),
                      0, "panel");
    progress.CentreOnScreen();
    if (!paths.empty()) progress.Show();
    if (open_) open_(paths, &progress);
    return true;
}
