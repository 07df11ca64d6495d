// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/MP3Info.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "engine/common/OutputFile.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::RecordingProgress;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> Bytes(const std::string& path) { return testsupport::ReadFileBytes(path); }

uint32_t HeaderAt(const std::vector<uint8_t>& file, int64_t offset) {
    return CMP3Info::HeaderValue(file.data() + offset);
}

// CBR frames at 48 kHz have no padding, so every frame has the same length
// (128 kbit/s: 384 bytes), which keeps hand-made streams exact.
bool MakeCbr48k(const std::string& path, double seconds) {
    return testsupport::MakeMp3(path, seconds, {"-b", "128", "--resample", "48"}, 48000, 2);
}

}  // namespace

// ------------------------------------------------------------------ tables

TEST(MP3InfoTables, HeaderCodes) {
    // FF FB 90 64: MPEG-1 Layer III, no CRC, 128 kbit/s, 44100 Hz, joint stereo, original.
    const uint8_t b[4] = {0xFF, 0xFB, 0x90, 0x64};
    uint32_t h = CMP3Info::HeaderValue(b);
    EXPECT_EQ(CMP3Info::VersionCode(h), 3);
    EXPECT_EQ(CMP3Info::LayerNumber(h), 3);
    EXPECT_EQ(CMP3Info::ProtectionBit(h), 1);
    EXPECT_EQ(CMP3Info::BitrateIndex(h), 9);
    EXPECT_EQ(CMP3Info::SampleRateIndex(h), 0);
    EXPECT_EQ(CMP3Info::ChannelMode(h), 1);
    EXPECT_EQ(CMP3Info::OriginalBit(h), 1);
    EXPECT_EQ(CMP3Info::CopyrightBit(h), 0);
    EXPECT_EQ(CMP3Info::Emphasis(h), 0);
    EXPECT_EQ(CMP3Info::FrameLengthOf(h), 417);
    EXPECT_TRUE(CMP3Info::IsLayer3Pattern(h));

    struct Field {
        uint32_t h;
        int version, layer;
        bool accepted;
    } fields[] = {
        {0xFFFB0000, 3, 3, true},  {0xFFF30000, 2, 3, true},
        {0xFFE30000, 1, 3, true},  {0xFFEB0000, 0, 3, false},  // reserved version
        {0xFFFD0000, 3, 2, false}, {0xFFFF0000, 3, 1, false},
        {0xFFF90000, 3, 0, false}, {0xFFDB0000, 3, 3, false},  // one sync bit missing
    };
    for (const auto& f : fields) {
        EXPECT_EQ(CMP3Info::VersionCode(f.h), f.version) << std::hex << f.h;
        EXPECT_EQ(CMP3Info::LayerNumber(f.h), f.layer) << std::hex << f.h;
        EXPECT_EQ(CMP3Info::IsLayer3Pattern(f.h), f.accepted) << std::hex << f.h;
    }
}

TEST(MP3InfoTables, BitratesSampleRatesAndLengths) {
    struct Rate {
        int version, layer, index, kbps;
    } rates[] = {
        {3, 1, 14, 448}, {3, 2, 14, 384}, {3, 3, 14, 320}, {3, 3, 1, 32}, {3, 3, 9, 128}, {2, 1, 14, 256}, {2, 2, 1, 8},
        {2, 3, 14, 160}, {1, 3, 8, 64},   {1, 1, 9, 144},  {3, 3, 0, 0},  {3, 3, 15, 0},  {2, 3, 0, 0},    {0, 3, 5, 0},
    };
    for (const auto& r : rates)
        EXPECT_EQ(CMP3Info::BitrateKbps(r.version, r.layer, r.index), r.kbps)
            << r.version << "/" << r.layer << "/" << r.index;

    const int hz[4][4] = {{0, 0, 0, 0}, {11025, 12000, 8000, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(CMP3Info::SampleRateHz(v, i), hz[v][i]) << v << "/" << i;

    EXPECT_EQ(CMP3Info::SamplesPerFrame(3, 3), 1152);
    EXPECT_EQ(CMP3Info::SamplesPerFrame(2, 3), 576);
    EXPECT_EQ(CMP3Info::SamplesPerFrame(1, 3), 576);
    EXPECT_EQ(CMP3Info::SamplesPerFrame(2, 2), 1152);
    EXPECT_EQ(CMP3Info::SamplesPerFrame(3, 1), 384);

    struct Length {
        int version, layer, kbps, hz, pad, bytes;
    } lengths[] = {
        {3, 3, 128, 44100, 0, 417},  {3, 3, 128, 44100, 1, 418}, {3, 3, 128, 48000, 0, 384},
        {3, 3, 320, 32000, 0, 1440}, {2, 3, 64, 22050, 0, 208},  {1, 3, 8, 8000, 1, 73},
        {3, 2, 192, 48000, 0, 576},  {3, 1, 384, 44100, 1, 420}, {3, 3, 0, 44100, 0, 0},
    };
    for (const auto& l : lengths)
        EXPECT_EQ(CMP3Info::FrameLength(l.version, l.layer, l.kbps, l.hz, l.pad), l.bytes)
            << l.version << "/" << l.layer << "/" << l.kbps << "/" << l.hz;

    EXPECT_NEAR(CMP3Info::FrameDurationMs(3, 3, 44100), 26.1224, 1e-3);
    EXPECT_DOUBLE_EQ(CMP3Info::FrameDurationMs(3, 3, 48000), 24.0);
    EXPECT_DOUBLE_EQ(CMP3Info::FrameDurationMs(1, 3, 8000), 72.0);
}

TEST(MP3InfoTables, SideInformationLayout) {
    struct Layout {
        int version, mode, prot, side, mainData, crcSpan;
    } layouts[] = {
        {3, 3, 1, 17, 21, 23}, {3, 0, 1, 32, 36, 38}, {3, 1, 0, 32, 38, 38},
        {2, 3, 1, 9, 13, 15},  {1, 2, 0, 17, 23, 23},
    };
    for (const auto& l : layouts) {
        EXPECT_EQ(CMP3Info::SideInfoSize(l.version, l.mode), l.side);
        EXPECT_EQ(CMP3Info::MainDataOffset(l.version, l.mode, l.prot), l.mainData);
        EXPECT_EQ(CMP3Info::CrcSpan(l.version, l.mode), l.crcSpan);
    }
    EXPECT_EQ(CMP3Info::GlobalGainBit(3, 0, 1, 1), 218);  // 20 + 3 * 59 + 21
    EXPECT_EQ(CMP3Info::GlobalGainBit(3, 1, 0, 0), 41);
    EXPECT_EQ(CMP3Info::GlobalGainBit(3, 3, 0, 0), 9 + 5 + 4 + 21);
    EXPECT_EQ(CMP3Info::GlobalGainBit(3, 3, 1, 0), 9 + 5 + 4 + 59 + 21);
    EXPECT_EQ(CMP3Info::GlobalGainBit(2, 3, 0, 0), 8 + 1 + 21);
    EXPECT_EQ(CMP3Info::GlobalGainBit(1, 0, 0, 1), 8 + 2 + 63 + 21);
}

TEST(MP3InfoTables, EightBitFieldsAtAnyBitPosition) {
    for (int bit = 0; bit < 16; ++bit) {
        uint8_t data[4] = {0xA5, 0x5A, 0xC3, 0x3C};
        const uint8_t before[4] = {0xA5, 0x5A, 0xC3, 0x3C};
        CMP3Info::WriteBits8(data, bit, 0x96);
        EXPECT_EQ(CMP3Info::ReadBits8(data, bit), 0x96) << bit;
        // Every bit outside the field is as it was.
        for (int k = 0; k < 32; ++k) {
            if (k >= bit && k < bit + 8) continue;
            int was = (before[k / 8] >> (7 - k % 8)) & 1, now = (data[k / 8] >> (7 - k % 8)) & 1;
            EXPECT_EQ(now, was) << "field at " << bit << ", bit " << k;
        }
    }
    const uint8_t known[2] = {0x12, 0x34};
    EXPECT_EQ(CMP3Info::ReadBits8(known, 4), 0x23);
}

TEST(MP3InfoTables, CrcOfTheStandard) {
    // CRC-16 with polynomial 0x8005, initial 0xFFFF, no reflection: "123456789" gives 0xAEE7.
    const char* check = "123456789";
    EXPECT_EQ(CMP3Info::Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0xAEE7);
}

// The Xing frame is a frame of the stream's own kind: a player takes the
// stream's frame duration from it. The MPEG-1 44.1 kHz joint-stereo frame is
// the classic FF FB 90 64 one of 417 bytes.
TEST(MP3InfoTables, XingFrameLayout) {
    struct Case {
        const char* name;
        uint32_t stream;  // a header of the stream's first audio frame
        uint32_t xing;    // the Xing frame's header
        int length;
        int tagAt;
    } cases[] = {
        {"mpeg1 44.1k joint", 0xFFFBB264, 0xFFFB9064, 417, 36},
        {"mpeg1 48k stereo", 0xFFFBA404, 0xFFFB9404, 384, 36},
        {"mpeg1 32k mono crc, copyright", 0xFFFA5ACD, 0xFFFA98CD, 576, 21},
        {"mpeg2 16k joint crc, copyright", 0xFFF25848, 0xFFF28868, 288, 21},
        {"mpeg2 24k mono", 0xFFF384C4, 0xFFF384C4, 192, 13},
        {"mpeg2.5 8k mono", 0xFFE348C4, 0xFFE348C4, 288, 13},
        {"mpeg2.5 11k dual", 0xFFE31080, 0xFFE34080, 208, 21},
    };
    TempDir dir;
    uint8_t toc[100];
    for (int i = 0; i < 100; ++i) toc[i] = static_cast<uint8_t>(i * 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CMP3Info::XingHeaderFor(c.stream), c.xing) << std::hex << CMP3Info::XingHeaderFor(c.stream);
        OutputFile out(dir.File("x.bin"));
        ASSERT_TRUE(CMP3Info::WriteXingFrame(out, c.stream, 0x123456789LL, 0x100000005LL, toc));
        ASSERT_TRUE(out.Close());
        auto b = Bytes(dir.File("x.bin"));
        ASSERT_EQ(b.size(), size_t(c.length));
        EXPECT_EQ(CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(b.data())), c.length);
        std::vector<uint8_t> expected(b.size(), 0);
        for (int k = 0; k < 4; ++k) expected[k] = static_cast<uint8_t>(c.xing >> (24 - 8 * k));
        std::memcpy(expected.data() + c.tagAt, "Xing", 4);
        const uint32_t bytes = 0x23456789u + uint32_t(c.length);  // low 32 bits of audio bytes + this frame
        const uint8_t fields[] = {
            0, 0, 0, 7, 0, 0, 0, 5, uint8_t(bytes >> 24), uint8_t(bytes >> 16), uint8_t(bytes >> 8), uint8_t(bytes)};
        std::memcpy(expected.data() + c.tagAt + 4, fields, sizeof fields);
        std::memcpy(expected.data() + c.tagAt + 16, toc, 100);
        const testsupport::MpegSideInfo side = testsupport::ParseSideInfo(b.data(), b.size());
        ASSERT_TRUE(side.valid);
        if (side.crc) {
            const uint16_t crc = testsupport::FrameCrc(expected.data(), side);
            expected[4] = uint8_t(crc >> 8);
            expected[5] = uint8_t(crc);
        }
        EXPECT_EQ(b, expected);
    }
}

// ------------------------------------------------------------------ scanning generated files

struct GeneratedCase {
    const char* name;
    std::vector<std::string> lameArgs;
    int rate, channels;
    int version, channelMode, protection, vbr;
};

// Whatever the version, channel mode and CRC, the Xing/Info frame lame puts first
// is left out and the index holds exactly the frames ffprobe reads.
TEST(MP3InfoScan, GeneratedFilesMatchAnIndependentReader) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe missing";
    const GeneratedCase cases[] = {
        {"mpeg1-stereo-cbr", {"-b", "128"}, 44100, 2, 3, 1, 1, 0},
        {"mpeg1-stereo-vbr", {"-V", "2"}, 44100, 2, 3, 1, 1, 1},
        {"mpeg1-48k-crc", {"-p", "-b", "160", "-m", "s"}, 48000, 2, 3, 0, 0, 0},
        {"mpeg1-stereo-vbr-crc", {"-p", "-V", "3"}, 44100, 2, 3, 1, 0, 1},
        {"mpeg1-32k-vbr", {"-V", "4"}, 32000, 2, 3, 1, 1, 1},
        {"mpeg1-mono-cbr", {"-b", "64", "-m", "m"}, 44100, 1, 3, 3, 1, 0},
        {"mpeg1-mono-vbr", {"-V", "2", "-m", "m"}, 44100, 1, 3, 3, 1, 1},
        {"mpeg1-mono-vbr-crc", {"-p", "-V", "2", "-m", "m"}, 44100, 1, 3, 3, 0, 1},
        {"mpeg2-22k-stereo", {"-b", "64"}, 22050, 2, 2, 1, 1, 0},
        {"mpeg2-24k-stereo-vbr", {"-V", "4"}, 24000, 2, 2, 1, 1, 1},
        {"mpeg2-22k-mono-vbr", {"-V", "4", "-m", "m"}, 22050, 1, 2, 3, 1, 1},
        {"mpeg2-16k-stereo-vbr-crc", {"-p", "-V", "5"}, 16000, 2, 2, 1, 0, 1},
        {"mpeg2-24k-mono-vbr-crc", {"-p", "-V", "3", "-m", "m"}, 24000, 1, 2, 3, 0, 1},
        // Its 144-byte frames leave lame no room for an Info frame: there is none.
        {"mpeg2-16k-mono-crc", {"-p", "-b", "32", "-m", "m"}, 16000, 1, 2, 3, 0, 0},
        {"mpeg2.5-11k-stereo", {"-b", "32"}, 11025, 2, 1, 1, 1, 0},
        {"mpeg2.5-12k-stereo-vbr", {"-V", "3"}, 12000, 2, 1, 1, 1, 1},
        {"mpeg2.5-8k-mono-vbr", {"-V", "5", "-m", "m"}, 8000, 1, 1, 3, 1, 1},
        {"mpeg2.5-11k-mono-vbr-crc", {"-p", "-V", "4", "-m", "m"}, 11025, 1, 1, 3, 0, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, c.lameArgs, c.rate, c.channels));
        std::vector<int64_t> packets = testsupport::ProbeFramePositions(path);
        ASSERT_FALSE(packets.empty());
        ASSERT_EQ(static_cast<int64_t>(packets.size()), testsupport::ProbeFrameCount(path));

        CMP3Info info;
        ASSERT_TRUE(info.Probe(path));
        EXPECT_EQ(info.GetVersionCode(), c.version);
        EXPECT_EQ(info.GetSampleRate(), c.rate);
        EXPECT_EQ(info.GetChannelMode(), c.channelMode);

        ASSERT_TRUE(info.Scan(path, 0, nullptr));
        std::vector<int64_t> index = info.GetFrameOffsets();
        EXPECT_EQ(index, packets);
        EXPECT_EQ(info.GetVersionCode(), c.version);
        EXPECT_EQ(info.GetLayer(), 3);
        EXPECT_EQ(info.GetProtectionBit(), c.protection);
        EXPECT_EQ(info.GetVbr(), c.vbr);
        EXPECT_EQ(info.GetSampleRate(), c.rate);
        EXPECT_EQ(info.GetChannelMode(), c.channelMode);
        EXPECT_EQ(info.GetValidFrameCount(), index.size());
        EXPECT_EQ(info.GetFlags() & CMP3Info::kFlagValidFrames, CMP3Info::kFlagValidFrames);
        EXPECT_EQ(info.GetFileName(), std::string(c.name) + ".mp3");
        EXPECT_EQ(info.GetFirstFrameOffset(), index.front());
        EXPECT_EQ(info.GetLastFrameOffset(), index.back());
        if (c.lameArgs[0] == std::string("-b") || c.lameArgs[1] == std::string("-b")) {
            EXPECT_EQ(info.GetAverageBitrate(), std::stoi(c.lameArgs[c.lameArgs[0] == std::string("-b") ? 1 : 2]));
        }
    }
}

TEST(MP3InfoScan, CrcOfEveryProtectedFrameMatchesTheEncoder) {
    struct Crc {
        const char* name;
        std::vector<std::string> args;
        int rate, channels;
    } cases[] = {
        {"mpeg1-stereo", {"-p", "-b", "192", "-m", "s"}, 44100, 2}, {"mpeg1-joint", {"-p", "-V", "3"}, 44100, 2},
        {"mpeg1-mono", {"-p", "-b", "96", "-m", "m"}, 48000, 1},    {"mpeg2-stereo", {"-p", "-b", "64"}, 24000, 2},
        {"mpeg2-mono", {"-p", "-b", "32", "-m", "m"}, 22050, 1},    {"mpeg2.5-stereo", {"-p", "-b", "32"}, 12000, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, c.args, c.rate, c.channels));
        CMP3Info info;
        ASSERT_TRUE(info.Scan(path, 0, nullptr));
        auto file = Bytes(path);
        int checked = 0;
        for (int64_t offset : info.GetFrameOffsets()) {
            uint32_t h = HeaderAt(file, offset);
            ASSERT_EQ(CMP3Info::ProtectionBit(h), 0);
            int version = CMP3Info::VersionCode(h), mode = CMP3Info::ChannelMode(h);
            uint16_t stored = static_cast<uint16_t>((file[offset + 4] << 8) | file[offset + 5]);
            EXPECT_EQ(CMP3Info::ComputeCrc(file.data() + offset, version, mode), stored) << "frame at " << offset;
            // StoreCrc over a damaged CRC puts the right one back.
            std::vector<uint8_t> frame(file.begin() + offset, file.begin() + offset + CMP3Info::CrcSpan(version, mode));
            frame[4] ^= 0xFF;
            CMP3Info::StoreCrc(frame.data(), version, mode);
            EXPECT_EQ(frame[4], file[offset + 4]);
            EXPECT_EQ(frame[5], file[offset + 5]);
            ++checked;
        }
        EXPECT_GT(checked, 20);
    }
}

TEST(MP3InfoScan, GlobalGainPositionsAreWhereMp3gainChangesThem) {
    if (!testsupport::HaveTool("mp3gain")) SKIP_MISSING() << "mp3gain missing";
    struct Gain {
        const char* name;
        std::vector<std::string> args;
        int rate, channels;
    } cases[] = {
        {"mpeg1-stereo", {"-b", "128", "-m", "s"}, 44100, 2},
        {"mpeg1-mono-crc", {"-p", "-b", "64", "-m", "m"}, 44100, 1},
        {"mpeg2-stereo", {"-b", "64", "-m", "s"}, 22050, 2},
        {"mpeg2.5-mono", {"-b", "16", "-m", "m"}, 11025, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, c.args, c.rate, c.channels));
        auto before = Bytes(path);
        // Raise every global_gain by 2 steps (3 dB), in place, writing no tag.
        auto r = testsupport::Run({"mp3gain", "-q", "-c", "-s", "s", "-g", "2", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto after = Bytes(path);
        ASSERT_EQ(before.size(), after.size());

        CMP3Info info;
        ASSERT_TRUE(info.Scan(path, 0, nullptr));
        int frames = 0;
        for (int64_t offset : info.GetFrameOffsets()) {
            uint32_t h = HeaderAt(before, offset);
            int version = CMP3Info::VersionCode(h), mode = CMP3Info::ChannelMode(h);
            int sideStart = CMP3Info::ProtectionBit(h) == 0 ? 6 : 4;
            const uint8_t* oldSide = before.data() + offset + sideStart;
            const uint8_t* newSide = after.data() + offset + sideStart;
            bool silentFrame = true;
            std::vector<uint8_t> patched(oldSide, oldSide + CMP3Info::SideInfoSize(version, mode));
            for (int g = 0; g < CMP3Info::GranuleCount(version); ++g)
                for (int ch = 0; ch < CMP3Info::ChannelCount(mode); ++ch) {
                    int bit = CMP3Info::GlobalGainBit(version, mode, g, ch);
                    int oldGain = CMP3Info::ReadBits8(oldSide, bit), newGain = CMP3Info::ReadBits8(newSide, bit);
                    if (oldGain != 0) silentFrame = false;
                    if (oldGain != 0) {
                        EXPECT_EQ(newGain, oldGain + 2) << "frame at " << offset << " g" << g << " c" << ch;
                    }
                    CMP3Info::WriteBits8(patched.data(), bit, static_cast<uint8_t>(newGain));
                }
            // Nothing else of the side information changed.
            EXPECT_EQ(patched, std::vector<uint8_t>(newSide, newSide + patched.size())) << "frame at " << offset;
            if (!silentFrame) ++frames;
        }
        EXPECT_GT(frames, 10);
    }
}

// ------------------------------------------------------------------ hand-made streams

TEST(MP3InfoScan, Id3v2TagsAreSkippedWhereverTheSearchMeetsThem) {
    TempDir dir;
    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 2.0));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    auto audio = Bytes(mp3);
    auto index = plain.GetFrameOffsets();
    ASSERT_GT(index.size(), 50u);

    // A 2.5 MiB tag needs the most significant size byte. Its body is full of
    // header patterns, so any byte of it that the search read would be indexed.
    const int64_t tagSize = 2621440;
    std::vector<uint8_t> file = {'I',
                                 'D',
                                 '3',
                                 4,
                                 0,
                                 0,
                                 static_cast<uint8_t>((tagSize >> 21) & 0x7F),
                                 static_cast<uint8_t>((tagSize >> 14) & 0x7F),
                                 static_cast<uint8_t>((tagSize >> 7) & 0x7F),
                                 static_cast<uint8_t>(tagSize & 0x7F)};
    for (int64_t i = 0; i < tagSize; ++i) file.push_back(static_cast<uint8_t>("\xFF\xFB\x90\x64"[i % 4]));
    const int64_t shift1 = static_cast<int64_t>(file.size());
    // The audio up to frame 20, then a second small tag between two frames.
    file.insert(file.end(), audio.begin(), audio.begin() + index[20]);
    const uint8_t small[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0};  // 128 bytes of body
    file.insert(file.end(), small, small + 10);
    for (int i = 0; i < 128; ++i) file.push_back(i % 2 ? 0xFB : 0xFF);
    const int64_t shift2 = shift1 + 138;
    file.insert(file.end(), audio.begin() + index[20], audio.end());
    testsupport::WriteFileBytes(dir.File("tagged.mp3"), file);

    CMP3Info tagged;
    ASSERT_TRUE(tagged.Probe(dir.File("tagged.mp3")));
    EXPECT_EQ(tagged.GetVersionCode(), 3);
    ASSERT_TRUE(tagged.Scan(dir.File("tagged.mp3"), 0, nullptr));
    auto got = tagged.GetFrameOffsets();
    std::vector<int64_t> expected;
    for (size_t k = 0; k < index.size(); ++k) expected.push_back(index[k] + (k < 20 ? shift1 : shift2));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(tagged.GetValidFrameCount(), plain.GetValidFrameCount());
}

TEST(MP3InfoScan, JunkBetweenFramesAndTrailingTagsAddNoEntries) {
    TempDir dir;
    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 2.0));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    auto audio = Bytes(mp3);
    auto index = plain.GetFrameOffsets();

    // Junk of bytes that cannot start a header (0xFF never followed by 0xE0 or more),
    // with 'I' and "ID" that are no tag.
    std::vector<uint8_t> junk;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        uint8_t v = static_cast<uint8_t>(rng());
        if (i % 50 == 0) v = 'I';
        if (i % 97 == 0) {
            junk.push_back(0xFF);
            v = 0x12;
        }
        if (v == 0xFF) v = 0xFE;
        junk.push_back(v);
    }
    junk.push_back('I');
    junk.push_back('D');
    std::vector<uint8_t> file(audio.begin(), audio.begin() + index[10]);
    file.insert(file.end(), junk.begin(), junk.end());
    file.insert(file.end(), audio.begin() + index[10], audio.end());
    // An ID3v1 record and an appended text after the last frame.
    std::string v1 = "TAG" + std::string(125, 'a');
    file.insert(file.end(), v1.begin(), v1.end());
    std::string tail = "APETAGEX trailing text with no frames in it";
    file.insert(file.end(), tail.begin(), tail.end());
    testsupport::WriteFileBytes(dir.File("junk.mp3"), file);

    CMP3Info info;
    ASSERT_TRUE(info.Scan(dir.File("junk.mp3"), 0, nullptr));
    std::vector<int64_t> expected;
    for (size_t k = 0; k < index.size(); ++k)
        expected.push_back(index[k] + (k < 10 ? 0 : static_cast<int64_t>(junk.size())));
    EXPECT_EQ(info.GetFrameOffsets(), expected);
    EXPECT_EQ(info.GetValidFrameCount(), plain.GetValidFrameCount());
}

namespace {
// Replaces the bitrate index of the frame at offset.
void SetBitrateIndex(std::vector<uint8_t>& file, int64_t offset, int index) {
    file[offset + 2] = static_cast<uint8_t>((file[offset + 2] & 0x0F) | (index << 4));
}
}  // namespace

TEST(MP3InfoScan, RejectedHeadersStayInTheIndexButAreNotCounted) {
    TempDir dir;
    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 2.0));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    auto index = plain.GetFrameOffsets();
    auto file = Bytes(mp3);
    // Frame 5 in free format (index 0), frame 9 with the forbidden index 15,
    // frame 12 with the reserved sample rate.
    SetBitrateIndex(file, index[5], 0);
    SetBitrateIndex(file, index[9], 15);
    file[index[12] + 2] |= 0x0C;
    testsupport::WriteFileBytes(dir.File("rejected.mp3"), file);

    CMP3Info info;
    ASSERT_TRUE(info.Scan(dir.File("rejected.mp3"), 0, nullptr));
    // The search goes on one previous-frame length after each rejected header,
    // which is where the next frame starts when all frames have one length.
    EXPECT_EQ(info.GetFrameOffsets(), index);
    EXPECT_EQ(info.GetValidFrameCount(), plain.GetValidFrameCount() - 3);
    // A header with a valid bit rate but the reserved sample rate adds nothing to the average.
    EXPECT_EQ(info.GetAverageBitrate(), 128);
}

TEST(MP3InfoScan, MoreThanHundredRejectedHeadersInARowFailTheScan) {
    TempDir dir;
    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 5.0));  // about 200 frames
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    auto index = plain.GetFrameOffsets();
    ASSERT_GT(index.size(), 150u);
    for (int rejected : {100, 101}) {
        SCOPED_TRACE(rejected);
        auto file = Bytes(mp3);
        for (int k = 1; k <= rejected; ++k) SetBitrateIndex(file, index[k], 15);
        std::string path = dir.File("bad" + std::to_string(rejected) + ".mp3");
        testsupport::WriteFileBytes(path, file);
        CMP3Info info;
        RecordingProgress progress(0);
        bool ok = info.Scan(path, 0, &progress);
        EXPECT_EQ(ok, rejected == 100);
        if (ok) {
            EXPECT_EQ(info.GetValidFrameCount(), index.size() - 100);
        }
        EXPECT_EQ(progress.GetValue(), 100);  // the stage ends complete either way
    }
}

TEST(MP3InfoScan, ProgressReportsWithinItsStage) {
    TempDir dir;
    std::string mp3 = dir.File("long.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 120.0));  // 5000 frames: several reports
    CMP3Info info;
    RecordingProgress progress(300);
    ASSERT_TRUE(info.Scan(mp3, 0, &progress));
    ASSERT_GE(progress.values.size(), 4u);
    EXPECT_EQ(progress.values.back(), 400);
    EXPECT_EQ(progress.queued, 0);
    for (size_t i = 0; i + 1 < progress.values.size(); ++i) {
        EXPECT_GE(progress.values[i], 300);
        EXPECT_LE(progress.values[i], progress.values[i + 1]);
    }

    RecordingProgress failed(100);
    EXPECT_FALSE(info.Scan(dir.File("missing.mp3"), 0, &failed));
    EXPECT_EQ(failed.values, std::vector<int64_t>{200});
}

TEST(MP3InfoScan, AppendingScanExtendsTheIndex) {
    TempDir dir;
    std::string mp3 = dir.File("full.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 3.0));
    CMP3Info full;
    ASSERT_TRUE(full.Scan(mp3, 0, nullptr));
    auto index = full.GetFrameOffsets();
    auto bytes = Bytes(mp3);

    // The file as it was while it grew: cut after frame 39, then inside
    // frame 40's tail. The search from the cut walks the rest of frame 40
    // byte by byte, so the cut is placed where no header pattern can start.
    int64_t tailCut = index[41] - 40;
    for (int64_t p = tailCut; p < index[41]; ++p)
        ASSERT_FALSE(CMP3Info::IsLayer3Pattern(CMP3Info::HeaderValue(bytes.data() + p))) << "pattern at " << p;
    for (int64_t cut : {index[40], tailCut}) {
        SCOPED_TRACE(cut);
        std::string growing = dir.File("growing.mp3");
        testsupport::WriteFileBytes(growing, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        CMP3Info info;
        ASSERT_TRUE(info.Scan(growing, 0, nullptr));
        EXPECT_EQ(info.GetFrameCount(), cut == index[40] ? 40 : 41);
        testsupport::WriteFileBytes(growing, bytes);
        ASSERT_TRUE(info.Scan(growing, cut, nullptr));
        EXPECT_EQ(info.GetFrameOffsets(), index);
        EXPECT_EQ(info.GetValidFrameCount(), full.GetValidFrameCount());
        EXPECT_EQ(info.GetVbr(), 0);
    }
}

TEST(MP3InfoScan, FrameOffsetAccessorsClamp) {
    CMP3Info info;
    EXPECT_EQ(info.GetFrameCount(), 0);
    EXPECT_EQ(info.GetFrameOffset(0), -1);
    EXPECT_EQ(info.GetFirstFrameOffset(), 0);
    EXPECT_EQ(info.GetLastFrameOffset(), 0);

    TempDir dir;
    ASSERT_TRUE(MakeCbr48k(dir.File("a.mp3"), 1.0));
    ASSERT_TRUE(info.Scan(dir.File("a.mp3"), 0, nullptr));
    int64_t n = info.GetFrameCount();
    ASSERT_GT(n, 2);
    EXPECT_EQ(info.GetFrameOffset(-5), info.GetFirstFrameOffset());
    EXPECT_EQ(info.GetFrameOffset(n), info.GetLastFrameOffset());
    EXPECT_EQ(info.GetFrameOffset(n + 100), info.GetLastFrameOffset());
    EXPECT_EQ(info.GetFrameOffset(1) - info.GetFrameOffset(0), 384);
    info.Reset();
    EXPECT_EQ(info.GetFrameCount(), 0);
    EXPECT_EQ(info.GetValidFrameCount(), 0u);
    EXPECT_EQ(info.GetFileName(), "");
}

TEST(MP3InfoScan, XingTagOnlyInTheFirstFrame) {
    TempDir dir;
    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 1.0));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    auto index = plain.GetFrameOffsets();
    auto bytes = Bytes(mp3);
    ASSERT_EQ(plain.GetVbr(), 0);  // lame's "Info" frame was left out
    EXPECT_EQ(index[0], 384);

    // A "Xing" in the third frame means nothing.
    auto later = bytes;
    std::memcpy(later.data() + index[2] + 36, "Xing", 4);
    testsupport::WriteFileBytes(dir.File("later.mp3"), later);
    CMP3Info info;
    ASSERT_TRUE(info.Scan(dir.File("later.mp3"), 0, nullptr));
    EXPECT_EQ(info.GetVbr(), 0);
    EXPECT_EQ(info.GetFrameOffsets(), index);
}

// The tag of a Xing/Info frame sits right after the side information (lame keeps
// that place when the frame has a CRC; after the CRC is accepted too), a VBRI tag
// 32 bytes after the header. Anywhere else the frame is an ordinary entry.
TEST(MP3InfoScan, XingInfoAndVbriTagsAreFoundAtTheirPlace) {
    struct Base {
        const char* name;
        std::vector<std::string> lame;
        int rate, channels;
        int64_t lameTagAt;  // where lame put "Info"
    };
    const Base bases[] = {
        {"mpeg1-stereo", {"-b", "128", "--resample", "48"}, 48000, 2, 36},
        {"mpeg2-mono", {"-b", "64", "-m", "m"}, 24000, 1, 13},
        {"mpeg1-mono-crc", {"-p", "-b", "96", "-m", "m"}, 48000, 1, 21},
        {"mpeg2.5-stereo-crc", {"-p", "-b", "64"}, 12000, 2, 21},
    };
    struct Case {
        const char* base;
        const char* tag;  // written at offset at, after lame's tag is wiped
        int64_t at;
        bool leftOut;
        int vbr;
    };
    const Case cases[] = {
        {"mpeg1-stereo", "Info", 36, true, 0},        {"mpeg1-stereo", "Xing", 36, true, 1},
        {"mpeg1-stereo", "VBRI", 36, true, 1},        {"mpeg1-stereo", "None", 36, false, 0},
        {"mpeg1-stereo", "Xing", 21, false, 0},       {"mpeg1-stereo", "VBRI", 21, false, 0},
        {"mpeg2-mono", "Xing", 13, true, 1},          {"mpeg2-mono", "Info", 13, true, 0},
        {"mpeg2-mono", "VBRI", 36, true, 1},          {"mpeg2-mono", "Xing", 36, false, 0},
        {"mpeg2-mono", "Info", 21, false, 0},         {"mpeg1-mono-crc", "Info", 21, true, 0},
        {"mpeg1-mono-crc", "Xing", 23, true, 1},      {"mpeg1-mono-crc", "Xing", 36, false, 0},
        {"mpeg1-mono-crc", "Xing", 25, false, 0},     {"mpeg2.5-stereo-crc", "Xing", 21, true, 1},
        {"mpeg2.5-stereo-crc", "Info", 23, true, 0},  {"mpeg2.5-stereo-crc", "VBRI", 36, true, 1},
        {"mpeg2.5-stereo-crc", "Xing", 13, false, 0},
    };
    TempDir dir;
    for (const Base& b : bases) {
        SCOPED_TRACE(b.name);
        const std::string path = dir.File(std::string(b.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 1.0, b.lame, b.rate, b.channels));
        auto bytes = Bytes(path);
        ASSERT_EQ(std::string(bytes.begin() + b.lameTagAt, bytes.begin() + b.lameTagAt + 4), "Info");
        std::memcpy(bytes.data() + b.lameTagAt, "----", 4);
        const std::string wiped = dir.File(std::string(b.name) + "-wiped.mp3");
        testsupport::WriteFileBytes(wiped, bytes);
        CMP3Info info;
        ASSERT_TRUE(info.Scan(wiped, 0, nullptr));
        const std::vector<int64_t> all = info.GetFrameOffsets();
        ASSERT_GT(all.size(), 10u);
        ASSERT_EQ(all[0], 0);  // without its tag, the first frame is an ordinary entry
        for (const Case& c : cases) {
            if (std::string(c.base) != b.name) continue;
            SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.at));
            auto tagged = bytes;
            std::memcpy(tagged.data() + c.at, c.tag, 4);
            const std::string file = dir.File("tagged.mp3");
            testsupport::WriteFileBytes(file, tagged);
            ASSERT_TRUE(info.Scan(file, 0, nullptr));
            EXPECT_EQ(info.GetFrameOffsets(), std::vector<int64_t>(all.begin() + (c.leftOut ? 1 : 0), all.end()));
            EXPECT_EQ(info.GetVbr(), c.vbr);
            ASSERT_TRUE(info.Probe(file));
            EXPECT_EQ(info.GetFrameOffset(0), c.leftOut ? all[1] : 0);
        }
    }
}

TEST(MP3InfoProbe, FilesWithoutALayer3StreamAreRefused) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.mp3", {}},
        {"five.mp3", {0xFF, 0xFB, 0x90, 0x64, 0x00}},
        {"text.mp3", std::vector<uint8_t>(4000, 'x')},
        // Only headers with the reserved sample rate: nothing tells the stream's rate.
        {"badrate.mp3",
         [] {
             std::vector<uint8_t> b(200, 0);
             const uint8_t h[4] = {0xFF, 0xFB, 0x9C, 0x64};
             std::memcpy(b.data(), h, 4);
             std::memcpy(b.data() + 100, h, 4);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFileBytes(dir.File(c.name), c.bytes);
        CMP3Info info;
        ASSERT_TRUE(info.Probe(dir.File(c.name)));
        EXPECT_EQ(info.GetVersionCode(), 0);
        EXPECT_EQ(info.GetSampleRate(), 0);
        EXPECT_EQ(info.GetFrameCount(), 0);
    }
    CMP3Info info;
    EXPECT_FALSE(info.Probe(dir.File("missing.mp3")));
    EXPECT_FALSE(info.Probe(dir.Path()));  // a folder
}

// Random bytes hold a few header patterns with a valid bit rate and sample
// rate; none of them is followed by a second frame where its length says.
// A real stream is taken where its frames chain, or where one frame (or a
// few) fills the file up to its tags.
TEST(MP3InfoProbe, OnlyChainingFramesMakeAStream) {
    TempDir dir;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<uint8_t> noise(50 * 1024);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        const std::string path = dir.File("noise" + std::to_string(seed) + ".mp3");
        testsupport::WriteFileBytes(path, noise);
        CMP3Info info;
        ASSERT_TRUE(info.Probe(path));
        EXPECT_EQ(info.GetVersionCode(), 0);
        EXPECT_EQ(info.GetFrameCount(), 0);
        SourceRegistry registry;
        EXPECT_EQ(registry.Open(path, nullptr), nullptr);
    }

    std::string mp3 = dir.File("plain.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 1.0));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(mp3, 0, nullptr));
    const auto index = plain.GetFrameOffsets();
    const auto bytes = Bytes(mp3);
    auto frames = [&](size_t first, size_t count) {
        return std::vector<uint8_t>(bytes.begin() + index[first], bytes.begin() + index[first + count]);
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto v1 = testsupport::Id3v1Record("t");
    const std::vector<uint8_t> ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0, 0, 0, 0};
    // An MPEG-2.5 8 kHz header pattern in other data, with nothing where its frame ends.
    std::vector<uint8_t> stray(3000, 0x11);
    const uint8_t strayHeader[4] = {0xFF, 0xE3, 0x58, 0xC4};
    std::memcpy(stray.data() + 100, strayHeader, 4);
    auto half = frames(5, 1);
    half.resize(half.size() / 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool stream;
    } cases[] = {
        {"one frame", frames(5, 1), true},
        {"one frame and ID3v1", join(frames(5, 1), v1), true},
        {"one frame and APEv2", join(frames(5, 1), ape), true},
        {"two frames", frames(5, 2), true},
        {"two frames, the last cut short", join(frames(5, 1), half), true},
        {"half a frame", half, false},
        {"one frame and junk", join(frames(5, 1), std::vector<uint8_t>(50, 0x11)), false},
        {"a stray header, then the stream", join(stray, frames(5, 20)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case.mp3");
        testsupport::WriteFileBytes(path, c.file);
        CMP3Info info;
        ASSERT_TRUE(info.Probe(path));
        EXPECT_EQ(info.GetVersionCode(), c.stream ? 3 : 0);
        EXPECT_EQ(info.GetSampleRate(), c.stream ? 48000 : 0);
    }
}

TEST(MP3InfoProbe, LayerTwoStreamsAreRefused) {
    TempDir dir;
    std::vector<std::string> files;
    if (testsupport::HaveTool("ffmpeg")) {
        for (const char* rate : {"44100", "48000", "22050"}) {
            std::string path = dir.File(std::string("l2-") + rate + ".mp3");
            auto r = testsupport::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=1000:duration=5:sample_rate=" + std::string(rate), "-c:a", "mp2",
                                       "-b:a", "64k", "-f", "mp2", path});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            files.push_back(path);
        }
    }
    std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty() && testsupport::FileExists(corpus + "/mp3/l2-test32.mp3"))
        files.push_back(corpus + "/mp3/l2-test32.mp3");
    if (files.empty()) SKIP_NO_CORPUS() << "neither ffmpeg nor the corpus";
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        CMP3Info info;
        ASSERT_TRUE(info.Probe(path));
        EXPECT_EQ(info.GetVersionCode(), 0);
        EXPECT_EQ(info.GetFrameCount(), 0);
    }
}

TEST(MP3InfoScan, PositionsBeyondFourGigabytes) {
    // A sparse file: ID3v2 tags of 256 MiB each, which the search steps over
    // without reading, carry the frames past 4 GiB.
    TempDir dir;
    std::string mp3 = dir.File("small.mp3");
    ASSERT_TRUE(MakeCbr48k(mp3, 1.0));
    CMP3Info small;
    ASSERT_TRUE(small.Scan(mp3, 0, nullptr));
    auto audio = Bytes(mp3);
    const int64_t tagBody = (int64_t(1) << 28) - 1;  // the largest syncsafe size
    const int64_t tags = 17;                         // 17 * 256 MiB > 4 GiB
    std::string big = dir.File("big.mp3");
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int64_t t = 0; t < tags; ++t) {
            const uint8_t head[10] = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
            ASSERT_EQ(::pwrite(fd, head, 10, static_cast<off_t>(t * (tagBody + 10))), 10);
        }
        const int64_t at = tags * (tagBody + 10);
        ASSERT_EQ(::pwrite(fd, audio.data(), audio.size(), static_cast<off_t>(at)), static_cast<ssize_t>(audio.size()));
        ::close(fd);
    }
    const int64_t shift = tags * (tagBody + 10);
    ASSERT_GT(shift, int64_t(1) << 32);
    CMP3Info info;
    ASSERT_TRUE(info.Probe(big));
    EXPECT_EQ(info.GetVersionCode(), 3);
    ASSERT_TRUE(info.Scan(big, 0, nullptr));
    std::vector<int64_t> expected;
    for (int64_t offset : small.GetFrameOffsets()) expected.push_back(offset + shift);
    EXPECT_EQ(info.GetFrameOffsets(), expected);

    // An appending scan that starts past 4 GiB.
    CMP3Info appended;
    ASSERT_TRUE(appended.Scan(big, 0, nullptr));
    ASSERT_TRUE(appended.Scan(big, shift + 384 * 3 + 10, nullptr));
    EXPECT_EQ(appended.GetFrameCount(), 2 * info.GetFrameCount() - 3);  // from frame 3 on
}

TEST(MP3InfoScan, FreeFormatFramesAreIndexedButNotCounted) {
    TempDir dir;
    const std::string path = dir.File("free.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 1.0, {"--freeformat", "-b", "200"}));
    auto bytes = Bytes(path);
    CMP3Info info;
    ASSERT_TRUE(info.Probe(path));
    EXPECT_EQ(info.GetVersionCode(), 3);
    EXPECT_EQ(info.GetSampleRate(), 44100);
    ASSERT_TRUE(info.Scan(path, 0, nullptr));
    auto index = info.GetFrameOffsets();
    ASSERT_FALSE(index.empty());
    // The Info frame (free format too) is left out; the first entry is the first audio frame.
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "Info");
    EXPECT_GT(index[0], 0);
    EXPECT_EQ(CMP3Info::BitrateIndex(HeaderAt(bytes, index[0])), 0);
    // Every entry is a header pattern; only those with a bit rate are counted.
    uint32_t counted = 0;
    for (int64_t offset : index) {
        const uint32_t h = HeaderAt(bytes, offset);
        ASSERT_TRUE(CMP3Info::IsLayer3Pattern(h)) << offset;
        if (CMP3Info::BitrateIndex(h) != 0 && CMP3Info::BitrateIndex(h) != 15 && CMP3Info::SampleRateIndex(h) != 3)
            ++counted;
    }
    EXPECT_EQ(info.GetValidFrameCount(), counted);
    EXPECT_LT(counted, index.size() / 2);
}
