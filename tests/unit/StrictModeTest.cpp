// SPDX-License-Identifier: GPL-3.0-or-later
// A test that lacks a tool skips, and under CORVELLA_STRICT=1 (CI) fails instead: the
// probe below is run in a child process of this program both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

constexpr const char* kNowhere = "corvella-tool-that-is-nowhere";

}  // namespace

// Run only by the test below (ctest leaves this suite out, and DISABLED_ keeps a plain
// run of the program from running it).
TEST(StrictModeProbe, DISABLED_NeedsAToolThatIsNowhere) {
    if (!testsupport::HaveTool(kNowhere)) SKIP_MISSING() << kNowhere << " is not installed";
    ADD_FAILURE() << kNowhere << " was found";
}

TEST(StrictModeProbe, DISABLED_NeedsACorpusThatIsNowhere) { SKIP_NO_CORPUS() << "the corpus is not here"; }

TEST(StrictMode, AMissingToolSkipsTheTestAndUnderStrictModeFailsIt) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        const char* mode;  // CORVELLA_STRICT; null: unset
        const char* probe;
        int exitCode;
        const char* verdict;
        const char* reason;
    } cases[] = {
        {nullptr, "DISABLED_NeedsAToolThatIsNowhere", 0, "[  SKIPPED ]", "is not installed"},
        {"1", "DISABLED_NeedsAToolThatIsNowhere", 1, "[  FAILED  ]", "is not installed"},
        {"tools", "DISABLED_NeedsAToolThatIsNowhere", 1, "[  FAILED  ]", "is not installed"},
        {nullptr, "DISABLED_NeedsACorpusThatIsNowhere", 0, "[  SKIPPED ]", "the corpus is not here"},
        {"1", "DISABLED_NeedsACorpusThatIsNowhere", 1, "[  FAILED  ]", "the corpus is not here"},
        // A machine without the public corpus still runs everything else strictly.
        {"tools", "DISABLED_NeedsACorpusThatIsNowhere", 0, "[  SKIPPED ]", "the corpus is not here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "unset") + " " + c.probe);
        testsupport::ScopedEnv strict("CORVELLA_STRICT", c.mode ? c.mode : "", c.mode == nullptr);
        const std::string name = std::string("StrictModeProbe.") + c.probe;
        const testsupport::CommandResult r =
            testsupport::Run({self, "--gtest_filter=" + name, "--gtest_also_run_disabled_tests"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(std::string(c.verdict) + " " + name), std::string::npos) << r.out;
        // The reason is told either way.
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    }
}
