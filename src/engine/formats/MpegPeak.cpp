// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/MpegPeak.h"

#include "engine/formats/Loudness.h"
#include "engine/formats/Mp3Controller.h"

bool MeasureMpegPeak(Mp3Controller& controller, double& peak) {
    peak = 0.0;
    const FormatInfo* info = controller.GetInfo();
    if (!info || controller.GetFrameCount() == 0) return false;
    const int64_t samplesPerFrame = info->lsf ? 576 : 1152;
    // Every frame, from the first audio frame (not an Info frame before it) to the end, on two threads.
    LoudnessMeasurement measured;
    const AudioStretch all{&controller, 0, controller.GetFrameCount() * samplesPerFrame};
    if (MeasureStretches({all}, MeasureWhat::kSamplePeak, MeasureControl(), measured) != MeasureOutcome::kDone)
        return false;
    peak = measured.figures.samplePeak;
    return measured.figures.hasAudio;
}
