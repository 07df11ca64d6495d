// SPDX-License-Identifier: GPL-3.0-or-later
// Open files: a source keeps one descriptor, shared by everything that uses
// it; the program raises its soft limit to the hard one at start; and where a
// limit is still reached, the user is told so plainly.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "EditingTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/common/FileIo.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::TempDir;
using testsupport::TestEngine;

namespace {

int OpenDescriptors() {
    int n = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return -1;
    while (const dirent* e = ::readdir(folder))
        if (e->d_name[0] != '.') ++n;
    ::closedir(folder);
    return n - 1;  // the folder's own
}

// Sets the soft limit of open files for its lifetime and puts the old one back.
// leaving(n): a limit that lets exactly n more files open (the lowest free
// descriptor numbers below it are the only ones left).
class ScopedFileLimit {
public:
    ScopedFileLimit() { ::getrlimit(RLIMIT_NOFILE, &old_); }
    ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    bool Set(rlim_t soft) {
        struct rlimit limit = old_;
        limit.rlim_cur = soft;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    bool Leaving(int n) {
        std::vector<int> taken;
        for (int i = 0; i <= n; ++i) taken.push_back(::dup(0));
        for (int fd : taken) ::close(fd);
        return taken.back() >= 0 && Set(static_cast<rlim_t>(taken.back()));
    }
    const struct rlimit& Old() const { return old_; }

private:
    struct rlimit old_ {};
};

}  // namespace

TEST(OpenFileLimit, StartRaisesTheSoftLimitToTheHardOne) {
    ScopedFileLimit limit;
    if (limit.Old().rlim_max < 100) GTEST_SKIP() << "a hard limit of " << limit.Old().rlim_max;
    ASSERT_TRUE(limit.Set(64));
    EXPECT_TRUE(RaiseOpenFileLimit());
    struct rlimit now;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, limit.Old().rlim_max);
    EXPECT_TRUE(RaiseOpenFileLimit()) << "already there";
}

// A fragment pasted a thousand times keeps one file open, not a thousand.
TEST(OpenFileLimit, PastesOfOneFragmentShareOneDescriptor) {
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    TestEngine e(true, TestEngine::PreDecoding::kOff);
    for (const char* name : {"a.wav", "a.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_TRUE(name[2] == 'w' ? testsupport::MakeWav(path, 3.0, 8000, 1, 16)
                                   : testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
        Document* d = e.services.OpenDocument(path, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(CopyToClipboard(e.clipboard, e.saver, d, 500, 1000));
        int64_t end = 0;
        ASSERT_EQ(PasteFromClipboard(e.clipboard, e.registry, d, 0, end), "");
        const int before = OpenDescriptors();
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(PasteFromClipboard(e.clipboard, e.registry, d, i * 7, end), "");
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(d->GetSources().size(), 2u);
        e.services.CloseDocument(d);
    }
}

// At the limit, a paste and a save say that too many files are open; the
// user's file stays as it was.
TEST(OpenFileLimit, AtTheLimitPasteAndSaveSaySo) {
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    TestEngine e(true, TestEngine::PreDecoding::kOff);
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
    Document* d = e.services.OpenDocument(path, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(CopyToClipboard(e.clipboard, e.saver, d, 500, 1000));
    d->RemoveRange(0, 100, true);
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(path);
    for (int free : {0, 1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(free);
        e.prompt.lastMessage.clear();
        bool saved = false;
        std::string pasted;
        {
            ScopedFileLimit limit;
            ASSERT_TRUE(limit.Leaving(free));
            int64_t end = 0;
            // The clipboard's file is not open yet: the paste needs a descriptor.
            pasted = PasteFromClipboard(e.clipboard, e.registry, d, 0, end);
            saved = e.services.SaveDocument(d, nullptr);
        }
        if (free == 0) {
            EXPECT_EQ(pasted, SourceRegistry::kTooManyFiles);
        }
        if (!saved) {
            EXPECT_EQ(e.prompt.lastMessage, SourceRegistry::kTooManyFiles);
            EXPECT_EQ(testsupport::ReadFileBytes(path), original);
        }
        if (free < 2) {
            EXPECT_FALSE(saved);
        }
        if (saved) break;
    }
}

// The command line as a user starts it, in a child whose limits a shell set: a
// join keeps every file it joins open. Under a soft limit below that count the
// program raises its limit and joins; where the hard limit is that low too, it
// says which file it could not open and why, and writes nothing.
TEST(OpenFileLimit, TheCommandLineRaisesItsLimitOrNamesTheCeiling) {
    struct rlimit now;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    if (now.rlim_max < 100) GTEST_SKIP() << "a hard limit of " << now.rlim_max;
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(dir.File("part" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(testsupport::MakeWav(files.back(), 0.1, 8000, 1, 16));
    }
    const auto join = [&](const char* limit, const std::string& out) {
        std::vector<std::string> argv = {
            "sh", "-c", std::string("ulimit ") + limit + " 24 && exec \"$@\"", "sh", testsupport::CliPath(), "join"};
        argv.insert(argv.end(), files.begin(), files.end());
        argv.insert(argv.end(), {"-o", out});
        return testsupport::Run(argv);
    };

    const std::string raised = dir.File("raised.wav");
    const testsupport::CommandResult soft = join("-Sn", raised);
    EXPECT_EQ(soft.exitCode, 0) << soft.err;
    EXPECT_NEAR(testsupport::ProbeDuration(raised), 4.0, 0.01);

    const std::string ceiling = dir.File("ceiling.wav");
    const testsupport::CommandResult hard = join("-n", ceiling);
    EXPECT_EQ(hard.exitCode, 1);
    const std::string named = "Unable to open file \"" + dir.File("part");
    EXPECT_NE(hard.err.find(named), std::string::npos) << hard.err;
    EXPECT_NE(hard.err.find("Too many open files"), std::string::npos) << hard.err;
    EXPECT_FALSE(testsupport::FileExists(ceiling));
    EXPECT_TRUE(tmp.Files().empty());
}
