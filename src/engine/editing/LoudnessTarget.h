// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/FormatInfo.h"
#include "engine/formats/Loudness.h"

class Document;

// The loudness a normalize aims at, and the true peak it must not pass.
struct LoudnessTarget {
    static constexpr double kDefaultLufs = -18.0;
    static constexpr double kDefaultTruePeak = -1.0;
    double lufs = kDefaultLufs;
    double truePeakLimit = kDefaultTruePeak;  // dBTP
};

// One global_gain step scales the decoded audio by exactly 2^(1/4): 5 log10(2) dB.
constexpr double kMpegStepDb = 1.5051499783199059;

// The stretches a save of the document range writes, in the sources' samples:
// an MPEG segment's whole frames (as a save copies them), without the encoder's
// delay and padding where a segment reaches its source's first or last frame
// (what a gapless player plays); a WAVE segment's sample frames.
std::vector<AudioStretch> DocumentStretches(const Document& document, int64_t start, int64_t length);

// MeasureStretches of a document range.
MeasureOutcome MeasureDocument(const Document& document, int64_t start, int64_t length, MeasureWhat what,
                               const MeasureControl& control, LoudnessMeasurement& out);

// The change that brings measured audio to a target.
struct TargetGain {
    std::string failure;      // why there is none; empty when there is one
    int steps = 0;            // MPEG: whole global_gain steps (0 for WAVE)
    double gainDb = 0.0;      // the change, dB
    double factor = 1.0;      // the change as a factor of the samples
    double loudness = 0.0;    // integrated loudness after it, LUFS
    double truePeakDb = 0.0;  // true peak after it, dBTP
    bool limited = false;     // the true-peak limit kept the change below the target
};

// MPEG (kKindMpeg): the whole number of steps nearest the target that keeps
// the true peak at or below the limit and every granule's global_gain within
// 1..255 (so that the audio moves by exactly that much). WAVE: the exact gain
// to the target, or less where the true-peak limit says so.
TargetGain PlanTargetGain(const LoudnessFigures& measured, FormatKind kind, const LoudnessTarget& target);

// Sets the track values (album: the album values) that describe audio of the
// given loudness and true peak, for a player that brings it to the target:
// gain = target - loudness, peak linear, and the target as the reference
// loudness (ReplayGain 2.0 tags; the default target is its -18 LUFS).
void DescribeLoudness(ReplayGainTags& tags, bool album, double loudness, double truePeakDb,
                      const LoudnessTarget& target);

// "-14.2 LUFS, LRA 6.1 LU, true peak -0.4 dBTP" ("-inf" for silence).
std::string LoudnessText(const LoudnessFigures& figures);

// Failure texts of measuring and of normalizing to a target.
namespace loudness_text {
constexpr const char* kNoAudio = "There is no audio to measure.";
constexpr const char* kSilent = "The audio is silent: it has no loudness to bring to the target.";
constexpr const char* kUnreadable = "Unable to decode the audio.";
constexpr const char* kCancelled = "Measuring was cancelled.";
constexpr const char* kMixedKinds = "The files must all be MP3 or all be WAVE.";
constexpr const char* kTooLoud = "The audio cannot be brought below the true-peak limit.";
}  // namespace loudness_text

// The failure text of a measurement's outcome, or empty for kDone.
std::string MeasureFailure(MeasureOutcome outcome);
