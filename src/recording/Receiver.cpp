// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/Receiver.h"

#include "engine/formats/FormatController.h"

// Holds the target, the two mode flags and the state that decides whether a capture goes on.
// Either flag turned on makes the state working, and it becomes idle only when both are off, so
// ending a recording leaves pre-recording running. The state has its own mutex.
bool IReceiver::SetTarget(IFormatController* target) {
    const bool fits = target && (GetFormat() == kMpeg ? target->Mpeg() != nullptr : target->Wave() != nullptr);
    if (!fits) return false;
    target_ = target;
    return true;
}

bool IReceiver::SetWriting(bool on) {
    writing_ = on;
    if (on)
        SetState(kWorking);
    else if (!preRecording_)
        SetState(kIdle);
    return true;
}

bool IReceiver::SetPreRecording(bool on) {
    preRecording_ = on;
    if (on)
        SetState(kWorking);
    else if (!writing_)
        SetState(kIdle);
    return true;
}

int IReceiver::GetState() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return state_;
}

void IReceiver::SetState(int state) {
    std::lock_guard<std::mutex> guard(stateLock_);
    state_ = state;
}
