// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Layer III frames borrow: a frame's main data starts main_data_begin bytes
// before its own main-data area, in the areas of the frames before it (the
// bit reservoir). Whoever decodes a frame away from its neighbours (the
// waveform, the player after a seek or a cut) or writes frames from different
// places side by side (saving, splitting, joining) needs the same few facts:
// which bytes a frame reads, and how to build a frame that holds given bytes.
class BitReservoir {
public:
    // What one frame says about its main data.
    struct Frame {
        uint32_t header = 0;
        int version = 0;        // CMP3Info::VersionCode
        int channelMode = 0;    // 3 = mono
        bool crc = false;       // a CRC follows the header
        int sideStart = 0;      // 4, or 6 after a CRC
        int areaStart = 0;      // header, CRC and side information: where the main-data area starts
        int length = 0;         // the frame's own length, from its header
        int mainDataBegin = 0;  // bytes read from before the area
        int64_t usedBytes = 0;  // bytes of main data its granules read, reservoir included
        int areaLength() const { return length - areaStart; }
        // Bytes of its own area that the frame reads itself (the rest is the next frames' reservoir).
        int64_t ownBytes() const;
    };
    // false when bytes hold no Layer III frame with a bitrate and sample rate
    // (free format included), or fewer bytes than its side information.
    static bool Parse(const uint8_t* bytes, int64_t size, Frame& out);
    // 511 for MPEG-1, 255 for MPEG-2 and 2.5.
    static int MaxMainDataBegin(int version);

    // Frame k of a stream: its bytes and how many there are (at least its
    // side information), or null when k is not available.
    using FrameSource = std::function<const uint8_t*(int64_t k, int64_t& size)>;

    // The count main-data bytes that end where the area of frame i starts:
    // what frame i reads first when its main_data_begin is count. False when
    // the frames before i cannot give them.
    static bool BytesBefore(const FrameSource& frames, int64_t i, int64_t count, std::vector<uint8_t>& out);
    // The whole main data of frame i, in the order its granules read it.
    static bool MainData(const FrameSource& frames, int64_t i, std::vector<uint8_t>& out);

    // A frame with the header and side information of frame (its bitrate index
    // changed to the smallest one, not below minBitrateIndex, whose area holds
    // head and tail; no padding), main_data_begin set to mainDataBegin, and an
    // area of head, zeros, then tail. The CRC, if any, is computed again.
    // False when no bitrate of the frame's version holds them.
    static bool Rebuild(const uint8_t* frame, int64_t size, int mainDataBegin, const std::vector<uint8_t>& head,
                        const std::vector<uint8_t>& tail, int minBitrateIndex, std::vector<uint8_t>& out);
    // The frame decoded on its own: its main data moved into its own area.
    static bool SelfContained(const FrameSource& frames, int64_t i, std::vector<uint8_t>& out);
    // Sets the frame's main_data_begin (and its CRC, if any).
    static void SetMainDataBegin(uint8_t* frame, int64_t size, int mainDataBegin);
    // Clears the side information of the frame (main_data_begin and every
    // granule's fields): it reads no main data and decodes as silence. The
    // CRC, if any, is computed again.
    static void Silence(uint8_t* frame, int64_t size);
};
