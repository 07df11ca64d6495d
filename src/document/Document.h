// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/ChapterList.h"
#include "document/Segment.h"
#include "document/UndoHistory.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/GraphPoint.h"

class DocumentViewState;

// One open file as the user edits it: an ordered list of segments over
// source files, never audio data. Every edit rewrites only the list, so edits,
// undo and redo cost time in proportion to the number of segments, not to the
// audio length. Audio is written only when the document is saved (DocumentSaver).
//
// Positions and lengths are milliseconds. A position is document time (0 is
// the start of the first segment); a segment's start is source time.
//
// The summary in GetInfo(): duration (low 32 bits of the sum of the lengths),
// byte size (sum of SegmentByteSize), the VBR flag (any source VBR) and the
// format fields of the first segment's source, recomputed after every change.
// When an insert leaves exactly one segment the summary is instead a copy of
// that source's own FormatInfo, keeping the document's path and display name.
//
// Sources: each segment holds its source, and so does every undo and redo
// step through its copy of the list. A source closes (and its file goes, when
// it is temporary) with its last holder, whoever that is: no edit needs to
// know who else uses it.
//
// GUI thread only. The player and the pre-decoder work on copies (GetSegments).
class Document {
public:
    explicit Document(int id);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // ---- edits ----
    // The source is taken by value: the edit holds it until the list does,
    // whatever the snapshot it pushes lets go of.
    void AppendSegment(SourcePtr source, int64_t start, int64_t length, bool withUndo);
    // Inserts a stretch of a source at a document position: at a segment
    // boundary it goes before the segment that starts there; at or beyond the
    // duration (or at a negative position) it is appended. Ignored for a null
    // source or a negative start or length. With undo: a "Paste" snapshot.
    // The chapters move with it (ChapterList::Inserted); the first stretch of
    // an empty document brings the source's own chapters of that stretch.
    void InsertSegment(int64_t position, SourcePtr source, int64_t start, int64_t length, bool withUndo);
    // Deletes a document range; ignored for a negative position, a length of
    // 0 or less, or a position at or after the end (no snapshot then either).
    // With undo: a "Remove" snapshot.
    void RemoveRange(int64_t position, int64_t length, bool withUndo);
    // Deletes one segment (ignored for an index outside the list).
    void RemoveSegmentAt(int index);
    // Empties the list and the chapters. Does not mark the document modified.
    void ClearSegments();
    // Pushes a snapshot of the current list onto the undo history.
    void PushUndo(const std::string& label);

    // ---- queries ----
    std::vector<Segment> GetSegments() const { return segments_; }
    const std::vector<Segment>& Segments() const { return segments_; }
    // The stretches that play exactly the range [position, position + length).
    std::vector<Segment> GetSegmentsInRange(int64_t position, int64_t length) const;
    // The distinct non-null sources, in order of first use.
    std::vector<SourcePtr> GetSources() const;
    // Bytes a segment occupies in its source file (0 for unknown sources).
    static int64_t SegmentByteSize(const Segment& segment);
    // True for an empty list; false when a segment has no source; else true
    // when all sources have the same format kind.
    bool SameFormatKind() const;
    // The format a save of the whole document writes: MPEG, the document's
    // own summary; WAVE, the first source's format with the largest channel
    // count, sample rate and sample width over all sources, 32-bit float
    // (formatTag 3) when all are float, else integer PCM. False otherwise.
    bool GetCommonFormat(FormatInfo& out) const;
    // Appends exactly count waveform points for the document range [from, to)
    // (fewer only when a source gives fewer), asking each segment's source for
    // its share. False, and nothing done, for a negative or empty range.
    bool GetGraph(int64_t from, int64_t to, GraphPointList& points, int64_t count, double msPerPoint);
    // Sum of the segment lengths (the full-width duration).
    int64_t GetDuration() const { return duration_; }

    // ---- chapters, in document time ----
    const std::vector<Chapter>& Chapters() const { return chapters_.Items(); }
    // Replaces them (a document made for a range or a join, chapters loaded);
    // those that reach past the end are cut to it.
    void SetChapters(std::vector<Chapter> chapters);
    // The chapters of a range, cut to it and moved to its start.
    std::vector<Chapter> ChaptersInRange(int64_t position, int64_t length) const {
        return chapters_.Slice(position, length);
    }

    // ---- summary, names, flags ----
    // Copies the fourteen tag texts and the file whose other frames go with them.
    void CopyTags(const FormatInfo& from);
    void SetPath(const std::string& path) { info_.path = path; }
    void SetName(const std::string& name) { info_.fileName = name; }
    const std::string& GetPath() const { return info_.path; }
    const std::string& GetName() const { return info_.fileName; }
    void SetModified(bool modified) { modified_ = modified; }
    bool IsModified() const { return modified_; }
    int GetId() const { return id_; }
    FormatInfo& GetInfo() { return info_; }
    const FormatInfo& GetInfo() const { return info_; }
    UndoHistory* GetHistory() { return history_.get(); }
    DocumentViewState* GetViewState() const { return viewState_; }
    void SetViewState(DocumentViewState* state) { viewState_ = state; }

    // True when the list refers to source.
    bool Uses(const IFormatController* source) const;

private:
    friend class UndoHistory;
    // Puts a whole list back (undo, redo) as appending it segment by segment
    // would, in one pass, with its chapters; the tag texts stay the document's own.
    void RestoreSegments(const std::vector<Segment>& segments, const ChapterList& chapters);
    void AfterInsert();
    void Recompute();

    int id_;
    DocumentViewState* viewState_ = nullptr;  // owned by the document list
    FormatInfo info_;
    std::vector<Segment> segments_;
    ChapterList chapters_;
    int64_t duration_ = 0;
    bool modified_ = false;
    std::unique_ptr<UndoHistory> history_;
};
