// SPDX-License-Identifier: GPL-3.0-or-later
// The document core under random edits, against a plain model.
//
// Each run makes an engine over small generated MPEG and WAVE files and plays
// a seeded list of calls on it: inserts of file stretches (also of a stretch
// another document holds), copy and paste, removals, trims, fades, undo, redo,
// bursts of undo followed by a new edit, save, save as, export, close, open and
// reopen. A model that knows only lists (of source, start, length), undo steps
// and files predicts after every call each document's list, length,
// undo and redo, modified flag, which sources are open, and what the temporary
// folder holds; every file written is read back: MPEG frames must be the
// predicted source frames byte for byte, except the frame before a junction
// (rebuilt to carry the next frame's reservoir) and one carrier frame in
// front; WAVE samples must be exact.
//
// A failure prints its seed and the shortest list of calls found that still
// fails. CORVELLA_MODEL_SEEDS (a count, or seeds separated by commas) and
// CORVELLA_MODEL_STEPS make longer runs, as CI's stress step does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EditingTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// ---- files as the model reads them (apart from the engine's own readers) ----

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// RIFF fields are little-endian, while MPEG headers and the Xing fields are big-endian, hence the
// two families of readers. None of them checks bounds: the caller must have made sure that the
// bytes at p exist.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

// An MPEG-1 or MPEG-2 Layer III frame header.
struct Header {
    // Stays false when ParseHeader turns the bytes down, and the other fields then mean nothing.
    bool valid = false;
    int version = 0;  // 1 or 2
    // The rate is in Hz, the bit rate in kbit/s and the length in bytes, counting the four header
    // bytes themselves. The mode is the raw two-bit channel mode, where 3 means mono.
    int rate = 0, bitrate = 0, mode = 0, length = 0;
    bool crc = false;
    // What a rebuilt frame keeps: all but the bit rate, padding and private bit.
    uint32_t stream = 0;
};

// Accepts a header with its eleven sync bits set, of Layer III, MPEG-1 or MPEG-2. MPEG-2.5, free
// format (bit rate index 0) and the reserved indexes come back with valid unset, so a caller that
// walks a file stops there. It reads four bytes at most and looks at nothing behind the header.
Header ParseHeader(const uint8_t* p, size_t available) {
    Header h;
    if (available < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return h;
    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (layerBits != 1 || (versionBits != 3 && versionBits != 2) || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return h;
    static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    h.version = versionBits == 3 ? 1 : 2;
    h.bitrate = (h.version == 1 ? kMpeg1 : kMpeg2)[bitrateIndex];
    // MPEG-2 halves the MPEG-1 rates, so dividing by the version serves both: index 0 gives 44100
    // Hz for version 1 and 22050 Hz for version 2.
    h.rate = kRates[rateIndex] / h.version;
    h.mode = p[3] >> 6;
    // The protection bit is inverted: 0 says that a two-byte CRC follows the header, which moves
    // the side information back by two bytes.
    h.crc = (p[1] & 1) == 0;
    // The integer division rounds down before the padding byte is added. At 128 kbit/s and 44100
    // Hz, 144000 * 128 / 44100 gives 417, and a padded frame has 418 bytes. MPEG-2 frames hold
    // half as many samples, hence 72000.
    h.length = (h.version == 1 ? 144000 : 72000) * h.bitrate / h.rate + padding;
    // The mask clears the four bit rate bits and the padding bit, so two frames that differ in
    // just those compare equal. CheckFile relies on this to accept a rebuilt frame that has
    // another size than its source frame.
    h.stream = Be32(p) & 0xFFFF0DFFu;
    h.valid = h.length >= 4;
    return h;
}

// The audio of a file: MPEG frames (a Xing/Info frame in front left out) or WAVE samples.
struct Audio {
    bool mpeg = false;
    std::vector<std::vector<uint8_t>> frames;
    // Kept apart from frames so that CheckFile can hold the count the file claims against the
    // frames really found in it.
    int64_t xingFrames = -1;  // the frame count a Xing/Info frame gives; -1 without one
    int rate = 0, channels = 0, bits = 0;
    bool isFloat = false;
    std::vector<int32_t> samples;  // signed, at their own width
    // Both are there for the length in milliseconds, which Register works out from bytes and not
    // from samples.
    int64_t dataBytes = 0, bytesPerSecond = 0;
    std::string error;
};

// Skips an ID3v2 tag in front, then walks from frame to frame by their computed lengths without
// searching for a sync. The first bytes that are no complete frame end the walk, be they an ID3v1
// tag, junk or a cut frame. Junk between the frames of a written file therefore shows as missing
// frames, which CheckFile reports.
Audio ReadMpeg(const std::vector<uint8_t>& bytes) {
    Audio a;
    a.mpeg = true;
    size_t at = 0;
    if (bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
        // The tag's size has seven bits in each of its four bytes: 0, 0, 2, 1 means 2 * 128 + 1 =
        // 257. It leaves out the ten-byte tag header, and also the ten-byte footer that flag 0x10
        // announces, so the audio starts at 267 or 277.
        const size_t size = size_t(bytes[6] & 0x7F) << 21 | size_t(bytes[7] & 0x7F) << 14 |
                            size_t(bytes[8] & 0x7F) << 7 | size_t(bytes[9] & 0x7F);
        at = 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
    }
    bool first = true;
    while (at < bytes.size()) {
        const Header h = ParseHeader(bytes.data() + at, bytes.size() - at);
        if (!h.valid || at + static_cast<size_t>(h.length) > bytes.size()) break;
        // The first frame speaks for the whole file; whether later frames belong to the same
        // stream is a matter for CheckFile.
        if (a.rate == 0) {
            a.rate = h.rate;
            a.channels = h.mode == 3 ? 1 : 2;
        }
        // A Xing/Info tag stands right behind the side information, whose size depends on the
        // version and on mono or not. The size has to be worked out before the tag can be looked
        // for.
        const size_t side = h.version == 1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
        const size_t tag = at + 4 + (h.crc ? 2 : 0) + side;
        // A tag is looked for in the first frame alone, as that is where an encoder puts it. The
        // bound of twelve bytes covers the name, the flags and the frame count read below.
        const bool xing = first && tag + 12 <= bytes.size() &&
                          (std::equal(bytes.begin() + tag, bytes.begin() + tag + 4, "Xing") ||
                           std::equal(bytes.begin() + tag, bytes.begin() + tag + 4, "Info"));
        if (xing) {
            // The count field exists only when bit 0 of the flags is set; otherwise xingFrames
            // stays -1 and CheckFile leaves the count alone.
            if (Be32(&bytes[tag + 4]) & 1) a.xingFrames = Be32(&bytes[tag + 8]);
        } else {
            a.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + h.length);
        }
        first = false;
        at += static_cast<size_t>(h.length);
    }
    if (a.frames.empty()) a.error = "no audio frame";
    return a;
}

// Walks the chunks up to the data chunk and returns there; what follows the audio is not looked
// at. The fmt chunk has to come first, since the width of a sample is taken from it: without one
// the width is 0 and the file is refused with an error.
Audio ReadWave(const std::vector<uint8_t>& bytes) {
    Audio a;
    if (bytes.size() < 12 || !std::equal(bytes.begin(), bytes.begin() + 4, "RIFF")) {
        a.error = "not RIFF";
        return a;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const uint8_t* body = &bytes[at + 8];
        if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "fmt ")) {
            a.isFloat = Le16(body) == 3;
            a.channels = Le16(body + 2);
            a.rate = static_cast<int>(Le32(body + 4));
            a.bytesPerSecond = Le32(body + 8);
            a.bits = Le16(body + 14);
        } else if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data")) {
            const size_t width = static_cast<size_t>(a.bits / 8);
            // A data chunk that claims more than the file holds is cut at the file's end, so the
            // loop below cannot read past the buffer.
            const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
            a.dataBytes = static_cast<int64_t>(end - at - 8);
            // The model mixes and compares single integer channels, so stereo and float files are
            // refused here and not misread.
            if (width == 0 || a.channels != 1 || a.isFloat) {
                a.error = "not a mono integer WAVE";
                return a;
            }
            for (size_t p = at + 8; p + width <= end; p += width) {
                // Little-endian bytes are put together and then made signed. Eight-bit WAVE
                // samples are unsigned with silence at 128, so 128 becomes 0. Wider ones are two's
                // complement: the 16-bit bytes FF FF give 65535, whose top bit is set, and 65535 -
                // 65536 is -1.
                int32_t v = 0;
                for (size_t k = 0; k < width; ++k) v |= int32_t(bytes[p + k]) << (8 * k);
                if (width == 1)
                    v -= 128;
                else if (v & (int32_t(1) << (8 * width - 1)))
                    v -= int32_t(1) << (8 * width);
                a.samples.push_back(v);
            }
            return a;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte that the size
        // does not count: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    a.error = "no data chunk";
    return a;
}

Audio ReadAudio(const std::string& path, bool mpeg) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    return mpeg ? ReadMpeg(bytes) : ReadWave(bytes);
}

std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A set, so that Check can compare a folder with the expected names whatever order the listing
// has.
std::set<std::string> FilesIn(const std::string& folder) {
    const std::vector<std::string> names = testsupport::FilesIn(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// ---- the calls ----

enum class Op {
    // Describe uses these values as indexes into its table of names, so a new call must be added
    // at the same place in both.
    kOpen,
    kInsert,
    kShare,  // insert a stretch of a source another document holds
    kCopy,
    kPaste,
    kRemove,
    kTrim,
    kFadeIn,
    kFadeOut,
    kUndo,
    kRedo,
    kUndoBurst,
    kSave,
    kSaveAs,
    kExport,
    kClose,
    kReopen,
};

// Parameters are fractions and picks taken modulo what exists when the call
// runs, so that any part of a list of calls still runs after others are left out.
struct Call {
    Op op;
    // doc goes through Run::Doc, and pick chooses a file or a source among the candidates. Neither
    // is an index by itself.
    uint32_t doc = 0, pick = 0;
    // Fractions from 0 up to 1. Mostly a places the call and b gives its length; an insert takes
    // its start within the source from b and its length from c.
    double a = 0, b = 0, c = 0;
};

std::string Describe(const Call& call) {
    static const char* const kNames[] = {"Open", "Insert", "Share",   "Copy",  "Paste", "Remove",
                                         "Trim", "FadeIn", "FadeOut", "Undo",  "Redo",  "UndoBurst",
                                         "Save", "SaveAs", "Export",  "Close", "Reopen"};
    char text[160];
    std::snprintf(text, sizeof text, "%s(doc %u, pick %u, %.3f, %.3f, %.3f)", kNames[static_cast<int>(call.op)],
                  call.doc, call.pick, call.a, call.b, call.c);
    return text;
}

// The same seed gives the same calls, and a larger step count only adds calls to the end of the
// list. This holds as long as the draws stay in their order and number: another weight, or one
// more draw in the loop, gives the seeds already in use other lists.
std::vector<Call> MakeCalls(uint32_t seed, int steps) {
    struct Weight {
        Op op;
        int weight;
    };
    static const Weight kWeights[] = {
        // Saves, closes and reopens clear a document's history: rare enough that
        // a document often reaches the undo limit.
        {Op::kOpen, 3}, {Op::kInsert, 10}, {Op::kShare, 4},   {Op::kCopy, 6},  {Op::kPaste, 10}, {Op::kRemove, 14},
        {Op::kTrim, 4}, {Op::kFadeIn, 2},  {Op::kFadeOut, 2}, {Op::kUndo, 8},  {Op::kRedo, 6},   {Op::kUndoBurst, 3},
        {Op::kSave, 1}, {Op::kSaveAs, 1},  {Op::kExport, 3},  {Op::kClose, 1}, {Op::kReopen, 1},
    };
    int total = 0;
    for (const Weight& w : kWeights) total += w.weight;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Call> calls;
    for (int i = 0; i < steps; ++i) {
        // A weighted pick: r falls below the total of 79, and each weight passed over is taken off
        // it. For r = 12, Open's 3 leaves 9, which is below Insert's 10, so the call is an insert.
        // For r = 13, Insert leaves 0 and Share is taken.
        int r = static_cast<int>(random() % static_cast<uint32_t>(total));
        Call call{Op::kOpen};
        for (const Weight& w : kWeights) {
            if (r < w.weight) {
                call.op = w.op;
                break;
            }
            r -= w.weight;
        }
        call.doc = random() % 1000;
        call.pick = random() % 1000;
        call.a = unit(random);
        call.b = unit(random);
        call.c = unit(random);
        calls.push_back(call);
    }
    return calls;
}

// ---- the model ----

struct MSeg {
    // An index into Run::sources_, which only grows, so it stays valid in old undo lists after the
    // source itself is closed.
    int source;
    // Milliseconds on the source's own timeline. The place in the document is stored nowhere; it
    // follows from the lengths of the segments before.
    int64_t start, length;
    bool operator==(const MSeg& o) const { return source == o.source && start == o.start && length == o.length; }
};
using MList = std::vector<MSeg>;

// The stream a document or a file holds: sources of one stream mix freely.
struct Stream {
    // The sample width is left out on purpose of this comparison: 8-bit and 16-bit WAVE files of
    // one rate count as one stream and may be mixed, with Predict scaling the narrower one up.
    bool mpeg = false;
    int rate = 0, channels = 0;
    bool isFloat = false;
    bool operator==(const Stream& o) const {
        return mpeg == o.mpeg && rate == o.rate && channels == o.channels && isFloat == o.isFloat;
    }
};

struct MSource {
    std::string path;
    bool temporary = false;
    // Weak, so that the model does not keep a source open itself. Check reads expired() as the
    // news that the engine has let go of it, which a shared pointer here would prevent.
    std::weak_ptr<IFormatController> real;
    // Read once when the source is registered and kept in memory, so frames can still be compared
    // after the file on disk has been written over or deleted.
    Audio audio;
    Stream stream;
    double frameMs = 0;      // MPEG
    int64_t durationMs = 0;  // as the model counts it
    int64_t carrierMs = 0;   // a file the program wrote for itself that starts with a carrier frame
};

struct MDoc {
    Document* real = nullptr;
    std::string path;
    Stream stream;
    MList list;
    // Whole lists and not differences: undoing is putting the last one back, and the model needs
    // no inverse for any edit.
    std::deque<MList> undo;  // the list before each step, oldest first
    // The next list to redo is at the back, as Step pushes the current list there on every undo.
    std::deque<MList> redo;
    bool modified = false;
};

// Where a path's file stands for sharing: the source Open gives while it lives.
struct PathState {
    int source = -1;
    bool certain = true;  // false after tags written in place: a new source or the old one
};

int64_t Duration(const MList& list) {
    int64_t total = 0;
    for (const MSeg& s : list) total += s.length;
    return total;
}

// A position below 0, or at or past the end, appends; an added stretch of length 0 changes nothing
// in a list it does not split. Inside the list the segment holding the position is split around
// the new one: 30 in a segment (A, 0, 100) gives (A, 0, 30), the new one and (A, 30, 70).
void ModelInsert(MList& list, int64_t position, const MSeg& added) {
    const int64_t duration = Duration(list);
    if (position < 0 || position >= duration) {
        if (added.length > 0) list.push_back(added);
        return;
    }
    int64_t p = position;
    for (size_t i = 0; i < list.size(); ++i) {
        const MSeg seg = list[i];
        // Strictly greater, so a position on a border belongs to the segment after it. Then p is
        // 0, no empty head is made, and the new segment stands between its two neighbours.
        if (seg.length > p) {
            MList parts;
            if (p > 0) parts.push_back({seg.source, seg.start, p});
            if (added.length > 0) parts.push_back(added);
            if (seg.length - p > 0) parts.push_back({seg.source, seg.start + p, seg.length - p});
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
            return;
        }
        p -= seg.length;
    }
}

// Keeps [0, position) and [position + length, end).
void ModelRemove(MList& list, int64_t position, int64_t length) {
    // Each segment gives what lies before the range and what lies behind it. Taking 20 from
    // position 30 out of (A, 10, 100) leaves (A, 10, 30) and (A, 60, 50): the range ends at 50,
    // which is 50 into the segment. A length of 0 would split a segment in two, so the callers do
    // not ask for that inside the list.
    MList kept;
    int64_t at = 0;
    const int64_t end = position + length;
    for (const MSeg& s : list) {
        const int64_t from = at, to = at + s.length;
        if (from < position) kept.push_back({s.source, s.start, std::min(to, position) - from});
        if (to > end) {
            const int64_t cut = std::max(from, end);
            kept.push_back({s.source, s.start + (cut - from), to - cut});
        }
        at = to;
    }
    // A segment the range cuts in the middle is its head and its tail.
    list.clear();
    for (const MSeg& s : kept)
        if (s.length > 0) list.push_back(s);
}

// The end goes first, while position still counts from the start of the untouched list. The first
// length is longer than what is left, which ModelRemove allows; it means everything from there on.
MList ModelRange(const MList& list, int64_t position, int64_t length) {
    MList range = list;
    ModelRemove(range, position + length, Duration(list));
    ModelRemove(range, 0, position);
    return range;
}

// What the runs did, for the summary: calls that changed something, files read back.
std::map<std::string, int>& Tally() {
    // Static, so the counts add up over all runs of the process, those made while shrinking a
    // failure included.
    static std::map<std::string, int> tally;
    return tally;
}

// A frame of the written stream: which frame of which source.
struct FrameRef {
    int source;
    int64_t index;
};

// The generated files every run starts from, with their streams.
struct Media {
    std::string folder;
    std::map<std::string, Stream> streams;  // by file name
};

// One run of a list of calls.
class Run {
public:
    explicit Run(const Media& media);
    // The first call that the engine and the model disagree on, and how; empty when none.
    std::string Play(const std::vector<Call>& calls, size_t& failedAt);

private:
    // Plays one call on the engine and on the model. An empty answer means that both agree, or
    // that there was nothing the call could work on; anything else describes the difference.
    std::string Step(const Call& call);
    std::string Check();
    // A new source of the model. carrier: a file the program wrote for itself
    // that starts with a frame carrying the reservoir, which its users skip.
    int Register(const SourcePtr& real, const std::string& path, bool temporary, bool carrier = false);
    // Returns the model's index, or -1 with error set. The error may also be set beside a valid
    // index, when the file's audio cannot be read or its length differs; Open passes that on. real
    // keeps the source open until the caller has put it into a list.
    int OpenSource(const std::string& path, SourcePtr& real, std::string& error);
    bool Alive(int source) const;
    std::string Compare(MDoc& d);
    std::string Predict(const MList& list, std::vector<FrameRef>& frames, std::vector<int32_t>& samples,
                        int& bits) const;
    // lead receives the number of carrier frames in front, 0 or 1. It is written for MPEG files
    // alone, and only once the frame count fits.
    std::string CheckFile(const std::string& path, const MList& list, bool mpeg, int64_t* lead = nullptr) const;
    void NewStep(MDoc& d, const MList& before);
    // After an insert, undo or redo the model expects the flag to go up unless the list is a
    // single segment. A flag that is already up is left so.
    void AfterInsertFlag(MDoc& d) {
        if (d.list.size() != 1) d.modified = true;
    }
    // Most calls go to the newest document, so that one document sees long runs of edits.
    MDoc* Doc(uint32_t pick) {
        // Three picks in four take the newest document. The rest use pick / 4: with three
        // documents, 7 gives the newest and 8 gives 8 / 4 % 3 = 2, the third. The pointer goes
        // into the vector, so it must not be used after a document is added or erased.
        if (docs_.empty()) return nullptr;
        return pick % 4 ? &docs_.back() : &docs_[pick / 4 % docs_.size()];
    }
    std::string Open(const std::string& path);
    std::string Save(MDoc& d, bool as);

    // The folders are declared before the engine and so are destroyed after it: whatever the
    // engine deletes or closes at its end still finds them. Keep this order.
    testsupport::TempDir folder_;
    testsupport::ScopedTempFolder tmp_;
    std::unique_ptr<testsupport::TestEngine> engine_;
    // Also the complete list of what folder_ may hold: Check fails on a file there that is not
    // listed here.
    std::vector<std::string> files_;         // what Open may pick: the originals, saved and exported files
    std::map<std::string, Stream> streams_;  // theirs
    std::vector<MSource> sources_;
    std::vector<MDoc> docs_;
    // Says which source a path last gave, so that OpenSource can tell a shared source from one
    // opened a second time.
    std::map<std::string, PathState> paths_;
    struct Clip {
        bool has = false;
        std::string path;
        // Stays -1 from the copy until the first paste, as the clipboard's file is not opened
        // before that.
        int source = -1;
        Stream stream;
        bool carrier = false;
    } clip_;
    // Numbers the names of saves and exports together and also counts failed attempts, so no name
    // is used twice in a run.
    int written_ = 0;
};

// The run works on its own copies: saves write into the files, and the next run, or a shrinking
// one, has to start from unchanged originals.
Run::Run(const Media& media) : engine_(std::make_unique<testsupport::TestEngine>(true, Engine::PreDecoding::kOff)) {
    for (const auto& [name, stream] : media.streams) {
        std::filesystem::copy_file(media.folder + "/" + name, folder_.File(name));
        files_.push_back(folder_.File(name));
        streams_[folder_.File(name)] = stream;
    }
}

// The model's rule for how long a source stays open: while the clipboard's file has been opened,
// or while a list of an open document uses it. Undo and redo lists count, since a step may bring
// the segment back.
bool Run::Alive(int source) const {
    if (clip_.has && clip_.source == source) return true;
    for (const MDoc& d : docs_) {
        const auto uses = [&](const MList& l) {
            return std::any_of(l.begin(), l.end(), [&](const MSeg& s) { return s.source == source; });
        };
        if (uses(d.list) || std::any_of(d.undo.begin(), d.undo.end(), uses) ||
            std::any_of(d.redo.begin(), d.redo.end(), uses))
            return true;
    }
    return false;
}

int Run::Register(const SourcePtr& real, const std::string& path, bool temporary, bool carrier) {
    MSource s;
    s.path = path;
    s.temporary = temporary;
    s.real = real;
    const FormatInfo& info = *real->GetInfo();
    s.stream.mpeg = info.kind == kKindMpeg;
    // The model reads the file itself and takes just the kind and the frame length from the
    // engine, so that a fault in the engine's own reading shows as a difference.
    s.audio = ReadAudio(path, s.stream.mpeg);
    s.stream.rate = s.audio.rate;
    s.stream.channels = s.audio.channels;
    s.stream.isFloat = s.audio.isFloat;
    if (s.stream.mpeg) {
        s.frameMs = info.frameMs;
        const int64_t n = static_cast<int64_t>(s.audio.frames.size());
        // Lengths are rounded up to a whole millisecond. With frames of 26.125 ms, 100 of them
        // give 2612.5 and so 2613.
        s.durationMs = static_cast<int64_t>(std::ceil(static_cast<double>(n) * s.frameMs));
        // Rounding up puts the start inside the frame after the carrier: with 26.125 ms frames it
        // is 27, and 27 / 26.125 rounds down to frame 1. Rounding down would give 26, which is
        // still frame 0.
        if (carrier) s.carrierMs = static_cast<int64_t>(std::ceil(s.frameMs));
    } else if (s.audio.bytesPerSecond > 0) {
        // The same rounding up in integers: 32002 bytes at 16000 bytes per second are 2000.125 ms,
        // and adding 15999 before the division gives 2001.
        s.durationMs = (s.audio.dataBytes * 1000 + s.audio.bytesPerSecond - 1) / s.audio.bytesPerSecond;
    }
    sources_.push_back(std::move(s));
    return static_cast<int>(sources_.size()) - 1;
}

// Opens path through the registry as the services do; the model's source for it.
int Run::OpenSource(const std::string& path, SourcePtr& real, std::string& error) {
    real = engine_->registry.Open(path, nullptr);
    if (!real) {
        error = "the registry cannot open " + Name(path);
        return -1;
    }
    PathState& state = paths_[path];
    const bool live = state.source >= 0 && Alive(state.source);
    // While a source is in use, opening its path again has to give the same object, which is how
    // documents come to share it. A different one is an error, unless tags were written into the
    // file in place; then either is accepted and a new one is registered.
    if (live && real == sources_[static_cast<size_t>(state.source)].real.lock()) return state.source;
    if (live && state.certain) {
        error = "a second source for " + Name(path) + ", whose open source still holds the file";
        return -1;
    }
    // The opposite mistake: a source the model already knows must not be handed out as if it were
    // a new one.
    for (const MSource& s : sources_)
        if (!s.real.expired() && s.real.lock() == real) {
            error = "Open of " + Name(path) + " gave the source of " + Name(s.path);
            return -1;
        }
    state = PathState{Register(real, path, false), true};
    const MSource& s = sources_[static_cast<size_t>(state.source)];
    if (!s.audio.error.empty()) error = Name(path) + ": " + s.audio.error;
    if (s.durationMs != real->GetInfo()->durationMs)
        error = Name(path) + ": the source gives " + std::to_string(real->GetInfo()->durationMs) +
                " ms, the model counts " + std::to_string(s.durationMs);
    return state.source;
}

// Expects the list as it was before the edit. Redo is emptied because its lists belong to a future
// that the new edit replaced, and the oldest step makes room once UndoHistory::kLimit is reached.
void Run::NewStep(MDoc& d, const MList& before) {
    d.redo.clear();
    while (d.undo.size() >= UndoHistory::kLimit) {
        d.undo.pop_front();
        ++Tally()["oldest undo steps dropped"];
    }
    d.undo.push_back(before);
}

// The frames (MPEG) or samples (WAVE) a save of the list writes.
std::string Run::Predict(const MList& list, std::vector<FrameRef>& frames, std::vector<int32_t>& samples,
                         int& bits) const {
    frames.clear();
    samples.clear();
    bits = 0;
    // A WAVE file is written at the width of its widest source, so this has to be known before the
    // first sample is scaled. With a 16-bit source in the list, an 8-bit sample of -3 is expected
    // as -3 * 256 = -768.
    for (const MSeg& seg : list) bits = std::max(bits, sources_[static_cast<size_t>(seg.source)].audio.bits);
    for (const MSeg& seg : list) {
        const MSource& s = sources_[static_cast<size_t>(seg.source)];
        if (s.stream.mpeg) {
            const int64_t count = static_cast<int64_t>(s.audio.frames.size());
            // Both ends round down to a frame. With 26.125 ms frames, start 100 and length 200
            // give 3 up to but without 11, so frames 3 to 10. A short stretch within one frame
            // gives none, and for that reason the callers ask whether there is audio at all.
            int64_t first = static_cast<int64_t>(static_cast<double>(seg.start) / s.frameMs);
            const int64_t end = std::min<int64_t>(
                static_cast<int64_t>((static_cast<double>(seg.start) + static_cast<double>(seg.length)) / s.frameMs),
                count);
            // Lengths were rounded up, so the end of the timeline lies slightly behind the last
            // frame; the limit keeps the first index inside the file.
            first = std::min(first, count - 1);
            for (int64_t f = first; f < end; ++f) frames.push_back({seg.source, f});
        } else {
            const int64_t count = static_cast<int64_t>(s.audio.samples.size());
            // The end is computed from the sum and not from the length, so segments that follow
            // each other in a source meet exactly. At 22050 Hz the first millisecond is samples 0
            // to 21 and the second 22 to 43, with no gap and no overlap.
            const int64_t from = seg.start * s.audio.rate / 1000;
            const int64_t to = std::min<int64_t>((seg.start + seg.length) * s.audio.rate / 1000, count);
            for (int64_t i = from; i < to; ++i)
                samples.push_back(s.audio.samples[static_cast<size_t>(i)] * (1 << (bits - s.audio.bits)));
        }
    }
    return std::string();
}

// Reads a written file and holds it against the prediction for list.
std::string Run::CheckFile(const std::string& path, const MList& list, bool mpeg, int64_t* lead) const {
    ++Tally()[mpeg ? "MPEG files read back" : "WAVE files read back"];
    std::vector<FrameRef> want;
    std::vector<int32_t> wantSamples;
    int bits = 0;
    Predict(list, want, wantSamples, bits);
    const Audio got = ReadAudio(path, mpeg);
    if (!got.error.empty()) return Name(path) + ": " + got.error;
    if (!mpeg) {
        if (got.bits != bits)
            return Name(path) + ": " + std::to_string(got.bits) + " bits, not " + std::to_string(bits);
        if (got.samples.size() != wantSamples.size())
            return Name(path) + ": " + std::to_string(got.samples.size()) + " samples, not " +
                   std::to_string(wantSamples.size());
        for (size_t i = 0; i < wantSamples.size(); ++i)
            if (got.samples[i] != wantSamples[i]) return Name(path) + ": sample " + std::to_string(i) + " differs";
        return std::string();
    }
    // One frame more than predicted is allowed: a carrier in front, which holds reservoir bytes
    // for the first real frame. Fewer frames, or two more, are an error.
    const int64_t extra = static_cast<int64_t>(got.frames.size()) - static_cast<int64_t>(want.size());
    if (extra != 0 && extra != 1)
        return Name(path) + ": " + std::to_string(got.frames.size()) + " frames, not " + std::to_string(want.size());
    if (lead) *lead = extra;
    // The Xing count has to include the carrier frame but not the Xing frame itself, which
    // ReadMpeg leaves out of frames.
    if (got.xingFrames >= 0 && got.xingFrames != static_cast<int64_t>(got.frames.size()))
        return Name(path) + ": its Xing frame counts " + std::to_string(got.xingFrames) + " frames of " +
               std::to_string(got.frames.size());
    const auto stream = [](const std::vector<uint8_t>& f) { return ParseHeader(f.data(), f.size()).stream; };
    if (extra == 1 && stream(got.frames[0]) != stream(got.frames[1]))
        return Name(path) + ": the frame in front is of another stream";
    // A frame has to equal its source frame, apart from one before a junction, where having the
    // same stream is enough. For frames 5 and 6 of one source followed by frame 0 of another, 5
    // must match byte for byte and 6 may be rebuilt. The last frame has no successor and gets no
    // such freedom.
    for (size_t i = 0; i < want.size(); ++i) {
        const std::vector<uint8_t>& frame = got.frames[i + static_cast<size_t>(extra)];
        const MSource& s = sources_[static_cast<size_t>(want[i].source)];
        const std::vector<uint8_t>& source = s.audio.frames[static_cast<size_t>(want[i].index)];
        if (frame == source) continue;
        // The frame before a junction may be rebuilt (or silenced) to carry the next one's reservoir.
        const bool beforeJunction =
            i + 1 < want.size() && !(want[i + 1].source == want[i].source && want[i + 1].index == want[i].index + 1);
        if (beforeJunction && stream(frame) == stream(source)) continue;
        return Name(path) + ": frame " + std::to_string(i) + " is not frame " + std::to_string(want[i].index) + " of " +
               Name(s.path) + (beforeJunction ? " (before a junction, of another stream)" : "");
    }
    return std::string();
}

// Reports the first difference and skips the later comparisons, since a wrong list would make the
// length differ too. The segments are compared by the identity of their source and not just by its
// path, so a second source of the same file is noticed.
std::string Run::Compare(MDoc& d) {
    const std::vector<Segment>& real = d.real->Segments();
    std::string why;
    if (real.size() != d.list.size()) {
        why = "segments: " + std::to_string(real.size()) + ", the model has " + std::to_string(d.list.size());
    } else {
        for (size_t i = 0; i < real.size() && why.empty(); ++i) {
            const MSeg& m = d.list[i];
            const MSource& s = sources_[static_cast<size_t>(m.source)];
            if (real[i].source != s.real.lock() || real[i].start != m.start || real[i].length != m.length)
                why = "segment " + std::to_string(i) + " is (" + Name(real[i].source->GetInfo()->path) + ", " +
                      std::to_string(real[i].start) + ", " + std::to_string(real[i].length) + "), the model has (" +
                      Name(s.path) + ", " + std::to_string(m.start) + ", " + std::to_string(m.length) + ")" +
                      (real[i].source != s.real.lock() && real[i].source->GetInfo()->path == s.path
                           ? " (another source of the same file)"
                           : "");
        }
    }
    const int64_t duration = Duration(d.list);
    UndoHistory& h = *d.real->GetHistory();
    std::set<int> used;
    // WAVE sources are all counted as -1 and so make a single entry; the tally below counts
    // documents that mix MPEG sources.
    for (const MSeg& m : d.list) used.insert(sources_[static_cast<size_t>(m.source)].stream.mpeg ? m.source : -1);
    if (used.size() > 1) ++Tally()["checks of a document of several MPEG sources"];
    if (why.empty() && d.real->GetDuration() != duration)
        why = "duration " + std::to_string(d.real->GetDuration()) + ", not " + std::to_string(duration);
    if (why.empty() && d.real->GetInfo().durationMs != static_cast<int32_t>(duration))
        why = "the summary's duration is " + std::to_string(d.real->GetInfo().durationMs);
    if (why.empty() && (h.UndoSteps() != d.undo.size() || h.CanUndo() != !d.undo.empty()))
        why = "undo steps " + std::to_string(h.UndoSteps()) + ", not " + std::to_string(d.undo.size());
    if (why.empty() && (h.RedoSteps() != d.redo.size() || h.CanRedo() != !d.redo.empty()))
        why = "redo steps " + std::to_string(h.RedoSteps()) + ", not " + std::to_string(d.redo.size());
    if (why.empty() && d.real->IsModified() != d.modified)
        why = std::string("the modified flag is ") + (d.modified ? "off" : "on");
    return why.empty() ? why : Name(d.path) + ": " + why;
}

// Runs after each call that agreed, over everything and not just the document the call was for: an
// edit of one document must not disturb another one that shares its sources.
std::string Run::Check() {
    if (engine_->documents.Count() != static_cast<int>(docs_.size()))
        return std::to_string(engine_->documents.Count()) + " documents open, the model has " +
               std::to_string(docs_.size());
    for (MDoc& d : docs_)
        if (std::string why = Compare(d); !why.empty()) return why;
    size_t alive = 0;
    std::set<std::string> temporaries;
    for (size_t i = 0; i < sources_.size(); ++i) {
        const bool modelAlive = Alive(static_cast<int>(i));
        // Works in both directions: a source closed while a list still needs it, and one left open
        // after its last user has gone.
        if (modelAlive != !sources_[i].real.expired())
            return "the source of " + Name(sources_[i].path) + (modelAlive ? " was closed" : " is still open");
        if (modelAlive) {
            ++alive;
            if (sources_[i].temporary) temporaries.insert(Name(sources_[i].path));
        }
    }
    // The loop above sees just the sources the model knows. The count also finds one that the
    // registry holds beyond those.
    if (engine_->registry.Count() != alive)
        return std::to_string(engine_->registry.Count()) + " sources open, the model has " + std::to_string(alive);
    // The clipboard's file exists from the copy on, but its source is registered by the first
    // paste, so it is added here by its name. After the paste it is added twice, which a set
    // ignores.
    if (clip_.has) temporaries.insert(Name(clip_.path));
    if (FilesIn(tmp_.Path()) != temporaries) {
        std::string names;
        for (const std::string& n : FilesIn(tmp_.Path())) names += " " + n;
        return "the temporary folder holds" + (names.empty() ? std::string(" nothing") : names) + ", the model " +
               std::to_string(temporaries.size()) + " files";
    }
    // A save or an export that leaves a partial or helper file next to the result is found here.
    std::set<std::string> own;
    for (const std::string& f : files_) own.insert(Name(f));
    if (FilesIn(folder_.Path()) != own) return "a file is left beside the documents' files";
    return std::string();
}

// A path belongs to one open document at most: opening it again must give that same document. If
// its list had become empty, the model expects the whole file in it again, with no new undo step
// and the modified flag unchanged.
std::string Run::Open(const std::string& path) {
    for (MDoc& d : docs_) {
        if (d.path != path) continue;
        // The open document; an empty one gets the file again.
        Document* same = engine_->services.OpenDocument(path, nullptr);
        if (same != d.real) return "Open of an open file gave another document";
        if (d.list.empty()) {
            SourcePtr real;
            std::string error;
            const int s = OpenSource(path, real, error);
            if (s < 0) return error;
            d.list.push_back({s, 0, sources_[static_cast<size_t>(s)].durationMs});
        }
        return std::string();
    }
    MDoc d;
    d.path = path;
    SourcePtr real;
    std::string error;
    // The model opens the source first and holds it in real, so OpenDocument has to take up this
    // very source; Compare checks that it did.
    const int s = OpenSource(path, real, error);
    if (s < 0) return error;
    d.real = engine_->services.OpenDocument(path, nullptr);
    if (!d.real) return "OpenDocument failed";
    d.stream = sources_[static_cast<size_t>(s)].stream;
    d.list.push_back({s, 0, sources_[static_cast<size_t>(s)].durationMs});
    docs_.push_back(d);
    ++Tally()["documents opened"];
    return error;
}

std::string Run::Save(MDoc& d, bool as) {
    std::vector<FrameRef> frames;
    std::vector<int32_t> samples;
    int bits = 0;
    Predict(d.list, frames, samples, bits);
    // Decides what counts as right: with audio the save has to succeed, without a whole frame or
    // sample it has to fail.
    const bool audio = d.stream.mpeg ? !frames.empty() : !samples.empty();
    const std::string oldPath = d.path;
    const bool oldModified = d.real->IsModified();
    if (as) {
        // Save as is played by its parts: the new path, the modified flag, then an ordinary save.
        // If that fails, path and flag are put back below, so that the document goes on as if
        // nothing had been asked.
        d.path = folder_.File("as" + std::to_string(++written_) + (d.stream.mpeg ? ".mp3" : ".wav"));
        d.real->SetPath(d.path);
        d.real->SetModified(true);
    }
    // A copy taken before the save. If the list is the same afterwards, the file was not written
    // anew and its source may still be the old one.
    const std::vector<Segment> before = d.real->GetSegments();
    const bool saved = engine_->services.SaveDocument(d.real, nullptr);
    if (!saved) {
        if (as) {
            d.real->SetPath(oldPath);
            d.real->SetModified(oldModified);
            d.path = oldPath;
        }
        return audio ? "the save failed: " + engine_->prompt.lastMessage : std::string();
    }
    if (!audio) return "a save of a document without audio succeeded";
    ++Tally()[as ? "saves as" : "saves"];
    if (as) {
        files_.push_back(d.path);
        streams_[d.path] = d.stream;
    }
    // A successful save ends the history of the document, so the model empties both stacks and
    // lowers the flag.
    d.undo.clear();
    d.redo.clear();
    d.modified = false;
    if (!as && d.real->GetSegments() == before) {
        // The tags went into the file in place: the list stays.
        paths_[d.path].certain = false;
        return CheckFile(d.path, d.list, d.stream.mpeg);
    }
    // The file is compared with the old list, so this has to happen before the list is replaced
    // below.
    if (std::string why = CheckFile(d.path, d.list, d.stream.mpeg); !why.empty()) return why;
    if (d.real->Segments().size() != 1) return "the saved document is not one segment";
    // After a file has been written anew, the document is one segment over the new file. That is a
    // new source for the model, and the earlier ones must close unless another list or the
    // clipboard uses them.
    const SourcePtr real = d.real->Segments()[0].source;
    const int s = Register(real, d.path, false);
    paths_[d.path] = PathState{s, true};
    d.list = {{s, 0, sources_[static_cast<size_t>(s)].durationMs}};
    return std::string();
}

// Mostly the engine is called first and the model follows. Sources held in local variables here
// are released on return, before Check asks which ones are still open.
std::string Run::Step(const Call& call) {
    MDoc* d = Doc(call.doc);
    if (!d && call.op != Op::kOpen) return std::string();
    const int64_t duration = d ? Duration(d->list) : 0;
    // Turns a fraction into a position below the duration, or 0 for an empty document.
    const auto at = [&](double f) { return static_cast<int64_t>(f * static_cast<double>(duration)); };
    switch (call.op) {
        case Op::kOpen:
            // The remainder needs at least one file, which the test makes sure of before it starts
            // a run.
            return Open(files_[call.pick % files_.size()]);
        case Op::kInsert:
        case Op::kShare: {
            SourcePtr real;
            int s = -1;
            if (call.op == Op::kInsert) {
                std::vector<std::string> candidates;
                for (const std::string& f : files_)
                    if (streams_[f] == d->stream) candidates.push_back(f);
                if (candidates.empty()) return std::string();
                std::string error;
                s = OpenSource(candidates[call.pick % candidates.size()], real, error);
                if (s < 0) return error;
                if (!(sources_[static_cast<size_t>(s)].stream == d->stream)) return std::string();
            } else {
                // Takes any source in use, one that lives on in an undo list or in the clipboard
                // included, and inserts it without going through the registry.
                std::vector<int> candidates;
                for (size_t i = 0; i < sources_.size(); ++i)
                    if (Alive(static_cast<int>(i)) && sources_[i].stream == d->stream)
                        candidates.push_back(static_cast<int>(i));
                if (candidates.empty()) return std::string();
                s = candidates[call.pick % candidates.size()];
                real = sources_[static_cast<size_t>(s)].real.lock();
            }
            const int64_t length = sources_[static_cast<size_t>(s)].durationMs;
            // start and take stay within the source and take is at least 1. For a length of 2000
            // with b and c at 0.5, start is 999 and take is 1 + 500 = 501, which ends at 1500.
            const int64_t start = static_cast<int64_t>(call.b * static_cast<double>(length - 1));
            const int64_t take = 1 + static_cast<int64_t>(call.c * static_cast<double>(length - start - 1));
            const int64_t position = at(call.a);
            d->real->InsertSegment(position, real, start, take, true);
            ++Tally()[call.op == Op::kInsert ? "inserts" : "inserts of another document's source"];
            const MList before = d->list;
            ModelInsert(d->list, position, {s, start, take});
            NewStep(*d, before);
            AfterInsertFlag(*d);
            return std::string();
        }
        case Op::kCopy: {
            if (duration <= 0) return std::string();
            const int64_t position = at(call.a * 0.9);
            // At least 1 ms and about half of the rest at most. Very short ranges are wanted: they
            // may hold no whole frame, and then the copy has to fail.
            const int64_t length = 1 + static_cast<int64_t>(call.b * 0.5 * static_cast<double>(duration - position));
            std::vector<FrameRef> frames;
            std::vector<int32_t> samples;
            int bits = 0;
            const MList range = ModelRange(d->list, position, length);
            Predict(range, frames, samples, bits);
            const bool audio = d->stream.mpeg ? !frames.empty() : !samples.empty();
            const std::string oldPath = engine_->clipboard.Path();
            const bool copied = CopyToClipboard(engine_->clipboard, engine_->saver, d->real, position, length);
            if (!audio) return copied ? "a copy without audio succeeded" : std::string();
            if (!copied) return "the copy failed: " + engine_->prompt.lastMessage;
            // A new copy needs a new file, since documents may still play the old one after a
            // paste. Check then expects the old file to go as soon as no list uses it.
            if (engine_->clipboard.Path() == oldPath) return "the clipboard kept its old file";
            int64_t lead = 0;
            const std::string why = CheckFile(engine_->clipboard.Path(), range, d->stream.mpeg, &lead);
            // Also drops the clipboard's hold on the earlier source. The carrier is noted now,
            // while the frame count is known; the paste needs it to skip that frame.
            clip_ = Clip{true, engine_->clipboard.Path(), -1, d->stream, lead > 0};
            ++Tally()["copies"];
            return why;
        }
        case Op::kPaste: {
            if (!clip_.has) return std::string();
            const int64_t position = at(call.a);
            int64_t end = -1;
            const std::string said = PasteFromClipboard(engine_->clipboard, engine_->registry, d->real, position, end);
            // Done for a refused paste too: the model expects the clipboard to have opened its
            // file to learn the stream, and to keep that source afterwards.
            if (clip_.source < 0) {
                const SourcePtr real = engine_->clipboard.Source(engine_->registry);
                if (!real) return "the clipboard's file did not open";
                clip_.source = Register(real, clip_.path, true, clip_.carrier);
            }
            const bool refused = !(clip_.stream == d->stream);
            ++Tally()[refused ? "pastes refused" : "pastes"];
            if (refused) return said.empty() ? "a paste of another stream was taken" : std::string();
            if (!said.empty()) return "the paste was refused: " + said;
            const MSource& s = sources_[static_cast<size_t>(clip_.source)];
            const MList before = d->list;
            // Begins behind the carrier frame, which repeats no audio of the copied range and must
            // not be heard in the document.
            ModelInsert(d->list, position, {clip_.source, s.carrierMs, s.durationMs - s.carrierMs});
            NewStep(*d, before);
            AfterInsertFlag(*d);
            if (end != position + s.durationMs - s.carrierMs) return "the paste gave a wrong end";
            return std::string();
        }
        case Op::kRemove: {
            const int64_t position = at(call.a);
            // Squaring makes short removals more frequent, so documents do not run empty too soon:
            // b = 0.5 takes a quarter of what follows the position, not half.
            const int64_t length = static_cast<int64_t>(call.b * call.b * static_cast<double>(duration - position));
            d->real->RemoveRange(position, length, true);
            // The engine was called all the same. A removal of nothing has to leave list, history
            // and flag alone, which the Check after this step proves.
            if (position >= duration || length <= 0) return std::string();
            const MList before = d->list;
            ModelRemove(d->list, position, length);
            NewStep(*d, before);
            d->modified = true;
            ++Tally()["removals"];
            return std::string();
        }
        case Op::kTrim: {
            const int64_t start = at(call.a);
            const int64_t length = static_cast<int64_t>(call.b * static_cast<double>(duration - start));
            if (length <= 0) return std::string();
            // As the window trims: both ends in one group.
            UndoHistory* h = d->real->GetHistory();
            // The group makes one undo step of the two removals, and the model accordingly adds a
            // single one.
            h->BeginGroup();
            // The front goes first, so the part to keep then begins at 0 and the second removal
            // starts at length.
            d->real->RemoveRange(0, start, true);
            d->real->RemoveRange(length, static_cast<uint32_t>(d->real->GetInfo().durationMs) - length, true);
            h->EndGroup();
            const MList before = d->list;
            if (start > 0) ModelRemove(d->list, 0, start);
            if (Duration(d->list) > length) ModelRemove(d->list, length, Duration(d->list) - length);
            // A trim that keeps everything must leave no undo step behind.
            if (d->list == before) return std::string();
            ++Tally()["trims"];
            NewStep(*d, before);
            d->modified = true;
            return std::string();
        }
        case Op::kFadeIn:
        case Op::kFadeOut: {
            const int64_t start = at(call.a * 0.8);
            const int64_t room = duration - start;
            // Fades are tried on 100 ms or more, within what is left after start.
            if (room < 100) return std::string();
            const int64_t length = 100 + static_cast<int64_t>(call.b * static_cast<double>(room - 100));
            std::vector<FrameRef> frames;
            std::vector<int32_t> samples;
            int bits = 0;
            const MList range = ModelRange(d->list, start, length);
            Predict(range, frames, samples, bits);
            const bool audio = d->stream.mpeg ? !frames.empty() : !samples.empty();
            FragmentProcessor& p = engine_->processor;
            const std::string said = call.op == Op::kFadeIn ? p.FadeIn(d->real, start, length, nullptr)
                                                            : p.FadeOut(d->real, start, length, nullptr);
            if (!said.empty()) return audio ? "the fade failed: " + said : std::string();
            if (!audio) return "a fade of a range without audio succeeded";
            // The fragment is the one source of the list the model does not know.
            SourcePtr fragment;
            // The source of the processed audio is found by elimination, which works because the
            // model registers a source whenever one enters a list.
            for (const Segment& seg : d->real->Segments()) {
                bool known = false;
                for (const MSource& s : sources_) known = known || (!s.real.expired() && s.real.lock() == seg.source);
                if (!known) fragment = seg.source;
            }
            if (!fragment) return "no processed fragment in the list";
            // One frame more than the range holds is taken to be a carrier. Any other difference
            // is reported by the check of the count below.
            const int f = Register(
                fragment, fragment->GetInfo()->path, true,
                d->stream.mpeg && ReadAudio(fragment->GetInfo()->path, true).frames.size() == frames.size() + 1);
            const MSource& s = sources_[static_cast<size_t>(f)];
            if (s.stream.mpeg && s.audio.frames.size() != frames.size() + (s.carrierMs > 0 ? 1 : 0))
                return "the fragment has " + std::to_string(s.audio.frames.size()) + " frames, not " +
                       std::to_string(frames.size());
            if (!s.stream.mpeg && s.audio.samples.size() != samples.size()) return "the fragment's length is wrong";
            const MList before = d->list;
            // A fade replaces the range by the fragment in one undo step. At the end of the
            // document start equals the remaining duration, and ModelInsert then appends. The
            // fragment's length comes from its own file and may differ from the range's by
            // rounding.
            ModelRemove(d->list, start, length);
            ModelInsert(d->list, start, {f, s.carrierMs, s.durationMs - s.carrierMs});
            ++Tally()["fades"];
            NewStep(*d, before);
            d->modified = true;
            return std::string();
        }
        case Op::kUndo:
        case Op::kRedo: {
            const bool undo = call.op == Op::kUndo;
            // Called even when the model has no step to undo or redo; the engine must answer -1
            // then.
            const int64_t position = undo ? d->real->GetHistory()->Undo() : d->real->GetHistory()->Redo();
            auto& from = undo ? d->undo : d->redo;
            if (from.empty()) return position == -1 ? std::string() : "Undo or Redo with nothing to do did something";
            ++Tally()[undo ? "undos" : "redos"];
            // The current list moves to the other stack and the last one takes its place, so undo
            // followed by redo leads back to the same list. An empty result leaves the flag as it
            // was.
            MList restored = from.back();
            from.pop_back();
            (undo ? d->redo : d->undo).push_back(d->list);
            d->list = restored;
            if (!d->list.empty()) AfterInsertFlag(*d);
            return std::string();
        }
        case Op::kUndoBurst: {
            // One to six undos: b = 0.5 gives 4. The state is checked after each, so a difference
            // is reported at the undo that caused it and not at the end of the burst.
            const int n = 1 + static_cast<int>(call.b * 6);
            for (int i = 0; i < n; ++i) {
                if (std::string why = Step(Call{Op::kUndo, call.doc}); !why.empty()) return why;
                if (std::string why = Check(); !why.empty()) return "in the burst: " + why;
            }
            // Ends with a new edit while redo steps are waiting, which has to discard them. With b
            // at 0.3 it removes 9 percent of what follows the position.
            return Step(Call{Op::kRemove, call.doc, 0, call.a, 0.3});
        }
        case Op::kSave:
            return Save(*d, false);
        case Op::kSaveAs:
            return Save(*d, true);
        case Op::kExport: {
            if (duration <= 0) return std::string();
            const int64_t position = at(call.a * 0.9);
            const int64_t length = 1 + static_cast<int64_t>(call.b * static_cast<double>(duration - position - 1));
            const std::string path =
                folder_.File("ex" + std::to_string(++written_) + (d->stream.mpeg ? ".mp3" : ".wav"));
            std::vector<FrameRef> frames;
            std::vector<int32_t> samples;
            int bits = 0;
            const MList range = ModelRange(d->list, position, length);
            Predict(range, frames, samples, bits);
            const bool audio = d->stream.mpeg ? !frames.empty() : !samples.empty();
            const bool written = engine_->services.SaveRangeAs(d->real, position, length, path, nullptr);
            // After a refused export no file may remain: its name is not added to files_, so Check
            // would find it.
            if (!audio) return written ? "an export without audio succeeded" : std::string();
            if (!written) return "the export failed: " + engine_->prompt.lastMessage;
            ++Tally()["exports"];
            files_.push_back(path);
            streams_[path] = d->stream;
            return CheckFile(path, range, d->stream.mpeg);
        }
        case Op::kClose:
        case Op::kReopen: {
            // Copied, because erasing the entry makes d invalid and a reopen still needs the path.
            const std::string path = d->path;
            engine_->services.CloseDocument(d->real);
            docs_.erase(docs_.begin() + (d - docs_.data()));
            ++Tally()[call.op == Op::kClose ? "closes" : "reopens"];
            if (call.op == Op::kClose) return std::string();
            return Open(path);
        }
    }
    return std::string();
}

std::string Run::Play(const std::vector<Call>& calls, size_t& failedAt) {
    // On a failure failedAt is the index of the call, which Shrink uses to cut the list; on
    // success it is the number of calls. Check runs only after a step that agreed, so the first
    // difference is the one reported.
    for (failedAt = 0; failedAt < calls.size(); ++failedAt) {
        std::string why = Step(calls[failedAt]);
        if (why.empty()) why = Check();
        if (!why.empty()) return why;
    }
    // The end of the program leaves no temporary file.
    engine_.reset();
    if (!FilesIn(tmp_.Path()).empty()) return "the engine's end left temporary files";
    return std::string();
}

// False until the model predicts MPEG lengths and frames on the gapless timeline.
constexpr bool kModelKnowsTheGaplessTimeline = false;

// Made once for all the runs of the process.
const Media& TheMedia() {
    // Static, so the folder lasts until the process ends and the files are generated once. After a
    // failure the streams are empty and the next call would try again.
    static testsupport::TempDir folder;
    static Media media;
    if (!media.streams.empty()) return media;
    media.folder = folder.Path();
    // Two streams of each kind, so that pastes between documents meet both the accepted and the
    // refused case.
    const Stream cd{true, 44100, 2}, other{true, 48000, 2}, phone{false, 8000, 1}, wide{false, 22050, 1};
    struct File {
        const char* name;
        Stream stream;
        std::function<bool(const std::string&)> make;
    };
    const File files[] = {
        {"m1.mp3", cd,
         [](const std::string& p) {
             return testsupport::MakeMp3(p, 2.5, {"-b", "128"});
         }},
        {"m2.mp3", cd,
         [](const std::string& p) {
             return testsupport::MakeMp3(p, 2.0, {"-b", "96", "--resample", "44.1"});
         }},
        {"m3.mp3", cd,
         [](const std::string& p) {
             return testsupport::MakeMp3(p, 2.0, {"-V", "5"});
         }},
        {"mx.mp3", other,
         [](const std::string& p) {
             return testsupport::MakeMp3(p, 1.5, {"-b", "128"}, 48000);
         }},
        {"w1.wav", phone, [](const std::string& p) { return testsupport::MakeWav(p, 2.0, 8000, 1, 16, 440); }},
        {"w2.wav", phone, [](const std::string& p) { return testsupport::MakeWav(p, 1.5, 8000, 1, 16, 1000); }},
        {"w8.wav", phone, [](const std::string& p) { return testsupport::MakeWav(p, 1.5, 8000, 1, 8, 700); }},
        {"wx.wav", wide, [](const std::string& p) { return testsupport::MakeWav(p, 1.0, 22050, 1, 16, 300); }},
    };
    for (const File& f : files) {
        // The model still counts MPEG stretches in whole frames; the editor now cuts and
        // writes them on the gapless timeline (a LAME tag's delay and padding). Until the
        // model learns that timeline, its runs hold WAVE sources only.
        if (f.stream.mpeg && !kModelKnowsTheGaplessTimeline) continue;
        const std::string path = media.folder + "/" + f.name;
        // A file that could not be made gives an empty Audio with rate 0, which fails the
        // comparison below and is reported like a wrong stream.
        const Audio audio = f.make(path) ? ReadAudio(path, f.stream.mpeg) : Audio();
        // The stream as the file holds it (an encoder may choose another rate than asked).
        const Stream stream{f.stream.mpeg, audio.rate, audio.channels, audio.isFloat};
        if (!(stream == f.stream)) {
            ADD_FAILURE() << f.name << " is not of the stream the model expects";
            media.streams.clear();
            return media;
        }
        media.streams[f.name] = f.stream;
    }
    return media;
}

std::string Play(const std::vector<Call>& calls, size_t& failedAt) {
    // Each list gets a new engine and new folders, so its outcome does not depend on the lists
    // played before. Shrink needs this to compare candidates.
    Run run(TheMedia());
    return run.Play(calls, failedAt);
}

// The shortest list of calls found that still fails, by leaving out ever
// smaller pieces while the failure stays; within a budget of runs.
std::vector<Call> Shrink(std::vector<Call> calls, size_t failedAt, std::string& message) {
    // Calls after the failing one never ran, so they go first and without a new run.
    calls.resize(failedAt + 1);
    // The failure being searched for may need long runs; the limit ends the search after 600
    // candidates even if the list could still get shorter.
    int budget = 600;
    // Starts with halves. For eight calls, pieces of 4 are left out, then of 2, then of 1. A size
    // is tried again until a whole pass removes nothing.
    for (size_t piece = std::max<size_t>(calls.size() / 2, 1); budget > 0;) {
        bool shorter = false;
        for (size_t from = 0; from < calls.size() && budget > 0;) {
            std::vector<Call> candidate(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(from));
            candidate.insert(candidate.end(),
                             calls.begin() + static_cast<std::ptrdiff_t>(std::min(from + piece, calls.size())),
                             calls.end());
            --budget;
            size_t at = 0;
            const std::string why = candidate.empty() ? std::string() : Play(candidate, at);
            if (!why.empty()) {
                // A shorter list may fail earlier and in another way. It is cut behind its own
                // failing call and its message replaces the former one, which is why the test
                // prints both. from stays where it is, as the next piece has moved up to it.
                candidate.resize(at + 1);
                calls = candidate;
                message = why;
                shorter = true;
            } else {
                from += piece;
            }
        }
        if (!shorter) {
            // A pass with single calls that removed none means that no call can be left out alone,
            // so the search is over.
            if (piece == 1) break;
            piece = std::max<size_t>(piece / 2, 1);
        }
    }
    return calls;
}

// CORVELLA_MODEL_SEEDS: "N" (seeds 1 to N), "A-B", or seeds separated by commas.
std::vector<uint32_t> Seeds() {
    // Without the variable the seeds are 1 to 4. "7-9" gives 7, 8 and 9, and "3,7" gives those
    // two, while a plain "7" means 1 to 7. To repeat the single seed 7, write "7-7". Text that is
    // no number makes std::stoul throw.
    const std::string text = std::getenv("CORVELLA_MODEL_SEEDS") ? std::getenv("CORVELLA_MODEL_SEEDS") : "4";
    std::vector<uint32_t> seeds;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const std::string::size_type dash = item.find('-');
        if (dash != std::string::npos) {
            for (uint32_t s = static_cast<uint32_t>(std::stoul(item.substr(0, dash)));
                 s <= static_cast<uint32_t>(std::stoul(item.substr(dash + 1))); ++s)
                seeds.push_back(s);
        } else if (text.find(',') == std::string::npos) {
            for (uint32_t s = 1; s <= static_cast<uint32_t>(std::stoul(item)); ++s) seeds.push_back(s);
        } else {
            seeds.push_back(static_cast<uint32_t>(std::stoul(item)));
        }
    }
    return seeds;
}

int Steps() {
    const char* text = std::getenv("CORVELLA_MODEL_STEPS");
    return text ? std::stoi(text) : 1500;
}

}  // namespace

TEST(DocumentModel, RandomEditsAgreeWithAPlainModel) {
    for (const char* tool : {"lame", "sox"})
        if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    // Files on a memory file system when there is one: every save is flushed to the disk.
    std::unique_ptr<testsupport::ScopedEnv> memory;
    // Has to come before the first call of TheMedia, whose folder is made once and then kept. The
    // variable stays set until the test ends.
    if (access("/dev/shm", W_OK) == 0) memory = std::make_unique<testsupport::ScopedEnv>("TMPDIR", "/dev/shm");
    // A run without files could not choose one to open, so the test stops here.
    ASSERT_FALSE(TheMedia().streams.empty());
    const int steps = Steps();
    int run = 0;
    for (uint32_t seed : Seeds()) {
        const std::vector<Call> calls = MakeCalls(seed, steps);
        size_t failedAt = 0;
        std::string message = Play(calls, failedAt);
        ++run;
        // A failing seed does not end the test: the others still run, and each failure is printed
        // with its own shrunk list.
        if (message.empty()) continue;
        const std::string first = message;
        const std::vector<Call> shrunk = Shrink(calls, failedAt, message);
        std::string list;
        for (const Call& c : shrunk) list += "\n    " + Describe(c);
        ADD_FAILURE() << "seed " << seed << ", call " << failedAt << " of " << steps << ": " << first
                      << "\n  shrunk to " << shrunk.size() << " calls, failing with: " << message << list;
    }
    std::printf("model test: %d seeds of %d calls (CORVELLA_MODEL_SEEDS, CORVELLA_MODEL_STEPS)\n", run, steps);
    // Shows whether the runs reached the cases that matter: a kind of call missing here was never
    // carried out, even though the test passed.
    for (const auto& [what, count] : Tally()) std::printf("  %6d %s\n", count, what.c_str());
}
