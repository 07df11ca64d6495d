// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/Mp3Encoder.h"

// Wraps one LAME handle: Open has to succeed before Encode yields anything, and Close or a failed
// Open leaves Encode returning false. OutputRate picks the rate Open hands to LAME, so 44100 stays
// 44100 at 128 kbit/s and becomes 22050 at 32.
int Mp3Encoder::OutputRate(int bitrateKbps, int sampleRate) { return bitrateKbps > 32 ? sampleRate : sampleRate / 2; }

bool Mp3Encoder::Open(int bitrateKbps, int sampleRate, std::string& error) {
    lame_.reset(lame_init());
    lame_global_flags* f = lame_.get();
    bool ok = f != nullptr;
    ok = ok && lame_set_in_samplerate(f, 44100) == 0 && lame_set_num_channels(f, 2) == 0;
    ok = ok && lame_set_out_samplerate(f, OutputRate(bitrateKbps, sampleRate)) == 0;
    ok = ok && lame_set_mode(f, JOINT_STEREO) == 0 && lame_set_VBR(f, vbr_off) == 0;
    ok = ok && lame_set_brate(f, bitrateKbps) == 0;
    ok = ok && lame_set_copyright(f, 1) == 0 && lame_set_original(f, 1) == 0 && lame_set_extension(f, 1) == 0;
    ok = ok && lame_set_error_protection(f, 0) == 0 && lame_set_disable_reservoir(f, 1) == 0;
    ok = ok && lame_set_bWriteVbrTag(f, 0) == 0;
    ok = ok && lame_init_params(f) >= 0;
    // A half-configured handle is dropped, so IsOpen tells the truth after a failure.
    if (!ok) {
        lame_.reset();
        error = "ERRORR in beInitStream.";
    }
    return ok;
}

bool Mp3Encoder::Encode(const int16_t* pcm, int frames, std::vector<uint8_t>& out) {
    out.clear();
    if (!lame_ || frames < 0) return false;
    // LAME's own worst case for the output of one call.
    out.resize(static_cast<size_t>(frames) * 5 / 4 + 7200);
    // LAME counts samples per channel here: 4410 frames read 8820 values into a buffer of 5512 +
    // 7200 = 12712 bytes.
    const int got = lame_encode_buffer_interleaved(lame_.get(), const_cast<short*>(pcm), frames, out.data(),
                                                   static_cast<int>(out.size()));
    if (got < 0) {
        out.clear();
        return false;
    }
    // Zero bytes is a success: LAME is still gathering input.
    out.resize(static_cast<size_t>(got));
    return true;
}
