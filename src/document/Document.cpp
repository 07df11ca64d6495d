// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Document.h"

#include <algorithm>
#include <unordered_set>

#include "engine/formats/FormatController.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

// Holds a document as a list of segments, each a stretch of a source given by start and length in
// milliseconds, so an edit rearranges the list and leaves the source audio alone. Inserting and
// removing adjust chapters_ first, while the list and duration_ still describe the old state, then
// change the list, and AfterInsert or Recompute brings duration_ and info_ into line. PushUndo
// saves the state before an edit, and RestoreSegments puts a segment list and its chapters back.
Document::Document(int id) : id_(id), history_(std::make_unique<UndoHistory>(this)) {}

Document::~Document() = default;

void Document::AppendSegment(SourcePtr source, int64_t start, int64_t length, bool withUndo) {
    InsertSegment(-1, std::move(source), start, length, withUndo);
}

// A negative position, or one at or past the end, means append. A null source or a negative start
// or length returns before an undo step is pushed.
void Document::InsertSegment(int64_t position, SourcePtr source, int64_t start, int64_t length, bool withUndo) {
    if (!source || start < 0 || length < 0) return;
    // The segment holds the source from here on: the undo push below may drop
    // the last other holder (a redo step), and the source must outlive that.
    const Segment added{std::move(source), start, length};
    // The snapshot must be taken before chapters_ and segments_ change, or undo would bring back
    // the edited state.
    if (withUndo) PushUndo("Paste");
    if (segments_.empty()) {
        // A file opened: its chapters come with it, those of this stretch.
        chapters_.Set(ChapterList(added.source->GetInfo()->chapters).Slice(start, length));
    } else {
        // An append counts as an insert at duration_, so a chapter that ends there grows over the
        // new audio. Chapters of the pasted source are not taken over.
        chapters_.Inserted(position < 0 || position >= duration_ ? duration_ : position, length);
    }
    if (position < 0 || position >= duration_) {
        if (length > 0) segments_.push_back(added);  // a zero-length segment is never kept
    } else {
        // p is the insert position counted from the start of the current segment. With segments of
        // 3000 and 5000 ms and position 4000, p is 1000 at the second, which splits into 1000 ms,
        // the added piece and 4000 ms.
        int64_t p = position;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const Segment seg = segments_[i];
            // The strict comparison sends a position on a boundary to the next segment with p at
            // 0, so no empty head is made.
            if (seg.length > p) {
                std::vector<Segment> parts;
                if (p > 0) parts.push_back({seg.source, seg.start, p});
                if (length > 0) parts.push_back(added);
                if (seg.length - p > 0) parts.push_back({seg.source, seg.start + p, seg.length - p});
                segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(i));
                segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
                break;
            }
            p -= seg.length;
        }
    }
    AfterInsert();
}

// One segment left: the document takes that source's whole record (format
// and tags), keeping its own path and name and its modified flag. When the
// segment is only part of its source (an undo back to a trimmed list), the
// duration and byte size are the segment's, not the whole source's.
void Document::AfterInsert() {
    if (segments_.size() == 1) {
        // Path and name are saved first because the assignment below overwrites the whole record.
        std::string path = info_.path, name = info_.fileName;
        const FormatInfo& source = *segments_[0].source->GetInfo();
        info_ = source;
        info_.chapters.clear();  // the document's own are chapters_, in document time
        info_.path = path;
        info_.fileName = name;
        duration_ = segments_[0].length;
        if (segments_[0].start != 0 || segments_[0].length != source.durationMs) Recompute();
    } else {
        Recompute();
        modified_ = true;
    }
}

void Document::RemoveRange(int64_t position, int64_t length, bool withUndo) {
    if (position < 0 || length <= 0 || position >= duration_) return;
    if (withUndo) PushUndo("Remove");
    // The length is cut to the document's end for the chapters; the segment loop needs no such
    // cut, as it runs out of segments there.
    chapters_.Removed(position, std::min(length, duration_ - position));
    // p is the range's start counted from the current segment's start, and is negative once the
    // range began earlier. Removing 5000 ms at 2000 from three segments of 3000 shortens the first
    // to 2000, empties the second (p -1000) and takes 1000 off the front of the third (p -4000).
    int64_t p = position;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        Segment& seg = segments_[i];
        // The length is kept because the code below may shorten the segment, and p has to step by
        // the old one.
        const int64_t oldLength = seg.length;
        if (seg.source && seg.length > p) {
            const int64_t e = p + length;
            if (seg.length < e) {
                seg.length = p < 0 ? 0 : p;  // the range goes on past this segment
            } else {
                // The range ends inside this segment: keep its tail.
                Segment tail{seg.source, seg.start + e, seg.length - e};
                if (p < 0) {
                    seg = tail;
                } else {
                    seg.length = p;
                    // The insert can move the vector's storage and leave seg dangling, so seg is
                    // changed before it and the loop ends right after.
                    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
                }
                break;
            }
        }
        p -= oldLength;
    }
    segments_.erase(std::remove_if(segments_.begin(), segments_.end(), [](const Segment& s) { return s.length == 0; }),
                    segments_.end());
    Recompute();
    modified_ = true;
}

// No undo step is pushed here; a caller that wants one must call PushUndo first.
void Document::RemoveSegmentAt(int index) {
    if (index < 0 || index >= static_cast<int>(segments_.size())) return;
    int64_t at = 0;
    for (int i = 0; i < index; ++i) at += segments_[static_cast<std::size_t>(i)].length;
    // This must come before the erase, as it reads the length of the segment that goes.
    chapters_.Removed(at, segments_[static_cast<std::size_t>(index)].length);
    segments_.erase(segments_.begin() + index);
    Recompute();
    modified_ = true;
}

void Document::ClearSegments() {
    segments_.clear();
    chapters_.Set({});
    Recompute();
}

// The snapshot carries segments, chapters and ReplayGain values, but no tag texts or modified
// flag. Call it before the change it is to undo.
void Document::PushUndo(const std::string& label) {
    UndoSnapshot snapshot;
    snapshot.segments = segments_;
    snapshot.chapters = chapters_;
    snapshot.replayGain = info_.replayGain;
    snapshot.label = label;
    history_->Push(std::move(snapshot));
}

void Document::SetChapters(std::vector<Chapter> chapters) {
    chapters_.Set(std::move(chapters));
    // Slicing from 0 keeps the times and cuts the chapters to the document: in one of 10000 ms,
    // 8000-12000 becomes 8000-10000. It relies on duration_ being up to date.
    chapters_ = ChapterList(chapters_.Slice(0, duration_));
}

void Document::RestoreSegments(const std::vector<Segment>& segments, const ChapterList& chapters) {
    // AfterInsert may replace info_ with the source's record, so the present tag texts are set
    // aside first.
    FormatInfo tags = info_;
    segments_.clear();
    for (const Segment& s : segments)
        if (s.source && s.start >= 0 && s.length > 0) segments_.push_back(s);
    // AfterInsert would set the modified flag for an empty list; this way the flag stays as it
    // was.
    if (segments_.empty()) {
        Recompute();
    } else {
        AfterInsert();
    }
    // Undo restores the segment list (and the history the ReplayGain values): tag texts the user edited stay.
    CopyTagTexts(info_, tags);
    chapters_ = chapters;
}

void Document::Recompute() {
    // The format fields come from the first segment's source. With no segments they keep their
    // last values, while duration and size fall to 0.
    if (!segments_.empty() && segments_[0].source) {
        const FormatInfo& s = *segments_[0].source->GetInfo();
        info_.channels = s.channels;
        info_.channelModeText = s.channelModeText;
        info_.kind = s.kind;
        info_.layer = s.layer;
        info_.versionNumber = s.versionNumber;
        info_.versionText = s.versionText;
        info_.sampleRate = s.sampleRate;
        info_.averageBitrate = s.averageBitrate;
    }
    int64_t total = 0, bytes = 0;
    int vbr = 0;
    for (const Segment& s : segments_) {
        total += s.length;
        bytes += SegmentByteSize(s);
        if (s.source && s.source->GetInfo()->vbr) vbr = 1;
    }
    duration_ = total;
    // Only the low 32 bits fit in the record, so a total above 2147483647 ms does not survive
    // here; duration_ holds the full value.
    info_.durationMs = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(total) & 0xFFFFFFFFu));
    info_.fileSize = bytes;
    info_.vbr = vbr;
}

// Returns cut copies and leaves segments_ as it is. From segments of 3000 and 5000 ms, 3000 ms at
// 2000 gives the last 1000 of the first and the first 2000 of the second. A range running past the
// end gives what there is.
std::vector<Segment> Document::GetSegmentsInRange(int64_t position, int64_t length) const {
    std::vector<Segment> result;
    if (position < 0 || length <= 0) return result;
    int64_t p = position;
    int64_t wanted = length;
    bool started = false;
    for (Segment seg : segments_) {
        if (!started) {
            if (seg.length > p) {
                seg.start += p;
                seg.length -= p;
                started = true;
            } else {
                p -= seg.length;
                continue;
            }
        }
        if (seg.length >= wanted) {
            seg.length = wanted;
            result.push_back(seg);
            break;
        }
        result.push_back(seg);
        wanted -= seg.length;
    }
    return result;
}

// Each source appears once, in order of first use, however many segments share it.
std::vector<SourcePtr> Document::GetSources() const {
    std::vector<SourcePtr> sources;
    std::unordered_set<const IFormatController*> seen;
    for (const Segment& s : segments_)
        if (s.source && seen.insert(s.source.get()).second) sources.push_back(s.source);
    return sources;
}

int64_t Document::SegmentByteSize(const Segment& segment) {
    if (!segment.source) return 0;
    const FormatInfo& info = *segment.source->GetInfo();
    if (info.kind == kKindWave) {
        const int64_t block = int64_t(info.channels) * info.bitsPerSample / 8;
        // The frames the export copies: from the start's frame to the end's.
        const int64_t first = segment.start * info.sampleRate / 1000;
        const int64_t from = first * block + info.dataOffset;
        // Both ends are rounded down to a frame and then subtracted, so adjoining segments neither
        // lose nor repeat a frame. At 44100 Hz, 9 to 10 ms runs from frame 396 to 441, which is 45
        // frames, where 1 ms alone would round to 44.
        const int64_t size = ((segment.start + segment.length) * info.sampleRate / 1000 - first) * block;
        // The size is limited to the bytes the file has, and is 0 if the segment starts beyond
        // them.
        if (from > info.fileSize) return 0;
        if (from + size > info.fileSize) return info.fileSize - from;
        return size;
    }
    if (info.kind == kKindMpeg) {
        const CMP3Info* index = segment.source->FrameIndex();
        Mp3Controller* mpeg = segment.source->Mpeg();
        int64_t first = 0, end = 0;
        if (!index || !mpeg || !mpeg->FramesOfRange(segment.start, segment.length, first, end)) return 0;
        const int64_t last = std::min(end, index->GetFrameCount() - 1);
        if (first >= last) return 0;
        // The size is the distance between two frame offsets, which also holds when frames differ
        // in size. If the index, the controller or an offset is not available, the segment counts
        // as 0 bytes.
        const int64_t a = index->GetFrameOffset(first), b = index->GetFrameOffset(last);
        if (a < 0 || b < 0 || b < a) return 0;
        return b - a;
    }
    return 0;
}

bool Document::SameFormatKind() const {
    for (const Segment& s : segments_) {
        if (!s.source) return false;
        // The first pass has already checked the front segment's source for null, so later passes
        // can read through it. An empty list counts as the same kind.
        if (s.source->GetInfo()->kind != segments_.front().source->GetInfo()->kind) return false;
    }
    return true;
}

// MPEG documents give their own record as it stands. For wave sources the first one's record is
// the base and the largest channels, rate and depth win: 44100 Hz 16-bit mono with 48000 Hz 24-bit
// stereo gives 48000 Hz 24-bit stereo.
bool Document::GetCommonFormat(FormatInfo& out) const {
    if (!SameFormatKind()) return false;
    if (info_.kind == kKindMpeg) {
        out = info_;
        return true;
    }
    if (info_.kind != kKindWave) return false;
    bool first = true;
    bool allFloat = true;
    for (const SourcePtr& source : GetSources()) {
        if (!source->Wave()) return false;
        const FormatInfo& s = *source->GetInfo();
        allFloat = allFloat && s.formatTag == 3 && s.bitsPerSample == 32;
        if (first) {
            out = s;
            first = false;
        } else {
            out.channels = std::max(out.channels, s.channels);
            out.sampleRate = std::max(out.sampleRate, s.sampleRate);
            out.bitsPerSample = std::max(out.bitsPerSample, s.bitsPerSample);
        }
    }
    // Float sources stay float (samples beyond full scale included); any
    // integer source among them makes the whole save integer PCM.
    out.formatTag = allFloat ? 3 : 1;
    // Without a source there is no common format.
    return !first;
}

bool Document::GetGraph(int64_t from, int64_t to, GraphPointList& points, int64_t count, double msPerPoint) {
    if (from < 0 || to <= 0 || from >= to) return false;
    // a and b are the range's ends counted from the current segment's start, so both fall by its
    // length at each step.
    int64_t a = from, b = to;
    const std::size_t before = points.size();
    bool result = false;
    for (const Segment& seg : segments_) {
        if (seg.source && seg.length > a) {
            const int64_t s = a > 0 ? seg.start + a : seg.start;
            // Only points added by this call count; what the caller's list already held is left
            // out.
            const int64_t collected = static_cast<int64_t>(points.size() - before);
            int64_t end, share;
            const bool last = seg.length >= b;
            if (!last) {
                end = seg.start + seg.length;
                // A segment gets points in proportion to its time, rounded down, and the last one
                // gets what remains. For 100 points over 1000 and 2000 ms the shares are 33 and,
                // if all of those came, 67.
                share = count * (end - s) / (to - from);
            } else {
                end = seg.start + b;
                share = count - collected;
            }
            // The last segment asked decides the result. The share is kept from going below 0 in
            // case earlier segments gave more points than they were asked for.
            result = seg.source->GetGraphData(s, end, points, std::max<int64_t>(share, 0), msPerPoint);
            if (last) break;
        }
        a -= seg.length;
        b -= seg.length;
    }
    return result;
}

void Document::CopyTags(const FormatInfo& from) { CopyTagTexts(info_, from); }

// Compares by identity, so another source opened from the same file does not match.
bool Document::Uses(const IFormatController* source) const {
    for (const Segment& s : segments_)
        if (s.source.get() == source) return true;
    return false;
}
