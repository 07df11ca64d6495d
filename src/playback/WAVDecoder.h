// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

#include "playback/IDecoder.h"

class WavParser;

// Plays a stretch of a RIFF/WAVE source read through its WavParser.
// Positions are byte offsets in the file, on whole sample blocks.
class WAVDecoder : public IDecoder {
public:
    bool Open(const Segment& segment) override;
    void Reset() override;
    bool Read(StereoFrame* frames, int maxFrames, int& gotFrames) override;

    // One stored sample (width bytes, little-endian) as a signed 16-bit value:
    // 8-bit unsigned around 128, the upper 16 bits of 24- and 32-bit integers,
    // 32-bit float scaled by 32767 and held to the 16-bit range.
    static int16_t ConvertSample(const uint8_t* sample, int width, bool isFloat);
    // Whole source frames of bytes[0, size) as stereo frames appended to out:
    // the first channel left, the second right (or the first again for mono);
    // further channels are ignored. False for widths outside 1..4 bytes.
    static bool ConvertFrames(const uint8_t* bytes, int64_t size, int channels, int width, bool isFloat,
                              std::vector<StereoFrame>& out);

    int64_t Position() const { return position_; }
    int64_t End() const { return end_; }

private:
    int64_t OffsetAt(int64_t ms) const;
    bool Fill(int maxFrames);

    Segment segment_;
    WavParser* parser_ = nullptr;
    int64_t position_ = -1;
    int64_t end_ = -1;
    int sampleRate_ = 0;
    int channels_ = 0;
    int width_ = 0;
    int blockAlign_ = 0;
    bool isFloat_ = false;
    int64_t dataOffset_ = 0;
    RateConverter converter_;
    std::vector<uint8_t> raw_;
    std::vector<StereoFrame> pending_;  // source-rate frames read but not yet converted
    int64_t pendingPos_ = 0;
};
