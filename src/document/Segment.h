// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "engine/formats/SourcePtr.h"

// A stretch of a source file in a document: the source (held: a segment keeps
// its source open), a start in source time and a length, both in
// milliseconds. A plain value, copied freely; copies share the source.
struct Segment {
    SourcePtr source;
    int64_t start = 0;
    int64_t length = 0;

    bool operator==(const Segment& o) const { return source == o.source && start == o.start && length == o.length; }
    bool operator!=(const Segment& o) const { return !(*this == o); }
};
