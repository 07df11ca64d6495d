// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/WavParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "TestSupport.h"
#include "engine/common/OutputFile.h"

using testsupport::TempDir;

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}
void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

// A RIFF/WAVE file built byte by byte, for the header rules.
struct WavSpec {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::vector<uint8_t> fmtExtra;  // bytes after the 16 standard fmt bytes
    std::vector<uint8_t> before;    // raw bytes between "fmt " and "data"
    std::vector<uint8_t> data;
    std::vector<uint8_t> after;  // raw bytes after the data
    int64_t dataSizeField = -1;  // -1: the real size
    uint32_t byteRate = 0;       // 0: computed
};

std::vector<uint8_t> Build(const WavSpec& s) {
    std::vector<uint8_t> v;
    PutId(v, "RIFF");
    Put32(v, 0);
    PutId(v, "WAVE");
    PutId(v, "fmt ");
    Put32(v, 16 + s.fmtExtra.size());
    Put16(v, s.tag);
    Put16(v, s.channels);
    Put32(v, s.rate);
    Put32(v, s.byteRate ? s.byteRate : s.rate * s.channels * s.bits / 8);
    Put16(v, s.channels * s.bits / 8);
    Put16(v, s.bits);
    v.insert(v.end(), s.fmtExtra.begin(), s.fmtExtra.end());
    v.insert(v.end(), s.before.begin(), s.before.end());
    PutId(v, "data");
    Put32(v, s.dataSizeField >= 0 ? uint32_t(s.dataSizeField) : uint32_t(s.data.size()));
    v.insert(v.end(), s.data.begin(), s.data.end());
    v.insert(v.end(), s.after.begin(), s.after.end());
    uint32_t riff = uint32_t(v.size() - 8);
    std::memcpy(v.data() + 4, &riff, 4);
    return v;
}

std::vector<uint8_t> Chunk(const char* id, const std::string& body, bool pad = true) {
    std::vector<uint8_t> v;
    PutId(v, id);
    Put32(v, body.size());
    v.insert(v.end(), body.begin(), body.end());
    if (pad && body.size() % 2) v.push_back(0);
    return v;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The fmt extension of WAVE_FORMAT_EXTENSIBLE with a sub-format code.
std::vector<uint8_t> Extensible(uint16_t subFormat, uint16_t validBits) {
    std::vector<uint8_t> v;
    Put16(v, 22);
    Put16(v, validBits);
    Put32(v, 3);
    Put16(v, subFormat);
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    v.insert(v.end(), guidTail, guidTail + 14);
    return v;
}

std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// Reads the data chunk of a canonical or sox-made file through the parser's own header reading.
std::vector<uint8_t> DataBytes(const std::string& path) {
    WavParser p;
    EXPECT_TRUE(p.Open(path, false, nullptr));
    std::vector<uint8_t> all = testsupport::ReadFileBytes(path);
    const FormatInfo& i = *p.GetInfo();
    return std::vector<uint8_t>(all.begin() + i.dataOffset, all.begin() + i.dataOffset + i.dataSize);
}

std::vector<uint8_t> Export(WavParser& p, int64_t start, int64_t length, const FormatInfo& target,
                            const std::string& outPath, bool* ok = nullptr) {
    OutputFile out(outPath);
    bool result = p.ExportRange(start, length, out, target, nullptr);
    EXPECT_TRUE(out.Close());
    if (ok)
        *ok = result;
    else
        EXPECT_TRUE(result);
    return testsupport::ReadFileBytes(outPath);
}

FormatInfo Target(int channels, int rate, int bits) {
    FormatInfo t;
    t.kind = kKindWave;
    t.channels = channels;
    t.sampleRate = rate;
    t.bitsPerSample = bits;
    return t;
}

FormatInfo FloatTarget(int channels, int rate) {
    FormatInfo t = Target(channels, rate, 32);
    t.formatTag = 3;
    return t;
}

}  // namespace

TEST(WavParser, HeaderRulesTable) {
    TempDir dir;
    WavSpec base;
    base.data = Ramp(4000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
        int dataOffset;  // when it opens
        uint32_t dataSize;
        uint16_t formatTag;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", Build(base), true, 44, 4000, 1});
    {
        WavSpec s = base;
        s.fmtExtra = {0, 0};  // an 18-byte fmt chunk: "data" at 38
        cases.push_back({"fmt18", Build(s), true, 46, 4000, 1});
    }
    {
        WavSpec s = base;
        s.before = Chunk("LIST", std::string("INFOISFT\x06\0\0\0sox 1\0", 18));
        cases.push_back({"list-before-data", Build(s), true, 44 + 26, 4000, 1});
    }
    {
        // The letters "data" inside a LIST chunk are not the audio.
        WavSpec s = base;
        s.before = Chunk("LIST", "INFOICMTthis is metadata!!");
        cases.push_back({"data-word-in-list", Build(s), true, 44 + 8 + 26, 4000, 1});
    }
    {
        // A chunk with an odd size and no pad byte: the byte-wise search still finds "data".
        WavSpec s = base;
        s.before = Chunk("junk", "abc", false);
        cases.push_back({"odd-unpadded", Build(s), true, 44 + 11, 4000, 1});
    }
    {
        // A chunk whose size points far past the end of the file.
        WavSpec s = base;
        s.before = Concat({{'b', 'a', 'd', ' ', 0xF0, 0xFF, 0xFF, 0x7F}});
        cases.push_back({"huge-chunk-size", Build(s), true, 44 + 8, 4000, 1});
    }
    {
        WavSpec s = base;
        s.dataSizeField = 0xFFFFFFFF;  // stream writers leave it so
        cases.push_back({"data-size-past-end", Build(s), true, 44, 4000, 1});
    }
    {
        WavSpec s = base;
        s.dataSizeField = 1000000;
        cases.push_back({"truncated-file", Build(s), true, 44, 4000, 1});
    }
    {
        WavSpec s = base;
        s.after = Chunk("id3 ", std::string(300, '\xFF'));
        cases.push_back({"id3-after-data", Build(s), true, 44, 4000, 1});
    }
    {
        WavSpec s = base;
        s.tag = 3;
        s.bits = 32;
        cases.push_back({"float", Build(s), true, 44, 4000, 3});
    }
    {
        WavSpec s = base;
        s.tag = 0xFFFE;
        s.bits = 24;
        s.fmtExtra = Extensible(1, 24);
        cases.push_back({"extensible-pcm", Build(s), true, 68, 4000, 1});
    }
    {
        WavSpec s = base;
        s.tag = 0xFFFE;
        s.bits = 32;
        s.fmtExtra = Extensible(3, 32);
        cases.push_back({"extensible-float", Build(s), true, 68, 4000, 3});
    }
    {
        WavSpec s = base;
        s.tag = 0xFFFE;
        s.bits = 16;
        s.fmtExtra = Extensible(2, 16);
        cases.push_back({"extensible-adpcm", Build(s), false, 0, 0, 0});
    }
    {
        WavSpec s = base;
        s.tag = 0xFFFE;
        s.bits = 16;  // no room for a sub-format
        cases.push_back({"extensible-short-fmt", Build(s), false, 0, 0, 0});
    }
    for (uint16_t tag : {2, 6, 7, 0x11, 0x55}) {  // MS ADPCM, A-law, mu-law, IMA ADPCM, MP3
        WavSpec s = base;
        s.tag = tag;
        s.bits = 4;
        s.byteRate = 44100 * 2 * 2;
        cases.push_back({"compressed", Build(s), false, 0, 0, 0});
    }
    {
        WavSpec s = base;
        s.fmtExtra.clear();
        s.before = {};
        std::vector<uint8_t> v = Build(s);
        v.resize(43);
        cases.push_back({"43-bytes", v, false, 0, 0, 0});
    }
    for (int field : {0, 8, 12}) {  // "RIFF", "WAVE", "fmt " in turn
        std::vector<uint8_t> v = Build(base);
        v[field] = 'X';
        cases.push_back({"missing-id", v, false, 0, 0, 0});
    }
    {
        std::vector<uint8_t> v = Build(base);
        std::memcpy(v.data() + 36, "dat!", 4);
        cases.push_back({"no-data", v, false, 0, 0, 0});
    }
    for (int offset : {22, 24, 28}) {  // channels, rate, byte rate zero
        std::vector<uint8_t> v = Build(base);
        std::memset(v.data() + offset, 0, offset == 22 ? 2 : 4);
        cases.push_back({"zero-field", v, false, 0, 0, 0});
    }
    {
        WavSpec s = base;
        s.byteRate = 1;  // 0 bits per sample by the byte rate
        cases.push_back({"zero-width", Build(s), false, 0, 0, 0});
    }
    {
        std::vector<uint8_t> v = Build(base);
        uint32_t huge = 0xFFFFFFF0;
        std::memcpy(v.data() + 16, &huge, 4);  // fmt size: the search starts past the file
        cases.push_back({"huge-fmt-size", v, false, 0, 0, 0});
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string path = dir.File("case" + std::to_string(i) + ".wav");
        testsupport::WriteFileBytes(path, c.bytes);
        WavParser p;
        NullProgress progress;
        progress.SetValue(300, false);
        EXPECT_EQ(p.Open(path, true, &progress), c.opens) << c.name;
        EXPECT_EQ(progress.GetValue(), 400) << c.name;  // one finished stage, whatever the outcome
        if (!c.opens) {
            uint8_t b;
            EXPECT_EQ(p.ReadAt(&b, 1, 0), 0) << c.name;  // a refused file is not left open
            continue;
        }
        const FormatInfo& info = *p.GetInfo();
        EXPECT_EQ(info.kind, 0) << c.name;
        EXPECT_EQ(info.dataOffset, c.dataOffset) << c.name;
        EXPECT_EQ(info.dataSize, c.dataSize) << c.name;
        EXPECT_EQ(info.formatTag, c.formatTag) << c.name;
        EXPECT_EQ(info.fileSize, int64_t(c.bytes.size())) << c.name;
        EXPECT_EQ(info.fileName, "case" + std::to_string(i) + ".wav") << c.name;
    }
}

// The header the saver writes, read back by the parser and by ffprobe: every
// sample layout it saves, with data chunks of odd and even size.
TEST(WavParser, WrittenHeadersReadBack) {
    TempDir dir;
    const struct {
        uint16_t tag, channels;
        int rate;
        uint16_t bits;
        int64_t frames;
        const char* codec;  // as ffprobe names it
    } cases[] = {
        {1, 1, 8000, 8, 8001, "pcm_u8"},       {1, 2, 44100, 16, 44100, "pcm_s16le"},
        {1, 2, 48000, 24, 12345, "pcm_s24le"}, {1, 6, 96000, 32, 960, "pcm_s32le"},
        {3, 1, 22050, 32, 22050, "pcm_f32le"}, {3, 2, 44100, 32, 441, "pcm_f32le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec + std::string(" ") + std::to_string(c.channels) + " channels");
        FormatInfo target;
        target.formatTag = c.tag;
        target.channels = c.channels;
        target.sampleRate = c.rate;
        target.bitsPerSample = c.bits;
        const int64_t block = int64_t(c.channels) * c.bits / 8;
        std::vector<uint8_t> data(static_cast<size_t>(c.frames * block));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        // A metadata chunk after the data (and its pad byte) counts in the RIFF size.
        std::vector<uint8_t> tail(data.size() & 1, 0);
        PutId(tail, "LIST");
        Put32(tail, 4);
        PutId(tail, "INFO");
        const int64_t fileBytes = WavParser::HeaderSize(target) + int64_t(data.size() + tail.size());

        std::vector<uint8_t> file;
        ASSERT_TRUE(WavParser::MakeHeader(target, int64_t(data.size()), fileBytes, file));
        ASSERT_EQ(int64_t(file.size()), WavParser::HeaderSize(target));
        file.insert(file.end(), data.begin(), data.end());
        file.insert(file.end(), tail.begin(), tail.end());
        const std::string path = dir.File("written.wav");
        testsupport::WriteFileBytes(path, file);

        WavParser p;
        ASSERT_TRUE(p.Open(path, false, nullptr));
        const FormatInfo& info = *p.GetInfo();
        EXPECT_EQ(info.formatTag, c.tag);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.blockAlign, block);
        EXPECT_EQ(info.avgBytesPerSec, uint32_t(block * c.rate));
        EXPECT_EQ(info.dataOffset, WavParser::HeaderSize(target));
        EXPECT_EQ(info.dataSize, data.size());
        EXPECT_EQ(info.durationMs, (c.frames * 1000 + c.rate - 1) / c.rate);
        ASSERT_EQ(p.MetadataChunks().size(), 1u);
        EXPECT_EQ(p.MetadataChunks()[0].offset, info.dataOffset + int64_t(data.size() + (data.size() & 1)));
        EXPECT_EQ(uint32_t(file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24), fileBytes - 8);
        if (c.tag == 3) {
            // A float file says how many sample frames it holds.
            ASSERT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
            EXPECT_EQ(file[46] | file[47] << 8 | file[48] << 16 | file[49] << 24, c.frames);
        }

        if (!testsupport::HaveTool("ffprobe")) continue;
        const auto probe = testsupport::Run({"ffprobe", "-v", "error", "-show_entries",
                                             "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path});
        EXPECT_EQ(probe.out,
                  std::string(c.codec) + "," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    }

    // Sizes a RIFF header cannot hold, or data that overruns the file.
    FormatInfo cd;
    cd.formatTag = 1;
    cd.channels = 2;
    cd.sampleRate = 44100;
    cd.bitsPerSample = 16;
    std::vector<uint8_t> header;
    EXPECT_TRUE(WavParser::MakeHeader(cd, int64_t{UINT32_MAX} - 36, int64_t{UINT32_MAX} + 8, header));
    EXPECT_FALSE(WavParser::MakeHeader(cd, int64_t{UINT32_MAX} - 35, int64_t{UINT32_MAX} + 9, header));
    EXPECT_FALSE(WavParser::MakeHeader(cd, 1000, 1000, header));
    EXPECT_FALSE(WavParser::MakeHeader(cd, -1, 44, header));
}

TEST(WavParser, MissingFileAndFolderAreRefused) {
    TempDir dir;
    WavParser p;
    EXPECT_FALSE(p.Open(dir.File("none.wav"), false, nullptr));
    EXPECT_FALSE(p.Open(dir.Path(), false, nullptr));
}

// Files made by sox in every layout the editor reads: the header gives the
// right format and duration, and a same-format export is the data chunk byte for byte.
TEST(WavParser, SoxFilesOpenWithFormatAndExportExactly) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    struct Case {
        int rate, channels, bits;
        bool isFloat;
        double seconds;
    };
    const Case cases[] = {
        {8000, 1, 8, false, 1.0},    {22050, 2, 8, false, 0.5},   {44100, 2, 16, false, 3.0},
        {48000, 1, 16, false, 1.25}, {96000, 2, 24, false, 0.75}, {44100, 1, 32, false, 0.5},
        {44100, 2, 32, true, 0.5},   {32000, 6, 16, false, 0.5},
    };
    for (const Case& c : cases) {
        std::string name = std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" + std::to_string(c.bits) +
                           (c.isFloat ? "f" : "") + ".wav";
        std::string path = dir.File(name);
        std::vector<std::string> argv = {"sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels)};
        if (c.isFloat) {
            argv.push_back("-e");
            argv.push_back("floating-point");
        }
        argv.insert(argv.end(), {"-b", std::to_string(c.bits), path, "synth", std::to_string(c.seconds), "sine", "440",
                                 "vol", "0.5"});
        ASSERT_EQ(testsupport::Run(argv).exitCode, 0) << name;

        WavParser p;
        ASSERT_TRUE(p.Open(path, true, nullptr)) << name;
        const FormatInfo& info = *p.GetInfo();
        EXPECT_EQ(info.sampleRate, c.rate) << name;
        EXPECT_EQ(info.channels, c.channels) << name;
        EXPECT_EQ(info.bitsPerSample, c.bits) << name;
        EXPECT_EQ(info.formatTag, c.isFloat ? 3 : 1) << name;
        EXPECT_EQ(info.durationMs, int(std::lround(c.seconds * 1000))) << name;  // never a ms short
        int64_t frames = std::llround(c.seconds * c.rate);
        EXPECT_EQ(info.dataSize, uint32_t(frames * c.channels * c.bits / 8)) << name;

        if (!c.isFloat) {
            std::vector<uint8_t> data = DataBytes(path);
            std::vector<uint8_t> out =
                Export(p, 0, info.durationMs, Target(c.channels, c.rate, c.bits), dir.File("out.raw"));
            EXPECT_TRUE(out == data) << name << ": " << out.size() << " vs " << data.size();
        }
        GraphPointList points;
        ASSERT_TRUE(p.GetGraphData(0, info.durationMs, points, 100, 10.0)) << name;
        EXPECT_EQ(points.size(), 100u) << name;
        int lo = 255, hi = 0;
        for (const auto& pt : points) {
            lo = std::min<int>(lo, pt.low);
            hi = std::max<int>(hi, pt.high);
        }
        // A sine at half scale: about 64 either side of silence on the point scale.
        EXPECT_NEAR(lo, 128 - 64, 3) << name;
        EXPECT_NEAR(hi, 128 + 63, 3) << name;
    }
}

TEST(WavParser, CorpusFiles) {
    std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) SKIP_NO_CORPUS() << "no corpus";
    struct Case {
        const char* name;
        int rate, channels, bits, duration;
        uint32_t dataSize;
    };
    const Case cases[] = {
        {"silence-2s-PCM-16000-08-notags.wav", 16000, 2, 8, 2000, 64000},
        {"silence-2s-PCM-44100-16-ID3v23.wav", 44100, 2, 16, 2000, 352800},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = corpus + "/wav/" + c.name;
        WavParser p;
        ASSERT_TRUE(p.Open(path, true, nullptr)) << c.name;
        const FormatInfo& i = *p.GetInfo();
        EXPECT_EQ(i.sampleRate, c.rate) << c.name;
        EXPECT_EQ(i.channels, c.channels) << c.name;
        EXPECT_EQ(i.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(i.durationMs, c.duration) << c.name;
        EXPECT_EQ(i.dataSize, c.dataSize) << c.name;
        // The whole audio, and nothing of the "id3 " chunk after it.
        std::vector<uint8_t> out = Export(p, 0, i.durationMs, Target(c.channels, c.rate, c.bits), dir.File("o.raw"));
        EXPECT_EQ(out.size(), c.dataSize) << c.name;
        EXPECT_TRUE(out == DataBytes(path)) << c.name;
        EXPECT_EQ(p.GetOverallRange(), std::make_pair(128, 128)) << c.name;  // silence, tag bytes not counted
        // Asking past the end still stops at the end of the audio.
        out = Export(p, 1000, 5000, Target(c.channels, c.rate, c.bits), dir.File("o.raw"));
        EXPECT_EQ(out.size(), c.dataSize / 2) << c.name;
    }
}

TEST(WavParser, ExportAcrossBlocksIsSampleExact) {
    // 250000 frames: two full blocks of 100000 and a partial one; the last
    // frame of every block must be carried too.
    TempDir dir;
    WavSpec s;
    s.channels = 2;
    s.bits = 16;
    s.rate = 44100;
    s.data = Ramp(250000 * 4);
    std::string path = dir.File("ramp.wav");
    testsupport::WriteFileBytes(path, Build(s));
    WavParser p;
    ASSERT_TRUE(p.Open(path, false, nullptr));
    std::vector<uint8_t> out = Export(p, 0, p.GetInfo()->durationMs + 10, Target(2, 44100, 16), dir.File("o.raw"));
    EXPECT_TRUE(out == s.data) << out.size();

    // Two stretches meeting at t are the whole, once.
    std::vector<uint8_t> a = Export(p, 0, 1234, Target(2, 44100, 16), dir.File("a.raw"));
    std::vector<uint8_t> b = Export(p, 1234, 5000, Target(2, 44100, 16), dir.File("b.raw"));
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_TRUE(a == s.data);

    // Cuts inside a millisecond's frames (44.1 frames a ms): three stretches
    // meeting at 1005 and 1010 ms give every frame exactly once.
    std::vector<uint8_t> joined;
    for (auto [start, length] : {std::pair<int64_t, int64_t>{0, 1005}, {1005, 5}, {1010, 100000}}) {
        std::vector<uint8_t> part = Export(p, start, length, Target(2, 44100, 16), dir.File("p.raw"));
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(joined == s.data) << joined.size() << " vs " << s.data.size();

    bool ok = true;
    Export(p, 6000, 10, Target(2, 44100, 16), dir.File("c.raw"), &ok);  // starts past the end
    EXPECT_FALSE(ok);
}

TEST(WavParser, ConversionTable) {
    TempDir dir;
    struct Case {
        const char* name;
        uint16_t tag, channels, bits;
        uint32_t rate;
        std::vector<uint8_t> source;  // sample frames
        FormatInfo target;
        std::vector<uint8_t> expected;
    };
    // Sized first and filled in place: GCC 12 at -O3 takes a growing insert here
    // for a write past the end (-Wstringop-overflow, a false alarm).
    auto floats = [](std::initializer_list<float> fs) {
        std::vector<uint8_t> v(fs.size() * 4);
        size_t at = 0;
        for (float f : fs) {
            std::memcpy(v.data() + at, &f, 4);
            at += 4;
        }
        return v;
    };
    std::vector<Case> cases = {
        // 22050 Hz mono 8-bit into 44100 Hz stereo 16-bit: every frame twice, both
        // channels the same, unsigned 128 becomes signed 0.
        {"8-mono-to-16-stereo-2x", 1, 1, 8, 22050, {128, 255, 0}, Target(2, 44100, 16), {0, 0,    0, 0,    0, 0,
                                                                                         0, 0,    0, 0x7F, 0, 0x7F,
                                                                                         0, 0x7F, 0, 0x7F, 0, 0x80,
                                                                                         0, 0x80, 0, 0x80, 0, 0x80}},
        // 16 to 8 bits: 0 becomes 128, 0x7FFF 255, -32768 0.
        {"16-to-8",
         1,
         1,
         16,
         8000,
         {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12},
         Target(1, 8000, 8),
         {128, 255, 0, 0x92}},
        // 16 to 24 bits: the sample becomes the top two bytes.
        {"16-to-24", 1, 1, 16, 8000, {0x34, 0x12, 0xFF, 0xFF}, Target(1, 8000, 24), {0, 0x34, 0x12, 0, 0xFF, 0xFF}},
        // 32 to 16 bits keeps the top two bytes.
        {"32-to-16", 1, 1, 32, 8000, {0x11, 0x22, 0x33, 0x44}, Target(1, 8000, 16), {0x33, 0x44}},
        // Float: truncate(f * 2^31) then the top bytes; full scale saturates.
        {"float-to-16",
         3,
         1,
         32,
         8000,
         floats({0.5f, -0.5f, 1.0f, -1.0f, 0.0f}),
         Target(1, 8000, 16),
         {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}},
        // Float into float stays as it is, beyond full scale too; a mono source fills both channels.
        {"float-mono-to-stereo-float", 3, 1, 32, 8000, floats({1.5f, -0.25f}), FloatTarget(2, 8000),
         floats({1.5f, 1.5f, -0.25f, -0.25f})},
        // Halving the rate takes every second frame.
        {"downsample", 1, 1, 8, 16000, {1, 2, 3, 4, 5, 6}, Target(1, 8000, 8), {1, 3, 5}},
        // Stereo to mono keeps channel 0.
        {"stereo-to-mono", 1, 2, 8, 8000, {10, 20, 30, 40}, Target(1, 8000, 8), {10, 30}},
        // Six channels into six: every channel carried, none silenced.
        {"six-channels", 1, 6, 8, 8000, {1, 2, 3, 4, 5, 6}, Target(6, 8000, 8), {1, 2, 3, 4, 5, 6}},
        // Stereo into six 8-bit channels: the missing ones are silent (128), not full scale.
        {"stereo-into-six", 1, 2, 8, 8000, {1, 2}, Target(6, 8000, 8), {1, 2, 128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        WavSpec s;
        s.tag = c.tag;
        s.channels = c.channels;
        s.bits = c.bits;
        s.rate = c.rate;
        s.data = c.source;
        std::string path = dir.File(std::string(c.name) + ".wav");
        testsupport::WriteFileBytes(path, Build(s));
        WavParser p;
        ASSERT_TRUE(p.Open(path, false, nullptr)) << c.name;
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.ConvertBlock(c.source.data(), c.source.size(), c.target, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(WavParser, ConversionFailures) {
    TempDir dir;
    struct Case {
        const char* name;
        uint16_t tag, bits;
        FormatInfo target;
    };
    const Case cases[] = {
        {"float64", 3, 64, Target(2, 44100, 16)},      {"target-40-bits", 1, 16, Target(2, 44100, 40)},
        {"target-4-bits", 1, 16, Target(2, 44100, 4)}, {"target-no-channels", 1, 16, Target(0, 44100, 16)},
        {"target-no-rate", 1, 16, Target(2, 0, 16)},
    };
    for (const Case& c : cases) {
        WavSpec s;
        s.tag = c.tag;
        s.bits = c.bits;
        s.data = Ramp(800);
        std::string path = dir.File(std::string(c.name) + ".wav");
        testsupport::WriteFileBytes(path, Build(s));
        WavParser p;
        ASSERT_TRUE(p.Open(path, false, nullptr)) << c.name;
        std::vector<uint8_t> out;
        EXPECT_FALSE(p.ConvertBlock(s.data.data(), s.data.size(), c.target, out)) << c.name;
        bool ok = true;
        Export(p, 0, 1000, c.target, dir.File("o.raw"), &ok);
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST(WavParser, ResampledExportHoldsWholeFrames) {
    // 44100 to 48000 Hz over several blocks: the output must stay aligned to
    // whole stereo frames (a stray byte would swap channels for the rest).
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 5.0, 44100, 2, 16));
    WavParser p;
    ASSERT_TRUE(p.Open(dir.File("a.wav"), false, nullptr));
    std::vector<uint8_t> out = Export(p, 0, 5000, Target(2, 48000, 16), dir.File("o.raw"));
    EXPECT_EQ(out.size() % 4, 0u);
    EXPECT_NEAR(double(out.size()) / 4, 5.0 * 48000, 4.0);
    // Every output frame is a whole source frame, taken by position within
    // its block of 100000 source frames.
    std::vector<uint8_t> in = DataBytes(dir.File("a.wav"));
    const double step = 44100.0 / 48000.0;
    size_t k = 0;
    for (size_t blockStart = 0; blockStart < in.size(); blockStart += 400000) {
        size_t frames = std::min<size_t>(100000, (in.size() - blockStart) / 4);
        for (double x = 0; size_t(x) < frames; x += step, ++k) {
            ASSERT_LT(k * 4 + 3, out.size());
            ASSERT_EQ(0, std::memcmp(&out[k * 4], &in[blockStart + size_t(x) * 4], 4)) << "frame " << k;
        }
    }
    EXPECT_EQ(k * 4, out.size());
}

TEST(WavParser, OverallRangeAndGraph) {
    TempDir dir;
    // 8-bit mono at 8000 Hz: the first chunk of 1000 frames holds both extremes.
    WavSpec s;
    s.channels = 1;
    s.bits = 8;
    s.rate = 8000;
    s.data.assign(5000, 128);
    s.data[10] = 3;
    s.data[999] = 250;
    s.data[3000] = 100;
    s.after = Chunk("id3 ", std::string(200, '\0'));  // not audio: must not lower the minimum
    std::string path = dir.File("x.wav");
    testsupport::WriteFileBytes(path, Build(s));
    WavParser p;
    ASSERT_TRUE(p.Open(path, false, nullptr));
    EXPECT_EQ(p.GetOverallRange(), std::make_pair(3, 250));

    GraphPointList points;
    points.resize(2);  // GetGraphData appends
    ASSERT_TRUE(p.GetGraphData(0, 625, points, 5, 125.0));
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[2].low, 3);  // frames 0..999
    EXPECT_EQ(points[2].high, 250);
    EXPECT_EQ(points[3].low, 128);
    EXPECT_EQ(points[5].low, 100);                           // frames 3000..3999
    EXPECT_FALSE(p.GetGraphData(700, 800, points, 5, 1.0));  // starts past the end
    p.Close();
    EXPECT_FALSE(p.GetGraphData(0, 100, points, 5, 1.0));
}

// A request over more bytes than are reduced at once gives the same points
// as reducing the whole run in one piece.
TEST(WavParser, LargeGraphRequestMatchesWholeReduction) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    std::string path = dir.File("long.wav");
    ASSERT_EQ(testsupport::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "120", "sine",
                                "100-3000", "vol", "0.7"})
                  .exitCode,
              0);
    WavParser p;
    ASSERT_TRUE(p.Open(path, false, nullptr));
    const FormatInfo& i = *p.GetInfo();
    for (int64_t count : {1, 7, 1000, 1333}) {
        GraphPointList pieces;
        ASSERT_TRUE(p.GetGraphData(0, i.durationMs, pieces, count, 1.0));
        // Reference: the same frames reduced by hand in one pass.
        std::vector<uint8_t> all = DataBytes(path);
        double ratio = double(all.size()) / count;
        GraphPointList whole;
        auto v = [&](size_t at) { return uint8_t(all[at + 1] ^ 0x80); };
        uint8_t lo = v(0), hi = lo;
        int64_t j = 1;
        for (size_t at = 0; at < all.size(); at += 4) {
            uint8_t x = v(at);
            if (j * ratio <= double(at)) {
                GraphPoint g;
                g.low = lo;
                g.high = hi;
                whole.push_back(g);
                ++j;
                lo = hi = x;
            }
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (int64_t(whole.size()) < count) {
            GraphPoint g;
            g.low = lo;
            g.high = hi;
            whole.push_back(g);
        }
        ASSERT_EQ(pieces.size(), whole.size()) << count;
        for (size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(pieces[k].low, whole[k].low) << count << " point " << k;
            EXPECT_EQ(pieces[k].high, whole[k].high) << count << " point " << k;
        }
    }
}
