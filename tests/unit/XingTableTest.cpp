// The Xing frame's counts and table of contents, computed from frame indexes
// of real encoded files.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/formats/MP3Info.h"

using testsupport::TempDir;
using Stretch = DocumentSaver::MpegStretch;

namespace {

struct Scanned {
    CMP3Info index;
    int64_t fileSize = 0;
    double frameMs = 0;
};

void ScanInto(const std::string& path, Scanned& s) {
    ASSERT_TRUE(s.index.Scan(path, 0, nullptr));
    ASSERT_GT(s.index.GetFrameCount(), 10);
    s.fileSize = testsupport::FileSize(path);
    s.frameMs = CMP3Info::FrameDurationMs(s.index.GetVersionCode(), s.index.GetLayer(), s.index.GetSampleRate());
}

Stretch Of(const Scanned& s, int64_t start, int64_t length) { return {&s.index, s.fileSize, s.frameMs, start, length}; }

}  // namespace

TEST(XingTable, CountsAreWhatTheStretchesCopy) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("v.mp3"), 6.0, {"-V", "2"}));
    Scanned v;
    ScanInto(dir.File("v.mp3"), v);
    const int64_t count = v.index.GetFrameCount();
    const int64_t duration = static_cast<int64_t>(count * v.frameMs);
    auto offset = [&](int64_t n) { return v.index.GetFrameOffset(n); };

    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        int64_t frames, bytes;
    };
    const int64_t t = static_cast<int64_t>(40 * v.frameMs) + 3;  // inside frame 40
    const Case cases[] = {
        // The whole source: every frame and everything after the last frame start.
        {"whole", {Of(v, 0, duration + 100)}, count, v.fileSize - offset(0)},
        // Cut at t: the two halves meet at frame 40 and add up to the whole.
        {"head", {Of(v, 0, t)}, 40, offset(40) - offset(0)},
        {"tail", {Of(v, t, duration + 100 - t)}, count - 40, v.fileSize - offset(40)},
        {"both", {Of(v, 0, t), Of(v, t, duration + 100 - t)}, count, v.fileSize - offset(0)},
        // A range deleted from the middle: frames 20..59 are missing.
        {"delete",
         {Of(v, 0, static_cast<int64_t>(20 * v.frameMs) + 1),
          Of(v, static_cast<int64_t>(60 * v.frameMs) + 1, duration + 100)},
         count - 40,
         offset(20) - offset(0) + v.fileSize - offset(60)},
        // Shorter than a frame and inside one: nothing.
        {"sliver", {Of(v, static_cast<int64_t>(5 * v.frameMs) + 1, 2)}, 0, 0},
        // Starting past the end: the last frame, as the export copies it.
        {"past the end", {Of(v, duration + 1000, 5000)}, 1, v.fileSize - offset(count - 1)},
    };
    for (const Case& c : cases) {
        int64_t frames = -1, bytes = -1;
        ASSERT_TRUE(DocumentSaver::CountAudio(c.stretches, frames, bytes)) << c.name;
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    int64_t frames, bytes;
    EXPECT_FALSE(DocumentSaver::CountAudio({Stretch{}}, frames, bytes));  // no index
}

TEST(XingTable, FramePositionsAndTable) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("a.mp3"), 4.0, {"-V", "0"}));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("c.mp3"), 4.0, {"-b", "128"}));
    Scanned a, c;
    ScanInto(dir.File("a.mp3"), a);
    ScanInto(dir.File("c.mp3"), c);
    // Frames 10..49 of a, then frames 0..29 of c.
    std::vector<Stretch> stretches = {
        Of(a, static_cast<int64_t>(10 * a.frameMs) + 1, static_cast<int64_t>(40 * a.frameMs) + 1),
        Of(c, 0, static_cast<int64_t>(30 * c.frameMs) + 1)};
    int64_t frames, bytes;
    ASSERT_TRUE(DocumentSaver::CountAudio(stretches, frames, bytes));
    ASSERT_EQ(frames, 70);
    const int64_t aBytes = a.index.GetFrameOffset(50) - a.index.GetFrameOffset(10);
    EXPECT_EQ(bytes, aBytes + c.index.GetFrameOffset(30) - c.index.GetFrameOffset(0));
    struct Case {
        int64_t f, position;
    };
    const Case cases[] = {
        {0, 0},
        {1, a.index.GetFrameOffset(11) - a.index.GetFrameOffset(10)},
        {39, a.index.GetFrameOffset(49) - a.index.GetFrameOffset(10)},
        {40, aBytes},
        {45, aBytes + c.index.GetFrameOffset(5) - c.index.GetFrameOffset(0)},
        {70, bytes},  // past the last frame: the end
    };
    for (const Case& k : cases) EXPECT_EQ(DocumentSaver::FramePosition(stretches, k.f), k.position) << k.f;

    uint8_t toc[100];
    ASSERT_TRUE(DocumentSaver::BuildToc(stretches, frames, bytes, toc));
    EXPECT_EQ(toc[0], 0);
    for (int i = 1; i < 100; ++i) {
        int64_t f = static_cast<int64_t>(i * 0.01 * frames);
        int64_t expected = std::min<int64_t>(255, DocumentSaver::FramePosition(stretches, f) * 256 / bytes);
        EXPECT_EQ(toc[i], expected) << i;
        EXPECT_GE(toc[i], toc[i - 1]) << i;
    }
    // The constant-rate half: entries grow evenly.
    EXPECT_NEAR(toc[80] - toc[70], 256.0 * 7 * (c.index.GetFrameOffset(1) - c.index.GetFrameOffset(0)) / bytes, 2.0);
}
