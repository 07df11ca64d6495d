// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/AudioCapture.h"

#include <algorithm>

// Keeps what a capture shares with its controlling thread: the stop flag, the configuration with
// the receiver, and the state, under three separate mutexes. The accessors hold one lock just long
// enough to copy or assign, so no two are nested. The device and line lookups rest on the lists
// that derived classes supply and take no lock here.
bool IAudioCapture::Stop() {
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = true;
    return true;
}

bool IAudioCapture::StopRequested() const {
    std::lock_guard<std::mutex> guard(stopLock_);
    return stop_;
}

void IAudioCapture::ClearStop() {
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = false;
}

bool IAudioCapture::HasDevice(const std::string& name) {
    const std::vector<std::string> devices = GetDevices();
    return std::find(devices.begin(), devices.end(), name) != devices.end();
}

std::string IAudioCapture::DefaultDevice() {
    const std::vector<std::string> devices = GetDevices();
    return devices.empty() ? std::string() : devices.front();
}

bool IAudioCapture::HasLine(const std::string& device, const std::string& line) {
    const std::vector<std::string> lines = GetLines(device);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void IAudioCapture::SetReceiver(IReceiver* receiver) {
    std::lock_guard<std::mutex> guard(configLock_);
    receiver_ = receiver;
}

// The lock covers reading the pointer, not its later use; the receiver must outlive whoever
// fetched it.
IReceiver* IAudioCapture::GetReceiver() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return receiver_;
}

// All four values change under one lock, so GetConfig's copy never mixes two configurations.
// Levels are not clamped: 101 becomes 0, not 100.
void IAudioCapture::Configure(const std::string& device, const std::string& line, int level, bool loopback) {
    std::lock_guard<std::mutex> guard(configLock_);
    config_.device = device;
    config_.line = line;
    config_.level = ValidLevel(level);
    config_.loopback = loopback;
}

void IAudioCapture::SetLevel(int level) {
    std::lock_guard<std::mutex> guard(configLock_);
    config_.level = ValidLevel(level);
}

int IAudioCapture::GetLevel() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return config_.level;
}

IAudioCapture::Config IAudioCapture::GetConfig() const {
    std::lock_guard<std::mutex> guard(configLock_);
    return config_;
}

int IAudioCapture::GetState() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return state_;
}

void IAudioCapture::SetState(int state) {
    std::lock_guard<std::mutex> guard(stateLock_);
    state_ = state;
}
