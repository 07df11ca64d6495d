// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/InputFile.h"
#include "engine/common/Progress.h"

class OutputFile;

// Sequential reading of a file through a large buffer. The frame search moves
// forward and backward by a few bytes at a time; doing that with a system call
// per move made scanning a junk region cost one call per byte.
class MpegReader {
public:
    explicit MpegReader(const InputFile& file, int64_t start = 0, int64_t bufferSize = 256 * 1024);

    int64_t Position() const { return pos_; }
    void Seek(int64_t position) { pos_ = position; }  // may lie past the end of the file
    void Move(int64_t delta) { pos_ += delta; }
    // Copies n bytes at the position and moves past them; false when the file
    // ends (or cannot be read) before n bytes.
    bool Read(uint8_t* out, int64_t n);
    // At least n bytes (n <= buffer size) at the position, without moving;
    // null when the file ends before. Available() then tells how many follow.
    const uint8_t* Peek(int64_t n);
    int64_t Available() const;

private:
    const InputFile& file_;
    std::unique_ptr<uint8_t[]> buffer_;  // not cleared: every byte used was read first
    int64_t bufferSize_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    int64_t pos_ = 0;
};

// The MPEG audio Layer III stream of one file: header fields and tables, the
// frame index (file offset of every frame, in file order) and the statistics
// gathered while indexing. Editing works on whole frames found through the index.
class CMP3Info {
public:
    // ---- frame header fields (the 32-bit header read big-endian) ----
    static uint32_t HeaderValue(const uint8_t bytes[4]) {
        return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    }
    static int SyncBits(uint32_t h) { return int((h >> 21) & 0x7FF); }
    static int VersionField(uint32_t h) { return int((h >> 19) & 3); }
    static int LayerField(uint32_t h) { return int((h >> 17) & 3); }
    // 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5, 0 reserved.
    static int VersionCode(uint32_t h);
    // 1, 2, 3 for Layer I, II, III; 0 reserved.
    static int LayerNumber(uint32_t h);
    static int ProtectionBit(uint32_t h) { return int((h >> 16) & 1); }  // 0: a CRC follows
    static int BitrateIndex(uint32_t h) { return int((h >> 12) & 0xF); }
    static int SampleRateIndex(uint32_t h) { return int((h >> 10) & 3); }
    static int PaddingBit(uint32_t h) { return int((h >> 9) & 1); }
    static int PrivateBit(uint32_t h) { return int((h >> 8) & 1); }
    static int ChannelMode(uint32_t h) { return int((h >> 6) & 3); }  // 3 = mono
    static int ModeExtension(uint32_t h) { return int((h >> 4) & 3); }
    static int CopyrightBit(uint32_t h) { return int((h >> 3) & 1); }
    static int OriginalBit(uint32_t h) { return int((h >> 2) & 1); }
    static int Emphasis(uint32_t h) { return int(h & 3); }
    // What the header search accepts: 11 sync bits, version not reserved, Layer III.
    static bool IsLayer3Pattern(uint32_t h) {
        return SyncBits(h) == 0x7FF && VersionField(h) != 1 && LayerField(h) == 1;
    }
    static bool IsLsf(int versionCode) { return versionCode == 1 || versionCode == 2; }

    // ---- tables ----
    // kbit/s; 0 for index 0 (free format), 15 (forbidden) and unknown version or layer.
    static int BitrateKbps(int versionCode, int layer, int bitrateIndex);
    // Hz; 0 for index 3 or an unknown version.
    static int SampleRateHz(int versionCode, int sampleRateIndex);
    // 384, 1152 or 576; 0 for an unknown version or layer.
    static int SamplesPerFrame(int versionCode, int layer);
    // Bytes including the 4 header bytes; 0 when bitrate or sample rate is 0.
    static int FrameLength(int versionCode, int layer, int bitrateKbps, int sampleRate, int padding);
    // Length of the frame whose header is h (read with its own version and layer); 0 when invalid.
    static int FrameLengthOf(uint32_t h);
    static double FrameDurationMs(int versionCode, int layer, int sampleRate);
    // A time over a frame duration, truncated toward zero: the frame number of a
    // time. Held within +-2^61 (NaN gives 0), so that sums of two cannot overflow.
    static int64_t TruncateToFrame(double value);

    // ---- side information, CRC and global_gain ----
    static int ChannelCount(int channelMode) { return channelMode == 3 ? 1 : 2; }
    static int GranuleCount(int versionCode) { return IsLsf(versionCode) ? 1 : 2; }
    // 17, 32, 9 or 17 bytes.
    static int SideInfoSize(int versionCode, int channelMode);
    // Header plus side information (plus 2 with a CRC): where the main data starts.
    static int MainDataOffset(int versionCode, int channelMode, int protectionBit);
    static int MainDataOffsetOf(uint32_t h) { return MainDataOffset(VersionCode(h), ChannelMode(h), ProtectionBit(h)); }
    // Where the first frame of a file carries "Xing" or "Info" instead of main
    // data: right after the side information, 36 for MPEG-1 two channels, 21 for
    // MPEG-1 mono and LSF two channels, 13 for LSF mono. lame keeps that place
    // in a frame with a CRC; a tag written after the CRC is 2 bytes further on.
    // "VBRI" is always at 36.
    static int64_t XingTagOffset(uint32_t h) { return MainDataOffset(VersionCode(h), ChannelMode(h), 1); }
    static constexpr int64_t kVbriTagOffset = 36;
    // main_data_begin of the frame starting at frame (needs MainDataOffset bytes).
    static int MainDataBegin(const uint8_t* frame);
    // Bytes from the frame start that the CRC computation spans: 23, 38, 15 or 23.
    static int CrcSpan(int versionCode, int channelMode);
    // The CRC-16 of the frame (polynomial 0x8005, initial 0xFFFF) over header
    // bytes 2 and 3 and the side information, i.e. bytes 2, 3 and 6 to span - 1.
    static uint16_t ComputeCrc(const uint8_t* frame, int versionCode, int channelMode);
    // Computes the CRC and stores it big-endian in bytes 4 and 5.
    static void StoreCrc(uint8_t* frame, int versionCode, int channelMode);
    static uint16_t Crc16(const uint8_t* data, int64_t size, uint16_t crc = 0xFFFF);
    // Bit position of the global_gain of granule g, channel c, counted from the
    // first bit of the side information.
    static int GlobalGainBit(int versionCode, int channelMode, int granule, int channel);
    // An 8-bit field at any bit position, through the two bytes that hold it.
    static uint8_t ReadBits8(const uint8_t* data, int bitPosition);
    static void WriteBits8(uint8_t* data, int bitPosition, uint8_t value);

    // ---- the Xing frame written at the head of a saved VBR file ----
    // The header of the Xing frame for a stream whose first audio frame has the
    // header streamHeader: a frame of the stream's own kind (version, sample
    // rate, channel mode, CRC bit, copyright, original, emphasis), so that a
    // player reads the stream's durations from it, at the bit rate lame gives
    // such frames (128, 64 or 32 kbit/s for MPEG-1, 2, 2.5, higher when the
    // table would not fit), without padding.
    static uint32_t XingHeaderFor(uint32_t streamHeader);
    // The same for a frame that holds tagBytes after its side information.
    static uint32_t HeaderHolding(uint32_t streamHeader, int tagBytes);
    // The whole frame: zero side information, then at XingTagOffset "Xing", the
    // flags 7, the frame count, the byte count (audio bytes plus this frame) and
    // the 100-entry table; a frame with a CRC carries the CRC of its bytes.
    static std::vector<uint8_t> MakeXingFrame(uint32_t streamHeader, int64_t audioBytes, int64_t audioFrames,
                                              const uint8_t toc[100]);
    // true when the whole frame was written.
    static bool WriteXingFrame(OutputFile& out, uint32_t streamHeader, int64_t audioBytes, int64_t audioFrames,
                               const uint8_t toc[100]);

    // ---- the LAME tag of a Xing/Info frame ----
    // Where the 36-byte LAME tag of the Xing or Info frame `frame` (size bytes)
    // starts: after the four Xing fields, with a tag CRC that matches; -1 when
    // the frame has none. It holds the encoder delay and padding that players
    // trim for gapless playback.
    static int64_t LameTagAt(const uint8_t* frame, int64_t size);
    // The CRC-16 of the LAME tag (CRC-16/ARC: polynomial 0x8005 reflected, initial 0).
    static uint16_t LameCrc(const uint8_t* data, int64_t size);
    // Samples a decoder gives before the first one of the stream (the delay of
    // its synthesis): players add it to a LAME tag's encoder delay and padding.
    static constexpr int kDecoderDelay = 529;
    // The encoder delay and padding of a LAME tag at tag (LameTagAt's result).
    static void LameDelayPadding(const uint8_t* frame, int64_t tag, int& delay, int& padding);
    // What a LAME tag written for a stream says of its audio.
    struct LameFields {
        bool vbr = false;  // "Xing" (frames of different bit rates) rather than "Info"
        int64_t audioBytes = 0, audioFrames = 0;
        int delay = 0, padding = 0;  // samples, 0..4095 each
        // The source's ReplayGain values still describe the audio (all of it is there).
        bool keepReplayGain = false;
    };
    // The source's Xing/Info frame with a LAME tag (source, as LameTagAt accepts
    // it) made over for a saved stream: "Xing" or "Info", the counts and table
    // of the saved audio, its delay, padding and music length, and both CRCs;
    // the encoder, quality and other fields stay.
    static std::vector<uint8_t> MakeLameFrame(const std::vector<uint8_t>& source, const LameFields& fields,
                                              const uint8_t toc[100]);
    // A new Xing/Info frame with a LAME tag for a stream whose first audio frame
    // has the header streamHeader (see XingHeaderFor).
    static std::vector<uint8_t> MakeNewLameFrame(uint32_t streamHeader, const LameFields& fields,
                                                 const uint8_t toc[100]);

    // ---- scanning ----
    CMP3Info();
    CMP3Info(const CMP3Info&) = delete;
    CMP3Info& operator=(const CMP3Info&) = delete;

    void Reset();
    // Reads the stream's version, layer, sample rate and channel mode from its first
    // header that starts a stream (StartsStream). true with VersionCode() 0 when the
    // file holds no Layer III stream: header patterns in other data (random bytes
    // hold a few) are no stream.
    bool Probe(const std::string& path);
    // Whether the Layer III header h at offset starts a stream: its frames chain
    // (each next header, of the same version and sample rate, where the frame
    // before it ends) for a few frames, or up to the end of the file or the tags
    // that follow the last frame. A truncated frame may end a chain, not make one.
    static bool StartsStream(const InputFile& file, int64_t offset, uint32_t h);
    // Builds (start 0) or extends (start above 0) the frame index and the statistics.
    bool Scan(const std::string& path, int64_t start, IProgress* progress);
    // Searches from the reader's position (after skipping skip bytes) for the next
    // header; 1 with the reader just after it and the header in header, 0 at the end.
    int FindNextHeader(MpegReader& reader, uint8_t header[4], int64_t skip);

    // ---- the frame index ----
    int64_t GetFrameCount() const;
    // Entry n; n past the end gives the last entry, n below 0 the first; -1 when empty.
    int64_t GetFrameOffset(int64_t n) const;
    int64_t GetFirstFrameOffset() const;  // 0 when empty
    int64_t GetLastFrameOffset() const;   // 0 when empty
    // A copy of the whole index (for work that walks every frame).
    std::vector<int64_t> GetFrameOffsets() const;
    // Entries first .. first + count - 1 (fewer where the index ends) into
    // into, whose memory is used again.
    void GetFrameOffsets(int64_t first, int64_t count, std::vector<int64_t>& into) const;

    // ---- statistics ----
    const std::string& GetFileName() const { return fileName_; }
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetValidFrameCount() const { return validFrameCount_; }
    int GetVersionCode() const { return versionCode_; }
    int GetLayer() const { return layer_; }
    int GetProtectionBit() const { return protectionBit_; }
    int GetAverageBitrate() const { return averageBitrate_; }
    int GetSampleRate() const { return sampleRate_; }
    int GetChannelMode() const { return channelMode_; }
    int GetEmphasis() const { return emphasis_; }
    int GetCopyrightBit() const { return copyrightBit_; }
    int GetOriginalBit() const { return originalBit_; }
    int GetVbr() const { return vbr_; }
    // Whether the stream that Probe found is in free format (bit rate index 0
    // from its first frame on): such frames carry no length, which the
    // editing works from.
    bool IsFreeFormatStream() const { return freeFormat_; }
    // The Xing or Info frame before the first audio frame: its offset (-1
    // without one) and length.
    int64_t GetHeaderFrameOffset() const { return headerFrameOffset_; }
    int64_t GetHeaderFrameLength() const { return headerFrameLength_; }

    static constexpr uint32_t kFlagValidFrames = 1u << 1;
    static constexpr int kMaxBadHeaders = 100;

private:
    void Append(int64_t offset);
    void ClearIndex();
    bool ScanLocked(const std::string& path, int64_t start, IProgress* progress);
    // Moves the entries a scan has collected into the index.
    void FlushPending();
    // The same at the end of a scan, when nothing may throw any more.
    void FlushPendingQuietly();
    bool IndexEmpty() const { return indexSize_.load(std::memory_order_relaxed) == 0 && pending_.empty(); }
    // The first Layer III header of a Layer I/II stream is a stray pattern in
    // its data: true when such a stream comes before firstHeader and no second
    // Layer III header follows it.
    bool IsStrayLayer3(const InputFile& file, int64_t firstHeader, uint32_t header) const;

    std::string fileName_;
    uint32_t flags_ = 0;
    uint32_t validFrameCount_ = 0;
    int versionCode_ = 0;
    int layer_ = 0;
    int protectionBit_ = 0;
    int averageBitrate_ = 0;
    int sampleRate_ = 0;
    int channelMode_ = 0;
    int emphasis_ = 0;
    int copyrightBit_ = 0;
    int originalBit_ = 0;
    int vbr_ = 0;
    bool freeFormat_ = false;
    int64_t headerFrameOffset_ = -1;
    int64_t headerFrameLength_ = 0;
    std::vector<int64_t> index_;
    std::atomic<int64_t> indexSize_{0};
    // While a scan runs, entries are collected here and appended in batches,
    // so that the index lock is not taken for every frame.
    bool batching_ = false;
    std::vector<int64_t> pending_;
    mutable std::recursive_mutex indexMutex_;
    std::mutex scanMutex_;
};
