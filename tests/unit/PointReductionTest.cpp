// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/PointReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {
// Turns points into plain pairs that gtest can compare and print. It also checks that no mark is
// set on a point, so each comparison made through it covers the marks too.
std::vector<std::pair<int, int>> Pairs(const GraphPointList& points) {
    std::vector<std::pair<int, int>> r;
    for (const auto& p : points) {
        r.emplace_back(p.low, p.high);
        EXPECT_FALSE(p.selectionStartMark || p.selectionEndMark || p.cursorMark);
    }
    return r;
}
}  // namespace

TEST(ReducePoints, ThousandBytesToTenPointsSplitAtEveryHundred) {
    // Byte i holds i / 100 * 10 + (i % 7): each hundred has its own range, so a
    // point boundary in the wrong place changes a low or a high.
    std::vector<uint8_t> bytes(1000);
    // Any hundred bytes in a row run through all of 0 to 6, so hundred k spans exactly k * 10 to k
    // * 10 + 6. The largest value is 96, which fits a byte, and neighbouring ranges never overlap.
    for (int i = 0; i < 1000; ++i) bytes[i] = static_cast<uint8_t>(i / 100 * 10 + i % 7);
    GraphPointList out;
    ASSERT_TRUE(ReducePoints(bytes.data(), 1000, out, 10));
    std::vector<std::pair<int, int>> expected;
    for (int k = 0; k < 10; ++k) expected.emplace_back(k * 10, k * 10 + 6);
    EXPECT_EQ(Pairs(out), expected);
}

TEST(ReducePoints, FewerBytesThanPointsGivesOnePointPerByte) {
    const uint8_t bytes[3] = {10, 200, 128};
    GraphPointList out;
    ASSERT_TRUE(ReducePoints(bytes, 3, out, 10));
    // Ten points were asked for and three come back: the list is not padded, so callers must go by
    // its size and not by the count they passed.
    EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, int>>{{10, 10}, {200, 200}, {128, 128}}));
}

TEST(ReducePoints, NoBytesLeavesTheOutputUntouched) {
    // The two points and the low of 1 are there beforehand, so that clearing, resizing or
    // overwriting the list would show.
    GraphPointList out(2);
    out[0].low = 1;
    const uint8_t byte = 5;
    EXPECT_FALSE(ReducePoints(&byte, 0, out, 4));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].low, 1);
}

TEST(ReducePoints, UnevenRatioKeepsEveryByteInSomePoint) {
    // 10 bytes to 3 points: boundaries at 3.33 and 6.67, i.e. bytes 4 and 7.
    const uint8_t bytes[10] = {100, 101, 102, 103, 50, 51, 52, 200, 201, 202};
    GraphPointList out;
    ASSERT_TRUE(ReducePoints(bytes, 10, out, 3));
    EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, int>>{{100, 103}, {50, 52}, {200, 202}}));
}

namespace {
// Builds a description with just the fields set here. With the default tag samples count as
// integers; the float test passes other tags.
FormatInfo Wave(int bits, int channels, int formatTag = 1) {
    FormatInfo f;
    f.kind = kKindWave;
    f.bitsPerSample = static_cast<uint16_t>(bits);
    f.channels = static_cast<uint16_t>(channels);
    f.formatTag = static_cast<uint16_t>(formatTag);
    return f;
}
}  // namespace

// The expected value is the sample's signed top byte plus 128; lower bytes do not matter. For 24
// bits, 0xC0 is -64 and gives 64, or 0x40. 8-bit samples are unsigned already and pass unchanged.
TEST(ReduceWavePoints, SampleValuesMapToTheUnsignedScale) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;  // one sample frame, little-endian
        int bits, channels;
        int expected;
    } cases[] = {
        {"16-bit zero", {0x00, 0x00}, 16, 1, 128},
        {"16-bit max", {0xFF, 0x7F}, 16, 1, 255},
        {"16-bit min", {0x00, 0x80}, 16, 1, 0},
        {"8-bit silence stays", {0x80}, 8, 1, 128},
        {"8-bit taken as is", {0x17}, 8, 1, 0x17},
        {"24-bit top byte", {0x12, 0x34, 0xC0}, 24, 1, 0x40},
        {"32-bit top byte", {0, 0, 0, 0x40}, 32, 1, 0xC0},
        {"stereo: first channel only", {0x00, 0x80, 0xFF, 0x7F}, 16, 2, 0},
    };
    for (const auto& c : cases) {
        GraphPointList out;
        ASSERT_TRUE(
            ReduceWavePoints(c.frame.data(), static_cast<int64_t>(c.frame.size()), out, 1, Wave(c.bits, c.channels)))
            << c.what;
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].low, c.expected) << c.what;
        EXPECT_EQ(out[0].high, c.expected) << c.what;
    }
}

// Float samples sit on the point scale where 16-bit integers of the same level
// sit: full scale +-1.0 is full scale, not twice it.
TEST(ReduceWavePoints, FloatSamplesMeetIntegerFullScale) {
    struct Case {
        float sample;
        int16_t same;  // the 16-bit sample of the same level
    };
    // The integers are the float times 32768, rounded down and held to the 16-bit range: -0.355
    // gives -11632.64, so -11633, while 1.0 would give 32768 and stops at 32767. Values far
    // outside, such as 1e30, must end at full scale and not wrap round.
    const Case cases[] = {
        {0.0f, 0},       {0.25f, 8192},     {-0.25f, -8192}, {0.5f, 16384},    {-0.5f, -16384},
        {0.355f, 11632}, {-0.355f, -11633}, {1.0f, 32767},   {-1.0f, -32768},  {0.999f, 32735},
        {1.5f, 32767},   {-1.5f, -32768},   {1e30f, 32767},  {-1e30f, -32768},
    };
    for (int tag : {3, 0xFFFE}) {
        for (const Case& c : cases) {
            uint8_t f[4], i[2];
            std::memcpy(f, &c.sample, 4);
            std::memcpy(i, &c.same, 2);
            GraphPointList fromFloat, fromInt;
            ASSERT_TRUE(ReduceWavePoints(f, 4, fromFloat, 1, Wave(32, 1, tag)));
            ASSERT_TRUE(ReduceWavePoints(i, 2, fromInt, 1, Wave(16, 1)));
            // Only the 8-bit results are compared, so a difference in the low byte shows only
            // where it crosses a step of 256.
            EXPECT_EQ(Pairs(fromFloat), Pairs(fromInt)) << "tag " << tag << ", sample " << c.sample;
        }
        // Not a number has no level: silence.
        const float nan = std::nanf("");
        uint8_t bytes[4];
        std::memcpy(bytes, &nan, 4);
        GraphPointList out;
        ASSERT_TRUE(ReduceWavePoints(bytes, 4, out, 1, Wave(32, 1, tag)));
        EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, int>>{{128, 128}})) << "tag " << tag;
    }
}

TEST(ReduceWavePoints, PointsSplitByByteOffsetOfFrames) {
    // 8 stereo 16-bit frames (32 bytes) into 2 points: the second point starts at byte 16, frame 4.
    std::vector<uint8_t> bytes;
    const int tops[8] = {0x10, 0x20, 0x30, 0x40, 0x70, 0x60, 0x50, 0x7F};
    for (int t : tops) {
        // The right channel is at its minimum, which maps to 0. Reading it by mistake would pull
        // the low of a point down to 0.
        bytes.insert(bytes.end(), {0x00, static_cast<uint8_t>(t), 0x00, 0x80});  // right channel ignored
    }
    GraphPointList out;
    ASSERT_TRUE(ReduceWavePoints(bytes.data(), static_cast<int64_t>(bytes.size()), out, 2, Wave(16, 2)));
    // Each top byte moves up by 0x80: 0x10 to 0x40 become 0x90 to 0xC0, and the second half, with
    // 0x50 as its lowest, becomes 0xD0 to 0xFF.
    EXPECT_EQ(Pairs(out), (std::vector<std::pair<int, int>>{{0x90, 0xC0}, {0xD0, 0xFF}}));
}

TEST(ReduceWavePoints, RefusesWhatItCannotRead) {
    const uint8_t bytes[8] = {};
    // The one point already in the list must survive every refusal below.
    GraphPointList out(1);
    EXPECT_FALSE(ReduceWavePoints(bytes, 0, out, 1, Wave(16, 1)));
    EXPECT_FALSE(ReduceWavePoints(bytes, 8, out, 1, Wave(7, 1)));   // below one byte
    EXPECT_FALSE(ReduceWavePoints(bytes, 8, out, 1, Wave(40, 1)));  // 5 bytes
    EXPECT_FALSE(ReduceWavePoints(bytes, 8, out, 1, Wave(16, 0)));  // no channels
    EXPECT_FALSE(ReduceWavePoints(bytes, 1, out, 1, Wave(16, 1)));  // not one whole sample
    EXPECT_EQ(out.size(), 1u);
}

TEST(ReduceWavePoints, TrailingPartialFrameIsNotRead) {
    // 3 bytes of 16-bit mono: one whole sample and half of the next; the half is ignored.
    const uint8_t bytes[3] = {0x00, 0x10, 0x7F};
    GraphPointList out;
    // Two points are asked for, but one whole sample can fill only one.
    ASSERT_TRUE(ReduceWavePoints(bytes, 3, out, 2, Wave(16, 1)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].low, 0x90);
    EXPECT_EQ(out[0].high, 0x90);
}

namespace {
// The reduction written out byte by byte, as a reference.
GraphPointList ReduceByteByByte(const std::vector<uint8_t>& bytes, int64_t count) {
    GraphPointList out;
    const int64_t n = static_cast<int64_t>(bytes.size());
    const double ratio = static_cast<double>(n) / static_cast<double>(count);
    // Reads the first byte unconditionally, so the input must not be empty.
    uint8_t low = bytes[0], high = bytes[0];
    int64_t j = 1;
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t v = bytes[i];
        // Point j starts at the first byte whose index is at least j * ratio. The test comes
        // before the byte is merged, so that byte opens the new point. With 10 bytes and 3 points,
        // bytes 4 and 7 close the points before them.
        if (static_cast<double>(j) * ratio <= static_cast<double>(i)) {
            GraphPoint p;
            p.low = low;
            p.high = high;
            out.push_back(p);
            ++j;
            low = high = v;
        }
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // No later byte closes the last point, so it is added here.
    if (static_cast<int64_t>(out.size()) < count) {
        GraphPoint p;
        p.low = low;
        p.high = high;
        out.push_back(p);
    }
    return out;
}
}  // namespace

TEST(ReducePoints, SameAsTakingOneByteAtATime) {
    // The fixed seed gives the same rounds on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        // The first 200 rounds use 1 to 50 bytes, the others up to 30000. There is always at least
        // one, since ReducePoints refuses none. Every third round may ask for more points than
        // bytes, up to 2n + 3; the others stay at a seventh of n or below, but at least one.
        const int64_t n = 1 + static_cast<int64_t>(rng() % (round < 200 ? 50 : 30000));
        const int64_t count =
            1 + static_cast<int64_t>(rng() % (round % 3 == 0 ? n * 2 + 3 : std::max<int64_t>(n / 7, 1)));
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        GraphPointList got;
        ASSERT_TRUE(ReducePoints(bytes.data(), n, got, count));
        const GraphPointList expected = ReduceByteByByte(bytes, count);
        ASSERT_EQ(Pairs(got), Pairs(expected)) << "n " << n << ", count " << count;
    }
}
