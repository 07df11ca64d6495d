// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// Positions on a file's timeline: milliseconds as the user sees them, samples as
// a gapless decoder gives them (time 0 is the first sample after the encoder's
// delay), and the frames of a cue sheet (1/75 s). Every conversion between them
// goes through here, so that a position means the same sample everywhere.
namespace timeline {

// The sample of a time: round(ms * rate / 1000). Negative times give negative samples.
inline int64_t MsToSample(int64_t ms, int rate) {
    if (rate <= 0) return 0;
    const __int128 scaled = static_cast<__int128>(ms) * rate;
    return static_cast<int64_t>(scaled >= 0 ? (scaled + 500) / 1000 : -((-scaled + 500) / 1000));
}

// The time of a sample, rounded to the nearest millisecond.
inline int64_t SampleToMs(int64_t sample, int rate) {
    if (rate <= 0) return 0;
    const __int128 scaled = static_cast<__int128>(sample) * 1000;
    const __int128 half = rate / 2;
    return static_cast<int64_t>(scaled >= 0 ? (scaled + half) / rate : -((-scaled + half) / rate));
}

// Cue sheet frames: 75 to the second. Both round to the nearest, so that a time
// read from a sheet and written again gives back its frame.
constexpr int kCueFramesPerSecond = 75;
inline int64_t CueFrameToMs(int64_t frame) { return SampleToMs(frame, kCueFramesPerSecond); }
inline int64_t MsToCueFrame(int64_t ms) { return MsToSample(ms, kCueFramesPerSecond); }

}  // namespace timeline
