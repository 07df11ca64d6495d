// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/WAVDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/formats/WavParser.h"

// Turns a segment of a WAVE source into 16-bit stereo frames at the playback rate. Open converts
// the segment's times to byte offsets and sets up the converter, so it has to come before Read.
// Read drains pending_ through the converter, which calls back into Fill when those frames run
// out; Fill reads raw bytes, moves position_ on and decodes them with ConvertFrames. Reset drops
// the parser, after which Read gives nothing until another Open.
int16_t WAVDecoder::ConvertSample(const uint8_t* s, int width, bool isFloat) {
    switch (width) {
        case 1:
            return static_cast<int16_t>((static_cast<int>(s[0]) - 128) * 256);
        case 2:
            return static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
        case 3:
            return static_cast<int16_t>(static_cast<uint16_t>(s[1] | (s[2] << 8)));
        case 4:
            if (isFloat) {
                float f;
                std::memcpy(&f, s, 4);  // stored little-endian, as is this machine
                // Without this test the max below would turn NaN into -32768, a full-scale click
                // instead of silence.
                if (std::isnan(f)) return 0;
                // Out-of-range samples are held at full scale rather than wrapping around.
                const double v = std::trunc(static_cast<double>(f) * 32767.0);
                return static_cast<int16_t>(std::min(32767.0, std::max(-32768.0, v)));
            }
            return static_cast<int16_t>(static_cast<uint16_t>(s[2] | (s[3] << 8)));
        default:
            return 0;
    }
}

bool WAVDecoder::ConvertFrames(const uint8_t* bytes, int64_t size, int channels, int width, bool isFloat,
                               std::vector<StereoFrame>& out) {
    if (width < 1 || width > 4 || channels < 1) return false;
    const int64_t frameSize = static_cast<int64_t>(channels) * width;
    // The division drops an incomplete frame at the end: 10 bytes of 4-byte frames give 2.
    const int64_t count = size / frameSize;
    const size_t base = out.size();
    out.resize(base + static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* f = bytes + i * frameSize;
        StereoFrame& o = out[base + static_cast<size_t>(i)];
        o.left = ConvertSample(f, width, isFloat);
        o.right = channels >= 2 ? ConvertSample(f + width, width, isFloat) : o.left;
    }
    return true;
}

int64_t WAVDecoder::OffsetAt(int64_t ms) const {
    if (!parser_ || sampleRate_ <= 0) return -1;
    // At 8000 Hz, 250 ms is 2000 samples; with 4-byte blocks that is 8000 bytes past dataOffset_.
    // Truncating before multiplying keeps the offset on a block boundary.
    const auto samples = static_cast<int64_t>(static_cast<double>(ms) / (1000.0 / sampleRate_));
    return dataOffset_ + samples * blockAlign_;
}

bool WAVDecoder::Open(const Segment& segment) {
    WavParser* parser = segment.source ? segment.source->Wave() : nullptr;
    if (!parser) return false;
    const FormatInfo& info = *parser->GetInfo();
    segment_ = segment;
    parser_ = parser;
    sampleRate_ = info.sampleRate;
    channels_ = info.channels;
    width_ = info.bitsPerSample / 8;
    blockAlign_ = (info.channels * info.bitsPerSample) / 8;
    isFloat_ = info.formatTag == 3 || info.formatTag == 0xFFFE;
    dataOffset_ = info.dataOffset;
    position_ = OffsetAt(segment.start);
    // Never past the data chunk: what follows it is not audio.
    end_ = std::min(OffsetAt(segment.start + segment.length), parser->DataEnd());
    converter_.SetSourceRate(sampleRate_);
    pending_.clear();
    pendingPos_ = 0;
    return position_ >= 0;
}

void WAVDecoder::Reset() {
    segment_ = Segment();
    parser_ = nullptr;
    position_ = -1;
    end_ = -1;
    pending_.clear();
    pendingPos_ = 0;
    converter_.Reset();
}

bool WAVDecoder::Fill(int maxFrames) {
    if (!parser_ || position_ < 0 || position_ >= end_ || blockAlign_ <= 0) return false;
    // Source bytes that make about maxFrames of output: 1000 frames from 22050 Hz with 4-byte
    // blocks need 2000 bytes. The next line rounds down to whole blocks but keeps at least one, so
    // a tiny request still advances.
    const auto n = static_cast<int64_t>(static_cast<double>(maxFrames) * blockAlign_ *
                                        (static_cast<double>(sampleRate_) / kPlaybackRate));
    int64_t request = std::max<int64_t>(n / blockAlign_, 1) * blockAlign_;
    request = std::min(request, end_ - position_);
    if (request <= 0) return false;
    raw_.resize(static_cast<size_t>(request));
    const int64_t got = parser_->ReadAt(raw_.data(), request, position_);
    if (got <= 0) return false;
    position_ += got;
    // ConvertFrames appends, so the used frames must go first; Drain calls here only once
    // pendingPos_ has reached the end.
    pending_.clear();
    pendingPos_ = 0;
    return ConvertFrames(raw_.data(), got, channels_, width_, isFloat_, pending_) && !pending_.empty();
}

bool WAVDecoder::Read(StereoFrame* frames, int maxFrames, int& gotFrames) {
    gotFrames = 0;
    if (!parser_ || !frames || maxFrames <= 0) return false;
    // May return fewer than maxFrames, since Drain stops after the first block that yields output;
    // only zero frames means nothing is left or reading failed.
    gotFrames = converter_.Drain(
        pending_, pendingPos_, [&] { return Fill(maxFrames); }, frames, maxFrames);
    return gotFrames > 0;
}
