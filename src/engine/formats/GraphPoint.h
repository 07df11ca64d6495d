// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

// One waveform column: the lowest and highest 8-bit sample of its stretch
// (128 = silence) and three marks the view sets while drawing.
struct GraphPoint {
    uint8_t low = 128;
    uint8_t high = 128;
    bool selectionStartMark = false;
    bool selectionEndMark = false;
    bool cursorMark = false;
};

using GraphPointList = std::vector<GraphPoint>;
