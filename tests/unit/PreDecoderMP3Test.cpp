// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/PreDecoderMP3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "MpegTestFiles.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

using testsupport::RecordingProgress;
using testsupport::TempDir;

namespace {

GraphPoint Point(int low, int high) {
    GraphPoint p;
    p.low = static_cast<uint8_t>(low);
    p.high = static_cast<uint8_t>(high);
    return p;
}

std::vector<std::pair<int, int>> Pairs(const GraphPointList& points) {
    std::vector<std::pair<int, int>> r;
    for (const auto& p : points) r.emplace_back(p.low, p.high);
    return r;
}

std::vector<std::pair<int, int>> AllPoints(const PreDecoderMP3& pre) {
    std::vector<std::pair<int, int>> r;
    for (int64_t k = 0; k < pre.GetPointCount(); ++k) r.emplace_back(pre.GetPoint(k).low, pre.GetPoint(k).high);
    return r;
}

}  // namespace

TEST(PreDecoderMP3, BlockPositions) {
    struct Case {
        int64_t frames;
        int step;
        int64_t block;
        int64_t first, last, count;  // count 0: empty
        bool isLast;
    } cases[] = {
        {250, 5, 0, 0, 245, 50, true},   // frame 249 is never decoded
        {101, 1, 0, 0, 99, 100, false},  // exactly one full block...
        {101, 1, 1, 0, 0, 0, true},      // ...and an empty last one
        {100, 1, 0, 0, 98, 99, true},
        {1000, 5, 0, 0, 495, 100, false},
        {1000, 5, 1, 500, 995, 100, true},  // ends before the last frame (999)
        {1001, 5, 2, 0, 0, 0, true},        // nothing left: the loop ends
        {1, 5, 0, 0, 0, 0, true},
        {0, 5, 0, 0, 0, 0, true},
        {1200, 1, 11, 1100, 1198, 99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + "/" + std::to_string(c.step) + "/" + std::to_string(c.block));
        bool last = false;
        auto positions = PreDecoderMP3::BlockPositions(0, c.block, c.step, c.frames, last);
        EXPECT_EQ(last, c.isLast);
        ASSERT_EQ(static_cast<int64_t>(positions.size()), c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(positions.front(), c.first);
        EXPECT_EQ(positions.back(), c.last);
        for (size_t i = 1; i < positions.size(); ++i) EXPECT_EQ(positions[i] - positions[i - 1], c.step);
    }
    bool last = false;
    auto shifted = PreDecoderMP3::BlockPositions(7, 1, 5, 10000, last);
    EXPECT_EQ(shifted.front(), 507);
    EXPECT_FALSE(last);
}

TEST(PreDecoderMP3, PointsFollowTheAudio) {
    TempDir dir;
    const std::string path = dir.File("gated.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(path, 16.0, {"-b", "128"}));  // 48 kHz, 24 ms frames
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, true, nullptr));
    PreDecoderMP3& pre = c.GetPreDecoder();
    EXPECT_EQ(pre.GetStep(), 5);
    const int64_t frames = c.GetFrameCount();
    // Every block's positions, full blocks of 100 and the last one short.
    int64_t expected = 0;
    for (int64_t b = 0;; ++b) {
        bool last = false;
        expected += static_cast<int64_t>(PreDecoderMP3::BlockPositions(0, b, 5, frames, last).size());
        if (last) break;
    }
    ASSERT_EQ(pre.GetPointCount(), expected);
    ASSERT_GT(expected, 100);  // more than one block
    // Point k is frame 5k, 120 ms apart. The decoded tone, which lags the
    // source by the coder's delay (some 30 ms), is on in [0, 1), [2, 3) ...
    // seconds; away from its edges a point is loud or silent.
    int loud = 0, silent = 0;
    for (int64_t k = 1; k < expected; ++k) {
        const double a = std::fmod(k * 5 * 24.0 - 30.0, 2000.0);
        const GraphPoint p = pre.GetPoint(k);
        const int spread = int(p.high) - int(p.low);
        if (a > 100 && a < 900) {
            EXPECT_GT(spread, 150) << "point " << k;
            ++loud;
        } else if (a > 1250 && a < 1900) {
            EXPECT_LE(spread, 6) << "point " << k;
            ++silent;
        }
    }
    EXPECT_GT(loud, 30);
    EXPECT_GT(silent, 30);
    // Reopening (as saving tags does) keeps the array.
    ASSERT_TRUE(c.Open(path, true, nullptr));
    EXPECT_EQ(pre.GetPointCount(), expected);
}

// Point k stands for frame 5k: its extremes must be those the frame decodes to
// in the whole stream. Frames decoded apart from their neighbours lose the
// bytes they borrow from the frames before them and the overlap of the
// granule before, and come out as noise.
TEST(PreDecoderMP3, PointsAreTheTrueExtremesOfTheirFrames) {
    struct Case {
        const char* name;
        std::vector<std::string> lame;
        int rate, channels;
    } cases[] = {
        {"CBR 128", {"-b", "128"}, 44100, 2},
        {"CBR 320 at 48 kHz", {"-b", "320"}, 48000, 2},
        {"VBR", {"-V", "2"}, 44100, 2},
        {"CRC, mono", {"-b", "64", "-p", "-m", "m"}, 44100, 1},
        {"MPEG-2 22050 Hz", {"-b", "48", "--resample", "22.05"}, 44100, 2},
        {"MPEG-2.5 8000 Hz", {"-V", "5", "--resample", "8"}, 44100, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("busy.mp3");
        ASSERT_TRUE(testsupport::MakeBusyMp3(path, 8.0, c.lame, c.rate, c.channels));
        const std::vector<int16_t> left = testsupport::DecodeWithMpg123(path, {"-0"});
        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(path, true, nullptr));
        const PreDecoderMP3& pre = controller.GetPreDecoder();
        const int64_t perFrame = CMP3Info::SamplesPerFrame(controller.GetScanner().GetVersionCode(), 3);
        ASSERT_GT(pre.GetPointCount(), 10);
        ASSERT_GE(static_cast<int64_t>(left.size()), ((pre.GetPointCount() - 1) * 5 + 1) * perFrame);
        int worst = 0;
        for (int64_t k = 0; k < pre.GetPointCount(); ++k) {
            const auto first = left.begin() + k * 5 * perFrame;
            const auto range = std::minmax_element(first, first + perFrame);
            // On the 8-bit scale: the top byte, 128 for silence.
            const int low = (*range.first >> 8) + 128, high = (*range.second >> 8) + 128;
            const GraphPoint p = pre.GetPoint(k);
            worst = std::max({worst, std::abs(p.low - low), std::abs(p.high - high)});
            EXPECT_LE(std::abs(p.low - low), 3) << "point " << k;
            EXPECT_LE(std::abs(p.high - high), 3) << "point " << k;
        }
        RecordProperty(c.name, worst);
    }
}

TEST(PreDecoderMP3, ThreadsChangeNeitherPointsNorProgress) {
    TempDir dir;
    const std::string shortFile = dir.File("short.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(shortFile, 30.0, {"-b", "128"}));
    const std::string path = dir.File("long.mp3");
    ASSERT_TRUE(testsupport::RepeatFrames(shortFile, path, 5));  // 150 s: 6250 frames, 13 blocks

    std::vector<std::pair<int, int>> reference;
    std::vector<int64_t> referenceProgress;
    for (int threads : {0, 1, 3}) {
        SCOPED_TRACE(threads);
        Mp3Controller c;
        c.GetPreDecoder().SetExtraThreads(threads);
        RecordingProgress progress(300);
        ASSERT_TRUE(c.Open(path, false, nullptr));  // index only
        c.GetPreDecoder().SetStep(5);
        c.GetPreDecoder().SetProgress(&progress);
        ASSERT_TRUE(c.GetPreDecoder().Decode(0));
        auto points = AllPoints(c.GetPreDecoder());
        ASSERT_EQ(static_cast<int64_t>(points.size()),
                  (c.GetFrameCount() - 2) / 5 + 1);  // frames 0, 5 ... below the last
        // Every tenth block from block 10 on, then the end of the stage.
        const int64_t size = c.GetInfo()->fileSize;
        const std::vector<int64_t> expected = {300 + c.GetFrameOffset(1000 * 5) * 100 / size, 400};
        EXPECT_EQ(progress.values, expected);
        EXPECT_EQ(progress.queued, 0);
        if (threads == 0) {
            reference = points;
            referenceProgress = progress.values;
        } else {
            EXPECT_EQ(points, reference);
            EXPECT_EQ(progress.values, referenceProgress);
        }
    }
}

TEST(PreDecoderMP3, StepOneDecodesFramesContiguously) {
    TempDir dir;
    const std::string path = dir.File("gated.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(path, 6.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    PreDecoderMP3& pre = c.GetPreDecoder();
    ASSERT_EQ(pre.GetStep(), 1);
    ASSERT_TRUE(pre.Decode(0));
    EXPECT_EQ(pre.GetPointCount(), c.GetFrameCount() - 1);
    // One point per frame: the tone's edges are sharp.
    EXPECT_GT(int(pre.GetPoint(20).high) - int(pre.GetPoint(20).low), 150);  // 480 ms
    EXPECT_LE(int(pre.GetPoint(62).high) - int(pre.GetPoint(62).low), 4);    // 1488 ms
    // Step 1 serves views down to 15 ms per point from the array.
    GraphPointList points;
    ASSERT_TRUE(c.GetGraphData(0, 2400, points, 100, 24.0));
    ASSERT_EQ(points.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(points[i].low, pre.GetPoint(i).low);
        EXPECT_EQ(points[i].high, pre.GetPoint(i).high);
    }
}

TEST(PreDecoderMP3, FilesWithoutFramesGiveNoPointsButEndTheStage) {
    TempDir dir;
    const std::string source = dir.File("source.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source, 1.0, {"-b", "128", "-t"}, 48000));
    auto bytes = testsupport::ReadFileBytes(source);
    // One frame only.
    const std::string one = dir.File("one.mp3");
    testsupport::WriteFileBytes(one, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 384));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(one, false, nullptr));
    ASSERT_EQ(c.GetFrameCount(), 1);
    RecordingProgress progress(700);
    c.GetPreDecoder().SetProgress(&progress);
    ASSERT_TRUE(c.GetPreDecoder().Decode(0));
    EXPECT_EQ(c.GetPreDecoder().GetPointCount(), 0);
    EXPECT_EQ(progress.values, std::vector<int64_t>{800});
    EXPECT_EQ(c.GetPreDecoder().GetOverallRange(), std::make_pair(-1, -1));
}

TEST(PreDecoderMP3, CancellationGateStopsTheDecode) {
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 5.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    PreDecoderMP3& pre = c.GetPreDecoder();
    pre.SetStep(5);
    int exitCode = -1;
    {
        std::lock_guard<std::mutex> gate(pre.CancelGate());
        std::thread t([&] { exitCode = pre.Entry(); });
        t.join();
    }
    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(pre.GetPointCount(), 0);  // the data lock was given back
    std::thread t([&] { exitCode = pre.Entry(); });
    t.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_GT(pre.GetPointCount(), 0);
}

TEST(PreDecoderMP3, AppendedPointsAndTheOverallRange) {
    Mp3Controller c;
    PreDecoderMP3& pre = c.GetPreDecoder();
    EXPECT_EQ(pre.GetOverallRange(), std::make_pair(-1, -1));
    pre.AppendPoints({});
    EXPECT_EQ(pre.GetPointCount(), 0);
    pre.AppendPoints({Point(100, 150), Point(90, 140), Point(120, 200)});
    EXPECT_EQ(pre.GetPointCount(), 3);
    EXPECT_EQ(pre.GetOverallRange(), std::make_pair(90, 200));
    // Computed once: later points do not change it.
    pre.AppendPoints({Point(0, 255)});
    EXPECT_EQ(pre.GetPointCount(), 4);
    EXPECT_EQ(pre.GetOverallRange(), std::make_pair(90, 200));
    EXPECT_EQ(pre.GetPoint(3).low, 0);
    EXPECT_EQ(pre.GetPoint(4).low, 128);  // out of range: silence
    EXPECT_EQ(pre.GetPoint(-1).high, 128);
}

TEST(PreDecoderMP3, RangePointsCombineAndRepeatTheLast) {
    Mp3Controller c;
    PreDecoderMP3& pre = c.GetPreDecoder();
    pre.SetStep(5);
    GraphPointList out;
    EXPECT_FALSE(pre.AppendRangePoints(0, 1000, 10, 20.0, out));  // nothing to draw from
    // Points of 100 ms each (step 5 x 20 ms frames).
    pre.AppendPoints({Point(100, 110), Point(50, 120), Point(90, 200), Point(128, 128), Point(10, 20)});
    struct Case {
        int64_t start, end, count;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {0, 500, 5, {{100, 110}, {50, 120}, {90, 200}, {128, 128}, {10, 20}}},
        {0, 500, 2, {{50, 120}, {10, 200}}},    // 250 ms per column: points 0-1, then 2-4
        {0, 1000, 2, {{10, 200}, {10, 20}}},    // past the end: the last point
        {250, 300, 2, {{90, 200}, {90, 200}}},  // narrower than a point: the point itself
        {900, 1300, 2, {{10, 20}, {10, 20}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.start) + "-" + std::to_string(k.end) + "/" + std::to_string(k.count));
        out.assign(1, Point(1, 2));  // appended to what is there
        ASSERT_TRUE(pre.AppendRangePoints(k.start, k.end, k.count, 20.0, out));
        auto got = Pairs(out);
        ASSERT_EQ(got.front(), std::make_pair(1, 2));
        const std::vector<std::pair<int, int>> columns(got.begin() + 1, got.end());
        EXPECT_EQ(columns, k.expected);
    }
}
