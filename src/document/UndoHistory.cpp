#include "document/UndoHistory.h"

#include <algorithm>

#include "document/Document.h"

void UndoHistory::Push(UndoSnapshot snapshot) {
    ClearRedo();
    while (undo_.size() >= kLimit) {
        UndoSnapshot oldest = std::move(undo_.front());
        undo_.pop_front();
        ReleaseFor(oldest);
    }
    snapshot.group = groupCounter_;
    if (!grouping_) ++groupCounter_;
    undo_.push_back(std::move(snapshot));
}

void UndoHistory::EndGroup() {
    if (grouping_) ++groupCounter_;
    grouping_ = false;
}

// Takes the newest group off one stack, puts the current list of each step
// on the other stack and restores the step's list.
template <class From, class To>
int64_t UndoHistory::Apply(From& from, To& to) {
    if (from.empty()) return -1;
    const int group = from.back().group;
    int64_t position = -1;
    while (!from.empty() && from.back().group == group) {
        UndoSnapshot step = std::move(from.back());
        from.pop_back();
        UndoSnapshot current;
        current.segments = document_->Segments();
        current.replayGain = document_->GetInfo().replayGain;
        current.label = step.label;
        current.group = step.group;
        position = ChangePosition(current.segments, step.segments);
        to.push_back(std::move(current));
        document_->RestoreSegments(step.segments);
        document_->GetInfo().replayGain = step.replayGain;
    }
    return position;
}

int64_t UndoHistory::Undo() { return Apply(undo_, redo_); }

// Redo puts the current lists straight onto the undo stack: no limit and no
// clearing of the redo stack, as a new edit would do.
int64_t UndoHistory::Redo() { return Apply(redo_, undo_); }

void UndoHistory::ClearUndo() {
    while (!undo_.empty()) {
        UndoSnapshot oldest = std::move(undo_.front());
        undo_.pop_front();
        ReleaseFor(oldest);
    }
}

void UndoHistory::ClearRedo() {
    // From the oldest; each snapshot leaves the stack before its sources are looked at.
    while (!redo_.empty()) {
        UndoSnapshot oldest = std::move(redo_.front());
        redo_.erase(redo_.begin());
        ReleaseFor(oldest);
    }
}

bool UndoHistory::RefersTo(const IFormatController* source) const {
    for (const UndoSnapshot& s : undo_)
        for (const Segment& seg : s.segments)
            if (seg.source == source) return true;
    for (const UndoSnapshot& s : redo_)
        for (const Segment& seg : s.segments)
            if (seg.source == source) return true;
    return false;
}

void UndoHistory::ReleaseFor(const UndoSnapshot& dropped) {
    std::vector<IFormatController*> sources;
    for (const Segment& seg : dropped.segments)
        if (seg.source && std::find(sources.begin(), sources.end(), seg.source) == sources.end())
            sources.push_back(seg.source);
    document_->ReleaseUnused(sources);
}

int64_t UndoHistory::ChangePosition(const std::vector<Segment>& current, const std::vector<Segment>& restored) {
    int64_t total = 0;
    for (const Segment& s : restored) total += s.length;
    int64_t tail = 0;
    auto a = current.rbegin();
    auto b = restored.rbegin();
    for (; a != current.rend() && b != restored.rend(); ++a, ++b) {
        if (*a == *b) {
            tail += a->length;
            continue;
        }
        // Same source and same end: the shorter one (the later start) is still common.
        if (a->source == b->source && a->start + a->length == b->start + b->length)
            tail += a->start > b->start ? a->length : b->length;
        break;
    }
    return total - tail;
}
