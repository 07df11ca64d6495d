// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <wx/dnd.h>

#include "engine/common/Progress.h"

// The main window's drop target: the files dropped are opened one after another
// behind a progress dialog of 200 units per file (scanning, then the waveform).
class FilesDnD : public wxFileDropTarget {
public:
    // The window's open operation: the paths in order, with the dialog to report into.
    using OpenPaths = std::function<void(const std::vector<std::string>& paths, IProgress* progress)>;

    FilesDnD(wxWindow* frame, OpenPaths open) : frame_(frame), open_(std::move(open)) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

    // The progress range for n files.
    static int64_t RangeFor(size_t files) { return files == 0 ? 100 : 200 * static_cast<int64_t>(files); }

private:
    wxWindow* frame_;  // not owned
    OpenPaths open_;
};
