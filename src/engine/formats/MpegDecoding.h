// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Mp3Controller;
struct mpg123_handle_struct;

// What a gapless player leaves out of an MPEG source: the encoder's delay
// (and the decoder's) before the music, and the padding after it, in samples
// of the decoded stream of its frames, as the source's LAME tag gives them;
// both 0 without one.
struct MpegGaplessTrim {
    int64_t head = 0;
    int64_t tail = 0;
};
MpegGaplessTrim GaplessTrimOf(Mp3Controller& source);

// Decodes a run of an MPEG source's frames to 32-bit float samples, every
// frame in full, with libmpg123. A run that starts inside the stream is
// decoded from a few frames earlier, whose output is dropped: they fill the
// bit reservoir and the filter banks, so that the run's samples are those of
// a decode of the whole stream (but for the last bit of a float: libmpg123's
// synthesis sums in an order that turns with its window ring). Each decoder
// is used by one thread; several decoders may read one source at once.
class MpegFrameDecoder {
public:
    // frame: the index of the frame in the source; samples: its decoded
    // samples, interleaved (channels as the source has them).
    using Sink = std::function<void(int64_t frame, const float* samples, std::size_t frames)>;

    explicit MpegFrameDecoder(Mp3Controller& source);
    ~MpegFrameDecoder();
    MpegFrameDecoder(const MpegFrameDecoder&) = delete;
    MpegFrameDecoder& operator=(const MpegFrameDecoder&) = delete;

    // False when libmpg123 cannot be set up or the source has no frames.
    bool Ready() const { return handle_ != nullptr; }
    int Channels() const { return channels_; }
    int SampleRate() const { return sampleRate_; }
    int SamplesPerFrame() const { return samplesPerFrame_; }

    // Decodes frames [first, end), handing each frame's samples to sink in
    // order. Stops early (false) when stop becomes true or the file cannot be
    // read; a frame the decoder cannot make sense of gives silence, so that
    // the samples after it keep their place.
    bool Decode(int64_t first, int64_t end, const Sink& sink, const std::atomic<bool>* stop = nullptr);

    // The lowest global_gain other than 0 and the highest of the granules of
    // the frames decoded so far that hold any data (lead frames not counted);
    // {256, -1} when none.
    // A gain change of k steps moves every granule's audio by exactly k steps
    // only while these stay within 1..255.
    int LowestGain() const { return lowestGain_; }
    int HighestGain() const { return highestGain_; }

    // Frames decoded before first, for a run that starts there.
    int64_t LeadFrames(int64_t first) const;

private:
    bool Reset();
    void NoteGains(const uint8_t* frame, int64_t length);

    Mp3Controller& source_;
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* h) const;
    };
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    int channels_ = 0;
    int sampleRate_ = 0;
    int samplesPerFrame_ = 0;
    int lowestGain_ = 256;
    int highestGain_ = -1;
    std::vector<uint8_t> input_;
    std::vector<int64_t> offsets_;
    std::vector<float> silence_;
};
