// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/common/Progress.h"

// Progress of long work on a text terminal: once delay has passed, one line
// "LABEL: 45%" (with "step N" from the second 100-unit stage on) is written to
// fd and rewritten in place, and erased when the work ends. When fd is not a
// terminal (a pipe, a file, a log) nothing is ever written, so scripts never
// see it; short work shows nothing either. Safe to update from any thread.
class TerminalProgress : public IProgress {
public:
    TerminalProgress(int fd, std::string label, std::chrono::milliseconds delay = std::chrono::seconds(1));
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    int64_t GetValue() const override;
    void SetValue(int64_t value, bool immediate) override;
    // Erases the line now, so that a question or a message can be written; the
    // next update shows it again.
    void Clear();

private:
    void Write(const std::string& text);
    void ClearLocked();

    mutable std::mutex mutex_;
    const int fd_;
    const bool terminal_;
    const std::string label_;
    const std::chrono::steady_clock::time_point showFrom_;
    int64_t value_ = 0;
    std::string shown_;  // the line on the terminal now, empty when none
};
