// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecorderEngine.h"

#include <algorithm>

#include "engine/formats/FormatController.h"
#include "recording/MP3Receiver.h"
#include "recording/PulseCapture.h"
#include "recording/RecorderThread.h"

// Ties one capture, one receiver and one thread together. Starting sets the receiver's mode first
// and then launches the thread if none runs; stopping ends the thread only when no other mode
// needs it. ApplySettings must come first, because it creates the receiver, and without one both
// start methods return false. Recording and pre-recording share the same capture, so either can
// join or leave while the other runs.
RecorderEngine::RecorderEngine() : RecorderEngine(nullptr) {}

RecorderEngine::RecorderEngine(std::unique_ptr<IAudioCapture> capture) : capture_(std::move(capture)) {
    if (!capture_) capture_ = std::make_unique<PulseCapture>();
}

RecorderEngine::~RecorderEngine() {
    StopRecording();
    StopPreRecording();
    // The stops above give up after kStopWaitMs, so a slow capture is asked once more before the
    // join, which has no limit.
    if (HasThread()) capture_->Stop();
    thread_.reset();  // joins: the capture and the receiver outlive their last use
}

bool RecorderEngine::HasThread() const { return thread_ && thread_->Running(); }

bool RecorderEngine::IsRecording() const { return HasThread() && receiver_ && receiver_->IsWriting(); }

bool RecorderEngine::IsPreRecording() const { return HasThread() && receiver_ && receiver_->IsPreRecording(); }

bool RecorderEngine::StartRecording(IFormatController* target) {
    if (HasThread()) {
        if (!receiver_) return false;
        // A recording that is already running keeps its target; the new one is ignored.
        if (receiver_->IsWriting()) return true;
    }
    // Writing goes on before the thread starts: the capture loop runs only while the receiver is
    // working and would otherwise end at once.
    if (!receiver_ || !receiver_->SetTarget(target) || !receiver_->SetWriting(true)) return false;
    if (HasThread() || StartThread()) return true;
    // Taken back, or IsWriting would stay true with no capture behind it.
    receiver_->SetWriting(false);
    return false;
}

void RecorderEngine::StopRecording() {
    if (!receiver_ || !receiver_->IsWriting()) return;
    if (receiver_->IsPreRecording())
        receiver_->SetWriting(false);  // the capture goes on for the buffer
    else
        StopCapture();
}

bool RecorderEngine::StartPreRecording() {
    if (HasThread()) {
        if (!receiver_) return false;
        if (receiver_->IsPreRecording()) return true;
    }
    if (!receiver_ || !receiver_->SetPreRecording(true)) return false;
    if (HasThread() || StartThread()) return true;
    receiver_->SetPreRecording(false);
    return false;
}

void RecorderEngine::StopPreRecording() {
    if (!receiver_ || !receiver_->IsPreRecording()) return;
    // With writing on, only the buffer is switched off and the thread keeps serving the recording.
    if (receiver_->IsWriting())
        receiver_->SetPreRecording(false);
    else
        StopCapture();
}

bool RecorderEngine::StartThread() {
    if (HasThread()) return true;
    thread_.reset();  // one that ended is joined at once
    // A stop left over from an earlier run would end the new one immediately.
    capture_->ClearStop();
    thread_ = std::make_unique<RecorderThread>(*capture_);
    return thread_->Start(kStopWaitMs);
}

void RecorderEngine::StopCapture() {
    if (!HasThread()) {
        // The capture ended by itself meanwhile; its receiver is idle again.
        if (receiver_ && (receiver_->IsWriting() || receiver_->IsPreRecording())) receiver_->Finish();
        return;
    }
    capture_->Stop();
    // After a timeout the thread object stays, so HasThread remains true for as long as the
    // capture runs and Restart can tell that the receiver is still in use.
    if (thread_->WaitEnd(kStopWaitMs)) thread_.reset();
}

IReceiver* RecorderEngine::Receiver() { return receiver_.get(); }

IFormatController* RecorderEngine::GetTarget() const { return receiver_ ? receiver_->GetTarget() : nullptr; }

int64_t RecorderEngine::RecordedLength() {
    // Held while the target's info is read; the lock comes from the receiver.
    auto lock = LockTarget();
    IFormatController* target = GetTarget();
    return target ? target->GetInfo()->durationMs : 0;
}

std::string RecorderEngine::RecordingPath() const { return receiver_ ? receiver_->RecordingPath() : std::string(); }

int RecorderEngine::PreRecordedLength() const { return receiver_ ? receiver_->PreRecordedLength() : -1; }

bool RecorderEngine::CaptureFailed() const { return capture_->GetState() == IAudioCapture::kFailed; }

void RecorderEngine::SetLevel(int level) {
    level = std::min(std::max(level, 0), 100);
    // Stored as well, so a later comparison in ApplySettings sees the level in force.
    settings_.recordLevel = level;
    capture_->SetLevel(level);
}

std::vector<std::string> RecorderEngine::GetDevices() { return capture_->GetDevices(); }

std::vector<std::string> RecorderEngine::GetLines(const std::string& device) {
    if (device.empty()) return {};
    return capture_->GetLines(device);
}

bool RecorderEngine::HasLoopback() { return capture_->HasLoopback(); }

bool RecorderEngine::ApplySettings(const RecorderSettings& settings) {
    // Equal settings return early and do not interrupt a recording. The comparison is with the
    // resolved device and line, so passing an empty name again after one was filled in counts as a
    // change.
    if (configured_ && settings == settings_) return true;
    if (receiver_ && !HasThread()) receiver_->Finish();
    settings_ = settings;
    configured_ = true;
    return Restart();
}

bool RecorderEngine::Restart() {
    if (HasThread()) {
        // With both modes on, this only ends the writing and the next line stops the capture. With
        // writing alone, it stops the capture itself.
        if (receiver_ && receiver_->IsWriting()) StopRecording();
        if (receiver_ && receiver_->IsPreRecording()) StopPreRecording();
    }
    if (!receiver_ || receiver_->GetFormat() != settings_.recordFormat) {
        // A capture that would not end keeps its receiver: it still hands it chunks.
        if (HasThread()) return false;
        // The capture holds a plain pointer, so it must let go before the receiver is destroyed.
        capture_->SetReceiver(nullptr);
        receiver_.reset();
        // Another format leaves the engine without a receiver until settings with kMpeg are
        // applied.
        if (settings_.recordFormat != IReceiver::kMpeg) return false;
        receiver_ = std::make_unique<MP3Receiver>();
    }
    capture_->SetReceiver(receiver_.get());
    // Must precede Configure, which passes on the names and the loopback flag this call may fill
    // in.
    ResolveDeviceAndLine();
    capture_->Configure(settings_.inputDeviceName, settings_.inputLineName, settings_.recordLevel,
                        settings_.isStereoMixLine);
    receiver_->SetSampleRate(settings_.sampleRate);
    receiver_->SetBitrate(settings_.bitRate);
    receiver_->SetPreRecordLength(settings_.preRecordLength);
    // The setters above only store their values; this makes the receiver take them up.
    receiver_->Reconfigure();
    return true;
}

void RecorderEngine::ResolveDeviceAndLine() {
    std::string device = settings_.inputDeviceName;
    // A stored device that is no longer present gives way to the default one. Without a default
    // the settings stay as they were.
    if (device.empty() || !capture_->HasDevice(device)) device = capture_->DefaultDevice();
    if (device.empty()) return;
    std::string line = settings_.inputLineName;
    if (line.empty() || !capture_->HasLine(device, line)) {
        // Loopback is preferred to guessing a line. The line name is then kept as it is, even if
        // empty, since a loopback capture does not need one.
        if (capture_->HasLoopback()) {
            settings_.isStereoMixLine = true;
        } else {
            line = capture_->DefaultLine(device);
            if (line.empty()) return;
        }
    }
    settings_.inputDeviceName = device;
    settings_.inputLineName = line;
}

std::string RecorderEngine::EncoderError() const { return receiver_ ? receiver_->EncoderError() : std::string(); }

// The caller has to keep the returned lock for as long as it uses the target. Without a receiver
// the lock is empty and owns no mutex.
std::unique_lock<std::mutex> RecorderEngine::LockTarget() {
    return receiver_ ? receiver_->Lock() : std::unique_lock<std::mutex>();
}
