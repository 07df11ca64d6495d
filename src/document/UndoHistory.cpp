// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/UndoHistory.h"

#include <algorithm>

#include "document/Document.h"

template <class Stack>
std::size_t UndoHistory::Steps(const Stack& stack) {
    std::size_t steps = 0;
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (i == 0 || stack[i].group != stack[i - 1].group) ++steps;
    return steps;
}

std::size_t UndoHistory::UndoSteps() const { return Steps(undo_); }

std::size_t UndoHistory::RedoSteps() const { return Steps(redo_); }

void UndoHistory::Push(UndoSnapshot snapshot) {
    ++generation_;
    ClearRedo();
    // A snapshot that continues the newest step takes no room of its own.
    const bool newStep = undo_.empty() || undo_.back().group != groupCounter_;
    if (newStep) {
        while (Steps(undo_) >= kLimit) {
            const int oldest = undo_.front().group;
            while (!undo_.empty() && undo_.front().group == oldest) undo_.pop_front();
        }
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
    ++generation_;
    const int group = from.back().group;
    int64_t position = -1;
    while (!from.empty() && from.back().group == group) {
        UndoSnapshot step = std::move(from.back());
        from.pop_back();
        UndoSnapshot current;
        current.segments = document_->Segments();
        current.chapters.Set(document_->Chapters());
        current.replayGain = document_->GetInfo().replayGain;
        current.label = step.label;
        current.group = step.group;
        position = ChangePosition(current.segments, step.segments);
        to.push_back(std::move(current));
        document_->RestoreSegments(step.segments, step.chapters);
        document_->GetInfo().replayGain = step.replayGain;
    }
    return position;
}

int64_t UndoHistory::Undo() { return Apply(undo_, redo_); }

// Redo puts the current lists straight onto the undo stack: no limit and no
// clearing of the redo stack, as a new edit would do.
int64_t UndoHistory::Redo() { return Apply(redo_, undo_); }

void UndoHistory::ClearUndo() {
    ++generation_;
    undo_.clear();
}

void UndoHistory::ClearRedo() {
    ++generation_;
    redo_.clear();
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
