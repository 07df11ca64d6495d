// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "playback/IDecoder.h"

// Resamples to kPlaybackRate by repeating or skipping source frames, without interpolation;
// produced_ and dropped_ carry the position from one block to the next.
void RateConverter::SetSourceRate(int rate) {
    rate_ = rate > 0 ? rate : kPlaybackRate;
    Reset();
}

void RateConverter::Reset() {
    produced_ = 0;
    dropped_ = 0;
}

int RateConverter::Convert(const StereoFrame* source, int64_t count, StereoFrame* out, int maxOut, int64_t& consumed) {
    int n = 0;
    while (n < maxOut) {
        // At 88200 Hz, 3 source frames give frames 0 and 2; the next index, 4, is past the block,
        // so consumed is 3 and the next call starts at 1.
        const int64_t index = produced_ * rate_ / kPlaybackRate - dropped_;
        if (index >= count) break;
        out[n++] = source[index];
        ++produced_;
    }
    // Source frames before the next one to take are done with.
    consumed = std::min(produced_ * rate_ / kPlaybackRate - dropped_, std::max<int64_t>(count, 0));
    dropped_ += consumed;
    return n;
}

int RateConverter::Drain(std::vector<StereoFrame>& pending, int64_t& pos, const std::function<bool()>& refill,
                         StereoFrame* out, int maxOut) {
    int got = 0;
    while (got == 0) {
        // Refills only when pending is used up, and repeats while a block yields nothing.
        if (pos >= static_cast<int64_t>(pending.size()) && !refill()) break;
        int64_t consumed = 0;
        got = Convert(pending.data() + pos, static_cast<int64_t>(pending.size()) - pos, out, maxOut, consumed);
        pos += consumed;
    }
    return got;
}
