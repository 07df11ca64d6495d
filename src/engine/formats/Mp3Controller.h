// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/InputFile.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/TrailingTags.h"

class IUserPrompt;
class PreDecoderMP3;
class WaveformDecoder;

// The controller of one MPEG audio Layer III file. It keeps the file open,
// owns its frame index and waveform pre-decoder, and hands out audio without
// re-encoding: whole frames for a time stretch (ExportRange), decoded 8-bit
// samples of frames (DecodeFrames) and raw bytes at an offset (ReadAt).
class Mp3Controller : public IFormatController {
public:
    Mp3Controller();
    ~Mp3Controller() override;
    Mp3Controller(const Mp3Controller&) = delete;
    Mp3Controller& operator=(const Mp3Controller&) = delete;

    // Why a free-format stream is refused (Open fails on one): its frames carry
    // no length, so false syncs inside them would be taken for frames.
    static constexpr const char* kFreeFormat = "free-format MPEG audio is not supported";
    // Whether the file's MPEG stream is in free format (Open refuses it).
    static bool IsFreeFormat(const std::string& path);

    bool Open(const std::string& path, bool predecode, IProgress* progress) override;
    void Close() override;
    bool Refresh() override;
    void SetTemporary(bool temporary) override;
    bool SaveTags() override;
    FormatInfo* GetInfo() override;
    bool GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count,
                      double msPerPoint) override;
    // The frames between the frame edges nearest to the stretch's ends (all of
    // them from the file's start, or to its end), as they are. A save writes
    // more exactly (MpegOutput.h); this is the copy of whole frames.
    bool ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                     IProgress* progress) override;
    const CMP3Info* FrameIndex() const override { return &scanner_; }
    Mp3Controller* Mpeg() override { return this; }

    // ---- the timeline ----
    // Positions are on the timeline a gapless player plays: for a file whose
    // LAME tag gives an encoder delay and padding, sample 0 is the first one
    // after the delay (and the decoder's own delay) and the last is before the
    // padding; a file without one has all of its decoded samples. A position
    // of t ms is sample round(t * rate / 1000); durationMs is the sample count
    // in ms, rounded, and a position at or past it is the end.
    //
    // Decoded samples before sample 0: the encoder and decoder delay.
    int64_t LeadSamples() const { return lead_.load(std::memory_order_relaxed); }
    // Samples on the timeline.
    int64_t SampleCount() const { return samples_.load(std::memory_order_relaxed); }
    int SamplesPerFrame() const { return samplesPerFrame_.load(std::memory_order_relaxed); }
    // The sample of a position.
    int64_t SampleAt(int64_t ms) const;
    // The frame edge (0 .. frame count) nearest to a position: where a cut in
    // the middle of a written file falls, since frames are never cut there.
    int64_t FrameEdgeAt(int64_t ms) const;
    // The position of frame edge k, on the timeline (clamped to 0 .. durationMs).
    int64_t MsAtFrameEdge(int64_t k) const;
    // Frames [first, end) between the frame edges nearest to the stretch's
    // start and end (first == end: none, at that edge). False when the
    // controller has no frame duration.
    bool FramesOfRange(int64_t startMs, int64_t lengthMs, int64_t& first, int64_t& end) const;
    // Copies the bytes of frames [first, end) to out; a run that reaches the
    // last frame of the index takes everything up to the end of the file.
    bool ExportFrames(int64_t first, int64_t end, OutputFile& out, IProgress* progress);

    // Raw bytes at a file offset: the count read, 0 at the end of the file,
    // -1 when the stream is closed or the read fails.
    int64_t ReadAt(void* buffer, int64_t size, int64_t offset);
    // The file's Xing/Info frame when it carries a LAME tag (see
    // CMP3Info::LameTagAt), else empty.
    std::vector<uint8_t> LameFrame();

    // Decodes the frames numbered in frames with the shared waveform decoder into
    // out: unsigned 8-bit samples of the left channel. contiguous: the frames follow
    // one another and are read in one piece; otherwise each is made self-contained
    // first. trimLeadIn drops the output of the first 10 frames. Returns the bytes written.
    int64_t DecodeFrames(uint8_t* out, int64_t capacity, const std::vector<int64_t>& frames, bool trimLeadIn,
                         bool contiguous);
    void SetCoarseDecoding(bool coarse);
    static bool ReducePoints(const uint8_t* bytes, int64_t count, GraphPointList& out, int64_t pointCount);

    int64_t GetFrameCount() const { return scanner_.GetFrameCount(); }
    // Where the audio ends: the end of the file less the tags that follow the
    // last frame (ID3v1, APEv2, Lyrics3). A stretch that reaches the end of
    // the file is copied up to here: tags never land inside the audio.
    int64_t GetAudioEnd() const { return audioEnd_.load(std::memory_order_relaxed); }
    // The bytes of the file's APEv2 and Lyrics3 blocks after the audio, as
    // they stand, in file order (what a save carries over); false when the
    // file cannot be read.
    bool CarriedTags(std::vector<uint8_t>& out) const;
    int64_t GetFrameOffset(int64_t n) const { return scanner_.GetFrameOffset(n); }
    CMP3Info& GetScanner() { return scanner_; }
    PreDecoderMP3& GetPreDecoder() { return *preDecoder_; }

    // Where "Unable to initialize the decoder." goes when libmpg123 fails (none: nowhere).
    static void SetMessagePrompt(IUserPrompt* prompt);
    // The libmpg123 decoder used for new waveform decoder handles ("auto").
    static void SetWaveformDecoderName(const std::string& name);
    // A waveform decoder of the caller's own, configured like the shared one; null when libmpg123 fails.
    static std::unique_ptr<WaveformDecoder> MakeWaveformDecoder();
    // Whether the process-wide waveform decoder exists.
    static bool SharedDecoderAvailable();

    // What one decoding thread needs of its own: the assembled input and the read cache.
    struct DecodeBuffers {
        std::vector<uint8_t> input;
        int64_t inputSize = 0;
        std::vector<uint8_t> cache;
        int64_t cacheSize = 0;
        int64_t cacheStart = 0;
    };
    // DecodeFrames with a decoder and buffers of the caller's: the controller's
    // lock is held only while the frames are read, not while they are decoded.
    int64_t DecodeFramesWith(WaveformDecoder& decoder, DecodeBuffers& buffers, uint8_t* out, int64_t capacity,
                             const std::vector<int64_t>& frames, bool trimLeadIn, bool contiguous);

    // One point per frame numbered in frames: the lowest and highest sample
    // (8-bit, left channel) that the frame decodes to in the whole stream. Each
    // frame is decoded after the frames whose state it inherits (the granule
    // before it overlaps into it, and MPEG-2 and 2.5 granules are half as
    // long), each of them rebuilt to hold its own main data, so that neither
    // the bit reservoir nor the overlap comes from frames that are not there.
    // A frame that cannot be decoded gets the silent point.
    void FramePoints(WaveformDecoder& decoder, DecodeBuffers& buffers, const std::vector<int64_t>& frames,
                     GraphPointList& out);

    // Samples of output room per frame that waveform decoding allows.
    static constexpr int64_t kOutputPerFrame = 5000;

private:
    struct FrameDescriptor {
        int64_t number;
        int64_t offset;
        int64_t length;
    };
    bool ReadInformation(const std::string& path, IProgress* progress);
    void FindAudioEnd();
    std::vector<FrameDescriptor> Describe(const std::vector<int64_t>& frames) const;
    bool FillInput(DecodeBuffers& buffers, const std::vector<FrameDescriptor>& frames, bool contiguous);
    bool LoadCache(DecodeBuffers& buffers, const std::vector<FrameDescriptor>& frames);
    int64_t AssembleFrame(DecodeBuffers& buffers, int64_t number, int64_t offset, int64_t length, uint8_t* out,
                          int64_t room) const;
    static int64_t TrimLeadIn(uint8_t* out, int64_t count, size_t frameCount);
    // A positioned read of the open file; -1 when it is closed.
    int64_t ReadStream(void* buffer, int64_t size, int64_t offset) const;

    FormatInfo info_;
    InputFile stream_;
    CMP3Info scanner_;
    DecodeBuffers buffers_;
    bool predecodeEnabled_ = true;
    std::atomic<int64_t> audioEnd_{0};
    std::atomic<int64_t> lead_{0};
    std::atomic<int64_t> samples_{0};
    std::atomic<int> samplesPerFrame_{0};
    // Sets the timeline from the frame count and the LAME tag.
    void SetTimeline();
    std::vector<TrailingTag> trailing_;  // the tags after the audio; under streamMutex_
    mutable std::recursive_mutex lock_;
    // Guards the stream alone, so that pre-decoding workers can read frames
    // while the thread that runs the decode holds the controller's lock.
    mutable std::mutex streamMutex_;
    std::unique_ptr<PreDecoderMP3> preDecoder_;
};
