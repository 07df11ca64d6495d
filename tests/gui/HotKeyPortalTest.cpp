// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+Alt+R through the desktop portal's global shortcuts, against a stand-in portal
// (fake-portal.py) on a private session bus: the binding the window asks for, presses
// that start and stop a recording, a refused binding, and a bus whose portal lacks the
// interface, where the X server's key grab serves as before. Also the grab inside a
// Wayland session, which reaches the program only from X11 windows.
#include <wx/modalhook.h>

#include <memory>
#include <optional>
#include <string>

#include "MainWindowHarness.h"
#include "audio/RecordingTestSupport.h"
#include "platform/RecordHotKey.h"
#include "recording/RecorderEngine.h"
#include "ui/TrayNotice.h"
#include "ui/dialogs/PreferenceDlg.h"
#include "view/panels/FlickFreeButton.h"

using guitest::Pump;
using guitest::PumpUntil;
using testsupport::ChildProcess;
using Way = RecordHotKey::Way;

namespace {

const char kStopWith[] = " Stop recording with the Record button or the tray icon.";

// What the Preferences command shows as the hot key; the dialog is not shown.
class PreferencesPeek : public wxModalDialogHook {
public:
    PreferencesPeek() { Register(); }
    ~PreferencesPeek() override { Unregister(); }
    int Enter(wxDialog* dialog) override {
        if (auto* preferences = dynamic_cast<PreferenceDlg*>(dialog)) text = preferences->GetHotKeyText().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
    std::string text;
};

std::string HotKeyInPreferences(MainWindow* frame) {
    PreferencesPeek peek;
    frame->Recording().Preferences();
    return peek.text;
}

}  // namespace

// A main window started on a private session bus that a stand-in portal serves.
class PortalHotKey : public guitest::MainWindowTest {
protected:
    void SetUp() override {}  // the window comes with the portal: StartWith()
    void TearDown() override {
        if (alive && frame->Recording().IsRecording()) frame->Recording().ToggleRecording(false, false);
        Pump();
        MainWindowTest::TearDown();
        busEnv_.reset();
        portal_.reset();
        bus_.reset();
        tmp_.reset();
    }
    // mode: "bind", "refuse" or "absent" (fake-portal.py).
    void StartWith(const std::string& mode) {
        const std::string socket = dir.File("bus");
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + socket},
            std::vector<std::string>{}, dir.File("dbus.log"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::FileExists(socket); }, 10000))
            << "dbus-daemon did not start: " << Log("dbus.log");
        address_ = "unix:path=" + socket;
        portal_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3",  // Debian's, which python3-gi serves
                                     std::string(CORVELLA_SOURCE_DIR) + "/tests/gui/fake-portal.py", address_, mode,
                                     dir.File("portal.log")},
            std::vector<std::string>{}, dir.File("portal.err"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return PortalLog().find("ready\n") != std::string::npos; }, 10000))
            << "the stand-in portal did not start: " << Log("portal.err");
        busEnv_ = std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
        tmp_ = std::make_unique<testsupport::ScopedEnv>("TMPDIR", dir.Path());  // recordings go with the test
        MainWindowTest::SetUp();
        guitest::App().GetSettings().SetRecorderSettings(rectest::SineSettings());
        guitest::App().ApplyRecorderSettings();
    }
    Way WaitForTheWay() {
        PumpUntil([&] { return frame->Recording().GetHotKey()->GetWay() != Way::kPending; }, 10000);
        return frame->Recording().GetHotKey()->GetWay();
    }
    bool Press(const std::string& id) {
        return testsupport::Run(
                   {"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                    "/org/freedesktop/portal/desktop", "--method", "org.corvella.FakePortal.Press", id},
                   10)
                   .exitCode == 0;
    }
    std::string Log(const std::string& name) const {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir.File(name));
        return std::string(bytes.begin(), bytes.end());
    }
    std::string PortalLog() const { return Log("portal.log"); }
    bool Ended() const {
        return !frame->Recording().IsRecording() &&
               frame->GetToolButton(cmd::kRecord)->GetToolTipText() == "Start Recording (Ctrl+Alt+R)";
    }

private:
    std::string address_;
    std::unique_ptr<ChildProcess> bus_, portal_;
    std::unique_ptr<testsupport::ScopedEnv> busEnv_, tmp_;
};

// The window asks for Ctrl+Alt+R as a global shortcut; each press that the desktop
// reports starts or stops a recording with its notice, as the X11 hot key does, and
// closing the window ends the portal session.
TEST_F(PortalHotKey, BindsCtrlAltRAndEachPressStartsOrStopsARecording) {
    REQUIRE_SOUND_SERVER();
    ASSERT_NO_FATAL_FAILURE(StartWith("bind"));
    ASSERT_EQ(WaitForTheWay(), Way::kPortal) << PortalLog();
    EXPECT_NE(PortalLog().find("CreateSession\nBindShortcuts record CTRL+ALT+r Start or stop recording\n"),
              std::string::npos)
        << PortalLog();
    EXPECT_TRUE(frame->Recording().HasHotKey());
    EXPECT_EQ(HotKeyInPreferences(frame), "the desktop's global shortcut");

    ASSERT_TRUE(Press("record"));
    ASSERT_TRUE(PumpUntil([&] { return frame->Recording().IsRecording(); })) << "the press started no recording";
    EXPECT_EQ(frame->Recording().GetBalloon()->GetTitleText(), "Recording started");
    EXPECT_EQ(frame->Recording().GetBalloon()->GetMessageText(), "Press Ctrl+Alt+R to stop recording");
    Pump(1000);
    ASSERT_TRUE(Press("record"));
    ASSERT_TRUE(PumpUntil([&] { return Ended(); })) << "the second press did not stop the recording";
    EXPECT_EQ(frame->Recording().GetBalloon()->GetTitleText(), "Recording stoped");
    EXPECT_GT(Duration(), 500);

    frame->Close(true);
    EXPECT_TRUE(PumpUntil([&] {
        return PortalLog().find("Close /org/freedesktop/portal/desktop/session/") != std::string::npos;
    })) << "the session was not closed with the window: "
        << PortalLog();
}

// A desktop that refuses the shortcut (the user pressed Cancel): no hot key, and no
// key grab behind the desktop's back; Preferences says so, and so does the first
// recording, once.
TEST_F(PortalHotKey, ARefusedBindingLeavesNoHotKeyAndTheFirstRecordingSaysWhy) {
    REQUIRE_SOUND_SERVER();
    ASSERT_NO_FATAL_FAILURE(StartWith("refuse"));
    ASSERT_EQ(WaitForTheWay(), Way::kNone) << PortalLog();
    EXPECT_EQ(frame->Recording().GetHotKey()->GetProblem(), RecordHotKey::Problem::kRefused);
    EXPECT_NE(PortalLog().find("BindShortcuts record CTRL+ALT+r"), std::string::npos) << PortalLog();
    EXPECT_FALSE(frame->Recording().HasHotKey());
    EXPECT_EQ(HotKeyInPreferences(frame), "none: the desktop refused it");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        frame->Recording().GetBalloon()->Hide();
        ASSERT_TRUE(frame->RunCommand(cmd::kRecord));
        ASSERT_TRUE(frame->Recording().IsRecording());
        EXPECT_EQ(frame->Recording().GetBalloon()->IsShown(), round == 0);
        if (round == 0) {
            EXPECT_EQ(frame->Recording().GetBalloon()->GetTitleText(), "No global hot key");
            EXPECT_EQ(frame->Recording().GetBalloon()->GetMessageText(),
                      std::string("The desktop did not give Corvella the shortcut Ctrl+Alt+R.") + kStopWith);
        }
        ASSERT_TRUE(frame->RunCommand(cmd::kRecord));
        ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    }
}

// These take the X server's key grab, which every other window of the tests
// competes for: ctest runs them while no other test runs.
class OnScreenHotKey : public PortalHotKey {};

// A session bus whose portal has no GlobalShortcuts (GNOME before 48): the X
// server's grab, as without a bus.
TEST_F(OnScreenHotKey, WithoutTheInterfaceTheXServerGrabsTheKey) {
    ASSERT_NO_FATAL_FAILURE(StartWith("absent"));
    ASSERT_EQ(WaitForTheWay(), Way::kX11) << PortalLog();
    EXPECT_TRUE(frame->Recording().HasHotKey());
    EXPECT_EQ(PortalLog().find("CreateSession"), std::string::npos) << PortalLog();
    EXPECT_EQ(HotKeyInPreferences(frame), "an X11 key grab");
}

// Inside a Wayland session without the portal the grab is XWayland's, which sees the
// key only while an X11 window has the focus: not counted as global, said once.
TEST(OnScreenHotKeyInWayland, TheXWaylandGrabIsForX11WindowsOnlyAndSaysSo) {
    REQUIRE_SOUND_SERVER();
    testsupport::TempDir dir;
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config")), tmp("TMPDIR", dir.Path());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-corvella-test"),
        noBus("DBUS_SESSION_BUS_ADDRESS", "", true);
    GuiTestApp& app = guitest::App();
    app.GetSettings().SetCloseToTray(false);
    app.GetSettings().SetRecorderSettings(rectest::SineSettings());
    app.ApplyRecorderSettings();
    auto* frame = new MainWindow(app.Parts(), nullptr, "Corvella");
    wxWeakRef<MainWindow> alive(frame);
    frame->SetUserPrompt(std::make_unique<guitest::ScriptedPrompt>(std::make_shared<guitest::ScriptedPrompt::Log>()));
    frame->Show();
    app.SetMainWindow(frame);
    EXPECT_EQ(frame->Recording().GetHotKey()->GetWay(), Way::kX11WindowsOnly);
    EXPECT_FALSE(frame->Recording().HasHotKey());
    EXPECT_EQ(HotKeyInPreferences(frame), "X11 windows only");
    ASSERT_TRUE(frame->RunCommand(cmd::kRecord));
    ASSERT_TRUE(frame->Recording().IsRecording());
    EXPECT_EQ(frame->Recording().GetBalloon()->GetTitleText(), "No global hot key");
    EXPECT_EQ(frame->Recording().GetBalloon()->GetMessageText(),
              std::string("This desktop offers no global shortcuts: Ctrl+Alt+R works only while an X11 window has the "
                          "focus.") +
                  kStopWith);
    // The grab still works from the X11 windows.
    ASSERT_EQ(testsupport::Run({"xdotool", "key", "ctrl+alt+r"}, 10).exitCode, 0);
    EXPECT_TRUE(PumpUntil([&] { return !frame->Recording().IsRecording(); }))
        << "Ctrl+Alt+R did not stop the recording";
    Pump(300);
    frame->Close(true);
    Pump();
    EXPECT_FALSE(alive);
    app.SetMainWindow(nullptr);
}
