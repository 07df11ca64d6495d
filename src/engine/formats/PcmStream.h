// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>

class IFormatController;

// The decoded samples of an open source, as float (1.0 = full scale),
// interleaved by channel, on the source's gapless timeline: an MPEG file
// through libmpg123 in its default gapless mode (sample 0 is the first after
// the encoder's delay, the last is before the padding), a WAVE file as stored.
//
// Each stream reads through its controller with positioned reads only, so
// several streams of one source may decode on several threads at once. A
// seek lands exactly on its sample: an MPEG stream decodes enough frames
// before it to fill the bit reservoir and the filters first.
class PcmStream {
public:
    virtual ~PcmStream() = default;
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    // Samples per channel on the timeline (what a full decode gives).
    int64_t Length() const { return length_; }
    // Moves to sample; false when it cannot (a damaged stream).
    virtual bool Seek(int64_t sample) = 0;
    // Reads up to frames sample frames into out (frames * Channels() floats);
    // the count read, 0 at the end, -1 on an error.
    virtual int64_t Read(float* out, int64_t frames) = 0;
    // The decoding work that a seek costs on top of the samples it skips to, in
    // sample frames: a reader may rather read on than seek over less than this.
    virtual int64_t SeekCost() const { return 0; }

protected:
    int channels_ = 0;
    int rate_ = 0;
    int64_t length_ = 0;
};

// A stream of the source's samples; null for a source that is neither MPEG
// nor WAVE, or that libmpg123 cannot open.
std::unique_ptr<PcmStream> OpenPcmStream(IFormatController& source);
