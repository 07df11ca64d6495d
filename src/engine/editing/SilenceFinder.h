// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "engine/common/Progress.h"

class PcmStream;

// Finding the silences of a document: the stretches where no sample of any
// channel reaches a threshold, lasting at least a minimum length. The edges
// are those of the decoded samples (an MPEG source through libmpg123 on its
// gapless timeline), so they lie where a player turns quiet and loud again.
//
// The audio is decoded in two halves on two threads. Loud stretches are not
// decoded whole: a silence of the minimum length must hold one of a row of
// short probes spaced a little less than that length apart, so only the
// probes are decoded there, and around a quiet probe everything is.

struct SilenceSettings {
    double thresholdDb = -48.0;  // dBFS: samples below this are silent
    int64_t minLengthMs = 1000;  // shorter quiet stretches are not silences
    int threads = 2;
};

// One silence, in milliseconds of the document: [start, end).
struct Silence {
    int64_t start = 0, end = 0;
    bool operator==(const Silence& o) const { return start == o.start && end == o.end; }
};

namespace silence_text {
constexpr const char* kNoneFound = "no silence found";
}  // namespace silence_text

// The silences of the segments (a document's list), in order. False, with
// error set, when a source cannot be decoded; settings out of range (a
// threshold above 0 dB, a length of 0 or less) give false too.
bool FindSilences(const std::vector<Segment>& segments, const SilenceSettings& settings, std::vector<Silence>& out,
                  IProgress* progress, std::string* error = nullptr);

// Where cut lines go for silences: in the middle of each, or at its end (just
// before the sound starts again). Silences at the very start or end of the
// document separate nothing and get no line.
enum class SilenceCut { kMiddle, kEnd };
std::vector<int64_t> CutLinesForSilences(const std::vector<Silence>& silences, int64_t duration, SilenceCut where);

// ---- the parts, for tests ----

// A run of silent samples [start, end) of a stream.
struct SilentRun {
    int64_t start = 0, end = 0;
};

// Every run of silent samples in [from, to) of the stream that is at least
// minLength long, and those that touch from or to whatever their length (so
// that runs of neighbouring stretches can be joined). Runs between are found
// only where they must be. progress, when given, follows how far the work
// got (samples from from). False on a decoding error.
bool FindSilentRuns(PcmStream& stream, int64_t from, int64_t to, float threshold, int64_t minLength,
                    std::vector<SilentRun>& runs, std::atomic<int64_t>* progress = nullptr);
