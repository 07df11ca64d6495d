// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/TempFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

bool Write(int fd, const std::string& text) {
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// A pending file has no name in its folder until it is linked: as a new file,
// or in place of an existing one; discarded, it leaves nothing.
TEST(PendingFile, NamedOnlyWhenComplete) {
    TempDir dir;
    struct Case {
        const char* name;
        bool exists;  // the target is there already
        bool link;    // false: discarded
    } cases[] = {{"new", false, true}, {"replaced", true, true}, {"discarded", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.File(std::string(c.name) + ".bin");
        if (c.exists) testsupport::WriteFileBytes(target, {'o', 'l', 'd'});
        const std::vector<std::string> before = FilesIn(dir.Path());
        {
            TempFile file;
            ASSERT_TRUE(file.Create(dir.Path(), "QIS"));
            ASSERT_TRUE(Write(file.Fd(), "new content"));
            // Readable through its path, whether it has a name or not.
            EXPECT_EQ(Text(file.Path()), "new content");
            if (file.Unnamed()) {
                EXPECT_EQ(FilesIn(dir.Path()), before) << "an unnamed file shows in no folder";
            } else {
                EXPECT_EQ(FilesIn(dir.Path()).size(), before.size() + 1);
            }
            if (c.link) {
                ASSERT_TRUE(file.Link(target));
                EXPECT_FALSE(file.IsOpen());
            }
        }
        EXPECT_EQ(Text(target), c.link ? "new content" : "old");
        std::vector<std::string> expected = before;
        if (!c.exists) {
            expected.push_back(std::string(c.name) + ".bin");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(FilesIn(dir.Path()), expected);
    }
    // The machines this runs on keep files unnamed (tmpfs and ext4 both can).
    TempFile probe;
    ASSERT_TRUE(probe.Create(dir.Path(), "QIS"));
    EXPECT_TRUE(probe.Unnamed());
    EXPECT_FALSE(TempFile().Link(dir.File("x")));
    EXPECT_FALSE(probe.Create(dir.File("missing-folder"), "QIS"));
}

// SIGINT and SIGTERM delete the tracked temporary files, and only those, and
// the process still ends by the signal.
TEST(TempFileSignals, TrackedFilesGoWithTheProcess) {
    TempDir dir;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempFile guard = CreateTempFile(dir.Path(), "QIG", TempName::kNow);  // tracked from the start
        const std::string tracked = guard.Path();
        const std::string untracked = CreateTempFile(dir.Path(), "QIR", TempName::kNow).Keep();
        UntrackTempFile(untracked);
        const std::string removed = CreateTempFile(dir.Path(), "QIC", TempName::kNow).Keep();
        UntrackTempFile(removed);
        ASSERT_FALSE(tracked.empty() || untracked.empty() || removed.empty());
        const pid_t child = ::fork();
        if (child == 0) {
            TrackTempFile(removed);
            RemoveTempFile(removed);                                // gone and off the table
            testsupport::WriteFileBytes(removed, {'n', 'e', 'w'});  // a new file of that name is not ours
            RemoveTempFilesOnSignals();
            ::raise(sig);
            ::_exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(testsupport::FileExists(tracked));
        EXPECT_TRUE(testsupport::FileExists(untracked));
        EXPECT_EQ(Text(removed), "new");
        std::remove(untracked.c_str());
        std::remove(removed.c_str());
    }
}
