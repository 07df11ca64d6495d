// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// One frame of playback output: left then right, signed 16-bit, always at
// kPlaybackRate frames per second.
struct StereoFrame {
    int16_t left = 0;
    int16_t right = 0;
};

constexpr int kPlaybackRate = 44100;
