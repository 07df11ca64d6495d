// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "document/ChapterList.h"
#include "document/Segment.h"
#include "engine/formats/FormatInfo.h"

class Document;

// One undo or redo step: a copy of a document's segment list (never audio)
// of its chapters, and of its ReplayGain values, which a loudness normalize sets with the audio.
struct UndoSnapshot {
    std::vector<Segment> segments;
    ChapterList chapters;
    ReplayGainTags replayGain;
    std::string label;  // "Paste" or "Remove"; kept, shown nowhere
    int group = -1;     // snapshots of one group are undone and redone together
};

// Undo and redo of one document. At most 20 undo steps are kept, a step being
// a group of snapshots (a trim is one step of two): the oldest steps go whole,
// never half a trim. The redo stack is unbounded and is cleared by every new
// step. Each snapshot holds the sources of its list, so a source that only
// dropped steps used closes with them. GUI thread only.
class UndoHistory {
public:
    static constexpr std::size_t kLimit = 20;

    explicit UndoHistory(Document* document) : document_(document) {}
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Clears the redo stack; when the snapshot starts a new step, drops the
    // oldest steps beyond the limit; appends the snapshot with the current
    // group number.
    void Push(UndoSnapshot snapshot);
    // Restores the newest group of snapshots. Returns the document position
    // (ms) where the restored document stops differing from the edited one,
    // or -1 when there was nothing to undo.
    int64_t Undo();
    // The same in the other direction.
    int64_t Redo();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Snapshots pushed between BeginGroup and EndGroup form one undo step
    // (trim, fades, normalize).
    void BeginGroup() { grouping_ = true; }
    void EndGroup();
    void ClearUndo();
    void ClearRedo();

    // Snapshots on each stack.
    std::size_t UndoCount() const { return undo_.size(); }
    // Changes with every step pushed, undone, redone or dropped: what was true of the
    // history at one generation still is while it stays.
    uint64_t Generation() const { return generation_; }
    std::size_t RedoCount() const { return redo_.size(); }
    // Steps (groups) on each stack: what Undo and Redo take back one at a time.
    std::size_t UndoSteps() const;
    std::size_t RedoSteps() const;

    // The end of the changed region in restored, compared with current.
    static int64_t ChangePosition(const std::vector<Segment>& current, const std::vector<Segment>& restored);

private:
    template <class From, class To>
    int64_t Apply(From& from, To& to);
    template <class Stack>
    static std::size_t Steps(const Stack& stack);

    Document* document_;
    std::deque<UndoSnapshot> undo_;   // newest last
    std::vector<UndoSnapshot> redo_;  // newest last
    int groupCounter_ = 0;
    bool grouping_ = false;
    uint64_t generation_ = 0;
};
