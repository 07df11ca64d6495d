// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/Id3Tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/common/FileIo.h"
#include "engine/common/TempFile.h"
#include "engine/common/TextUtf8.h"

namespace {

using TagLib::ID3v2::ChapterFrame;
using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::TableOfContentsFrame;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UrlLinkFrame;
using TagLib::ID3v2::UserTextIdentificationFrame;
using TagLib::ID3v2::UserUrlLinkFrame;

// ---- text conversion -------------------------------------------------------

std::string ToUtf8(const TagLib::String& text) { return text.to8Bit(true); }

// TagLib drops a whole text when it meets one malformed UTF-8 sequence; clean it first.
TagLib::String FromUtf8(const std::string& text) { return TagLib::String(SanitizeUtf8(text), TagLib::String::UTF8); }

TagLib::String FromLatin1(const std::string& latin1) { return TagLib::String(latin1, TagLib::String::Latin1); }

bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// ---- reading ID3v2 ---------------------------------------------------------

const Frame* FirstFrame(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameListMap& map = tag.frameListMap();
    auto it = map.find(TagLib::ByteVector(id));
    if (it == map.end() || it->second.isEmpty()) return nullptr;
    return it->second.front();
}

Frame* FirstFrame(TagLib::ID3v2::Tag& tag, const char* id) {
    return const_cast<Frame*>(FirstFrame(static_cast<const TagLib::ID3v2::Tag&>(tag), id));
}

// A TCON field that is a genre number (ID3v2.4 "17", or ID3v2.3 "(17)" after
// TagLib has parsed it, leading zeros and all) reads as "(17)", the form that
// DecodeGenre names or, past the genre list, leaves as it is.
std::string GenreField(const std::string& field) {
    if (IsDigits(field)) return "(" + field + ")";
    if (field == "RX" || field == "CR") return "(" + field + ")";
    return field;
}

// The text of a frame: its text field, else its URL field, else nothing.
// Several values of one text frame (ID3v2.4) are joined with '/'.
std::string FrameText(const Frame* frame) {
    if (!frame) return std::string();
    if (const auto* comment = dynamic_cast<const CommentsFrame*>(frame)) return ToUtf8(comment->text());
    if (const auto* url = dynamic_cast<const UrlLinkFrame*>(frame)) return ToUtf8(url->url());
    if (const auto* text = dynamic_cast<const TextIdentificationFrame*>(frame)) {
        const bool genre = frame->frameID() == TagLib::ByteVector("TCON");
        std::string joined;
        for (const TagLib::String& field : text->fieldList()) {
            std::string value = ToUtf8(field);
            if (genre) value = GenreField(value);
            if (value.empty()) continue;
            // Genre numbers stay glued to their neighbours as in "(17)Rock"; names are separated.
            if (!joined.empty() && !(genre && (value.front() == '(' || joined.back() == ')'))) joined += '/';
            joined += value;
        }
        return joined;
    }
    return std::string();
}

// A tag may hold only one text or URL frame of a kind; of duplicates in a
// damaged tag the first that says something counts, so that what is shown is
// what a save keeps (an empty first copy would hide the value). Comments may
// come several to a tag with their own descriptions: the first one counts.
bool OneOfAKind(const char* id) { return std::strcmp(id, "COMM") != 0; }

std::string ReadTextFrame(const TagLib::ID3v2::Tag& tag, const char* id) {
    if (!OneOfAKind(id)) return FrameText(FirstFrame(tag, id));
    const TagLib::ID3v2::FrameListMap& map = tag.frameListMap();
    auto it = map.find(TagLib::ByteVector(id));
    if (it == map.end()) return std::string();
    for (const Frame* frame : it->second) {
        std::string text = FrameText(frame);
        if (!text.empty()) return text;
    }
    return std::string();
}

// "2004", "2004-05-06", "2004-05-06T10:00": a recording time that begins with a year.
bool StartsWithYear(const std::string& text) {
    return text.size() >= 4 && IsDigits(text.substr(0, 4)) && (text.size() == 4 || text[4] == '-');
}

// TagLib turns an ID3v2.3 TYER (with TDAT and TIME) into an ID3v2.4 TDRC
// recording time; the year is its first four digits.
const Frame* YearFrame(const TagLib::ID3v2::Tag& tag) {
    const Frame* frame = FirstFrame(tag, "TDRC");
    return frame ? frame : FirstFrame(tag, "TYER");
}

std::string ReadYear(const TagLib::ID3v2::Tag& tag) {
    const Frame* frame = YearFrame(tag);
    std::string text = FrameText(frame);
    if (frame && frame->frameID() == TagLib::ByteVector("TDRC") && StartsWithYear(text)) text.resize(4);
    return text;
}

// The CHAP frames of a tag, in order of their starts. A chapter without a
// usable end (none given, or not after its start) runs to the next one's start.
std::vector<Chapter> ReadChapters(const TagLib::ID3v2::Tag& tag) {
    std::vector<Chapter> chapters;
    const TagLib::ID3v2::FrameListMap& map = tag.frameListMap();
    auto it = map.find(TagLib::ByteVector("CHAP"));
    if (it == map.end()) return chapters;
    const int version = tag.header()->majorVersion();
    for (const Frame* frame : it->second) {
        const auto* chapter = dynamic_cast<const ChapterFrame*>(frame);
        if (!chapter) continue;
        Chapter c;
        c.start = chapter->startTime();
        c.end = chapter->endTime();
        const TagLib::ByteVector id = chapter->elementID();
        c.id.assign(id.data(), id.size());
        const TagLib::ID3v2::FrameList& titles = chapter->embeddedFrameList("TIT2");
        if (!titles.isEmpty()) c.title = FrameText(titles.front());
        if (version >= 3) {
            const TagLib::ByteVector bytes = chapter->render();
            c.frame.assign(bytes.data(), bytes.size());
            c.frameVersion = version;
        }
        chapters.push_back(std::move(c));
    }
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
    for (size_t i = 0; i < chapters.size(); ++i) {
        Chapter& c = chapters[i];
        if (c.end > c.start && c.end != 0xFFFFFFFFLL) continue;
        c.end = i + 1 < chapters.size() ? chapters[i + 1].start : 0xFFFFFFFFLL;
    }
    return chapters;
}

void FillIfEmpty(std::string& target, const std::string& value) {
    if (target.empty()) target = value;
}

// ---- ReplayGain values (TXXX frames) ---------------------------------------

// The descriptions of the ReplayGain frames and the field each one fills.
struct ReplayGainKey {
    const char* description;
    std::string ReplayGainTags::*value;
};
const ReplayGainKey kReplayGainKeys[] = {
    {"REPLAYGAIN_TRACK_GAIN", &ReplayGainTags::trackGain},
    {"REPLAYGAIN_TRACK_PEAK", &ReplayGainTags::trackPeak},
    {"REPLAYGAIN_ALBUM_GAIN", &ReplayGainTags::albumGain},
    {"REPLAYGAIN_ALBUM_PEAK", &ReplayGainTags::albumPeak},
    {"REPLAYGAIN_REFERENCE_LOUDNESS", &ReplayGainTags::referenceLoudness},
};

// Taggers differ in the case of the descriptions ("replaygain_track_gain").
bool SameDescription(const UserTextIdentificationFrame& frame, const char* description) {
    return frame.description().upper() == TagLib::String(description);
}

// The value of a TXXX frame: its first field after the description.
std::string UserTextValue(const UserTextIdentificationFrame& frame) {
    TagLib::StringList fields = frame.fieldList();
    if (!fields.isEmpty() && fields.front() == frame.description()) fields.erase(fields.begin());
    return fields.isEmpty() ? std::string() : ToUtf8(fields.front());
}

ReplayGainTags ReadReplayGain(const TagLib::ID3v2::Tag& tag) {
    ReplayGainTags values;
    for (const Frame* frame : tag.frameList("TXXX")) {
        const auto* text = dynamic_cast<const UserTextIdentificationFrame*>(frame);
        if (!text) continue;
        for (const ReplayGainKey& key : kReplayGainKeys)
            if (SameDescription(*text, key.description) && (values.*key.value).empty())
                values.*key.value = UserTextValue(*text);
    }
    return values;
}

// Every ReplayGain frame replaced by the values that are set.
void WriteReplayGain(TagLib::ID3v2::Tag& tag, const ReplayGainTags& values) {
    for (const ReplayGainKey& key : kReplayGainKeys) {
        std::vector<Frame*> old;
        for (Frame* frame : tag.frameList("TXXX")) {
            const auto* text = dynamic_cast<const UserTextIdentificationFrame*>(frame);
            if (text && SameDescription(*text, key.description)) old.push_back(frame);
        }
        for (Frame* frame : old) tag.removeFrame(frame, true);
        const std::string& value = values.*key.value;
        if (value.empty()) continue;
        tag.addFrame(new UserTextIdentificationFrame(TagLib::String(key.description),
                                                     TagLib::StringList(FromUtf8(value)), TagLib::String::Latin1));
    }
}

// ---- writing ID3v2 ---------------------------------------------------------

// TagLib leaves out of a rendered tag every frame marked "discard when the tag is
// altered". A frame Corvella has just set is current, so the mark must go, but
// Frame::header() is protected; a pointer to it named through a derived class is
// the one legal way in.
struct FrameHeaderAccess : Frame {
    static void KeepWhenAltered(Frame* frame) {
        constexpr auto header = &FrameHeaderAccess::header;
        (frame->*header)()->setTagAlterPreservation(false);
    }
};

template <typename FrameType>
FrameType* FirstFrameAs(TagLib::ID3v2::Tag& tag, const char* id) {
    Frame* first = FirstFrame(tag, id);
    if (auto* typed = dynamic_cast<FrameType*>(first)) {
        FrameHeaderAccess::KeepWhenAltered(typed);
        return typed;
    }
    // A frame TagLib could not parse (encrypted, say) has no field to set: replace it.
    if (first) tag.removeFrame(first, true);
    return nullptr;
}

template <typename FrameType, typename... Args>
FrameType* AddFrame(TagLib::ID3v2::Tag& tag, Args&&... args) {
    auto frame = std::make_unique<FrameType>(std::forward<Args>(args)...);
    FrameType* raw = frame.get();
    tag.addFrame(frame.release());  // the tag owns its frames
    return raw;
}

// Sets the first frame with the identifier to text (UTF-16), creating it when
// missing; an empty text removes that frame (every copy of a one-of-a-kind
// frame, so that no duplicate shows up in its place).
void WriteTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
    if (text.empty()) {
        if (OneOfAKind(id))
            tag.removeFrames(TagLib::ByteVector(id));
        else if (Frame* first = FirstFrame(tag, id))
            tag.removeFrame(first, true);
        return;
    }
    if (std::strcmp(id, "COMM") == 0) {
        auto* frame = FirstFrameAs<CommentsFrame>(tag, id);
        if (!frame) frame = AddFrame<CommentsFrame>(tag, TagLib::String::UTF16);
        frame->setTextEncoding(TagLib::String::UTF16);
        frame->setText(FromUtf8(text));
    } else if (std::strcmp(id, "WXXX") == 0) {
        auto* frame = FirstFrameAs<UserUrlLinkFrame>(tag, id);
        if (!frame) frame = AddFrame<UserUrlLinkFrame>(tag, TagLib::String::UTF16);
        frame->setTextEncoding(TagLib::String::UTF16);
        frame->setUrl(FromLatin1(Utf8ToLatin1(text)));  // URLs are 8-bit text
    } else {
        auto* frame = FirstFrameAs<TextIdentificationFrame>(tag, id);
        if (!frame) frame = AddFrame<TextIdentificationFrame>(tag, TagLib::ByteVector(id), TagLib::String::UTF16);
        frame->setTextEncoding(TagLib::String::UTF16);
        frame->setText(FromUtf8(text));
    }
}

// The year goes into TYER of an ID3v2.3 tag and TDRC of an ID3v2.4 tag. A
// recording time that already begins with the year is kept whole, so saving
// tags never cuts a full date down to its year.
void WriteYear(TagLib::ID3v2::Tag& tag, const std::string& year, bool version4) {
    Frame* first = const_cast<Frame*>(YearFrame(tag));
    if (year.empty()) {
        if (first) tag.removeFrame(first, true);
        return;
    }
    if (first && first->frameID() == TagLib::ByteVector("TDRC")) {
        const std::string current = FrameText(first);
        if (StartsWithYear(current) && current.substr(0, 4) == year) {
            FrameHeaderAccess::KeepWhenAltered(first);
            return;
        }
    }
    if (first) tag.removeFrame(first, true);
    auto* frame =
        AddFrame<TextIdentificationFrame>(tag, TagLib::ByteVector(version4 ? "TDRC" : "TYER"), TagLib::String::UTF16);
    frame->setText(FromUtf8(year));
}

void WriteV2Frames(TagLib::ID3v2::Tag& tag, const FormatInfo& info, bool version4) {
    WriteTextFrame(tag, "TIT2", info.title);
    WriteTextFrame(tag, "TPE1", info.artist);
    WriteTextFrame(tag, "TALB", info.album);
    WriteTextFrame(tag, "COMM", info.comment);
    WriteTextFrame(tag, "TCON", info.genre);
    WriteTextFrame(tag, "TRCK", info.track);
    WriteYear(tag, info.year, version4);
    WriteTextFrame(tag, "TPOS", info.partOfSet);
    WriteTextFrame(tag, "TBPM", info.bpm);
    WriteTextFrame(tag, "TCOM", info.composer);
    WriteTextFrame(tag, "TPUB", info.publisher);
    WriteTextFrame(tag, "TCOP", info.copyright);
    WriteTextFrame(tag, "WXXX", info.url);
    WriteReplayGain(tag, info.replayGain);
}

// The chapters of new audio in place of those the tag had: a CHAP frame for
// each (the one it was read from, with what else it carries, when there is
// one) and a top-level, ordered CTOC listing them, without which players
// ignore chapters. Byte offsets are left unset: times say it all.
void WriteChapters(TagLib::ID3v2::Tag& tag, const std::vector<Chapter>& chapters) {
    tag.removeFrames(TagLib::ByteVector("CHAP"));
    tag.removeFrames(TagLib::ByteVector("CTOC"));
    if (chapters.empty()) return;
    constexpr unsigned kUnset = 0xFFFFFFFFu;
    std::set<std::string> used = {"toc"};
    int next = 0;
    auto toc = std::make_unique<TableOfContentsFrame>(TagLib::ByteVector("toc"));
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    for (const Chapter& c : chapters) {
        std::string id = c.id;
        // Element IDs must be unique (joined files may bring the same ones).
        while (id.empty() || used.count(id)) id = "chp" + std::to_string(next++);
        used.insert(id);
        std::unique_ptr<ChapterFrame> frame;
        if (!c.frame.empty()) {
            TagLib::ID3v2::Header header;
            header.setMajorVersion(static_cast<unsigned>(c.frameVersion));
            std::unique_ptr<Frame> parsed(TagLib::ID3v2::FrameFactory::instance()->createFrame(
                TagLib::ByteVector(c.frame.data(), static_cast<unsigned>(c.frame.size())), &header));
            if (dynamic_cast<ChapterFrame*>(parsed.get())) frame.reset(static_cast<ChapterFrame*>(parsed.release()));
        }
        if (!frame) frame = std::make_unique<ChapterFrame>(TagLib::ByteVector(id.c_str()), 0, 0, kUnset, kUnset);
        FrameHeaderAccess::KeepWhenAltered(frame.get());
        const auto clamp = [](int64_t ms) {
            return static_cast<unsigned>(std::clamp<int64_t>(ms, 0, std::numeric_limits<unsigned>::max() - 1));
        };
        frame->setElementID(TagLib::ByteVector(id.c_str()));
        frame->setStartTime(clamp(c.start));
        frame->setEndTime(clamp(c.end));
        frame->setStartOffset(kUnset);
        frame->setEndOffset(kUnset);
        frame->removeEmbeddedFrames(TagLib::ByteVector("TIT2"));
        if (!c.title.empty()) {
            auto title = std::make_unique<TextIdentificationFrame>(TagLib::ByteVector("TIT2"), TagLib::String::UTF16);
            title->setText(FromUtf8(c.title));
            frame->addEmbeddedFrame(title.release());  // the chapter owns it
        }
        toc->addChildElement(TagLib::ByteVector(id.c_str()));
        tag.addFrame(frame.release());  // the tag owns its frames
    }
    tag.addFrame(toc.release());
}

// ---- the ID3v1 record --------------------------------------------------------

constexpr std::size_t kV1Size = 128;

// Leading decimal number of text ("3/12" gives 3), or -1.
long LeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long value = -1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = (value < 0 ? 0 : value) * 10 + (text[i] - '0');
        if (value > 100000) return -1;
    }
    return value;
}

// The genre byte from the coded genre "(n)"; 255 (no genre) otherwise.
unsigned char GenreByte(const std::string& genreCode) {
    std::string inner = genreCode;
    if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') inner = inner.substr(1, inner.size() - 2);
    if (!IsDigits(inner) || inner.size() > 3) return 255;
    const long number = std::strtol(inner.c_str(), nullptr, 10);
    return number <= 255 ? static_cast<unsigned char>(number) : 255;
}

void PutField(std::array<char, kV1Size>& record, std::size_t offset, std::size_t width, const std::string& utf8) {
    const std::string latin1 = Utf8ToLatin1(utf8);
    std::memcpy(record.data() + offset, latin1.data(), std::min(width, latin1.size()));
}

// Any of the fourteen texts or a ReplayGain value set: the ID3v2 tag is worth writing.
bool HasAnyText(const FormatInfo& info) {
    for (const std::string* text :
         {&info.title, &info.artist, &info.album, &info.comment, &info.year, &info.track, &info.genre, &info.genreCode,
          &info.partOfSet, &info.bpm, &info.composer, &info.publisher, &info.copyright, &info.url})
        if (!text->empty()) return true;
    return !info.replayGain.Empty();
}

// The 128-byte record, Latin-1, or empty when none of its texts is set
// (then nothing is written and an old record is removed).
std::string RenderV1(const FormatInfo& info) {
    if (info.title.empty() && info.artist.empty() && info.album.empty() && info.comment.empty() &&
        info.genreCode.empty() && info.track.empty() && info.year.empty())
        return std::string();
    std::array<char, kV1Size> record{};
    std::memcpy(record.data(), "TAG", 3);
    PutField(record, 3, 30, info.title);
    PutField(record, 33, 30, info.artist);
    PutField(record, 63, 30, info.album);
    PutField(record, 93, 4, info.year);
    const long track = LeadingNumber(info.track);
    if (track >= 1 && track <= 255) {
        PutField(record, 97, 28, info.comment);  // ID3v1.1: the comment gives two bytes to the track
        record[125] = 0;
        record[126] = static_cast<char>(track);
    } else {
        PutField(record, 97, 30, info.comment);
    }
    record[127] = static_cast<char>(GenreByte(info.genreCode));
    return std::string(record.data(), record.size());
}

// ---- file handling -----------------------------------------------------------

bool ReadAllAt(int fd, std::string& out, std::size_t size, int64_t offset) {
    out.assign(size, '\0');
    return ReadFullyAt(fd, &out[0], static_cast<int64_t>(size), offset) == static_cast<int64_t>(size);
}

// Copies the bytes [from, to) of in to out at written, which moves on.
bool CopyRange(int in, int out, int64_t from, int64_t to, int64_t& written) {
    std::vector<char> buffer(1 << 20);
    while (from < to) {
        const int64_t want = std::min<int64_t>(to - from, static_cast<int64_t>(buffer.size()));
        const int64_t n = ReadFullyAt(in, buffer.data(), want, from);
        if (n <= 0) return false;  // the file shrank under us: do not write a short copy
        if (!WriteFullyAt(out, buffer.data(), n, written)) return false;
        from += n;
        written += n;
    }
    return true;
}

// Appends size bytes to out at written, which moves on.
bool Append(int out, const char* data, std::size_t size, int64_t& written) {
    if (!WriteFullyAt(out, data, static_cast<int64_t>(size), written)) return false;
    written += static_cast<int64_t>(size);
    return true;
}

bool StartsWithId3(int fd) {
    char head[3];
    return ReadFullyAt(fd, head, sizeof head, 0) == 3 && std::memcmp(head, "ID3", 3) == 0;
}

std::string SystemError() { return std::strerror(errno); }

// The tags of a file as TagLib reads them: regular files only, opened without
// waiting (a FIFO in the file's place would block a plain open forever), and
// through a read-only stream, so that TagLib never writes the user's file.
class TagFile {
public:
    explicit TagFile(const std::string& path) {
        UniqueFd fd = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        stream_ = std::make_unique<TagLib::FileStream>(fd.Get(), true);
        if (!stream_->isOpen()) return;
        fd.Release();  // the stream closes it
        file_ = std::make_unique<TagLib::MPEG::File>(stream_.get(), TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file_->isValid()) file_.reset();
    }
    // Null when the file cannot be read.
    TagLib::MPEG::File* Get() const { return file_.get(); }

private:
    std::unique_ptr<TagLib::FileStream> stream_;
    std::unique_ptr<TagLib::MPEG::File> file_;  // declared last: goes before its stream
};

}  // namespace

namespace {

void ReadTagsFrom(TagLib::MPEG::File& file, FormatInfo& info) {
    if (file.hasID3v2Tag()) {
        const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        FillIfEmpty(info.title, ReadTextFrame(tag, "TIT2"));
        FillIfEmpty(info.artist, ReadTextFrame(tag, "TPE1"));
        FillIfEmpty(info.album, ReadTextFrame(tag, "TALB"));
        FillIfEmpty(info.comment, ReadTextFrame(tag, "COMM"));
        FillIfEmpty(info.genre, ReadTextFrame(tag, "TCON"));
        FillIfEmpty(info.track, ReadTextFrame(tag, "TRCK"));
        FillIfEmpty(info.year, ReadYear(tag));
        info.partOfSet = ReadTextFrame(tag, "TPOS");
        info.bpm = ReadTextFrame(tag, "TBPM");
        info.composer = ReadTextFrame(tag, "TCOM");
        info.publisher = ReadTextFrame(tag, "TPUB");
        info.copyright = ReadTextFrame(tag, "TCOP");
        info.url = ReadTextFrame(tag, "WXXX");
        info.chapters = ReadChapters(tag);
        info.replayGain = ReadReplayGain(tag);
    }
    if (file.hasID3v1Tag()) {
        const TagLib::ID3v1::Tag& tag = *file.ID3v1Tag();
        FillIfEmpty(info.title, ToUtf8(tag.title()));
        FillIfEmpty(info.artist, ToUtf8(tag.artist()));
        FillIfEmpty(info.album, ToUtf8(tag.album()));
        FillIfEmpty(info.comment, ToUtf8(tag.comment()));
        if (tag.genreNumber() != 255) FillIfEmpty(info.genre, "(" + std::to_string(tag.genreNumber()) + ")");
        if (tag.track() > 0) FillIfEmpty(info.track, std::to_string(tag.track()));
        if (tag.year() > 0) FillIfEmpty(info.year, std::to_string(tag.year()));
    }
}

bool HasFrames(TagLib::MPEG::File* file) { return file && file->hasID3v2Tag() && !file->ID3v2Tag()->isEmpty(); }

// A length frame (milliseconds) that is more than a few frames away from
// the audio it now stands before is set to the audio's length; encoders
// disagree about the priming and padding samples, so small differences stay.
void UpdateLength(TagLib::ID3v2::Tag& tag, const FormatInfo& info, int64_t durationMs) {
    Frame* frame = FirstFrame(tag, "TLEN");
    if (!frame || durationMs < 0) return;
    const long stated = LeadingNumber(FrameText(frame));
    const double tolerance = std::max(100.0, 3.0 * info.frameMs);
    if (stated < 0 || std::abs(static_cast<double>(stated - durationMs)) > tolerance)
        WriteTextFrame(tag, "TLEN", std::to_string(durationMs));
}

struct NewTags {
    TagLib::ByteVector v2;  // empty: no ID3v2 tag
    std::string v1;         // empty: no ID3v1 record
};

// The tags for info over those base already has (base may be null): the
// frames Corvella edits are set from the texts (an empty text removes its
// frame) and every other frame stays; a tag stays ID3v2.4 when it was, any
// other becomes ID3v2.3. The ID3v1 genre of base stays unless the genre text
// changed. durationMs >= 0 tells that the audio is new, of that length.
NewTags BuildTags(TagLib::MPEG::File* base, const FormatInfo& info, int64_t durationMs) {
    NewTags out;
    TagLib::ID3v2::Tag fresh;
    const bool hasV2 = base && base->hasID3v2Tag();
    TagLib::ID3v2::Tag& tag = hasV2 ? *base->ID3v2Tag() : fresh;
    const bool version4 = hasV2 && tag.header()->majorVersion() == 4;

    FormatInfo texts = info;
    if (texts.genreCode.empty() && base && base->hasID3v1Tag() && base->ID3v1Tag()->genreNumber() != 255) {
        FormatInfo before;
        ReadTagsFrom(*base, before);
        if (before.genre == info.genre) texts.genreCode = "(" + std::to_string(base->ID3v1Tag()->genreNumber()) + ")";
    }
    out.v1 = RenderV1(texts);

    UpdateLength(tag, info, durationMs);
    WriteV2Frames(tag, info, version4);
    // New audio has the chapters it was given; a tag edit keeps the file's.
    if (durationMs >= 0) WriteChapters(tag, info.chapters);
    if (!tag.isEmpty()) out.v2 = tag.render(version4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
    return out;
}

void PutSyncsafe(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (21 - 7 * i)) & 0x7F);
}

// Rewrites the file with a new ID3v1 record and, unless onlyWithTexts holds
// and there is nothing to write, a new ID3v2 tag; the audio between the tags
// is copied byte for byte. The new file replaces the old one by a rename, so the
// user's file is either the old one or the complete new one.
TagWriteResult RewriteTags(const std::string& path, const FormatInfo& info, bool onlyWithTexts) {
    TagWriteResult result;
    const std::string real = ResolveTarget(path);  // a symbolic link keeps pointing at the tagged file
    UniqueFd in = OpenFd(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0) return result.error = SystemError(), result;
    if (!S_ISREG(st.st_mode)) return result.error = "not a regular file", result;
    // A write-protected file stays as it is.
    if (::access(real.c_str(), W_OK) != 0) return result.error = SystemError(), result;
    const int64_t size = st.st_size;

    TagFile own(real);
    TagLib::MPEG::File* file = own.Get();
    if (!file) return result.error = "the file's tags cannot be read", result;
    // After a save the texts go over the tags of the file they came from;
    // otherwise over the file's own.
    TagFile source(onlyWithTexts && !info.tagFile.empty() ? info.tagFile : std::string());
    TagLib::MPEG::File* base = onlyWithTexts ? source.Get() : file;

    // The leading tag is replaced; a tag TagLib found after junk stays where it is, unread
    // by anyone once the new tag leads the file.
    int64_t audioStart = 0;
    if (file->hasID3v2Tag() && StartsWithId3(in.Get())) audioStart = file->ID3v2Tag()->header()->completeTagSize();
    // The tag claims more bytes than there are: where would the audio start?
    if (audioStart > size) return result.error = "the ID3v2 tag is longer than the file", result;
    const int64_t audioEnd = (file->hasID3v1Tag() && size - static_cast<int64_t>(kV1Size) >= audioStart)
                                 ? size - static_cast<int64_t>(kV1Size)
                                 : size;

    const bool writeV2 = !onlyWithTexts || HasAnyText(info) || HasFrames(base) || !info.chapters.empty();
    const NewTags tags = BuildTags(base, info, onlyWithTexts ? info.durationMs : -1);

    TempFile out = CreateTempFile(FolderOf(real), ".corvella-tags-");
    if (out.Empty()) return result.error = SystemError(), result;

    int64_t written = 0;
    bool ok = true;
    if (writeV2)
        ok = Append(out.Fd(), tags.v2.data(), tags.v2.size(), written);
    else
        ok = CopyRange(in.Get(), out.Fd(), 0, audioStart, written);  // the old ID3v2 tag stays
    ok = ok && CopyRange(in.Get(), out.Fd(), audioStart, audioEnd, written);
    if (ok && !tags.v1.empty()) ok = Append(out.Fd(), tags.v1.data(), tags.v1.size(), written);
    // The file keeps its permissions, and its owner when the system allows it.
    if (!ok || !AtomicReplace(out, real)) return result.error = SystemError(), result;

    result.status = TagWriteResult::kRewritten;
    result.v1Written = !tags.v1.empty();
    result.v2Written = writeV2 && !tags.v2.isEmpty();
    return result;
}

}  // namespace

void ReadTags(const std::string& path, FormatInfo& info) {
    // These are always what the file has; a file without them clears them.
    info.partOfSet.clear();
    info.bpm.clear();
    info.composer.clear();
    info.publisher.clear();
    info.copyright.clear();
    info.url.clear();
    info.chapters.clear();
    info.replayGain = ReplayGainTags();
    info.tagFile = path;
    try {
        TagFile file(path);
        if (file.Get()) ReadTagsFrom(*file.Get(), info);
    } catch (const std::exception&) {
        // A tag that cannot be read never stops the file from opening.
    }
}

TagWriteResult WriteTagsInPlace(const std::string& path, const FormatInfo& info) {
    TagWriteResult result;
    result.status = TagWriteResult::kNotInPlace;
    try {
        const std::string real = ResolveTarget(path);
        // Any trouble before the first write leaves the choice to the rewrite, which reports it.
        UniqueFd fd = OpenFd(real, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
        const int64_t size = st.st_size;
        TagFile own(real);
        TagLib::MPEG::File* file = own.Get();
        if (!file || !file->hasID3v2Tag() || !StartsWithId3(fd.Get())) return result;
        const TagLib::ID3v2::Header& header = *file->ID3v2Tag()->header();
        const int64_t oldSize = header.completeTagSize();
        if (header.footerPresent() || oldSize <= 10 || oldSize > size) return result;

        const NewTags tags = BuildTags(file, info, -1);
        // The new tag takes the old one's room, the rest of it as padding; a tag
        // that would need more room, or none at all, is left to the rewrite.
        if (tags.v2.isEmpty() || static_cast<int64_t>(tags.v2.size()) > oldSize) return result;
        std::string v2(tags.v2.data(), tags.v2.size());
        v2.resize(static_cast<std::size_t>(oldSize), '\0');
        PutSyncsafe(v2, 6, static_cast<uint32_t>(oldSize - 10));

        std::string oldV2, oldV1;
        if (!ReadAllAt(fd.Get(), oldV2, v2.size(), 0)) return result;
        const bool hadV1 = size - static_cast<int64_t>(kV1Size) >= oldSize &&
                           ReadAllAt(fd.Get(), oldV1, kV1Size, size - static_cast<int64_t>(kV1Size)) &&
                           oldV1.compare(0, 3, "TAG") == 0;
        if (!hadV1) oldV1.clear();
        const int64_t v1At = hadV1 ? size - static_cast<int64_t>(kV1Size) : size;

        // The audio is never written. Should a write fail, what was there is put
        // back, so that the file keeps its old tags rather than half of the new ones.
        result.status = TagWriteResult::kFailed;
        auto restore = [&] {
            const int saved = errno;
            WriteFullyAt(fd.Get(), oldV2.data(), oldV2.size(), 0);
            if (hadV1) {
                WriteFullyAt(fd.Get(), oldV1.data(), oldV1.size(), v1At);
            }
            if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) { /* nothing more to try */
            }
            ::fsync(fd.Get());
            errno = saved;
        };
        bool ok = v2 == oldV2 || WriteFullyAt(fd.Get(), v2.data(), v2.size(), 0);
        if (ok && tags.v1 != oldV1) {
            if (tags.v1.empty())
                ok = ::ftruncate(fd.Get(), static_cast<off_t>(v1At)) == 0;
            else
                ok = WriteFullyAt(fd.Get(), tags.v1.data(), tags.v1.size(), v1At);
        }
        ok = ok && ::fsync(fd.Get()) == 0;
        if (!ok) {
            result.error = SystemError();
            restore();
            return result;
        }
        result.status = TagWriteResult::kInPlace;
        result.v1Written = !tags.v1.empty();
        result.v2Written = true;
        return result;
    } catch (const std::exception& e) {
        if (result.status == TagWriteResult::kNotInPlace) return result;
        result.error = e.what();
        return result;
    }
}

TagWriteResult UpdateTags(const std::string& path, const FormatInfo& info) {
    TagWriteResult result = WriteTagsInPlace(path, info);
    if (result.status != TagWriteResult::kNotInPlace) return result;
    try {
        return RewriteTags(path, info, false);
    } catch (const std::exception& e) {
        result.status = TagWriteResult::kFailed;
        result.error = e.what();
        return result;
    }
}

bool WriteTags(const std::string& path, const FormatInfo& info) {
    const TagWriteResult result = UpdateTags(path, info);
    return result.status != TagWriteResult::kFailed && (result.v1Written || result.v2Written);
}

bool WriteSavedTags(const std::string& path, const FormatInfo& info) {
    if (info.kind != kKindMpeg) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    TagWriteResult result;
    try {
        result = RewriteTags(path, info, true);
    } catch (const std::exception&) {
        return false;
    }
    // Each tag was written when a text it carries is set; with no text at all
    // nothing was written and the step fails.
    return result.status != TagWriteResult::kFailed && (result.v1Written || result.v2Written);
}

void RenderSavedTags(const FormatInfo& info, std::string& v2, std::string& v1) {
    v2.clear();
    v1.clear();
    if (info.kind != kKindMpeg) return;
    // The same choices RewriteTags makes for a file without tags of its own.
    try {
        TagFile source(info.tagFile);
        const NewTags tags = BuildTags(source.Get(), info, info.durationMs);
        v1 = tags.v1;
        v2.assign(tags.v2.data(), tags.v2.size());
    } catch (const std::exception&) {
        v2.clear();
        v1.clear();
    }
}
