// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "engine/formats/SourceRegistry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "engine/formats/Id3Tags.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/WavParser.h"

using testsupport::TempDir;

namespace {
void Write(const std::string& path, const std::string& bytes) {
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
const std::string kPad(16, '\0');
}  // namespace

TEST(SourceRegistry, KindFromExtension) {
    struct Case {
        const char* path;
        int kind;
    } cases[] = {
        {"a.mp3", 1}, {"A.MP3", 1}, {"x/y.Wav", 0},      {"b.wave", 0}, {"c.WAVE", 0},
        {"d.mp2", 2}, {"noext", 2}, {"dir.mp3/file", 2}, {"", 2},       {".mp3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceRegistry::KindFromExtension(c.path), c.kind) << c.path;
}

TEST(SourceRegistry, DetectKindFromContentThenExtension) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
    } cases[] = {
        {"song.dat", "ID3" + kPad, 1},  // content wins over the name
        {"song.mp3", std::string("RIFF\0\0\0\0WAVEfmt ", 15) + kPad, 0},
        {"frame.bin", std::string("\xFF\xFB\x90\x00", 4) + kPad, 1},
        {"low.bin", std::string("\xFF\xDF\x90\x00", 4) + kPad, 2},        // 0xDF < 0xE0: no sync
        {"riff.wav", std::string("RIFF\0\0\0\0AVI LIST", 16) + kPad, 0},  // not WAVEfmt: the extension decides
        {"riff.avi", std::string("RIFF\0\0\0\0AVI LIST", 16) + kPad, 2},
        {"text.mp3", "hello, this is text" + kPad, 1},  // unknown content: by extension
        {"short.mp3", "ID3", 2},                        // fewer than 15 bytes: 2 whatever the name
        {"fourteen.wav", std::string(14, 'x'), 2},
    };
    for (const auto& c : cases) {
        Write(dir.File(c.name), c.bytes);
        EXPECT_EQ(SourceRegistry::DetectKind(dir.File(c.name)), c.kind) << c.name;
    }
    EXPECT_EQ(SourceRegistry::DetectKind(dir.File("missing.mp3")), 2);  // extension not looked at
}

TEST(SourceRegistry, OpenOfUnknownKindGivesNothing) {
    TempDir dir;
    Write(dir.File("notes.txt"), "just some text, not audio at all");
    SourceRegistry registry;
    EXPECT_EQ(registry.Open(dir.File("notes.txt"), nullptr), nullptr);
    EXPECT_EQ(registry.Count(), 0u);
}

// A source lives as long as something holds it; its last holder closes it and
// deletes its file only when it is temporary.
TEST(SourceRegistry, TheLastHolderClosesAndDeletesOnlyTemporaryFiles) {
    TempDir dir;
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "temporary" : "kept");
        SourceRegistry registry;
        std::string path = dir.File(temporary ? "t.wav" : "k.wav");
        ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 8));
        SourcePtr first = registry.Open(path, nullptr);
        ASSERT_NE(first, nullptr);
        first->SetTemporary(temporary);
        SourcePtr second = registry.Open(path, nullptr);
        EXPECT_EQ(second, first);  // one file, one source
        first.reset();
        EXPECT_EQ(registry.Count(), 1u);
        EXPECT_TRUE(testsupport::FileExists(path)) << "still held";
        second.reset();
        EXPECT_EQ(registry.Count(), 0u);
        EXPECT_EQ(testsupport::FileExists(path), !temporary);
    }
}

// A source let go on another thread (a playback's copy of a list) is closed on
// the registry's own thread, at its next call there.
TEST(SourceRegistry, ASourceLetGoOnAnotherThreadClosesOnTheRegistrysThread) {
    TempDir dir;
    SourceRegistry registry;
    const std::string path = dir.File("t.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 8));
    SourcePtr source = registry.Open(path, nullptr);
    ASSERT_NE(source, nullptr);
    source->SetTemporary(true);
    std::thread([held = std::move(source)]() mutable { held.reset(); }).join();
    EXPECT_TRUE(testsupport::FileExists(path)) << "closed on the other thread";
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_FALSE(testsupport::FileExists(path));
}

// Sharing goes by the file, not the path: another name of the same file gives
// the same source; an unopened controller is never handed out.
TEST(SourceRegistry, FindAndOpenShareByTheFile) {
    TempDir dir;
    const std::string path = dir.File("Song.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 8));
    ASSERT_EQ(::link(path.c_str(), dir.File("hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), dir.File("soft.wav").c_str()), 0);
    SourceRegistry registry;
    const SourcePtr created = registry.Create(kKindWave);
    ASSERT_NE(created, nullptr);
    created->GetInfo()->path = path;
    EXPECT_EQ(registry.Find(path), nullptr) << "an unopened controller";
    const SourcePtr song = registry.Open(path, nullptr);
    ASSERT_NE(song, nullptr);
    EXPECT_NE(song, created);
    EXPECT_EQ(registry.Find(path), song);
    EXPECT_EQ(registry.Open(dir.File("hard.wav"), nullptr), song);
    EXPECT_EQ(registry.Find(dir.File("soft.wav")), song);
    EXPECT_EQ(registry.Find(dir.File("song.wav")), nullptr);  // another name, no such file
    EXPECT_EQ(registry.Count(), 2u);
    EXPECT_EQ(registry.Create(kKindNone), nullptr);
}

// A source is the file as it was when opened. A file replaced by a save, or
// changed in place, is opened anew; the older holders keep reading the old data.
TEST(SourceRegistry, AChangedFileIsOpenedAnewWhileOlderHoldersKeepTheOldData) {
    TempDir dir;
    const std::string path = dir.File("r.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));
    SourceRegistry registry;
    const SourcePtr old = registry.Open(path, nullptr);
    ASSERT_NE(old, nullptr);
    const std::vector<uint8_t> oldBytes = testsupport::ReadFileBytes(path);

    ASSERT_TRUE(testsupport::MakeWav(dir.File("new.wav"), 2.0, 8000, 1, 16));
    ASSERT_EQ(std::rename(dir.File("new.wav").c_str(), path.c_str()), 0);
    EXPECT_EQ(registry.Find(path), nullptr);
    const SourcePtr fresh = registry.Open(path, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetInfo()->durationMs, 2000);
    EXPECT_EQ(old->GetInfo()->durationMs, 1000);
    EXPECT_EQ(registry.Open(path, nullptr), fresh);  // the new file is shared in its turn
    // The old source still reads the old file's bytes.
    std::vector<uint8_t> read(oldBytes.size() - 44);
    ASSERT_EQ(old->Wave()->ReadAt(read.data(), static_cast<int64_t>(read.size()), 44),
              static_cast<int64_t>(read.size()));
    EXPECT_TRUE(std::equal(read.begin(), read.end(), oldBytes.begin() + 44));

    // Changed in place (same inode): the size or the modification time tells.
    std::vector<uint8_t> grown = testsupport::ReadFileBytes(path);
    grown.insert(grown.end(), 16, 0);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, grown.data() + grown.size() - 16, 16), 16);
        ::close(fd);
    }
    const SourcePtr changed = registry.Open(path, nullptr);
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed, fresh);
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_NE(registry.Open(path, nullptr), changed);

    // OpenNew opens anew whatever is open; later Opens share what it opened.
    const SourcePtr again = registry.OpenNew(path, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(registry.Open(path, nullptr), again);
}

// The editor pre-decodes an MPEG file's waveform as it opens it; the command
// line, which never shows one, opens without.
TEST(SourceRegistry, PreDecodingCanBeTurnedOff) {
    TempDir dir;
    const std::string path = dir.File("p.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        SourceRegistry registry;
        if (!on) registry.SetPreDecoding(false);
        for (const SourcePtr& c : {registry.Open(path, nullptr), registry.OpenNew(path, nullptr)}) {
            auto* mpeg = dynamic_cast<Mp3Controller*>(c.get());
            ASSERT_NE(mpeg, nullptr);
            EXPECT_EQ(mpeg->GetPreDecoder().GetPointCount() > 0, on);
            EXPECT_GT(mpeg->GetInfo()->durationMs, 1900);
        }
    }
}

namespace {
// Runs call on another thread and gives its result. A call that is still
// waiting after a generous time fails the test; a writer then opens every
// FIFO of fifos once, so that the waiting reader sees an end of file and the
// test ends instead of hanging.
bool ReturnsPromptly(const std::function<bool()>& call, const std::vector<std::string>& fifos, bool& result) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        result = done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        for (const auto& fifo : fifos) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    result = done.get();
    return false;
}
}  // namespace

// A FIFO, a folder or a device in an audio file's place is refused at once:
// opening a FIFO for reading would otherwise wait for a writer forever.
TEST(SourceRegistry, OnlyRegularFilesAreOpened) {
    TempDir dir;
    const std::vector<std::string> fifos = {dir.File("pipe.mp3"), dir.File("pipe.wav")};
    for (const auto& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    ASSERT_EQ(::symlink(fifos[0].c_str(), dir.File("link.mp3").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.mp3").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.wav").c_str(), 0700), 0);
    const std::vector<std::string> paths = {
        fifos[0], fifos[1], dir.File("link.mp3"), dir.File("folder.mp3"), dir.File("folder.wav"), "/dev/zero"};
    struct Call {
        const char* name;
        std::function<bool(const std::string&)> refused;
    };
    const Call calls[] = {
        {"DetectKind", [](const std::string& p) { return SourceRegistry::DetectKind(p) == kKindNone; }},
        {"registry Open",
         [](const std::string& p) {
             SourceRegistry registry;
             return registry.Open(p, nullptr) == nullptr && registry.Count() == 0;
         }},
        {"Mp3Controller Open", [](const std::string& p) { return !Mp3Controller().Open(p, true, nullptr); }},
        {"WavParser Open", [](const std::string& p) { return !WavParser().Open(p, true, nullptr); }},
        {"Probe and Scan",
         [](const std::string& p) {
             CMP3Info info;
             return !info.Probe(p) && !info.Scan(p, 0, nullptr) && info.GetFrameCount() == 0;
         }},
        {"ReadTags",
         [](const std::string& p) {
             FormatInfo info;
             info.title = "kept";
             ReadTags(p, info);
             return info.title == "kept";
         }},
    };
    for (const auto& path : paths) {
        for (const Call& c : calls) {
            SCOPED_TRACE(path + ": " + c.name);
            bool refused = false;
            EXPECT_TRUE(ReturnsPromptly([&] { return c.refused(path); }, fifos, refused)) << "still waiting";
            EXPECT_TRUE(refused);
        }
    }
}
