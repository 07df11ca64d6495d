// SPDX-License-Identifier: GPL-3.0-or-later
// The editor in a Wayland session: ctest runs the InWayland tests inside weston's
// headless back end with XWayland (tests/gui/in-weston), never on the shared Xvfb.
// The window goes on XWayland by choice, so it maps there, opens a file and plays it.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "AppProcess.h"
#include "MainWindowHarness.h"
#include "playback/Player.h"

using guitest::PumpUntil;

namespace {

bool InWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

#define REQUIRE_WAYLAND_SESSION() \
    ASSERT_TRUE(InWaylandSession()) << "not in a Wayland session: ctest runs this through tests/gui/in-weston"

class InWayland : public guitest::MainWindowTest {
protected:
    void SetUp() override {
        REQUIRE_WAYLAND_SESSION();
        MainWindowTest::SetUp();
    }
};

}  // namespace

// The program itself, started in the session: its window maps on the session's XWayland.
TEST(InWaylandProgram, TheWindowMapsOnXWayland) {
    REQUIRE_WAYLAND_SESSION();
    AppWorld world;
    testsupport::ChildProcess program(world.Argv({}), world.Env(), world.dir.File("app.log"));
    ASSERT_TRUE(world.WaitReady(program)) << "the program did not start";
    EXPECT_TRUE(testsupport::WaitFor([&] { return AppWorld::WindowVisible(program.Pid()); }, 15000))
        << "no mapped window titled Corvella on XWayland (" << std::getenv("DISPLAY") << ")";
}

// The main window of the tests' own program, in the same session: a file opens and plays.
TEST_F(InWayland, AFileOpensAndPlays) {
    const std::string path = dir.File("tone.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 6.0, {"-b", "128"}));
    OpenFiles({path});
    ASSERT_NE(Current(), nullptr) << "the file did not open";
    EXPECT_NEAR(Duration(), 6000, 100);
    EXPECT_TRUE(AppWorld::WindowVisible(getpid())) << "the main window is not mapped on XWayland";
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    Player& player = frame->Playback().GetPlayer();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(PumpUntil([&] { return frame->GetView()->GetCursorPosition() > 300; }, 5000))
        << "the play cursor does not move";
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(prompt->messages.empty());
}
