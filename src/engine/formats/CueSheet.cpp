// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/CueSheet.h"

#include <fcntl.h>
#include <libcue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/common/FileIo.h"
#include "engine/common/TempFile.h"
#include "engine/common/TextUtf8.h"
#include "engine/formats/Timeline.h"

namespace {

// Turns the text of a cue sheet into a checked list of tracks, and writes such a list back as
// text. Reading normalises the text to UTF-8, notes where the keywords stand, has libcue try each
// line that is not blank, then parses the whole and checks every track against the audio file's
// name and length. The two views of the sheet are matched by position: libcue supplies the values,
// the layout the line numbers for errors. Libcue's globals and stderr are shared by the whole
// process, so the lock is held from the first trial parse to the last value read.
constexpr int64_t kLargestSheet = 1 << 20;

// libcue keeps its parser's state in globals and says what it does not
// understand on stderr, with line numbers that do not hold. So one parse runs
// at a time, and while it runs stderr is a buffer of ours: any complaint in it
// means the text is not a sheet as libcue reads it.
std::mutex& LibcueLock() {
    // A local static is built on first use, and the language makes that safe between threads.
    static std::mutex lock;
    return lock;
}

// Points stderr at a memory stream for the lifetime of the object. Since stderr belongs to the
// process, create one only while holding LibcueLock, and call Said only after Ok has returned
// true.
class ComplaintCatcher {
public:
    ComplaintCatcher() : saved_(stderr) {
        buffer_ = open_memstream(&text_, &size_);
        if (buffer_) stderr = buffer_;
    }
    ~ComplaintCatcher() {
        if (buffer_) {
            stderr = saved_;
            std::fclose(buffer_);
        }
        std::free(text_);
    }
    ComplaintCatcher(const ComplaintCatcher&) = delete;
    ComplaintCatcher& operator=(const ComplaintCatcher&) = delete;
    bool Ok() const { return buffer_ != nullptr; }
    // Whether anything was said since the last call.
    bool Said() {
        // open_memstream brings size_ up to date only on a flush or close. The text keeps growing,
        // so seen_ marks how much of it earlier calls have already reported.
        std::fflush(buffer_);
        const bool said = size_ > seen_;
        seen_ = size_;
        return said;
    }

private:
    FILE* saved_;
    FILE* buffer_ = nullptr;
    char* text_ = nullptr;
    size_t size_ = 0;
    size_t seen_ = 0;
};

// Frees the parsed sheet on every way out of ReadSheet, early failures included.
struct CdDeleter {
    void operator()(Cd* cd) const { cd_delete(cd); }
};
using CdPtr = std::unique_ptr<Cd, CdDeleter>;

// Whether libcue takes text without a word against it.
bool Accepted(ComplaintCatcher& catcher, const std::string& text) {
    CdPtr cd(cue_parse_string(text.c_str()));
    // Said comes first so that it runs even when the parse gave nothing; otherwise the complaint
    // would stay unread and count against the next text tried.
    return !catcher.Said() && cd != nullptr;
}

// A line means something to libcue where it stands in a sheet: before the
// first track (TITLE, PERFORMER, FILE, REM, CATALOG) or within one (INDEX,
// FLAGS, ISRC, a new TRACK, and the first kind too). Tried in both places
// in a sheet that is right without it.
bool LineAccepted(ComplaintCatcher& catcher, const std::string& line) {
    const std::string track = "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    if (Accepted(catcher, line + "\n" + track)) return true;
    // The INDEX added at the end completes the track that is opened when the line tried is itself
    // a TRACK.
    return Accepted(catcher, track + line + "\nINDEX 01 00:00:00\n");
}

// Drops the '\r' of Windows line ends but keeps empty lines, so that index + 1 is the line number
// an editor shows. "a\r\nb" gives "a" and "b"; a final line break adds one empty line, and empty
// text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The rest starts at the blank after the word, so a second call on it gives the next word: "TRACK
// 02 AUDIO" gives "TRACK", then "02". A blank line gives an empty word and leaves rest untouched.
std::string FirstWord(const std::string& line, std::string* rest = nullptr) {
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = line.find_first_of(" \t", a);
    if (b == std::string::npos) b = line.size();
    if (rest) *rest = line.substr(b);
    return line.substr(a, b - a);
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

std::string Trimmed(const std::string& line) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return line.substr(a, line.find_last_not_of(" \t") - a + 1);
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which bytes above 127 can be as plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Stem(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The file a FILE line names, as a file name: Windows rippers write folders
// with backslashes.
std::string BaseName(const std::string& file) {
    const size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Compares without regard to case, folder or extension: "C:\Rips\Album.WAV" matches "album.mp3"
// because both stems are "album".
bool SameFile(const std::string& named, const std::string& audioName) {
    const std::string a = Lower(BaseName(named)), b = Lower(audioName);
    return a == b || Stem(a) == Stem(b);
}

// "mm:ss:ff" of a time in cue frames, minutes running past 99 as they must.
std::string CueTime(int64_t frame) {
    // With 75 frames to a second, frame 461 is 6 seconds and 11 frames, "00:06:11"; frame 450000
    // is "100:00:00".
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frame / 75 / 60),
                  static_cast<long long>(frame / 75 % 60), static_cast<long long>(frame % 75));
    return text;
}

// Building a std::string from a null pointer is undefined, and libcue gives null for a text the
// sheet does not set.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Where the sheet's keywords stand: for each TRACK, its line, its number and
// the line of its INDEX 01; and every FILE line. Only to name lines: the
// sheet itself is read by libcue.
struct Layout {
    // Line numbers count from 1, so an indexLine of 0 means that no INDEX 01 was found.
    struct Track {
        int line = 0, number = 0, indexLine = 0;
    };
    std::vector<Track> tracks;
    std::vector<int> files;
};

// An INDEX belongs to the latest TRACK above it, and only its first INDEX 01 counts; INDEX 00 and
// an INDEX before any TRACK are passed over.
Layout LayoutOf(const std::vector<std::string>& lines) {
    Layout layout;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string rest;
        const std::string word = FirstWord(lines[i], &rest);
        const int line = static_cast<int>(i) + 1;
        if (word == "TRACK") {
            layout.tracks.push_back({line, std::atoi(FirstWord(rest).c_str()), 0});
        } else if (word == "FILE") {
            layout.files.push_back(line);
        } else if (word == "INDEX" && !layout.tracks.empty() && std::atoi(FirstWord(rest).c_str()) == 1 &&
                   layout.tracks.back().indexLine == 0) {
            layout.tracks.back().indexLine = line;
        }
    }
    return layout;
}

// Returns false so that a caller can record the error and leave in one statement.
bool Fail(CueError& error, int line, const std::string& message) {
    error.line = line;
    error.message = message;
    return false;
}

}  // namespace

std::string CueError::Text() const { return line > 0 ? "line " + std::to_string(line) + ": " + message : message; }

namespace {

bool ReadSheet(const std::string& input, const std::string& audioName, int64_t durationMs, CueSheet& out,
               CueError& error) {
    error = CueError();
    if (static_cast<int64_t>(input.size()) > kLargestSheet) return Fail(error, 0, "too large for a cue sheet");
    // The text goes to libcue as a C string, which would end at the first zero byte and hide the
    // rest.
    if (input.find('\0') != std::string::npos) return Fail(error, 0, "not a text file");
    std::string text = input;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // Text that cleaning would change is not valid UTF-8. This comes before the split, so titles
    // and quoted error lines are UTF-8 too.
    if (SanitizeUtf8(text) != text) text = Latin1ToUtf8(text);
    const std::vector<std::string> lines = SplitLines(text);
    const Layout layout = LayoutOf(lines);

    // Taken before the catcher is made, so it is released after the catcher has put stderr back.
    std::lock_guard<std::mutex> guard(LibcueLock());
    ComplaintCatcher catcher;
    if (!catcher.Ok()) return Fail(error, 0, "cannot read cue sheets here");
    for (size_t i = 0; i < lines.size(); ++i)
        if (!Blank(lines[i]) && !LineAccepted(catcher, lines[i]))
            return Fail(error, static_cast<int>(i) + 1, "not understood: " + Trimmed(lines[i]));
    if (layout.tracks.empty()) return Fail(error, static_cast<int>(lines.size()), "the sheet has no TRACK");

    CdPtr cd(cue_parse_string((text + "\n").c_str()));
    // Read now but reported only at the end, so that a check that can name a better line goes
    // first.
    const bool complained = catcher.Said();
    const int count = cd ? cd_get_ntrack(cd.get()) : 0;
    if (!cd || count != static_cast<int>(layout.tracks.size())) {
        // Every line reads, yet the whole does not: a track without a line
        // after its TRACK, most likely the last one.
        const Layout::Track& last = layout.tracks.back();
        for (const Layout::Track& t : layout.tracks)
            if (t.indexLine == 0) return Fail(error, t.line, "TRACK without INDEX 01");
        return Fail(error, last.line, "the sheet ends in the middle of a track");
    }
    if (Cdtext* cdtext = cd_get_cdtext(cd.get())) {
        out.title = Text(cdtext_get(PTI_TITLE, cdtext));
        out.performer = Text(cdtext_get(PTI_PERFORMER, cdtext));
    }
    // Lets a first track at frame 0 pass the test for rising starts.
    int64_t previous = -1;
    for (int i = 0; i < count; ++i) {
        // libcue counts tracks from 1, the layout from 0.
        Track* track = cd_get_track(cd.get(), i + 1);
        const Layout::Track& where = layout.tracks[static_cast<size_t>(i)];
        const std::string file = Text(track_get_filename(track));
        if (file.empty()) return Fail(error, where.line, "a TRACK before any FILE");
        if (!SameFile(file, audioName)) {
            int fileLine = 0;
            // File lines rise, so the last match is the nearest FILE above the track's INDEX 01.
            // The index line is preferred because a FILE may stand between TRACK and INDEX.
            for (int line : layout.files)
                if (line < (where.indexLine ? where.indexLine : where.line)) fileLine = line;
            return Fail(error, fileLine, "FILE \"" + file + "\" is not \"" + audioName + "\"");
        }
        if (out.file.empty()) out.file = file;
        const long frame = track_get_index(track, 1);
        if (frame < 0 || where.indexLine == 0) return Fail(error, where.line, "TRACK without INDEX 01");
        const int64_t ms = timeline::CueFrameToMs(frame);
        if (ms >= durationMs)
            return Fail(error, where.indexLine,
                        "INDEX 01 " + CueTime(frame) + " is not before the end of \"" + audioName + "\" (" +
                            CueTime(timeline::MsToCueFrame(durationMs)) + ")");
        // Equal starts fail as well, so no track has zero length.
        if (frame <= previous)
            return Fail(error, where.indexLine, "INDEX 01 " + CueTime(frame) + " is not after the track before");
        previous = frame;
        CueTrack t;
        t.number = where.number > 0 ? where.number : i + 1;
        t.frame = frame;
        t.startMs = ms;
        t.line = where.indexLine;
        if (Cdtext* cdtext = track_get_cdtext(track)) {
            t.title = Text(cdtext_get(PTI_TITLE, cdtext));
            t.performer = Text(cdtext_get(PTI_PERFORMER, cdtext));
        }
        out.tracks.push_back(std::move(t));
    }
    // A complaint no single line explains (every line was read above).
    if (complained) return Fail(error, layout.tracks.front().line, "the sheet does not parse");
    return true;
}

}  // namespace

bool ReadCueSheet(const std::string& input, const std::string& audioName, int64_t durationMs, CueSheet& out,
                  CueError& error) {
    // ReadSheet appends tracks and sets the file name only when it is empty, so leftovers of an
    // earlier sheet would mix in.
    out = CueSheet();
    if (ReadSheet(input, audioName, durationMs, out, error)) return true;
    out = CueSheet();  // nothing of a sheet with an error is used
    return false;
}

bool LoadCueSheet(const std::string& path, const std::string& audioName, int64_t durationMs, CueSheet& out,
                  CueError& error) {
    error = CueError();
    // O_NONBLOCK keeps a FIFO at this path from blocking the open; the regular-file test then
    // turns it away.
    UniqueFd fd = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return Fail(error, 0, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(error, 0, "not a regular file");
    if (st.st_size > kLargestSheet) return Fail(error, 0, "too large for a cue sheet");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    const int64_t got = ReadFullyAt(fd.Get(), &text[0], st.st_size, 0);
    if (got < 0) return Fail(error, 0, std::strerror(errno));
    // If the file shrank after fstat, the unread tail is still zero bytes, which ReadSheet would
    // reject as not being text.
    text.resize(static_cast<size_t>(got));
    return ReadCueSheet(text, audioName, durationMs, out, error);
}

namespace {
// A quote inside would end the string early and a line break would end the line. Each replacement
// is one ASCII byte for another, so multi-byte UTF-8 characters pass unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? '\'' : (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    return out + "\"";
}
}  // namespace

std::string RenderCueSheet(const CueSheet& sheet) {
    std::string out;
    if (!sheet.performer.empty()) out += "PERFORMER " + Quoted(sheet.performer) + "\n";
    if (!sheet.title.empty()) out += "TITLE " + Quoted(sheet.title) + "\n";
    const std::string name = Lower(sheet.file);
    // The length test keeps size() - 4 from wrapping round on short names.
    const bool wave = name.size() >= 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
    out += "FILE " + Quoted(sheet.file) + (wave ? " WAVE\n" : " MP3\n");
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        char head[32];
        // A track without a number takes its place in the list, from 1.
        std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", t.number > 0 ? t.number : static_cast<int>(i) + 1);
        out += head;
        if (!t.title.empty()) out += "    TITLE " + Quoted(t.title) + "\n";
        if (!t.performer.empty()) out += "    PERFORMER " + Quoted(t.performer) + "\n";
        // The time comes from startMs alone; the track's frame and line are not used in writing.
        out += "    INDEX 01 " + CueTime(timeline::MsToCueFrame(t.startMs)) + "\n";
    }
    return out;
}

bool SaveCueSheet(const std::string& path, const CueSheet& sheet, std::string& reason) {
    const std::string text = RenderCueSheet(sheet);
    // A rename works only within one file system, so the temporary file is made in the folder of
    // the real target, with symbolic links followed.
    TempFile temp = CreateTempFile(FolderOf(ResolveTarget(path)), ".corvella-cue-");
    // The steps stop at the first failure, so errno still tells of that one when the reason is
    // taken.
    if (temp.Empty() || !WriteFullyAt(temp.Fd(), text.data(), static_cast<int64_t>(text.size()), 0) ||
        !AtomicReplace(temp, path)) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}
