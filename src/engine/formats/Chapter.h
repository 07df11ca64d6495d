// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

// One chapter of a file or a document: an ID3v2 CHAP frame as Corvella keeps
// it. Times are milliseconds on the file's timeline (the document's, once it
// belongs to one), [start, end).
struct Chapter {
    int64_t start = 0, end = 0;
    std::string title;
    // The CHAP frame as read, with the version of its tag (3 or 4), so that a
    // save keeps what else it carries (a subtitle, a picture, a link); empty for
    // a chapter read from elsewhere. The element ID is kept with it.
    std::string id;
    std::string frame;
    int frameVersion = 0;

    bool operator==(const Chapter& o) const { return start == o.start && end == o.end && title == o.title; }
    bool operator!=(const Chapter& o) const { return !(*this == o); }
};
