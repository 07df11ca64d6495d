// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "AppProcess.h"

using testsupport::ChildProcess;
using testsupport::WaitFor;

namespace {
void WriteSettings(const AppWorld& world, const std::string& text) {
    testsupport::Run({"mkdir", "-p", world.config + "/corvella"});
    testsupport::WriteFileBytes(world.SettingsFile(), std::vector<uint8_t>(text.begin(), text.end()));
}
// Generous bounds: the machine is shared; these catch a program that never does it.
constexpr int kWindowTimeoutMs = 15000;
constexpr int kSecondStartTimeoutS = 10;
}  // namespace

TEST(SingleInstance, SecondStartShowsTheFirstWindowAndEnds) {
    AppWorld world;
    // Silent with closing to the tray on (the default): the first window stays hidden in the
    // tray, or starts minimized where there is no tray to bring it back from.
    ChildProcess first(world.Argv({"-s"}), world.Env());
    ASSERT_TRUE(world.WaitReady(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (AppWorld::TrayHostRunning()) {
        ASSERT_FALSE(AppWorld::WindowVisible(first.Pid())) << "a silent start showed its window";
    }

    auto started = std::chrono::steady_clock::now();
    auto second = testsupport::Run(world.Command({}), kSecondStartTimeoutS);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    std::cout << "second start ended after " << seconds << " s\n";
    RecordProperty("second_start_ms", static_cast<int>(seconds * 1000));

    EXPECT_TRUE(WaitFor([&] { return AppWorld::WindowVisible(first.Pid()); }, kWindowTimeoutMs))
        << "the running instance did not show its window";
    EXPECT_TRUE(first.Running());

    // A third start reaches the same instance again.
    auto third = testsupport::Run(world.Command({"-s"}), kSecondStartTimeoutS);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_TRUE(first.Running());
}

TEST(SingleInstance, ASocketLeftByAKilledInstanceDoesNotStopANewOne) {
    AppWorld world;
    {
        ChildProcess crashed(world.Argv({}), world.Env());
        ASSERT_TRUE(world.WaitReady(crashed));
        crashed.Signal(SIGKILL);
        EXPECT_EQ(crashed.Wait(10000), 128 + SIGKILL);
    }
    ASSERT_TRUE(testsupport::FileExists(world.Socket())) << "the killed instance left no socket to test with";

    ChildProcess next(world.Argv({}), world.Env());
    EXPECT_TRUE(WaitFor([&] { return !next.Running() || AppWorld::WindowVisible(next.Pid()); }, kWindowTimeoutMs));
    ASSERT_TRUE(next.Running()) << "the new start ended as if an instance were running";
    EXPECT_TRUE(AppWorld::WindowVisible(next.Pid()));

    // It is the running instance now: later starts reach it.
    EXPECT_TRUE(WaitFor([&] { return testsupport::FileExists(world.Socket()); }, kWindowTimeoutMs));
    auto later = testsupport::Run(world.Command({}), kSecondStartTimeoutS);
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_TRUE(next.Running());
}

// The silent switch hides the window only while closing to the tray is on, and only
// where a tray can bring it back; elsewhere the window starts minimized (still mapped).
TEST(SingleInstance, SilentStartHidesTheWindowOnlyWithCloseToTray) {
    const bool tray = AppWorld::TrayHostRunning();
    struct Case {
        std::vector<std::string> args;
        const char* closeToTray;
        bool visible;
    } cases[] = {
        {{"-s"}, "1", !tray},
        {{"--silent"}, "1", !tray},
        {{"-s"}, "0", true},
        {{}, "1", true},
    };
    for (const auto& c : cases) {
        AppWorld world;
        WriteSettings(world, std::string("FirstStart=1\nCloseToTray=") + c.closeToTray + "\n");
        ChildProcess app(world.Argv(c.args), world.Env());
        std::string what = (c.args.empty() ? std::string("no switch") : c.args[0]) + ", CloseToTray=" + c.closeToTray;
        ASSERT_TRUE(world.WaitReady(app)) << what;
        if (c.visible) {
            EXPECT_TRUE(WaitFor([&] { return AppWorld::WindowVisible(app.Pid()); }, kWindowTimeoutMs)) << what;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(AppWorld::WindowVisible(app.Pid())) << what;
        }
    }
}

TEST(Startup, ThankYouPageOpensAtTheFirstStartOnly) {
    AppWorld world;
    {
        ChildProcess first(world.Argv({"-s"}), world.Env());
        ASSERT_TRUE(world.WaitReady(first));
        EXPECT_TRUE(WaitFor([&] { return !world.Opened().empty(); }, kWindowTimeoutMs));
    }
    ASSERT_EQ(world.Opened().size(), 1u);
    EXPECT_EQ(world.Opened()[0].rfind("https://", 0), 0u) << world.Opened()[0];
    {
        ChildProcess second(world.Argv({"-s"}), world.Env());
        ASSERT_TRUE(world.WaitReady(second));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(world.Opened().size(), 1u);
}

// Without a browser nothing is opened, and start-up neither fails nor waits.
TEST(Startup, FirstStartWithoutABrowserStillStarts) {
    AppWorld world;
    testsupport::TempDir emptyPath;
    auto env = world.Env();
    env.back() = "BROWSER=";
    env.push_back("PATH=" + emptyPath.Path());
    ChildProcess app(world.Argv({}), env);
    EXPECT_TRUE(WaitFor([&] { return !app.Running() || AppWorld::WindowVisible(app.Pid()); }, kWindowTimeoutMs));
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(world.Opened().empty());
    EXPECT_TRUE(testsupport::FileExists(world.SettingsFile()));
}

// A control given less room than the toolkit needs for it makes GTK print
// "Gtk-CRITICAL" lines; the window starts and paints without any.
TEST(Startup, TheWindowStartsWithoutToolkitCriticals) {
    AppWorld world;
    const std::string log = world.dir.File("app.log");
    {
        ChildProcess app(world.Argv({}), world.Env(), log);
        ASSERT_TRUE(world.WaitReady(app));
        ASSERT_TRUE(WaitFor([&] { return AppWorld::WindowVisible(app.Pid()); }, kWindowTimeoutMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first layout and paint
        app.Signal(SIGTERM);
        EXPECT_GE(app.Wait(kWindowTimeoutMs), 0);
    }
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("-CRITICAL"), std::string::npos) << text;
}
