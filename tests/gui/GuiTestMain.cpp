// SPDX-License-Identifier: GPL-3.0-or-later
// The gui test program: GoogleTest inside a running wxWidgets application, under Xvfb.
//
// How to write a gui test (any tests/gui/*.cpp is built into this program):
//   #include "GuiTest.h"
//   TEST(MyWindow, DoesSomething) {
//       auto* frame = new wxFrame(nullptr, wxID_ANY, "t");    // or a window of ours
//       frame->Show();
//       guitest::Pump();                                       // let queued events run
//       ... ProcessWindowEvent / AddPendingEvent, then EXPECT ...
//       guitest::DestroyNow(frame);                            // top-level windows: always
//   }
// - wxGetApp() is a CorvellaApp (GuiTestApp): the shared objects are reachable as in the
//   program. A main window is made with them: new MainWindow(guitest::App().Parts(), nullptr,
//   "Corvella"); guitest::App().SetMainWindow(frame) makes it the application's main window.
// - The toolkit is initialised once per process; ctest runs every test in its own
//   process, so tests may run in parallel (ctest -j). Main points XDG_CONFIG_HOME and
//   XDG_RUNTIME_DIR at a private folder; a test that needs a clean one of its own sets
//   them with testsupport::ScopedEnv and a testsupport::TempDir.
// - There is no window manager: find windows by name (xdotool search --all --pid P
//   --name ...), never rely on focus or activation; pass focus explicitly instead.
// - A failed toolkit assertion fails the running test instead of opening a dialog;
//   the toolkit's log goes to standard error.
// - Tests that start the real program use CORVELLA_APP_PATH and give it its own
//   XDG_CONFIG_HOME, XDG_RUNTIME_DIR and BROWSER: AppProcess.h (AppWorld) sets that up.
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "TestSupport.h"
#include "platform/DisplayBackend.h"

// The program's main.cpp is not part of this program; this gives wxGetApp().
CorvellaApp& wxGetApp() { return *static_cast<CorvellaApp*>(wxApp::GetInstance()); }

bool GuiTestApp::OnInit() {
    // The command line belongs to GoogleTest; the toolkit's parser is not run.
    wxImage::AddHandler(new wxPNGHandler);
    SetAppName("Corvella");
    SetVendorName("Corvella");
    return true;
}

namespace guitest {

GuiTestApp& App() { return static_cast<GuiTestApp&>(wxGetApp()); }

void Pump(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop && loop->Pending()) loop->Dispatch();
        while (wxTheApp->ProcessIdle()) {}
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
}

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DestroyNow(wxWindow* window) {
    if (!window) return;
    window->Destroy();
    Pump();
}

namespace {
std::unique_ptr<testsupport::TempDir>& Sandbox() {
    static std::unique_ptr<testsupport::TempDir> dir;
    return dir;
}
}  // namespace

const std::string& SandboxDir() { return Sandbox()->Path(); }

}  // namespace guitest

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done at build time, without a display) needs no toolkit.
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "corvella_gui_tests: no DISPLAY; run the gui tests through ./test (it starts Xvfb)\n");
        return 1;
    }
    auto& sandbox = guitest::Sandbox();
    sandbox = std::make_unique<testsupport::TempDir>();
    const std::string config = sandbox->File("config"), runtime = sandbox->File("run");
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("BROWSER", "true", 1);  // nothing a test starts opens a real browser

    // The toolkit's complaints (a display that cannot be opened) go to standard error.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxApp::SetInstance(new GuiTestApp);
    // In a Wayland session (the InWayland tests) the windows go where the program puts them.
    const bool onXWayland = PreferXWayland();
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "corvella_gui_tests: the toolkit did not start\n");
        return 1;
    }
    if (onXWayland) ForgetDisplayBackendChoice();
    wxSetAssertHandler(FailOnAssert);
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxEventLoopGuarantor loop;  // an active event loop, as in the running program
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    sandbox.reset();
    return result;
}
