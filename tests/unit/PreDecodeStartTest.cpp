// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform of a file's first frames: nothing may leak into them from later in the file.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"

namespace {
int Spread(const GraphPoint& p) { return p.high - p.low; }
}  // namespace

// A second of silence, then a loud tone: with pre-decoding at every fifth frame,
// the first block's points once showed the tone, because the decoder was primed
// with frames from a second into the file before it decoded frame 0.
TEST(PreDecodeStart, SilentStartStaysSilent) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("lame")) SKIP_MISSING() << "sox and lame are needed";
    testsupport::TempDir dir;
    const std::string silence = dir.File("s.wav"), tone = dir.File("t.wav"), both = dir.File("b.wav");
    const std::string mp3 = dir.File("b.mp3");
    ASSERT_EQ(testsupport::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", silence, "trim", "0", "1"}).exitCode,
              0);
    ASSERT_EQ(testsupport::Run(
                  {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1", "sine", "440", "vol", "0.9"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::Run({"sox", silence, tone, both}).exitCode, 0);
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "192", both, mp3}).exitCode, 0);

    Mp3Controller c;
    ASSERT_TRUE(c.Open(mp3, true, nullptr));
    PreDecoderMP3& pre = c.GetPreDecoder();
    ASSERT_EQ(pre.GetStep(), 5);
    ASSERT_GT(pre.GetPointCount(), 12);
    // Points of frames 0 to 34 (0 to 914 ms) are silence; points from frame 45 on are tone.
    for (int64_t k = 0; k < 7; ++k) EXPECT_LE(Spread(pre.GetPoint(k)), 4) << "point " << k;
    for (int64_t k = 9; k < 14; ++k) EXPECT_GT(Spread(pre.GetPoint(k)), 150) << "point " << k;
}
