// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/BitReservoir.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/MP3Info.h"

namespace {

// Reads the header and side information of MPEG Layer III frames, gathers the main data that a
// frame keeps in the frames before it, and builds or edits frames to match. Parse comes first in
// each operation on a frame and supplies the offsets the rest relies on. Frames are fetched by
// index through a callback: walking back from a frame collects its borrowed bytes, its own area
// adds the remainder, and a rebuild puts the result into a frame with room for it. Changes to the
// side information are followed by a new checksum where the frame has one.
unsigned ReadBits(const uint8_t* data, int position, int count) {
    unsigned v = 0;
    for (int i = 0; i < count; ++i) {
        const int bit = position + i;
        v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

// Changes only the bits named and leaves their neighbours in the same bytes alone, as the fields
// of the side information are not byte-aligned.
void WriteBits(uint8_t* data, int position, int count, unsigned value) {
    for (int i = 0; i < count; ++i) {
        const int bit = position + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1u)
            data[bit / 8] |= mask;
        else
            data[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// The width of the field also sets how far back a frame can reach: 255 bytes with 8 bits, 511 with
// 9.
int MainDataBeginBits(int version) { return CMP3Info::IsLsf(version) ? 8 : 9; }

}  // namespace

int64_t BitReservoir::Frame::ownBytes() const {
    // With 400 bytes used and 100 of them borrowed, 300 are its own. With 80 used and 100 back,
    // the data ended in earlier frames, and the negative result becomes 0.
    return std::clamp<int64_t>(usedBytes - mainDataBegin, 0, std::max(areaLength(), 0));
}

int BitReservoir::MaxMainDataBegin(int version) { return CMP3Info::IsLsf(version) ? 255 : 511; }

bool BitReservoir::Parse(const uint8_t* bytes, int64_t size, Frame& out) {
    if (!bytes || size < 4) return false;
    const uint32_t h = CMP3Info::HeaderValue(bytes);
    if (!CMP3Info::IsLayer3Pattern(h)) return false;
    const int index = CMP3Info::BitrateIndex(h);
    // Index 0 is free format, whose length the header does not give; bitrate index 15 and sample
    // rate index 3 are not valid.
    if (index == 0 || index == 15 || CMP3Info::SampleRateIndex(h) == 3) return false;
    Frame f;
    f.header = h;
    f.version = CMP3Info::VersionCode(h);
    f.channelMode = CMP3Info::ChannelMode(h);
    f.crc = CMP3Info::ProtectionBit(h) == 0;
    // The checksum takes two bytes between the header and the side information.
    f.sideStart = f.crc ? 6 : 4;
    f.areaStart = CMP3Info::MainDataOffset(f.version, f.channelMode, CMP3Info::ProtectionBit(h));
    f.length = CMP3Info::FrameLengthOf(h);
    // Only the header and side information must be present. A frame cut short after them still
    // parses, so callers limit their reads by size as well as by length.
    if (f.length < f.areaStart || size < f.areaStart) return false;
    const uint8_t* side = bytes + f.sideStart;
    f.mainDataBegin = static_cast<int>(ReadBits(side, 0, MainDataBeginBits(f.version)));
    // Sums the 12-bit data length of each granule and channel. It lies 21 bits before the global
    // gain: its own 12 bits and the 9 of big_values.
    int64_t bits = 0;
    const int channels = CMP3Info::ChannelCount(f.channelMode);
    for (int g = 0; g < CMP3Info::GranuleCount(f.version); ++g)
        for (int c = 0; c < channels; ++c)
            bits += ReadBits(side, CMP3Info::GlobalGainBit(f.version, f.channelMode, g, c) - 21, 12);
    // Rounded up to whole bytes: 1001 bits take 126.
    f.usedBytes = (bits + 7) / 8;
    out = f;
    return true;
}

bool BitReservoir::BytesBefore(const FrameSource& frames, int64_t i, int64_t count, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
    int64_t remaining = count;
    // Gathered from the back: the last area before frame i ends the run.
    for (int64_t k = i - 1; remaining > 0; --k) {
        // The stream starts too late to hold all the bytes asked for; out then still has zeros at
        // its front.
        if (k < 0) return false;
        int64_t size = 0;
        const uint8_t* p = frames(k, size);
        Frame f;
        if (!p || !Parse(p, size, f)) return false;
        const int64_t end = std::min<int64_t>(size, f.length);
        // Only the main data areas count, since the distance a frame reaches back skips headers
        // and side information.
        const int64_t area = end - f.areaStart;
        // For 500 bytes with 300 in the nearest area, those fill out from 200 on, and the last 200
        // of the frame before fill the front.
        const int64_t take = std::min(remaining, area);
        if (take > 0) std::memcpy(out.data() + (remaining - take), p + end - take, static_cast<size_t>(take));
        remaining -= take;
    }
    return true;
}

bool BitReservoir::MainData(const FrameSource& frames, int64_t i, std::vector<uint8_t>& out) {
    int64_t size = 0;
    const uint8_t* p = frames(i, size);
    Frame f;
    if (!p || !Parse(p, size, f)) return false;
    // This calls the frame source again while p is still needed below, so the source must keep
    // earlier frames valid.
    if (!BytesBefore(frames, i, f.mainDataBegin, out)) return false;
    const int64_t own = std::min<int64_t>(f.ownBytes(), std::max<int64_t>(size - f.areaStart, 0));
    out.insert(out.end(), p + f.areaStart, p + f.areaStart + own);
    return true;
}

// Takes the lowest bitrate whose area holds both pieces. At 44100 Hz, MPEG-1 stereo without a
// checksum, 400 bytes need a frame of 436: 128 kbps gives 417, so 160 kbps with 522 is chosen.
// frame must not point into out, which is resized before the copy.
bool BitReservoir::Rebuild(const uint8_t* frame, int64_t size, int mainDataBegin, const std::vector<uint8_t>& head,
                           const std::vector<uint8_t>& tail, int minBitrateIndex, std::vector<uint8_t>& out) {
    Frame f;
    if (!Parse(frame, size, f) || mainDataBegin < 0 || mainDataBegin > MaxMainDataBegin(f.version)) return false;
    const int rate = CMP3Info::SampleRateHz(f.version, CMP3Info::SampleRateIndex(f.header));
    const int64_t need = static_cast<int64_t>(head.size() + tail.size());
    for (int index = std::max(minBitrateIndex, 1); index <= 14; ++index) {
        const int length =
            CMP3Info::FrameLength(f.version, 3, CMP3Info::BitrateKbps(f.version, 3, index), rate, /*padding*/ 0);
        if (length - f.areaStart < need) continue;
        out.assign(static_cast<size_t>(length), 0);
        std::memcpy(out.data(), frame, static_cast<size_t>(f.areaStart));
        // Clears the old bitrate and the padding bit, because the length was worked out without
        // padding; the other header fields stay.
        uint32_t h = (f.header & ~(0xFu << 12) & ~(1u << 9)) | (static_cast<uint32_t>(index) << 12);
        out[1] = static_cast<uint8_t>(h >> 16);
        out[2] = static_cast<uint8_t>(h >> 8);
        out[3] = static_cast<uint8_t>(h);
        WriteBits(out.data() + f.sideStart, 0, MainDataBeginBits(f.version), static_cast<unsigned>(mainDataBegin));
        std::copy(head.begin(), head.end(), out.begin() + f.areaStart);
        // The tail goes at the very end, where a following frame that reaches back finds it; the
        // gap after head stays zero.
        std::copy(tail.begin(), tail.end(), out.end() - static_cast<std::ptrdiff_t>(tail.size()));
        // Last, since the checksum covers header and side information bytes changed above.
        if (f.crc) CMP3Info::StoreCrc(out.data(), f.version, f.channelMode);
        return true;
    }
    return false;
}

bool BitReservoir::SelfContained(const FrameSource& frames, int64_t i, std::vector<uint8_t>& out) {
    int64_t size = 0;
    const uint8_t* p = frames(i, size);
    Frame f;
    if (!p || !Parse(p, size, f)) return false;
    std::vector<uint8_t> data;
    if (!MainData(frames, i, data)) return false;
    // Starting at 0 with all its data inside, the frame no longer needs the ones before it, though
    // it may need a higher bitrate.
    return Rebuild(p, size, 0, data, {}, 1, out);
}

void BitReservoir::SetMainDataBegin(uint8_t* frame, int64_t size, int mainDataBegin) {
    Frame f;
    if (!Parse(frame, size, f)) return;
    WriteBits(frame + f.sideStart, 0, MainDataBeginBits(f.version), static_cast<unsigned>(mainDataBegin));
    if (f.crc) CMP3Info::StoreCrc(frame, f.version, f.channelMode);
}

void BitReservoir::Silence(uint8_t* frame, int64_t size) {
    Frame f;
    if (!Parse(frame, size, f)) return;
    // With zeroed side information the frame borrows nothing and has no coded data. Its length and
    // its main data area stay, so later frames can still draw on the bytes there.
    std::memset(frame + f.sideStart, 0, static_cast<size_t>(f.areaStart - f.sideStart));
    if (f.crc) CMP3Info::StoreCrc(frame, f.version, f.channelMode);
}
