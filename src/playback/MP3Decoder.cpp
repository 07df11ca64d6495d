// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/MP3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/editing/MpegJunctions.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

namespace {
// Further back than any reservoir reaches: 511 bytes over frames whose main
// data holds at least a few dozen bytes each.
constexpr int64_t kMaxLeadInFrames = 32;
}  // namespace

void MP3Decoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
}

MP3Decoder::MP3Decoder() {
    if (mpg123_init() != MPG123_OK) return;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle) return;
    // Exactly these flags: forced stereo, quiet; gapless decoding off, so that
    // every frame gives its full count of samples and positions stay frame-exact.
    mpg123_param(handle.get(), MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
    // Signed 16-bit stereo at whatever rate the stream has.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle.get(), rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK) return;
    handle_ = std::move(handle);
}

MP3Decoder::~MP3Decoder() = default;

int64_t MP3Decoder::FramesPerRead(int maxFrames, double frameMs) {
    if (frameMs <= 0) return 1;
    const int64_t ms = (static_cast<int64_t>(maxFrames) * 1000) / kPlaybackRate;
    return std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(ms) / frameMs));
}

bool MP3Decoder::Open(const Segment& segment) {
    Mp3Controller* source = segment.source ? segment.source->Mpeg() : nullptr;
    if (!source) return false;
    const FormatInfo& info = *source->GetInfo();
    segment_ = segment;
    source_ = source;
    frameMs_ = info.frameMs;
    fileSize_ = info.fileSize;
    samplesPerFrame_ = source->SamplesPerFrame();
    const int64_t frames = source->GetFrameCount();
    const int64_t lead = source->LeadSamples();
    wantStart_ = source->SampleAt(segment.start) + lead;
    wantEnd_ = std::max(wantStart_, source->SampleAt(segment.start + segment.length) + lead);
    if (samplesPerFrame_ > 0) {
        position_ = wantStart_ / samplesPerFrame_;
        end_ = (wantEnd_ + samplesPerFrame_ - 1) / samplesPerFrame_;
    } else {
        position_ = end_ = 0;
    }
    position_ = std::max<int64_t>(0, std::min(position_, frames));
    end_ = std::max(position_, std::min(end_, frames));
    converter_.SetSourceRate(info.sampleRate);
    pending_.clear();
    pendingPos_ = 0;
    leadInFrom_ = -1;
    const int64_t surplusStart = decodedPos_ - static_cast<int64_t>(surplus_.size());
    const bool continues =
        handle_ && fedSource_ == source && surplusStart <= wantStart_ && wantStart_ <= fedEnd_ * samplesPerFrame_;
    if (continues) {
        // What the handle gave past the previous segment's end starts this one.
        const auto skip = static_cast<size_t>(wantStart_ - surplusStart);
        const auto take = static_cast<size_t>(
            std::clamp<int64_t>(wantEnd_ - wantStart_, 0, static_cast<int64_t>(surplus_.size() - skip)));
        pending_.assign(surplus_.begin() + skip, surplus_.begin() + skip + take);
        surplus_.erase(surplus_.begin(), surplus_.begin() + skip + take);
        position_ = std::max(position_, fedEnd_);
    } else if (handle_ && position_ < end_) {
        // A fresh handle, led in from where the first frame's state comes from.
        mpg123_open_feed(handle_.get());
        fedSource_ = nullptr;
        surplus_.clear();
        leadInFrom_ = leadIn_ ? LeadInStart(*source, position_) : position_;
        carrier_ = leadIn_ && leadInFrom_ > 0 ? RepairJunctions({{source, leadInFrom_, leadInFrom_ + 1}}).lead
                                              : std::vector<uint8_t>();
        decodedPos_ = leadInFrom_ * samplesPerFrame_ - (carrier_.empty() ? 0 : samplesPerFrame_);
    }
    return true;
}

void MP3Decoder::Reset() {
    segment_ = Segment();
    source_ = nullptr;
    position_ = -1;
    end_ = -1;
    leadInFrom_ = -1;
    pending_.clear();
    pendingPos_ = 0;
    converter_.Reset();
}

int64_t MP3Decoder::LeadInStart(Mp3Controller& source, int64_t frame) {
    if (frame <= 0) return frame;
    const int64_t from = std::max<int64_t>(0, frame - kMaxLeadInFrames);
    const int64_t base = source.GetFrameOffset(from);
    const int64_t targetOffset = source.GetFrameOffset(frame);
    // What cannot be read or parsed gets a lead-in of two frames, enough for most streams.
    const int64_t fallback = std::max<int64_t>(0, frame - 2);
    if (base < 0 || targetOffset <= base) return fallback;
    // Up to the side information of the target frame (at most 4 + 32 + 2 bytes).
    std::vector<uint8_t> bytes(static_cast<size_t>(targetOffset - base + 38));
    const int64_t got = source.ReadAt(bytes.data(), static_cast<int64_t>(bytes.size()), base);
    if (got < targetOffset - base + 6) return fallback;

    // Per frame from..frame: where its main data starts, counted in bytes of
    // main data (the frames' bodies after their side information) from frame `from`.
    const int64_t n = frame - from + 1;
    std::vector<int64_t> slotStart(static_cast<size_t>(n), 0), dataStart(static_cast<size_t>(n), 0);
    int64_t total = 0;
    bool lsf = false;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t at = source.GetFrameOffset(from + i) - base;
        const int64_t length = i + 1 < n ? source.GetFrameOffset(from + i + 1) - base - at : 0;
        if (at < 0 || at + 6 > got) return fallback;
        const uint8_t* p = bytes.data() + at;
        const uint32_t header = CMP3Info::HeaderValue(p);
        if (!CMP3Info::IsLayer3Pattern(header)) return fallback;
        const int sideEnd = CMP3Info::MainDataOffsetOf(header);
        if (at + sideEnd > got) return fallback;
        const int mainDataBegin = CMP3Info::MainDataBegin(p);
        lsf = CMP3Info::GranuleCount(CMP3Info::VersionCode(header)) == 1;
        slotStart[static_cast<size_t>(i)] = total;
        dataStart[static_cast<size_t>(i)] = total - mainDataBegin;
        // The frame's own body; bytes between frames never reach the reservoir.
        int frameLength = CMP3Info::FrameLengthOf(header);
        if (frameLength <= 0) frameLength = static_cast<int>(std::min<int64_t>(length, 1 << 16));
        total += std::max(0, frameLength - sideEnd);
    }
    // The first samples of the target come out of the synthesis filter whose
    // memory holds the last granule before it, and that granule is completed
    // by the overlap of the one before it: two granules, in the frame before
    // (MPEG-1) or in the two frames before (MPEG-2 and 2.5, one granule a
    // frame). Those frames and the target need their main data; the first
    // frame whose body holds the earliest of it is where feeding starts.
    const size_t target = static_cast<size_t>(n - 1);
    int64_t earliest = std::min(dataStart[target], dataStart[target - 1]);
    int64_t start = n - 2;
    if (lsf && n >= 3) {
        earliest = std::min(earliest, dataStart[target - 2]);
        start = n - 3;
    }
    while (start > 0 && slotStart[static_cast<size_t>(start)] > earliest) --start;
    return from + start;
}

bool MP3Decoder::Decode(const uint8_t* input, int64_t size) {
    if (mpg123_feed(handle_.get(), input, static_cast<size_t>(size)) != MPG123_OK) return false;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(handle_.get(), &frameNumber, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_NEED_MORE) return true;
        if (r != MPG123_OK) {
            // A handle that failed starts afresh; the next segment then gets its lead-in.
            mpg123_open_feed(handle_.get());
            fedSource_ = nullptr;
            surplus_.clear();
            return false;
        }
        if (!audio || bytes < sizeof(StereoFrame)) continue;
        const auto count = static_cast<int64_t>(bytes / sizeof(StereoFrame));
        const auto* given = reinterpret_cast<const StereoFrame*>(audio);
        // Before the segment's first sample: dropped; up to its end: played; after: kept.
        const int64_t drop = std::clamp<int64_t>(wantStart_ - decodedPos_, 0, count);
        const int64_t take = std::clamp<int64_t>(wantEnd_ - (decodedPos_ + drop), 0, count - drop);
        pending_.insert(pending_.end(), given + drop, given + drop + take);
        surplus_.insert(surplus_.end(), given + drop + take, given + count);
        decodedPos_ += count;
    }
}

bool MP3Decoder::Fill(int maxFrames) {
    if (!source_ || !handle_ || position_ < 0 || position_ >= end_) return false;
    const int64_t n = std::min(FramesPerRead(maxFrames, frameMs_), end_ - position_);
    const int64_t from = leadInFrom_ >= 0 && leadInFrom_ < position_ ? leadInFrom_ : position_;
    const int64_t first = source_->GetFrameOffset(from);
    // The file's last frame runs to the end of the file: the index has no length for it.
    const int64_t last = position_ + n < source_->GetFrameCount() ? source_->GetFrameOffset(position_ + n) : fileSize_;
    if (first < 0 || last <= first) return false;
    const bool carried = leadInFrom_ >= 0 && !carrier_.empty();
    const int64_t front = carried ? static_cast<int64_t>(carrier_.size()) : 0;
    raw_.resize(static_cast<size_t>(front + last - first));
    if (carried) std::copy(carrier_.begin(), carrier_.end(), raw_.begin());
    const int64_t got = source_->ReadAt(raw_.data() + front, last - first, first);
    if (got <= 0) return false;
    position_ += n;
    fedSource_ = source_;
    fedEnd_ = position_;
    leadInFrom_ = -1;
    pending_.clear();
    pendingPos_ = 0;
    carrier_.clear();
    Decode(raw_.data(), front + got);
    return true;
}

bool MP3Decoder::Read(StereoFrame* frames, int maxFrames, int& gotFrames) {
    gotFrames = 0;
    if (!source_ || !handle_ || !frames || maxFrames <= 0) return false;
    gotFrames = converter_.Drain(
        pending_, pendingPos_, [&] { return Fill(maxFrames); }, frames, maxFrames);
    return gotFrames > 0;
}
