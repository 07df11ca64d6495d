// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "recording/AudioCapture.h"
#include "recording/PulseClient.h"

// The capture source on the PulseAudio client library (also served by PipeWire):
// sources that are not monitors are the devices (their description is the name
// shown and stored), a source's ports are its lines (a source without ports has
// the one line "Input"), and loopback records the default sink's monitor.
class PulseCapture : public IAudioCapture {
public:
    // The line of a source that has no ports of its own.
    static constexpr const char* kSingleLine = "Input";
    static constexpr int kChunkMs = 100;

    bool Run() override;
    std::vector<std::string> GetDevices() override;
    std::vector<std::string> GetLines(const std::string& device) override;
    std::string DefaultLine(const std::string& device) override;
    bool HasLoopback() override;

    // The rules of DefaultLine over a list of lines (analog: the indexes of the
    // analog line inputs).
    static std::string ChooseDefaultLine(const std::vector<std::string>& lines, const std::vector<bool>& analog);

private:
    // The device list, refreshed by every enumeration; Run works on copies.
    std::vector<PulseClient::Source> Enumerate(PulseClient& client);

    std::mutex devicesLock_;
    std::vector<PulseClient::Source> devices_;
};
