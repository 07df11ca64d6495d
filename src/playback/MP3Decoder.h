// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/IDecoder.h"

class Mp3Controller;
struct mpg123_handle_struct;

// Plays a stretch of an MPEG audio source read through its Mp3Controller,
// decoded by one libmpg123 handle in feed mode. A segment plays exactly its
// samples on the source's timeline (Mp3Controller::SampleAt): from the sample
// of its start, not from the start of a frame, to the sample of its end.
//
// The handle is fed continuously, across reads and across segments: a
// segment that continues the previous one in the same source decodes exactly
// as the file would (what the last frame gave beyond the previous segment's
// end is kept for it). Where the frames fed last do not lead into the new
// segment's first sample (another source, a gap, the first segment), the
// handle starts afresh, and the frames that the first one borrows from are fed
// first (behind a silent frame that carries what the first of them borrows)
// and their output is dropped: its main data starts up to 511 bytes back in
// earlier frames (the bit reservoir), and its first samples carry the
// granules before it through the overlap and the synthesis filter.
// Without that an edited document clicks at every cut.
class MP3Decoder : public IDecoder {
public:
    MP3Decoder();
    ~MP3Decoder() override;
    MP3Decoder(const MP3Decoder&) = delete;
    MP3Decoder& operator=(const MP3Decoder&) = delete;

    // False when libmpg123 gave no handle; every Read fails then.
    bool Ok() const { return handle_ != nullptr; }

    bool Open(const Segment& segment) override;
    void Reset() override;
    bool Read(StereoFrame* frames, int maxFrames, int& gotFrames) override;

    // Frames of the source to decode for maxFrames output frames (at least one).
    static int64_t FramesPerRead(int maxFrames, double frameMs);
    // The first frame to feed so that frame decodes as it does in its file:
    // frame itself for the file's first frame, else the frames whose granules
    // reach into its output and those that hold the main data they start in.
    static int64_t LeadInStart(Mp3Controller& source, int64_t frame);
    // Whether the lead-in before non-contiguous segments is fed (tests compare with and without).
    void SetLeadIn(bool on) { leadIn_ = on; }

    // The next frame to feed and the frame after the segment's last one.
    int64_t Position() const { return position_; }
    int64_t End() const { return end_; }

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };
    bool Fill(int maxFrames);
    bool Decode(const uint8_t* input, int64_t size);

    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    Segment segment_;
    Mp3Controller* source_ = nullptr;
    int64_t position_ = -1;
    int64_t end_ = -1;
    double frameMs_ = 0.0;
    int samplesPerFrame_ = 0;
    int64_t fileSize_ = 0;
    bool leadIn_ = true;

    // What the handle was fed last: the source and the frame after the last one.
    Mp3Controller* fedSource_ = nullptr;
    int64_t fedEnd_ = -1;
    int64_t leadInFrom_ = -1;  // where the next feed starts, when a lead-in is due
    // Fed before a lead-in: a silent frame that carries the bytes its first
    // frame borrows. A fresh handle does not decode a frame whose bytes it
    // lacks, and keeps none of that frame's bytes for the frames after it.
    std::vector<uint8_t> carrier_;
    // Positions in the source's decoded samples (counted from its first frame):
    // the segment's samples, and the next sample the handle gives.
    int64_t wantStart_ = 0, wantEnd_ = 0;
    int64_t decodedPos_ = 0;
    // Samples the handle gave past the segment's end, up to decodedPos_: the
    // start of a segment that continues it.
    std::vector<StereoFrame> surplus_;

    RateConverter converter_;
    std::vector<uint8_t> raw_;
    std::vector<StereoFrame> pending_;  // decoded at the source's rate, not yet converted
    int64_t pendingPos_ = 0;
};
