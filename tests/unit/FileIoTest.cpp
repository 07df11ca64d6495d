// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/FileIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"
#include "engine/common/TempFile.h"

using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(FileIo, FolderAndFileName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/", "/", ""},     {"a", ".", "a"},   {"a/", "a", ""},           {"/a", "/", "a"}, {"/a/b", "/a", "b"},
        {"a//b", "a", "b"}, {"//a", "/", "a"}, {"./a.mp3", ".", "a.mp3"}, {"", ".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), c.folder);
        EXPECT_EQ(FileNameOf(c.path), c.name);
    }
}

// Reads stop at the end of the file only; a full disk is a failed write, never a silent short one.
TEST(FileIo, ReadsAndWritesWhole) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    WriteText(path, "0123456789");
    UniqueFd fd = OpenFd(path, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(fd.Valid());
    char buffer[16] = {};
    EXPECT_EQ(ReadFullyAt(fd.Get(), buffer, 4, 3), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(ReadFullyAt(fd.Get(), buffer, 16, 6), 4);  // the end of the file
    EXPECT_EQ(ReadFullyAt(fd.Get(), buffer, 16, 100), 0);
    EXPECT_TRUE(WriteFullyAt(fd.Get(), "abc", 3, 12));  // past the end: the gap reads as zeros
    EXPECT_EQ(ReadFullyAt(fd.Get(), buffer, 16, 0), 15);
    EXPECT_EQ(std::string(buffer, 15), std::string("0123456789\0\0abc", 15));
    const int raw = fd.Release();
    EXPECT_FALSE(fd.Valid());
    ::close(raw);
    EXPECT_EQ(ReadFullyAt(raw, buffer, 4, 0), -1);

    UniqueFd full = OpenFd("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full.Valid()) {
        errno = 0;
        EXPECT_FALSE(WriteFullyAt(full.Get(), "abc", 3, 0));
        EXPECT_EQ(errno, ENOSPC);
    }
}

// The replaced file keeps its mode, a symbolic link stays a link to the new
// content, a new file gets the mode a new file gets, and a mode asked for
// (private settings) wins. Nothing else is left in the folder.
TEST(FileIo, AtomicReplaceKeepsModeAndLinks) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Case {
        const char* name;
        bool exists;
        mode_t oldMode;
        bool throughLink;
        int askedMode;  // -1: none
        mode_t expected;
    } cases[] = {
        {"existing", true, 0640, false, -1, 0640},      {"read-only", true, 0444, false, -1, 0444},
        {"through a link", true, 0604, true, -1, 0604}, {"new", false, 0, false, -1, static_cast<mode_t>(0666 & ~mask)},
        {"asked", true, 0644, false, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string real = dir.File("real.mp3");
        const std::string target = c.throughLink ? dir.File("link.mp3") : real;
        if (c.exists) {
            WriteText(real, "old");
            ASSERT_EQ(::chmod(real.c_str(), c.oldMode), 0);
        }
        if (c.throughLink) {
            ASSERT_EQ(::symlink("real.mp3", target.c_str()), 0);
        }
        const std::vector<std::string> before = FilesIn(dir.Path());

        TempFile temp = CreateTempFile(FolderOf(ResolveTarget(target)), "QIS");
        ASSERT_FALSE(temp.Empty());
        ASSERT_TRUE(WriteFullyAt(temp.Fd(), "new", 3, 0));
        ReplaceOptions options;
        options.mode = c.askedMode;
        ASSERT_TRUE(AtomicReplace(temp, target, options));
        EXPECT_FALSE(temp.IsOpen());

        EXPECT_EQ(Text(target), "new");
        EXPECT_EQ(ModeOf(real), c.expected);
        struct stat st;
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.throughLink);
        std::vector<std::string> expected = before;
        if (!c.exists) expected.push_back("real.mp3");
        EXPECT_EQ(FilesIn(dir.Path()), expected);
    }
}

// A replacement that cannot happen leaves the target as it was and the file pending.
TEST(FileIo, AtomicReplaceFailureLeavesTarget) {
    TempDir dir;
    const std::string target = dir.File("folder");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    WriteText(target + "/inside", "kept");
    TempFile temp = CreateTempFile(dir.Path(), "QIS");
    ASSERT_TRUE(WriteFullyAt(temp.Fd(), "new", 3, 0));
    EXPECT_FALSE(AtomicReplace(temp, target));
    EXPECT_TRUE(temp.IsOpen());
    EXPECT_EQ(Text(target + "/inside"), "kept");
    temp.Discard();
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"folder"});
}
