#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "engine/formats/FormatInfo.h"

class Document;
class IFormatController;

// One undo or redo step: a copy of a document's segment list (never audio)
// and of its ReplayGain values, which a loudness normalize sets with the audio.
struct UndoSnapshot {
    std::vector<Segment> segments;
    ReplayGainTags replayGain;
    std::string label;  // "Paste" or "Remove"; kept, shown nowhere
    int group = -1;     // snapshots of one group are undone and redone together
};

// Undo and redo of one document. At most 20 undo steps are kept; the redo
// stack is unbounded and is cleared by every new step. Sources that only
// dropped snapshots referred to are released (Document::ReleaseUnused).
// GUI thread only.
class UndoHistory {
public:
    static constexpr std::size_t kLimit = 20;

    explicit UndoHistory(Document* document) : document_(document) {}
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Clears the redo stack, drops the oldest steps beyond the limit and
    // appends the snapshot with the current group number.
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

    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }
    // True when any undo or redo snapshot refers to source.
    bool RefersTo(const IFormatController* source) const;

    // The end of the changed region in restored, compared with current.
    static int64_t ChangePosition(const std::vector<Segment>& current, const std::vector<Segment>& restored);

private:
    template <class From, class To>
    int64_t Apply(From& from, To& to);
    void ReleaseFor(const UndoSnapshot& dropped);

    Document* document_;
    std::deque<UndoSnapshot> undo_;   // newest last
    std::vector<UndoSnapshot> redo_;  // newest last
    int groupCounter_ = 0;
    bool grouping_ = false;
};
