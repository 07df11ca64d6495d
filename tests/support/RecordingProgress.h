// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "engine/common/Progress.h"

namespace testsupport {

// A progress dialog that keeps every value it is given, counts the queued
// ones, and fails the test when a value comes from another thread than the
// one that made it (the dialog it stands for lives on the GUI thread).
class RecordingProgress : public IProgress {
public:
    explicit RecordingProgress(int64_t start = 0) : value_(start) {}
    int64_t GetValue() const override { return value_; }
    void SetValue(int64_t value, bool immediate) override {
        EXPECT_EQ(std::this_thread::get_id(), thread_) << "progress reported from another thread";
        value_ = value;
        values.push_back(value);
        if (!immediate) ++queued;
    }
    std::vector<int64_t> values;
    int queued = 0;

private:
    int64_t value_;
    std::thread::id thread_ = std::this_thread::get_id();
};

}  // namespace testsupport
