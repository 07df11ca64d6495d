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

TEST(StrictMode, AMissingToolSkipsTheTestAndUnderStrictModeFailsIt) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        bool strict;
        int exitCode;
        const char* verdict;
    } cases[] = {
        {false, 0, "[  SKIPPED ] StrictModeProbe.DISABLED_NeedsAToolThatIsNowhere"},
        {true, 1, "[  FAILED  ] StrictModeProbe.DISABLED_NeedsAToolThatIsNowhere"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedEnv strict("CORVELLA_STRICT", "1", !c.strict);
        const testsupport::CommandResult r =
            testsupport::Run({self, "--gtest_filter=StrictModeProbe.*", "--gtest_also_run_disabled_tests"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
        // The reason is told either way.
        EXPECT_NE(r.out.find(std::string(kNowhere) + " is not installed"), std::string::npos) << r.out;
    }
}
