#pragma once
#include <cstdint>

class IFormatController;

// A stretch of a source file in a document: the source's controller (owned
// by the source registry, never by the segment), a start in source time and a
// length, both in milliseconds. A plain value, copied freely.
struct Segment {
    IFormatController* source = nullptr;
    int64_t start = 0;
    int64_t length = 0;

    bool operator==(const Segment& o) const { return source == o.source && start == o.start && length == o.length; }
    bool operator!=(const Segment& o) const { return !(*this == o); }
};
