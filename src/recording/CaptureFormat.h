// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// The format handed to the receiver with every captured chunk.
struct CaptureFormat {
    enum SampleKind : uint16_t { kInteger = 1, kFloat = 3 };

    uint32_t sampleRate = 44100;  // frames per second
    uint32_t bytesPerSample = 2;  // 2 for 16-bit, 4 for 32-bit float
    uint32_t channels = 2;        // interleaved channels per frame
    uint16_t sampleKind = kInteger;

    // What line capture always delivers: 44100 Hz, 16-bit, stereo, integer.
    static CaptureFormat Line() { return CaptureFormat(); }
    uint32_t FrameBytes() const { return channels * bytesPerSample; }
};
