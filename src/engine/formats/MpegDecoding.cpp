// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/MpegDecoding.h"

#include <mpg123.h>

#include <algorithm>

#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

namespace {

// libmpg123's own delay: the first sample of the music comes this far after
// the encoder's delay.
constexpr int64_t kDecoderDelay = 529;
// What a run's lead covers before the frame before its first: the main data
// of the frames just before the run (up to 511 bytes back) must be there.
constexpr int64_t kLeadBytes = 2048;
constexpr int64_t kMaxLead = 128;
// Bytes of whole frames read and fed at a time.
constexpr int64_t kPiece = 1 << 16;

bool LibraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

}  // namespace

MpegGaplessTrim GaplessTrimOf(Mp3Controller& source) {
    MpegGaplessTrim trim;
    const std::vector<uint8_t> frame = source.LameFrame();
    if (frame.empty()) return trim;
    const int64_t tag = CMP3Info::LameTagAt(frame.data(), static_cast<int64_t>(frame.size()));
    if (tag < 0) return trim;
    const uint8_t* t = frame.data() + tag;
    const int64_t delay = (int64_t(t[21]) << 4) | (t[22] >> 4);
    const int64_t padding = (int64_t(t[22] & 0x0F) << 8) | t[23];
    trim.head = delay + kDecoderDelay;
    trim.tail = std::max<int64_t>(0, padding - kDecoderDelay);
    return trim;
}

void MpegFrameDecoder::HandleDeleter::operator()(mpg123_handle_struct* h) const { mpg123_delete(h); }

MpegFrameDecoder::MpegFrameDecoder(Mp3Controller& source) : source_(source) {
    const FormatInfo* info = source.GetInfo();
    if (!info || info->sampleRate <= 0 || source.GetFrameCount() == 0 || !LibraryReady()) return;
    channels_ = info->channels == 1 ? 1 : 2;
    sampleRate_ = info->sampleRate;
    samplesPerFrame_ = info->lsf ? 576 : 1152;
    if (!Reset()) handle_.reset();
}

MpegFrameDecoder::~MpegFrameDecoder() = default;

bool MpegFrameDecoder::Reset() {
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    mpg123_handle* h = handle_.get();
    if (!h || error != MPG123_OK) return false;
    // The caller trims the encoder's delay and padding itself: frames come out whole.
    return mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
           mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK &&
           mpg123_format(h, sampleRate_, channels_ == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32) ==
               MPG123_OK &&
           mpg123_open_feed(h) == MPG123_OK;
}

int64_t MpegFrameDecoder::LeadFrames(int64_t first) const {
    if (first <= 0) return 0;
    const CMP3Info& index = source_.GetScanner();
    // The two frames before the run must decode in full: they hand their
    // overlap and filter state on. Before them come frames enough to hold the
    // main data those two borrow.
    int64_t lead = std::min<int64_t>(first, 2);
    int64_t bytes = 0;
    while (lead < first && lead < kMaxLead && bytes < kLeadBytes) {
        const int64_t n = first - lead - 1;
        bytes += index.GetFrameOffset(n + 1) - index.GetFrameOffset(n);
        ++lead;
    }
    return lead;
}

void MpegFrameDecoder::NoteGains(const uint8_t* frame, int64_t length) {
    if (length < 4) return;
    const uint32_t h = CMP3Info::HeaderValue(frame);
    if (!CMP3Info::IsLayer3Pattern(h) || CMP3Info::BitrateIndex(h) == 15 || CMP3Info::SampleRateIndex(h) == 3) return;
    const int version = CMP3Info::VersionCode(h), mode = CMP3Info::ChannelMode(h);
    const int protection = CMP3Info::ProtectionBit(h);
    if (length < CMP3Info::MainDataOffset(version, mode, protection)) return;
    const uint8_t* side = frame + (protection == 0 ? 6 : 4);
    for (int g = 0; g < CMP3Info::GranuleCount(version); ++g) {
        for (int c = 0; c < CMP3Info::ChannelCount(mode); ++c) {
            const int bit = CMP3Info::GlobalGainBit(version, mode, g, c);
            // part2_3_length, 21 bits before: a granule without a bit of data is
            // silence whatever its gain (lame gives such granules 255).
            const int dataBits =
                (CMP3Info::ReadBits8(side, bit - 21) << 4) | (CMP3Info::ReadBits8(side, bit - 13) >> 4);
            const int gain = CMP3Info::ReadBits8(side, bit);
            if (gain == 0 || dataBits == 0) continue;  // silent granules stay silent whatever the change
            lowestGain_ = std::min(lowestGain_, gain);
            highestGain_ = std::max(highestGain_, gain);
        }
    }
}

bool MpegFrameDecoder::Decode(int64_t first, int64_t end, const Sink& sink, const std::atomic<bool>* stop) {
    const int64_t count = source_.GetFrameCount();
    end = std::min(end, count);
    if (!handle_ || first < 0 || first >= end) return handle_ != nullptr;
    if (!Reset()) return false;
    mpg123_handle* h = handle_.get();
    const int64_t start = first - LeadFrames(first);
    const CMP3Info& index = source_.GetScanner();
    const int64_t audioEnd = source_.GetAudioEnd();
    const std::size_t frameSamples = static_cast<std::size_t>(samplesPerFrame_) * static_cast<std::size_t>(channels_);
    int64_t next = start;  // the frame libmpg123 hands out next

    auto deliver = [&](const float* samples, std::size_t n) {
        if (next >= first && next < end) sink(next, samples, n);
        ++next;
    };
    auto drain = [&] {
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int rc = mpg123_decode_frame(h, &number, &audio, &bytes);
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) return;
            if (bytes == 0) continue;
            deliver(reinterpret_cast<const float*>(audio),
                    bytes / (sizeof(float) * static_cast<std::size_t>(channels_)));
        }
    };

    constexpr int64_t kWindow = 4096;  // frame offsets looked up at a time
    for (int64_t windowStart = start; windowStart < end; windowStart += kWindow) {
        const int64_t windowEnd = std::min(end, windowStart + kWindow);
        index.GetFrameOffsets(windowStart, windowEnd - windowStart + 1, offsets_);
        if (static_cast<int64_t>(offsets_.size()) < windowEnd - windowStart) return false;
        // The end of the window's last frame: the next frame, or the end of the audio.
        if (windowEnd >= count) {
            offsets_.resize(static_cast<std::size_t>(windowEnd - windowStart));
            offsets_.push_back(std::max(audioEnd, offsets_.back()));
        }
        for (int64_t k = windowStart; k < windowEnd;) {
            if (stop && stop->load(std::memory_order_relaxed)) return false;
            const auto at = [&](int64_t n) { return offsets_[static_cast<std::size_t>(n - windowStart)]; };
            int64_t j = k + 1;
            while (j < windowEnd && at(j + 1) - at(k) <= kPiece) ++j;
            const int64_t from = at(k), size = at(j) - from;
            if (size <= 0) {
                k = j;
                continue;
            }
            input_.resize(static_cast<std::size_t>(size));
            if (source_.ReadAt(input_.data(), size, from) != size) return false;
            for (int64_t n = std::max(k, first); n < j; ++n)
                NoteGains(input_.data() + (at(n) - from), at(n + 1) - at(n));
            if (mpg123_feed(h, input_.data(), static_cast<size_t>(size)) != MPG123_OK) return false;
            drain();
            k = j;
        }
    }
    // A frame that starts a stream waits for the next header; the end of the
    // data is one. Frames that gave nothing are silence.
    if (next < end) {
        static const unsigned char kNoHeader[4] = {0, 0, 0, 0};
        mpg123_feed(h, kNoHeader, sizeof kNoHeader);
        drain();
    }
    if (next < end) {
        silence_.assign(frameSamples, 0.0f);
        while (next < end) deliver(silence_.data(), static_cast<std::size_t>(samplesPerFrame_));
    }
    return true;
}
