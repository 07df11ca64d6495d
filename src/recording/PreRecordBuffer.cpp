// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/PreRecordBuffer.h"

// A sliding window over captured chunks: Add appends at the back and drops from the front, and
// TakeAll copies what is left. One mutex guards every method, so different threads may share the
// buffer. A lowered limit trims nothing until the next Add.
void PreRecordBuffer::SetLimit(int64_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    limitMs_ = ms;
}

int64_t PreRecordBuffer::Limit() const {
    std::lock_guard<std::mutex> guard(lock_);
    return limitMs_;
}

void PreRecordBuffer::Add(int64_t durationMs, const std::vector<uint8_t>& mp3, const std::vector<uint8_t>& wave) {
    std::lock_guard<std::mutex> guard(lock_);
    chunks_.push_back({durationMs, mp3, wave});
    totalMs_ += durationMs;
    // With a limit of 120000 and 100 ms chunks, the 1201st pushes out the first. A chunk longer
    // than the limit goes too, leaving the buffer empty.
    while (totalMs_ > limitMs_ && !chunks_.empty()) {
        totalMs_ -= chunks_.front().durationMs;
        chunks_.pop_front();
    }
}

void PreRecordBuffer::TakeAll(std::vector<uint8_t>& mp3, std::vector<uint8_t>& wave) const {
    std::lock_guard<std::mutex> guard(lock_);
    mp3.clear();
    wave.clear();
    for (const auto& c : chunks_) {
        mp3.insert(mp3.end(), c.mp3.begin(), c.mp3.end());
        wave.insert(wave.end(), c.wave.begin(), c.wave.end());
    }
}

void PreRecordBuffer::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    chunks_.clear();
    totalMs_ = 0;
}

int64_t PreRecordBuffer::DurationMs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return totalMs_;
}

size_t PreRecordBuffer::ChunkCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return chunks_.size();
}
