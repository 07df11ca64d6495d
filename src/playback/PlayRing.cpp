// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/PlayRing.h"

#include <algorithm>
#include <cstring>

// Keeps stereo frames in a fixed circular array. Write copies a block in at the write index and
// Read scales frames out from the read index, both wrapping at kCapacity; equal indices mean
// empty. Each side publishes its index only after it has finished with the frames it covers.
PlayRing::PlayRing() : frames_(new StereoFrame[kCapacity]) {}

int PlayRing::Available() const {
    const int r = read_.load(std::memory_order_acquire);
    const int w = write_.load(std::memory_order_acquire);
    // Once the writer has wrapped, w is below r: with r = 102000 and w = 500, 400 + 500 = 900
    // frames wait.
    return r <= w ? w - r : kCapacity - r + w;
}

int PlayRing::Write(const StereoFrame* frames, int count) {
    count = std::max(0, std::min(count, Room()));
    int w = write_.load(std::memory_order_relaxed);
    // A block that crosses the array's end is copied in two parts: 1000 frames at w = 102000 give
    // 400 there and 600 from index 0.
    const int first = std::min(count, kCapacity - w);
    std::memcpy(&frames_[w], frames, sizeof(StereoFrame) * first);
    std::memcpy(&frames_[0], frames + first, sizeof(StereoFrame) * (count - first));
    w += count;
    if (w >= kCapacity) w -= kCapacity;
    write_.store(w, std::memory_order_release);
    return count;
}

int PlayRing::Read(StereoFrame* out, int count) {
    const double volume = volume_.load(std::memory_order_relaxed);
    const int w = write_.load(std::memory_order_acquire);
    int r = read_.load(std::memory_order_relaxed);
    int taken = 0;
    while (taken < count && r != w) {
        const StereoFrame& f = frames_[r];
        out[taken].left = Scale(f.left, volume);
        out[taken].right = Scale(f.right, volume);
        ++taken;
        if (++r == kCapacity) r = 0;
    }
    read_.store(r, std::memory_order_release);
    std::fill(out + taken, out + count, StereoFrame());
    return taken;
}

void PlayRing::Clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

void PlayRing::SetVolume(double volume) {
    volume_.store(std::min(1.0, std::max(0.0, volume)), std::memory_order_relaxed);
}

int16_t PlayRing::Scale(int16_t sample, double volume) {
    if (sample >= 0) return static_cast<int16_t>(static_cast<int>(sample * volume));
    // For -32768 at 0.5: 32767 * 0.5 truncates to 16383, giving -16384.
    return static_cast<int16_t>(-1 - static_cast<int>((-1 - sample) * volume));
}
