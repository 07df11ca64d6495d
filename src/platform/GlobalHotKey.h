// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/common/FileIo.h"

struct _XDisplay;

// Ctrl+Alt+R for the whole desktop: grabbed on the X root window (with every
// CapsLock/NumLock combination) over an X connection of its own, which a thread
// of its own reads. The callback runs on that thread; the caller posts it on.
// Without X (Wayland without XWayland) or with the key taken by another
// program there is no hot key: Available() tells, nothing fails.
class GlobalHotKey {
public:
    explicit GlobalHotKey(std::function<void()> pressed);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    enum class Problem { kNone, kNoDisplay, kTaken, kOther };
    bool Available() const { return available_; }
    // Why there is no hot key: no X display (Wayland without XWayland), the key
    // taken by another program, or something else.
    Problem GetProblem() const { return problem_; }

private:
    void Loop();

    std::function<void()> pressed_;
    struct DisplayCloser {
        void operator()(_XDisplay* d) const;
    };
    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    UniqueFd wakeRead_, wakeWrite_;  // a pipe that ends the thread
    bool available_ = false;
    Problem problem_ = Problem::kOther;
    std::thread thread_;
};
