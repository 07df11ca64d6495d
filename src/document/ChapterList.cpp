// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/ChapterList.h"

#include <algorithm>

namespace {
// Keeps chapter times in step with edits to the audio they mark. Set, Removed and Append end in
// this helper, which drops chapters whose end is not after their start and sorts the rest by
// start, equal starts keeping their order. Inserted and Slice need no sorting, since they keep the
// order they find.
void SortAndPrune(std::vector<Chapter>& items) {
    items.erase(std::remove_if(items.begin(), items.end(), [](const Chapter& c) { return c.end <= c.start; }),
                items.end());
    std::stable_sort(items.begin(), items.end(), [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
}
}  // namespace

void ChapterList::Set(std::vector<Chapter> chapters) {
    items_ = std::move(chapters);
    SortAndPrune(items_);
}

void ChapterList::Inserted(int64_t position, int64_t length) {
    if (length <= 0) return;
    for (Chapter& c : items_) {
        if (c.start >= position) {
            c.start += length;
            c.end += length;
        } else if (c.end >= position) {
            c.end += length;
        }
    }
}

void ChapterList::Removed(int64_t position, int64_t length) {
    if (length <= 0) return;
    const int64_t stop = position + length;
    // Times inside the removed range fall to its start. With 1000 ms removed at 2000, a chapter
    // 1500-2500 becomes 1500-2000, while 2200-2800 becomes 2000-2000 and is pruned.
    auto map = [&](int64_t t) { return t < position ? t : t < stop ? position : t - length; };
    for (Chapter& c : items_) {
        c.start = map(c.start);
        c.end = map(c.end);
    }
    SortAndPrune(items_);
}

std::vector<Chapter> ChapterList::Slice(int64_t position, int64_t length) const {
    std::vector<Chapter> out;
    const int64_t stop = position + length;
    for (const Chapter& c : items_) {
        const int64_t from = std::max(c.start, position), to = std::min(c.end, stop);
        // A chapter that only touches the range has no overlap and is left out.
        if (from >= to) continue;
        Chapter piece = c;
        piece.start = from - position;
        piece.end = to - position;
        out.push_back(std::move(piece));
    }
    return out;
}

void ChapterList::Append(const std::vector<Chapter>& chapters, int64_t offset) {
    for (Chapter c : chapters) {
        c.start += offset;
        c.end += offset;
        items_.push_back(std::move(c));
    }
    SortAndPrune(items_);
}
