// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording/RecorderSettings.h"

class IAudioCapture;
class IFormatController;
class IReceiver;
class MP3Receiver;
class RecorderThread;

// The recording engine: the recorder settings, the capture source, the receiver
// and the recorder thread. Records into a growing MP3 file that a target
// controller reads while it grows, and keeps the latest minutes of input while
// pre-recording is on. Every operation is for the user-interface thread.
//
//   idle --StartRecording--> recording --StopRecording--> idle
//   idle --StartPreRecording--> pre-recording --StopPreRecording--> idle
//   pre-recording --StartRecording--> both --StopRecording--> pre-recording
//   both --StopPreRecording--> recording
// A capture failure ends recording and pre-recording.
class RecorderEngine {
public:
    static constexpr int kStopWaitMs = 5000;

    // The PulseAudio capture source unless one is given. Nothing reaches the sound
    // server until the settings are applied.
    RecorderEngine();
    explicit RecorderEngine(std::unique_ptr<IAudioCapture> capture);
    ~RecorderEngine();
    RecorderEngine(const RecorderEngine&) = delete;
    RecorderEngine& operator=(const RecorderEngine&) = delete;

    bool IsRecording() const;
    bool IsPreRecording() const;
    // Records into target (an unopened MPEG controller that opens the file as it
    // grows); true when already recording.
    bool StartRecording(IFormatController* target);
    // Waits up to 5 s for the capture to end, unless pre-recording goes on.
    void StopRecording();
    bool StartPreRecording();
    void StopPreRecording();

    IFormatController* GetTarget() const;
    // Milliseconds of audio the target holds now (0 without one). The capture
    // thread grows the target meanwhile: its length is handed over under the
    // receiver's lock, never read from another thread without it.
    int64_t RecordedLength();
    // The file the current recording writes; empty when none.
    std::string RecordingPath() const;
    // Milliseconds of pre-recorded audio at the head of the recording; -1 without receiver.
    int PreRecordedLength() const;
    // The last capture failed.
    bool CaptureFailed() const;
    // 0..100; a running line capture takes it within 300 ms.
    void SetLevel(int level);

    std::vector<std::string> GetDevices();
    std::vector<std::string> GetLines(const std::string& device);
    // Whether "What You Hear" (the system's own output) can be recorded.
    bool HasLoopback();

    // Takes the settings unless they equal the current ones (and the engine is set
    // up); may correct device and line (read them back with GetSettings).
    bool ApplySettings(const RecorderSettings& settings);
    const RecorderSettings& GetSettings() const { return settings_; }
    // Stops any capture and sets receiver and capture source up from the settings.
    bool Restart();
    // Why the MP3 encoder could not be made; empty when it could.
    std::string EncoderError() const;
    // Hold while another thread reads the target's information: the chunks that
    // grow the target wait meanwhile. Holds nothing without a receiver.
    std::unique_lock<std::mutex> LockTarget();

    IAudioCapture& Capture() { return *capture_; }
    IReceiver* Receiver();

private:
    bool HasThread() const;
    bool StartThread();
    void StopCapture();
    void ResolveDeviceAndLine();

    RecorderSettings settings_;
    bool configured_ = false;
    std::unique_ptr<IAudioCapture> capture_;
    std::unique_ptr<MP3Receiver> receiver_;   // MP3 is the one format recorded
    std::unique_ptr<RecorderThread> thread_;  // destroyed first: it uses the other two
};
