// SPDX-License-Identifier: GPL-3.0-or-later
// What becomes of a file's tags when corvella-cli writes it: every output
// keeps the frames nobody edited, tags are set in place when they fit, and a
// join holds audio frames only between the first file's tags.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::CommandResult;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

// The leading ID3v2 tag of a file, read frame by frame as the standard lays
// it out (sizes syncsafe in version 4, plain in version 3).
struct Id3v2 {
    int version = 0;
    std::vector<std::string> ids;
    std::map<std::string, std::string> first;  // body of the first frame of each id
};

Id3v2 ReadId3v2(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    Id3v2 tag;
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return tag;
    tag.version = b[3];
    const size_t end = 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
    size_t p = 10;
    while (p + 10 <= std::min(end, b.size()) && b[p] != 0) {
        const std::string id(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p) + 4);
        size_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = tag.version == 4 ? size << 7 | (b[p + 4 + i] & 0x7F) : size << 8 | b[p + 4 + i];
        if (p + 10 + size > b.size()) break;
        tag.ids.push_back(id);
        tag.first.emplace(
            id, std::string(b.begin() + static_cast<long>(p) + 10, b.begin() + static_cast<long>(p + 10 + size)));
        p += 10 + size;
    }
    return tag;
}

// The genre byte of the trailing ID3v1 record; -1 without one.
int Id3v1Genre(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    if (b.size() < 128 || std::memcmp(b.data() + b.size() - 128, "TAG", 3) != 0) return -1;
    return b.back();
}

// The digits of a text frame's body, whatever its encoding.
long Digits(const std::string& body) {
    std::string digits;
    for (size_t i = 1; i < body.size(); ++i)
        if (body[i] >= '0' && body[i] <= '9') digits += body[i];
    return digits.empty() ? -1 : std::stol(digits);
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

ino_t Inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool NeedTools() {
    return testsupport::HaveTool("lame") && testsupport::HaveTool("ffmpeg") && testsupport::HaveTool("ffprobe") &&
           testsupport::HaveTool("sox");
}

// Limits the size of files this process writes, as a full disk would; writes
// past the limit fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace

class CliTagsTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;  // the tool inherits it
    std::string plain, rich, cover;

    void SetUp() override {
        if (!NeedTools()) SKIP_MISSING() << "lame, sox, ffmpeg and ffprobe are needed";
        plain = dir.File("plain.mp3");
        ASSERT_TRUE(testsupport::MakeMp3(plain, 5.0, {"-b", "128", "--tt", "Title", "--ta", "Artist", "--tg", "Rock"}));
        cover = dir.File("cover.png");
        ASSERT_EQ(testsupport::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=32x32",
                                    "-frames:v", "1", cover})
                      .exitCode,
                  0);
        // An ID3v2.4 tag with a cover picture, a ReplayGain value, a private
        // frame, the encoder and a length, and an ID3v1 record with genre 17.
        rich = dir.File("rich.mp3");
        CommandResult r = testsupport::Run({"ffmpeg",
                                            "-v",
                                            "error",
                                            "-y",
                                            "-i",
                                            plain,
                                            "-i",
                                            cover,
                                            "-map",
                                            "0",
                                            "-map",
                                            "1",
                                            "-c",
                                            "copy",
                                            "-id3v2_version",
                                            "4",
                                            "-write_id3v1",
                                            "1",
                                            "-metadata",
                                            "REPLAYGAIN_TRACK_GAIN=-6.5 dB",
                                            "-metadata",
                                            "id3v2_priv.org.example=abc",
                                            rich});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Id3v2 tag = ReadId3v2(rich);
        ASSERT_EQ(tag.version, 4);
        for (const char* id : {"APIC", "TXXX", "PRIV", "TSSE", "TLEN"}) ASSERT_EQ(tag.first.count(id), 1u) << id;
        ASSERT_EQ(Id3v1Genre(rich), 17);
    }
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }

    std::string Copy(const std::string& name) {
        const std::string path = dir.File(name);
        std::filesystem::copy_file(rich, path);
        return path;
    }
};

TEST_F(CliTagsTest, EveryOutputKeepsTheFramesNobodyEdited) {
    const std::string parts = dir.File("parts");
    std::filesystem::create_directories(parts);
    const std::string tagged = Copy("tagged.mp3"), own = Copy("own.mp3");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> outputs;
        const char* title;  // null: the source's
    };
    const std::vector<Case> cases = {
        {"tags --set", {"tags", tagged, "--set", "title=New"}, {tagged}, "New"},
        {"delete",
         {"delete", rich, "--range", "1000+2000", "-o", dir.File("delete.mp3")},
         {dir.File("delete.mp3")},
         nullptr},
        {"trim", {"trim", rich, "--range", "500+2000", "-o", dir.File("trim.mp3")}, {dir.File("trim.mp3")}, nullptr},
        {"export",
         {"export", rich, "--range", "0+1500", "-o", dir.File("export.mp3")},
         {dir.File("export.mp3")},
         nullptr},
        {"delete over its own file", {"delete", own, "--range", "0+1000", "-o", own, "--yes"}, {own}, nullptr},
        {"split",
         {"split", rich, "--at", "2000", "-d", parts},
         {parts + "/rich-01.mp3", parts + "/rich-02.mp3"},
         nullptr},
        {"normalize",
         {"normalize", rich, "--gain", "0.5", "-o", dir.File("quiet.mp3")},
         {dir.File("quiet.mp3")},
         nullptr},
        {"fade-in",
         {"fade-in", rich, "--range", "0+1000", "-o", dir.File("fade.mp3")},
         {dir.File("fade.mp3")},
         nullptr},
        {"join", {"join", rich, plain, "-o", dir.File("join.mp3")}, {dir.File("join.mp3")}, nullptr},
    };
    const std::string png = Str(ReadFileBytes(cover));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = Cli(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& out : c.outputs) {
            SCOPED_TRACE(out);
            Id3v2 tag = ReadId3v2(out);
            EXPECT_EQ(tag.version, 4) << "the tag version changed";
            EXPECT_TRUE(Contains(tag.first["APIC"], png)) << "the cover picture is gone";
            EXPECT_TRUE(Contains(tag.first["TXXX"], "REPLAYGAIN_TRACK_GAIN")) << "the ReplayGain frame is gone";
            EXPECT_TRUE(Contains(tag.first["PRIV"], "org.example")) << "the private frame is gone";
            EXPECT_TRUE(Contains(tag.first["TSSE"], "Lavf")) << "the encoder frame is gone";
            EXPECT_EQ(testsupport::ProbeTag(out, "title"), c.title ? c.title : "Title");
            EXPECT_EQ(testsupport::ProbeTag(out, "artist"), "Artist");
            EXPECT_EQ(Id3v1Genre(out), 17) << "the ID3v1 genre changed";
            // The length frame tells the length of this file's audio.
            const double frames = static_cast<double>(testsupport::ProbeFrameCount(out));
            EXPECT_NEAR(static_cast<double>(Digits(tag.first["TLEN"])), frames * 1152 * 1000 / 44100, 150);
        }
    }

    // A genre the user sets changes the ID3v1 byte; one that is no standard genre clears it.
    ASSERT_EQ(Cli({"tags", tagged, "--set", "genre=Jazz"}).exitCode, 0);
    EXPECT_EQ(Id3v1Genre(tagged), 8);
    ASSERT_EQ(Cli({"tags", tagged, "--set", "genre=Not a standard genre"}).exitCode, 0);
    EXPECT_EQ(Id3v1Genre(tagged), 255);
    EXPECT_EQ(testsupport::ProbeTag(tagged, "genre"), "Not a standard genre");
}

// Setting tags rewrites no audio when the new tag fits in the old one's room:
// the file keeps its inode and its frames; one that does not fit is rewritten
// beside the file and renamed over it.
TEST_F(CliTagsTest, TagsAreWrittenInPlaceWhenTheyFit) {
    const std::string path = Copy("t.mp3");
    const Bytes audio = testsupport::MpegAudioBytes(path);
    ASSERT_FALSE(audio.empty());
    // The first change needs more room than ffmpeg left: the file is rewritten, with padding.
    ASSERT_EQ(Cli({"tags", path, "--set", "title=A longer title than before", "album=Album"}).exitCode, 0);
    const ino_t rewritten = Inode(path);
    const auto size = testsupport::FileSize(path);
    struct Step {
        std::vector<std::string> sets;
        const char* title;
    };
    const std::vector<Step> steps = {
        {{"title=Short"}, "Short"},
        {{"title=Ünïcödé", "composer=Someone"}, "Ünïcödé"},
        {{"title=", "artist=", "album=", "genre="}, ""},  // no ID3v1 record any more: the file shrinks
        {{"title=Back"}, "Back"},                         // and grows by the record again
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        std::vector<std::string> args = {"tags", path, "--set"};
        args.insert(args.end(), s.sets.begin(), s.sets.end());
        CommandResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Inode(path), rewritten) << "the file was replaced, not written in place";
        EXPECT_TRUE(testsupport::MpegAudioBytes(path) == audio) << "the audio frames changed";
        EXPECT_EQ(testsupport::ProbeTag(path, "title"), s.title);
        EXPECT_TRUE(Contains(ReadId3v2(path).first["APIC"], Str(ReadFileBytes(cover))));
    }
    EXPECT_EQ(testsupport::FileSize(path), size);
    EXPECT_EQ(testsupport::ProbeTag(path, "composer"), "Someone");

    // A tag too big for the room: rewritten, the audio still the same.
    ASSERT_EQ(Cli({"tags", path, "--set", "comment=" + std::string(5000, 'c')}).exitCode, 0);
    EXPECT_NE(Inode(path), rewritten);
    EXPECT_TRUE(testsupport::MpegAudioBytes(path) == audio);
    EXPECT_EQ(testsupport::ProbeTag(path, "title"), "Back");
    EXPECT_EQ(testsupport::FilesIn(dir.Path()),
              (std::vector<std::string>{"cover.png", "plain.mp3", "rich.mp3", "t.mp3"}));
}

// Tags that fit are set without reading the audio: the command does not
// index the frames of a long file only to write a few hundred bytes at its start.
TEST_F(CliTagsTest, TagsThatFitAreSetWithoutReadingTheAudio) {
    if (!testsupport::HaveTool("strace")) SKIP_MISSING() << "strace missing";
    const std::string path = dir.File("long.mp3");
    Bytes bytes = testsupport::Id3v2Tag(2000);  // a padded tag
    const Bytes frames = testsupport::MpegAudioBytes(plain);
    for (int i = 0; i < 12; ++i) bytes.insert(bytes.end(), frames.begin(), frames.end());
    testsupport::WriteFileBytes(path, bytes);
    const std::string trace = dir.File("trace.log");
    const CommandResult r =
        testsupport::Run(testsupport::UnderStrace({"-f", "-qq", "-o", trace, "-e", "trace=read,pread64,readv,preadv"},
                                                  {testsupport::CliPath(), "tags", path, "--set", "title=Quick"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes log = ReadFileBytes(trace);
    std::remove(trace.c_str());
    std::istringstream lines(Str(log));
    int64_t read = 0;
    int calls = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type equals = line.rfind("= ");
        if (equals == std::string::npos) continue;
        read += std::max<int64_t>(0, std::atoll(line.c_str() + equals + 2));
        ++calls;
    }
    ASSERT_GT(calls, 0) << "the trace holds no reads";
    EXPECT_LT(read, static_cast<int64_t>(frames.size()) * 12 / 4) << "bytes read: " << read;
    EXPECT_EQ(testsupport::ProbeTag(path, "title"), "Quick");
    EXPECT_TRUE(testsupport::MpegAudioBytes(path) == Bytes(bytes.begin() + 2010, bytes.end()));
}

// The window saves a document changed only in its tags through the same
// writer: in place, the document left open on the same source.
TEST_F(CliTagsTest, SavingADocumentWithNewTagsOnlyWritesThemInPlace) {
    const std::string path = Copy("doc.mp3");
    ASSERT_EQ(Cli({"tags", path, "--set", "album=Room for more"}).exitCode, 0);  // now padded
    const ino_t inode = Inode(path);
    const Bytes audio = testsupport::MpegAudioBytes(path);

    FixedPrompt prompt(true);
    Engine engine(prompt, Engine::PreDecoding::kOff);
    Document* doc = engine.services.OpenDocument(path, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->Segments().size(), 1u);
    const SourcePtr source = doc->Segments()[0].source;
    doc->GetInfo().title = "From the window";
    doc->SetModified(true);
    ASSERT_TRUE(engine.services.SaveDocument(doc, nullptr)) << prompt.lastMessage;
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(Inode(path), inode);
    EXPECT_TRUE(testsupport::MpegAudioBytes(path) == audio);
    EXPECT_EQ(testsupport::ProbeTag(path, "title"), "From the window");
    ASSERT_EQ(doc->Segments().size(), 1u);
    EXPECT_EQ(doc->Segments()[0].source, source) << "nothing to reopen: the frames did not move";
    EXPECT_EQ(source->GetInfo()->title, "From the window");
    EXPECT_EQ(source->GetInfo()->fileSize, testsupport::FileSize(path));

    // The source still reads its frames right: an edit saved after it is sound.
    doc->RemoveRange(0, 1000, true);
    ASSERT_TRUE(engine.services.SaveDocument(doc, nullptr)) << prompt.lastMessage;
    EXPECT_EQ(testsupport::ProbeTag(path, "title"), "From the window");
    // Its head cut, the file opens with a silent frame that carries the bytes its first frame borrows.
    const Bytes after = testsupport::WithoutCarrier(testsupport::MpegAudioBytes(path));
    ASSERT_LT(after.size(), audio.size());
    EXPECT_TRUE(std::equal(after.rbegin(), after.rend(), audio.rbegin())) << "the kept frames differ";
}

// When a write in place fails, the file keeps its old tags whole.
TEST_F(CliTagsTest, AFailedWriteInPlacePutsTheOldTagBack) {
    const std::string path = dir.File("norecord.mp3");
    // A padded ID3v2 tag and no ID3v1 record: the new record would make the file grow.
    Bytes bytes = testsupport::Id3v2Tag(2000);
    const Bytes frames = testsupport::MpegAudioBytes(plain);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    testsupport::WriteFileBytes(path, bytes);
    FormatInfo info;
    info.kind = kKindMpeg;
    ReadTags(path, info);
    ASSERT_EQ(info.title, "Tagged");
    info.title = "New";
    {
        FileSizeLimit limit(bytes.size());
        const TagWriteResult result = WriteTagsInPlace(path, info);
        EXPECT_EQ(result.status, TagWriteResult::kFailed);
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_TRUE(ReadFileBytes(path) == bytes) << "the file is not as it was";
    const TagWriteResult result = WriteTagsInPlace(path, info);
    EXPECT_EQ(result.status, TagWriteResult::kInPlace);
    EXPECT_EQ(testsupport::FileSize(path), static_cast<int64_t>(bytes.size()) + 128);
    EXPECT_EQ(testsupport::ProbeTag(path, "title"), "New");
}

// Joined files hold the audio frames of every input and nothing else; the
// first file's tags stand at the ends.
TEST_F(CliTagsTest, JoinCopiesAudioFramesOnly) {
    const Bytes frames = testsupport::MpegAudioBytes(plain);
    ASSERT_FALSE(frames.empty());
    auto ape = [](const std::string& title) {
        auto le32 = [](std::string& s, uint32_t v) {
            for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        };
        std::string item;
        le32(item, static_cast<uint32_t>(title.size()));
        le32(item, 0);
        item += std::string("Title", 6) + title;
        auto frame = [&](uint32_t flags) {
            std::string f = "APETAGEX";
            le32(f, 2000);
            le32(f, static_cast<uint32_t>(item.size() + 32));
            le32(f, 1);
            le32(f, flags);
            return f + std::string(8, '\0');
        };
        return frame(0xA0000000u) + item + frame(0x80000000u);
    };
    const std::string lyrics = "LYRICSBEGININD0000211LYR00005hello";
    const std::string lyrics2 = lyrics + std::string(6 - std::to_string(lyrics.size()).size(), '0') +
                                std::to_string(lyrics.size()) + "LYRICS200";
    const std::string lyrics1 = "LYRICSBEGINsome words of a songLYRICSEND";
    const std::string v1 = Str(testsupport::Id3v1Record("Trailing"));
    std::string footerTag = Str(testsupport::Id3v2Tag(40));
    footerTag[3] = 4;
    footerTag[5] = 0x10;  // a footer follows
    footerTag += "3DI" + footerTag.substr(3, 7);
    const std::vector<std::pair<const char*, std::string>> tails = {
        {"ID3v1", v1},
        {"APEv2 and ID3v1", ape("Ape") + v1},
        {"APEv2 alone", ape("Ape")},
        {"Lyrics3 v2 and ID3v1", lyrics2 + v1},
        {"Lyrics3 v1", lyrics1},
        {"ID3v2.4 with a footer", footerTag},
    };
    // The first file leads with an ID3v2 tag; every input ends in tags of some kind.
    const std::string first = dir.File("first.mp3");
    Bytes head = testsupport::Id3v2Tag(100);
    head.insert(head.end(), frames.begin(), frames.end());
    const Bytes firstRecord = testsupport::Id3v1Record("First");
    head.insert(head.end(), firstRecord.begin(), firstRecord.end());
    testsupport::WriteFileBytes(first, head);
    std::vector<std::string> args = {"join", first};
    for (size_t i = 0; i < tails.size(); ++i) {
        const std::string path = dir.File("in" + std::to_string(i) + ".mp3");
        Bytes bytes = testsupport::Id3v2Tag(60);
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        bytes.insert(bytes.end(), tails[i].second.begin(), tails[i].second.end());
        testsupport::WriteFileBytes(path, bytes);
        args.push_back(path);
    }
    const std::string out = dir.File("joined.mp3");
    args.insert(args.end(), {"-o", out});
    CommandResult r = Cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Bytes want;
    for (size_t i = 0; i <= tails.size(); ++i) want.insert(want.end(), frames.begin(), frames.end());
    const Bytes got = testsupport::MpegAudioBytes(out);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the joined stream holds more than the inputs' frames";
    EXPECT_EQ(testsupport::ProbeTag(out, "title"), "Tagged");  // the first file's ID3v2 text
    const Bytes all = ReadFileBytes(out);
    EXPECT_EQ(Str(Bytes(all.end() - 128, all.end())).substr(0, 8), "TAGTagge") << "the record is the first file's";
    for (const char* marker : {"APETAGEX", "LYRICS", "Trailing"}) EXPECT_FALSE(Contains(Str(all), marker)) << marker;

    // A single file with trailing tags, trimmed to its end, gets its frames, its
    // APEv2 tag as it stood (it is the file the tags come from) and a record of its own.
    const std::string trimmed = dir.File("trimmed.mp3");
    ASSERT_EQ(Cli({"trim", dir.File("in1.mp3"), "--range", "2000+9000", "-o", trimmed}).exitCode, 0);
    const Bytes kept = ReadFileBytes(trimmed);
    const std::string apeTag = ape("Ape");
    ASSERT_GT(kept.size(), apeTag.size() + 128);
    EXPECT_EQ(Str(Bytes(kept.end() - 128 - apeTag.size(), kept.end() - 128)), apeTag);
    EXPECT_EQ(Str(Bytes(kept.end() - 128, kept.end())).substr(0, 3), "TAG");
    EXPECT_EQ(Str(kept).find("APETAGEX"), Str(kept).size() - 128 - apeTag.size()) << "one APEv2 tag only";
}
