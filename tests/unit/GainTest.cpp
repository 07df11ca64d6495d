// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/Gain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::FileExists;
using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using testsupport::ExpectedGainFile;
using testsupport::ExpectedSteps;

namespace {

// Sets the global_gain of granule 0, channel 0 of every seventh frame to 0 and
// of every eleventh to 20 (keeping CRCs valid): the cases of a silent granule
// and of one that a strong cut drives below 0.
void PlantLowGains(std::vector<uint8_t>& bytes, const std::vector<int64_t>& offsets) {
    // Frame index n picks the value. Frames 3, 10, 17 and so on get 0, and frames 5, 16, 27 and so
    // on get 20. Where both patterns meet, as at n = 38, the 0 wins because the first test in the
    // conditional decides.
    for (size_t n = 0; n < offsets.size(); ++n) {
        if (n % 7 != 3 && n % 11 != 5) continue;
        uint8_t* frame = bytes.data() + offsets[n];
        testsupport::MpegSideInfo info = testsupport::ParseSideInfo(frame, bytes.size() - offsets[n]);
        // A frame the independent parser can't read has no known gain position, so it keeps its
        // bytes.
        if (!info.valid) continue;
        testsupport::PutBits8(frame + info.sideStart, info.gainBits[0], n % 7 == 3 ? 0 : 20);
        // The checksum covers the side information just edited, so it is computed after the gain
        // is written. It sits big-endian in the two bytes right after the 4-byte header.
        if (info.crc) {
            const uint16_t crc = testsupport::FrameCrc(frame, info);
            frame[4] = static_cast<uint8_t>(crc >> 8);
            frame[5] = static_cast<uint8_t>(crc & 0xFF);
        }
    }
}

// The frame change on a copy of in, written as out.
std::string RunChangeFrames(const std::string& in, const std::string& out, const std::vector<int64_t>& offsets,
                            double a, double b) {
    // Starting from a fresh copy keeps in unchanged, so a caller can run several factors over one
    // source without the gains adding up.
    WriteFileBytes(out, ReadFileBytes(in));
    return MP3Gain::ChangeFrames(out, offsets, a, b, nullptr);
}

// The time of the file's last change, to tell an untouched file from one written with the same bytes.
std::pair<long, long> ModifiedAt(const std::string& path) {
    struct stat st;
    // The nanosecond part is returned too, because two writes within the same second would
    // otherwise look like none. A path that can't be examined gives -1, -1.
    if (::stat(path.c_str(), &st) != 0) return {-1, -1};
    return {static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

}  // namespace

// ------------------------------------------------------------------ rules

TEST(GainRules, StepsRoundToNearestHalfStepUp) {
    // One step is 1.5 dB, so the expected values follow 20 * log10(factor) / 1.5 rounded to the
    // nearest whole number. For 0.00001 that is -100 / 1.5 = -66.7, giving -67; for 1.1 it is 0.83
    // / 1.5 = 0.55, giving 1. Half a step is therefore 0.0375 in the exponent of ten, which the
    // four pow cases straddle.
    const struct {
        double factor;
        int steps;
    } cases[] = {
        {1.0, 0},
        {0.001, -40},
        {0.00001, -67},
        {2.0, 4},
        {0.5, -4},
        {1.0 - 0.99999 * 0.99, -27},    // the last of 100 frames of a fade-out
        {std::pow(10.0, 0.0376), 1},    // just over half a step up
        {std::pow(10.0, 0.0374), 0},    // just under it
        {std::pow(10.0, -0.0374), 0},   // just under half a step down
        {std::pow(10.0, -0.0376), -1},  // just over it
        {1.05, 0},
        {1.1, 1},
        {1000.0, 40},
    };
    for (const auto& c : cases) EXPECT_EQ(MP3Gain::Steps(c.factor), c.steps) << c.factor;
}

// The gain follows from the headroom h, the smaller of low and 255 - high, as 128 / (128 - h). For
// 100..140 the headroom is min(100, 115) = 100, which gives 128 / 28. A range touching either edge
// has h = 0 and gives 1.0. Bounds outside 0..255, or in the wrong order, give 0.0, which marks a
// range no gain can be derived from.
TEST(GainRules, AutomaticGainFromTheOverallRange) {
    const struct {
        int low, high;
        double gain;
    } cases[] = {
        {0, 255, 1.0},  // already full scale
        {0, 200, 1.0},
        {100, 255, 1.0},
        {64, 192, 128.0 / 65.0},  // the nearer edge (255 - 192 = 63) decides
        {100, 140, 128.0 / 28.0},
        {127, 128, 128.0 / 1.0},
        {128, 128, 128.0},  // silence on the 8-bit scale: the nearer edge is 127 away
        {-1, -1, 0.0},
        {-1, 200, 0.0},
        {10, 256, 0.0},
        {256, 300, 0.0},
        {200, 100, 0.0},  // not a range
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GainChanger::AutomaticGain(c.low, c.high), c.gain) << c.low << ".." << c.high;
}

// Whole steps of 2^(1/4) that bring a decoded peak as close to full scale
// as they can without passing it.
TEST(GainRules, PeakFactorStaysAtOrBelowFullScale) {
    // The step count is floor(4 * log2(1 / peak)). A peak of 0.4 gives 5.29, so 5 steps; a peak of
    // 1.2 gives -1.05, so -2, because rounding toward zero would leave it above full scale.
    const struct {
        double peak;
        int steps;
    } cases[] = {
        {1.0, 0}, {0.5, 4}, {0.4, 5}, {0.99, 0}, {0.8, 1}, {0.001, 39}, {1.2, -2}, {1.0001, -1},
    };
    for (const auto& c : cases) {
        // The factor is checked through Steps because that is how it becomes a change of
        // global_gain. A factor that is right by itself but rounds to a neighbouring step would
        // still be wrong.
        const double factor = MP3Gain::PeakFactor(c.peak);
        EXPECT_EQ(MP3Gain::Steps(factor), c.steps) << c.peak;
        const double after = c.peak * std::pow(2.0, c.steps / 4.0);
        EXPECT_LE(after, 1.0) << c.peak;
        // The lower bound shows that the steps are the most possible: one more multiplies by
        // 2^(1/4) and would pass 1.0. For a peak of 0.4, five steps give 0.951, above the bound of
        // 0.841.
        EXPECT_GT(after, std::pow(2.0, -0.25)) << c.peak;
    }
    EXPECT_EQ(MP3Gain::PeakFactor(0.0), 0.0);  // silence has no peak to raise
    EXPECT_EQ(MP3Gain::PeakFactor(-1.0), 0.0);
}

// Single samples go through GainSample in their stored byte form, which pins the limits and the
// rounding of each width. The file tests below rely on the same rules through ExpectedSample.
TEST(GainRules, WaveSamples) {
    struct Case {
        int bytes;
        bool isFloat;
        int64_t in;  // integer sample (float cases: millionths)
        double factor;
        int64_t out;
    };
    const Case cases[] = {
        {1, false, 200, 0.5, 163},    // truncate(0.5 * 73 + 127)
        {1, false, 128, 0.001, 127},  // 127 is the midpoint
        {1, false, 0, 2.0, 0},
        {1, false, 255, 2.0, 255},
        {1, false, 10, 0.5, 68},  // truncate(0.5 * -117 + 127) = truncate(68.5)
        {2, false, 30000, 2.0, 32767},
        {2, false, -30000, 2.0, -32767},
        {2, false, -32768, 1.0, -32767},  // limited to -32767 even unchanged
        {2, false, 1001, 0.5, 500},
        {2, false, -1001, 0.5, -500},  // toward zero
        {3, false, 4194304, 2.0, 8388607},
        {3, false, -4194304, 2.0, -8388608},
        {3, false, 1001, 0.5, 500},
        {3, false, -1001, 0.5, -501},  // the low byte's rounding of the 32-bit form
        {4, false, 1073741824, 2.0, 2147483647},
        {4, false, -1073741824, 4.0, -2147483647},
        {4, false, -1001, 0.5, -500},
        {4, true, 750000, 2.0, 1000000},
        {4, true, -600000, 2.0, -1000000},
        {4, true, 500000, 0.5, 250000},
    };
    for (const Case& c : cases) {
        uint8_t s[4] = {};
        if (c.isFloat) {
            // Float cases are written as integers in the table, so 750000 stands for 0.75; the
            // result is scaled back the same way before it is compared.
            float f = static_cast<float>(c.in / 1e6);
            std::memcpy(s, &f, 4);
        } else if (c.bytes == 1) {
            s[0] = static_cast<uint8_t>(c.in);
        } else {
            // Samples are stored low byte first. Going through an unsigned type makes the shifts
            // of a negative value yield its two's complement bytes.
            for (int i = 0; i < c.bytes; ++i) s[i] = static_cast<uint8_t>(static_cast<uint64_t>(c.in) >> (8 * i));
        }
        WAVGain::GainSample(s, c.bytes, c.isFloat, c.factor);
        int64_t got;
        if (c.isFloat) {
            float f;
            std::memcpy(&f, s, 4);
            // Rounding to millionths lets float results be compared as integers, without the last
            // bits of the conversion mattering.
            got = std::llround(f * 1e6);
        } else if (c.bytes == 1) {
            got = s[0];
        } else {
            uint64_t u = 0;
            for (int i = 0; i < c.bytes; ++i) u |= uint64_t(s[i]) << (8 * i);
            // Moving the sample's top bit to bit 63 and shifting back spreads its sign over the
            // upper bytes. Three bytes give a shift of 40, so FF FF FF becomes -1 instead of
            // 16777215.
            const int shift = 64 - 8 * c.bytes;
            got = static_cast<int64_t>(u << shift) >> shift;
        }
        EXPECT_EQ(got, c.out) << c.bytes << " bytes, " << c.in << " x " << c.factor;
    }
}

// ------------------------------------------------------------------ WAVE files

namespace {

// Width and kind together choose the decoding and the rounding rule. The float branches read four
// bytes whatever the width says, so a float sample has to be declared with 4.
struct WaveSample {
    int bytes;
    bool isFloat;
};

// Reads sample i of a data chunk as a double on the scale of its own type.
double SampleValue(const uint8_t* p, WaveSample f) {
    if (f.isFloat) {
        float v;
        // The bytes are copied because a sample inside a byte buffer need not be aligned for a
        // float.
        std::memcpy(&v, p, 4);
        return v;
    }
    // 8-bit samples are unsigned and are returned as stored, 0 to 255. ExpectedSample takes the
    // midpoint of 127 into account itself.
    if (f.bytes == 1) return p[0];
    uint32_t u = 0;
    for (int i = 0; i < f.bytes; ++i) u |= uint32_t(p[i]) << (8 * i);
    // Sign extension within 32 bits: a 16-bit FFFF is shifted up by 16 and back down to -1, while
    // a 32-bit sample has a shift of 0. A double holds each of these values exactly, so callers
    // may compare with != .
    const int shift = 32 - 8 * f.bytes;
    return static_cast<int32_t>(u << shift) >> shift;
}

// The sample a gain change must give, from the table of the gain rules.
double ExpectedSample(double v, WaveSample f, double factor) {
    // The cast back to float rounds the product as storing it in the file does; a comparison in
    // double precision would fail on the extra digits.
    if (f.isFloat) return static_cast<float>(std::clamp(v * factor, -1.0, 1.0));
    switch (f.bytes) {
        case 1:
            return std::trunc(std::clamp(factor * (v - 127) + 127, 0.0, 255.0));
        // Truncation goes toward zero and the limits are symmetric, so the lowest 16-bit value,
        // -32768, is not reachable as a result.
        case 2:
            return std::trunc(std::clamp(v * factor, -32767.0, 32767.0));
        case 3:
            // 24-bit samples are scaled as the upper three bytes of a 32-bit value, and dropping
            // the low byte rounds downward. So -1001 at 0.5 becomes -128128, and -128128 / 256 =
            // -500.5 gives -501, whereas the 16-bit rule gives -500.
            return std::floor(std::trunc(std::clamp(v * 256 * factor, -2147483647.0, 2147483647.0)) / 256);
        default:
            return std::trunc(std::clamp(v * factor, -2147483647.0, 2147483647.0));
    }
}

}  // namespace

// Each test gets its own folder, registry and gain changer. The checks at the end apply to
// successful and failing calls alike: a controller opened to measure or change a file must be
// released, and working files must be gone.
class WaveGainTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    SourceRegistry registry;
    // Members are constructed in the order they are declared, so the registry has to stand above
    // the object that is given it.
    WAVGain gain{registry};

    void TearDown() override {
        EXPECT_EQ(registry.Count(), 0u) << "a controller was left open";
        EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size();
    }
};

// The result is predicted from the bytes before the change by a separate implementation of the
// rules, then compared sample by sample. The cases cover constant factors and ramps, and the float
// case starts at 3.0 so that its loud samples run into the limits.
TEST_F(WaveGainTest, EverySampleOfEveryFormatFollowsTheFactor) {
    const struct {
        const char* name;
        std::vector<std::string> soxFormat;
        int channels;
        WaveSample sample;
        double a, b;
    } cases[] = {
        {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}, 1, {1, false}, 0.5, 0.5},
        {"s16.wav", {"-b", "16"}, 2, {2, false}, 1.7, 1.7},
        {"s16fade.wav", {"-b", "16"}, 2, {2, false}, 1.0, IGain::kFadeOutEnd},
        {"s24.wav", {"-b", "24"}, 2, {3, false}, IGain::kFadeInStart, 1.0},  // sox writes the extensible form
        {"s32.wav", {"-b", "32"}, 1, {4, false}, 0.3, 0.3},
        {"f32.wav", {"-b", "32", "-e", "floating-point"}, 2, {4, true}, 3.0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        // The -D option turns off dithering, so sox adds no random noise to the generated tone.
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "8000", "-c", std::to_string(c.channels)};
        argv.insert(argv.end(), c.soxFormat.begin(), c.soxFormat.end());
        // The path is passed as a C string so that the braced list has a single element type,
        // which the loop needs.
        for (std::string s : {path.c_str(), "synth", "0.5", "sine", "300", "vol", "0.6"}) argv.push_back(s);
        ASSERT_EQ(testsupport::Run(argv).exitCode, 0);
        const std::vector<uint8_t> before = ReadFileBytes(path);

        ASSERT_EQ(gain.ApplyGain(path, c.a, c.b, nullptr), "");

        const std::vector<uint8_t> after = ReadFileBytes(path);
        // Equal sizes and an untouched header are what allow the data position found in the old
        // bytes to be used on the new ones.
        ASSERT_EQ(after.size(), before.size());
        size_t offset, size;
        ASSERT_TRUE(testsupport::FindWaveData(before, offset, size));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + offset, after.begin())) << "header changed";
        const size_t block = size_t(c.channels) * c.sample.bytes;
        const size_t frames = size / block;
        // Half a second at 8000 Hz is about 4000 frames; the bound keeps the comparison from
        // passing on almost no samples.
        ASSERT_GT(frames, 1000u);
        int wrong = 0;
        for (size_t p = 0; p < frames; ++p) {
            // The ramp divides by the number of frames, not by one less, so the last frame stops
            // just short of b. Going from 3.0 to 0.25 over 4000 frames, frame 2000 gets 1.625 and
            // frame 3999 gets 0.2506875. All channels of a frame share one factor.
            const double factor = c.a + (c.b - c.a) * double(p) / double(frames);
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t at = offset + p * block + ch * c.sample.bytes;
                const double want = ExpectedSample(SampleValue(&before[at], c.sample), c.sample, factor);
                // The counter goes up only on a mismatch, and just the first three are described,
                // so a wrong rule doesn't flood the log with thousands of lines. The total is
                // checked after the loop.
                if (SampleValue(&after[at], c.sample) != want && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << p << " channel " << ch << ": " << SampleValue(&after[at], c.sample)
                                  << " instead of " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(FilesIn(dir.Path()).size(), 6u) << "a temporary file was left beside the files";
}

// Chunks after the audio are not samples: neither changed nor measured.
TEST_F(WaveGainTest, ChunksAfterTheDataStayAsTheyAre) {
    const std::string path = dir.File("tagged.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 0.5, 8000, 1, 16));  // peaks at half scale
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t offset, size;
    ASSERT_TRUE(testsupport::FindWaveData(bytes, offset, size));
    // The data chunk must end the file here, or the chunk appended below would not directly follow
    // the audio.
    ASSERT_EQ(offset + size, bytes.size());
    // An "id3 " chunk of full-scale "samples" after the data: counted as
    // audio it would make the file look normalized already, and changed it
    // would corrupt the tag.
    std::vector<uint8_t> chunk = {'i', 'd', '3', ' ', 64, 0, 0, 0};
    for (int i = 0; i < 32; ++i) chunk.insert(chunk.end(), {0x00, 0x80, 0xFF, 0x7F});
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    // The RIFF size counts everything after the first 8 bytes, so it has to grow with the appended
    // chunk for that chunk to belong to the file.
    const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    WriteFileBytes(path, bytes);

    ASSERT_EQ(gain.Normalize(path, IGain::kAutomatic, nullptr), "");

    const std::vector<uint8_t> after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), after.end() - chunk.size())) << "the tag chunk changed";
    int peak = 0;
    // The two bytes are joined low byte first and cast to int16_t to regain their sign. Only the
    // data chunk is scanned, since the full-scale values behind it would satisfy the check by
    // themselves.
    for (size_t i = offset; i + 1 < offset + size; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(after[i] | (after[i + 1] << 8)))));
    EXPECT_GT(peak, 30000) << "the audio was not raised to full scale";
}

// A float file is measured at its true level: a -9 dBFS tone is raised to
// full scale as the same tone in 16-bit integers is, not 6 dB short of it.
TEST_F(WaveGainTest, AutomaticNormalizeRaisesFloatAsFarAsIntegers) {
    // Index 0 holds the peak of the 16-bit file and index 1 that of the float file, matching the
    // loop variable used as a flag.
    double peaks[2] = {};
    for (int isFloat = 0; isFloat < 2; ++isFloat) {
        SCOPED_TRACE(isFloat ? "float" : "16-bit");
        const std::string path = dir.File(isFloat ? "f32.wav" : "s16.wav");
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", isFloat ? "32" : "16"};
        if (isFloat) argv.insert(argv.end(), {"-e", "floating-point"});
        argv.insert(argv.end(), {path, "synth", "0.5", "sine", "300", "vol", "0.355"});  // -9 dBFS
        ASSERT_EQ(testsupport::Run(argv).exitCode, 0);
        ASSERT_EQ(gain.Normalize(path, IGain::kAutomatic, nullptr), "");
        const std::vector<uint8_t> after = ReadFileBytes(path);
        size_t offset, size;
        ASSERT_TRUE(testsupport::FindWaveData(after, offset, size));
        const WaveSample sample{isFloat ? 4 : 2, isFloat == 1};
        for (size_t at = offset; at + sample.bytes <= offset + size; at += sample.bytes)
            peaks[isFloat] = std::max(peaks[isFloat], std::fabs(SampleValue(&after[at], sample)));
    }
    // Integer peaks are divided by 32768 to put them on the float scale of -1 to 1. A float file
    // left 6 dB short would peak near 0.5 and miss the tolerance of 0.01 by far.
    const double integerPeak = peaks[0] / 32768.0, floatPeak = peaks[1];
    EXPECT_GT(integerPeak, 0.95);
    EXPECT_NEAR(floatPeak, integerPeak, 0.01) << "the float file was measured at another level";
}

// A factor of 1 has to be recognised before anything is written. Both the modification time and
// the bytes are compared, since rewriting identical bytes would escape a comparison of contents.
TEST_F(WaveGainTest, NormalizeByOneOrOfAFullScaleFileLeavesItAlone) {
    // A tone whose peaks reach the lowest and the highest sample value.
    const std::string path = dir.File("full.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 0.3, 8000, 1, 16));
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // These are -32768 and 32767, low byte first. The first one matters because GainSample turns
    // -32768 into -32767 even at a factor of 1, so a needless pass over the samples would show in
    // the bytes. Placed 400 bytes before the end, they fall on whole two-byte samples.
    const std::vector<uint8_t> extremes = {0x00, 0x80, 0xFF, 0x7F};
    std::copy(extremes.begin(), extremes.end(), bytes.end() - 400);
    WriteFileBytes(path, bytes);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    const auto modified = ModifiedAt(path);
    // The pause makes a later write get a modification time that differs from the one just read.
    usleep(20000);
    EXPECT_EQ(gain.Normalize(path, 1.0, nullptr), "");
    EXPECT_EQ(gain.Normalize(path, IGain::kAutomatic, nullptr), "");
    EXPECT_EQ(ModifiedAt(path), modified) << "the file was written";
    EXPECT_EQ(ReadFileBytes(path), before);
}

// The cases separate bad arguments from files whose content can't be changed: a missing path, a
// folder or an unusable factor in either position gives one message, and an existing file without
// plain samples gives another.
TEST_F(WaveGainTest, FailuresLeaveTheFileAndNoTemporaryFile) {
    const std::string wave = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(wave, 0.2, 8000, 1, 16));
    const std::string text = dir.File("notes.wav");
    WriteFileBytes(text, std::vector<uint8_t>(100, 'x'));
    const std::string adpcm = dir.File("adpcm.wav");
    // This is a well-formed WAVE file whose samples are compressed, so scaling its data bytes as
    // if they were samples would ruin the audio.
    ASSERT_EQ(testsupport::Run({"sox", "-D", wave, "-e", "ima-adpcm", adpcm}).exitCode, 0);

    const struct {
        std::string path;
        double a, b;
        const char* message;
    } cases[] = {
        {dir.File("missing.wav"), 0.5, 0.5, IGain::kInvalidParameters},
        {dir.Path(), 0.5, 0.5, IGain::kInvalidParameters},  // a folder
        {wave, 0.0, 0.5, IGain::kInvalidParameters},
        {wave, 0.5, -1.0, IGain::kInvalidParameters},
        {wave, NAN, 1.0, IGain::kInvalidParameters},
        {wave, INFINITY, 1.0, IGain::kInvalidParameters},
        {text, 0.5, 0.5, IGain::kCannotApply},
        {adpcm, 0.5, 0.5, IGain::kCannotApply},
    };
    const std::vector<uint8_t> before = ReadFileBytes(wave);
    for (const auto& c : cases) EXPECT_EQ(gain.ApplyGain(c.path, c.a, c.b, nullptr), c.message) << c.path;
    // Normalize has to measure before it can change, so content it can't measure is reported as an
    // invalid gain value, not with the message ApplyGain gives for the same file.
    EXPECT_EQ(gain.Normalize(text, IGain::kAutomatic, nullptr), IGain::kInvalidGainValue);
    EXPECT_EQ(ReadFileBytes(wave), before);
    // The exact list also shows that the failed call on missing.wav did not create that file.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"a.wav", "adpcm.wav", "notes.wav"}));
}

// The fade is applied through a symbolic link. Replacing the file at the given path would leave a
// regular file in the link's place and the real one unchanged, and a newly created file could lose
// the original's mode.
TEST_F(WaveGainTest, KeepsPermissionsAndALinkedFile) {
    const std::string real = dir.File("real.wav");
    ASSERT_TRUE(testsupport::MakeWav(real, 0.2, 8000, 1, 16));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = dir.File("link.wav");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const std::vector<uint8_t> before = ReadFileBytes(real);

    ASSERT_EQ(gain.FadeIn(link, nullptr), "");

    struct stat st;
    // lstat describes the link itself, while stat further down follows it to the real file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask removes the file type bits, leaving only the permission bits to compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadFileBytes(real), before);
}

TEST_F(WaveGainTest, AReadOnlyFileIsLeftAlone) {
    // The superuser can open the file for writing in spite of mode 0444, so the expected failure
    // would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 0.2, 8000, 1, 16));
    const std::vector<uint8_t> before = ReadFileBytes(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(gain.ApplyGain(path, 0.5, 0.5, nullptr), IGain::kCannotOpenDestination);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// ------------------------------------------------------------------ MPEG frames

class Mp3FrameChangeTest : public ::testing::Test {
protected:
    TempDir dir;
};

// The whole output is compared with the file the independent parser
// predicts: every global_gain moved by exactly its frame's steps, zeros kept,
// limits at 0 and 255, CRCs of protected frames recomputed, and every other
// byte (tags, main data, the Info frame) unchanged.
TEST_F(Mp3FrameChangeTest, EveryGlobalGainMovesByItsStepsAndNothingElseChanges) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const struct {
        // The name is more than a label: the check at the end expects protected frames exactly
        // when it contains "crc", so it has to agree with the -p option, which makes lame add
        // checksums.
        const char* name;
        std::vector<std::string> lame;
        int rate, channels;
    } encodings[] = {
        {"mpeg1-stereo", {"-b", "128"}, 44100, 2},
        {"mpeg1-mono-crc", {"-b", "64", "-m", "m", "-p"}, 44100, 1},
        {"mpeg1-joint-crc", {"-b", "160", "-p"}, 48000, 2},
        {"mpeg2-stereo", {"-b", "64", "--resample", "22.05"}, 22050, 2},
        {"mpeg2-mono-crc", {"-b", "32", "-m", "m", "-p", "--resample", "16"}, 16000, 1},
        {"mpeg25-stereo-crc", {"-b", "32", "-p", "--resample", "11.025"}, 11025, 2},
        {"vbr", {"-V", "2"}, 44100, 2},
    };
    const struct {
        const char* name;
        double a, b;
    } factors[] = {
        {"fade out", 1.0, IGain::kFadeOutEnd},
        {"fade in", IGain::kFadeInStart, 1.0},
        {"double", 2.0, 2.0},
        {"far up", 1e6, 1e6},  // +80 steps: most gains stop at 255
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        const std::string source = dir.File(std::string(e.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(source, 1.5, e.lame, e.rate, e.channels));
        // The positions come from ffprobe, so a mistake in the frame search of the code under test
        // can't hide in both the input and the expectation.
        const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(source);
        ASSERT_GT(offsets.size(), 20u);
        std::vector<uint8_t> bytes = ReadFileBytes(source);
        // The planted values exercise the limits. With 80 steps up, a 20 becomes 100, a 0 stays 0
        // and anything above 175 stops at 255; a cut of more than 20 steps takes the 20 to 0. The
        // changed bytes serve as both the source file and the basis of the prediction.
        PlantLowGains(bytes, offsets);
        WriteFileBytes(source, bytes);

        for (const auto& f : factors) {
            SCOPED_TRACE(f.name);
            const std::string out = dir.File("out.mp3");
            ASSERT_EQ(RunChangeFrames(source, out, offsets, f.a, f.b), "");
            const std::vector<uint8_t> got = ReadFileBytes(out);
            const std::vector<uint8_t> want = ExpectedGainFile(bytes, offsets, f.a, f.b);
            ASSERT_EQ(got.size(), want.size());
            // Searching for the first difference makes a failure name a byte position instead of
            // printing two whole files.
            size_t firstDifference = 0;
            while (firstDifference < got.size() && got[firstDifference] == want[firstDifference]) ++firstDifference;
            EXPECT_EQ(firstDifference, got.size()) << "first wrong byte";
            int crcFrames = 0;
            for (size_t n = 0; n < offsets.size(); ++n) {
                auto info = testsupport::ParseSideInfo(got.data() + offsets[n], got.size() - offsets[n]);
                ASSERT_TRUE(info.valid);
                if (!info.crc) continue;
                ++crcFrames;
                // Comparing each stored checksum with one computed from the output's own bytes
                // names the faulty frame, which the comparison of whole files does not.
                EXPECT_EQ(testsupport::StoredCrc(got.data() + offsets[n]),
                          testsupport::FrameCrc(got.data() + offsets[n], info))
                    << "frame " << n;
            }
            // Without this check, an encoding meant to be protected but written without checksums
            // would pass with no checksum tested.
            EXPECT_EQ(crcFrames > 0, std::string(e.name).find("crc") != std::string::npos);
        }
    }
}

TEST_F(Mp3FrameChangeTest, FreeFormatFrameStopsTheChange) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string source = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source, 1.0, {"-b", "128"}));
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(source);
    ASSERT_GT(offsets.size(), 10u);
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    // The upper four bits of the third header byte are the bitrate index, and the mask clears just
    // those. Choosing the third frame from the end means that a change written while walking the
    // frames would already have altered many of them.
    bytes[offsets[offsets.size() - 3] + 2] &= 0x0F;  // bitrate index 0, near the end
    WriteFileBytes(source, bytes);
    EXPECT_EQ(RunChangeFrames(source, dir.File("out.mp3"), offsets, 0.5, 0.5), IGain::kFreeFormat);
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), bytes) << "frames before it were changed";
}

// Index entries that are no frames (cut short at the end of the file, a
// forbidden bit rate, a reserved sample rate) are passed over unchanged.
TEST_F(Mp3FrameChangeTest, EntriesThatAreNoFramesStayAsTheyAre) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string source = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source, 1.0, {"-b", "128"}));
    std::vector<int64_t> offsets = testsupport::ProbeFramePositions(source);
    ASSERT_GT(offsets.size(), 10u);
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    // Setting all four bitrate bits gives an index the MPEG standard forbids. The next line sets
    // both sample-rate bits, which is a reserved value.
    bytes[offsets[3] + 2] |= 0xF0;                                           // bitrate index 15
    bytes[offsets[4] + 2] |= 0x0C;                                           // sample-rate index 3
    const std::vector<uint8_t> tail = {0xFF, 0xFB, 0x90, 0x64, 0x01, 0x02};  // a header and 2 bytes
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The position is taken after the tail was appended, so it points at the tail's header. The
    // entry lies within the file, but the frame it announces does not.
    offsets.push_back(static_cast<int64_t>(bytes.size() - tail.size()));
    WriteFileBytes(source, bytes);

    ASSERT_EQ(RunChangeFrames(source, dir.File("out.mp3"), offsets, 0.5, 0.5), "");
    const std::vector<uint8_t> got = ReadFileBytes(dir.File("out.mp3"));
    ASSERT_EQ(got.size(), bytes.size());
    // Each range runs up to the next entry, so the whole damaged frame is compared, not only its
    // header.
    for (int n : {3, 4})
        EXPECT_TRUE(std::equal(bytes.begin() + offsets[n], bytes.begin() + offsets[n + 1], got.begin() + offsets[n]))
            << "entry " << n;
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - tail.size()));
    EXPECT_NE(got, bytes) << "the real frames were not changed";
}

// The decoded level moves by 1.5 dB per step.
TEST_F(Mp3FrameChangeTest, DecodedLevelChangesByTheSteps) {
    if (!testsupport::HaveTool("ffprobe") || !testsupport::HaveTool("ffmpeg"))
        SKIP_MISSING() << "ffmpeg is not installed";
    const std::string source = dir.File("quiet.mp3");
    const std::string wav = dir.File("quiet.wav");
    // A tone at a fifth of full scale leaves room for the largest boost below; clipping in the
    // decoder would make the measured change smaller than the steps.
    ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                                "440", "vol", "0.2"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "192", wav, source}).exitCode, 0);
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(source);
    double mean0, max0;
    ASSERT_TRUE(testsupport::VolumeDetect(source, mean0, max0));
    for (double factor : {0.5, 2.0, 0.1, 1.5}) {
        const std::string out = dir.File("out.mp3");
        ASSERT_EQ(RunChangeFrames(source, out, offsets, factor, factor), "");
        double mean1, max1;
        ASSERT_TRUE(testsupport::VolumeDetect(out, mean1, max1));
        // The expected change follows the whole steps, not the factor: 0.1 is -20 dB but rounds to
        // -13 steps, or -19.5 dB, and 1.5 is 3.5 dB but gives 2 steps, or 3 dB. The tolerance of
        // 0.5 dB is a third of a step, so being one step off fails.
        EXPECT_NEAR(mean1 - mean0, ExpectedSteps(factor) * 1.5, 0.5) << "factor " << factor;
        EXPECT_NEAR(max1 - max0, ExpectedSteps(factor) * 1.5, 0.5) << "factor " << factor;
    }
}

// ------------------------------------------------------------------ MPEG files

class Mp3GainTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    SourceRegistry registry;
    MP3Gain gain{registry};

    void SetUp() override {
        if (!testsupport::HaveTool("ffprobe") || !testsupport::HaveTool("ffmpeg"))
            SKIP_MISSING() << "ffmpeg is not installed";
    }
    // Open controllers are counted in the single tests and not here, because
    // AnOpenControllerStaysOpen ends with one still open.
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }
};

TEST_F(Mp3GainTest, FadesRewriteEveryFrameOfTheFile) {
    const std::string path = dir.File("crc.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "96", "-p"}));
    // One list of positions serves both fades, because changing the gains moves no frame.
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);

    ASSERT_EQ(gain.FadeOut(path, nullptr), "");
    EXPECT_EQ(ReadFileBytes(path), ExpectedGainFile(before, offsets, 1.0, IGain::kFadeOutEnd));
    ASSERT_EQ(gain.FadeIn(path, nullptr), "");
    // The second fade works on the result of the first, so the predictions are nested in the same
    // order. They can't be merged into one factor: rounding and the limit at 0 apply in each pass,
    // and a gain that reached 0 stays there.
    EXPECT_EQ(ReadFileBytes(path), ExpectedGainFile(ExpectedGainFile(before, offsets, 1.0, IGain::kFadeOutEnd), offsets,
                                                    IGain::kFadeInStart, 1.0));
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"crc.mp3"});
}

// Automatic normalization raises the decoded peak (every frame, both
// channels) by the most whole steps that keep it at or below full scale.
TEST_F(Mp3GainTest, AutomaticNormalizeRaisesThePeakToFullScaleInWholeSteps) {
    const std::string wav = dir.File("quiet.wav");
    const std::string path = dir.File("quiet.mp3");
    // The right channel is the louder one: the waveform shows only the left.
    ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                                "440", "remix", "1v0.1", "1v0.2"})
                  .exitCode,
              0);
    // The -m s option keeps the two channels coded separately, so the louder right channel is not
    // mixed with the left one.
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "192", "-m", "s", wav, path}).exitCode, 0);
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    const double peak = testsupport::DecodedPeak(path);
    ASSERT_GT(peak, 0.15);
    ASSERT_LT(peak, 0.25);
    // A peak of 0.2 gives 4 * log2(5) = 9.29, hence 9 steps, which bring it to about 0.951. The
    // assertion two lines down makes sure that the factor built from the steps rounds back to the
    // same number.
    const int steps = static_cast<int>(std::floor(4.0 * std::log2(1.0 / peak)));
    const double factor = std::pow(10.0, steps * 0.075);
    ASSERT_EQ(ExpectedSteps(factor), steps);

    ASSERT_EQ(gain.Normalize(path, IGain::kAutomatic, nullptr), "");

    EXPECT_EQ(ReadFileBytes(path), ExpectedGainFile(before, offsets, factor, factor)) << peak;
    const double after = testsupport::DecodedPeak(path);
    EXPECT_LE(after, 1.0);
    EXPECT_GT(after, std::pow(2.0, -0.25));
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(Mp3GainTest, FailuresLeaveTheFileAsItWas) {
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 1.0, {"-b", "128"}));
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // The frames before this one are valid, so the comparison below shows that a failure partway
    // through leaves no partly changed file.
    bytes[offsets[20] + 2] &= 0x0F;  // a free-format frame
    const std::string freeFormat = dir.File("free.mp3");
    WriteFileBytes(freeFormat, bytes);
    const std::string wave = dir.File("b.wav");
    ASSERT_TRUE(testsupport::MakeWav(wave, 0.5));

    EXPECT_EQ(gain.ApplyGain(freeFormat, 0.5, 0.5, nullptr), IGain::kFreeFormat);
    EXPECT_EQ(ReadFileBytes(freeFormat), bytes);
    EXPECT_EQ(gain.ApplyGain(wave, 0.5, 0.5, nullptr), IGain::kCannotApply);
    EXPECT_EQ(gain.ApplyGain(dir.File("none.mp3"), 0.5, 0.5, nullptr), IGain::kInvalidParameters);
    EXPECT_EQ(gain.Normalize(wave, IGain::kAutomatic, nullptr), IGain::kInvalidGainValue);
    // A factor too small to make a step changes nothing and writes nothing.
    const auto modified = ModifiedAt(path);
    usleep(20000);
    // A factor of 1.05 is 0.42 dB, less than half a step, and rounds to 0 steps.
    EXPECT_EQ(gain.Normalize(path, 1.05, nullptr), "");
    EXPECT_EQ(ModifiedAt(path), modified);
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"a.mp3", "b.wav", "free.mp3"}));
}

// A controller someone else opened is used, not closed.
TEST_F(Mp3GainTest, AnOpenControllerStaysOpen) {
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 1.0, {"-b", "128"}));
    // Holding this pointer allows the last check to tell the same controller from one that was
    // closed and opened again; the count alone would be 1 in both cases.
    const SourcePtr open = registry.Open(path, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(gain.ApplyGain(path, 2.0, 2.0, nullptr), "");
    ASSERT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.Sources()[0], open);
}
