// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "recording/CaptureFormat.h"

class IFormatController;

// Where captured chunks go. Writing sends them to the recording file of the
// target, pre-recording keeps the latest of them in memory; the capture runs
// while the state is "working" and ends when it becomes "failed" or "idle".
class IReceiver {
public:
    enum State { kWorking = 0, kFailed = 1, kIdle = 2 };
    enum Format { kMpeg = 0, kWave = 1 };

    virtual ~IReceiver() = default;

    // The capture is over: writing and pre-recording off, idle, buffers emptied.
    virtual void Finish() = 0;
    // One chunk; called on the capture's thread.
    virtual bool Receive(const void* data, int64_t bytes, const CaptureFormat& format) = 0;
    virtual int GetFormat() const = 0;
    // Accepts an MPEG controller for kMpeg, a WAVE one for kWave.
    virtual bool SetTarget(IFormatController* target);
    IFormatController* GetTarget() const { return target_.load(); }
    virtual bool SetWriting(bool on);
    virtual bool SetPreRecording(bool on);
    bool IsWriting() const { return writing_.load(); }
    bool IsPreRecording() const { return preRecording_.load(); }
    // Milliseconds of pre-recorded audio at the head of the current recording.
    virtual int PreRecordedLength() const = 0;
    // Takes the sample rate, bitrate and pre-record length anew.
    virtual void Reconfigure() = 0;

    int GetState() const;
    void SetSampleRate(int rate) { sampleRate_ = rate; }
    void SetBitrate(int kbps) { bitrate_ = kbps; }
    void SetPreRecordLength(int ms) { preRecordLength_ = ms; }

protected:
    void SetState(int state);

    std::atomic<IFormatController*> target_{nullptr};  // not owned
    std::atomic<bool> writing_{false};
    std::atomic<bool> preRecording_{false};
    int sampleRate_ = 44100;
    int bitrate_ = 256;
    int preRecordLength_ = 120000;

private:
    mutable std::mutex stateLock_;
    int state_ = kIdle;
};
