// Saving MPEG documents: the frames of the saved file are, byte for byte, the
// original's frames without the deleted ones (but for the frame that carries
// the bit reservoir across the cut), and the Xing frame of a VBR document
// counts exactly the frames that follow it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstring>

#include "EditingTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::TestEngine;

namespace {

uint32_t Be32(const std::vector<uint8_t>& v, size_t at) {
    return (uint32_t(v[at]) << 24) | (v[at + 1] << 16) | (v[at + 2] << 8) | v[at + 3];
}

// The bytes between a leading ID3v2 tag and a trailing ID3v1 record.
std::vector<uint8_t> AudioOf(const std::vector<uint8_t>& file) {
    size_t begin = 0, end = file.size();
    if (end >= 10 && std::memcmp(file.data(), "ID3", 3) == 0) {
        begin = 10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
        if (file[5] & 0x10) begin += 10;  // footer
    }
    if (end >= begin + 128 && std::memcmp(file.data() + end - 128, "TAG", 3) == 0) end -= 128;
    return std::vector<uint8_t>(file.begin() + std::min(begin, end), file.begin() + end);
}

// The original's frames [0, s) and [e, count), the last one up to its ID3v1
// record or the end of the file.
std::vector<uint8_t> FramesWithout(const std::string& path, Mp3Controller& c, int64_t s, int64_t e) {
    std::vector<uint8_t> file = ReadFileBytes(path);
    size_t end = file.size();
    if (end >= 128 && std::memcmp(file.data() + end - 128, "TAG", 3) == 0) end -= 128;
    const int64_t count = c.GetFrameCount();
    std::vector<uint8_t> out(file.begin() + c.GetFrameOffset(0), file.begin() + c.GetFrameOffset(s));
    if (e < count) out.insert(out.end(), file.begin() + c.GetFrameOffset(e), file.begin() + end);
    return out;
}

bool Decodes(const std::string& path) { return testsupport::Run({"mpg123", "-q", "-t", path}).exitCode == 0; }

// main_data_begin of a frame without a CRC (MPEG-1: 9 bits; else 8).
int Borrowed(const uint8_t* frame) {
    const bool lsf = ((frame[1] >> 3) & 1) == 0;
    return lsf ? frame[4] : (frame[4] << 1) | (frame[5] >> 7);
}

// The saved audio of a document without the source's frames [s, e): every
// frame that is not at the junction as it was in the source; the frame before
// the junction rebuilt (one frame of the stream's kind) when the frame after
// it borrows bytes, or a silent frame that carries them in front when the cut
// was at the start. Returns the frames added in front (0 or 1).
int ExpectFramesAroundTheCut(const std::vector<uint8_t>& audio, const std::string& path, Mp3Controller& c, int64_t s,
                             int64_t e, const std::string& name) {
    const std::vector<uint8_t> file = ReadFileBytes(path);
    const int64_t count = c.GetFrameCount();
    const bool borrows = e < count && Borrowed(file.data() + c.GetFrameOffset(e)) > 0;
    const bool lead = borrows && s == 0, rebuilt = borrows && s > 0;
    std::vector<uint8_t> head(file.begin() + c.GetFrameOffset(0), file.begin() + c.GetFrameOffset(rebuilt ? s - 1 : s));
    std::vector<uint8_t> tail = FramesWithout(path, c, 0, e);
    size_t at = 0;
    if (lead) {
        const int length = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(audio.data()));
        EXPECT_TRUE(IsReservoirCarrier(audio.data(), length, audio.data() + length, int64_t(audio.size()) - length))
            << name;
        at = static_cast<size_t>(length);
    }
    EXPECT_GE(audio.size(), at + head.size() + tail.size()) << name;
    if (audio.size() < at + head.size() + tail.size()) return lead;
    EXPECT_TRUE(std::equal(head.begin(), head.end(), audio.begin() + static_cast<std::ptrdiff_t>(at))) << name;
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), audio.rbegin())) << name;
    const size_t middle = audio.size() - at - head.size() - tail.size();
    if (rebuilt) {
        const uint8_t* frame = audio.data() + at + head.size();
        const uint32_t h = CMP3Info::HeaderValue(frame),
                       original = CMP3Info::HeaderValue(file.data() + c.GetFrameOffset(s - 1));
        EXPECT_EQ(static_cast<size_t>(CMP3Info::FrameLengthOf(h)), middle) << name;
        EXPECT_EQ(h & 0xFFFF0DFFu, original & 0xFFFF0DFFu) << name;  // all but the bit rate and padding
        EXPECT_GE(CMP3Info::BitrateIndex(h), CMP3Info::BitrateIndex(original)) << name;
    } else {
        EXPECT_EQ(middle, 0u) << name;
    }
    return lead;
}

}  // namespace

TEST(MpegSave, DeleteIsLosslessAndTheXingFrameCountsWhatFollows) {
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("mpg123")) SKIP_MISSING() << "lame or mpg123 missing";
    struct Case {
        const char* name;
        std::vector<std::string> lame;
        int rate, channels;
        int64_t position, length;
        bool vbr;            // the source carries a Xing frame where it is looked for
        std::string corpus;  // a corpus file instead of an encoded one
    };
    std::vector<Case> cases = {
        {"cbr", {"-b", "128"}, 44100, 2, 1000, 1500, false, ""},
        {"vbr", {"-V", "2"}, 44100, 2, 500, 2000, true, ""},
        {"vbr-to-end", {"-V", "4"}, 44100, 2, 3000, 100000, true, ""},
        // Its Xing tag sits after 9 bytes of side information, not at offset 36.
        {"mpeg2-mono", {"-V", "4", "--resample", "22.05", "-m", "m"}, 22050, 1, 700, 900, true, ""},
        {"mpeg2-16k-crc", {"-p", "-V", "5", "--resample", "16"}, 16000, 2, 1000, 2000, true, ""},
        {"mpeg2.5-8k", {"-V", "5", "--resample", "8"}, 8000, 1, 400, 1000, true, ""},
        {"from-start", {"-b", "64", "-m", "m"}, 44100, 1, 0, 1234, false, ""},
    };
    std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty()) {
        cases.push_back({"corpus-tagged", {}, 0, 0, 300, 700, false, corpus + "/mp3/silence-44-s.mp3"});
        cases.push_back({"corpus-l3-he", {}, 0, 0, 300, 500, false, corpus + "/mp3/l3-he_48khz.mp3"});
    }
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.File(std::string(c.name) + ".mp3");
        if (c.corpus.empty()) {
            ASSERT_TRUE(testsupport::MakeMp3(path, 5.0, c.lame, c.rate, c.channels)) << c.name;
        } else {
            testsupport::WriteFileBytes(path, ReadFileBytes(c.corpus));
        }
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        ASSERT_EQ(doc->Segments().size(), 1u) << c.name;
        auto* source = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source);
        ASSERT_NE(source, nullptr) << c.name;
        const double fm = source->GetInfo()->frameMs;
        const int64_t s = static_cast<int64_t>(c.position / fm);
        const int64_t end = std::min<int64_t>(c.position + c.length, doc->GetDuration());
        const int64_t en = std::min<int64_t>(static_cast<int64_t>(end / fm), source->GetFrameCount());
        const int64_t keptFrames = source->GetFrameCount() - (en - s);
        ASSERT_EQ(source->GetInfo()->vbr != 0, c.vbr) << c.name;

        doc->RemoveRange(c.position, c.length, true);
        std::string out = dir.File(std::string(c.name) + "-out.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr))
            << c.name << ": " << e.prompt.lastMessage;

        std::vector<uint8_t> audio = AudioOf(ReadFileBytes(out));
        // A Xing frame: for a VBR source, and for a stream of one bit rate whose
        // frame before the cut had to grow.
        const testsupport::MpegSideInfo side = testsupport::ParseSideInfo(audio.data(), audio.size());
        const size_t tag = 4 + static_cast<size_t>(side.sideSize);  // after the side information, as lame does
        const std::string tagName =
            side.valid && audio.size() >= tag + 4 ? std::string(audio.begin() + tag, audio.begin() + tag + 4) : "";
        const bool hasXing = tagName == "Xing" || tagName == "Info";
        EXPECT_TRUE(hasXing || !c.vbr) << c.name;
        // A save that starts with the source's first frame keeps lame's tag
        // there (encoder delay and padding); lame gives every file one.
        const bool lameTag = c.corpus.empty() && s > 0;
        EXPECT_EQ(hasXing && CMP3Info::LameTagAt(audio.data(), static_cast<int64_t>(audio.size())) >= 0, lameTag)
            << c.name;
        const size_t xingLength = hasXing ? static_cast<size_t>(CMP3Info::FrameLengthOf(Be32(audio, 0))) : 0;
        ASSERT_LE(xingLength, audio.size()) << c.name;
        const int lead = ExpectFramesAroundTheCut(std::vector<uint8_t>(audio.begin() + xingLength, audio.end()), path,
                                                  *source, s, en, c.name);
        if (hasXing) {
            // A frame of the stream's own kind: sync, version, layer, CRC bit,
            // sample rate and channel mode of the first audio frame.
            const uint32_t xing = Be32(audio, 0);
            const std::vector<uint8_t> file = ReadFileBytes(path);
            const uint32_t first = Be32(file, static_cast<size_t>(source->GetFrameOffset(s > 0 ? 0 : en)));
            EXPECT_EQ(xing & 0xFFFF0CC0u, first & 0xFFFF0CC0u) << c.name << std::hex << " " << xing;
            const size_t length = xingLength;
            ASSERT_GE(length, tag + 116) << c.name;
            EXPECT_EQ(Be32(audio, tag + 4), lameTag ? 15u : 7u) << c.name;
            EXPECT_EQ(tagName, c.vbr || !lameTag ? "Xing" : "Info") << c.name;
            EXPECT_EQ(Be32(audio, tag + 8), uint32_t(keptFrames + lead)) << c.name;
            EXPECT_EQ(Be32(audio, tag + 12), uint32_t(audio.size())) << c.name;  // audio bytes + this frame
            EXPECT_EQ(audio[tag + 16], 0) << c.name;
            for (size_t i = tag + 17; i < tag + 116; ++i)
                EXPECT_GE(audio[i], audio[i - 1]) << c.name << " toc " << i - tag - 16;
            if (side.crc) {
                EXPECT_EQ(testsupport::StoredCrc(audio.data()), testsupport::FrameCrc(audio.data(), side)) << c.name;
            }
            // A player reads the true length from it.
            const double probed = testsupport::ProbeDuration(out);
            if (probed >= 0) {
                EXPECT_NEAR(probed, (keptFrames + lead) * fm / 1000.0, fm / 1000.0) << c.name;
            }
        }
        EXPECT_TRUE(Decodes(out)) << c.name;
        // The saved file opens with exactly the frames kept.
        SourceRegistry check;
        auto* saved = dynamic_cast<Mp3Controller*>(check.Open(out, nullptr));
        ASSERT_NE(saved, nullptr) << c.name;
        EXPECT_EQ(saved->GetFrameCount(), keptFrames + lead) << c.name;
    }
}

TEST(MpegSave, OneVbrSourceAmongSeveralGetsAXingFrameForAll) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("cbr.mp3"), 3.0, {"-b", "160"}));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("vbr.mp3"), 2.0, {"-V", "3"}));
    TestEngine e;
    Document* doc = e.services.OpenDocument(dir.File("cbr.mp3"), nullptr);
    auto* cbr = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source);
    auto* vbr = dynamic_cast<Mp3Controller*>(e.registry.Open(dir.File("vbr.mp3"), nullptr));
    ASSERT_TRUE(cbr && vbr);
    // CBR alone: its own Info frame (lame's tag) and its frames as they were.
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), dir.File("plain.mp3"), nullptr));
    std::vector<uint8_t> plain = AudioOf(ReadFileBytes(dir.File("plain.mp3")));
    std::vector<uint8_t> original = ReadFileBytes(dir.File("cbr.mp3"));
    ASSERT_GE(plain.size(), 417u);
    EXPECT_EQ(std::string(plain.begin() + 36, plain.begin() + 40), "Info");
    const int info = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(plain.data()));
    EXPECT_TRUE(std::equal(plain.begin() + info, plain.end(), original.begin() + cbr->GetFrameOffset(0)));
    // Paste the whole VBR file in the middle.
    doc->InsertSegment(1500, vbr, 0, vbr->GetInfo()->durationMs, true);
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), dir.File("mixed.mp3"), nullptr));
    std::vector<uint8_t> mixed = AudioOf(ReadFileBytes(dir.File("mixed.mp3")));
    ASSERT_GE(mixed.size(), 417u);
    EXPECT_EQ(std::string(mixed.begin() + 36, mixed.begin() + 40), "Xing");
    EXPECT_EQ(Be32(mixed, 44), uint32_t(cbr->GetFrameCount() + vbr->GetFrameCount()));
    EXPECT_EQ(Be32(mixed, 48), uint32_t(mixed.size()));
    EXPECT_TRUE(testsupport::Run({"mpg123", "-q", "-t", dir.File("mixed.mp3")}).exitCode == 0);
    int64_t probed = testsupport::ProbeFrameCount(dir.File("mixed.mp3"));
    if (probed >= 0) {
        EXPECT_EQ(probed, cbr->GetFrameCount() + vbr->GetFrameCount());
    }
}

// Players trim lame's encoder delay and padding for gapless playback: a save
// keeps the tag that says how much wherever it still holds, so the file
// decodes to the length it should (checked with mpg123, which trims them).
TEST(MpegSave, LameDelayAndPaddingSurviveASave) {
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("mpg123")) SKIP_MISSING() << "lame or mpg123 missing";
    auto samples = [](const std::string& path) {
        const testsupport::CommandResult r = testsupport::Run({"mpg123", "-q", "-s", path});
        return r.exitCode == 0 ? static_cast<int64_t>(r.out.size() / 4) : -1;  // 16-bit stereo
    };
    struct Tag {
        int delay = -1, padding = -1;
    };
    auto tagOf = [](const std::string& path) {
        const std::vector<uint8_t> f = ReadFileBytes(path);
        const int64_t at = CMP3Info::LameTagAt(f.data(), static_cast<int64_t>(f.size()));
        Tag t;
        if (at >= 0) {
            const uint8_t* d = f.data() + at + 21;
            t.delay = (d[0] << 4) | (d[1] >> 4);
            t.padding = ((d[1] & 0x0F) << 8) | d[2];
        }
        return t;
    };
    TempDir dir;
    for (const char* kind : {"cbr", "vbr"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.File(std::string(kind) + ".mp3");
        ASSERT_TRUE(
            testsupport::MakeMp3(path, 5.0, {std::string(kind) == "cbr" ? "-b" : "-V", kind[0] == 'c' ? "128" : "4"}));
        const int64_t length = samples(path);
        const Tag source = tagOf(path);
        ASSERT_GT(source.delay, 0);
        ASSERT_GT(source.padding, 0);
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        auto* mpeg = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source);
        ASSERT_NE(mpeg, nullptr);
        const int64_t frames = mpeg->GetFrameCount();

        // The gain of the whole file on the command line: the same length.
        const std::string louder = dir.File(std::string(kind) + "-louder.mp3");
        ASSERT_EQ(
            testsupport::Run({testsupport::CliPath(), "normalize", path, "--gain", "1.4125", "-o", louder}).exitCode,
            0);
        EXPECT_EQ(samples(louder), length);
        EXPECT_EQ(tagOf(louder).delay, source.delay);
        EXPECT_EQ(tagOf(louder).padding, source.padding);

        // From the start to a point: the delay holds, the padding does not.
        const std::string head = dir.File(std::string(kind) + "-head.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, 2000, head, nullptr));
        SourceRegistry check;
        auto* saved = dynamic_cast<Mp3Controller*>(check.Open(head, nullptr));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(tagOf(head).delay, source.delay);
        EXPECT_EQ(tagOf(head).padding, 0);
        EXPECT_EQ(samples(head), saved->GetFrameCount() * 1152 - source.delay - 529);

        // From a point on: the first frame is not the source's, so no tag.
        const std::string tail = dir.File(std::string(kind) + "-tail.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 2000, 10000, tail, nullptr));
        EXPECT_EQ(tagOf(tail).delay, -1);

        // A cut in the middle: both hold, and the file is shorter by the frames cut.
        doc->RemoveRange(2000, 1000, true);
        const std::string cut = dir.File(std::string(kind) + "-cut.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), cut, nullptr));
        auto* kept = dynamic_cast<Mp3Controller*>(check.Open(cut, nullptr));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(tagOf(cut).delay, source.delay);
        EXPECT_EQ(tagOf(cut).padding, source.padding);
        EXPECT_EQ(samples(cut), length - (frames - kept->GetFrameCount()) * 1152);
    }
}

TEST(MpegSave, SaveOverItsOwnFileKeepsTagsAndReopens) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    std::string path = dir.File("own.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 4.0, {"-V", "2"}));
    TestEngine e;
    Document* doc = e.services.OpenDocument(path, nullptr);
    auto* before = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source);
    const int64_t count = before->GetFrameCount();
    doc->RemoveRange(1000, 1000, true);
    doc->GetInfo().title = "Edited title";
    ASSERT_TRUE(e.services.SaveDocument(doc, nullptr)) << e.prompt.lastMessage;
    auto* after = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, static_cast<Mp3Controller*>(nullptr));
    const double fm = after->GetInfo()->frameMs;
    const int64_t removed = static_cast<int64_t>(2000 / fm) - static_cast<int64_t>(1000 / fm);
    EXPECT_EQ(after->GetFrameCount(), count - removed);
    EXPECT_EQ(after->GetInfo()->vbr, 1);              // the Xing frame is recognised
    EXPECT_EQ(doc->GetInfo().title, "Edited title");  // read back from the saved tags
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(e.registry.Count(), 1u);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"own.mp3"});
}

TEST(MpegSave, AFileThatWouldNotOpenNeverReplacesTheDocumentsFile) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    std::string path = dir.File("keep.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
    // Frames 3 to 8 with the forbidden bit rate: still in the index, but no stream.
    std::vector<uint8_t> original = ReadFileBytes(path);
    {
        SourceRegistry registry;
        auto* plain = dynamic_cast<Mp3Controller*>(registry.Open(path, nullptr));
        ASSERT_NE(plain, nullptr);
        for (int64_t k = 3; k <= 8; ++k) original[plain->GetFrameOffset(k) + 2] |= 0xF0;
    }
    testsupport::WriteFileBytes(path, original);
    struct Case {
        const char* name;
        double first, length;  // in frames
        const char* message;
    } cases[] = {
        // Slivers inside single frames: nothing would be written at all.
        {"slivers", 3.1, 0.2, DocumentSaver::kNoAudio},
        // Whole frames, but none that a player could take for audio.
        {"forbidden bit rates", 4, 3, DocumentSaver::kErrorReopening},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        ASSERT_FALSE(doc->Segments().empty());
        IFormatController* source = doc->Segments()[0].source;
        const double fm = source->GetInfo()->frameMs;
        doc->ClearSegments(false);
        doc->AppendSegment(source, static_cast<int64_t>(std::ceil(c.first * fm)),
                           static_cast<int64_t>(std::ceil(c.length * fm)), true);
        if (c.first < 4) doc->AppendSegment(source, static_cast<int64_t>(7 * fm) + 1, 5, true);
        std::vector<Segment> segments = doc->GetSegments();
        EXPECT_FALSE(e.services.SaveDocument(doc, nullptr));
        EXPECT_EQ(e.prompt.lastMessage, c.message);
        EXPECT_TRUE(ReadFileBytes(path) == original);
        EXPECT_TRUE(doc->GetSegments() == segments);
        EXPECT_TRUE(doc->GetHistory()->CanUndo());
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"keep.mp3"});
    }
}

// Tags written with the audio in one pass give the very file that saving
// without tags and then writing the saved tags gives.
TEST(MpegSave, TagsInOnePassMatchTheTagWriter) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> lame;
        const char* title;
        const char* composer;
    };
    const Case cases[] = {
        {"tagged-cbr",
         {"-b", "128", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "1999", "--add-id3v2"},
         nullptr,
         nullptr},
        {"tagged-vbr", {"-V", "2", "--tt", "T\xC3\xA9tre", "--tn", "4", "--add-id3v2"}, "Ne\xC3\xBC", nullptr},
        {"untagged", {"-b", "96"}, nullptr, nullptr},
        {"untagged-titled", {"-b", "96"}, "Given", nullptr},
        // A text only the ID3v2 tag carries, with no ID3v1 record to write.
        {"untagged-composer", {"-b", "96"}, nullptr, "Writer"},
    };
    for (const Case& c : cases) {
        std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, c.lame)) << c.name;
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        ASSERT_FALSE(doc->Segments().empty()) << c.name;
        if (c.title) doc->GetInfo().title = c.title;
        if (c.composer) doc->GetInfo().composer = c.composer;
        doc->RemoveRange(0, 500, true);  // the last segment still reaches the source's end (and its ID3v1)

        std::string onePass = dir.File(std::string(c.name) + "-1.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), onePass, nullptr)) << c.name;

        std::string twoSteps = dir.File(std::string(c.name) + "-2.mp3");
        SaveOptions plain;
        plain.toTemp = plain.writeTags = plain.replaceFile = plain.releaseSources = false;
        plain.rangeStart = 0;
        plain.rangeLength = doc->GetDuration();
        plain.targetPath = twoSteps;
        ASSERT_TRUE(e.saver.Save(doc, plain, nullptr)) << c.name;
        WriteSavedTags(twoSteps, doc->GetInfo());
        EXPECT_TRUE(ReadFileBytes(onePass) == ReadFileBytes(twoSteps)) << c.name;

        SourceRegistry check;
        IFormatController* saved = check.Open(onePass, nullptr);
        ASSERT_NE(saved, nullptr) << c.name;
        EXPECT_EQ(saved->GetInfo()->title, doc->GetInfo().title) << c.name;
        EXPECT_EQ(saved->GetInfo()->composer, doc->GetInfo().composer) << c.name;
        if (c.composer && testsupport::HaveTool("ffprobe")) {
            auto r = testsupport::Run(
                {"ffprobe", "-v", "error", "-show_entries", "format_tags=composer", "-of", "csv=p=0", onePass});
            EXPECT_EQ(r.out, std::string(c.composer) + "\n") << c.name;
        }
    }
}
