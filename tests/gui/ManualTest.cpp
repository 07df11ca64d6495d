// SPDX-License-Identifier: GPL-3.0-or-later
// Where Help finds the manual: beside the program (the build tree), else in the
// documentation folder of the prefix the program is installed in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Manual.h"

using testsupport::TempDir;

namespace {

void MakeFile(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    ASSERT_EQ(testsupport::Run({"mkdir", "-p", folder}).exitCode, 0);
    testsupport::WriteFileBytes(path, {'<', 'p', '>'});
}

std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    const std::string out = real ? real : path;
    free(real);
    return out;
}

}  // namespace

TEST(Manual, FoundBesideTheProgramElseInTheInstallPrefix) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made under a fresh folder
        std::string program;
        std::string expected;  // empty: not found
    };
    const std::vector<Case> cases = {
        {"build tree", {"build/corvella", "build/manual.html"}, "build/corvella", "build/manual.html"},
        {"installed",
         {"p/bin/corvella", "p/share/doc/corvella/manual.html"},
         "p/bin/corvella",
         "p/share/doc/corvella/manual.html"},
        {"both: the copy beside the program wins",
         {"p/bin/corvella", "p/bin/manual.html", "p/share/doc/corvella/manual.html"},
         "p/bin/corvella",
         "p/bin/manual.html"},
        {"a prefix with spaces",
         {"my apps/bin/corvella", "my apps/share/doc/corvella/manual.html"},
         "my apps/bin/corvella",
         "my apps/share/doc/corvella/manual.html"},
        {"neither", {"p/bin/corvella", "p/share/doc/other/manual.html"}, "p/bin/corvella", ""},
        {"a folder is no manual", {"p/bin/corvella", "p/bin/manual.html/x"}, "p/bin/corvella", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& f : c.files) MakeFile(dir.File(f));
        EXPECT_EQ(FindManual(dir.File(c.program)), c.expected.empty() ? "" : Canonical(dir.File(c.expected)));
    }
    EXPECT_EQ(FindManual("corvella"), "");
    EXPECT_EQ(FindManual(""), "");
}

// The real installation of this build: the program installed into a prefix
// finds the manual installed with it.
TEST(Manual, TheInstalledProgramFindsIt) {
    TempDir dir;
    const std::string prefix = dir.File("opt/my apps");
    auto r = testsupport::Run({CORVELLA_CMAKE, "--install", CORVELLA_BUILD_DIR, "--prefix", prefix}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string program = prefix + "/bin/corvella";
    ASSERT_TRUE(testsupport::FileExists(program));
    EXPECT_EQ(FindManual(program), Canonical(prefix + "/share/doc/corvella/manual.html"));
}
