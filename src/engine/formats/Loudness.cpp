// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/formats/FormatController.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/MpegDecoding.h"
#include "engine/formats/TruePeak.h"
#include "engine/formats/WavParser.h"

namespace {

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

// Integrated loudness and loudness range. Not libebur128's histogram mode:
// it rounds each block to 0.1 dB, which moves the result by up to 0.05 LU;
// the exact block list costs some 30 bytes per 100 ms (25 MB for a day).
constexpr int kLoudnessMode = EBUR128_MODE_I | EBUR128_MODE_LRA;

// The step of the meter's blocks: 100 ms of samples, as libebur128 counts them.
int64_t BlockStep(int sampleRate) { return (sampleRate + 5) / 10; }

// A part of a programme shorter than this is not worth a thread of its own.
constexpr int64_t kMinSecondsPerThread = 60;

// One stretch with what its decoding needs to know.
struct PlanItem {
    AudioStretch stretch;
    int64_t planStart = 0;  // where it starts in the programme
    int channels = 0, rate = 0;
    bool mpeg = false;
};

// The float value of one stored WAVE sample; NaN and infinities are silence.
float WaveSample(const uint8_t* s, int bytes, bool isFloat) {
    switch (bytes) {
        case 1:
            return (static_cast<float>(s[0]) - 128.0f) / 128.0f;
        case 2:
            return static_cast<float>(static_cast<int16_t>(s[0] | (s[1] << 8))) / 32768.0f;
        case 3: {
            const int32_t v =
                static_cast<int32_t>((uint32_t(s[0]) << 8) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 24));
            return static_cast<float>(v / 2147483648.0);
        }
        case 4: {
            if (isFloat) {
                float v;
                std::memcpy(&v, s, 4);
                return std::isfinite(v) ? v : 0.0f;
            }
            const int32_t v = static_cast<int32_t>(uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) |
                                                   (uint32_t(s[3]) << 24));
            return static_cast<float>(v / 2147483648.0);
        }
        default:
            return 0.0f;
    }
}

// One thread's part of the programme, in programme positions.
struct Part {
    int64_t decodeFrom = 0, to = 0;        // what is decoded
    int64_t ownFrom = 0;                   // the loudness meter's samples: [ownFrom, to)
    int64_t bridgeFrom = 0, bridgeTo = 0;  // the loudness-range bridge over the cut before the part
};

// Decodes its part of the programme and measures it: the loudness meter from
// ownFrom, the peaks from ownFrom (the samples before only prime the true-peak
// interpolator), and a second meter over the cut before the part that only
// supplies the loudness range the short-term windows across the cut.
class Worker {
public:
    Worker(MeasureWhat what, const Part& part, std::atomic<int64_t>& done, const std::atomic<bool>& stop)
        : what_(what), part_(part), done_(done), stop_(stop) {}

    void Run(const std::vector<PlanItem>& plan) {
        for (const PlanItem& item : plan) {
            const int64_t length = item.stretch.to - item.stretch.from;
            const int64_t a = std::max(part_.decodeFrom, item.planStart),
                          b = std::min(part_.to, item.planStart + length);
            if (a >= b) continue;
            if (!SetFormat(item.channels, item.rate)) return Fail();
            const int64_t s0 = item.stretch.from + (a - item.planStart), s1 = item.stretch.from + (b - item.planStart);
            if (!(item.mpeg ? DecodeMpeg(item, s0, s1, a) : ReadWave(item, s0, s1, a))) return Fail();
            if (stop_.load(std::memory_order_relaxed)) return;
        }
    }

    bool failed = false;
    StatePtr state;
    StatePtr bridge;
    std::vector<TruePeakMeter> peaks;
    float samplePeak = 0.0f;
    int lowestGain = 256, highestGain = -1;

private:
    void Fail() { failed = true; }

    bool SetFormat(int channels, int rate) {
        if (channels == channels_ && rate == rate_) return true;
        channels_ = channels;
        rate_ = rate;
        if (what_ != MeasureWhat::kLoudness) return true;
        if (!state) {
            state.reset(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), kLoudnessMode));
            if (!state) return false;
            // One format throughout when there is a bridge: parts are only cut then.
            if (part_.bridgeTo > part_.bridgeFrom) {
                bridge.reset(
                    ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_LRA));
                if (!bridge) return false;
            }
        } else {
            const int rc = ebur128_change_parameters(state.get(), static_cast<unsigned>(channels),
                                                     static_cast<unsigned long>(rate));
            if (rc != EBUR128_SUCCESS && rc != EBUR128_ERROR_NO_CHANGE) return false;
        }
        peaks.emplace_back(channels, rate);
        return true;
    }

    // The frames of x (which start at programme position at) that fall in [from, to).
    void Within(const float* x, int64_t frames, int64_t at, int64_t from, int64_t to, const float*& part,
                int64_t& count) const {
        const int64_t a = std::clamp<int64_t>(from - at, 0, frames), b = std::clamp<int64_t>(to - at, 0, frames);
        part = x + a * channels_;
        count = std::max<int64_t>(0, b - a);
    }

    // Samples of the programme from position at on.
    void Feed(const float* x, int64_t frames, int64_t at) {
        if (frames <= 0) return;
        const float* own;
        int64_t ownCount;
        Within(x, frames, at, part_.ownFrom, part_.to, own, ownCount);
        if (what_ == MeasureWhat::kLoudness) {
            if (ownCount > 0) ebur128_add_frames_float(state.get(), own, static_cast<size_t>(ownCount));
            const float* over;
            int64_t overCount;
            Within(x, frames, at, part_.bridgeFrom, part_.bridgeTo, over, overCount);
            if (bridge && overCount > 0) ebur128_add_frames_float(bridge.get(), over, static_cast<size_t>(overCount));
            const int64_t before = (own - x) / channels_;  // only primes the interpolator
            if (before > 0) peaks.back().Add(x, static_cast<size_t>(before), false);
            if (ownCount > 0) peaks.back().Add(own, static_cast<size_t>(ownCount), true);
        } else if (ownCount > 0) {
            samplePeak = std::max(samplePeak, AbsMax(own, static_cast<size_t>(ownCount * channels_)));
        }
        done_.fetch_add(frames, std::memory_order_relaxed);
    }

    bool DecodeMpeg(const PlanItem& item, int64_t s0, int64_t s1, int64_t at) {
        Mp3Controller* source = item.stretch.source->Mpeg();
        if (!source) return false;
        MpegFrameDecoder decoder(*source);
        if (!decoder.Ready()) return false;
        const int64_t spf = decoder.SamplesPerFrame();
        const bool ok = decoder.Decode(
            s0 / spf, (s1 + spf - 1) / spf,
            [&](int64_t frame, const float* samples, std::size_t n) {
                const int64_t start = frame * spf;
                const int64_t lo = std::max(s0, start), hi = std::min(s1, start + static_cast<int64_t>(n));
                if (lo < hi) Feed(samples + (lo - start) * channels_, hi - lo, at + (lo - s0));
            },
            &stop_);
        lowestGain = std::min(lowestGain, decoder.LowestGain());
        highestGain = std::max(highestGain, decoder.HighestGain());
        return ok || stop_.load(std::memory_order_relaxed);
    }

    bool ReadWave(const PlanItem& item, int64_t s0, int64_t s1, int64_t at) {
        WavParser* wave = item.stretch.source->Wave();
        if (!wave) return false;
        const FormatInfo& info = *wave->GetInfo();
        const int bytes = info.bitsPerSample / 8;
        const bool isFloat = info.formatTag == 3;
        if (bytes < 1 || bytes > 4 || (isFloat && bytes != 4)) return false;
        const int64_t block = int64_t(bytes) * channels_;
        s1 = std::min(s1, (wave->DataEnd() - info.dataOffset) / block);
        constexpr int64_t kFrames = 1 << 14;
        std::vector<uint8_t> raw(static_cast<size_t>(kFrames * block));
        std::vector<float> samples(static_cast<size_t>(kFrames * channels_));
        for (int64_t s = s0; s < s1; s += kFrames) {
            if (stop_.load(std::memory_order_relaxed)) return true;
            const int64_t n = std::min(kFrames, s1 - s);
            if (wave->ReadAt(raw.data(), n * block, info.dataOffset + s * block) != n * block) return false;
            for (int64_t i = 0; i < n * channels_; ++i)
                samples[static_cast<size_t>(i)] = WaveSample(&raw[static_cast<size_t>(i * bytes)], bytes, isFloat);
            Feed(samples.data(), n, at + (s - s0));
        }
        return true;
    }

    MeasureWhat what_;
    Part part_;
    std::atomic<int64_t>& done_;
    const std::atomic<bool>& stop_;
    int channels_ = 0, rate_ = 0;
};

}  // namespace

struct LoudnessMeasurement::States {
    std::vector<StatePtr> meters;   // the blocks of the programme, each once
    std::vector<StatePtr> bridges;  // short-term windows across the cuts, for the loudness range only
};

double LoudnessFigures::TruePeakDb() const {
    return truePeak > 0.0 ? 20.0 * std::log10(truePeak) : -std::numeric_limits<double>::infinity();
}

LoudnessFigures LoudnessMeasurement::Combine(const std::vector<const LoudnessMeasurement*>& parts) {
    LoudnessFigures all;
    std::vector<ebur128_state*> meters, bridges;
    for (const LoudnessMeasurement* part : parts) {
        if (!part) continue;
        const LoudnessFigures& f = part->figures;
        all.hasAudio = all.hasAudio || f.hasAudio;
        all.truePeak = std::max(all.truePeak, f.truePeak);
        all.samplePeak = std::max(all.samplePeak, f.samplePeak);
        all.lowestGain = std::min(all.lowestGain, f.lowestGain);
        all.highestGain = std::max(all.highestGain, f.highestGain);
        all.samples += f.samples;
        if (part->states) {
            for (const StatePtr& state : part->states->meters) meters.push_back(state.get());
            for (const StatePtr& state : part->states->bridges) bridges.push_back(state.get());
        }
    }
    all.integrated = -std::numeric_limits<double>::infinity();
    if (!meters.empty()) {
        double value = 0.0;
        if (ebur128_loudness_global_multiple(meters.data(), meters.size(), &value) == EBUR128_SUCCESS &&
            std::isfinite(value))
            all.integrated = value;
        std::vector<ebur128_state*> windows = meters;
        windows.insert(windows.end(), bridges.begin(), bridges.end());
        if (ebur128_loudness_range_multiple(windows.data(), windows.size(), &value) == EBUR128_SUCCESS &&
            std::isfinite(value))
            all.range = value;
    }
    return all;
}

MeasureOutcome MeasureStretches(const std::vector<AudioStretch>& stretches, MeasureWhat what,
                                const MeasureControl& control, LoudnessMeasurement& out) {
    out = LoudnessMeasurement();
    out.states = std::make_shared<LoudnessMeasurement::States>();
    std::vector<PlanItem> plan;
    int64_t total = 0;
    bool oneFormat = true;
    for (const AudioStretch& s : stretches) {
        if (!s.source || s.to <= s.from) continue;
        const FormatInfo* info = s.source->GetInfo();
        if (!info || info->sampleRate <= 0) return MeasureOutcome::kFailed;
        PlanItem item;
        item.stretch = s;
        item.planStart = total;
        item.mpeg = s.source->Mpeg() != nullptr;
        if (!item.mpeg && !s.source->Wave()) return MeasureOutcome::kFailed;
        item.channels = item.mpeg ? (info->channels == 1 ? 1 : 2) : std::max<int>(1, info->channels);
        item.rate = info->sampleRate;
        if (!plan.empty() && (item.channels != plan[0].channels || item.rate != plan[0].rate)) oneFormat = false;
        plan.push_back(item);
        total += s.to - s.from;
    }
    if (total == 0) {
        out.figures.integrated = -std::numeric_limits<double>::infinity();
        return MeasureOutcome::kDone;
    }

    // The cuts fall on the meters' grid: whole seconds (ten 100 ms steps), so
    // that the parts' 400 ms blocks and 3 s short-term windows (one a second)
    // are those of one pass. The part before a cut measures three steps past
    // it: the blocks that span the cut are its own. The part after it starts
    // its blocks at the cut, decodes from two seconds before it and feeds
    // those four seconds to a bridge meter: its two short-term windows are the
    // ones across the cut, which neither part has.
    const int rate = plan[0].rate;
    const int64_t step = BlockStep(rate), second = 10 * step;
    int threads = std::max(1, control.threads);
    threads = static_cast<int>(std::min<int64_t>(threads, std::max<int64_t>(1, total / (kMinSecondsPerThread * rate))));
    if (!oneFormat) threads = 1;
    const bool loudness = what == MeasureWhat::kLoudness;
    std::atomic<int64_t> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Worker>> workers;
    int64_t work = 0;
    for (int k = 0; k < threads; ++k) {
        Part part;
        part.ownFrom = k == 0 ? 0 : total * k / threads / second * second;
        const int64_t end = k + 1 == threads ? total : total * (k + 1) / threads / second * second;
        part.to = loudness && k + 1 < threads ? std::min(total, end + 3 * step) : end;
        part.decodeFrom = part.ownFrom;
        if (loudness && k > 0) {
            part.bridgeFrom = part.decodeFrom = part.ownFrom - 2 * second;
            part.bridgeTo = std::min(total, part.ownFrom + 2 * second);
        }
        workers.push_back(std::make_unique<Worker>(what, part, done, stop));
        work += part.to - part.decodeFrom;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int running = threads;
    std::vector<std::thread> pool;
    for (auto& worker : workers)
        pool.emplace_back([&, w = worker.get()] {
            w->Run(plan);
            if (w->failed) stop.store(true);
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            changed.notify_all();
        });
    const int64_t base = control.progress ? control.progress->GetValue() / 100 : 0;
    bool cancelled = false;
    {
        // Asked first, then every 100 ms until the workers are done.
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            lock.unlock();
            if (control.progress)
                control.progress->SetValue(base * 100 + done.load(std::memory_order_relaxed) * 100 / work, true);
            if (!cancelled && control.cancelled && control.cancelled()) {
                cancelled = true;
                stop.store(true);
            }
            lock.lock();
            if (running > 0) changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : pool) t.join();
    if (cancelled) return MeasureOutcome::kCancelled;
    for (const auto& w : workers)
        if (w->failed) return MeasureOutcome::kFailed;
    if (control.progress) control.progress->SetValue(base * 100 + 100, true);

    LoudnessFigures& f = out.figures;
    f.hasAudio = true;
    f.samples = total;
    for (auto& w : workers) {
        f.samplePeak = std::max<double>(f.samplePeak, w->samplePeak);
        for (const TruePeakMeter& peak : w->peaks) {
            f.truePeak = std::max(f.truePeak, peak.Peak());
            f.samplePeak = std::max(f.samplePeak, peak.SamplePeak());
        }
        f.lowestGain = std::min(f.lowestGain, w->lowestGain);
        f.highestGain = std::max(f.highestGain, w->highestGain);
        if (w->state) out.states->meters.push_back(std::move(w->state));
        if (w->bridge) out.states->bridges.push_back(std::move(w->bridge));
    }
    if (loudness) {
        const LoudnessFigures combined = LoudnessMeasurement::Combine({&out});
        f.integrated = combined.integrated;
        f.range = combined.range;
    } else {
        f.integrated = -std::numeric_limits<double>::infinity();
    }
    return MeasureOutcome::kDone;
}
