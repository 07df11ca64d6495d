// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "playback/PlayRing.h"

TEST(PlayRing, ScalesSamplesTowardZero) {
    struct Case {
        int16_t sample;
        double volume;
        int16_t expected;
    };
    // Uneven halves go down, not toward zero: 1 at 0.5 gives 0, but -1 gives -1. A negative sample
    // at volume 0 gives -1 as well.
    const Case cases[] = {
        {-1, 0.5, -1},         {-32768, 0.5, -16384}, {32767, 0.5, 16383}, {1, 0.5, 0},
        {-2, 0.5, -1},         {100, 0.75, 75},       {-100, 0.75, -75},   {32767, 1.0, 32767},
        {-32768, 1.0, -32768}, {12345, 0.0, 0},       {-12345, 0.0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayRing::Scale(c.sample, c.volume), c.expected) << c.sample << " at " << c.volume;
}

TEST(PlayRing, HandsOutWhatWasWrittenAndSilenceAfter) {
    PlayRing ring;
    EXPECT_DOUBLE_EQ(ring.GetVolume(), 0.75);
    ring.SetVolume(1.5);
    EXPECT_DOUBLE_EQ(ring.GetVolume(), 1.0);
    ring.SetVolume(-1);
    EXPECT_DOUBLE_EQ(ring.GetVolume(), 0.0);
    ring.SetVolume(0.5);

    // Around the end of the storage several times.
    std::vector<StereoFrame> in(70000), out(1024);
    // Both counters run on through all rounds, so one lost or repeated frame would upset every
    // later comparison. They wrap from 32767 to -32768, as 70000 frames exceed the int16 range.
    int16_t next = 0, expected = 0;
    for (int round = 0; round < 5; ++round) {
        for (StereoFrame& f : in) f = {next, static_cast<int16_t>(-next)}, next = static_cast<int16_t>(next + 1);
        ASSERT_EQ(ring.Write(in.data(), static_cast<int>(in.size())), 70000);
        EXPECT_EQ(ring.Available(), 70000);
        EXPECT_EQ(ring.Room(), PlayRing::kCapacity - 1 - 70000);
        int left = 70000;
        while (left > 0) {
            const int got = ring.Read(out.data(), 1024);
            // 70000 is 68 full reads and a last one of 368 frames.
            ASSERT_EQ(got, std::min(left, 1024));
            for (int i = 0; i < got; ++i) {
                ASSERT_EQ(out[i].left, PlayRing::Scale(expected, 0.5));
                ASSERT_EQ(out[i].right, PlayRing::Scale(static_cast<int16_t>(-expected), 0.5));
                expected = static_cast<int16_t>(expected + 1);
            }
            // out still holds the previous read, so zeros here show that Read itself filled the
            // remaining 656 frames.
            for (int i = got; i < 1024; ++i) ASSERT_TRUE(out[i].left == 0 && out[i].right == 0);
            left -= got;
        }
        EXPECT_TRUE(ring.Empty());
    }
    // Never filled completely: the last slot stays free, so a full ring is not empty.
    std::vector<StereoFrame> many(PlayRing::kCapacity + 10);
    // The ring is empty at this point; Write takes what fits and returns that count, leaving the
    // last 11 frames out.
    EXPECT_EQ(ring.Write(many.data(), static_cast<int>(many.size())), PlayRing::kCapacity - 1);
    EXPECT_EQ(ring.Available(), PlayRing::kCapacity - 1);
    EXPECT_FALSE(ring.Empty());
}

// One writer and one reader on two threads, as the player thread and the
// audio callback: every frame arrives once and in order.
TEST(PlayRing, CarriesFramesBetweenTwoThreads) {
    PlayRing ring;
    // At 1.0 samples pass unchanged; the default of 0.75 would alter the numbers checked below.
    ring.SetVolume(1.0);
    constexpr int kTotal = 2000000;
    std::thread writer([&] {
        std::vector<StereoFrame> chunk(5000);
        int sent = 0;
        while (sent < kTotal) {
            // Only this thread adds frames, so the room can only grow between this check and the
            // Write.
            const int n = std::min({ring.Room(), 5000, kTotal - sent});
            // The mask keeps the frame number within 0 to 32767, and the constant 1 on the right
            // tells a written frame from silence.
            for (int i = 0; i < n; ++i) chunk[i] = {static_cast<int16_t>((sent + i) & 0x7FFF), 1};
            sent += ring.Write(chunk.data(), n);
            if (n == 0) std::this_thread::yield();
        }
    });
    std::vector<StereoFrame> out(1024);
    int received = 0;
    // Collected in a flag because a failed ASSERT would leave the test before the join, and
    // destroying a joinable std::thread terminates the program.
    bool inOrder = true;
    while (received < kTotal) {
        const int got = ring.Read(out.data(), 1024);
        for (int i = 0; i < got; ++i)
            inOrder = inOrder && out[i].left == ((received + i) & 0x7FFF) && out[i].right == 1;
        received += got;
        if (got == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(ring.Empty());
}
