// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/Id3Tags.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>

#include "TestSupport.h"

using testsupport::FileExists;
using testsupport::HaveTool;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using Bytes = std::vector<uint8_t>;

// The fourteen tag texts by name, for tables and messages.
struct TagField {
    // The key that stands for this text in a TagMap, so the names in the test tables must match
    // these spellings exactly.
    const char* name;
    // A pointer to member lets one loop read a text from a FormatInfo in TagsOf and set it in
    // InfoWith, without a branch per field.
    std::string FormatInfo::*member;
};
const std::vector<TagField>& TagFields() {
    // Built on the first call and shared by later ones. ReplayGain values and the file kind are
    // not in this table, so comparisons through TagsOf do not see them and tests must check those
    // members directly.
    static const std::vector<TagField> fields = {
        {"title", &FormatInfo::title},         {"artist", &FormatInfo::artist},
        {"album", &FormatInfo::album},         {"comment", &FormatInfo::comment},
        {"genre", &FormatInfo::genre},         {"genreCode", &FormatInfo::genreCode},
        {"track", &FormatInfo::track},         {"year", &FormatInfo::year},
        {"partOfSet", &FormatInfo::partOfSet}, {"bpm", &FormatInfo::bpm},
        {"composer", &FormatInfo::composer},   {"publisher", &FormatInfo::publisher},
        {"copyright", &FormatInfo::copyright}, {"url", &FormatInfo::url},
    };
    return fields;
}

using TagMap = std::map<std::string, std::string>;

// Every tag text of info that is not empty.
TagMap TagsOf(const FormatInfo& info) {
    // Empty texts are left out, so a cleared text and one that was never set compare equal. An
    // expected map therefore lists just the texts that must be present, and an unexpected extra
    // text still makes the comparison fail.
    TagMap tags;
    for (const auto& field : TagFields())
        if (!(info.*field.member).empty()) tags[field.name] = info.*field.member;
    return tags;
}

// The reverse of TagsOf. A key that matches no TagFields name is silently ignored, so a misspelt
// key leaves its text empty instead of failing here.
FormatInfo InfoWith(const TagMap& tags) {
    FormatInfo info;
    // WriteSavedTags leaves kinds such as kKindWave untouched and still returns true, so the MPEG
    // kind has to be set for a write to take place.
    info.kind = kKindMpeg;
    for (const auto& field : TagFields()) {
        auto it = tags.find(field.name);
        if (it != tags.end()) info.*field.member = it->second;
    }
    return info;
}

// Starts from a fresh FormatInfo because ReadTags keeps texts that are already set. With a reused
// one, an old title could hide what the file really holds.
TagMap ReadTagMap(const std::string& path) {
    FormatInfo info;
    ReadTags(path, info);
    return TagsOf(info);
}

// Str and ToBytes copy byte for byte, including zeros, so a file's content can be built, searched
// and compared as a std::string.
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- hand-made tags ------------------------------------------------------------

struct RawFrame {
    std::string id;      // 3 characters for ID3v2.2, else 4
    std::string body;    // everything after the frame header
    uint16_t flags = 0;  // ID3v2.3/2.4 frame flags
};

// Appends the lowest bits of value, highest byte first. Syncsafe bytes carry 7 bits each and keep
// the top bit clear: 300 in four bytes is 00 00 02 2C syncsafe (2 * 128 + 44) but 00 00 01 2C
// plain. Bits that do not fit are dropped, so a four-byte syncsafe value must stay below 2^28.
void PutBigEndian(std::string& out, uint32_t value, int bytes, bool syncsafe) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(syncsafe ? (value >> (7 * i)) & 0x7F : (value >> (8 * i)) & 0xFF));
}

// An ID3v2.<version> tag holding frames, with padding bytes of zeros.
std::string Id3v2(int version, const std::vector<RawFrame>& frames, int padding = 0) {
    // The body is built before the header because the header carries the body's size, padding
    // included.
    std::string body;
    for (const auto& frame : frames) {
        body += frame.id;
        if (version == 2) {
            // An ID3v2.2 frame header is 6 bytes: a three-character id and a plain three-byte
            // size, with no flags.
            PutBigEndian(body, static_cast<uint32_t>(frame.body.size()), 3, false);
        } else {
            // ID3v2.4 frame sizes are syncsafe while ID3v2.3 sizes are plain. The two look the
            // same below 128 bytes, so just longer frames show whether a reader tells the versions
            // apart.
            PutBigEndian(body, static_cast<uint32_t>(frame.body.size()), 4, version == 4);
            body.push_back(static_cast<char>(frame.flags >> 8));
            body.push_back(static_cast<char>(frame.flags & 0xFF));
        }
        body += frame.body;
    }
    // Padding follows the last frame and counts towards the tag size, which gives a writer room to
    // grow the frames without moving the audio.
    body += std::string(static_cast<size_t>(padding), '\0');
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(version));
    tag += std::string(2, '\0');  // revision, flags
    // The tag size is syncsafe in each of the three versions and leaves out the 10 header bytes,
    // which is why TagSizeAt adds them back.
    PutBigEndian(tag, static_cast<uint32_t>(body.size()), 4, true);
    return tag + body;
}

// The encoding is a byte value, not a digit character: 0 is Latin-1, 1 is UTF-16 with a byte-order
// mark, 2 is UTF-16BE without one and 3 is UTF-8. The data is stored as given, so callers convert
// it themselves and put the mark in front for encoding 1.
RawFrame Text(const std::string& id, char encoding, const std::string& data) {
    return {id, std::string(1, encoding) + data};
}

// Adds no byte-order mark. A character outside the basic plane is already two units in a
// u16string, and both come out in order as a surrogate pair.
std::string Utf16Be(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}
// The same as Utf16Be with the low byte first: U+0422 becomes 22 04 here and 04 22 there.
std::string Utf16Le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// A 128-byte ID3v1.1 record (Latin-1 texts).
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre) {
    // Zeros everywhere first, so short and unset fields are already padded the way an ID3v1 reader
    // expects.
    std::string record(128, '\0');
    // Replaces as many bytes as it inserts, so the record stays 128 bytes long. A 40-byte title in
    // the 30-byte field gives min(30, 40) = 30 bytes removed and 30 inserted.
    auto put = [&](size_t at, size_t width, const std::string& text) {
        record.replace(at, std::min(width, text.size()), text.substr(0, width));
    };
    record.replace(0, 3, "TAG");
    put(3, 30, title);
    put(33, 30, artist);
    put(63, 30, album);
    put(93, 4, year);
    // The comment gets 28 of its 30 bytes so that byte 125 stays zero. That zero is what marks
    // byte 126 as a track number in ID3v1.1 and not as the end of a longer comment.
    put(97, 28, comment);
    record[126] = static_cast<char>(track);
    // The genre is one unsigned byte. Values such as 255, used by callers for no genre, pass
    // through the cast to char and come back when read as uint8_t.
    record[127] = static_cast<char>(genre);
    return record;
}

// ---- files -----------------------------------------------------------------------

// A short untagged MP3 made by lame.
std::string PlainMp3(const TempDir& dir, const std::string& name = "plain.mp3") {
    const std::string path = dir.File(name);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failure the path is still returned and the test goes on with a failure recorded.
    EXPECT_TRUE(testsupport::MakeMp3(path, 1.0, {"-b", "128"}));
    return path;
}

// Joins the three parts unchanged, so a test controls each byte of the file. Tests that need the
// whole content for a later comparison pass it as head and leave audio empty.
std::string MakeFile(const TempDir& dir, const std::string& name, const std::string& head, const std::string& audio,
                     const std::string& tail = "") {
    const std::string path = dir.File(name);
    WriteFileBytes(path, ToBytes(head + audio + tail));
    return path;
}

// The full size of the leading tag, header included, or 0 when the file does not start with one.
// This is the size the tag declares, which in a damaged file can be larger than the file itself.
uint32_t TagSizeAt(const Bytes& b) {
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    // Undoes the syncsafe size: 00 00 02 2C gives 2 * 128 + 44 = 300, plus 10 for the header. Flag
    // 0x10 announces an ID3v2.4 footer, another 10 bytes that the size field does not count.
    return 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu)) +
           ((b[5] & 0x10) ? 10 : 0);
}

// The bytes between a leading ID3v2 tag and a trailing ID3v1 record.
std::string AudioBytes(const std::string& path) {
    Bytes b = ReadFileBytes(path);
    // The declared tag has to fit in the file for this cut to make sense, so the test with an
    // overlong tag compares whole files instead.
    size_t start = TagSizeAt(b);
    size_t end = b.size();
    // A record counts only when 128 bytes remain after the ID3v2 tag, so bytes inside that tag
    // cannot be taken for a trailing record.
    if (end >= start + 128 && std::memcmp(&b[end - 128], "TAG", 3) == 0) end -= 128;
    return std::string(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(end));
}

std::string LeadingTag(const std::string& path) {
    Bytes b = ReadFileBytes(path);
    // Without a leading tag the size is 0 and the result is empty, so a search for a frame id in
    // it finds nothing.
    return std::string(b.begin(), b.begin() + TagSizeAt(b));
}

std::string TrailingRecord(const std::string& path) {
    Bytes b = ReadFileBytes(path);
    // The length is tested first because b.size() - 128 would wrap around for a shorter file. An
    // empty result means there is no record, which tests compare with "".
    if (b.size() < 128 || std::memcmp(&b[b.size() - 128], "TAG", 3) != 0) return std::string();
    return std::string(b.end() - 128, b.end());
}

// The format tags ffprobe reads, by its key names.
TagMap FfprobeTags(const std::string& path) {
    auto r = testsupport::Run(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=noprint_wrappers=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    TagMap tags;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It skips output that is not a tag, including the further lines of a value that
        // contains line breaks.
        if (line.rfind("TAG:", 0) != 0) continue;
        // Splits at the first equals sign, so a value may contain more of them. In "TAG:date=2004"
        // the sign is at 8, the key is the 4 characters from position 4 and the value is what
        // follows.
        auto eq = line.find('=');
        tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
    return tags;
}

int CountPackets(const std::string& path) {
    auto r = testsupport::Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                               "stream=nb_read_packets", "-of", "csv=p=0", path});
    // A failed ffprobe run gives -1 and not 0, so it cannot pass for a file that was read and had
    // no packets.
    return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
}

bool NeedTools() { return HaveTool("lame") && HaveTool("ffmpeg") && HaveTool("ffprobe") && HaveTool("sox"); }

// A macro and not a function, so that the skip stands in the body of the test it is meant to end.
// Use it before any work that needs the tools.
#define REQUIRE_TOOLS() \
    if (!NeedTools()) SKIP_MISSING() << "lame, sox, ffmpeg and ffprobe are needed"

// ffmpeg copies audio and writes only the given metadata.
std::string FfmpegTagged(const TempDir& dir, const std::string& source, const std::string& name,
                         const std::vector<std::string>& args) {
    const std::string path = dir.File(name);
    // The audio is copied without re-encoding, the source's own metadata is dropped, and no Xing
    // frame is added, so differences between the files come from the tag options in args.
    std::vector<std::string> argv = {"ffmpeg", "-v",   "error",         "-y", "-i",          source,
                                     "-c",     "copy", "-map_metadata", "-1", "-write_xing", "0"};
    // ffmpeg applies options to the next file named, so the case's options go after the input and
    // before the output path.
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

std::string WavSource(const TempDir& dir) {
    const std::string wav = dir.File("source.wav");
    EXPECT_TRUE(testsupport::MakeWav(wav, 1.0));
    return wav;
}

}  // namespace

// ---- reading -----------------------------------------------------------------------

TEST(Id3TagsRead, TagsWrittenByLameAndFfmpeg) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string wav = WavSource(dir);
    const std::string plain = PlainMp3(dir);
    struct Case {
        const char* name;
        std::vector<std::string> lameArgs;    // when set, lame encodes wav with these
        std::vector<std::string> ffmpegArgs;  // otherwise ffmpeg tags the plain file
        TagMap expected;
    };
    // Shared by both ffmpeg cases: the ID3v2.4 and ID3v2.3 files store the texts in different
    // encodings and frames but must read the same.
    const TagMap full = {{"title", "Тест 日本語"}, {"artist", "Ærøskøbing"}, {"album", "Album"},   {"year", "2004"},
                         {"genre", "Rock"},        {"track", "7/9"},         {"partOfSet", "1/2"}, {"composer", "Комп"},
                         {"publisher", "Pub"},     {"copyright", "© 2004"},  {"bpm", "120"}};
    // The date is given in full although just the year 2004 is expected back. The tempo is passed
    // under its frame name, TBPM.
    const std::vector<std::string> fullArgs = {
        "-metadata", "title=Тест 日本語", "-metadata", "artist=Ærøskøbing", "-metadata", "album=Album",
        "-metadata", "date=2004-05-06",   "-metadata", "genre=Rock",        "-metadata", "track=7/9",
        "-metadata", "disc=1/2",          "-metadata", "composer=Комп",     "-metadata", "publisher=Pub",
        "-metadata", "copyright=© 2004",  "-metadata", "TBPM=120"};
    // Takes the first list by value, so the version options can be put in front of fullArgs
    // without changing it for the next case.
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The same lame texts come back differently by tag type. ID3v2 carries the genre as the text
    // "Rock" and the track as "3/12", while an ID3v1 record holds plain numbers, so that case
    // expects "(17)" and "3".
    const std::vector<Case> cases = {
        {"lame ID3v2.3 and ID3v1",
         {"--add-id3v2", "--tt", "T", "--ta", "A", "--tl", "L", "--ty", "1999", "--tc", "C", "--tn", "3/12", "--tg",
          "Rock"},
         {},
         {{"title", "T"},
          {"artist", "A"},
          {"album", "L"},
          {"year", "1999"},
          {"comment", "C"},
          {"track", "3/12"},
          {"genre", "Rock"}}},
        {"lame UTF-16",
         {"--id3v2-only", "--id3v2-utf16", "--tt", "Тест", "--ta", "Ærø"},
         {},
         {{"title", "Тест"}, {"artist", "Ærø"}}},
        {"lame ID3v1 only",
         {"--id3v1-only", "--tt", "T", "--ta", "A", "--tl", "L", "--ty", "1999", "--tc", "C", "--tn", "3", "--tg",
          "Rock"},
         {},
         {{"title", "T"},
          {"artist", "A"},
          {"album", "L"},
          {"year", "1999"},
          {"comment", "C"},
          {"track", "3"},
          {"genre", "(17)"}}},
        {"ffmpeg ID3v2.4 (UTF-8)", {}, with({"-id3v2_version", "4"}, fullArgs), full},
        {"ffmpeg ID3v2.3 (UTF-16)", {}, with({"-id3v2_version", "3"}, fullArgs), full},
    };
    // Gives each case its own file, so no tag from an earlier case can be read by mistake.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        // A case with lame options is encoded from the WAV file. The others leave that list empty
        // and tag the plain MP3 with ffmpeg.
        if (!c.lameArgs.empty()) {
            path = dir.File("lame" + std::to_string(n++) + ".mp3");
            std::vector<std::string> argv = testsupport::LameCommand();
            argv.insert(argv.end(), c.lameArgs.begin(), c.lameArgs.end());
            argv.push_back(wav);
            argv.push_back(path);
            // Fatal, since without an encoded file the comparison below would just report missing
            // texts and hide the cause.
            ASSERT_EQ(testsupport::Run(argv).exitCode, 0);
        } else {
            path = FfmpegTagged(dir, plain, "ff" + std::to_string(n++) + ".mp3", c.ffmpegArgs);
        }
        // Compares the whole map, so a text that should not be there fails as well as one that is
        // missing or wrong.
        EXPECT_EQ(ReadTagMap(path), c.expected);
    }
}

TEST(Id3TagsRead, TextEncodingsOfEveryVersion) {
    TempDir dir;
    // The audio is made once and put behind each hand-made tag. It carries no ID3v1 record, so the
    // texts read back can come from the ID3v2 tag alone.
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // One text in two forms: the UTF-16 form goes into the frames and the UTF-8 form is what must
    // be read from them.
    const std::u16string japanese = u"日本語 Ærø";
    const std::string japaneseUtf8 = "日本語 Ærø";
    struct Case {
        const char* name;
        std::string tag;
        TagMap expected;
    };
    // Texts with embedded zeros need an explicit length, or the string would end at the first one.
    // Three reading rules are fixed here: several values are joined with a slash, a date is cut to
    // its first four characters, and a bare ID3v2.4 genre number gains parentheses with its zeros
    // kept, so "00017" reads as "(00017)". Turning such a code into a name is left to DecodeGenre.
    const std::vector<Case> cases = {
        {"v2.2 Latin-1",
         Id3v2(2, {Text("TT2", 0, "Caf\xE9"),
                   Text("TP1", 0, "Art"),
                   Text("TAL", 0, "Alb"),
                   Text("TYE", 0, "1987"),
                   Text("TRK", 0, "4"),
                   Text("TPA", 0, "2"),
                   Text("TCM", 0, "Comp"),
                   {"COM", std::string("\0eng\0Note", 9)}}),
         {{"title", "Café"},
          {"artist", "Art"},
          {"album", "Alb"},
          {"year", "1987"},
          {"track", "4"},
          {"partOfSet", "2"},
          {"composer", "Comp"},
          {"comment", "Note"}}},
        {"v2.2 UTF-16", Id3v2(2, {Text("TT2", 1, "\xFF\xFE" + Utf16Le(japanese))}), {{"title", japaneseUtf8}}},
        {"v2.3 UTF-16 little-endian BOM",
         Id3v2(3, {Text("TIT2", 1, "\xFF\xFE" + Utf16Le(japanese) + std::string(2, '\0'))}),
         {{"title", japaneseUtf8}}},
        {"v2.3 UTF-16 big-endian BOM",
         Id3v2(3, {Text("TPE1", 1, "\xFE\xFF" + Utf16Be(japanese))}),
         {{"artist", japaneseUtf8}}},
        {"v2.4 UTF-8", Id3v2(4, {Text("TALB", 3, japaneseUtf8)}), {{"album", japaneseUtf8}}},
        {"v2.4 UTF-16BE without BOM", Id3v2(4, {Text("TCOM", 2, Utf16Be(japanese))}), {{"composer", japaneseUtf8}}},
        {"v2.4 several values", Id3v2(4, {Text("TPE1", 3, std::string("A\0B", 3))}), {{"artist", "A/B"}}},
        {"v2.3 year with date", Id3v2(3, {Text("TYER", 0, "2004"), Text("TDAT", 0, "0605")}), {{"year", "2004"}}},
        {"v2.4 recording time", Id3v2(4, {Text("TDRC", 3, "2004-05-06T10:20")}), {{"year", "2004"}}},
        {"v2.3 short year", Id3v2(3, {Text("TYER", 0, "99")}), {{"year", "99"}}},
        {"v2.3 genre number", Id3v2(3, {Text("TCON", 0, "(17)")}), {{"genre", "(17)"}}},
        {"v2.3 genre number and text", Id3v2(3, {Text("TCON", 0, "(17)Eurodance")}), {{"genre", "(17)Eurodance"}}},
        {"v2.4 genre number", Id3v2(4, {Text("TCON", 3, "17")}), {{"genre", "(17)"}}},
        {"v2.3 genre number with zeros", Id3v2(3, {Text("TCON", 0, "(0017)")}), {{"genre", "(0017)"}}},
        {"v2.4 long genre number", Id3v2(4, {Text("TCON", 3, "00017")}), {{"genre", "(00017)"}}},
        {"v2.4 two genres", Id3v2(4, {Text("TCON", 3, std::string("Rock\0Pop", 8))}), {{"genre", "Rock/Pop"}}},
        {"URL and copyright",
         Id3v2(3, {{"WXXX", std::string("\0\0http://example.org/a", 22)},
                   Text("TCOP", 0, "(c) me"),
                   Text("TPUB", 0, "Label"),
                   Text("TBPM", 0, "128")}),
         {{"url", "http://example.org/a"}, {"copyright", "(c) me"}, {"publisher", "Label"}, {"bpm", "128"}}},
        {"first of two frames wins",
         Id3v2(3, {Text("TIT2", 0, "first"), Text("TIT2", 0, "second")}),
         {{"title", "first"}}},
        {"an empty first copy hides nothing",
         Id3v2(3, {Text("TCOM", 1, ""),
                   Text("TCOM", 0, "second"),
                   {"WXXX", std::string(2, '\0')},
                   {"WXXX", std::string("\0\0http://x.org", 14)}}),
         {{"composer", "second"}, {"url", "http://x.org"}}},
        {"comment with a description",
         Id3v2(3, {{"COMM", std::string("\0eng", 4) + "desc" + std::string(1, '\0') + "text"}}),
         {{"comment", "text"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeFile(dir, "t" + std::to_string(n++) + ".mp3", c.tag, audio);
        EXPECT_EQ(ReadTagMap(path), c.expected);
    }
}

TEST(Id3TagsRead, Id3v2WinsAndId3v1FillsGaps) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // Its texts differ from those in the ID3v2 tags below, so each value read back shows which of
    // the two tags it came from.
    const std::string v1 = Id3v1("B", "v1 artist", "v1 album", "1987", "v1 comment", 5, 17);
    // ID3v2 title "A" wins; everything the ID3v2 tag lacks comes from the record.
    std::string both = MakeFile(dir, "both.mp3", Id3v2(3, {Text("TIT2", 0, "A"), Text("TCOM", 0, "Comp")}), audio, v1);
    EXPECT_EQ(ReadTagMap(both), (TagMap{{"title", "A"},
                                        {"artist", "v1 artist"},
                                        {"album", "v1 album"},
                                        {"year", "1987"},
                                        {"comment", "v1 comment"},
                                        {"track", "5"},
                                        {"genre", "(17)"},
                                        {"composer", "Comp"}}));
    // Without an ID3v2 title the record's title is taken.
    std::string noTitle = MakeFile(dir, "notitle.mp3", Id3v2(3, {Text("TPE1", 0, "v2 artist")}), audio, v1);
    // Indexing the map adds an empty string for a missing key, so an absent title shows up as a
    // plain mismatch.
    EXPECT_EQ(ReadTagMap(noTitle)["title"], "B");
    EXPECT_EQ(ReadTagMap(noTitle)["artist"], "v2 artist");

    // Texts already set are kept; the six ID3v2-only texts always become what the file has.
    std::string v1Only = MakeFile(dir, "v1only.mp3", "", audio, v1);
    // One title that must survive and six stale texts that must not. An ID3v1 record has no place
    // for those six, so leftovers from an earlier read could otherwise look like the file's own.
    FormatInfo info = InfoWith({{"title", "kept"},
                                {"composer", "stale"},
                                {"url", "stale"},
                                {"bpm", "stale"},
                                {"partOfSet", "stale"},
                                {"publisher", "stale"},
                                {"copyright", "stale"}});
    // The record's title "B" loses to "kept", while the artist and the other empty texts are
    // filled from the record.
    ReadTags(v1Only, info);
    EXPECT_EQ(TagsOf(info), (TagMap{{"title", "kept"},
                                    {"artist", "v1 artist"},
                                    {"album", "v1 album"},
                                    {"year", "1987"},
                                    {"comment", "v1 comment"},
                                    {"track", "5"},
                                    {"genre", "(17)"}}));
}

TEST(Id3TagsRead, MissingOrUntaggedFileReadsNothing) {
    TempDir dir;
    FormatInfo info = InfoWith({{"composer", "stale"}, {"title", "kept"}});
    ReadTags(dir.File("does-not-exist.mp3"), info);
    // Even when the file cannot be opened, the composer is cleared and the title stays, so a
    // caller gets the same treatment of old values as with an untagged file.
    EXPECT_EQ(TagsOf(info), (TagMap{{"title", "kept"}}));
    EXPECT_EQ(ReadTagMap(PlainMp3(dir)), TagMap{});
}

TEST(Id3TagsRead, CorpusFiles) {
    const std::string corpus = testsupport::CorpusDir();
    // The corpus is optional test data, so its absence skips the test instead of failing it.
    if (corpus.empty()) SKIP_NO_CORPUS() << "corpus absent";
    struct Case {
        const char* file;
        TagMap expected;
    };
    // Texts are expected exactly as stored: the zero in "02/10" and "01" and the space at the
    // start of the last comment would be lost if the reader normalised numbers or trimmed text.
    // The files with an empty map must yield no text at all.
    const std::vector<Case> cases = {
        {"id3v22-test.mp3",
         {{"title", "cosmic american"},
          {"artist", "Anais Mitchell"},
          {"album", "Hymns for the Exiled"},
          {"track", "3/11"},
          {"year", "2004"},
          {"comment", "Waterbug Records, www.anaismitchell.com"}}},
        {"silence-44-s.mp3",
         {{"title", "Silence"},
          {"artist", "piman"},
          {"album", "Quod Libet Test Data"},
          {"track", "02/10"},
          {"year", "2004"},
          {"genre", "Silence"}}},
        {"vbri.mp3",
         {{"title", "I Can Walk On Water I Can Fly"},
          {"artist", "Basshunter"},
          {"album", "I Can Walk On Water I Can Fly"},
          {"genre", "Dance"},
          {"year", "2007"},
          {"track", "01"},
          {"comment", "Ripped by THSLIVE"}}},
        {"l3-nonstandard-id3v1.mp3", {{"title", "test"}, {"genre", "(12)"}}},
        {"l3-nonstandard-id3v2.mp3", {{"title", "test title"}}},
        {"too-short.mp3",
         {{"title", "Track 10"},
          {"artist", "Hieroglyph"},
          {"album", "Hieroglyph"},
          {"track", "10/10"},
          {"comment", " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"}}},
        {"no-tags.mp3", {}},
        {"emptyfile.mp3", {}},
        {"l3-nonstandard-small.mp3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ReadTagMap(corpus + "/mp3/" + c.file), c.expected);
    }
}

// ---- writing -----------------------------------------------------------------------

TEST(Id3TagsWrite, RoundTripThroughCorvellaAndFfprobe) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = PlainMp3(dir);
    // Taken before the first write, so the last check can show that tagging changed what surrounds
    // the audio and not the audio.
    const std::string audioBefore = AudioBytes(path);
    // Covers Latin, Cyrillic and Japanese letters, plus an emoji that needs a surrogate pair in
    // UTF-16. The genre text and the genre code are given separately because the text goes to the
    // ID3v2 tag and the code to the ID3v1 record.
    const TagMap texts = {{"title", "Ærøskøbing"},
                          {"artist", "Тест"},
                          {"album", "日本語のアルバム"},
                          {"comment", "line ♫ note"},
                          {"genre", "Rock"},
                          {"genreCode", "(17)"},
                          {"track", "3/12"},
                          {"year", "1999"},
                          {"partOfSet", "1/2"},
                          {"bpm", "128"},
                          {"composer", "Dvořák"},
                          {"publisher", "Ünïcödé Records"},
                          {"copyright", "© 2024 😀"},
                          {"url", "http://example.org/x"}};
    ASSERT_TRUE(WriteTags(path, InfoWith(texts)));

    TagMap read = ReadTagMap(path);
    TagMap expected = texts;
    expected.erase("genreCode");  // only ever written, never read
    EXPECT_EQ(read, expected);

    // A second reader that shares no code with ReadTags. A mistake made the same way in writing
    // and reading would pass the round trip above but not this.
    const TagMap probe = FfprobeTags(path);
    // Pairs of ffprobe's key and the field it must equal. The URL is left out because ffprobe does
    // not show that frame.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"title", "title"}, {"artist", "artist"},     {"album", "album"},         {"comment", "comment"},
        {"genre", "genre"}, {"track", "track"},       {"date", "year"},           {"disc", "partOfSet"},
        {"TBPM", "bpm"},    {"composer", "composer"}, {"publisher", "publisher"}, {"copyright", "copyright"}};
    for (const auto& [probeKey, field] : keys) {
        auto it = probe.find(probeKey);
        // Fatal, because the iterator is dereferenced next.
        ASSERT_NE(it, probe.end()) << probeKey;
        EXPECT_EQ(it->second, texts.at(field)) << probeKey;
    }
    EXPECT_EQ(AudioBytes(path), audioBefore);
}

TEST(Id3TagsWrite, Id3v2TextIsUtf16WithByteOrderMark) {
    TempDir dir;
    const std::string path = PlainMp3(dir);
    ASSERT_TRUE(WriteTags(path, InfoWith({{"title", "Тест"}})));
    const std::string tag = LeadingTag(path);
    ASSERT_GE(tag.size(), 10u);
    // Byte 3 of the header is the major version. A file without a tag gets ID3v2.3, while an
    // existing ID3v2.4 tag keeps its version.
    EXPECT_EQ(tag[3], 3) << "a new tag is ID3v2.3";
    const auto at = tag.find("TIT2");
    ASSERT_NE(at, std::string::npos);
    // Skips the 10-byte frame header and takes 11 bytes: 1 for the encoding, 2 for the byte-order
    // mark and 4 letters of 2 bytes each.
    const std::string body = tag.substr(at + 10, 11);
    ASSERT_EQ(body.size(), 11u);
    EXPECT_EQ(body[0], 1) << "encoding UTF-16 with BOM";
    const std::u16string text = u"Тест";
    // Either byte order is accepted as long as the mark agrees with the text. The casts are needed
    // because a plain char may be signed, and then 0xFF would compare as -1.
    const bool little = static_cast<uint8_t>(body[1]) == 0xFF && static_cast<uint8_t>(body[2]) == 0xFE;
    const bool big = static_cast<uint8_t>(body[1]) == 0xFE && static_cast<uint8_t>(body[2]) == 0xFF;
    ASSERT_TRUE(little || big) << "no byte-order mark";
    EXPECT_EQ(body.substr(3, 8), little ? Utf16Le(text) : Utf16Be(text)) << "the BOM does not match the byte order";
}

TEST(Id3TagsWrite, Id3v1RecordIsLatin1WithTrackAndGenreCode) {
    TempDir dir;
    const std::string path = PlainMp3(dir);
    struct Case {
        TagMap texts;
        std::string title;  // the record's title field, up to 30 bytes
        int track;          // byte 126
        int genre;          // byte 127
        std::string comment;
    };
    // Letters outside Latin-1 become question marks, and without a genreCode the genre byte is 255
    // even if there is a genre text. A track of "none" or "300" does not fit in the byte and
    // counts as no track, which leaves 30 bytes for the comment; track 12 cuts it to 28. The first
    // title is split into two literals because a "b" right after \xF8 would be read as another hex
    // digit.
    const std::vector<Case> cases = {
        {{{"title", "Ærøskøbing"}, {"genre", "Rock"}, {"genreCode", "(17)"}, {"track", "3/12"}, {"comment", "c"}},
         "\xC6r\xF8sk\xF8"
         "bing",
         3,
         17,
         "c"},
        {{{"title", "Тест ok"}, {"genre", "Rockabilly Punk"}}, "???? ok", 0, 255, ""},
        {{{"title", std::string(40, 'x')},
          {"genreCode", "(147)"},
          {"track", "none"},
          {"comment", std::string(30, 'y')}},
         std::string(30, 'x'),
         0,
         147,
         std::string(30, 'y')},
        {{{"title", "t"}, {"track", "300"}, {"comment", std::string(30, 'y')}}, "t", 0, 255, std::string(30, 'y')},
        {{{"year", "1999"}, {"track", "12"}, {"comment", std::string(30, 'y')}}, "", 12, 255, std::string(28, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one file, so each write must also replace the record that the previous
        // case left.
        ASSERT_TRUE(WriteTags(path, InfoWith(c.texts)));
        const std::string record = TrailingRecord(path);
        ASSERT_EQ(record.size(), 128u);
        // The field is compared over its full 30 bytes, padding included, so a remainder of an
        // earlier, longer title would be noticed.
        EXPECT_EQ(record.substr(3, 30), c.title + std::string(30 - c.title.size(), '\0'));
        EXPECT_EQ(static_cast<uint8_t>(record[127]), c.genre);
        // Without a track, bytes 125 and 126 belong to the comment and may hold its text, so they
        // are checked only when a track is expected.
        if (c.track) {
            EXPECT_EQ(record[125], 0);
            EXPECT_EQ(static_cast<uint8_t>(record[126]), c.track);
        }
        // Compares as many bytes as the case expects. With track 12 that is 28, and the zero at
        // byte 125 has been checked just above.
        EXPECT_EQ(record.substr(97, c.comment.size()), c.comment);
        // The ID3v2 genre is the text, whatever the code.
        FormatInfo back;
        ReadTags(path, back);
        // A genre text wins. With a code alone the ID3v2 tag has no genre, and the code comes back
        // from the record's genre byte, as "(147)" does in the third case.
        EXPECT_EQ(back.genre, c.texts.count("genre")       ? c.texts.at("genre")
                              : c.texts.count("genreCode") ? c.texts.at("genreCode")
                                                           : "");
    }
}

TEST(Id3TagsWrite, ClearedTextsRemoveTheirFrames) {
    TempDir dir;
    const std::string path = PlainMp3(dir);
    TagMap texts = {{"title", "T"}, {"composer", "Comp"}, {"url", "http://a.b"}, {"comment", "c"}};
    ASSERT_TRUE(WriteTags(path, InfoWith(texts)));
    // Confirms that the frame was there to begin with, so that its absence later really shows a
    // removal.
    ASSERT_NE(LeadingTag(path).find("TCOM"), std::string::npos);
    texts.erase("composer");
    texts.erase("url");
    ASSERT_TRUE(WriteTags(path, InfoWith(texts)));
    const std::string tag = LeadingTag(path);
    // Searches the raw tag, because a frame left behind with an empty text would not show up in
    // ReadTagMap.
    EXPECT_EQ(tag.find("TCOM"), std::string::npos);
    EXPECT_EQ(tag.find("WXXX"), std::string::npos);
    EXPECT_EQ(ReadTagMap(path), (TagMap{{"title", "T"}, {"comment", "c"}}));

    // Nothing left: neither tag remains, and the result says nothing was written.
    const std::string audio = AudioBytes(path);
    // False does not mean the file is unchanged here: both tags are taken off and just the audio
    // remains. WriteSavedTags behaves differently when there are no texts and leaves the ID3v2 tag
    // in place.
    EXPECT_FALSE(WriteTags(path, InfoWith({})));
    EXPECT_EQ(Str(ReadFileBytes(path)), audio);
}

// A damaged tag with two copies of a frame: what is shown is what a save
// keeps, and a cleared text leaves no copy behind to take its place.
TEST(Id3TagsWrite, DuplicateFramesShowAndSaveTheSameText) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    struct Case {
        const char* name;
        std::string tag;
        std::string shown;  // the composer
    };
    // An empty copy does not count as the first one, so the second is shown. "(3)Dance" looks like
    // a genre code but must stay as it is, since this is the composer.
    const std::vector<Case> cases = {
        {"empty first copy", Id3v2(3, {Text("TCOM", 1, ""), Text("TCOM", 0, "(3)Dance")}), "(3)Dance"},
        {"two texts", Id3v2(3, {Text("TCOM", 0, "A"), Text("TCOM", 0, "B")}), "A"},
        {"two empty copies", Id3v2(3, {Text("TIT2", 0, "T"), Text("TCOM", 0, ""), Text("TCOM", 1, "")}), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeFile(dir, "d" + std::to_string(n++) + ".mp3", c.tag, audio);
        FormatInfo read;
        ReadTags(path, read);
        EXPECT_EQ(read.composer, c.shown);

        // Another text changed: the composer stays as it was shown.
        FormatInfo changed = read;
        // The info was filled by ReadTags from a default one, so the kind is set here for the
        // writes that follow.
        changed.kind = kKindMpeg;
        changed.title = "New";
        ASSERT_TRUE(WriteTags(path, changed));
        FormatInfo back;
        ReadTags(path, back);
        EXPECT_EQ(back.title, "New");
        // The text that was shown must be the one that was kept. If a save updated a different
        // copy than the reader picks, the composer would change although just the title was
        // edited.
        EXPECT_EQ(back.composer, c.shown);

        // The composer cleared: no copy of it is left.
        changed.composer.clear();
        ASSERT_TRUE(WriteTags(path, changed));
        FormatInfo cleared;
        ReadTags(path, cleared);
        EXPECT_EQ(cleared.composer, "");
        // The raw search also finds empty copies, which reading cannot reveal because they yield
        // no text.
        EXPECT_EQ(LeadingTag(path).find("TCOM"), std::string::npos);
    }
}

TEST(Id3TagsWrite, FramesCorvellaDoesNotKnowAreKept) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // A picture frame body: encoding, MIME type, zero, picture type, description, zero, data. The
    // length of 25 is explicit because of the zeros, and the literal is split after \x03 because
    // the "c" of "cover" is a hex digit.
    const std::string picture(
        "\0image/png\0\x03"
        "cover\0"
        "PNGDATA",
        25);
    const std::string path = MakeFile(
        dir, "a.mp3", Id3v2(3, {Text("TIT2", 0, "old"), {"APIC", picture}, Text("TPE2", 0, "Band")}, 64), audio);
    // The info holds nothing about the picture or the TPE2 band text, so they survive only if the
    // writer edits the existing tag instead of building a new one from the texts.
    ASSERT_TRUE(WriteTags(path, InfoWith({{"title", "new"}})));
    const std::string tag = LeadingTag(path);
    EXPECT_NE(tag.find("APIC"), std::string::npos);
    EXPECT_NE(tag.find("PNGDATA"), std::string::npos);
    EXPECT_NE(tag.find("TPE2"), std::string::npos);
    EXPECT_EQ(ReadTagMap(path)["title"], "new");
    EXPECT_EQ(AudioBytes(path), audio);
}

// A frame may ask to be dropped when a program alters the tag; one that
// Corvella has just set is current and must be written.
TEST(Id3TagsWrite, FramesMarkedForDiscardAreWrittenWhenSet) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    struct Case {
        int version;
        uint16_t discardFlag;
    };
    // The flag that asks for a frame to be discarded when the tag is altered sits in a different
    // bit in each version: 0x8000 in ID3v2.3 and 0x4000 in ID3v2.4.
    for (const Case& c : {Case{3, 0x8000}, Case{4, 0x4000}}) {
        SCOPED_TRACE(c.version);
        RawFrame title = Text("TIT2", 0, "old");
        title.flags = c.discardFlag;
        // The year frame has a different id in ID3v2.4. Its text is the same before and after the
        // save, so this also covers a marked frame whose value does not change.
        RawFrame year = Text(c.version == 3 ? "TYER" : "TDRC", 0, "2004");
        year.flags = c.discardFlag;
        const std::string path =
            MakeFile(dir, "v" + std::to_string(c.version) + ".mp3", Id3v2(c.version, {title, year}), audio);
        // Only ID3v2 texts, so no ID3v1 record can stand in for a lost frame.
        FormatInfo info = InfoWith({{"title", "new"}, {"year", "2004"}});
        ASSERT_TRUE(WriteTags(path, info));
        // A save with a title writes the ID3v1 record too. The checks below therefore search the
        // bytes of the ID3v2 tag, since ReadTags could take a lost title or year from the record.
        EXPECT_EQ(TrailingRecord(path).substr(3, 3), "new");
        const std::string tag = LeadingTag(path);
        EXPECT_NE(tag.find("TIT2"), std::string::npos) << "the title frame was dropped";
        // A byte search finds "2004" only in a single-byte encoding, as UTF-16 would put a zero
        // between the digits.
        EXPECT_NE(tag.find("2004"), std::string::npos) << "the year frame was dropped";
    }
}

TEST(Id3TagsWrite, YearKeepsTheDateAndTheTagVersion) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string plain = PlainMp3(dir);
    for (const char* version : {"3", "4"}) {
        SCOPED_TRACE(std::string("ID3v2.") + version);
        const std::string path =
            FfmpegTagged(dir, plain, std::string("v") + version + ".mp3",
                         {"-id3v2_version", version, "-metadata", "date=2004-05-06", "-metadata", "title=Old"});
        // Empty but for the MPEG kind. ReadTags then fills in the texts, as a program would before
        // an edit.
        FormatInfo info = InfoWith({});
        ReadTags(path, info);
        ASSERT_EQ(info.year, "2004");
        info.title = "New";
        ASSERT_TRUE(WriteTags(path, info));
        // The version byte is a number and the loop value a character, so '4' - '0' gives the 4 to
        // compare with.
        EXPECT_EQ(LeadingTag(path)[3], version[0] - '0');
        TagMap probe = FfprobeTags(path);
        EXPECT_EQ(probe["title"], "New");
        // The info knows just "2004", yet the full date must survive. The stored date still begins
        // with that year, so saving another text must not shorten it.
        EXPECT_EQ(probe["date"], "2004-05-06");
        // A different year replaces the date.
        info.year = "99";
        ASSERT_TRUE(WriteTags(path, info));
        EXPECT_EQ(ReadTagMap(path)["year"], "99");
        // ffmpeg takes only four-digit years as a date and shows others under the frame's name.
        EXPECT_EQ(FfprobeTags(path)[version[0] == '3' ? "TYER" : "date"], "99");
    }
}

TEST(Id3TagsWrite, AudioBytesNeverChange) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string plain = PlainMp3(dir);
    const std::string path =
        FfmpegTagged(dir, plain, "tagged.mp3",
                     {"-id3v2_version", "3", "-write_id3v1", "1", "-metadata", "title=T", "-metadata", "artist=A"});
    // Both the bytes and the packet count are recorded before the first step, and each later step
    // is compared with these and not with the step before it.
    const std::string audio = AudioBytes(path);
    const int packets = CountPackets(path);
    ASSERT_GT(packets, 0);
    // Grow the tag far past its padding, shrink it, drop ID3v1, drop everything.
    const std::vector<TagMap> steps = {
        {{"title", "T"}, {"comment", std::string(20000, 'c')}, {"genreCode", "(1)"}},
        {{"title", "short"}},
        {{"composer", "only ID3v2"}},
        {},
        {{"title", "back"}, {"year", "2001"}},
    };
    // What reads back: the genre code alone comes back through the ID3v1 record.
    const std::vector<TagMap> readBack = {
        {{"title", "T"}, {"comment", std::string(20000, 'c')}, {"genre", "(1)"}},
        {{"title", "short"}},
        {{"composer", "only ID3v2"}},
        {},
        {{"title", "back"}, {"year", "2001"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // The result is not checked because it differs between the steps: the one without texts
        // returns false, as nothing is left to write.
        WriteTags(path, InfoWith(steps[i]));
        // Compared inside EXPECT_TRUE, so a failure prints this short message and not the whole
        // audio.
        EXPECT_TRUE(AudioBytes(path) == audio) << "the audio bytes changed";
        EXPECT_TRUE(ReadTagMap(path) == readBack[i]) << "the texts read back differ";
        // Counts what a decoder would find. Tag bytes taken for audio, or a first frame that is no
        // longer found, would change the number.
        EXPECT_EQ(CountPackets(path), packets);
    }
    // The last step adds tags to a file that had none left, so the new ID3v2 tag must start at the
    // very first byte.
    EXPECT_EQ(Str(ReadFileBytes(path)).find("ID3"), 0u);
}

// The texts only an ID3v2 tag can carry survive the tag step of a save on
// their own: the tag is written even though there is no ID3v1 record.
TEST(Id3TagsWrite, SavedDocumentTagsKeepTextsOnlyId3v2Carries) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // Each file starts with an old record whose title is "old", so the test can tell whether the
    // save removes it or leaves a text that was not asked for.
    const std::string oldRecord = Id3v1("old", "", "", "", "", 0, 255);
    struct Case {
        const char* field;
        const char* value;
        const char* ffprobeKey;
    };
    const Case cases[] = {
        {"partOfSet", "2/3", "disc"},
        {"bpm", "120", "TBPM"},
        {"composer", "Comp \xC3\xA9", "composer"},
        {"publisher", "Label", "publisher"},
        {"copyright", "2020 Someone", "copyright"},
        {"url", "http://example.org/a", nullptr},  // ffprobe shows no URL frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string path = MakeFile(dir, std::string(c.field) + ".mp3", "", audio, oldRecord);
        const FormatInfo info = InfoWith({{c.field, c.value}});
        EXPECT_TRUE(WriteSavedTags(path, info));
        // The whole map is compared, so the title "old" from the previous record must be gone as
        // well.
        EXPECT_EQ(ReadTagMap(path), (TagMap{{c.field, c.value}}));
        EXPECT_EQ(TrailingRecord(path), "");  // none of its texts: the old record goes
        EXPECT_EQ(AudioBytes(path), audio);
        // A null key means ffprobe has no name for the text, and that case relies on ReadTags
        // alone.
        if (c.ffprobeKey) {
            EXPECT_EQ(FfprobeTags(path)[c.ffprobeKey], c.value);
        }
        // The saver writes the same tag in front of the audio.
        std::string v2, v1;
        // RenderSavedTags produces the two tags as bytes without touching a file. They must equal
        // what WriteSavedTags put on disk, so that both ways of saving give the same file.
        RenderSavedTags(info, v2, v1);
        EXPECT_EQ(v2, LeadingTag(path));
        EXPECT_EQ(v1, "");
    }

    // With a record both tags are written.
    std::string path = MakeFile(dir, "a.mp3", "", audio, oldRecord);
    EXPECT_TRUE(WriteSavedTags(path, InfoWith({{"title", "T"}, {"composer", "Comp"}})));
    EXPECT_EQ(ReadTagMap(path), (TagMap{{"title", "T"}, {"composer", "Comp"}}));
    // The title starts at byte 3, right behind "TAG", so these four bytes show both that the
    // record exists and that it holds the new title.
    EXPECT_EQ(TrailingRecord(path).substr(0, 4), "TAGT");
    EXPECT_EQ(AudioBytes(path), audio);

    // Without any text nothing is written: the step fails and the ID3v2 tag stays.
    const std::string tag = LeadingTag(path);
    // The old record is still removed although the step fails, as the check two lines down shows,
    // so false does not mean that the file was left untouched.
    EXPECT_FALSE(WriteSavedTags(path, InfoWith({})));
    EXPECT_EQ(LeadingTag(path), tag);
    EXPECT_EQ(TrailingRecord(path), "");
    std::string v2, v1;
    RenderSavedTags(InfoWith({}), v2, v1);
    // Joining the two strings checks in one comparison that both are empty.
    EXPECT_EQ(v2 + v1, "");

    // SaveTags is content with either tag.
    EXPECT_TRUE(WriteTags(path, InfoWith({{"composer", "Other"}})));
    EXPECT_EQ(ReadTagMap(path), (TagMap{{"composer", "Other"}}));
    // No record is written for a composer alone, and WriteTags still returned true.
    EXPECT_EQ(TrailingRecord(path), "");

    // Other kinds are left alone; a missing file is a failure.
    FormatInfo wave = InfoWith({{"title", "T"}});
    wave.kind = kKindWave;
    const Bytes before = ReadFileBytes(path);
    // True here means there was nothing to do for this kind. The byte comparison below shows that
    // the title was not written.
    EXPECT_TRUE(WriteSavedTags(path, wave));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(WriteSavedTags(dir.File("missing.mp3"), InfoWith({{"title", "T"}})));
    EXPECT_FALSE(WriteTags(dir.File("missing.mp3"), InfoWith({{"title", "T"}})));
    // A failed write must not create the file it was asked to change.
    EXPECT_FALSE(FileExists(dir.File("missing.mp3")));
}

namespace {
// Limits the size of files this process writes, as a full disk would; writes
// past the limit fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The limit applies to the whole process, including the test program's own output files, so
    // keep the object's scope as small as possible.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal is ignored before the limit is lowered. By default it ends the process, and
        // no test result would be reported.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, because raising that again would
        // need special rights and the destructor could not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in reverse order, the limit first and the handler second, so the default action is
    // not back while the low limit still applies.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Returns the paths that find prints, or an empty string if there are none. An empty result proves
// something only while the pattern matches the names the tag writer gives its temporary files, so
// change the two together.
std::string TempFilesIn(const std::string& folder) {
    return testsupport::Run({"find", folder, "-name", ".corvella-tags-*"}).out;
}
}  // namespace

TEST(Id3TagsWrite, FailedWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // The complete file content, kept in memory so that the file can be compared byte for byte
    // after each failed write.
    const std::string original = Id3v2(3, {Text("TIT2", 0, "old")}) + audio;
    const std::string path = MakeFile(dir, "a.mp3", original, "");
    {
        // The new file cannot be written whole.
        FileSizeLimit limit(original.size() / 2);
        EXPECT_FALSE(WriteTags(path, InfoWith({{"title", "new"}})));
        EXPECT_FALSE(WriteSavedTags(path, InfoWith({{"title", "new"}})));
    }
    // Checked outside the block, when the normal limit is back.
    EXPECT_EQ(Str(ReadFileBytes(path)), original);
    // The failed attempts must also clean up after themselves.
    EXPECT_EQ(TempFilesIn(dir.Path()), "");

    // A tag that claims more bytes than the file has: the audio start is unknown.
    std::string overlong = original;
    // Four bytes of 0x7F are the largest syncsafe size, 2^28 - 1 or 268435455 bytes, far more than
    // the file holds.
    overlong[6] = overlong[7] = overlong[8] = overlong[9] = 0x7F;
    const std::string damaged = MakeFile(dir, "overlong.mp3", overlong, "");
    EXPECT_FALSE(WriteTags(damaged, InfoWith({{"title", "new"}})));
    EXPECT_EQ(Str(ReadFileBytes(damaged)), overlong);

    // Not a regular file.
    EXPECT_FALSE(WriteTags(dir.Path(), InfoWith({{"title", "new"}})));
}

TEST(Id3TagsWrite, UnwritableFolderOrFileStaysAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    const std::string original = Id3v2(3, {Text("TIT2", 0, "old")}) + audio;

    // A folder where no new file can be made.
    const std::string locked = dir.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    // The file has to be made before the folder is locked, since afterwards the test could not
    // create it either.
    const std::string inLocked = MakeFile(dir, "locked/a.mp3", original, "");
    // Takes the write permission from the folder but not from the file, so the refusal comes from
    // the folder alone.
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    EXPECT_FALSE(WriteTags(inLocked, InfoWith({{"title", "new"}})));
    EXPECT_EQ(Str(ReadFileBytes(inLocked)), original);
    // Gives the permission back, because removing a folder's content needs write access to it.
    chmod(locked.c_str(), 0755);

    // A write-protected file.
    const std::string readOnly = MakeFile(dir, "ro.mp3", original, "");
    // The folder is writable here. Moving a new file over this one would need just the folder's
    // permission, so the writer has to respect the file's own mode for the call to fail.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_FALSE(WriteTags(readOnly, InfoWith({{"title", "new"}})));
    EXPECT_EQ(Str(ReadFileBytes(readOnly)), original);
    EXPECT_EQ(TempFilesIn(dir.Path()), "");
}

TEST(Id3TagsWrite, KeepsPermissionsAndSymbolicLinks) {
    TempDir dir;
    const std::string target = PlainMp3(dir, "target.mp3");
    // A mode that a newly created file would not normally get, so a replacement file with default
    // permissions is noticed.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = dir.File("link.mp3");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WriteTags(link, InfoWith({{"title", "via link"}})));
    struct stat st;
    // lstat looks at the link itself and stat follows it. Using stat here would report a regular
    // file and hide whether the link was kept.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the nine permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Read through the target's own path, so a write that put a separate file in place of the link
    // would fail here.
    EXPECT_EQ(ReadTagMap(target)["title"], "via link");
}

TEST(Id3TagsWrite, DamagedTagsNeverCrashAndNeverLoseAudio) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // A valid tag that the cases damage in known places: byte 3 is the version, byte 5 the flags,
    // and bytes 14 to 17 are the size of the first frame, after the 10-byte header and the 4-byte
    // id.
    const std::string good = Id3v2(3, {Text("TIT2", 0, "title"), Text("TPE1", 1,
                                                                      std::string("\xFF\xFE"
                                                                                  "A\0",
                                                                                  4))});
    // Overwrites bytes in place and leaves the length alone, so the offsets and the tag's own size
    // field stay valid unless the case changes them on purpose.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string t = good;
        t.replace(at, bytes.size(), bytes);
        return t;
    };
    struct Case {
        const char* name;
        std::string head;
        std::string tail;
    };
    // Each case breaks one thing: a frame size, the version, the flags, the encoding, the length
    // of a frame body or the ID3v1 record. In the one cut short, the declared size reaches into
    // the audio, so readers start behind some of it.
    const std::vector<Case> cases = {
        {"frame size past the tag", patched(14, "\x7F\xFF\xFF\xFF"), ""},
        {"frame size zero", patched(14, std::string(4, '\0')), ""},
        {"unknown version", patched(3, "\x09"), ""},
        {"all flags set", patched(5, "\xFF"), ""},
        {"unsynchronised garbage", patched(5, "\x80") + std::string(40, '\xFF'), ""},
        {"compressed frame with bad data", Id3v2(4, {{"TIT2", std::string("\x00\x09\x00\x00\x00\x10garbage", 13)}}),
         ""},
        {"extended header of absurd size", patched(5, "\x40"), ""},
        {"UTF-16 without BOM and odd length", Id3v2(3, {Text("TIT2", 1, "abc")}), ""},
        {"lone surrogate", Id3v2(3, {Text("TIT2", 1, "\xFF\xFE\x00\xD8")}), ""},
        {"encoding byte out of range", Id3v2(3, {Text("TIT2", 9, "x")}), ""},
        {"WXXX without URL", Id3v2(3, {{"WXXX", std::string(1, '\1')}}), ""},
        {"empty COMM", Id3v2(3, {{"COMM", ""}}), ""},
        {"tag cut short", good.substr(0, 15), ""},
        {"v2.2 frame size past the tag", Id3v2(2, {{"TT2", "\0abc"}}).replace(13, 3, "\xFF\xFF\xFF"), ""},
        {"record only", "", "TAG"},
        {"record with high bytes", "",
         Id3v1(std::string(30, '\xFF'), "\x80\x81", "", "\xFF\xFF\xFF\xFF", "", 255, 254)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept whole, because a refused write must leave exactly this.
        const std::string content = c.head + audio + c.tail;
        const std::string path = MakeFile(dir, "d" + std::to_string(n++) + ".mp3", content, "");
        FormatInfo info;
        ReadTags(path, info);  // must not crash or throw
        // Two outcomes are accepted: the save succeeds and the new texts can be read back, or it
        // is refused and the file stays as it was. A partial result fails in either branch.
        if (WriteTags(path, InfoWith({{"title", "fixed"}, {"artist", "Тест"}}))) {
            EXPECT_EQ(ReadTagMap(path)["title"], "fixed");
            EXPECT_EQ(ReadTagMap(path)["artist"], "Тест");
            // Everything after the old tag's declared extent, which is where every reader
            // (and the frame scanner) looks for audio, is still there.
            const std::string after = content.substr(std::min<size_t>(TagSizeAt(ToBytes(content)), content.size()));
            // The tail is left out of the comparison because the save may replace the old ID3v1
            // record. The search does not fix a position, since the new tag can have another
            // length.
            EXPECT_NE(Str(ReadFileBytes(path)).find(after.substr(0, after.size() - c.tail.size())), std::string::npos);
        } else {
            EXPECT_EQ(Str(ReadFileBytes(path)), content);
        }
    }
}

// The ReplayGain values live in TXXX frames: read whatever the case of their
// descriptions, written as set, removed when cleared, and kept through an edit
// of the texts. Other TXXX frames are not theirs.
TEST(Id3TagsWrite, ReplayGainValuesRoundTrip) {
    TempDir dir;
    const std::string audio = Str(ReadFileBytes(PlainMp3(dir)));
    // The two ReplayGain descriptions differ in case on purpose. The lengths count the zero
    // between description and value: 21 + 1 + 8 = 30, and 9 for the MOOD frame. The peak's literal
    // is split because a digit right after \0 would become part of the octal escape.
    const std::string path =
        MakeFile(dir, "rg.mp3",
                 Id3v2(3,
                       {Text("TIT2", 0, "Song"), Text("TXXX", 0, std::string("replaygain_track_gain\0-4.10 dB", 30)),
                        Text("TXXX", 0,
                             std::string("REPLAYGAIN_TRACK_PEAK\0"
                                         "0.912000",
                                         30)),
                        Text("TXXX", 0, std::string("MOOD\0calm", 9))},
                       64),
                 audio);
    FormatInfo read;
    ReadTags(path, read);
    EXPECT_EQ(read.replayGain.trackGain, "-4.10 dB");
    EXPECT_EQ(read.replayGain.trackPeak, "0.912000");
    // No frame holds an album gain, so its value stays empty.
    EXPECT_EQ(read.replayGain.albumGain, "");

    // An edit of the title keeps them.
    FormatInfo edited = read;
    edited.title = "Other";
    ASSERT_TRUE(WriteTags(path, edited));
    FormatInfo again;
    ReadTags(path, again);
    // Compares the complete set of values, so one that was lost or changed by the title edit fails
    // here.
    EXPECT_EQ(again.replayGain, read.replayGain);
    EXPECT_EQ(again.title, "Other");

    // New values replace the old frames (no second copy in another case), cleared ones go.
    edited.replayGain.trackGain = "1.25 dB";
    // An empty value asks for the frame to be removed, in the same way as an empty text does.
    edited.replayGain.trackPeak.clear();
    edited.replayGain.albumGain = "-0.50 dB";
    edited.replayGain.albumPeak = "0.800000";
    edited.replayGain.referenceLoudness = "-18.00 LUFS";
    ASSERT_TRUE(WriteTags(path, edited));
    // The info still holds the values of the previous read, including a track peak. The comparison
    // below passes only if ReadTags replaces them with what the file has now, so they are not kept
    // the way an already set title is.
    ReadTags(path, again);
    EXPECT_EQ(again.replayGain, edited.replayGain);
    const std::string tag = LeadingTag(path);
    // Reading ignores case, so a leftover lower-case frame next to a new upper-case one could go
    // unnoticed. The case-sensitive search of the raw tag would find it.
    EXPECT_EQ(tag.find("replaygain_track_gain"), std::string::npos);
    EXPECT_EQ(tag.find("REPLAYGAIN_TRACK_PEAK"), std::string::npos);
    EXPECT_NE(tag.find("MOOD"), std::string::npos);
    // ffprobe is an extra check here, so the rest of the test still runs where it is not
    // installed.
    if (HaveTool("ffprobe")) {
        const std::map<std::string, std::string> probed = testsupport::ProbeTags(path);
        // A missing key becomes an empty string and so a readable mismatch, where calling at()
        // alone would throw.
        EXPECT_EQ(probed.count("REPLAYGAIN_TRACK_GAIN") ? probed.at("REPLAYGAIN_TRACK_GAIN") : "", "1.25 dB");
        EXPECT_EQ(probed.count("REPLAYGAIN_ALBUM_PEAK") ? probed.at("REPLAYGAIN_ALBUM_PEAK") : "", "0.800000");
    }
    EXPECT_EQ(AudioBytes(path), audio);

    // A file with nothing but ReplayGain values still gets its ID3v2 tag after a save.
    FormatInfo only;
    // This info is built without InfoWith, so the kind has to be set by hand. With a kind that is
    // left alone, WriteSavedTags could return true without writing a tag.
    only.kind = kKindMpeg;
    only.replayGain.trackGain = "2.00 dB";
    const std::string bare = MakeFile(dir, "bare.mp3", "", audio);
    ASSERT_TRUE(WriteSavedTags(bare, only));
    FormatInfo saved;
    ReadTags(bare, saved);
    // Reads the file back, because a true result alone does not show that the value was written.
    EXPECT_EQ(saved.replayGain.trackGain, "2.00 dB");
}
