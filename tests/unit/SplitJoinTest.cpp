// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/Splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> WaveData(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t offset = 0, size = 0;
    if (!testsupport::FindWaveData(bytes, offset, size)) return {};
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
}

uint32_t BigEndian32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Where the audio starts: after an ID3v2 tag, if any.
size_t AfterId3v2(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return 0;
    return 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F)) +
           ((b[5] & 0x10) ? 10 : 0);
}

}  // namespace

// ------------------------------------------------------------------ names and layouts

TEST(SplitNames, PartNamesAndPaths) {
    const struct {
        const char* name;
        int k;
        const char* part;
    } names[] = {
        {"song.mp3", 1, "song-01.mp3"},    {"song.mp3", 2, "song-02.mp3"},
        {"song.mp3", 100, "song-100.mp3"}, {"rec", 1, "rec01"},
        {"Untitled 1", 1, "Untitled 101"}, {"a.b.wav", 3, "a.b-03.wav"},
        {"trailing.", 7, "trailing-07."},  {"", 1, ""},
    };
    for (const auto& n : names) EXPECT_EQ(MakePartName(n.name, n.k), n.part) << n.name << " " << n.k;
    EXPECT_EQ(MakePartPath("/music/parts", "a-01.mp3"), "/music/parts/a-01.mp3");
    EXPECT_EQ(MakePartPath("/music/parts/", "a-01.mp3"), "/music/parts/a-01.mp3");
    EXPECT_EQ(MakePartPath("/", "a-01.mp3"), "/a-01.mp3");
}

TEST(SplitNames, TitledPartNames) {
    const struct {
        const char* name;
        int number;
        const char* title;
        const char* part;
    } names[] = {
        {"album.mp3", 1, "Intro", "01 - Intro.mp3"},
        {"album.mp3", 12, "AC/DC: Live?", "12 - AC_DC_ Live_.mp3"},
        {"album.mp3", 3, "a\\b*c\"d<e>f|g\th", "03 - a_b_c_d_e_f_g_h.mp3"},
        {"album.mp3", 4, "..hidden. ", "04 - hidden.mp3"},
        {"album.mp3", 5, " . ", ""},
        {"album.mp3", 6, "", ""},
        {"rec", 7, "Take", "07 - Take"},
        {"b.wav", 100, "Caf\xC3\xA9", "100 - Caf\xC3\xA9.wav"},
    };
    for (const auto& n : names) EXPECT_EQ(MakeTitledPartName(n.name, n.number, n.title), n.part) << n.title;
    // A title too long for a file name is cut at the edge of a character.
    std::string longTitle;
    for (int i = 0; i < 200; ++i) longTitle += "\xC3\xA9";
    const std::string name = MakeTitledPartName("a.mp3", 1, longTitle);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
    EXPECT_EQ((name.size() - 5 - 4) % 2, 0u);  // whole two-byte characters after "01 - "
}

TEST(SplitNames, CutLineLayouts) {
    using V = std::vector<int64_t>;
    EXPECT_EQ(CutLinesByCount(10000, 3), (V{3333, 6666}));
    EXPECT_EQ(CutLinesByCount(10000, 2), (V{5000}));
    EXPECT_EQ(CutLinesByCount(10000, 1), V{});
    EXPECT_EQ(CutLinesByCount(10000, 0), V{});
    EXPECT_EQ(CutLinesByCount(5, 10), V{}) << "a count above the duration";
    EXPECT_EQ(CutLinesByCount(3600000, 60).size(), 59u);
    // Exactly n parts also where the division leaves a remainder of a step or more.
    EXPECT_EQ(CutLinesByCount(12042, 2000).size(), 1999u);
    EXPECT_EQ(CutLinesByCount(1000, 99).size(), 98u);
    EXPECT_EQ(CutLinesByCount(1000, 99).back(), 98 * 10);
    EXPECT_EQ(CutLinesByTime(10000, 2500), (V{2500, 5000, 7500, 10000}));
    EXPECT_EQ(CutLinesByTime(10000, 3000), (V{3000, 6000, 9000}));
    EXPECT_EQ(CutLinesByTime(10000, 0), V{});
    EXPECT_EQ(CutLinesByTime(10000, -5), V{});
    EXPECT_EQ(CutLinesBySize(240000, 4194304, 1), (V{60000, 120000, 180000}));
    EXPECT_EQ(CutLinesBySize(240000, 0, 1), V{}) << "an empty file";
    EXPECT_EQ(CutLinesBySize(240000, 4194304, 0), V{});
    EXPECT_EQ(CutLinesBySize(240000, 4194304, -1), V{});
    EXPECT_EQ(CutLinesBySize(240000, 4194304, 4), V{}) << "one part holds everything";
    EXPECT_EQ(CutLinesBySize(4000000000LL, 4000000000LL, 2000).size(), 1u) << "no overflow on large values";
}

// ------------------------------------------------------------------ splitting

class SplitJoinTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    FixedPrompt yes{true};
    FixedPrompt no{false};
    Engine engine{yes};
    // The same documents, with every question answered No.
    DocumentServices declining{engine.documents, engine.registry, engine.saver, no};

    Document* Open(const std::string& path) {
        Document* d = engine.services.OpenDocument(path, nullptr);
        EXPECT_TRUE(d && !d->Segments().empty()) << path;
        return d;
    }
    std::string PartsFolder() {
        const std::string folder = dir.File("parts");
        std::filesystem::create_directories(folder);
        return folder;
    }
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }
};

// Titled cut lines name and tag the parts that start at them: a lead-in before
// the first titled line keeps the plain name; a plain line at the same place as
// a titled one does not take its title away.
TEST_F(SplitJoinTest, TitledLinesNameTheirParts) {
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 4.0, 8000, 1, 16));
    Document* d = Open(path);
    PartTags one, two;
    one.title = "One";
    one.track = 1;
    two.title = "Two";
    std::vector<CutLine> lines = {CutLine(1000, one), CutLine(2500), CutLine(2500, two), CutLine(3000)};
    std::vector<SplitPart> parts;
    ASSERT_TRUE(PlanSplitByLines(*d, lines, "/x", parts));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].path, "/x/a-01.wav");
    EXPECT_EQ(parts[1].path, "/x/01 - One.wav");  // its track number
    EXPECT_EQ(parts[2].path, "/x/03 - Two.wav");  // its part number
    EXPECT_EQ(parts[3].path, "/x/a-04.wav");
    EXPECT_EQ(parts[1].start, 1000);
    EXPECT_EQ(parts[2].tags.title, "Two");
    EXPECT_EQ(parts[3].start, 3000);
}

TEST_F(SplitJoinTest, WavePartsFollowTheSortedCutLines) {
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 3.0, 8000, 1, 16));
    Document* d = Open(path);
    const std::string folder = PartsFolder();
    std::vector<SplitPart> parts;
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, d, {2000, 1000}, folder + "/", parts, nullptr));
    const std::vector<std::string> outputs = WrittenParts(parts);
    ASSERT_EQ(outputs, (std::vector<std::string>{folder + "/a-01.wav", folder + "/a-02.wav", folder + "/a-03.wav"}));
    const std::vector<uint8_t> source = WaveData(path);
    std::vector<uint8_t> joined;
    for (const std::string& part : outputs) {
        const std::vector<uint8_t> data = WaveData(part);
        EXPECT_EQ(data.size(), 16000u) << part;
        joined.insert(joined.end(), data.begin(), data.end());
    }
    EXPECT_EQ(joined, source);
    EXPECT_EQ(engine.documents.Count(), 1);
}

// Stretches of no length are not written and take no number; cut lines
// beyond the end count as the end.
TEST_F(SplitJoinTest, StretchesOfNoLengthAreNotWritten) {
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 3.0, 8000, 1, 16));
    Document* d = Open(path);
    d->SetName("rec");
    const std::string folder = PartsFolder();
    std::vector<SplitPart> parts;
    ASSERT_TRUE(
        SplitDocument(engine.services, engine.documents, d, {1000, 1000, 3000, 5000, -20}, folder, parts, nullptr));
    std::vector<std::string> outputs = WrittenParts(parts);
    EXPECT_EQ(outputs, (std::vector<std::string>{folder + "/rec01", folder + "/rec02"}));
    EXPECT_EQ(WaveData(outputs[1]).size(), 32000u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);

    // An MPEG stretch shorter than a frame holds samples: 5 ms between lines
    // is a part of its own, and the parts played one after another are the file.
    const std::string mp3 = dir.File("b.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 2.0, {"-b", "128"}));
    Document* m = Open(mp3);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, m, {1000, 1005}, folder, parts, nullptr));
    outputs = WrittenParts(parts);
    EXPECT_EQ(outputs, (std::vector<std::string>{folder + "/b-01.mp3", folder + "/b-02.mp3", folder + "/b-03.mp3"}));
    // Each stretch is reported with what became of it.
    using Outcome = SplitPart::Outcome;
    ASSERT_EQ(parts.size(), 3u);
    const struct {
        int64_t start, length;
        std::string path;
        Outcome outcome;
    } expected[] = {
        {0, 1000, folder + "/b-01.mp3", Outcome::kWritten},
        {1000, 5, folder + "/b-02.mp3", Outcome::kWritten},
        {1005, m->GetDuration() - 1005, folder + "/b-03.mp3", Outcome::kWritten},
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].start, expected[i].start);
        EXPECT_EQ(parts[i].length, expected[i].length);
        EXPECT_EQ(parts[i].path, expected[i].path);
        EXPECT_EQ(parts[i].outcome, expected[i].outcome);
    }
    std::vector<int16_t> joined;
    for (const std::string& part : outputs) {
        const std::vector<int16_t> audio = testsupport::DecodeGapless(part, testsupport::Decoder::kMpg123, 2);
        EXPECT_FALSE(audio.empty()) << part;
        joined.insert(joined.end(), audio.begin(), audio.end());
    }
    EXPECT_EQ(testsupport::DecodeGapless(outputs[1], testsupport::Decoder::kMpg123, 2).size(), 2u * 221);
    EXPECT_EQ(joined, testsupport::DecodeGapless(mp3, testsupport::Decoder::kMpg123, 2));

    std::vector<SplitPart> none;
    EXPECT_FALSE(SplitDocument(engine.services, engine.documents, d, {}, folder, none, nullptr));
    EXPECT_FALSE(SplitDocument(engine.services, engine.documents, nullptr, {1000}, folder, none, nullptr));
    EXPECT_TRUE(none.empty());
}

// Existing parts: the question is asked per part; a declined part is kept as
// it was and the split goes on. A part open as a document is closed,
// written, opened again and not listed.
TEST_F(SplitJoinTest, ExistingAndOpenParts) {
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 3.0, 8000, 1, 16));
    const std::string folder = PartsFolder();
    ASSERT_TRUE(testsupport::MakeWav(folder + "/a-01.wav", 0.5, 8000, 1, 16, 1000));
    ASSERT_TRUE(testsupport::MakeWav(folder + "/a-03.wav", 0.5, 8000, 1, 16, 1000));
    const std::vector<uint8_t> old01 = ReadFileBytes(folder + "/a-01.wav");
    Document* d = Open(path);

    using Outcome = SplitPart::Outcome;
    auto outcomes = [](const std::vector<SplitPart>& parts) {
        std::vector<Outcome> result;
        for (const SplitPart& p : parts) result.push_back(p.outcome);
        return result;
    };
    std::vector<SplitPart> parts;
    ASSERT_TRUE(SplitDocument(declining, engine.documents, d, {1000, 2000}, folder, parts, nullptr));
    std::vector<std::string> outputs = WrittenParts(parts);
    EXPECT_EQ(outcomes(parts), (std::vector<Outcome>{Outcome::kDeclined, Outcome::kWritten, Outcome::kDeclined}));
    EXPECT_EQ(no.questions, 2);
    EXPECT_EQ(no.lastQuestion,
              "The file " + folder + "/a-03.wav already exists. Do you want to replace the existing file?");
    EXPECT_EQ(outputs, std::vector<std::string>{folder + "/a-02.wav"});
    EXPECT_EQ(ReadFileBytes(folder + "/a-01.wav"), old01);

    Document* part = Open(folder + "/a-01.wav");
    ASSERT_EQ(part->GetDuration(), 500);
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, d, {1000, 2000}, folder, parts, nullptr));
    outputs = WrittenParts(parts);
    EXPECT_EQ(outputs, (std::vector<std::string>{folder + "/a-02.wav", folder + "/a-03.wav"}));
    EXPECT_EQ(outcomes(parts), (std::vector<Outcome>{Outcome::kReopened, Outcome::kWritten, Outcome::kWritten}));
    Document* reopened = engine.documents.FindByPath(folder + "/a-01.wav");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetDuration(), 1000) << "the open part shows its new content";
    const std::vector<uint8_t> source = WaveData(path);
    EXPECT_EQ(WaveData(folder + "/a-01.wav"), std::vector<uint8_t>(source.begin(), source.begin() + 16000));

    // A part at the split document's own path is skipped; its file stays as it was.
    Document* self = Open(folder + "/a-02.wav");
    self->SetName("a.wav");
    const std::vector<uint8_t> old02 = ReadFileBytes(folder + "/a-02.wav");
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, self, {500}, folder, parts, nullptr));
    EXPECT_EQ(outcomes(parts), (std::vector<Outcome>{Outcome::kReopened, Outcome::kSkipped}));
    EXPECT_EQ(parts[1].path, folder + "/a-02.wav");
    EXPECT_EQ(ReadFileBytes(folder + "/a-02.wav"), old02);
}

// The acceptance test of MPEG splitting: the parts, played one after another
// by a gapless player, are the source, sample for sample, and every part
// carries the document's tags.
TEST_F(SplitJoinTest, MpegPartsAreTheSourceFramesWithTheDocumentTags) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string path = dir.File("song.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 10.0, {"-b", "128"}));
    Document* d = Open(path);
    d->GetInfo().title = "Ünïcode title";
    d->GetInfo().artist = "Artist";
    d->GetInfo().album = "Album";
    const std::string folder = PartsFolder();
    std::vector<SplitPart> parts;
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, d, CutLinesByCount(d->GetDuration(), 4), folder, parts,
                              nullptr));
    const std::vector<std::string> outputs = WrittenParts(parts);
    ASSERT_EQ(outputs.size(), 4u);
    std::vector<int16_t> joined;
    for (const std::string& part : outputs) {
        EXPECT_GT(testsupport::MpegAudioBytes(part).size(), 30000u) << part;
        const std::vector<int16_t> audio = testsupport::DecodeGapless(part, testsupport::Decoder::kMpg123, 2);
        joined.insert(joined.end(), audio.begin(), audio.end());
        EXPECT_EQ(testsupport::ProbeTag(part, "title"), "Ünïcode title") << part;
        EXPECT_EQ(testsupport::ProbeTag(part, "artist"), "Artist") << part;
    }
    EXPECT_EQ(joined, testsupport::DecodeGapless(path, testsupport::Decoder::kMpg123, 2));
}

// A VBR source gives every part a Xing frame, of the stream's own kind, that
// counts its frames and bytes (a player reads each part's true length) and
// whose LAME tag makes the parts, one after another, the source.
TEST_F(SplitJoinTest, VbrPartsCarryACorrectXingFrame) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    struct Case {
        const char* name;
        std::vector<std::string> lame;
        int rate, channels;
    } cases[] = {
        {"mpeg1", {"-V", "2"}, 44100, 2},
        {"mpeg2.5", {"-V", "5"}, 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 8.0, c.lame, c.rate, c.channels));
        Document* d = Open(path);
        ASSERT_EQ(d->GetInfo().vbr, 1);
        const double frameSeconds = d->GetInfo().frameMs / 1000.0;
        const std::string folder = dir.File(std::string("parts-") + c.name);
        std::filesystem::create_directories(folder);
        std::vector<SplitPart> parts;
        ASSERT_TRUE(SplitDocument(engine.services, engine.documents, d, {2500, 5000}, folder, parts, nullptr));
        const std::vector<std::string> outputs = WrittenParts(parts);
        ASSERT_EQ(outputs.size(), 3u);
        std::vector<int16_t> joined;
        for (const std::string& part : outputs) {
            SCOPED_TRACE(part);
            const std::vector<uint8_t> bytes = ReadFileBytes(part);
            const size_t x = AfterId3v2(bytes);
            const std::vector<uint8_t> audio = testsupport::MpegAudioBytes(part);
            ASSERT_GT(audio.size(), 4u);
            ASSERT_GT(bytes.size(), x + 4);
            const uint32_t xing = BigEndian32(bytes.data() + x);
            EXPECT_EQ(xing & 0xFFFF0CC0u, BigEndian32(audio.data()) & 0xFFFF0CC0u) << std::hex << xing;
            const testsupport::MpegSideInfo side = testsupport::ParseSideInfo(bytes.data() + x, bytes.size() - x);
            const size_t tag = x + 4 + static_cast<size_t>(side.sideSize);
            const size_t length = static_cast<size_t>(CMP3Info::FrameLengthOf(xing));
            ASSERT_GT(bytes.size(), x + length);
            EXPECT_EQ(std::memcmp(bytes.data() + tag, "Xing", 4), 0);
            // Every part has lame's tag (made over), the first too.
            EXPECT_GE(CMP3Info::LameTagAt(bytes.data() + x, static_cast<int64_t>(length)), 0);
            EXPECT_EQ(BigEndian32(bytes.data() + tag + 4), 15u);
            const int64_t frames = testsupport::ProbeFrameCount(part);
            EXPECT_EQ(int64_t(BigEndian32(bytes.data() + tag + 8)), frames);
            EXPECT_EQ(BigEndian32(bytes.data() + tag + 12), audio.size() + length);
            EXPECT_EQ(testsupport::ProbeFramePositions(part).front(), int64_t(x + length))
                << "audio right after the Xing frame";
            EXPECT_NEAR(testsupport::ProbeDuration(part), double(frames) * frameSeconds, frameSeconds);
            const std::vector<int16_t> own =
                testsupport::DecodeGapless(part, testsupport::Decoder::kMpg123, c.channels);
            joined.insert(joined.end(), own.begin(), own.end());
        }
        const std::vector<int16_t> whole = testsupport::DecodeGapless(path, testsupport::Decoder::kMpg123, c.channels);
        ASSERT_EQ(joined.size(), whole.size());
        // mpg123 rounds some MPEG-2.5 samples differently from one run of frames to another.
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_LE(std::abs(joined[i] - whole[i]), 1) << i;
    }
}

// ------------------------------------------------------------------ joining

TEST_F(SplitJoinTest, JoinCompatibility) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string a = dir.File("a.mp3"), b = dir.File("b.mp3"), c = dir.File("c.mp3"), w = dir.File("w.wav");
    const std::string r48 = dir.File("r48.mp3"), mono = dir.File("mono.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(a, 1.0, {"-b", "128"}));
    ASSERT_TRUE(testsupport::MakeMp3(b, 1.0, {"-b", "192"}));
    ASSERT_TRUE(testsupport::MakeMp3(c, 1.0, {"-b", "64", "--resample", "22.05"}, 22050));
    ASSERT_TRUE(testsupport::MakeMp3(r48, 1.0, {"-b", "128", "--resample", "48"}, 48000));
    ASSERT_TRUE(testsupport::MakeMp3(mono, 1.0, {"-b", "64"}, 44100, 1));
    ASSERT_TRUE(testsupport::MakeWav(w, 1.0));
    Document *da = Open(a), *db = Open(b), *dc = Open(c), *dw = Open(w), *d48 = Open(r48), *dmono = Open(mono);

    std::vector<Document*> list;
    FixedPrompt prompt;
    EXPECT_FALSE(CollectJoinList({da, dc}, prompt, list));
    EXPECT_EQ(prompt.lastMessage, "Unable to merge files with different formats: MPEG 1 Layer 3 and MPEG 2 Layer 3");
    EXPECT_TRUE(list.empty());
    // One stream of frames of two rates or channel counts would play at the wrong speed.
    EXPECT_FALSE(CollectJoinList({da, db, d48}, prompt, list));
    EXPECT_EQ(prompt.lastMessage,
              "Unable to merge files with different sample rates or channels: a.mp3 (44100 Hz, stereo) and r48.mp3 "
              "(48000 Hz, stereo)");
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(CollectJoinList({dmono, da}, prompt, list));
    EXPECT_EQ(prompt.lastMessage,
              "Unable to merge files with different sample rates or channels: mono.mp3 (44100 Hz, mono) and a.mp3 "
              "(44100 Hz, stereo)");
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(CollectJoinList({da, db, dw}, prompt, list));
    EXPECT_EQ(prompt.lastMessage, "You can only merge files of the same format, i.e. MP3 with MP3 or WAV with WAV.");
    EXPECT_FALSE(CollectJoinList({nullptr, da}, prompt, list));
    EXPECT_EQ(prompt.lastMessage, "Unable to obtain information about the file");
    prompt.messages = 0;
    ASSERT_TRUE(CollectJoinList({da, nullptr, db}, prompt, list));
    EXPECT_EQ(prompt.messages, 1);
    EXPECT_EQ(list, (std::vector<Document*>{da, db}));

    // Two bit rates of one sample rate join into one file holding the frames of
    // both: all of the first's from its start, and from where they meet the
    // frames between the frame edges nearest to it.
    const std::string out = dir.File("joined.mp3");
    ASSERT_TRUE(JoinDocuments(engine.services, engine.documents, list, out, nullptr));
    auto* ma = dynamic_cast<Mp3Controller*>(da->Segments().at(0).source.get());
    auto* mb = dynamic_cast<Mp3Controller*>(db->Segments().at(0).source.get());
    ASSERT_TRUE(ma && mb);
    const int64_t fromA = ma->FrameEdgeAt(da->GetDuration()), fromB = mb->GetFrameCount() - mb->FrameEdgeAt(0);
    EXPECT_EQ(testsupport::ProbeFrameCount(out), fromA + fromB);
    const std::vector<uint8_t> first = testsupport::MpegAudioBytes(a), joined = testsupport::MpegAudioBytes(out);
    const size_t untouched = static_cast<size_t>(ma->GetFrameOffset(fromA - 1) - ma->GetFrameOffset(0));
    ASSERT_GE(joined.size(), untouched);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(untouched), joined.begin()));
    EXPECT_EQ(engine.documents.Count(), 6);
}

TEST_F(SplitJoinTest, JoinTakesTheTagsOfTheFirstSource) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string a = dir.File("a.mp3"), b = dir.File("b.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(a, 1.0, {"-b", "128", "--tt", "First", "--ta", "One"}));
    ASSERT_TRUE(testsupport::MakeMp3(b, 1.0, {"-b", "128", "--tt", "Second", "--ta", "Two"}));
    Document *da = Open(a), *db = Open(b);
    da->GetInfo().title = "Edited, not saved";
    const std::string out = dir.File("joined.mp3");
    ASSERT_TRUE(JoinDocuments(engine.services, engine.documents, {db, da}, out, nullptr));
    EXPECT_EQ(testsupport::ProbeTag(out, "title"), "Second");
    EXPECT_EQ(testsupport::ProbeTag(out, "artist"), "Two");
}

// The output is one of the listed documents: it is closed, left out of the
// join, overwritten with the others and opened again.
TEST_F(SplitJoinTest, JoinOverOneOfItsDocuments) {
    const std::string a = dir.File("a.wav"), b = dir.File("b.wav"), c = dir.File("c.wav");
    ASSERT_TRUE(testsupport::MakeWav(a, 1.0, 8000, 1, 16, 300));
    ASSERT_TRUE(testsupport::MakeWav(b, 0.5, 8000, 1, 16, 600));
    ASSERT_TRUE(testsupport::MakeWav(c, 0.25, 8000, 1, 16, 900));
    Document *da = Open(a), *db = Open(b), *dc = Open(c);
    std::vector<uint8_t> want = WaveData(a);
    const std::vector<uint8_t> third = WaveData(c);
    want.insert(want.end(), third.begin(), third.end());
    bool reopened = false;
    ASSERT_TRUE(JoinDocuments(engine.services, engine.documents, {da, db, dc}, b, nullptr, &reopened));
    EXPECT_TRUE(reopened);
    EXPECT_EQ(WaveData(b), want);
    Document* again = engine.documents.FindByPath(b);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetDuration(), 1250);
    EXPECT_EQ(engine.documents.Count(), 3);
}

TEST_F(SplitJoinTest, JoinOfOneDocumentAndAFailedJoin) {
    const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
    ASSERT_TRUE(testsupport::MakeWav(a, 1.0, 8000, 1, 16));
    ASSERT_TRUE(testsupport::MakeWav(b, 1.0, 22050, 2, 16));
    Document *da = Open(a), *db = Open(b);
    const std::string copy = dir.File("copy.wav");
    ASSERT_TRUE(JoinDocuments(engine.services, engine.documents, {da}, copy, nullptr));
    EXPECT_EQ(WaveData(copy), WaveData(a));

    db->Segments()[0].source->Close();  // its file can no longer be read
    const std::string out = dir.File("out.wav");
    EXPECT_FALSE(JoinDocuments(engine.services, engine.documents, {da, db}, out, nullptr));
    EXPECT_FALSE(FileExists(out));
    EXPECT_FALSE(JoinDocuments(engine.services, engine.documents, {}, out, nullptr));
    EXPECT_FALSE(FileExists(out));
}
