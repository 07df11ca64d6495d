// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/common/FileIo.h"
#include "engine/formats/FormatController.h"

// The controller of a RIFF/WAVE file with uncompressed samples: 8-bit unsigned,
// 16/24/32-bit signed integer or 32-bit float, interleaved by channel.
//
// The file stays open for reading between Open and Close. The "data" chunk is
// offered converted to a document's format (ExportRange), raw (ReadAt, for the
// playback decoder) and as waveform points (GetGraphData).
//
// What Open puts into GetInfo():
//   kind 0, path, fileName, fileSize, formatTag, channels, sampleRate,
//   avgBytesPerSec, blockAlign, fmtChunkSize, bitsPerSample (computed from the
//   byte rate), dataOffset (first byte of the samples), dataSize (clamped to
//   the file) and durationMs.
//   formatTag is the sample encoding actually found: 1 integer PCM, 3 float.
//   A WAVE_FORMAT_EXTENSIBLE file reports its sub-format's tag (sox writes
//   24- and 32-bit integer files that way), so every reader that takes tag 3
//   or 0xFFFE as float reads these files right.
//
// Thread use: Open, Close, ExportRange, GetGraphData and GetOverallRange on
// one thread at a time (the GUI thread); ReadAt also from the player thread.
class WavParser : public IFormatController {
public:
    WavParser();
    WavParser(const WavParser&) = delete;
    WavParser& operator=(const WavParser&) = delete;

    // Refuses (false) missing or unreadable files, files shorter than 44
    // bytes, files without "RIFF", "WAVE", "fmt " at 12 or a "data" chunk,
    // zero channels, rate or byte rate, sample widths below 8 bits, and
    // compressed encodings (format tags other than PCM, float and their
    // WAVE_FORMAT_EXTENSIBLE forms): those would play and save as noise.
    bool Open(const std::string& path, bool predecode, IProgress* progress) override;
    void Close() override;
    bool Refresh() override { return false; }
    void SetTemporary(bool temporary) override { info_.temporary = temporary; }
    bool SaveTags() override { return true; }
    FormatInfo* GetInfo() override { return &info_; }
    bool GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count,
                      double msPerPoint) override;
    // Appends the source stretch converted to target's channels, rate and
    // sample width, in blocks of 100000 sample frames: 32-bit float when target's
    // formatTag is 3 (and the source is float too), integer PCM otherwise. A
    // source already in the target's format is copied byte for byte.
    bool ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                     IProgress* progress) override;
    WavParser* Wave() override { return this; }
    // The same, with every converted block (whole sample frames in the target's
    // format) handed to filter before it is written: a gain made on the way.
    using BlockFilter = std::function<void(uint8_t* data, int64_t bytes)>;
    bool ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target, IProgress* progress,
                     const BlockFilter& filter);
    // The sample frames of this file that ExportRange writes for the stretch.
    int64_t ExportedFrames(int64_t startMs, int64_t lengthMs) const;

    // Reads up to n bytes at a file offset; the count read, 0 when closed.
    int64_t ReadAt(void* buffer, int64_t n, int64_t offset);
    // Extremes of the whole data chunk on the 0..255 point scale, computed on
    // first use; (-1, -1) when they cannot be computed.
    std::pair<int, int> GetOverallRange();
    // Converts n bytes of this file's samples to target's format. False for
    // sample widths outside 1..4 bytes or float samples not 32 bits wide.
    bool ConvertBlock(const uint8_t* data, int64_t n, const FormatInfo& target, std::vector<uint8_t>& result) const;
    // One sample of this file (its bytes as stored) to one target sample of
    // targetBytes bytes; a float sample into a float target is taken as it is.
    bool ConvertSample(const uint8_t* source, uint8_t* target, int targetBytes, bool targetFloat = false) const;

    // The sample frame at a time: truncate(ms * rate / 1000), in whole numbers.
    int64_t FrameAt(int64_t ms) const { return ms * info_.sampleRate / 1000; }

    // First byte after the audio: the end of the "data" chunk, never past the file.
    int64_t DataEnd() const { return static_cast<int64_t>(info_.dataOffset) + info_.dataSize; }

    // The file's metadata chunks, which a save of the file carries over: "LIST"
    // chunks of type "INFO" and "id3 " chunks, wherever they stand. Offset of
    // the chunk header and length with the 8 header bytes (without a pad byte).
    struct Chunk {
        int64_t offset, length;
    };
    const std::vector<Chunk>& MetadataChunks() const { return metadata_; }
    // The file's "fmt " chunk as it stands, without its 8-byte chunk header
    // (empty when it is longer than any known layout): a save whose samples
    // keep their format writes it again, so that a WAVE_FORMAT_EXTENSIBLE file
    // keeps its channel mask and valid bits.
    const std::vector<uint8_t>& FmtChunk() const { return fmt_; }
    // Whether a "fmt " chunk body describes samples in target's format exactly
    // (channels, rate, width, integer or float, byte rate and block align), in
    // the plain or the extensible form.
    static bool FmtDescribes(const std::vector<uint8_t>& fmt, const FormatInfo& target);

    // ---- writing ----
    // The size of the header that MakeHeader writes for samples in target's
    // format: 44 bytes for integer PCM; 58 for float (formatTag 3), whose
    // "fmt " chunk carries its extension size and which has a "fact" chunk,
    // as a format other than integer PCM must.
    // With a "fmt " chunk body that FmtDescribes target, that chunk in place of
    // the made one (the "fact" chunk of float stays).
    static int64_t HeaderSize(const FormatInfo& target, const std::vector<uint8_t>& fmt = {});
    // The header of a WAVE file of fileBytes bytes in all whose "data" chunk,
    // right after the header, holds dataBytes of samples in target's format
    // (channels, sampleRate, bitsPerSample, formatTag); its "fmt " chunk is fmt
    // when given. False when the sizes do not fit (a file beyond 4 GiB, data
    // that overruns the file) or fmt does not describe target.
    static bool MakeHeader(const FormatInfo& target, int64_t dataBytes, int64_t fileBytes, std::vector<uint8_t>& header,
                           const std::vector<uint8_t>& fmt = {});

private:
    bool ParseHeader(int64_t fileSize);
    void FindMetadataChunks(int64_t fileSize);
    int64_t FindDataChunk(int64_t from, int64_t fileSize);
    int64_t ReadLocked(void* buffer, int64_t n, int64_t offset);
    int BlockSize() const { return info_.channels * (info_.bitsPerSample / 8); }
    bool ReduceRange(int64_t from, int64_t bytes, int64_t count, GraphPointList& points);

    // The open file: a descriptor closed by its owner.
    mutable std::mutex fileLock_;  // reads against Close from another thread
    UniqueFd file_;
    FormatInfo info_;
    int overallLow_ = -1, overallHigh_ = -1;
    std::vector<Chunk> metadata_;
    std::vector<uint8_t> fmt_;
};
