// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/WaveformDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace {
// Turns MPEG data into 8-bit mono samples through a libmpg123 feed. The constructor stores the
// handle only after its last setup step succeeds, so the other methods need just a null check.
// Decode hands its input over once and then drains the output, while Reset reopens the feed before
// an unrelated stretch. In coarse mode phase_ carries over from one Decode call to the next, which
// keeps the selection aligned to 32-sample blocks.
bool LibraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}
}  // namespace

void WaveformDecoder::HandleDeleter::operator()(mpg123_handle_struct* h) const { mpg123_delete(h); }

WaveformDecoder::WaveformDecoder(const std::string& decoderName) {
    if (!LibraryReady()) return;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle(mpg123_new(decoderName.c_str(), &error));
    if (!handle || error != MPG123_OK) return;
    if (mpg123_param(handle.get(), MPG123_FLAGS, kFlags, 0) != MPG123_OK) return;
    // One output encoding only: unsigned 8-bit mono at the stream's own rate.
    long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // Clears the formats a new handle accepts by default, so that only the ones added below can
    // come out.
    if (mpg123_format_none(handle.get()) != MPG123_OK) return;
    for (long rate : rates)
        if (mpg123_format(handle.get(), rate, MPG123_MONO, MPG123_ENC_UNSIGNED_8) != MPG123_OK) return;
    if (mpg123_open_feed(handle.get()) != MPG123_OK) return;
    handle_ = std::move(handle);
}

WaveformDecoder::~WaveformDecoder() = default;

void WaveformDecoder::Reset() {
    phase_ = 0;
    // A handle that cannot be reopened is dropped, after which Ok() is false and Decode gives 0.
    if (handle_ && mpg123_open_feed(handle_.get()) != MPG123_OK) handle_.reset();
}

int64_t WaveformDecoder::Decode(const uint8_t* input, int64_t inputSize, uint8_t* out, int64_t capacity) {
    if (!handle_ || !out || capacity <= 0) return 0;
    int64_t total = 0;
    bool first = true;
    if (coarse_ && scratch_.empty()) scratch_.resize(64 * 1024);
    while (total < capacity) {
        size_t done = 0;
        int rc;
        // Later passes give no input: the decoder has already buffered it, and feeding it again
        // would decode it twice.
        const unsigned char* in = first && input && inputSize > 0 ? input : nullptr;
        const size_t inSize = in ? static_cast<size_t>(inputSize) : 0;
        first = false;
        if (!coarse_) {
            rc = mpg123_decode(handle_.get(), in, inSize, out + total, static_cast<size_t>(capacity - total), &done);
            total += static_cast<int64_t>(done);
        } else {
            // Half the samples are dropped, hence twice the room plus one block: with 100 bytes
            // left, 232 samples hold at least 112 kept ones.
            const size_t room = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(scratch_.size()), 2 * (capacity - total) + 32));
            rc = mpg123_decode(handle_.get(), in, inSize, scratch_.data(), room, &done);
            // Whole runs of the kept half at a time.
            for (size_t i = 0; i < done && total < capacity;) {
                // Samples left in the current half: phase 10 gives 6 to keep, phase 20 gives 12 to
                // skip.
                const size_t run = phase_ < 16 ? 16 - phase_ : 32 - phase_;
                const size_t take = std::min(run, done - i);
                if (phase_ < 16) {
                    const size_t copy =
                        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(take), capacity - total));
                    std::memcpy(out + total, scratch_.data() + i, copy);
                    total += static_cast<int64_t>(copy);
                }
                i += take;
                phase_ = static_cast<int>((static_cast<size_t>(phase_) + take) & 31);
            }
        }
        // This must precede the test of done, since a format report can arrive without samples
        // while buffered input still waits.
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK || done == 0) break;  // needs more input, an error, or the end
    }
    return total;
}
