// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/PreDecoderMP3.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PointReduction.h"
#include "engine/formats/WaveformDecoder.h"

PreDecoderMP3::PreDecoderMP3(Mp3Controller& controller, CMP3Info& frameIndex)
    : controller_(controller), frameIndex_(frameIndex) {}

std::vector<int64_t> PreDecoderMP3::BlockPositions(int64_t start, int64_t block, int step, int64_t frameCount,
                                                   bool& last) {
    last = false;
    const int64_t first = start + block * kBlockPositions * step;
    int64_t end = start + (block + 1) * kBlockPositions * step;
    if (end >= frameCount) {
        end = frameCount - 1;  // the index's last frame is never part of the array
        last = true;
    }
    std::vector<int64_t> positions;
    for (int64_t p = first; p < end; p += step) positions.push_back(p);
    return positions;
}

namespace {

GraphPoint Silent() { return GraphPoint{}; }

// Decodes blocks' positions into one point per position. Positions a step
// apart are decoded each with the frames it needs. Consecutive frames (step 1)
// are decoded in one run; a decoder's output depends on the frames it decoded
// just before, so a block that does not follow the block this decoder did last
// is preceded by the last positions of the block before it. Either way any
// thread gives the points one thread would.
class BlockDecoder {
public:
    BlockDecoder(Mp3Controller& controller, const std::vector<std::vector<int64_t>>& blocks, bool contiguous)
        : controller_(controller),
          blocks_(blocks),
          contiguous_(contiguous),
          decoder_(Mp3Controller::MakeWaveformDecoder()) {
        if (decoder_) decoder_->SetCoarse(true);
    }

    GraphPointList Decode(size_t block) {
        const std::vector<int64_t>& positions = blocks_[block];
        GraphPointList points;
        try {
            if (decoder_ && !contiguous_) {
                // Frames apart: each one decoded with the frames it needs.
                controller_.FramePoints(*decoder_, buffers_, positions, points);
            } else if (decoder_) {
                const int64_t capacity = static_cast<int64_t>(positions.size()) * Mp3Controller::kOutputPerFrame;
                if (static_cast<int64_t>(out_.size()) < capacity) out_.resize(static_cast<size_t>(capacity));
                std::vector<int64_t> lead;
                // The file's first block needs no lead: block 0 is always the first
                // block a decoder takes, and a fresh decoder is in exactly the state
                // the file's start calls for. Priming it with the block's own first
                // positions would leave the state of frames up to a second later,
                // which then sounds through the first frames' points.
                if (block != 0 && block != lastBlock_ + 1) {
                    const std::vector<int64_t>& before = blocks_[block - 1];
                    lead.assign(before.end() - std::min<size_t>(kContextPositions, before.size()), before.end());
                }
                if (!lead.empty())
                    controller_.DecodeFramesWith(*decoder_, buffers_, out_.data(), capacity, lead, false, contiguous_);
                const int64_t n = controller_.DecodeFramesWith(*decoder_, buffers_, out_.data(), capacity, positions,
                                                               false, contiguous_);
                if (n > 0) ReducePoints(out_.data(), n, points, static_cast<int64_t>(positions.size()));
            }
        } catch (const std::bad_alloc&) {
            points.clear();
        }
        lastBlock_ = block;
        // Fewer points than positions (little or no output): silent ones keep the array aligned.
        while (points.size() < positions.size()) points.push_back(Silent());
        return points;
    }

private:
    // Frames that carry a decoder's state (the bit reservoir and the filters' memory).
    static constexpr size_t kContextPositions = 3;
    Mp3Controller& controller_;
    const std::vector<std::vector<int64_t>>& blocks_;
    const bool contiguous_;
    std::unique_ptr<WaveformDecoder> decoder_;
    Mp3Controller::DecodeBuffers buffers_;
    std::vector<uint8_t> out_;
    size_t lastBlock_ = static_cast<size_t>(-2);
};

}  // namespace

bool PreDecoderMP3::Decode(int64_t start) {
    // Before the data lock: the controller's lock is never taken while the data
    // lock is held, since the controller takes them the other way round.
    controller_.SetCoarseDecoding(true);
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    if (start < 0) start = 0;
    points_.clear();
    const int64_t fileSize = controller_.GetInfo()->fileSize;
    const int64_t base = progress_ ? progress_->GetValue() / 100 : 0;
    const int step = std::max(step_, 1);
    const bool contiguous = step == 1;
    const int64_t frameCount = frameIndex_.GetFrameCount();

    std::vector<std::vector<int64_t>> blocks;
    for (int64_t i = 0;; ++i) {
        bool last = false;
        std::vector<int64_t> positions = BlockPositions(start, i, step, frameCount, last);
        const bool empty = positions.empty();
        if (!empty) blocks.push_back(std::move(positions));
        if (last || empty) break;
    }
    const size_t blockCount = blocks.size();

    std::vector<GraphPointList> results(blockCount);
    std::vector<char> done(blockCount, 0);
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    std::atomic<size_t> nextBlock{0};
    std::atomic<bool> cancelled{false};

    auto passGate = [&] {
        if (!cancelGate_.try_lock()) return false;
        cancelGate_.unlock();
        return true;
    };
    // Takes blocks until none is left or the gate is held.
    auto work = [&](BlockDecoder& decoder, const std::function<void()>& afterBlock) {
        for (;;) {
            if (cancelled) return;
            const size_t i = nextBlock.fetch_add(1);
            if (i >= blockCount) return;
            if (!passGate()) {
                cancelled = true;
                doneChanged.notify_all();
                return;
            }
            GraphPointList points = decoder.Decode(i);
            {
                std::lock_guard<std::mutex> lock(doneMutex);
                results[i] = std::move(points);
                done[i] = 1;
            }
            doneChanged.notify_all();
            if (afterBlock) afterBlock();
        }
    };

    // Progress as a single thread reports it: at the start of every tenth block,
    // i.e. once all blocks before it are done. Reported from this thread only.
    size_t donePrefix = 0;
    size_t nextReport = 10;
    auto report = [&] {
        std::vector<int64_t> values;
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            while (donePrefix < blockCount && done[donePrefix]) ++donePrefix;
            while (nextReport < blockCount && nextReport <= donePrefix) {
                const int64_t offset = frameIndex_.GetFrameOffset(blocks[nextReport].front());
                values.push_back(base * 100 + (fileSize > 0 ? offset * 100 / fileSize : 0));
                nextReport += 10;
            }
        }
        if (progress_)
            for (int64_t v : values) progress_->SetValue(v, true);
    };

    int extra = extraThreads_;
    if (extra < 0) extra = std::min(3, std::max(0, static_cast<int>(std::thread::hardware_concurrency()) - 1));
    extra = static_cast<int>(std::min<size_t>(static_cast<size_t>(extra), blockCount > 0 ? blockCount - 1 : 0));

    std::vector<std::thread> workers;
    struct Joiner {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        ~Joiner() {
            if (std::uncaught_exceptions() > 0) stop = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{workers, cancelled};
    for (int t = 0; t < extra; ++t) {
        try {
            workers.emplace_back([&] {
                BlockDecoder decoder(controller_, blocks, contiguous);
                work(decoder, nullptr);
            });
        } catch (const std::system_error&) {
            break;  // fewer threads: this one does the rest
        }
    }
    {
        BlockDecoder decoder(controller_, blocks, contiguous);
        work(decoder, report);
    }
    // Wait for the other threads' last blocks, reporting as they finish.
    for (;;) {
        report();
        std::unique_lock<std::mutex> lock(doneMutex);
        bool all = true;
        for (size_t i = donePrefix; i < blockCount && all; ++i) all = done[i] != 0;
        if (all || cancelled) break;
        doneChanged.wait(lock);
    }
    for (auto& t : workers) t.join();

    for (size_t i = 0; i < blockCount; ++i) {
        if (!done[i]) break;
        points_.insert(points_.end(), results[i].begin(), results[i].end());
    }
    if (cancelled) throw PreDecodeCancelled();
    if (progress_) progress_->SetValue((base + 1) * 100, true);
    return true;
}

int PreDecoderMP3::Entry() {
    try {
        Decode(0);
        return 0;
    } catch (...) {
        return 2;
    }
}

int64_t PreDecoderMP3::GetPointCount() const {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    return static_cast<int64_t>(points_.size());
}

GraphPoint PreDecoderMP3::GetPoint(int64_t index) const {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    if (index < 0 || index >= static_cast<int64_t>(points_.size())) return Silent();
    return points_[static_cast<size_t>(index)];
}

int PreDecoderMP3::GetStep() const {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    return step_;
}

void PreDecoderMP3::SetStep(int step) {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    step_ = step;
}

void PreDecoderMP3::SetProgress(IProgress* progress) {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    progress_ = progress;
}

void PreDecoderMP3::AppendPoints(const GraphPointList& points) {
    if (points.empty()) return;
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    points_.insert(points_.end(), points.begin(), points.end());
}

std::pair<int, int> PreDecoderMP3::GetOverallRange() {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    if (overallLow_ < 0 && overallHigh_ < 0 && !points_.empty()) {
        int low = 255, high = 0;
        for (const auto& p : points_) {
            low = std::min<int>(low, p.low);
            high = std::max<int>(high, p.high);
        }
        overallLow_ = low;
        overallHigh_ = high;
    }
    return {overallLow_, overallHigh_};
}

bool PreDecoderMP3::AppendRangePoints(int64_t startMs, int64_t endMs, int64_t count, double frameMs,
                                      GraphPointList& out) const {
    std::lock_guard<std::recursive_mutex> guard(dataLock_);
    const int64_t C = static_cast<int64_t>(points_.size());
    if (C == 0 || count <= 0 || frameMs <= 0) return false;
    const double span = std::max(step_, 1) * frameMs;
    // In wide integers: no range a caller passes may overflow.
    const __int128 width = static_cast<__int128>(endMs) - startMs;
    const int64_t u = static_cast<int64_t>(width / count);
    auto at = [&](int64_t k) -> const GraphPoint& {
        return points_[static_cast<size_t>(std::clamp<int64_t>(k, 0, C - 1))];
    };
    for (int64_t i = 0; i < count; ++i) {
        const int64_t j = CMP3Info::TruncateToFrame((static_cast<double>(startMs) + static_cast<double>(u) * i) / span);
        const int64_t J =
            CMP3Info::TruncateToFrame((static_cast<double>(startMs) + static_cast<double>(u) * (i + 1)) / span);
        GraphPoint p;
        p.low = at(j).low;
        p.high = at(j).high;
        // Indexes below 0 all stand for point 0, which is already in.
        for (int64_t k = std::max<int64_t>(j + 1, 0); k < J; ++k) {
            p.low = std::min(p.low, at(k).low);
            p.high = std::max(p.high, at(k).high);
            if (k >= C - 1) break;  // every further index is the last point again
        }
        out.push_back(p);
    }
    return true;
}
