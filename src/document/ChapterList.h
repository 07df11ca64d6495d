// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "engine/formats/Chapter.h"

// The chapters of a document, in document time, kept true through its edits:
// audio inserted moves the chapters after it and lengthens the one it goes
// into; audio removed takes its time out of the chapters it was in and moves
// the later ones back; a chapter left with no audio is gone. Kept in order of
// their starts. A plain value, copied with every undo step.
class ChapterList {
public:
    ChapterList() = default;
    explicit ChapterList(std::vector<Chapter> chapters) { Set(std::move(chapters)); }

    const std::vector<Chapter>& Items() const { return items_; }
    bool Empty() const { return items_.empty(); }
    // Takes chapters in any order; those of no length are left out.
    void Set(std::vector<Chapter> chapters);

    // length ms of audio went in at position. A chapter that starts at or after
    // position moves; one that has position inside it or at its end grows.
    void Inserted(int64_t position, int64_t length);
    // The ms [position, position + length) went out.
    void Removed(int64_t position, int64_t length);
    // The chapters of the range [position, position + length), cut to it and
    // moved to start with it: what a file of that range holds.
    std::vector<Chapter> Slice(int64_t position, int64_t length) const;
    // Adds chapters that start offset ms into this list's time (a join).
    void Append(const std::vector<Chapter>& chapters, int64_t offset);

private:
    std::vector<Chapter> items_;
};
