// SPDX-License-Identifier: GPL-3.0-or-later
// Exact output: a written MPEG file whose start or end falls inside its source
// plays, in gapless players (mpg123, ffmpeg), exactly the source's samples of
// the range; split parts played one after another are the source, sample for
// sample; positions in milliseconds are samples of the gapless timeline.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "MpegTestFiles.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

using testsupport::Decoder;
using testsupport::TempDir;
using testsupport::TestEngine;

namespace {

enum class Tag { kLame, kNone, kXingOnly };

struct Kind {
    const char* name;
    std::vector<std::string> lame;
    int channels;
    Tag tag;
};

const Kind kKinds[] = {
    {"CBR 128", {"-b", "128"}, 2, Tag::kLame},
    {"CBR 320", {"-b", "320"}, 2, Tag::kLame},
    {"VBR", {"-V", "2"}, 2, Tag::kLame},
    {"CRC", {"-b", "128", "-p"}, 2, Tag::kLame},
    {"mono", {"-b", "64", "-m", "m"}, 1, Tag::kLame},
    {"MPEG-2 22050 Hz", {"-b", "64", "--resample", "22.05"}, 2, Tag::kLame},
    {"MPEG-2 16000 Hz", {"-b", "48", "--resample", "16"}, 2, Tag::kLame},
    {"MPEG-2.5 8000 Hz", {"-V", "5", "--resample", "8", "-m", "m"}, 1, Tag::kLame},
    {"no LAME tag", {"-b", "128", "-t"}, 2, Tag::kNone},
    {"Xing, no LAME tag", {"-V", "4"}, 2, Tag::kXingOnly},
};

// Names the kind in the test's listing.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

bool MakeKind(const Kind& k, const std::string& path, double seconds = 4.0) {
    if (!testsupport::MakeBusyMp3(path, seconds, k.lame, 44100, k.channels)) return false;
    return k.tag != Tag::kXingOnly || testsupport::StripLameTag(path);
}

// The largest difference between got and want[from, to) (in sample frames of
// channels), or -1 when their lengths differ.
int Difference(const std::vector<int16_t>& got, const std::vector<int16_t>& want, int64_t from, int64_t to,
               int channels) {
    from *= channels;
    to *= channels;
    if (from < 0 || to > static_cast<int64_t>(want.size()) || static_cast<int64_t>(got.size()) != to - from) return -1;
    int worst = 0;
    for (int64_t i = 0; i < to - from; ++i)
        worst = std::max(worst, std::abs(int(got[static_cast<size_t>(i)]) - int(want[static_cast<size_t>(from + i)])));
    return worst;
}

int64_t Frames(const std::vector<int16_t>& samples, int channels) {
    return static_cast<int64_t>(samples.size()) / channels;
}

// What the command line writes: a result line, and the files.
bool Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--yes");
    const testsupport::CommandResult r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0;
}

int64_t SampleOf(int64_t ms, int rate) { return (ms * rate + 500) / 1000; }

// The samples of a source's timeline as a decoder gives them. Without a LAME
// tag that is all of them; mpg123 then still leaves out its own delay at the
// start of a file with a Xing frame, so its whole decode is taken.
std::vector<int16_t> Timeline(const std::string& path, Decoder decoder, const Kind& k) {
    if (k.tag == Tag::kXingOnly && decoder == Decoder::kMpg123) return testsupport::DecodeWithMpg123(path);
    return testsupport::DecodeGapless(path, decoder, k.channels);
}

// The delay and padding of a file's LAME tag; false without one.
bool DelayPadding(const std::string& path, int& delay, int& padding) {
    const std::vector<uint8_t> f = testsupport::ReadFileBytes(path);
    const int64_t tag = CMP3Info::LameTagAt(f.data(), static_cast<int64_t>(f.size()));
    if (tag < 0) return false;
    CMP3Info::LameDelayPadding(f.data(), tag, delay, padding);
    return true;
}

}  // namespace

// Every kind of stream, every operation with an edge inside the source, both
// decoders: the output is the source's samples of the range. One test per
// kind of stream, so that each stays short.
class ExactOutputKinds : public testing::TestWithParam<Kind> {};

TEST_P(ExactOutputKinds, EveryEdgeInsideTheSourceIsExactInBothDecoders) {
    for (const char* tool : {"lame", "sox", "mpg123", "ffmpeg"})
        if (!testsupport::HaveTool(tool)) SKIP_MISSING() << tool << " missing";
    TempDir dir;
    {
        const Kind& k = GetParam();
        const std::string src = dir.File("source.mp3");
        ASSERT_TRUE(MakeKind(k, src));
        Mp3Controller probe;
        ASSERT_TRUE(probe.Open(src, false, nullptr));
        const int rate = probe.GetInfo()->sampleRate;
        const int64_t duration = probe.GetInfo()->durationMs;
        const bool lsf = probe.GetInfo()->lsf;
        for (Decoder decoder : {Decoder::kMpg123, Decoder::kFfmpeg}) {
            SCOPED_TRACE(decoder == Decoder::kMpg123 ? "mpg123" : "ffmpeg");
            // The decoders round some MPEG-2 samples differently from one run of frames to another.
            const int tolerance = lsf && decoder == Decoder::kMpg123 ? 1 : 0;
            const std::vector<int16_t> source = Timeline(src, decoder, k);
            const int64_t n = Frames(source, k.channels);
            ASSERT_EQ(n, probe.SampleCount());
            struct Range {
                const char* command;
                int64_t start, length;
            };
            const Range ranges[] = {
                {"export", 1234, 1501}, {"trim", 0, 1777}, {"trim", 2003, duration},  // to the end
            };
            for (const Range& r : ranges) {
                SCOPED_TRACE(testing::Message() << r.command << " " << r.start << "+" << r.length);
                const std::string out = dir.File("out.mp3");
                ASSERT_TRUE(Cli(
                    {r.command, src, "--range", std::to_string(r.start) + "+" + std::to_string(r.length), "-o", out}));
                const int64_t to = std::min(SampleOf(r.start + r.length, rate), n);
                EXPECT_LE(Difference(testsupport::DecodeGapless(out, decoder, k.channels), source,
                                     SampleOf(r.start, rate), to, k.channels),
                          tolerance);
                int delay = -1, padding = -1;
                EXPECT_TRUE(DelayPadding(out, delay, padding));
                EXPECT_LE(delay, 4095);
            }
            // Splits by count and at odd times: the parts one after another are the source.
            for (const std::vector<std::string>& how :
                 {std::vector<std::string>{"--count", "3"}, std::vector<std::string>{"--at", "777,2003"}}) {
                SCOPED_TRACE(how[0]);
                const std::string parts = dir.File(std::string("parts") + how[0]);
                ASSERT_EQ(mkdir(parts.c_str(), 0755), 0);
                std::vector<std::string> args = {"split", src, "-d", parts};
                args.insert(args.end(), how.begin(), how.end());
                ASSERT_TRUE(Cli(args));
                std::vector<int16_t> joined;
                const std::vector<std::string> names = testsupport::FilesIn(parts);
                ASSERT_EQ(names.size(), 3u);
                for (const std::string& name : names) {
                    const std::vector<int16_t> part =
                        testsupport::DecodeGapless(parts + "/" + name, decoder, k.channels);
                    joined.insert(joined.end(), part.begin(), part.end());
                }
                EXPECT_LE(Difference(joined, source, 0, n, k.channels), tolerance);
                testsupport::Run({"rm", "-rf", parts});
            }
            // Fades at either end change the audio only inside them, and the file keeps its length.
            const std::string faded = dir.File("faded.mp3");
            ASSERT_TRUE(Cli({"fade-in", src, "--range", "0+500", "-o", faded}));
            std::vector<int16_t> got = testsupport::DecodeGapless(faded, decoder, k.channels);
            ASSERT_EQ(Frames(got, k.channels), n);
            const int64_t after = SampleOf(1000, rate);
            got.erase(got.begin(), got.begin() + after * k.channels);
            EXPECT_LE(Difference(got, source, after, n, k.channels), tolerance);
            ASSERT_TRUE(Cli({"fade-out", src, "--range", std::to_string(duration - 500) + "+500", "-o", faded}));
            got = testsupport::DecodeGapless(faded, decoder, k.channels);
            ASSERT_EQ(Frames(got, k.channels), n);
            const int64_t before = SampleOf(duration - 1000, rate);
            got.resize(static_cast<size_t>(before * k.channels));
            EXPECT_LE(Difference(got, source, 0, before, k.channels), tolerance);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ExactOutputKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The same split without the new LAME tags: every part but the first starts
// with frames of audio before its range, and decoders play them.
TEST(ExactOutput, WithoutTheLameTagThePartsAreNotExact) {
    for (const char* tool : {"lame", "sox", "mpg123"})
        if (!testsupport::HaveTool(tool)) SKIP_MISSING() << tool << " missing";
    TempDir dir;
    const std::string src = dir.File("vbr.mp3");
    ASSERT_TRUE(testsupport::MakeBusyMp3(src, 4.0, {"-V", "2"}));
    const std::vector<int16_t> source = testsupport::DecodeGapless(src, Decoder::kMpg123, 2);
    for (bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "exact edges" : "frames only");
        TestEngine e;
        e.saver.SetExactEdges(exact);
        Document* doc = e.services.OpenDocument(src, nullptr);
        ASSERT_NE(doc, nullptr);
        const std::string folder = dir.File(exact ? "exact" : "frames");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::vector<SplitPart> parts;
        ASSERT_TRUE(SplitDocument(e.services, e.documents, doc, CutLinesByCount(doc->GetDuration(), 3), folder, parts,
                                  nullptr));
        std::vector<int16_t> joined;
        for (const std::string& part : WrittenParts(parts)) {
            const std::vector<int16_t> p = testsupport::DecodeGapless(part, Decoder::kMpg123, 2);
            joined.insert(joined.end(), p.begin(), p.end());
        }
        if (exact)
            EXPECT_EQ(joined, source);
        else
            EXPECT_NE(Frames(joined, 2), Frames(source, 2));
    }
}

// A part in the middle of a file: behind its header frame and the frame that
// carries its reservoir, its frames are the source's, byte for byte.
TEST(ExactOutput, FramesAwayFromThePartEdgesAreTheSourcesBytes) {
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("sox")) SKIP_MISSING() << "lame or sox missing";
    TempDir dir;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.File("source.mp3");
        ASSERT_TRUE(MakeKind(k, src, 3.0));
        TestEngine e;
        Document* doc = e.services.OpenDocument(src, nullptr);
        ASSERT_NE(doc, nullptr);
        const std::string out = dir.File("part.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 1001, 999, out, nullptr));
        const DocumentSaver::MpegLayout& layout = e.saver.LastMpegLayout();
        ASSERT_EQ(layout.runs.size(), 1u);
        ASSERT_TRUE(layout.lameTag);
        const FrameRun& run = layout.runs.front();
        const std::vector<uint8_t> file = testsupport::ReadFileBytes(out);
        const std::vector<uint8_t> original = testsupport::ReadFileBytes(src);
        const size_t header = static_cast<size_t>(CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(file.data())));
        const size_t lead = layout.repair.lead.size();
        const int64_t from = run.source->GetFrameOffset(run.first), to = run.source->GetFrameOffset(run.end);
        ASSERT_EQ(file.size(), header + lead + static_cast<size_t>(to - from));
        EXPECT_TRUE(
            std::equal(file.begin() + static_cast<std::ptrdiff_t>(header + lead), file.end(), original.begin() + from));
        // Two granules before the first sample's (and up to three frames more
        // for the synthesis phase), and the frame of the last one.
        const int perFrame = run.source->SamplesPerFrame();
        const int64_t a = run.source->SampleAt(1001) + run.source->LeadSamples();
        const int64_t b = run.source->SampleAt(2000) + run.source->LeadSamples();
        const int64_t twoGranules = std::max<int64_t>(0, (a / 576 - 2) * 576 / perFrame);
        EXPECT_LE(run.first, twoGranules);
        EXPECT_GE(run.first, twoGranules - 3);
        EXPECT_EQ(run.end, (b - 1) / perFrame + 1);
        EXPECT_LE(layout.delay, 4095);
    }
}

// Where a file has a LAME tag, its timeline is what a gapless player plays;
// without one, all that mpg123 decodes.
TEST(ExactOutput, TheTimelineIsTheGaplessOne) {
    for (const char* tool : {"lame", "sox", "mpg123"})
        if (!testsupport::HaveTool(tool)) SKIP_MISSING() << tool << " missing";
    TempDir dir;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.File("source.mp3");
        ASSERT_TRUE(MakeKind(k, src, 2.0));
        Mp3Controller mpeg;
        ASSERT_TRUE(mpeg.Open(src, false, nullptr));
        const int rate = mpeg.GetInfo()->sampleRate;
        const int64_t n = Frames(Timeline(src, Decoder::kMpg123, k), k.channels);
        const int64_t all = Frames(testsupport::DecodeWithMpg123(src), k.channels);
        EXPECT_EQ(mpeg.SampleCount(), n);
        EXPECT_EQ(mpeg.LeadSamples() > 0, k.tag == Tag::kLame);
        EXPECT_EQ(all, mpeg.GetFrameCount() * mpeg.SamplesPerFrame());
        EXPECT_EQ(mpeg.GetInfo()->durationMs, (n * 1000 + rate / 2) / rate);
        // Milliseconds are samples, rounded; the end is the end.
        EXPECT_EQ(mpeg.SampleAt(0), 0);
        EXPECT_EQ(mpeg.SampleAt(1001), (1001 * rate + 500) / 1000);
        EXPECT_EQ(mpeg.SampleAt(mpeg.GetInfo()->durationMs), n);
        EXPECT_EQ(mpeg.SampleAt(mpeg.GetInfo()->durationMs + 5000), n);
        // Frame edges: the nearest one, and back.
        const int64_t edge = mpeg.FrameEdgeAt(1001);
        const int64_t raw = mpeg.SampleAt(1001) + mpeg.LeadSamples();
        EXPECT_LE(std::abs(edge * mpeg.SamplesPerFrame() - raw), mpeg.SamplesPerFrame() / 2);
        EXPECT_EQ(mpeg.FrameEdgeAt(mpeg.MsAtFrameEdge(edge)), edge);
    }
}

// A join of files of different bit rates is a VBR stream: a "Xing" frame
// with the true counts, so that players tell its length; files of one bit
// rate give an "Info" frame.
TEST(ExactOutput, AJoinOfDifferentBitRatesHasAXingFrame) {
    for (const char* tool : {"lame", "sox", "ffprobe"})
        if (!testsupport::HaveTool(tool)) SKIP_MISSING() << tool << " missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeBusyMp3(dir.File("a.mp3"), 3.0, {"-b", "128"}));
    ASSERT_TRUE(testsupport::MakeBusyMp3(dir.File("b.mp3"), 2.0, {"-b", "192"}));
    ASSERT_TRUE(testsupport::MakeBusyMp3(dir.File("c.mp3"), 2.0, {"-b", "128"}));
    struct Case {
        const char* second;
        const char* tag;
    };
    for (const Case& c : {Case{"b.mp3", "Xing"}, Case{"c.mp3", "Info"}}) {
        SCOPED_TRACE(c.second);
        const std::string out = dir.File("joined.mp3");
        ASSERT_TRUE(Cli({"join", dir.File("a.mp3"), dir.File(c.second), "-o", out}));
        const std::vector<uint8_t> f = testsupport::ReadFileBytes(out);
        ASSERT_GT(f.size(), 200u);
        const size_t at = static_cast<size_t>(CMP3Info::XingTagOffset(CMP3Info::HeaderValue(f.data())));
        EXPECT_EQ(std::string(f.begin() + at, f.begin() + at + 4), c.tag);
        Mp3Controller joined, a, b;
        ASSERT_TRUE(joined.Open(out, false, nullptr) && a.Open(dir.File("a.mp3"), false, nullptr) &&
                    b.Open(dir.File(c.second), false, nullptr));
        const int64_t frames = joined.GetFrameCount();
        EXPECT_EQ(CMP3Info::HeaderValue(f.data() + at + 8), uint32_t(frames));
        EXPECT_EQ(testsupport::ProbeFrameCount(out), frames);
        // The players' length, from the frame count.
        const double seconds = testsupport::ProbeDuration(out);
        EXPECT_NEAR(seconds, static_cast<double>(frames * 1152) / 44100.0, 0.002);
        EXPECT_NEAR(seconds, 5.0, 0.1);
    }
}
