// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <lame/lame.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The LAME encoder of recordings: 44100 Hz stereo 16-bit in, constant bitrate,
// joint stereo, copyright, original and private bits set, no CRC, no bit
// reservoir (every frame stands alone, so any run of whole frames plays) and
// no Xing/Info frame. MPEG-1 above 32 kbit/s; MPEG-2 (half the rate) at 32 and below.
class Mp3Encoder {
public:
    // False, with the failure text in error, when LAME refuses the settings.
    bool Open(int bitrateKbps, int sampleRate, std::string& error);
    void Close() { lame_.reset(); }
    bool IsOpen() const { return lame_ != nullptr; }
    // Encodes interleaved stereo frames; out gets the complete MP3 frames that
    // are ready (often none for a short input). False when LAME fails.
    bool Encode(const int16_t* pcm, int frames, std::vector<uint8_t>& out);

    // The MP3 output rate for a record rate: itself for MPEG-1, half for MPEG-2.
    static int OutputRate(int bitrateKbps, int sampleRate);

private:
    struct Closer {
        void operator()(lame_global_flags* f) const { lame_close(f); }
    };
    std::unique_ptr<lame_global_flags, Closer> lame_;
};
