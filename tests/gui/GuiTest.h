// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <string>

#include <wx/window.h>

#include "app/CorvellaApp.h"

// The application object of the gui test program: a real CorvellaApp (so wxGetApp()
// and everything that reaches the shared objects through it work), but its start-up
// does nothing beyond the toolkit's set-up: no settings are loaded, no window is made
// and no single-instance server runs unless a test asks for it.
class GuiTestApp : public CorvellaApp {
public:
    bool OnInit() override;
    using CorvellaApp::AskRunningInstance;
    using CorvellaApp::SetMainWindow;
    using CorvellaApp::StartInstanceServer;
};

namespace guitest {

GuiTestApp& App();

// Runs the event loop's pending work (queued events, idle handlers, pending
// deletions) for at least milliseconds.
void Pump(int milliseconds = 0);
// Pumps events until condition holds or timeoutMs passed; the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Destroys a top-level window and lets the toolkit delete it.
void DestroyNow(wxWindow* window);

// The process-wide sandbox that main set up: XDG_CONFIG_HOME and XDG_RUNTIME_DIR
// point here, so no test touches the user's own settings or running instance.
const std::string& SandboxDir();

}  // namespace guitest
