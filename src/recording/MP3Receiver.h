// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/formats/GraphPoint.h"
#include "recording/Mp3Encoder.h"
#include "recording/PreRecordBuffer.h"
#include "recording/Receiver.h"

class Mp3Controller;

// Encodes every chunk to MP3 and appends it to a "QIR" temporary file, which the
// target controller reads while it grows (the file is closed between chunks);
// extends the target's waveform by one point per new frame; keeps the latest
// chunks for pre-recording.
class MP3Receiver : public IReceiver {
public:
    MP3Receiver() = default;
    ~MP3Receiver() override = default;
    MP3Receiver(const MP3Receiver&) = delete;
    MP3Receiver& operator=(const MP3Receiver&) = delete;

    void Finish() override;
    bool Receive(const void* data, int64_t bytes, const CaptureFormat& format) override;
    int GetFormat() const override { return kMpeg; }
    bool SetWriting(bool on) override;
    bool SetPreRecording(bool on) override;
    int PreRecordedLength() const override { return preRecordedLength_.load(); }
    void Reconfigure() override;

    // Why the encoder could not be opened by the last Reconfigure; empty when it was.
    std::string EncoderError() const;
    // The file being recorded, empty when none.
    std::string RecordingPath() const;
    // Held while the target's information is read on another thread: chunks
    // (which refresh the target) wait meanwhile.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(lock_); }
    const PreRecordBuffer& Buffer() const { return buffer_; }

    // A chunk as 44100 Hz interleaved stereo 16-bit; false (and nothing) for a
    // sample kind other than integer or float, or an empty format.
    static bool Convert(const void* data, int64_t bytes, const CaptureFormat& format, std::vector<int16_t>& out);
    // The waveform samples of stereo PCM: the top byte of each left sample, as unsigned.
    static void WaveSamples(const std::vector<int16_t>& pcm, std::vector<uint8_t>& out);
    // Exactly n points over the samples, each the low and high of its share.
    static GraphPointList MakePoints(const std::vector<uint8_t>& wave, int n);

private:
    bool CreateFile();
    bool Append(const std::vector<uint8_t>& mp3);
    void CloseFile();
    // Opens the recording in a target that has no file yet.
    bool OpenInTarget();
    // Adds points for the frames that the chunk added to the target.
    bool ExtendWaveform(const std::vector<uint8_t>& wave, bool first);
    Mp3Controller* TargetMp3() const;

    mutable std::mutex lock_;  // the receiver lock: before the state and buffer locks
    std::string path_;
    bool wroteAudio_ = false;
    Mp3Encoder encoder_;
    std::string encoderError_;
    PreRecordBuffer buffer_;
    std::atomic<int> preRecordedLength_{0};
    std::vector<int16_t> pcm_;
    std::vector<uint8_t> mp3_;
    std::vector<uint8_t> wave_;
};
