// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

#include "engine/editing/Splitter.h"
#include "ui/mainwindow/WindowContext.h"

class Document;
class MainWindow;

// Cut lines as data: Edit > Find silences..., File > Load cue sheet... and Save cue
// sheet..., and the parts a split at titled cut lines (a sheet's tracks, a file's
// chapters) writes, shown for editing before the split.
class CutLinesController {
public:
    CutLinesController(const WindowContext& context, MainWindow& window);

    void FindSilences();
    void LoadCueSheet();
    void SaveCueSheet();
    // Before a split at titled cut lines, the parts and their tags are shown for
    // editing; false when the user cancelled. lines gets the edited tags.
    bool ConfirmPartTags(Document& document, std::vector<CutLine>& lines, const std::string& folder);

private:
    WindowContext context_;
    MainWindow& window_;
};
