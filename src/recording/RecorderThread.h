// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

class IAudioCapture;

// The thread that runs a capture source's blocking Run. Ending it is the
// capture's business (Stop, or the receiver's state); this object only tells
// whether it still runs and joins it when destroyed.
class RecorderThread {
public:
    explicit RecorderThread(IAudioCapture& capture) : capture_(capture) {}
    ~RecorderThread();
    RecorderThread(const RecorderThread&) = delete;
    RecorderThread& operator=(const RecorderThread&) = delete;

    // Starts the thread; true once it is seen running within timeoutMs.
    bool Start(int timeoutMs);
    // Run has been entered and has not returned.
    bool Running() const;
    // Waits up to timeoutMs for Run to return; true when it has.
    bool WaitEnd(int timeoutMs);

private:
    void Entry();

    IAudioCapture& capture_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ended_ = false;
};
