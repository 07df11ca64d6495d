// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioTestSupport.h"
#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/WavParser.h"
#include "playback/DecoderSlot.h"
#include "playback/MP3Decoder.h"
#include "playback/WAVDecoder.h"

using audiotest::DecodeSegments;
using audiotest::TestDocument;
using testsupport::TempDir;

namespace {

// A WAVE file's sample frames as the table of conversions turns them into stereo frames.
std::vector<StereoFrame> WaveFrames(const std::string& path) {
    const std::vector<uint8_t> file = testsupport::ReadFileBytes(path);
    WavParser parser;
    if (!parser.Open(path, false, nullptr)) return {};
    const FormatInfo& info = *parser.GetInfo();
    const int width = info.bitsPerSample / 8;
    const bool isFloat = info.formatTag == 3;
    const int block = info.channels * width;
    std::vector<StereoFrame> frames;
    for (int64_t at = info.dataOffset; at + block <= parser.DataEnd(); at += block) {
        const uint8_t* p = file.data() + at;
        const int16_t left = WAVDecoder::ConvertSample(p, width, isFloat);
        const int16_t right = info.channels > 1 ? WAVDecoder::ConvertSample(p + width, width, isFloat) : left;
        frames.push_back({left, right});
    }
    return frames;
}

int MaxDifference(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b, size_t from, size_t to) {
    int worst = 0;
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        worst = std::max({worst, std::abs(a[i].left - b[i].left), std::abs(a[i].right - b[i].right)});
    return worst;
}

bool SameFrames(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)) == 0);
}

}  // namespace

TEST(WAVDecoder, ConvertsEachSampleWidth) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool isFloat;
        int16_t expected;
    };
    auto floatBytes = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    const Case cases[] = {
        {{0x80}, false, 0},
        {{0xFF}, false, 32512},
        {{0x00}, false, -32768},
        {{0x34, 0x12}, false, 0x1234},
        {{0x00, 0x80}, false, -32768},
        {{0x56, 0x34, 0x12}, false, 0x1234},
        {{0xFF, 0xFF, 0x80}, false, -32513},
        {{0x78, 0x56, 0x34, 0x12}, false, 0x1234},
        {{0x00, 0x00, 0xFF, 0xFF}, false, -1},
        {floatBytes(0.5f), true, 16383},
        {floatBytes(-1.0f), true, -32767},
        {floatBytes(1.0f), true, 32767},
        // Beyond full scale: held at the ends instead of wrapping round.
        {floatBytes(2.0f), true, 32767},
        {floatBytes(-3.0f), true, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, float " << c.isFloat);
        EXPECT_EQ(WAVDecoder::ConvertSample(c.bytes.data(), static_cast<int>(c.bytes.size()), c.isFloat), c.expected);
    }
    std::vector<StereoFrame> out;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(WAVDecoder::ConvertFrames(five, 5, 1, 5, false, out));
    EXPECT_TRUE(out.empty());
}

// Every format the WAVE controller opens plays at the right speed: the
// frames are the file's own, each repeated or skipped by the nearest earlier
// rule, whatever the size of the reads.
TEST(WAVDecoder, PlaysEveryFormatAtTheRightSpeed) {
    TempDir dir;
    struct Case {
        int rate, channels, bits;
        const char* encoding;
        int chunk;
    };
    const Case cases[] = {
        {22050, 1, 8, "unsigned-integer", 51200}, {44100, 2, 16, "signed-integer", 51200},
        {48000, 2, 24, "signed-integer", 51200},  {32000, 1, 32, "signed-integer", 1000},
        {44100, 2, 32, "floating-point", 777},    {48000, 4, 16, "signed-integer", 4096},
        {8000, 2, 16, "signed-integer", 51200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit " << c.encoding
                                        << ", reads of " << c.chunk);
        const std::string path = dir.File("in.wav");
        ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels),
                                    "-b", std::to_string(c.bits), "-e", c.encoding, path, "synth", "1.3", "sine",
                                    "300-900", "vol", "0.7"})
                      .exitCode,
                  0);
        TestDocument doc;
        ASSERT_TRUE(doc.Append(path));
        const std::vector<StereoFrame> played = DecodeSegments(doc.document.GetSegments(), c.chunk);
        const std::vector<StereoFrame> source = WaveFrames(path);
        ASSERT_FALSE(source.empty());
        // The segment ends on the last whole millisecond of the file.
        const auto sourceFrames = static_cast<size_t>(doc.document.GetDuration() * c.rate / 1000);
        const std::vector<StereoFrame> expected =
            audiotest::NearestEarlier(std::vector<StereoFrame>(source.begin(), source.begin() + sourceFrames), c.rate);
        EXPECT_EQ(played.size(), expected.size());
        EXPECT_TRUE(SameFrames(played, expected)) << "first difference at "
                                                  << std::mismatch(
                                                         played.begin(), played.end(), expected.begin(), expected.end(),
                                                         [](const StereoFrame& a, const StereoFrame& b) {
                                                             return a.left == b.left && a.right == b.right;
                                                         }).first -
                                                         played.begin();
        if (c.channels == 1) {
            for (size_t i = 0; i < played.size(); i += 997) EXPECT_EQ(played[i].left, played[i].right);
        }
    }
}

// A segment plays its own stretch and stops at the data chunk's end, even when
// its length says more (a chunk after the data would play as noise).
TEST(WAVDecoder, PlaysTheSegmentsStretchOnly) {
    TempDir dir;
    const std::string path = dir.File("in.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 2.0, 44100, 2, 16));
    // A chunk after the data: 4000 bytes of loud noise.
    std::vector<uint8_t> file = testsupport::ReadFileBytes(path);
    const char list[8] = {'L', 'I', 'S', 'T', char(0xA0), char(0x0F), 0, 0};
    file.insert(file.end(), list, list + 8);
    file.insert(file.end(), 4000, 0x7F);
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &riff, 4);
    testsupport::WriteFileBytes(path, file);
    const std::vector<StereoFrame> source = WaveFrames(path);
    ASSERT_EQ(source.size(), 88200u);

    TestDocument doc;
    const SourcePtr wav = doc.Append(path, 500, 1000);
    ASSERT_TRUE(wav);
    std::vector<StereoFrame> played = DecodeSegments(doc.document.GetSegments());
    EXPECT_TRUE(SameFrames(played, std::vector<StereoFrame>(source.begin() + 22050, source.begin() + 66150)));

    played = DecodeSegments({Segment{wav, 1500, 5000}});
    EXPECT_TRUE(SameFrames(played, std::vector<StereoFrame>(source.begin() + 66150, source.end())));

    WAVDecoder decoder;
    ASSERT_TRUE(decoder.Open(Segment{wav, 700, 0}));
    StereoFrame frames[16];
    int got = -1;
    EXPECT_FALSE(decoder.Read(frames, 16, got));
    EXPECT_EQ(got, 0);
    decoder.Reset();
    ASSERT_TRUE(decoder.Open(Segment{wav, 0, 1000}));
    decoder.Reset();
    EXPECT_FALSE(decoder.Read(frames, 16, got));
}

TEST(MP3Decoder, FramesPerReadFollowTheRequest) {
    EXPECT_EQ(MP3Decoder::FramesPerRead(51200, 1152 * 1000.0 / 44100), 44);
    EXPECT_EQ(MP3Decoder::FramesPerRead(51200, 576 * 1000.0 / 22050), 44);
    EXPECT_EQ(MP3Decoder::FramesPerRead(51200, 1152 * 1000.0 / 48000), 48);
    EXPECT_EQ(MP3Decoder::FramesPerRead(51200, 576 * 1000.0 / 8000), 16);
    EXPECT_EQ(MP3Decoder::FramesPerRead(10, 26.12), 1);
}

// A whole file as one segment plays as mpg123 decodes it, to the last frame,
// whatever the stream's version, rate and channels; the handle is fed in
// reads of any size.
TEST(MP3Decoder, PlaysAFileAsMpg123DecodesIt) {
    TempDir dir;
    struct Case {
        std::vector<std::string> lame;
        int rate, channels, chunk;
    };
    const Case cases[] = {
        {{"-b", "128"}, 44100, 2, 51200}, {{"-b", "320"}, 48000, 2, 51200},
        {{"-V", "2"}, 44100, 2, 3000},    {{"-b", "64", "-m", "m"}, 44100, 1, 51200},
        {{"-b", "64"}, 22050, 2, 51200},  {{"-b", "32", "-p"}, 11025, 1, 51200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.lame) << " " << c.rate << " Hz " << c.channels
                                        << " ch, reads of " << c.chunk);
        const std::string path = dir.File("in.mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, c.lame, c.rate, c.channels));
        // An ID3v1 record after the last frame: the last read takes the file to its end.
        std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        const std::vector<uint8_t> tag = testsupport::Id3v1Record("tail");
        bytes.insert(bytes.end(), tag.begin(), tag.end());
        testsupport::WriteFileBytes(path, bytes);

        TestDocument doc;
        const SourcePtr source = doc.Append(path);
        ASSERT_TRUE(source);
        auto* mp3 = dynamic_cast<Mp3Controller*>(source.get());
        const int64_t frameCount = mp3->GetFrameCount();
        // Past the end: the end. What plays is the timeline, lame's delay and padding left out.
        const Segment whole{source, 0, static_cast<int64_t>(frameCount * source->GetInfo()->frameMs) + 1};
        const std::vector<StereoFrame> played = DecodeSegments({whole}, c.chunk);
        const std::vector<StereoFrame> all = audiotest::Mpg123Decode(path);
        const auto lead = static_cast<size_t>(mp3->LeadSamples());
        ASSERT_GT(lead, 0u);
        ASSERT_GE(all.size(), lead + static_cast<size_t>(mp3->SampleCount()));
        const std::vector<StereoFrame> reference = audiotest::NearestEarlier(
            std::vector<StereoFrame>(all.begin() + lead, all.begin() + lead + mp3->SampleCount()), c.rate);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(played.size(), reference.size());
        EXPECT_EQ(MaxDifference(played, reference, 0, reference.size()), 0);
    }
}

// Segments that continue each other in one source decode as the file does:
// the handle is neither reset nor led in between them.
TEST(MP3Decoder, ConsecutiveSegmentsOfOneSourcePlayAsTheWhole) {
    TempDir dir;
    const std::string path = dir.File("in.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-V", "4"}));
    TestDocument doc;
    const SourcePtr source = doc.Append(path, 0, 2000);
    ASSERT_TRUE(source);
    const std::vector<StereoFrame> whole = DecodeSegments({Segment{source, 0, 2000}});
    for (int64_t cut : {26, 700, 1234, 1999}) {
        SCOPED_TRACE(cut);
        const std::vector<StereoFrame> parts =
            DecodeSegments({Segment{source, 0, cut}, Segment{source, cut, 2000 - cut}});
        EXPECT_TRUE(SameFrames(parts, whole));
    }
}

// After a cut, the first frames of the next segment borrow main data from
// frames that are no longer before them. The decoder feeds those frames
// first and drops their output, so that what follows the cut sounds exactly
// as in the source: no click, no burst, no gap.
TEST(MP3Decoder, AJunctionDecodesAsTheSourceDoes) {
    TempDir dir;
    struct Case {
        std::vector<std::string> lame;
        int rate, channels;
    };
    const Case cases[] = {
        {{"-b", "128"}, 44100, 2},       {{"-b", "320"}, 44100, 2},           {{"-V", "2"}, 44100, 2},
        {{"-b", "128", "-p"}, 44100, 2}, {{"-b", "48", "-m", "m"}, 44100, 1}, {{"-b", "32"}, 22050, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.lame) << " " << c.rate << " Hz");
        const std::string path = dir.File("tone.mp3");
        const std::string wav = dir.File("tone.wav");
        // A rich signal keeps the reservoir in use.
        ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels),
                                    wav, "synth", "4", "sine", "200-4000", "sine", "1000", "vol", "0.4"})
                      .exitCode,
                  0);
        std::vector<std::string> lame = {"lame", "--quiet"};
        lame.insert(lame.end(), c.lame.begin(), c.lame.end());
        lame.insert(lame.end(), {wav, path});
        ASSERT_EQ(testsupport::Run(lame).exitCode, 0);

        TestDocument doc;
        const SourcePtr source = doc.Append(path);
        ASSERT_TRUE(source);
        // lame may pick a lower rate than the input's for a low bit rate.
        const int rate = source->GetInfo()->sampleRate;
        auto* mp3 = dynamic_cast<Mp3Controller*>(source.get());
        ASSERT_NE(mp3, nullptr);
        const std::vector<StereoFrame> reference = audiotest::Mpg123Decode(path);
        ASSERT_FALSE(reference.empty());
        // The samples of the source each stretch plays: from the sample of its
        // start (not the start of a frame) to the sample of its end.
        struct Stretch {
            int64_t startMs, lengthMs;
        };
        const Stretch cuts[][2] = {{{0, 1000}, {1500, 1500}}, {{300, 700}, {2222, 1000}}};
        for (const auto& pair : cuts) {
            std::vector<Segment> segments;
            std::vector<StereoFrame> expected;
            for (const Stretch& s : pair) {
                segments.push_back(Segment{source, s.startMs, s.lengthMs});
                const auto first = static_cast<size_t>(mp3->LeadSamples() + mp3->SampleAt(s.startMs));
                const auto last = static_cast<size_t>(mp3->LeadSamples() + mp3->SampleAt(s.startMs + s.lengthMs));
                // Each segment is taken to 44100 Hz on its own.
                const std::vector<StereoFrame> stretch = audiotest::NearestEarlier(
                    std::vector<StereoFrame>(reference.begin() + first, reference.begin() + last), rate);
                expected.insert(expected.end(), stretch.begin(), stretch.end());
            }
            std::vector<StereoFrame> played = DecodeSegments(segments);
            ASSERT_EQ(played.size(), expected.size());
            // The first stretch is led in too when it starts inside the file.
            EXPECT_LE(MaxDifference(played, expected, 0, played.size()), 2);

            // Without the lead-in the same junction is broken: the comparison sees it.
            MP3Decoder plain;
            plain.SetLeadIn(false);
            std::vector<StereoFrame> broken;
            std::vector<StereoFrame> buffer(51200);
            for (const Segment& s : segments) {
                ASSERT_TRUE(plain.Open(s));
                int got = 0;
                while (plain.Read(buffer.data(), 51200, got))
                    broken.insert(broken.end(), buffer.begin(), buffer.begin() + got);
            }
            ASSERT_EQ(broken.size(), expected.size());
            const size_t junction = DecodeSegments({segments[0]}).size();
            EXPECT_GT(MaxDifference(broken, expected, junction, junction + 4 * 1152), 1000);
        }
    }
}

// Segments of the three kinds in a row: a WAVE decoder, then an MPEG one, then a
// new WAVE one; runs of one kind share their decoder.
TEST(DecoderSlot, MakesADecoderPerRunOfOneKind) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.0));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("b.mp3"), 1.0));
    TestDocument doc;
    const SourcePtr wav = doc.Append(dir.File("a.wav"));
    const SourcePtr mp3 = doc.Append(dir.File("b.mp3"));
    ASSERT_TRUE(wav && mp3);
    DecoderSlot slot;
    StereoFrame frames[64];
    int got = 0;
    EXPECT_FALSE(slot.Read(frames, 64, got));

    ASSERT_TRUE(slot.Prepare(Segment{wav, 0, 500}));
    IDecoder* first = slot.Decoder();
    EXPECT_TRUE(dynamic_cast<WAVDecoder*>(first));
    ASSERT_TRUE(slot.Prepare(Segment{mp3, 0, 500}));
    IDecoder* second = slot.Decoder();
    EXPECT_TRUE(dynamic_cast<MP3Decoder*>(second));
    EXPECT_TRUE(slot.Read(frames, 64, got));
    EXPECT_EQ(got, 64);
    ASSERT_TRUE(slot.Prepare(Segment{mp3, 500, 500}));
    EXPECT_EQ(slot.Decoder(), second);
    EXPECT_TRUE(slot.TakeMessage().empty());
    ASSERT_TRUE(slot.Prepare(Segment{wav, 0, 500}));
    EXPECT_TRUE(dynamic_cast<WAVDecoder*>(slot.Decoder()));

    EXPECT_FALSE(slot.Prepare(Segment{nullptr, 0, 500}));
    const SourcePtr unknown = doc.registry.Create(kKindWave);
    ASSERT_TRUE(unknown);
    unknown->GetInfo()->kind = kKindNone;
    EXPECT_FALSE(slot.Prepare(Segment{unknown, 0, 500}));
    // A controller of the other kind than its format says is refused by the decoder.
    wav->GetInfo()->kind = kKindMpeg;
    EXPECT_FALSE(slot.Prepare(Segment{wav, 0, 500}));
    wav->GetInfo()->kind = kKindWave;
}
