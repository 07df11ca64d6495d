// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/common/Progress.h"
#include "engine/formats/GraphPoint.h"

class CMP3Info;
class Mp3Controller;

// Thrown by Decode when another thread holds the cancellation gate.
class PreDecodeCancelled : public std::runtime_error {
public:
    PreDecodeCancelled() : std::runtime_error("waveform pre-decoding cancelled") {}
};

// Decodes a whole MPEG file once, right after it is opened, into waveform
// points at a stride of `step` frames: point k stands for frames k * step to
// (k + 1) * step - 1. Zoomed-out views draw from these points; the recorder
// appends points while a file is recorded.
class PreDecoderMP3 {
public:
    static constexpr int64_t kBlockPositions = 100;
    static constexpr int kLeadInFrames = 10;

    PreDecoderMP3(Mp3Controller& controller, CMP3Info& frameIndex);

    // Fills the array from scratch (a negative start counts as 0). Holds the data
    // lock throughout. Throws PreDecodeCancelled when the cancellation gate is held.
    bool Decode(int64_t start);
    // Decode(0) as a thread's body: 0 when it returned, 2 when it threw.
    int Entry();

    int64_t GetPointCount() const;
    // A copy of point index; the silent point when index is out of range.
    GraphPoint GetPoint(int64_t index) const;
    int GetStep() const;
    void SetStep(int step);
    void SetProgress(IProgress* progress);
    void AppendPoints(const GraphPointList& points);
    // The smallest low and largest high over the array, computed once; (-1, -1) when empty.
    std::pair<int, int> GetOverallRange();

    // The pre-decoded path of the controller's GetGraphData: appends count points
    // for [startMs, endMs), reading point indexes from the frame duration.
    bool AppendRangePoints(int64_t startMs, int64_t endMs, int64_t count, double frameMs, GraphPointList& out) const;

    // Held by a thread that wants a running Decode to stop.
    std::mutex& CancelGate() { return cancelGate_; }
    // Worker threads Decode may use besides the calling one (0: decode on the calling thread only).
    void SetExtraThreads(int threads) { extraThreads_ = threads; }

    // The positions of block i (frame numbers), and whether it is the last block.
    static std::vector<int64_t> BlockPositions(int64_t start, int64_t block, int step, int64_t frameCount, bool& last);

private:
    Mp3Controller& controller_;
    CMP3Info& frameIndex_;
    IProgress* progress_ = nullptr;
    std::mutex cancelGate_;
    int step_ = 1;
    GraphPointList points_;
    mutable std::recursive_mutex dataLock_;
    int overallLow_ = -1;
    int overallHigh_ = -1;
    int extraThreads_ = -1;  // -1: as many as the machine has cores, at most 3
};
