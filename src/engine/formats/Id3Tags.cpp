#include "engine/formats/Id3Tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/common/TextUtf8.h"

namespace {

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::Frame;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UrlLinkFrame;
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

void FillIfEmpty(std::string& target, const std::string& value) {
    if (target.empty()) target = value;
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

// Any of the fourteen texts set: the ID3v2 tag is worth writing.
bool HasAnyText(const FormatInfo& info) {
    for (const std::string* text :
         {&info.title, &info.artist, &info.album, &info.comment, &info.year, &info.track, &info.genre, &info.genreCode,
          &info.partOfSet, &info.bpm, &info.composer, &info.publisher, &info.copyright, &info.url})
        if (!text->empty()) return true;
    return false;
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

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Hands the descriptor to a new owner.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether the system accepted every write.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Removes the temporary file unless it was committed by the rename.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!committed_) ::unlink(path_.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void Commit() { committed_ = true; }

private:
    std::string path_;
    bool committed_ = false;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the bytes [from, to) of in to the current end of out.
bool CopyRange(int in, int out, int64_t from, int64_t to) {
    std::vector<char> buffer(1 << 20);
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<int64_t>(to - from, static_cast<int64_t>(buffer.size())));
        const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank under us: do not write a short copy
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
        from += n;
    }
    return true;
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool StartsWithId3(int fd) {
    char head[3];
    return ::pread(fd, head, sizeof head, 0) == 3 && std::memcmp(head, "ID3", 3) == 0;
}

struct WriteOutcome {
    bool v1Written = false;
    bool v2Written = false;
};

// Rewrites the file with a new ID3v1 record and, unless onlyWithTexts holds
// and all fourteen texts are empty, a new ID3v2 tag; the audio between the tags
// is copied byte for byte. The new file replaces the old one by a rename, so the
// user's file is either the old one or the complete new one. False when the
// file could not be rewritten (nothing was changed then).
bool RewriteTags(const std::string& path, const FormatInfo& info, bool onlyWithTexts, WriteOutcome& outcome) {
    outcome = WriteOutcome();
    const std::string real = RealPath(path);  // a symbolic link keeps pointing at the tagged file
    if (real.empty()) return false;
    UniqueFd in(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::access(real.c_str(), W_OK) != 0) return false;  // a write-protected file stays as it is
    const int64_t size = st.st_size;

    // TagLib reads the old tags through a read-only stream: it never writes the user's file.
    TagLib::FileStream stream(real.c_str(), true);
    if (!stream.isOpen()) return false;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return false;

    const bool hadV2 = file.hasID3v2Tag();
    const bool version4 = hadV2 && file.ID3v2Tag()->header()->majorVersion() == 4;
    // The leading tag is replaced; a tag TagLib found after junk stays where it is, unread
    // by anyone once the new tag leads the file.
    int64_t audioStart = 0;
    if (hadV2 && StartsWithId3(in.Get())) audioStart = file.ID3v2Tag()->header()->completeTagSize();
    if (audioStart > size) return false;  // the tag claims more bytes than there are: where would the audio start?
    const int64_t audioEnd = (file.hasID3v1Tag() && size - static_cast<int64_t>(kV1Size) >= audioStart)
                                 ? size - static_cast<int64_t>(kV1Size)
                                 : size;

    const std::string v1 = RenderV1(info);
    const bool writeV2 = !onlyWithTexts || HasAnyText(info);
    TagLib::ByteVector v2;
    bool v2Present = false;
    if (writeV2) {
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        WriteV2Frames(*tag, info, version4);
        v2Present = !tag->isEmpty();
        if (v2Present) v2 = tag->render(version4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
    }

    const std::string::size_type slash = real.find_last_of('/');
    std::string temp = real.substr(0, slash + 1) + ".corvella-tags-XXXXXX";
    UniqueFd out(::mkostemp(&temp[0], O_CLOEXEC));
    if (!out.Valid()) return false;
    TempFileGuard guard(temp);

    bool ok = true;
    if (writeV2) {
        if (v2Present) ok = WriteAll(out.Get(), v2.data(), v2.size());
    } else {
        ok = CopyRange(in.Get(), out.Get(), 0, audioStart);  // the old ID3v2 tag stays
    }
    ok = ok && CopyRange(in.Get(), out.Get(), audioStart, audioEnd);
    if (ok && !v1.empty()) ok = WriteAll(out.Get(), v1.data(), v1.size());
    // Keep the file's permissions; the owner is kept when the system allows it.
    ok = ok && ::fchmod(out.Get(), st.st_mode & 07777) == 0;
    if (ok && ::fchown(out.Get(), st.st_uid, st.st_gid) != 0) { /* another owner: keep ours */
    }
    ok = ok && ::fsync(out.Get()) == 0;
    ok = out.Close() && ok;
    if (!ok || ::rename(temp.c_str(), real.c_str()) != 0) return false;
    guard.Commit();

    // Make the rename itself durable.
    UniqueFd dir(::open(real.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());

    outcome.v1Written = !v1.empty();
    outcome.v2Written = writeV2 && v2Present;
    return true;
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
    try {
        // Regular files only, opened without waiting: a FIFO put in the file's
        // place would block a plain open forever.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat st;
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        TagLib::FileStream stream(fd.Get(), true);
        if (!stream.isOpen()) return;
        fd.Release();  // the stream closes it
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid()) return;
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
    } catch (const std::exception&) {
        // A tag that cannot be read never stops the file from opening.
    }
}

bool WriteTags(const std::string& path, const FormatInfo& info) {
    WriteOutcome outcome;
    try {
        if (!RewriteTags(path, info, false, outcome)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return outcome.v1Written || outcome.v2Written;
}

bool WriteSavedTags(const std::string& path, const FormatInfo& info) {
    if (info.kind != kKindMpeg) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    WriteOutcome outcome;
    try {
        if (!RewriteTags(path, info, true, outcome)) return false;
    } catch (const std::exception&) {
        return false;
    }
    // Each tag was written when a text it carries is set; with no text at all
    // nothing was written and the step fails.
    return outcome.v1Written || outcome.v2Written;
}

void RenderSavedTags(const FormatInfo& info, std::string& v2, std::string& v1) {
    v2.clear();
    v1.clear();
    if (info.kind != kKindMpeg) return;
    // The same choices RewriteTags makes for a file without tags: a new ID3v2.3
    // tag, written when any text is set (most of them only it can carry).
    v1 = RenderV1(info);
    if (!HasAnyText(info)) return;
    TagLib::ID3v2::Tag tag;
    WriteV2Frames(tag, info, false);
    if (!tag.isEmpty()) {
        TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v3);
        v2.assign(bytes.data(), bytes.size());
    }
}
