// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "playback/StereoFrame.h"

// The buffer between the player thread, which decodes into it, and the audio
// callback, which drains it. One producer and one consumer, no lock: only the
// writer moves the write index and only the reader the read index, each
// published with release and read with acquire. The volume and the stop flag
// are single values that the user-interface thread sets at any time.
class PlayRing {
public:
    static constexpr int kCapacity = 102400;

    PlayRing();
    PlayRing(const PlayRing&) = delete;
    PlayRing& operator=(const PlayRing&) = delete;

    // Frames waiting to be played.
    int Available() const;
    // Frames that may be written; one slot stays unused so that a full ring
    // never looks empty.
    int Room() const { return kCapacity - 1 - Available(); }
    bool Empty() const { return Available() == 0; }

    // Producer: appends count frames (at most Room()).
    int Write(const StereoFrame* frames, int count);
    // Consumer: moves up to count frames to out, scaled by the volume, and
    // fills the rest of out with silence. Returns the frames taken. No
    // allocation, no lock: it runs on the audio thread.
    int Read(StereoFrame* out, int count);
    // Consumer or producer while the other side is idle: forgets every frame.
    void Clear();

    void SetVolume(double volume);
    double GetVolume() const { return volume_.load(std::memory_order_relaxed); }
    void SetStop(bool stop) { stop_.store(stop, std::memory_order_release); }
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    // A sample scaled by a volume, truncated toward zero on both sides of the
    // scale: s >= 0 gives trunc(s * v), s < 0 gives -1 - trunc((-1 - s) * v),
    // so that full scale maps onto full scale at 1.0 and -1 stays -1.
    static int16_t Scale(int16_t sample, double volume);

private:
    std::unique_ptr<StereoFrame[]> frames_;
    std::atomic<int> read_{0};
    std::atomic<int> write_{0};
    std::atomic<double> volume_{0.75};
    std::atomic<bool> stop_{false};
};
