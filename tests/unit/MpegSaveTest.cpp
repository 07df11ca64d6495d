// SPDX-License-Identifier: GPL-3.0-or-later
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

bool Decodes(const std::string& path) { return testsupport::Run({"mpg123", "-q", "-t", path}).exitCode == 0; }

// The saved audio of a document without some of the source's frames, as the
// save laid it out: every frame that is not at the junction as it was in the
// source; the frames before the junction rebuilt (one frame of the stream's
// kind, or the frames a repacking rewrote) when the frame after it borrows
// bytes; a silent frame in front when the first frame borrows. Returns the
// frames added in front (0 or 1).
int ExpectFramesAroundTheCut(const std::vector<uint8_t>& audio, const std::string& path, Mp3Controller& c,
                             const MpegLayout& layout, const std::string& name) {
    const std::vector<uint8_t> file = ReadFileBytes(path);
    size_t end = file.size();
    if (end >= 128 && std::memcmp(file.data() + end - 128, "TAG", 3) == 0) end -= 128;
    const int lead = layout.repair.lead.empty() ? 0 : 1;
    size_t at = layout.repair.lead.size();
    EXPECT_TRUE(std::equal(layout.repair.lead.begin(), layout.repair.lead.end(), audio.begin())) << name;
    for (size_t i = 0; i < layout.runs.size(); ++i) {
        const FrameRun& r = layout.runs[i];
        if (r.first >= r.end) continue;
        const std::vector<uint8_t>& rebuilt = layout.repair.lastFrames[i];
        const int64_t copied = rebuilt.empty() ? r.end : r.end - layout.Replaced(i);
        const size_t from = static_cast<size_t>(c.GetFrameOffset(r.first));
        const size_t to = copied >= c.GetFrameCount() ? end : static_cast<size_t>(c.GetFrameOffset(copied));
        EXPECT_GE(audio.size(), at + (to - from) + rebuilt.size()) << name;
        if (audio.size() < at + (to - from) + rebuilt.size()) return lead;
        EXPECT_TRUE(std::equal(file.begin() + from, file.begin() + to, audio.begin() + at)) << name << " run " << i;
        at += to - from;
        if (!rebuilt.empty()) {
            const uint32_t h = CMP3Info::HeaderValue(audio.data() + at),
                           original = CMP3Info::HeaderValue(file.data() + c.GetFrameOffset(copied));
            EXPECT_EQ(h & 0xFFFF0DFFu, original & 0xFFFF0DFFu) << name;  // all but the bit rate and padding
            EXPECT_GE(CMP3Info::BitrateIndex(h), CMP3Info::BitrateIndex(original)) << name;
            EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), audio.begin() + at)) << name;
            at += rebuilt.size();
        }
    }
    EXPECT_EQ(at, audio.size()) << name;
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
        auto* source = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source.get());
        ASSERT_NE(source, nullptr) << c.name;
        const double fm = source->GetInfo()->frameMs;
        const int64_t count = source->GetFrameCount();
        ASSERT_EQ(source->GetInfo()->vbr != 0, c.vbr) << c.name;

        doc->RemoveRange(c.position, c.length, true);
        std::string out = dir.File(std::string(c.name) + "-out.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr))
            << c.name << ": " << e.prompt.lastMessage;
        // The cut falls on the frame edges nearest to its ends; a file that
        // starts or ends with its source's samples keeps all of its frames there.
        const MpegLayout layout = e.saver.LastMpegLayout();
        const bool fromStart = c.position == 0;
        const bool toEnd = c.position + c.length >= source->GetInfo()->durationMs;
        ASSERT_EQ(layout.runs.size(), fromStart || toEnd ? 1u : 2u) << c.name;
        const int64_t s = fromStart ? 0 : layout.runs.front().end;
        const int64_t en = fromStart ? layout.runs.front().first : toEnd ? count : layout.runs.back().first;
        if (!fromStart) {
            EXPECT_EQ(s, source->FrameEdgeAt(c.position)) << c.name;
        }
        if (!fromStart && !toEnd) {
            EXPECT_EQ(en, source->FrameEdgeAt(c.position + c.length)) << c.name;
        }
        // From the start: the first sample kept is exact, two granules of frames before it.
        if (fromStart) {
            EXPECT_LE(en, source->FrameEdgeAt(c.length) - 1) << c.name;
        }
        const int64_t keptFrames = count - (en - s);

        std::vector<uint8_t> audio = AudioOf(ReadFileBytes(out));
        // A Xing frame: for a VBR source, and for a stream of one bit rate whose
        // frame before the cut had to grow.
        const testsupport::MpegSideInfo side = testsupport::ParseSideInfo(audio.data(), audio.size());
        const size_t tag = 4 + static_cast<size_t>(side.sideSize);  // after the side information, as lame does
        const std::string tagName =
            side.valid && audio.size() >= tag + 4 ? std::string(audio.begin() + tag, audio.begin() + tag + 4) : "";
        const bool hasXing = tagName == "Xing" || tagName == "Info";
        EXPECT_TRUE(hasXing || !c.vbr) << c.name;
        // A save whose start or end lies inside its source, or whose source has
        // lame's tag (encoder delay and padding; lame gives every file one),
        // has a LAME tag.
        const bool lameTag = c.corpus.empty() || fromStart || toEnd;
        EXPECT_EQ(hasXing && CMP3Info::LameTagAt(audio.data(), static_cast<int64_t>(audio.size())) >= 0, lameTag)
            << c.name;
        const size_t xingLength = hasXing ? static_cast<size_t>(CMP3Info::FrameLengthOf(Be32(audio, 0))) : 0;
        ASSERT_LE(xingLength, audio.size()) << c.name;
        const int lead = ExpectFramesAroundTheCut(std::vector<uint8_t>(audio.begin() + xingLength, audio.end()), path,
                                                  *source, layout, c.name);
        if (hasXing) {
            // A frame of the stream's own kind: sync, version, layer, CRC bit,
            // sample rate and channel mode of the first audio frame.
            const uint32_t xing = Be32(audio, 0);
            const std::vector<uint8_t> file = ReadFileBytes(path);
            const uint32_t first = Be32(file, static_cast<size_t>(source->GetFrameOffset(layout.runs.front().first)));
            EXPECT_EQ(xing & 0xFFFF0CC0u, first & 0xFFFF0CC0u) << c.name << std::hex << " " << xing;
            const size_t length = xingLength;
            ASSERT_GE(length, tag + 116) << c.name;
            EXPECT_EQ(Be32(audio, tag + 4), lameTag ? 15u : 7u) << c.name;
            EXPECT_EQ(tagName, layout.vbr ? "Xing" : "Info") << c.name;
            EXPECT_TRUE(layout.vbr || !c.vbr) << c.name;
            EXPECT_EQ(Be32(audio, tag + 8), uint32_t(keptFrames + lead)) << c.name;
            EXPECT_EQ(Be32(audio, tag + 12), uint32_t(audio.size())) << c.name;  // audio bytes + this frame
            EXPECT_EQ(audio[tag + 16], 0) << c.name;
            for (size_t i = tag + 17; i < tag + 116; ++i)
                EXPECT_GE(audio[i], audio[i - 1]) << c.name << " toc " << i - tag - 16;
            if (side.crc) {
                EXPECT_EQ(testsupport::StoredCrc(audio.data()), testsupport::FrameCrc(audio.data(), side)) << c.name;
            }
            // A player reads the true length from it (its frames; gapless players leave out the delay and padding).
            const double probed = testsupport::ProbeDuration(out);
            if (probed >= 0) {
                EXPECT_NEAR(probed, (keptFrames + lead) * fm / 1000.0, fm / 1000.0) << c.name;
            }
        }
        EXPECT_TRUE(Decodes(out)) << c.name;
        // The saved file opens with exactly the frames kept.
        SourceRegistry check;
        const SourcePtr savedHeld = check.Open(out, nullptr);
        auto* saved = dynamic_cast<Mp3Controller*>(savedHeld.get());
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
    auto* cbr = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source.get());
    const SourcePtr vbrHeld = e.registry.Open(dir.File("vbr.mp3"), nullptr);
    auto* vbr = dynamic_cast<Mp3Controller*>(vbrHeld.get());
    ASSERT_TRUE(cbr && vbr);
    // CBR alone: its own Info frame (lame's tag) and its frames as they were.
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), dir.File("plain.mp3"), nullptr));
    std::vector<uint8_t> plain = AudioOf(ReadFileBytes(dir.File("plain.mp3")));
    std::vector<uint8_t> original = ReadFileBytes(dir.File("cbr.mp3"));
    ASSERT_GE(plain.size(), 417u);
    EXPECT_EQ(std::string(plain.begin() + 36, plain.begin() + 40), "Info");
    const int info = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(plain.data()));
    EXPECT_TRUE(std::equal(plain.begin() + info, plain.end(), original.begin() + cbr->GetFrameOffset(0)));
    // Paste the whole VBR file in the middle: in the middle its ends fall on
    // the frame edges nearest to them (lame's delay and padding mostly left out).
    doc->InsertSegment(1500, vbrHeld, 0, vbr->GetInfo()->durationMs, true);
    const int64_t vbrFrames = vbr->FrameEdgeAt(vbr->GetInfo()->durationMs) - vbr->FrameEdgeAt(0);
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), dir.File("mixed.mp3"), nullptr));
    std::vector<uint8_t> mixed = AudioOf(ReadFileBytes(dir.File("mixed.mp3")));
    ASSERT_GE(mixed.size(), 417u);
    EXPECT_EQ(std::string(mixed.begin() + 36, mixed.begin() + 40), "Xing");
    EXPECT_EQ(Be32(mixed, 44), uint32_t(cbr->GetFrameCount() + vbrFrames));
    EXPECT_EQ(Be32(mixed, 48), uint32_t(mixed.size()));
    EXPECT_TRUE(testsupport::Run({"mpg123", "-q", "-t", dir.File("mixed.mp3")}).exitCode == 0);
    int64_t probed = testsupport::ProbeFrameCount(dir.File("mixed.mp3"));
    if (probed >= 0) {
        EXPECT_EQ(probed, cbr->GetFrameCount() + vbrFrames);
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
        auto* mpeg = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source.get());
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

        // From the start to a point: the delay holds, the padding is what the
        // last frame holds past the point, and the file plays the 2 s exactly.
        const std::string head = dir.File(std::string(kind) + "-head.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, 2000, head, nullptr));
        SourceRegistry check;
        const SourcePtr savedHeld = check.Open(head, nullptr);
        auto* saved = dynamic_cast<Mp3Controller*>(savedHeld.get());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(tagOf(head).delay, source.delay);
        EXPECT_EQ(tagOf(head).padding, saved->GetFrameCount() * 1152 - source.delay - 88200);
        EXPECT_EQ(samples(head), 88200);

        // From a point on: frames before it lead in, and the delay leaves them out.
        const std::string tail = dir.File(std::string(kind) + "-tail.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 2000, 10000, tail, nullptr));
        EXPECT_GT(tagOf(tail).delay, 1152);
        EXPECT_EQ(tagOf(tail).padding, source.padding);
        EXPECT_EQ(samples(tail), length - 88200);

        // A cut in the middle: both hold, and the file is shorter by the frames cut.
        doc->RemoveRange(2000, 1000, true);
        const std::string cut = dir.File(std::string(kind) + "-cut.mp3");
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), cut, nullptr));
        const SourcePtr keptHeld = check.Open(cut, nullptr);
        auto* kept = dynamic_cast<Mp3Controller*>(keptHeld.get());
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
    // Held: the save replaces the file, and the document lets go of the old source.
    SourcePtr held = doc->Segments()[0].source;
    auto* before = dynamic_cast<Mp3Controller*>(held.get());
    const int64_t count = before->GetFrameCount();
    doc->RemoveRange(1000, 1000, true);
    doc->GetInfo().title = "Edited title";
    ASSERT_TRUE(e.services.SaveDocument(doc, nullptr)) << e.prompt.lastMessage;
    auto* after = dynamic_cast<Mp3Controller*>(doc->Segments()[0].source.get());
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, static_cast<Mp3Controller*>(nullptr));
    const int64_t removed = before->FrameEdgeAt(2000) - before->FrameEdgeAt(1000);  // the nearest frame edges
    held.reset();  // the old file's source goes with its last holder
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
        const SourcePtr plainHeld = registry.Open(path, nullptr);
        auto* plain = dynamic_cast<Mp3Controller*>(plainHeld.get());
        ASSERT_NE(plain, nullptr);
        for (int64_t k = 3; k <= 8; ++k) original[plain->GetFrameOffset(k) + 2] |= 0xF0;
    }
    testsupport::WriteFileBytes(path, original);
    struct Case {
        const char* name;
        double first, length;  // in frames
        const char* message;
    } cases[] = {
        // Past the end of the source: nothing would be written at all.
        {"past the end", 200, 0.2, DocumentSaver::kNoAudio},
        // Frames (and the frames before them that lead in), but none that a
        // player could take for audio.
        {"forbidden bit rates", 5, 3, DocumentSaver::kErrorReopening},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        ASSERT_FALSE(doc->Segments().empty());
        const SourcePtr source = doc->Segments()[0].source;
        const double fm = source->GetInfo()->frameMs;
        doc->ClearSegments();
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
        plain.toTemp = plain.writeTags = plain.replaceFile = false;
        plain.rangeStart = 0;
        plain.rangeLength = doc->GetDuration();
        plain.targetPath = twoSteps;
        ASSERT_TRUE(e.saver.Save(doc, plain, nullptr)) << c.name;
        WriteSavedTags(twoSteps, doc->GetInfo());
        EXPECT_TRUE(ReadFileBytes(onePass) == ReadFileBytes(twoSteps)) << c.name;

        SourceRegistry check;
        const SourcePtr saved = check.Open(onePass, nullptr);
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
