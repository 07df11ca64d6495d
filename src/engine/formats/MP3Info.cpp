// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/MP3Info.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/common/FileIo.h"
#include "engine/common/OutputFile.h"

// ---------------------------------------------------------------- MpegReader

MpegReader::MpegReader(const InputFile& file, int64_t start, int64_t bufferSize)
    : file_(file),
      buffer_(new uint8_t[static_cast<size_t>(std::max<int64_t>(bufferSize, 64))]),
      bufferSize_(std::max<int64_t>(bufferSize, 64)),
      pos_(start) {}

const uint8_t* MpegReader::Peek(int64_t n) {
    if (n <= 0 || n > bufferSize_ || pos_ < 0) return nullptr;
    if (pos_ >= bufferStart_ && pos_ + n <= bufferStart_ + bufferLength_) return buffer_.get() + (pos_ - bufferStart_);
    int64_t got = file_.ReadAt(buffer_.get(), bufferSize_, pos_);
    bufferStart_ = pos_;
    bufferLength_ = std::max<int64_t>(got, 0);
    return bufferLength_ >= n ? buffer_.get() : nullptr;
}

int64_t MpegReader::Available() const {
    if (pos_ < bufferStart_ || pos_ >= bufferStart_ + bufferLength_) return 0;
    return bufferStart_ + bufferLength_ - pos_;
}

bool MpegReader::Read(uint8_t* out, int64_t n) {
    if (n <= bufferSize_) {
        const uint8_t* p = Peek(n);
        if (!p) return false;
        std::memcpy(out, p, static_cast<size_t>(n));
    } else if (file_.ReadAt(out, n, pos_) != n) {
        return false;
    }
    pos_ += n;
    return true;
}

// ---------------------------------------------------------------- header fields and tables

int CMP3Info::VersionCode(uint32_t h) {
    switch (VersionField(h)) {
        case 3:
            return 3;  // MPEG-1
        case 2:
            return 2;  // MPEG-2
        case 0:
            return 1;  // MPEG-2.5
        default:
            return 0;  // reserved
    }
}

int CMP3Info::LayerNumber(uint32_t h) {
    switch (LayerField(h)) {
        case 3:
            return 1;
        case 2:
            return 2;
        case 1:
            return 3;
        default:
            return 0;
    }
}

int CMP3Info::BitrateKbps(int versionCode, int layer, int index) {
    static const int kTables[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // LSF Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // LSF Layers II, III
    };
    if (index < 0 || index > 15 || layer < 1 || layer > 3) return 0;
    if (versionCode == 3) return kTables[layer - 1][index];
    if (IsLsf(versionCode)) return kTables[layer == 1 ? 3 : 4][index];
    return 0;
}

int CMP3Info::SampleRateHz(int versionCode, int index) {
    static const int kRates[4][3] = {{0, 0, 0}, {11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (versionCode < 1 || versionCode > 3 || index < 0 || index > 2) return 0;
    return kRates[versionCode][index];
}

int CMP3Info::SamplesPerFrame(int versionCode, int layer) {
    if (versionCode < 1 || versionCode > 3 || layer < 1 || layer > 3) return 0;
    if (layer == 1) return 384;
    if (layer == 2) return 1152;
    return versionCode == 3 ? 1152 : 576;
}

int CMP3Info::FrameLength(int versionCode, int layer, int bitrateKbps, int sampleRate, int padding) {
    if (bitrateKbps <= 0 || sampleRate <= 0) return 0;
    switch (layer) {
        case 1:
            return (bitrateKbps * 12000 / sampleRate + padding) * 4;
        case 2:
            return bitrateKbps * 144000 / sampleRate + padding;
        case 3:
            return (IsLsf(versionCode) ? bitrateKbps * 72000 : bitrateKbps * 144000) / sampleRate + padding;
        default:
            return 0;
    }
}

int CMP3Info::FrameLengthOf(uint32_t h) {
    int version = VersionCode(h), layer = LayerNumber(h);
    return FrameLength(version, layer, BitrateKbps(version, layer, BitrateIndex(h)),
                       SampleRateHz(version, SampleRateIndex(h)), PaddingBit(h));
}

double CMP3Info::FrameDurationMs(int versionCode, int layer, int sampleRate) {
    if (sampleRate <= 0) return 0.0;
    return SamplesPerFrame(versionCode, layer) * 1000.0 / sampleRate;
}

int64_t CMP3Info::TruncateToFrame(double value) {
    const double limit = 2305843009213693952.0;  // 2^61
    if (!(value == value)) return 0;
    if (value >= limit) return int64_t(1) << 61;
    if (value <= -limit) return -(int64_t(1) << 61);
    return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------- side information and CRC

int CMP3Info::SideInfoSize(int versionCode, int channelMode) {
    bool mono = channelMode == 3;
    if (IsLsf(versionCode)) return mono ? 9 : 17;
    return mono ? 17 : 32;
}

int CMP3Info::MainDataOffset(int versionCode, int channelMode, int protectionBit) {
    return 4 + SideInfoSize(versionCode, channelMode) + (protectionBit == 0 ? 2 : 0);
}

int CMP3Info::MainDataBegin(const uint8_t* frame) {
    uint32_t h = HeaderValue(frame);
    const uint8_t* side = frame + (ProtectionBit(h) == 0 ? 6 : 4);
    unsigned v = (unsigned(side[0]) << 8) | side[1];
    return IsLsf(VersionCode(h)) ? int(v >> 8) : int(v >> 7);
}

int CMP3Info::CrcSpan(int versionCode, int channelMode) { return 6 + SideInfoSize(versionCode, channelMode); }

uint16_t CMP3Info::Crc16(const uint8_t* data, int64_t size, uint16_t crc) {
    for (int64_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>(crc ^ (unsigned(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

uint16_t CMP3Info::ComputeCrc(const uint8_t* frame, int versionCode, int channelMode) {
    uint16_t crc = Crc16(frame + 2, 2);
    return Crc16(frame + 6, CrcSpan(versionCode, channelMode) - 6, crc);
}

void CMP3Info::StoreCrc(uint8_t* frame, int versionCode, int channelMode) {
    uint16_t crc = ComputeCrc(frame, versionCode, channelMode);
    frame[4] = static_cast<uint8_t>(crc >> 8);
    frame[5] = static_cast<uint8_t>(crc & 0xFF);
}

int CMP3Info::GlobalGainBit(int versionCode, int channelMode, int granule, int channel) {
    bool mono = channelMode == 3;
    if (IsLsf(versionCode)) return 8 + (mono ? 1 : 2) + channel * 63 + 21;
    int nch = mono ? 1 : 2;
    return 9 + (mono ? 5 : 3) + 4 * nch + (granule * nch + channel) * 59 + 21;
}

uint8_t CMP3Info::ReadBits8(const uint8_t* data, int bitPosition) {
    const uint8_t* p = data + bitPosition / 8;
    unsigned v = (unsigned(p[0]) << 8) | p[1];
    return static_cast<uint8_t>(v >> (8 - bitPosition % 8));
}

void CMP3Info::WriteBits8(uint8_t* data, int bitPosition, uint8_t value) {
    uint8_t* p = data + bitPosition / 8;
    int shift = 8 - bitPosition % 8;
    unsigned v = (unsigned(p[0]) << 8) | p[1];
    unsigned mask = 0xFFu << shift;
    v = (v & ~mask) | (unsigned(value) << shift);
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// ---------------------------------------------------------------- Xing frame

namespace {
void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

uint32_t CMP3Info::XingHeaderFor(uint32_t streamHeader) {
    // "Xing", flags, frames, bytes and the table after the side information.
    return HeaderHolding(streamHeader, 4 + 4 + 4 + 4 + 100);
}

uint32_t CMP3Info::HeaderHolding(uint32_t streamHeader, int tagBytes) {
    const int version = VersionCode(streamHeader);
    const int mode = ChannelMode(streamHeader);
    const int rateIndex = SampleRateIndex(streamHeader);
    const int rate = SampleRateHz(version, rateIndex);
    const int lameKbps = version == 3 ? 128 : version == 2 ? 64 : 32;
    const int needed = static_cast<int>(XingTagOffset(streamHeader)) + tagBytes;
    int bitrateIndex = 1;
    while (bitrateIndex < 14 && (BitrateKbps(version, 3, bitrateIndex) < lameKbps ||
                                 FrameLength(version, 3, BitrateKbps(version, 3, bitrateIndex), rate, 0) < needed))
        ++bitrateIndex;
    uint32_t h = 0xFFE00000u;
    h |= static_cast<uint32_t>(VersionField(streamHeader)) << 19;
    h |= 1u << 17;  // Layer III
    h |= static_cast<uint32_t>(ProtectionBit(streamHeader)) << 16;
    h |= static_cast<uint32_t>(bitrateIndex) << 12;
    h |= static_cast<uint32_t>(rateIndex) << 10;
    h |= static_cast<uint32_t>(mode) << 6;
    if (mode == 1) h |= 2u << 4;  // the mode extension lame gives a joint-stereo Xing frame
    h |= streamHeader & 0xFu;     // copyright, original, emphasis
    return h;
}

std::vector<uint8_t> CMP3Info::MakeXingFrame(uint32_t streamHeader, int64_t audioBytes, int64_t audioFrames,
                                             const uint8_t toc[100]) {
    const uint32_t h = XingHeaderFor(streamHeader);
    std::vector<uint8_t> f(static_cast<size_t>(std::max(FrameLengthOf(h), 4)), 0);
    PutBigEndian32(f.data(), h);
    // Where lame puts it, also in a frame with a CRC: right after the side
    // information as if there were none.
    const size_t at = static_cast<size_t>(XingTagOffset(h));
    if (f.size() < at + 116) return f;  // cannot happen: the bit rate was chosen to hold it
    std::memcpy(f.data() + at, "Xing", 4);
    PutBigEndian32(f.data() + at + 4, 7);  // frame count, byte count and table of contents
    PutBigEndian32(f.data() + at + 8, static_cast<uint32_t>(audioFrames));
    PutBigEndian32(f.data() + at + 12, static_cast<uint32_t>(audioBytes + static_cast<int64_t>(f.size())));
    if (toc) std::memcpy(f.data() + at + 16, toc, 100);
    if (ProtectionBit(h) == 0) StoreCrc(f.data(), VersionCode(h), ChannelMode(h));
    return f;
}

uint16_t CMP3Info::LameCrc(const uint8_t* data, int64_t size) {
    uint16_t crc = 0;
    for (int64_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

int64_t CMP3Info::LameTagAt(const uint8_t* frame, int64_t size) {
    if (!frame || size < 4) return -1;
    const uint32_t h = HeaderValue(frame);
    if (!IsLayer3Pattern(h)) return -1;
    const int64_t xingAt = XingTagOffset(h);
    for (int64_t at : {xingAt, xingAt + (ProtectionBit(h) == 0 ? 2 : 0)}) {
        if (at + 120 + 36 > size) continue;
        if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) continue;
        // lame writes all four fields; the tag follows them.
        if (HeaderValue(frame + at + 4) != 15) continue;
        const int64_t tag = at + 120;
        const uint16_t stored = static_cast<uint16_t>((frame[tag + 34] << 8) | frame[tag + 35]);
        if (LameCrc(frame, tag + 34) == stored) return tag;
    }
    return -1;
}

void CMP3Info::LameDelayPadding(const uint8_t* frame, int64_t tag, int& delay, int& padding) {
    const uint8_t* d = frame + tag + 21;
    delay = (d[0] << 4) | (d[1] >> 4);
    padding = ((d[1] & 0x0F) << 8) | d[2];
}

namespace {

// The Xing fields and LAME tag of frame (whose Xing tag is at xingAt and
// LAME tag at tag) set for the saved stream, and the tag's CRC.
void FillLameTag(std::vector<uint8_t>& f, int64_t xingAt, int64_t tag, const CMP3Info::LameFields& fields,
                 const uint8_t toc[100]) {
    const uint32_t total = static_cast<uint32_t>(fields.audioBytes + static_cast<int64_t>(f.size()));
    std::memcpy(f.data() + xingAt, fields.vbr ? "Xing" : "Info", 4);
    PutBigEndian32(f.data() + xingAt + 8, static_cast<uint32_t>(fields.audioFrames));
    PutBigEndian32(f.data() + xingAt + 12, total);
    if (toc) std::memcpy(f.data() + xingAt + 16, toc, 100);
    if (!fields.keepReplayGain) std::memset(f.data() + tag + 11, 0, 8);  // peak, radio and audiophile gain
    const int delay = std::clamp(fields.delay, 0, 4095), padding = std::clamp(fields.padding, 0, 4095);
    f[static_cast<size_t>(tag + 21)] = static_cast<uint8_t>(delay >> 4);
    f[static_cast<size_t>(tag + 22)] = static_cast<uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
    f[static_cast<size_t>(tag + 23)] = static_cast<uint8_t>(padding & 0xFF);
    PutBigEndian32(f.data() + tag + 28, total);  // the music length
    // The frame's own CRC first: the tag's CRC covers it.
    const uint32_t h = CMP3Info::HeaderValue(f.data());
    if (CMP3Info::ProtectionBit(h) == 0)
        CMP3Info::StoreCrc(f.data(), CMP3Info::VersionCode(h), CMP3Info::ChannelMode(h));
    const uint16_t crc = CMP3Info::LameCrc(f.data(), tag + 34);
    f[static_cast<size_t>(tag + 34)] = static_cast<uint8_t>(crc >> 8);
    f[static_cast<size_t>(tag + 35)] = static_cast<uint8_t>(crc & 0xFF);
}

}  // namespace

std::vector<uint8_t> CMP3Info::MakeLameFrame(const std::vector<uint8_t>& source, const LameFields& fields,
                                             const uint8_t toc[100]) {
    std::vector<uint8_t> f = source;
    const int64_t tag = LameTagAt(f.data(), static_cast<int64_t>(f.size()));
    if (tag < 0) return f;
    FillLameTag(f, tag - 120, tag, fields, toc);
    return f;
}

std::vector<uint8_t> CMP3Info::MakeNewLameFrame(uint32_t streamHeader, const LameFields& fields,
                                                const uint8_t toc[100]) {
    // "Xing", flags, frames, bytes, table and quality, then the 36 bytes of the tag.
    const uint32_t h = HeaderHolding(streamHeader, 4 + 4 + 4 + 4 + 100 + 4 + 36);
    std::vector<uint8_t> f(static_cast<size_t>(std::max(FrameLengthOf(h), 4)), 0);
    PutBigEndian32(f.data(), h);
    const int64_t at = XingTagOffset(h);
    if (static_cast<int64_t>(f.size()) < at + 156) return f;  // cannot happen: the bit rate was chosen to hold it
    PutBigEndian32(f.data() + at + 4, 15);                    // frame count, byte count, table and quality
    // Decoders take the delay and padding only from a tag that names lame;
    // the fields are those of lame 3.100's tag.
    std::memcpy(f.data() + at + 120, "LAME3.100", 9);
    FillLameTag(f, at, at + 120, fields, toc);
    return f;
}

bool CMP3Info::WriteXingFrame(OutputFile& out, uint32_t streamHeader, int64_t audioBytes, int64_t audioFrames,
                              const uint8_t toc[100]) {
    const std::vector<uint8_t> frame = MakeXingFrame(streamHeader, audioBytes, audioFrames, toc);
    return out.Write(frame.data(), frame.size());
}

// ---------------------------------------------------------------- the frame index

CMP3Info::CMP3Info() { Reset(); }

void CMP3Info::Reset() {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    fileName_.clear();
    flags_ = 0;
    validFrameCount_ = 0;
    versionCode_ = layer_ = protectionBit_ = averageBitrate_ = 0;
    sampleRate_ = channelMode_ = emphasis_ = copyrightBit_ = originalBit_ = vbr_ = 0;
    freeFormat_ = false;
    headerFrameOffset_ = -1;
    headerFrameLength_ = 0;
    index_.clear();
    index_.shrink_to_fit();
    indexSize_ = 0;
    pending_.clear();
}

void CMP3Info::Append(int64_t offset) {
    if (batching_) {
        pending_.push_back(offset);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    index_.push_back(offset);
    indexSize_ = static_cast<int64_t>(index_.size());
}

void CMP3Info::FlushPending() {
    if (pending_.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    index_.insert(index_.end(), pending_.begin(), pending_.end());
    indexSize_ = static_cast<int64_t>(index_.size());
    pending_.clear();
}

int64_t CMP3Info::GetFrameCount() const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    return static_cast<int64_t>(index_.size());
}

int64_t CMP3Info::GetFrameOffset(int64_t n) const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    if (index_.empty()) return -1;
    if (n < 0) n = 0;
    if (n >= static_cast<int64_t>(index_.size())) n = static_cast<int64_t>(index_.size()) - 1;
    return index_[static_cast<size_t>(n)];
}

int64_t CMP3Info::GetFirstFrameOffset() const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    return index_.empty() ? 0 : index_.front();
}

int64_t CMP3Info::GetLastFrameOffset() const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    return index_.empty() ? 0 : index_.back();
}

std::vector<int64_t> CMP3Info::GetFrameOffsets() const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    return index_;
}

void CMP3Info::GetFrameOffsets(int64_t first, int64_t count, std::vector<int64_t>& into) const {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    const int64_t size = static_cast<int64_t>(index_.size());
    first = std::clamp<int64_t>(first, 0, size);
    count = std::clamp<int64_t>(count, 0, size - first);
    into.assign(index_.begin() + first, index_.begin() + first + count);
}

// ---------------------------------------------------------------- header search

namespace {
int64_t SyncsafeSize(const uint8_t s[4]) {
    return (int64_t(s[0] & 0x7F) << 21) | (int64_t(s[1] & 0x7F) << 14) | (int64_t(s[2] & 0x7F) << 7) | (s[3] & 0x7F);
}
bool IsId3(const uint8_t* p) { return p[0] == 'I' && p[1] == 'D' && p[2] == '3'; }
}  // namespace

int CMP3Info::FindNextHeader(MpegReader& reader, uint8_t header[4], int64_t skip) {
    if (skip > 0) reader.Move(skip);
    for (;;) {
        const uint8_t* p = reader.Peek(4);
        if (!p) return 0;
        if (p[0] != 0xFF && p[0] != 'I') {
            // Neither a header nor a tag can start here: pass over the buffered
            // bytes that cannot start one either, keeping 4 bytes in view.
            int64_t available = reader.Available();
            int64_t k = 1;
            while (k + 4 <= available && p[k] != 0xFF && p[k] != 'I') ++k;
            reader.Move(k);
            continue;
        }
        if (IsId3(p)) {
            reader.Move(4 + 2);  // "ID3", version, then revision and flags
            uint8_t size[4];
            if (!reader.Read(size, 4)) return 0;
            reader.Move(SyncsafeSize(size));
            continue;
        }
        uint32_t h = HeaderValue(p);
        if (!IsLayer3Pattern(h)) {
            reader.Move(1);
            continue;
        }
        std::memcpy(header, p, 4);
        reader.Move(4);
        if (IndexEmpty()) {
            // The first frame may be a Xing/Info or VBRI frame, which carries no audio.
            const int64_t xingAt = XingTagOffset(h);
            const int64_t crcBytes = ProtectionBit(h) == 0 ? 2 : 0;
            reader.Move(-4);
            const uint8_t* frame = reader.Peek(std::max(xingAt + crcBytes, kVbriTagOffset) + 4);
            if (!frame) return 0;
            int64_t tagEnd = 0;
            for (int64_t at : {xingAt, xingAt + crcBytes}) {
                if (std::memcmp(frame + at, "Xing", 4) == 0)
                    vbr_ = 1;
                else if (std::memcmp(frame + at, "Info", 4) != 0)
                    continue;
                tagEnd = at + 4;
                break;
            }
            if (tagEnd > 0) {
                headerFrameOffset_ = reader.Position();
                headerFrameLength_ = FrameLengthOf(h);
            } else if (std::memcmp(frame + kVbriTagOffset, "VBRI", 4) == 0) {
                vbr_ = 1;
                tagEnd = kVbriTagOffset + 4;
            }
            if (tagEnd > 0) {
                // The search goes on from just after the tag.
                reader.Move(tagEnd);
                continue;
            }
            reader.Move(4);
        }
        Append(reader.Position() - 4);
        return 1;
    }
}

// ---------------------------------------------------------------- Scan and Probe

bool CMP3Info::Scan(const std::string& path, int64_t start, IProgress* progress) {
    std::lock_guard<std::mutex> scanLock(scanMutex_);
    try {
        return ScanLocked(path, start, progress);
    } catch (const std::bad_alloc&) {
        // An index beyond the memory there is: the file cannot be opened.
        FlushPendingQuietly();
        if (progress) progress->SetValue((progress->GetValue() / 100 + 1) * 100, true);
        return false;
    }
}

void CMP3Info::FlushPendingQuietly() {
    try {
        FlushPending();
    } catch (const std::bad_alloc&) {
        pending_.clear();
    }
    batching_ = false;
}

bool CMP3Info::ScanLocked(const std::string& path, int64_t start, IProgress* progress) {
    if (start < 0) start = 0;
    if (start == 0) Reset();
    const int64_t base = progress ? progress->GetValue() / 100 : 0;
    auto complete = [&] {
        if (progress) progress->SetValue((base + 1) * 100, true);
    };

    InputFile file;
    if (!file.Open(path)) {
        complete();
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0) return false;

    MpegReader reader(file, start);
    if (size > start) {
        // Room for frames of 96 bytes and more (MPEG-1 at its lowest rate) up
        // front: growing the index by copying costs more than the address space.
        // Beyond 64 MB of entries it grows as it must.
        std::lock_guard<std::recursive_mutex> lock(indexMutex_);
        const int64_t entries = std::min<int64_t>((size - start) / 96 + 1, int64_t(1) << 23);
        index_.reserve(index_.size() + static_cast<size_t>(entries));
    }
    pending_.reserve(1024);
    // Entries reach the index in batches: at every progress tick and at the end.
    struct Batch {
        CMP3Info& info;
        explicit Batch(CMP3Info& i) : info(i) { info.batching_ = true; }
        ~Batch() { info.FlushPendingQuietly(); }
    } batch(*this);
    int64_t skip = 0;
    int bad = 0;
    int tick = 0;
    int64_t bitrateSum = 0;
    uint8_t bytes[4];
    while (FindNextHeader(reader, bytes, skip)) {
        if (++tick > 1000) {
            tick = 0;
            FlushPending();
            if (progress && size > 0)
                progress->SetValue(base * 100 + std::min<int64_t>(reader.Position() * 100 / size, 100), true);
        }
        if (bad > kMaxBadHeaders) {
            complete();
            return false;
        }
        const uint32_t h = HeaderValue(bytes);
        if (validFrameCount_ == 0) {
            // Later headers are read with the version and layer of the first one.
            versionCode_ = VersionCode(h);
            layer_ = LayerNumber(h);
            if (layer_ != 3) {
                ++bad;
                continue;
            }
            protectionBit_ = ProtectionBit(h);
        }
        const int bitrate = BitrateKbps(versionCode_, layer_, BitrateIndex(h));
        if (bitrate == 0) {
            ++bad;
            continue;
        }
        const int rate = SampleRateHz(versionCode_, SampleRateIndex(h));
        if (rate == 0) {
            ++bad;
            continue;
        }
        // Only counted frames make up the average.
        bitrateSum += bitrate;
        sampleRate_ = rate;
        channelMode_ = ChannelMode(h);
        copyrightBit_ = CopyrightBit(h);
        originalBit_ = OriginalBit(h);
        emphasis_ = Emphasis(h);
        skip = FrameLength(versionCode_, layer_, bitrate, rate, PaddingBit(h)) - 4;
        ++validFrameCount_;
        bad = 0;
    }
    FlushPending();
    if (validFrameCount_ > 0) {
        flags_ |= kFlagValidFrames;
        averageBitrate_ = static_cast<int>(bitrateSum / validFrameCount_);
    }
    fileName_ = FileNameOf(path);
    complete();
    return true;
}

bool CMP3Info::Probe(const std::string& path) {
    Reset();
    InputFile file;
    if (!file.Open(path)) return false;
    MpegReader reader(file, 0, 64 * 1024);
    int bad = 0;
    uint8_t bytes[4];
    for (;;) {
        if (!FindNextHeader(reader, bytes, 0)) {
            // Only rejected headers, or none: nothing says which stream this is.
            Reset();
            return true;
        }
        if (bad > kMaxBadHeaders) return false;
        const uint32_t h = HeaderValue(bytes);
        const int64_t at = reader.Position() - 4;
        if (LayerNumber(h) != 3) {
            ++bad;
            continue;
        }
        const int rate = SampleRateHz(VersionCode(h), SampleRateIndex(h));
        if (rate == 0) {
            ++bad;
            continue;
        }
        if (!StartsStream(file, at, h)) {
            // A header pattern in other data: the search goes on one byte
            // further, and the next candidate is again the first frame.
            ClearIndex();
            reader.Seek(at + 1);
            continue;
        }
        versionCode_ = VersionCode(h);
        layer_ = LayerNumber(h);
        sampleRate_ = rate;
        channelMode_ = ChannelMode(h);
        freeFormat_ = BitrateIndex(h) == 0;
        if (IsStrayLayer3(file, at, h)) Reset();
        return true;
    }
}

void CMP3Info::ClearIndex() {
    std::lock_guard<std::recursive_mutex> lock(indexMutex_);
    index_.clear();
    indexSize_ = 0;
}

namespace {

// Frames the start of a stream must chain before it counts as one.
constexpr int kChainFrames = 4;
// Where a free-format frame's successor is looked for: beyond the longest such frame.
constexpr int64_t kMaxFreeFormatFrame = 8192;

bool IsFreeFormat(uint32_t h) { return CMP3Info::BitrateIndex(h) == 0; }

// A header that may follow h in one stream: Layer III of the same version
// and sample rate, with a usable bit rate of the same kind (free format or not).
bool SameKind(uint32_t h, uint32_t next) {
    return CMP3Info::IsLayer3Pattern(next) && CMP3Info::VersionField(h) == CMP3Info::VersionField(next) &&
           CMP3Info::SampleRateIndex(h) == CMP3Info::SampleRateIndex(next) && CMP3Info::BitrateIndex(next) != 15 &&
           IsFreeFormat(h) == IsFreeFormat(next);
}

// A tag that follows the last frame of a file: ID3v1, APEv2, Lyrics3, ID3v2.
bool IsTrailingTag(const uint8_t* p, int64_t n) {
    for (const char* tag : {"TAG", "APETAGEX", "LYRICSBEGIN", "ID3"}) {
        const int64_t length = static_cast<int64_t>(std::strlen(tag));
        if (n >= length && std::memcmp(p, tag, static_cast<size_t>(length)) == 0) return true;
    }
    return false;
}

// The next header after the free-format frame at offset: the first header of
// the same kind within the longest frame; -1 when there is none.
int64_t NextFreeFormatHeader(const InputFile& file, int64_t offset, uint32_t h) {
    std::vector<uint8_t> window(static_cast<size_t>(kMaxFreeFormatFrame));
    const int64_t from = offset + CMP3Info::MainDataOffsetOf(h);
    const int64_t got = file.ReadAt(window.data(), kMaxFreeFormatFrame, from);
    for (int64_t i = 0; i + 4 <= got; ++i)
        if (window[static_cast<size_t>(i)] == 0xFF &&
            SameKind(h, CMP3Info::HeaderValue(&window[static_cast<size_t>(i)])))
            return from + i;
    return -1;
}

}  // namespace

bool CMP3Info::StartsStream(const InputFile& file, int64_t offset, uint32_t h) {
    const int64_t size = file.Size();
    int64_t position = offset;
    uint32_t header = h;
    for (int chained = 1; chained < kChainFrames; ++chained) {
        int64_t next;
        if (IsFreeFormat(header)) {
            next = NextFreeFormatHeader(file, position, header);
            if (next < 0) return chained >= 2;  // the last free-format frame runs to the end
        } else {
            const int length = FrameLengthOf(header);
            if (length <= 0) return false;
            next = position + length;
        }
        if (next == size) return true;         // the frames fill the file
        if (next > size) return chained >= 2;  // a truncated last frame, after one that chained
        uint8_t bytes[16];
        const int64_t n = file.ReadAt(bytes, sizeof bytes, next);
        if (n >= 4 && SameKind(header, HeaderValue(bytes))) {
            position = next;
            header = HeaderValue(bytes);
            continue;
        }
        return n > 0 && IsTrailingTag(bytes, n);  // the last frame, then the file's tags
    }
    return true;
}

namespace {
// A Layer I or II header with a valid bit rate and sample rate, and its frame length.
int Layer12FrameLength(uint32_t h) {
    if (CMP3Info::SyncBits(h) != 0x7FF || CMP3Info::VersionField(h) == 1) return 0;
    int layer = CMP3Info::LayerNumber(h);
    if (layer != 1 && layer != 2) return 0;
    return CMP3Info::FrameLengthOf(h);
}

bool SameStream(uint32_t a, uint32_t b) {
    return CMP3Info::SyncBits(b) == 0x7FF && CMP3Info::VersionField(a) == CMP3Info::VersionField(b) &&
           CMP3Info::LayerField(a) == CMP3Info::LayerField(b) &&
           CMP3Info::SampleRateIndex(a) == CMP3Info::SampleRateIndex(b) && CMP3Info::FrameLengthOf(b) > 0;
}
}  // namespace

bool CMP3Info::IsStrayLayer3(const InputFile& file, int64_t firstHeader, uint32_t header) const {
    // A genuine stream goes on with a header of the same kind one frame further.
    const int length = FrameLengthOf(header);
    uint8_t next[4];
    if (length > 0 && file.ReadAt(next, 4, firstHeader + length) == 4 && SameStream(header, HeaderValue(next)))
        return false;
    // Unconfirmed: a stray pattern when a Layer I/II header chain comes first.
    MpegReader reader(file, 0, 64 * 1024);
    while (reader.Position() < firstHeader) {
        const uint8_t* p = reader.Peek(4);
        if (!p) return false;
        if (IsId3(p)) {
            reader.Move(6);
            uint8_t size[4];
            if (!reader.Read(size, 4)) return false;
            reader.Move(SyncsafeSize(size));
            continue;
        }
        const uint32_t h = HeaderValue(p);
        const int len = Layer12FrameLength(h);
        if (len > 0 && file.ReadAt(next, 4, reader.Position() + len) == 4 && SameStream(h, HeaderValue(next)))
            return true;
        reader.Move(1);
    }
    return false;
}
