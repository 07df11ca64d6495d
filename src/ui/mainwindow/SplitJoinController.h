// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/event.h>

#include "engine/editing/Splitter.h"
#include "ui/mainwindow/WindowContext.h"

class MainWindow;

// The Split and Join commands and the split-mode panel's buttons, which lay out cut lines
// by size, time or count.
class SplitJoinController : public wxEvtHandler {
public:
    SplitJoinController(const WindowContext& context, MainWindow& window);

    void Split();
    void Join();

private:
    void OnSplitMode(wxCommandEvent& event);
    // Whether to open the files a split or a join wrote: the remembered answer, else,
    // when mayAsk, the user's, which is then remembered as the settings say.
    bool OpenResults(bool mayAsk);
    OpenDocumentHooks DocumentHooks();

    WindowContext context_;
    MainWindow& window_;
};
