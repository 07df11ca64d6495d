// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The latest captured chunks, as long as their durations add up to no more
// than the limit. Each keeps its MP3 bytes and its waveform samples (one
// unsigned 8-bit sample per PCM frame, what the waveform is drawn from).
class PreRecordBuffer {
public:
    void SetLimit(int64_t ms);
    int64_t Limit() const;
    void Add(int64_t durationMs, const std::vector<uint8_t>& mp3, const std::vector<uint8_t>& wave);
    // All MP3 bytes and all waveform samples, in capture order; the buffer keeps them.
    void TakeAll(std::vector<uint8_t>& mp3, std::vector<uint8_t>& wave) const;
    void Clear();
    int64_t DurationMs() const;
    size_t ChunkCount() const;

private:
    struct Chunk {
        int64_t durationMs;
        std::vector<uint8_t> mp3;
        std::vector<uint8_t> wave;
    };
    mutable std::mutex lock_;
    std::deque<Chunk> chunks_;
    int64_t limitMs_ = 120000;
    int64_t totalMs_ = 0;
};
