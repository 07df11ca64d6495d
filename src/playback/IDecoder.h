// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "document/Segment.h"
#include "playback/StereoFrame.h"

// Turns one segment at a time into playback frames (stereo, signed 16-bit,
// 44100 Hz), whatever the source's format. Used on the player thread only;
// never touches the sound card or changes a source file.
class IDecoder {
public:
    virtual ~IDecoder() = default;
    // Takes the segment; false (and nothing changed) when its source is not of
    // the decoder's own kind.
    virtual bool Open(const Segment& segment) = 0;
    // Forgets the segment: Read fails until the next Open.
    virtual void Reset() = 0;
    // Writes at most maxFrames frames, continuing where the previous call
    // stopped; true when it wrote any. False when the segment is exhausted
    // and on every failure.
    virtual bool Read(StereoFrame* frames, int maxFrames, int& gotFrames) = 0;
};

// Rate conversion to 44100 Hz by the nearest earlier source frame, with no
// interpolation: lower rates repeat frames, higher ones skip some. The phase
// carries over from one call to the next, so that a segment converted in
// pieces gives the same frames as converted whole.
class RateConverter {
public:
    void SetSourceRate(int rate);
    void Reset();
    // Converts source[0, count) into out (at most maxOut frames) and tells in
    // consumed how many leading source frames are no longer needed.
    int Convert(const StereoFrame* source, int64_t count, StereoFrame* out, int maxOut, int64_t& consumed);
    // A decoder's Read: converts pending[pos, end) into out, calling refill
    // (which replaces pending and sets pos to 0) whenever it runs dry, until at
    // least one frame is written or refill fails. Returns the frames written.
    int Drain(std::vector<StereoFrame>& pending, int64_t& pos, const std::function<bool()>& refill, StereoFrame* out,
              int maxOut);

private:
    // Output frame k takes source frame k * rate / 44100, in whole numbers, so
    // that no rounding error builds up over a long segment.
    int64_t rate_ = kPlaybackRate;
    int64_t produced_ = 0;  // output frames so far
    int64_t dropped_ = 0;   // source frames given up so far
};
