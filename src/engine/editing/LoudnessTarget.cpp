// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/LoudnessTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/Document.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/MpegDecoding.h"
#include "engine/formats/WavParser.h"

// Turns a document range into stretches of source samples, has them measured, and works out the
// gain that brings measured figures to a target loudness. Segments with no source, an unsupported
// source or nothing left after trimming are dropped, so a range may yield an empty list.
// PlanTargetGain answers with either a failure text or a gain, and its other fields count only
// while failure is empty. The functions after it turn figures and outcomes into tag values and
// text; no audio is changed here.
std::vector<AudioStretch> DocumentStretches(const Document& document, int64_t start, int64_t length) {
    std::vector<AudioStretch> stretches;
    for (const Segment& segment : document.GetSegmentsInRange(start, length)) {
        if (!segment.source) continue;
        IFormatController& source = *segment.source;
        AudioStretch stretch;
        stretch.source = &source;
        if (Mp3Controller* mpeg = source.Mpeg()) {
            int64_t first = 0, end = 0;
            if (!mpeg->FramesOfRange(segment.start, segment.length, first, end)) continue;
            // Clamped so that the comparison with the frame count further down recognizes the
            // source's last frame.
            end = std::min(end, mpeg->GetFrameCount());
            if (first >= end) continue;
            const int64_t samplesPerFrame = mpeg->GetInfo()->lsf ? 576 : 1152;
            stretch.from = first * samplesPerFrame;
            stretch.to = end * samplesPerFrame;
            const MpegGaplessTrim trim = GaplessTrimOf(*mpeg);
            // The min and max keep from at or below to when the trim is longer than the stretch;
            // the empty stretch is then dropped.
            if (first == 0) stretch.from = std::min(stretch.to, trim.head);
            if (end == mpeg->GetFrameCount()) stretch.to = std::max(stretch.from, stretch.to - trim.tail);
        } else if (WavParser* wave = source.Wave()) {
            stretch.from = wave->FrameAt(segment.start);
            stretch.to = stretch.from + wave->ExportedFrames(segment.start, segment.length);
        } else {
            continue;
        }
        if (stretch.to > stretch.from) stretches.push_back(stretch);
    }
    return stretches;
}

MeasureOutcome MeasureDocument(const Document& document, int64_t start, int64_t length, MeasureWhat what,
                               const MeasureControl& control, LoudnessMeasurement& out) {
    return MeasureStretches(DocumentStretches(document, start, length), what, control, out);
}

TargetGain PlanTargetGain(const LoudnessFigures& measured, FormatKind kind, const LoudnessTarget& target) {
    TargetGain plan;
    if (!measured.hasAudio) {
        plan.failure = loudness_text::kNoAudio;
        return plan;
    }
    // The negated comparison refuses a NaN peak as well as zero.
    if (measured.Silent() || !(measured.truePeak > 0.0)) {
        plan.failure = loudness_text::kSilent;
        return plan;
    }
    const double wanted = target.lufs - measured.integrated;
    const double room = target.truePeakLimit - measured.TruePeakDb();
    if (kind == kKindMpeg) {
        // Nearest step, halves upward: 4.0 dB wanted is 2.66 steps, so 3. With 3.5 dB of room,
        // highest is 2 and the plan is limited. Negative room rounds down too: -0.5 dB gives -1, a
        // reduction.
        int steps = static_cast<int>(std::floor(wanted / kMpegStepDb + 0.5));
        // A hair of tolerance: a peak exactly on the limit stays allowed.
        const int highest = static_cast<int>(std::floor(room / kMpegStepDb + 1e-9));
        if (steps > highest) {
            steps = highest;
            plan.limited = true;
        }
        // Every granule moves by the full change only while its gain stays within 1..255.
        if (measured.highestGain >= 0) steps = std::min(steps, 255 - measured.highestGain);
        // A lowest gain of 3 allows at most 2 steps down; a plan needing 3 fails instead of being
        // shortened.
        if (measured.lowestGain <= 255 && steps < 1 - measured.lowestGain) {
            plan.failure = loudness_text::kTooLoud;
            return plan;
        }
        plan.steps = steps;
        plan.gainDb = steps * kMpegStepDb;
        plan.factor = std::pow(2.0, steps / 4.0);
    } else {
        // With -23 LUFS measured, a target of -18, a peak of -4 dBTP and a limit of -1, 5 dB is
        // wanted but 3 dB fits: factor 1.413, resulting loudness -20.
        plan.gainDb = wanted;
        if (plan.gainDb > room) {
            plan.gainDb = room;
            plan.limited = true;
        }
        plan.factor = std::pow(10.0, plan.gainDb / 20.0);
    }
    // Predicted, not measured again: a constant gain shifts loudness and peak by the same number
    // of dB.
    plan.loudness = measured.integrated + plan.gainDb;
    plan.truePeakDb = measured.TruePeakDb() + plan.gainDb;
    return plan;
}

namespace {

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value + 0.0);  // + 0.0: no "-0.00"
    return text;
}

}  // namespace

void DescribeLoudness(ReplayGainTags& tags, bool album, double loudness, double truePeakDb,
                      const LoudnessTarget& target) {
    // Rounded before formatting so that a tiny negative gain such as -0.004 becomes negative zero,
    // which Format then prints as 0.00.
    const double gain = std::round((target.lufs - loudness) * 100.0) / 100.0;
    const std::string gainText = Format("%.2f dB", gain);
    const std::string peakText = Format("%.6f", std::pow(10.0, truePeakDb / 20.0));
    (album ? tags.albumGain : tags.trackGain) = gainText;
    (album ? tags.albumPeak : tags.trackPeak) = peakText;
    tags.referenceLoudness = Format("%.2f LUFS", target.lufs);
}

std::string LoudnessText(const LoudnessFigures& figures) {
    char text[160];
    const double integrated = figures.Silent() ? -HUGE_VAL : figures.integrated;
    std::snprintf(text, sizeof text, "%.1f LUFS, LRA %.1f LU, true peak %.1f dBTP", integrated + 0.0,
                  figures.range + 0.0, figures.TruePeakDb() + 0.0);
    return text;
}

std::string MeasureFailure(MeasureOutcome outcome) {
    // Without a default label a compiler can warn about an unhandled enumerator; kFailed leaves
    // the switch for the text below it.
    switch (outcome) {
        case MeasureOutcome::kDone:
            return std::string();
        case MeasureOutcome::kCancelled:
            return loudness_text::kCancelled;
        case MeasureOutcome::kFailed:
            break;
    }
    return loudness_text::kUnreadable;
}
