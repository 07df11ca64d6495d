// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>

#include "AppProcess.h"

namespace {
const char kUsage[] =
    "Usage: corvella [-h] [-s] [--version]\n"
    "  -h, --help  \tdisplays help on the command line parameters\n"
    "  -s, --silent\tdisables the GUI\n"
    "  --version   \tshows the version and the licence\n";
}

// The help switch, an unknown option and any argument print the usage text and end
// the program before anything is opened, loaded or shown; also where there is no
// display for the toolkit (a terminal on a remote machine).
TEST(CommandLine, UsageTextEndsTheProgram) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* complaint;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"-s", "--help"}, 0, ""},
        {{"song.mp3"}, 2, "Unexpected parameter 'song.mp3'"},
        {{"/s"}, 2, "Unexpected parameter '/s'"},
        {{"-s", "song.mp3"}, 2, "Unexpected parameter 'song.mp3'"},
        {{"--bogus"}, 2, "Unknown long option 'bogus'"},
        {{"-x"}, 2, "Unknown option 'x'"},
        {{"-silent"}, 2, "Unknown option"},
    };
    for (bool display : {true, false}) {
        for (const auto& c : cases) {
            AppWorld world;
            std::vector<std::string> command = world.Command(c.args);
            if (!display) command.insert(command.begin() + 1, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
            auto started = std::chrono::steady_clock::now();
            auto r = testsupport::Run(command, 30);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::string shown = r.out + r.err;
            std::string what =
                c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + (display ? "" : " (no display)");
            EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << shown;
            EXPECT_NE(shown.find(kUsage), std::string::npos) << what << "\n" << shown;
            EXPECT_NE(shown.find(c.complaint), std::string::npos) << what << "\n" << shown;
            // Nothing was started: no settings written, no instance server, no page opened.
            EXPECT_FALSE(testsupport::FileExists(world.config)) << what;
            EXPECT_FALSE(testsupport::FileExists(world.Socket())) << what;
            EXPECT_TRUE(world.Opened().empty()) << what;
            std::cout << what << ": " << seconds << " s\n";
        }
    }
}

// --version names the program, its version and its licence on standard output and
// ends at once, with or without a display; the command line tool says the same.
TEST(CommandLine, VersionNamesTheLicence) {
    const std::string version = CORVELLA_VERSION;
    struct Case {
        std::string program;
        bool display;
    } cases[] = {{"corvella", true}, {"corvella", false}, {"corvella-cli", true}};
    for (const auto& c : cases) {
        AppWorld world;
        std::vector<std::string> command = c.program == "corvella"
                                               ? world.Command({"--version"})
                                               : std::vector<std::string>{CORVELLA_CLI_PATH, "--version"};
        if (!c.display) command.insert(command.begin() + 1, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        auto r = testsupport::Run(command, 30);
        const std::string what = c.program + (c.display ? "" : " (no display)");
        EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.rfind(c.program + " " + version + "\n", 0), 0u) << what << "\n" << r.out;
        EXPECT_NE(r.out.find("License GPL-3.0-or-later: GNU GPL version 3 or later"), std::string::npos) << what << "\n"
                                                                                                         << r.out;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_FALSE(testsupport::FileExists(world.config)) << what;
        EXPECT_FALSE(testsupport::FileExists(world.Socket())) << what;
    }
}
