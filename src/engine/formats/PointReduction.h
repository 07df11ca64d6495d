// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "engine/formats/FormatInfo.h"
#include "engine/formats/GraphPoint.h"

// Reductions of audio bytes to waveform points: each point holds the lowest and
// highest 8-bit value (128 = silence) of its stretch. Both clear out first and
// make at most pointCount points; a caller that needs exactly pointCount pads.

// bytes: unsigned 8-bit mono samples (the waveform decoder's output).
// false (out untouched) when byteCount is 0.
bool ReducePoints(const uint8_t* bytes, int64_t byteCount, GraphPointList& out, int64_t pointCount);

// bytes: whole sample frames of PCM data described by format (channels,
// bitsPerSample, formatTag: 3 or 0xFFFE is 32-bit float). Each frame is
// represented by the top byte of its first channel's sample.
// false when byteCount is 0 or the sample size is not 1 to 4 bytes.
bool ReduceWavePoints(const uint8_t* bytes, int64_t byteCount, GraphPointList& out, int64_t pointCount,
                      const FormatInfo& format);
