// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/PcmStream.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/formats/BitReservoir.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/WavParser.h"

namespace {

// Turns an open MPEG or WAVE source into a PcmStream of interleaved float samples that can be
// positioned by sample. OpenPcmStream picks the implementation from what the controller reports
// itself to be. For MPEG, libmpg123 does the decoding and pulls its bytes through ReadCallback and
// SeekCallback, which share one ControllerReader; for WAVE, bytes are read at a computed offset
// and converted one sample at a time. Both streams keep a plain pointer to the source, so the
// source must outlive them and stay open while they are read.
bool LibraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// ---------------------------------------------------------------- MPEG

// What libmpg123 reads: the controller's file up to the end of its audio (the
// tags after it are no frames), through positioned reads in large blocks.
struct ControllerReader {
    Mp3Controller* source = nullptr;
    int64_t end = 0;
    int64_t position = 0;
    std::vector<uint8_t> block;
    // The block holds file bytes [blockStart, blockStart + blockSize); size 0 means nothing is
    // held, so the first read fills it.
    int64_t blockStart = 0, blockSize = 0;
};

mpg123_ssize_t ReadCallback(void* handle, void* buffer, size_t count) {
    auto* r = static_cast<ControllerReader*>(handle);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count && r->position < r->end) {
        if (r->position < r->blockStart || r->position >= r->blockStart + r->blockSize) {
            r->blockStart = r->position;
            // Capped at end, so bytes of trailing tags never enter the block: with 262144 bytes of
            // room, position 300000 and end 400000, 100000 are asked for.
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(r->block.size()), r->end - r->position);
            r->blockSize = r->source->ReadAt(r->block.data(), want, r->position);
            if (r->blockSize < 0) {
                // An empty block makes the next call try the file again. Bytes already copied are
                // handed over first; a failure that persists then comes out as -1 on that next
                // call.
                r->blockSize = 0;
                errno = EIO;
                return done > 0 ? static_cast<mpg123_ssize_t>(done) : -1;
            }
            if (r->blockSize == 0) break;
        }
        const int64_t at = r->position - r->blockStart;
        const size_t take =
            static_cast<size_t>(std::min<int64_t>(r->blockSize - at, static_cast<int64_t>(count - done)));
        std::memcpy(out + done, r->block.data() + at, take);
        done += take;
        r->position += static_cast<int64_t>(take);
    }
    return static_cast<mpg123_ssize_t>(done);
}

// Only moves the position; the block is kept, so a short step back is served from memory. SEEK_END
// counts from the end of the audio, not of the file. A target past the end is accepted, and reads
// there return 0.
off_t SeekCallback(void* handle, off_t offset, int whence) {
    auto* r = static_cast<ControllerReader*>(handle);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->position : r->end;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0) return -1;
    r->position = target;
    return static_cast<off_t>(target);
}

// The frames a decoder must run through before a frame whose output is wanted:
// the frame before it (the filters' memory) and as many before that as the
// largest main_data_begin can reach back into, counted with the smallest
// main-data area the stream holds, and one to spare.
int Preframes(const Mp3Controller& source) {
    const CMP3Info* index = source.FrameIndex();
    const int mainData = CMP3Info::MainDataOffset(index->GetVersionCode(), index->GetChannelMode(), 1);
    const std::vector<int64_t> offsets = index->GetFrameOffsets();
    int64_t smallest = 0;
    for (size_t i = 1; i < offsets.size(); ++i) {
        // The offset above is that of a frame without a checksum; the 2 bytes taken off here allow
        // for one, so the area is never overestimated.
        const int64_t area = offsets[i] - offsets[i - 1] - mainData - 2;
        if (i == 1 || area < smallest) smallest = area;
    }
    constexpr int kMost = 64;
    // Reached with fewer than two offsets, or when a frame has no room for main data; it also
    // keeps the division below from dividing by zero.
    if (smallest <= 0) return kMost;
    const int64_t reach = BitReservoir::MaxMainDataBegin(index->GetVersionCode());
    // The division rounds up: a reach of 511 bytes with a smallest area of 379 needs 2 frames, and
    // the 2 added make 4.
    return static_cast<int>(std::min<int64_t>(kMost, (reach + smallest - 1) / smallest + 2));
}

// Float samples at the stream's own rate and channel count, whatever they are:
// set before the first frame is decoded, which fixes the format.
bool FloatOutput(mpg123_handle* h) {
    if (mpg123_format_none(h) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) return false;
    return true;
}

// libmpg123 holds the address of reader_, so the object must stay where it is once Open has run.
// reader_ is declared before handle_ so that the handle is deleted first, while its reader still
// exists.
class MpegPcmStream : public PcmStream {
public:
    struct HandleDeleter {
        void operator()(mpg123_handle* h) const { mpg123_delete(h); }
    };

    bool Open(Mp3Controller& source) {
        if (!LibraryReady() || source.GetFrameCount() == 0) return false;
        int error = MPG123_OK;
        handle_.reset(mpg123_new(nullptr, &error));
        if (!handle_ || error != MPG123_OK) return false;
        mpg123_handle* h = handle_.get();
        preframes_ = Preframes(source);
        reader_.source = &source;
        reader_.end = source.GetAudioEnd();
        reader_.block.resize(256 * 1024);
        // The flags, preframes, output format and callbacks must all be in place before the handle
        // is opened. With the gapless flag, sample 0 and the length leave out the delay and
        // padding that the stream's tag gives.
        if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) != MPG123_OK ||
            mpg123_param(h, MPG123_PREFRAMES, preframes_, 0) != MPG123_OK || !FloatOutput(h) ||
            mpg123_replace_reader_handle(h, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
            mpg123_open_handle(h, &reader_) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        // Asking for the format makes libmpg123 read up to the first frame, so a stream without a
        // usable one fails here and not in the first Read.
        if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0 ||
            encoding != MPG123_ENC_FLOAT_32)
            return false;
        const off_t length = mpg123_length(h);
        if (length < 0) return false;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        length_ = static_cast<int64_t>(length);
        samplesPerFrame_ = CMP3Info::SamplesPerFrame(source.FrameIndex()->GetVersionCode(), 3);
        return true;
    }

    bool Seek(int64_t sample) override {
        sample = std::clamp<int64_t>(sample, 0, length_);
        // Succeeds only when libmpg123 lands on exactly the sample asked for.
        return mpg123_seek(handle_.get(), static_cast<off_t>(sample), SEEK_SET) == static_cast<off_t>(sample);
    }

    int64_t Read(float* out, int64_t frames) override {
        const size_t bytes = static_cast<size_t>(frames) * static_cast<size_t>(channels_) * sizeof(float);
        size_t done = 0;
        while (done < bytes) {
            size_t got = 0;
            const int rc = mpg123_read(handle_.get(), reinterpret_cast<unsigned char*>(out) + done, bytes - done, &got);
            done += got;
            if (rc == MPG123_DONE) break;
            if (rc == MPG123_NEW_FORMAT) continue;  // the format is fixed: only the first frame says it
            // Samples decoded before an error are still returned; -1 means that there were none.
            if (rc != MPG123_OK) return done > 0 ? static_cast<int64_t>(done / (sizeof(float) * channels_)) : -1;
            // Success without any bytes would otherwise loop forever.
            if (got == 0) break;
        }
        return static_cast<int64_t>(done / (sizeof(float) * static_cast<size_t>(channels_)));
    }

    // The samples decoded to reach a new position: 4 preframes of 1152 samples give 5 * 1152 =
    // 5760.
    int64_t SeekCost() const override { return static_cast<int64_t>(preframes_ + 1) * samplesPerFrame_; }

private:
    ControllerReader reader_;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle_;
    int preframes_ = 1;
    int samplesPerFrame_ = 1152;
};

// ---------------------------------------------------------------- WAVE

class WavePcmStream : public PcmStream {
public:
    bool Open(WavParser& source) {
        const FormatInfo& info = *source.GetInfo();
        bytes_ = info.bitsPerSample / 8;
        float_ = info.formatTag == 3;
        // Format tag 3 is IEEE float, taken only at 32 bits; integers may have 1 to 4 bytes.
        if (info.channels == 0 || info.sampleRate <= 0 || bytes_ < 1 || bytes_ > 4 || (float_ && bytes_ != 4))
            return false;
        source_ = &source;
        channels_ = info.channels;
        rate_ = info.sampleRate;
        block_ = static_cast<int64_t>(bytes_) * channels_;
        start_ = info.dataOffset;
        // Counts whole sample frames, one sample for each channel; a partial one at the end is
        // dropped: 1003 bytes of 16-bit stereo give 250.
        length_ = (source.DataEnd() - start_) / block_;
        return true;
    }

    bool Seek(int64_t sample) override {
        position_ = std::clamp<int64_t>(sample, 0, length_);
        return true;
    }

    int64_t Read(float* out, int64_t frames) override {
        frames = std::min(frames, length_ - position_);
        if (frames <= 0) return 0;
        raw_.resize(static_cast<size_t>(frames * block_));
        const int64_t got = source_->ReadAt(raw_.data(), frames * block_, start_ + position_ * block_);
        if (got < 0) return -1;
        // After a short read only whole sample frames count, and the position moves by just those,
        // so a split one is read again next time.
        frames = got / block_;
        const int64_t count = frames * channels_;
        const uint8_t* p = raw_.data();
        for (int64_t i = 0; i < count; ++i, p += bytes_) out[i] = Sample(p);
        position_ += frames;
        return frames;
    }

private:
    float Sample(const uint8_t* p) const {
        switch (bytes_) {
            case 1:
                // 8-bit WAVE samples are unsigned around 128: 0 gives -1.0 and 128 gives 0.
                return (static_cast<int>(p[0]) - 128) / 128.0f;
            case 2:
                return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
            case 3: {
                // The three bytes go into the top of the word, so the sign lands in bit 31 and the
                // 32-bit scale applies: 00 00 80 becomes -1.0.
                const int32_t v =
                    static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
                return static_cast<float>(v / 2147483648.0);
            }
            default: {
                const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                if (float_) {
                    float f;
                    // Copies the bit pattern unchanged, so float samples beyond full scale are not
                    // clipped.
                    std::memcpy(&f, &v, sizeof f);
                    return f;
                }
                return static_cast<float>(static_cast<int32_t>(v) / 2147483648.0);
            }
        }
    }

    WavParser* source_ = nullptr;
    int bytes_ = 0;
    bool float_ = false;
    int64_t block_ = 0;
    int64_t start_ = 0;
    int64_t position_ = 0;
    std::vector<uint8_t> raw_;
};

}  // namespace

// Returns null when the source is neither kind or its stream cannot be opened. An MPEG source that
// fails is not tried as WAVE.
std::unique_ptr<PcmStream> OpenPcmStream(IFormatController& source) {
    if (Mp3Controller* mpeg = source.Mpeg()) {
        auto stream = std::make_unique<MpegPcmStream>();
        if (stream->Open(*mpeg)) return stream;
    } else if (WavParser* wave = source.Wave()) {
        auto stream = std::make_unique<WavePcmStream>();
        if (stream->Open(*wave)) return stream;
    }
    return nullptr;
}
