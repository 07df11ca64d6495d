#include "engine/formats/SourceRegistry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {
void Write(const std::string& path, const std::string& bytes) {
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
const std::string kPad(16, '\0');
}  // namespace

TEST(SourceRegistry, KindFromExtension) {
    struct Case { const char* path; int kind; } cases[] = {
        {"a.mp3", 1}, {"A.MP3", 1}, {"x/y.Wav", 0}, {"b.wave", 0}, {"c.WAVE", 0},
        {"d.mp2", 2}, {"noext", 2}, {"dir.mp3/file", 2}, {"", 2}, {".mp3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceRegistry::KindFromExtension(c.path), c.kind) << c.path;
}

TEST(SourceRegistry, DetectKindFromContentThenExtension) {
    TempDir dir;
    struct Case { const char* name; std::string bytes; int kind; } cases[] = {
        {"song.dat", "ID3" + kPad, 1},                         // content wins over the name
        {"song.mp3", std::string("RIFF\0\0\0\0WAVEfmt ", 15) + kPad, 0},
        {"frame.bin", std::string("\xFF\xFB\x90\x00", 4) + kPad, 1},
        {"low.bin", std::string("\xFF\xDF\x90\x00", 4) + kPad, 2},  // 0xDF < 0xE0: no sync
        {"riff.wav", std::string("RIFF\0\0\0\0AVI LIST", 16) + kPad, 0},  // not WAVEfmt: the extension decides
        {"riff.avi", std::string("RIFF\0\0\0\0AVI LIST", 16) + kPad, 2},
        {"text.mp3", "hello, this is text" + kPad, 1},         // unknown content: by extension
        {"short.mp3", "ID3", 2},                                // fewer than 15 bytes: 2 whatever the name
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

TEST(SourceRegistry, ReleaseDeletesOnlyTemporaryFiles) {
    TempDir dir;
    for (bool temporary : {false, true}) {
        SourceRegistry registry;
        std::string path = dir.File(temporary ? "t.wav" : "k.wav");
        Write(path, "data");
        IFormatController* c = registry.Create(0);
        ASSERT_NE(c, nullptr);
        c->GetInfo()->path = path;
        c->SetTemporary(temporary);
        EXPECT_EQ(registry.Find(path), c);
        registry.Release(c);
        EXPECT_EQ(registry.Count(), 0u);
        EXPECT_EQ(testsupport::FileExists(path), !temporary) << path;
        registry.Release(c);  // not in the list any more: nothing happens
    }
}

TEST(SourceRegistry, FindComparesPathsExactly) {
    SourceRegistry registry;
    IFormatController* c = registry.Create(1);
    ASSERT_NE(c, nullptr);
    c->GetInfo()->path = "/music/Song.mp3";
    EXPECT_EQ(registry.Find("/music/Song.mp3"), c);
    EXPECT_EQ(registry.Find("/music/song.mp3"), nullptr);
    EXPECT_EQ(registry.Create(2), nullptr);
}

TEST(SourceRegistry, OpenNewReopensAFileThatWasReplaced) {
    TempDir dir;
    std::string path = dir.File("r.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 8));
    SourceRegistry registry;
    IFormatController* old = registry.Open(path, nullptr);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(testsupport::MakeWav(dir.File("new.wav"), 2.0, 8000, 1, 8));
    ASSERT_EQ(std::rename(dir.File("new.wav").c_str(), path.c_str()), 0);
    EXPECT_EQ(registry.Open(path, nullptr), old);   // Open shares what it has
    IFormatController* fresh = registry.OpenNew(path, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetInfo()->durationMs, 2000);
    EXPECT_EQ(old->GetInfo()->durationMs, 1000);
    EXPECT_EQ(registry.Find(path), fresh);          // the newest wins
    registry.Release(old);
    EXPECT_EQ(registry.Find(path), fresh);
    EXPECT_EQ(registry.Count(), 1u);
}
