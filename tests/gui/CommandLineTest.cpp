#include <gtest/gtest.h>

#include <chrono>

#include "AppProcess.h"

namespace {
const char kUsage[] =
    "Usage: corvella [-h] [-s]\n"
    "  -h, --help  \tdisplays help on the command line parameters\n"
    "  -s, --silent\tdisables the GUI\n";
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
