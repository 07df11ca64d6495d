// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/TerminalProgress.h"

#include <unistd.h>

#include <cerrno>

TerminalProgress::TerminalProgress(int fd, std::string label, std::chrono::milliseconds delay)
    : fd_(fd),
      terminal_(::isatty(fd) == 1),
      label_(std::move(label)),
      showFrom_(std::chrono::steady_clock::now() + delay) {}

TerminalProgress::~TerminalProgress() { Clear(); }

void TerminalProgress::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    ClearLocked();
}

void TerminalProgress::ClearLocked() {
    if (shown_.empty()) return;
    Write("\r" + std::string(shown_.size(), ' ') + "\r");
    shown_.clear();
}

int64_t TerminalProgress::GetValue() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return value_;
}

void TerminalProgress::SetValue(int64_t value, bool) {
    std::lock_guard<std::mutex> guard(mutex_);
    value_ = value;
    if (!terminal_ || value < 0 || std::chrono::steady_clock::now() < showFrom_) return;
    // A stage ends at a multiple of 100: show it as done, not as the next one at 0 %.
    const int64_t step = value > 0 && value % 100 == 0 ? value / 100 : value / 100 + 1;
    const int64_t percent = value - (step - 1) * 100;
    std::string line = label_ + ": ";
    if (step > 1) line += "step " + std::to_string(step) + ": ";
    line += std::to_string(percent) + "%";
    if (line == shown_) return;
    // Padding covers what is left of a longer line before it.
    const std::string pad(shown_.size() > line.size() ? shown_.size() - line.size() : 0, ' ');
    Write("\r" + line + pad);
    shown_ = line;
}

void TerminalProgress::Write(const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a progress line is not worth failing the work for
        data += n;
        left -= static_cast<size_t>(n);
    }
}
