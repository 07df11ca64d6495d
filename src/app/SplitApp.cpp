/*
 * Shows a centred main window once the toolkit's own start-up has succeeded.
 */
#include "app/SplitApp.h"

#include "ui/mainwindow/SplitAppFrame.h"

bool SplitApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    auto* frame = new SplitAppFrame(nullptr, "Corvella");
    frame->Centre(wxBOTH);
    frame->Show(true);
    return true;
}
