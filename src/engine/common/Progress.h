// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// The progress protocol shared by every long operation: an operation reads
// base = GetValue() / 100 at its start, reports base * 100 + its percentage
// and ends at (base + 1) * 100. The GUI's progress dialog implements it.
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual int64_t GetValue() const = 0;
    // immediate: the caller is on the GUI thread and wants a repaint now.
    // Not immediate: a queued update, safe from any thread.
    virtual void SetValue(int64_t value, bool immediate) = 0;
};

// Counts like the dialog does but shows nothing (command line, tests).
class NullProgress : public IProgress {
public:
    int64_t GetValue() const override { return value_; }
    void SetValue(int64_t value, bool) override { value_ = value; }

private:
    int64_t value_ = 0;
};
