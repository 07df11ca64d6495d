// SPDX-License-Identifier: GPL-3.0-or-later
// The tags after the audio of an MPEG file: APEv2 and Lyrics3 blocks are
// carried by every save that rewrites the file, and a last frame cut short
// ends where the tags begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EditingTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put(std::vector<uint8_t>& v, const std::string& text) { v.insert(v.end(), text.begin(), text.end()); }

// An APEv2 tag with a header and a footer.
std::vector<uint8_t> ApeTag(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<uint8_t> body;
    for (const auto& [key, value] : items) {
        PutLe32(body, static_cast<uint32_t>(value.size()));
        PutLe32(body, 0);
        Put(body, key);
        body.push_back(0);
        Put(body, value);
    }
    auto frame = [&](bool header) {
        std::vector<uint8_t> f;
        Put(f, "APETAGEX");
        PutLe32(f, 2000);
        PutLe32(f, static_cast<uint32_t>(body.size() + 32));
        PutLe32(f, static_cast<uint32_t>(items.size()));
        PutLe32(f, 0x80000000u | (header ? 0x20000000u : 0));
        f.resize(f.size() + 8, 0);
        return f;
    };
    std::vector<uint8_t> tag = frame(true);
    tag.insert(tag.end(), body.begin(), body.end());
    const std::vector<uint8_t> footer = frame(false);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

// A Lyrics3 v2 block: fields, the six-digit size of everything from LYRICSBEGIN on, "LYRICS200".
std::vector<uint8_t> Lyrics3v2(const std::string& lyrics) {
    char size[6];
    std::string fields = "LYRICSBEGIN";
    std::snprintf(size, sizeof size, "%05zu", lyrics.size());
    fields +=
        "IND00002"
        "10"
        "LYR" +
        std::string(size) + lyrics;
    char total[8];
    std::snprintf(total, sizeof total, "%06zu", fields.size());
    std::vector<uint8_t> block;
    Put(block, fields + total + "LYRICS200");
    return block;
}

std::vector<uint8_t> Id3v1(const std::string& title) {
    std::vector<uint8_t> record(128, 0);
    std::memcpy(record.data(), "TAG", 3);
    std::memcpy(record.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    record[127] = 255;  // no genre
    return record;
}

// Where the bytes of needle occur in haystack.
std::vector<size_t> Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    std::vector<size_t> at;
    for (auto it = haystack.begin();
         (it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++it)
        at.push_back(static_cast<size_t>(it - haystack.begin()));
    return at;
}

testsupport::CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

}  // namespace

class TrailingTagsTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    // The blocks as a tagging program leaves them: Lyrics3 v2, then APEv2, then the ID3v1 record.
    const std::vector<uint8_t> lyrics = Lyrics3v2("[00:01]la la la");
    const std::vector<uint8_t> ape = ApeTag({{"Artist", "Ape Band"}, {"REPLAYGAIN_TRACK_GAIN", "-6.20 dB"}});
    std::vector<uint8_t> blocks;

    void SetUp() override {
        if (!testsupport::HaveTool("lame")) GTEST_SKIP() << "lame missing";
        blocks = lyrics;
        blocks.insert(blocks.end(), ape.begin(), ape.end());
    }
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }

    // A lame file of seconds with the blocks and an ID3v1 record after its audio.
    std::string Tagged(const std::string& name, double seconds, const std::string& title) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(testsupport::MakeMp3(path, seconds, {"-b", "128"}));
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        const std::vector<uint8_t> v1 = Id3v1(title);
        bytes.insert(bytes.end(), v1.begin(), v1.end());
        WriteFileBytes(path, bytes);
        return path;
    }

    // The file ends with the blocks, as they stood, then its ID3v1 record (a
    // file whose tags have no text gets none); the audio ends where they
    // begin, and nothing of them is left inside it.
    void ExpectCarried(const std::string& path, const std::vector<uint8_t>& expected, bool record = true) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        ASSERT_GT(bytes.size(), expected.size() + 128);
        const size_t v1 = bytes.size() - (record ? 128 : 0);
        if (record) {
            EXPECT_EQ(std::string(bytes.begin() + v1, bytes.begin() + v1 + 3), "TAG");
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + (v1 - expected.size())))
            << "the blocks are not right before the ID3v1 record";
        EXPECT_EQ(Find(bytes, ape).size(), expected.empty() ? 0u : 1u);
        EXPECT_EQ(Find(bytes, lyrics).size(), expected.empty() ? 0u : 1u);
        SourceRegistry registry;
        const SourcePtr source = registry.Open(path, nullptr);
        auto* mpeg = dynamic_cast<Mp3Controller*>(source.get());
        ASSERT_NE(mpeg, nullptr);
        EXPECT_EQ(mpeg->GetAudioEnd(), static_cast<int64_t>(v1 - expected.size()));
        std::vector<uint8_t> carried;
        EXPECT_TRUE(mpeg->CarriedTags(carried));
        EXPECT_EQ(carried, expected);
        const testsupport::CommandResult decoded = testsupport::Run({"mpg123", "-q", "-t", path});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_EQ(decoded.err.find("Illegal Audio-MPEG-Header"), std::string::npos) << decoded.err;
    }
};

// Every save that rewrites the file, from the command line.
TEST_F(TrailingTagsTest, EveryRewritingSaveCarriesApeAndLyrics) {
    const std::string song = Tagged("song.mp3", 3.0, "Song");
    const std::string plain = dir.File("plain.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(plain, 1.0, {"-b", "128"}));
    const std::string out = dir.File("out.mp3"), parts = dir.File("parts");
    std::filesystem::create_directories(parts);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> outputs;
        bool carried;  // the first source has the blocks
    };
    const Case cases[] = {
        {{"delete", song, "--range", "1000+500", "-o", out}, {out}, true},
        {{"trim", song, "--range", "500+1000", "-o", out}, {out}, true},
        {{"export", song, "--range", "0+2000", "-o", out}, {out}, true},
        {{"split", song, "-d", parts, "--at", "1500"}, {parts + "/song-01.mp3", parts + "/song-02.mp3"}, true},
        {{"join", song, plain, "-o", out}, {out}, true},
        {{"join", plain, song, "-o", out}, {out}, false},  // the first source's: none, and no tag texts
        {{"normalize", song, "--gain", "2", "-o", out}, {out}, true},
        {{"normalize", song, "--range", "500+1000", "--gain", "0.5", "-o", out}, {out}, true},
        {{"fade-in", song, "--range", "0+1000", "-o", out}, {out}, true},
        {{"fade-out", song, "--range", "2000+1000", "-o", out}, {out}, true},
        {{"fade-out", song, "--range", "0+3000", "-o", out}, {out}, true},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        std::filesystem::remove(out);
        for (const auto& p : std::filesystem::directory_iterator(parts)) std::filesystem::remove(p.path());
        const testsupport::CommandResult r = Cli(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& o : c.outputs) ExpectCarried(o, c.carried ? blocks : std::vector<uint8_t>(), c.carried);
    }

    // Tags that no longer fit where they were: the file is written anew, over itself.
    const std::string copy = dir.File("copy.mp3");
    std::filesystem::copy_file(song, copy);
    const testsupport::CommandResult r = Cli({"tags", copy, "--set", "title=" + std::string(200, 'x')});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectCarried(copy, blocks);
    EXPECT_EQ(testsupport::ProbeTag(copy, "title"), std::string(200, 'x'));
}

// The window's way: a fade of the whole file replaces every segment by the
// faded fragment, and the document is then saved over its own file.
TEST_F(TrailingTagsTest, AWholeFileFadeSavedOverItselfKeepsThem) {
    const std::string song = Tagged("song.mp3", 2.0, "Song");
    {
        testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
        Document* d = engine.services.OpenDocument(song, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(engine.processor.FadeIn(d, 0, d->GetDuration(), nullptr), "");
        ASSERT_TRUE(engine.services.SaveDocument(d, nullptr));
        while (engine.documents.Count() > 0) engine.documents.Close(engine.documents.At(0));
    }
    ExpectCarried(song, blocks);
}

// A last frame cut short: the tags after it are not part of it. Saved again
// and again, the file keeps one ID3v1 record; joined, no record lands in the middle.
TEST_F(TrailingTagsTest, ALastFrameCutShortEndsWhereTheTagsBegin) {
    std::vector<std::string> files;
    for (const char* name : {"first", "second"}) {
        const std::string path = dir.File(std::string(name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        const std::vector<int64_t> frames = testsupport::ProbeFramePositions(path);
        ASSERT_GT(frames.size(), 10u);
        // The last frame loses all but 100 of its 417 or 418 bytes.
        bytes.resize(static_cast<size_t>(frames.back()) + 100);
        const std::vector<uint8_t> v1 = Id3v1(name);
        bytes.insert(bytes.end(), v1.begin(), v1.end());
        WriteFileBytes(path, bytes);
        files.push_back(path);
    }
    {
        SourceRegistry registry;
        const SourcePtr source = registry.Open(files[0], nullptr);
        auto* mpeg = dynamic_cast<Mp3Controller*>(source.get());
        ASSERT_NE(mpeg, nullptr);
        EXPECT_EQ(mpeg->GetAudioEnd(), static_cast<int64_t>(testsupport::FileSize(files[0])) - 128);
    }

    // Three saves over the file, each of a shorter document: one record at the end.
    for (int save = 0; save < 3; ++save) {
        SCOPED_TRACE("save " + std::to_string(save + 1));
        {
            testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
            Document* d = engine.services.OpenDocument(files[0], nullptr);
            ASSERT_NE(d, nullptr);
            d->RemoveRange(500, 100, true);
            ASSERT_TRUE(engine.services.SaveDocument(d, nullptr));
            while (engine.documents.Count() > 0) engine.documents.Close(engine.documents.At(0));
        }
        const std::vector<uint8_t> bytes = ReadFileBytes(files[0]);
        EXPECT_EQ(Find(bytes, {'T', 'A', 'G', 'f', 'i', 'r', 's', 't'}), std::vector<size_t>{bytes.size() - 128});
        ExpectCarried(files[0], {});
    }

    const std::string joined = dir.File("joined.mp3");
    ASSERT_EQ(Cli({"join", files[0], files[1], "-o", joined}).exitCode, 0);
    const std::vector<uint8_t> bytes = ReadFileBytes(joined);
    EXPECT_TRUE(Find(bytes, {'T', 'A', 'G', 's', 'e', 'c', 'o', 'n', 'd'}).empty()) << "the second file's record";
    EXPECT_EQ(Find(bytes, {'T', 'A', 'G', 'f', 'i', 'r', 's', 't'}), std::vector<size_t>{bytes.size() - 128});
}

// The public conformance stream whose last frame is cut short (by 169 bytes),
// with an ID3v1 record after it.
TEST_F(TrailingTagsTest, CorpusStreamWithATruncatedLastFrame) {
    const std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::string path = dir.File("compl.mp3");
    std::vector<uint8_t> bytes = ReadFileBytes(corpus + "/mp3/l3-compl.mp3");
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint8_t> v1 = Id3v1("compl");
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    WriteFileBytes(path, bytes);
    const std::string out = dir.File("out.mp3");
    ASSERT_EQ(Cli({"delete", path, "--range", "100+100", "-o", out}).exitCode, 0);
    const std::vector<uint8_t> saved = ReadFileBytes(out);
    EXPECT_EQ(Find(saved, {'T', 'A', 'G', 'c', 'o', 'm', 'p', 'l'}), std::vector<size_t>{saved.size() - 128})
        << "the old record was copied as audio";
}
