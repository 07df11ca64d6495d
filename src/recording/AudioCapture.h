// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <mutex>
#include <string>
#include <vector>

class IReceiver;

// A recording source: lists input devices and their lines, prepares a line and
// captures from it (or from what the computer plays, "loopback") until stopped,
// handing every chunk to the receiver. Run blocks and runs on the recorder thread;
// everything else may be called from the user-interface thread at any time.
// Failures stay inside: Run returns false and leaves state kFailed; the lists
// come back empty.
class IAudioCapture {
public:
    enum State { kCapturing = 0, kFailed = 1, kIdle = 2 };

    virtual ~IAudioCapture() = default;

    // Captures until Stop, until the receiver's state leaves "working", or until
    // the source fails. True when the capture ended well.
    virtual bool Run() = 0;
    // Asks a running capture to end; the stop flag is cleared when Run returns.
    virtual bool Stop();

    // Input device names, in the sound system's order.
    virtual std::vector<std::string> GetDevices() = 0;
    // The device's input lines; empty when the device is unknown or unreachable.
    virtual std::vector<std::string> GetLines(const std::string& device) = 0;
    // Exact, case-sensitive comparison.
    bool HasDevice(const std::string& name);
    // The first device, empty when there is none.
    std::string DefaultDevice();
    bool HasLine(const std::string& device, const std::string& line);
    // A line that carries what the computer plays (by name), else an analog line
    // input, else the first line; empty when the device has none.
    virtual std::string DefaultLine(const std::string& device) = 0;
    // Whether the system offers loopback capture of what it plays.
    virtual bool HasLoopback() = 0;

    void SetReceiver(IReceiver* receiver);
    IReceiver* GetReceiver() const;

    // Written by the engine before a capture. A level outside 0..100 is kept as 0.
    void Configure(const std::string& device, const std::string& line, int level, bool loopback);
    // A running line capture applies a changed level within 300 ms.
    void SetLevel(int level);
    int GetLevel() const;

    int GetState() const;
    // Drops a stop asked for while no capture ran, so that the next one is not
    // ended by it. Only while no capture runs.
    void ClearStop();

protected:
    struct Config {
        std::string device;
        std::string line;
        int level = 10;
        bool loopback = true;
    };
    Config GetConfig() const;
    bool StopRequested() const;
    void SetState(int state);

private:
    static int ValidLevel(int level) { return level < 0 || level > 100 ? 0 : level; }

    mutable std::mutex configLock_;  // guards config_ and receiver_
    Config config_;
    IReceiver* receiver_ = nullptr;  // not owned
    mutable std::mutex stateLock_;
    int state_ = kIdle;
    mutable std::mutex stopLock_;
    bool stop_ = false;
};
