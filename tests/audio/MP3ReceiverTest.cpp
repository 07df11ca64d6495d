// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's own arithmetic: chunk conversion, waveform points and the
// pre-recording buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recording/MP3Receiver.h"
#include "recording/PreRecordBuffer.h"

namespace {

// Each case fills its chunk with one value for the first channel and another for the rest, so the
// first output frame shows level and channel order, and the size shows the resampling.
TEST(ChunkConversion, EveryFormatBecomes44100HzStereo16Bit) {
    struct Case {
        const char* what;
        CaptureFormat format;
        int frames;
        size_t wantFrames;
    };
    // The wanted counts fit the span from first to last input frame: 2205 frames at 22050 Hz are
    // 2204 steps, which become 4408 steps and so 4409 frames.
    const Case cases[] = {
        {"line capture", {44100, 2, 2, CaptureFormat::kInteger}, 4410, 4410},
        {"48000 Hz float", {48000, 4, 2, CaptureFormat::kFloat}, 4800, 4410},
        {"mono integer", {44100, 2, 1, CaptureFormat::kInteger}, 441, 441},
        {"six float channels", {44100, 4, 6, CaptureFormat::kFloat}, 100, 100},
        {"22050 Hz", {22050, 2, 2, CaptureFormat::kInteger}, 2205, 4409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.frames) * c.format.FrameBytes());
        for (int f = 0; f < c.frames; ++f) {
            for (uint32_t ch = 0; ch < c.format.channels; ++ch) {
                uint8_t* at = &bytes[f * c.format.FrameBytes() + ch * c.format.bytesPerSample];
                if (c.format.sampleKind == CaptureFormat::kFloat) {
                    const float v = ch == 0 ? 0.5f : -0.25f;
                    std::memcpy(at, &v, 4);
                } else {
                    const int16_t v = ch == 0 ? 1000 : -2000;
                    std::memcpy(at, &v, 2);
                }
            }
        }
        std::vector<int16_t> out;
        ASSERT_TRUE(MP3Receiver::Convert(bytes.data(), static_cast<int64_t>(bytes.size()), c.format, out));
        ASSERT_EQ(out.size(), c.wantFrames * 2);
        const bool mono = c.format.channels == 1;
        if (c.format.sampleKind == CaptureFormat::kFloat) {
            // Scaling by 32767 with the fraction cut: 0.5 gives 16383.5 and then 16383, -0.25
            // gives -8191.75 and then -8191.
            EXPECT_EQ(out[0], 16383);
            EXPECT_EQ(out[1], -8191);
        } else {
            EXPECT_EQ(out[0], 1000);
            EXPECT_EQ(out[1], mono ? 1000 : -2000);  // mono goes to both channels
        }
    }
}

TEST(ChunkConversion, UnknownSampleKindsAndLoudFloatsAreHandled) {
    std::vector<uint8_t> bytes(400, 0);
    std::vector<int16_t> out;
    // 400 bytes hold 100 whole frames, so this refusal comes from the sample kind and the next
    // from the zero channels; the third chunk is shorter than one 4-byte frame.
    EXPECT_FALSE(MP3Receiver::Convert(bytes.data(), 400, {44100, 2, 2, 2}, out));
    EXPECT_FALSE(MP3Receiver::Convert(bytes.data(), 400, {44100, 2, 0, CaptureFormat::kInteger}, out));
    EXPECT_FALSE(MP3Receiver::Convert(bytes.data(), 3, {44100, 2, 2, CaptureFormat::kInteger}, out));
    const float loud[2] = {2.0f, -2.0f};
    ASSERT_TRUE(MP3Receiver::Convert(loud, 8, {44100, 4, 2, CaptureFormat::kFloat}, out));
    // Samples beyond full scale stop at the int16 limits instead of wrapping around to the other
    // sign.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST(WaveformPoints, EachFrameGetsOnePointWithTheRangeOfItsShare) {
    // Left samples: silence, then a loud stretch.
    std::vector<int16_t> pcm;
    for (int i = 0; i < 400; ++i) {
        const int16_t v = i < 200 ? 0 : (i % 2 ? 30000 : -30000);
        pcm.push_back(v);
        pcm.push_back(0);
    }
    std::vector<uint8_t> wave;
    MP3Receiver::WaveSamples(pcm, wave);
    ASSERT_EQ(wave.size(), 400u);
    EXPECT_EQ(wave[0], 128);
    // 7 does not divide the 400 samples and 1000 exceeds them, yet the list must still have
    // exactly n points.
    for (int n : {1, 2, 4, 7, 399, 400, 1000}) {
        SCOPED_TRACE(n);
        const GraphPointList points = MP3Receiver::MakePoints(wave, n);
        ASSERT_EQ(points.size(), static_cast<size_t>(n));
    }
    const GraphPointList two = MP3Receiver::MakePoints(wave, 2);
    // The first point covers samples 0 to 199. Sample 200 is already -30000, so a share reaching
    // one sample too far would pull low away from 128.
    EXPECT_EQ(two[0].low, 128);
    EXPECT_EQ(two[0].high, 128);
    EXPECT_LT(two[1].low, 20);
    EXPECT_GT(two[1].high, 235);
}

TEST(PreRecordBufferTest, KeepsTheLatestChunksWithinItsLimitInOrder) {
    PreRecordBuffer buffer;
    buffer.SetLimit(1000);
    // Each chunk is 100 ms with its own number as MP3 byte, so of 2500 ms the last ten chunks, 15
    // to 24, remain.
    for (uint8_t i = 0; i < 25; ++i) buffer.Add(100, {i}, {i, i});
    EXPECT_EQ(buffer.DurationMs(), 1000);
    EXPECT_EQ(buffer.ChunkCount(), 10u);
    std::vector<uint8_t> mp3, wave;
    buffer.TakeAll(mp3, wave);
    EXPECT_EQ(mp3, (std::vector<uint8_t>{15, 16, 17, 18, 19, 20, 21, 22, 23, 24}));
    EXPECT_EQ(wave.size(), 20u);
    EXPECT_EQ(buffer.ChunkCount(), 10u) << "taking the chunks must not empty the buffer";

    // A chunk over the limit by a little drops the oldest.
    buffer.Add(150, {99}, {});
    // 1000 + 150 ms is over the limit, and so is 1050 after one drop; a second 100 ms chunk has to
    // go, which leaves 950.
    EXPECT_EQ(buffer.DurationMs(), 950);
    buffer.SetLimit(50);
    buffer.Add(100, {100}, {});
    // A chunk longer than the whole limit is not kept either, even when it is the newest.
    EXPECT_EQ(buffer.ChunkCount(), 0u);
    buffer.Clear();
    buffer.TakeAll(mp3, wave);
    // mp3 still held ten bytes from the first call, so TakeAll must replace the contents of its
    // outputs, not append to them.
    EXPECT_TRUE(mp3.empty());
}

}  // namespace
