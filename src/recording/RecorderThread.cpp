// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecorderThread.h"

#include <chrono>
#include <system_error>

#include "recording/AudioCapture.h"

// Runs the capture's blocking Run on a thread of its own and publishes its start and end as two
// flags under one mutex. Start and WaitEnd sleep on the shared condition variable until Entry sets
// their flag or the time runs out. The destructor joins without a time limit, so Run must already
// be ending.
RecorderThread::~RecorderThread() {
    if (thread_.joinable()) thread_.join();
}

bool RecorderThread::Start(int timeoutMs) {
    try {
        thread_ = std::thread(&RecorderThread::Entry, this);
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate also catches a thread that set the flag before this wait began.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return started_; });
}

void RecorderThread::Entry() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        started_ = true;
    }
    changed_.notify_all();
    capture_.Run();
    {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

bool RecorderThread::Running() const {
    std::lock_guard<std::mutex> guard(lock_);
    return started_ && !ended_;
}

bool RecorderThread::WaitEnd(int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}
