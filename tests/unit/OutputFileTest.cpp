// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "engine/common/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>

using testsupport::TempDir;

TEST(OutputFile, WritesSeeksAndCloses) {
    TempDir dir;
    OutputFile out(dir.File("a.bin"));
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.Write("abcdef", 6));
    EXPECT_EQ(out.Tell(), 6);
    EXPECT_TRUE(out.Seek(2));
    // The position is 2 after the seek, so X and Y replace c and d. The bytes after them stay, and
    // the file keeps its six bytes.
    EXPECT_TRUE(out.Write("XY", 2));
    EXPECT_TRUE(out.Close());
    auto bytes = testsupport::ReadFileBytes(dir.File("a.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYef");
}

TEST(OutputFile, OpenInMissingFolderFails) {
    TempDir dir;
    OutputFile out(dir.File("no/such/folder/a.bin"));
    EXPECT_FALSE(out.IsOpen());
    // A write without an open file returns false and counts as a failure.
    EXPECT_FALSE(out.Write("a", 1));
    EXPECT_TRUE(out.Failed());
}

TEST(OutputFile, FullDiskIsReportedOnClose) {
    // /dev/full fails every write with ENOSPC, like a full file system.
    OutputFile out("/dev/full");
    ASSERT_TRUE(out.IsOpen());
    std::string block(4096, 'x');
    out.Write(block.data(), block.size());  // buffered: may not fail yet
    // The 4096 bytes may still sit in the buffer, so the result of Close is the first one that
    // must show the error. A caller that checks only its writes could take a lost file for a good
    // one.
    EXPECT_FALSE(out.Close());
    EXPECT_TRUE(out.Failed());
}
