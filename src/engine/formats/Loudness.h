// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/common/Progress.h"

class IFormatController;

// A stretch of one source's audio in its own samples: for MPEG the decoded
// stream of its frames (frame n starts at sample n x samples per frame), for
// WAVE its sample frames.
struct AudioStretch {
    IFormatController* source = nullptr;
    int64_t from = 0, to = 0;
};

// What was measured of some audio (ITU-R BS.1770 / EBU R128 through libebur128).
struct LoudnessFigures {
    bool hasAudio = false;  // any sample was measured
    // Integrated loudness in LUFS; -infinity when every block lies below the
    // absolute gate (silence).
    double integrated = 0.0;
    double range = 0.0;       // loudness range, LU
    double truePeak = 0.0;    // linear, 1.0 = full scale
    double samplePeak = 0.0;  // linear
    // The lowest global_gain above 0 and the highest of the MPEG granules
    // measured; {256, -1} when none (WAVE).
    int lowestGain = 256, highestGain = -1;
    int64_t samples = 0;

    bool Silent() const { return !hasAudio || !(integrated > -1e9); }
    // True peak in dBTP (-infinity for none).
    double TruePeakDb() const;
};

// The result of one measurement: the figures and the meters' states, which
// albums combine (an album's loudness is that of all its blocks together, not
// an average of its files).
class LoudnessMeasurement {
public:
    LoudnessFigures figures;

    // The figures of several measurements taken as one programme.
    static LoudnessFigures Combine(const std::vector<const LoudnessMeasurement*>& parts);

    struct States;
    std::shared_ptr<States> states;
};

// How a measurement reports and is stopped. The calling thread does the
// reporting: progress (the house protocol, immediate updates) and the
// question whether to stop, a few times a second.
struct MeasureControl {
    explicit MeasureControl(IProgress* progressTo = nullptr, std::function<bool()> cancelledBy = {})
        : progress(progressTo), cancelled(std::move(cancelledBy)) {}
    IProgress* progress = nullptr;
    std::function<bool()> cancelled;
    // Worker threads at most; a stretch shorter than a minute gets one.
    int threads = 2;
};

enum class MeasureOutcome { kDone, kCancelled, kFailed };

enum class MeasureWhat {
    kSamplePeak,  // the highest sample only: no loudness, no true peak
    kLoudness,    // integrated loudness, loudness range, true and sample peak
};

// Decodes every sample of the stretches, in order as one programme, and
// measures it. With more than one thread the programme is cut in parts that
// are decoded and measured side by side; each part starts its decoding a few
// frames early and the meters overlap at the cuts, so that the result is that
// of one pass to within the filters' start at a cut. kFailed when a source
// cannot be decoded or read.
MeasureOutcome MeasureStretches(const std::vector<AudioStretch>& stretches, MeasureWhat what,
                                const MeasureControl& control, LoudnessMeasurement& out);
