// SPDX-License-Identifier: GPL-3.0-or-later
// The Xing frame's counts and table of contents, computed from the frame
// indexes of real encoded files.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/editing/MpegOutput.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

using testsupport::TempDir;

namespace {

std::shared_ptr<Mp3Controller> OpenMpeg(const std::string& path) {
    auto mpeg = std::make_shared<Mp3Controller>();
    if (!mpeg->Open(path, false, nullptr) || mpeg->GetFrameCount() <= 10) return nullptr;
    return mpeg;
}

// The stretch of source between its frame edges from and to.
Segment Frames(const std::shared_ptr<Mp3Controller>& source, int64_t from, int64_t to) {
    const int64_t start = source->MsAtFrameEdge(from);
    return Segment{source, start, source->MsAtFrameEdge(to) - start};
}

// Frames whole, as the edges say: no lead frames, no LAME tag.
MpegLayout Plan(const std::vector<Segment>& segments) {
    MpegPlanOptions options;
    options.repairJunctions = false;
    options.exactEdges = false;
    MpegLayout layout;
    EXPECT_TRUE(PlanMpegOutput(segments, options, layout));
    return layout;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) { return CMP3Info::HeaderValue(b.data() + at); }

}  // namespace

TEST(XingTable, CountsAreWhatTheStretchesCopy) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    // Without a LAME tag: frame edge 0 is the timeline's start.
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("v.mp3"), 6.0, {"-V", "2", "-t"}));
    auto v = OpenMpeg(dir.File("v.mp3"));
    ASSERT_TRUE(v);
    const int64_t count = v->GetFrameCount();
    const int64_t size = testsupport::FileSize(dir.File("v.mp3"));
    auto offset = [&](int64_t n) { return v->GetFrameOffset(n); };
    const int64_t duration = v->GetInfo()->durationMs;

    struct Case {
        const char* name;
        std::vector<Segment> segments;
        int64_t frames, bytes;
    };
    const Case cases[] = {
        // The whole source: every frame and everything after the last frame start.
        {"whole", {Frames(v, 0, count)}, count, size - offset(0)},
        // Cut at edge 40: the two halves meet there and add up to the whole.
        {"head", {Frames(v, 0, 40)}, 40, offset(40) - offset(0)},
        {"tail", {Frames(v, 40, count)}, count - 40, size - offset(40)},
        {"both", {Frames(v, 0, 40), Frames(v, 40, count)}, count, size - offset(0)},
        // A range deleted from the middle: frames 20..59 are missing.
        {"delete", {Frames(v, 0, 20), Frames(v, 60, count)}, count - 40, offset(20) - offset(0) + size - offset(60)},
        // Inside one frame, away from its edges: nothing.
        {"sliver", {Segment{v, v->MsAtFrameEdge(5) + 8, 4}}, 0, 0},
        // Starting past the end: nothing.
        {"past the end", {Segment{v, duration + 1000, 5000}}, 0, 0},
    };
    for (const Case& c : cases) {
        const MpegLayout layout = Plan(c.segments);
        EXPECT_EQ(layout.FrameCount(), c.frames) << c.name;
        EXPECT_EQ(layout.AudioBytes(), c.bytes) << c.name;
    }
    MpegLayout layout;
    EXPECT_FALSE(PlanMpegOutput({Segment{}}, MpegPlanOptions(), layout));  // no source
}

TEST(XingTable, FramePositionsAndTable) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("a.mp3"), 4.0, {"-V", "0", "-t"}));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("c.mp3"), 4.0, {"-b", "128", "-t"}));
    auto a = OpenMpeg(dir.File("a.mp3"));
    auto c = OpenMpeg(dir.File("c.mp3"));
    ASSERT_TRUE(a && c);
    // Frames 10..49 of a, then frames 0..29 of c.
    const MpegLayout layout = Plan({Frames(a, 10, 50), Frames(c, 0, 30)});
    const int64_t frames = layout.FrameCount(), bytes = layout.AudioBytes();
    ASSERT_EQ(frames, 70);
    const int64_t aBytes = a->GetFrameOffset(50) - a->GetFrameOffset(10);
    EXPECT_EQ(bytes, aBytes + c->GetFrameOffset(30) - c->GetFrameOffset(0));
    struct Case {
        int64_t f, position;
    };
    const Case cases[] = {
        {0, 0},
        {1, a->GetFrameOffset(11) - a->GetFrameOffset(10)},
        {39, a->GetFrameOffset(49) - a->GetFrameOffset(10)},
        {40, aBytes},
        {45, aBytes + c->GetFrameOffset(5) - c->GetFrameOffset(0)},
        {70, bytes},  // past the last frame: the end
    };
    for (const Case& k : cases) EXPECT_EQ(layout.FramePosition(k.f), k.position) << k.f;

    // Two bit rates: a "Xing" frame whose table is read from those positions.
    ASSERT_TRUE(layout.vbr);
    const std::vector<uint8_t> header = MakeHeaderFrame(layout);
    const size_t at = static_cast<size_t>(CMP3Info::XingTagOffset(CMP3Info::HeaderValue(header.data())));
    ASSERT_GE(header.size(), at + 116);
    EXPECT_EQ(std::string(header.begin() + at, header.begin() + at + 4), "Xing");
    EXPECT_EQ(Be32(header, at + 8), uint32_t(frames));
    EXPECT_EQ(Be32(header, at + 12), uint32_t(bytes + static_cast<int64_t>(header.size())));
    const uint8_t* toc = header.data() + at + 16;
    EXPECT_EQ(toc[0], 0);
    for (int i = 1; i < 100; ++i) {
        const int64_t f = static_cast<int64_t>(i * 0.01 * frames);
        const int64_t expected = std::min<int64_t>(255, layout.FramePosition(f) * 256 / bytes);
        EXPECT_EQ(toc[i], expected) << i;
        EXPECT_GE(toc[i], toc[i - 1]) << i;
    }
    // The constant-rate half: entries grow evenly.
    EXPECT_NEAR(toc[80] - toc[70], 256.0 * 7 * (c->GetFrameOffset(1) - c->GetFrameOffset(0)) / bytes, 2.0);

    // One bit rate (frames of c alone): no header frame is needed.
    const MpegLayout cbr = Plan({Frames(c, 5, 60)});
    EXPECT_FALSE(cbr.vbr);
    EXPECT_FALSE(cbr.header);
}
