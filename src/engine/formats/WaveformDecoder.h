// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

// A libmpg123 handle in feed mode that turns MPEG frames into unsigned 8-bit
// samples of the left channel (128 = silence), for waveform points.
// Coarse mode keeps only the first 16 of every 32 samples: stock libmpg123
// cannot skip computing the others, but the points come out the same.
class WaveformDecoder {
public:
    // decoderName: the libmpg123 decoder ("auto" picks the fastest one here).
    explicit WaveformDecoder(const std::string& decoderName = "auto");
    ~WaveformDecoder();
    WaveformDecoder(const WaveformDecoder&) = delete;
    WaveformDecoder& operator=(const WaveformDecoder&) = delete;

    // false when libmpg123 could not give a configured handle; Decode then gives 0.
    bool Ok() const { return handle_ != nullptr; }
    void SetCoarse(bool coarse) { coarse_ = coarse; }
    // Forgets everything decoded so far, as at the start of a file: the bit
    // reservoir, the filters' memory and any input not yet decoded.
    void Reset();
    bool Coarse() const { return coarse_; }

    // Feeds input (once) and collects the output into out until the decoder
    // needs more input, reports an error, or out is full. Returns the bytes written.
    int64_t Decode(const uint8_t* input, int64_t inputSize, uint8_t* out, int64_t capacity);

    // The flags the handle is configured with: MPG123_MONO_LEFT | MPG123_FORCE_8BIT | MPG123_QUIET.
    static constexpr long kFlags = 0x31;

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* h) const;
    };
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    bool coarse_ = false;
    int phase_ = 0;  // position inside the current 32-sample block
    std::vector<uint8_t> scratch_;
};
