// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TestSupport.h"
#include "playback/DecoderSlot.h"

namespace audiotest {

// Supplies audio tests with reference frames, signal measurements and a recorder for the sound
// server's monitor. Frames from DecodeSegments, Mpg123Decode or NearestEarlier can serve as the
// expected side of Align and MatchedShare, and MonitorRecorder::Stop yields a recorded side. The
// measurements look at the left channel only. The recorder's thread stores frames and their
// arrival times under one mutex, and it is joined before its stream is freed. In Append, a
// negative length means from startMs to the end of the source.
SourcePtr TestDocument::Append(const std::string& path, int64_t startMs, int64_t lengthMs) {
    SourcePtr source = registry.Open(path, nullptr);
    if (!source) return nullptr;
    if (lengthMs < 0) lengthMs = source->GetInfo()->durationMs - startMs;
    document.AppendSegment(source, startMs, lengthMs, false);
    return source;
}

// A segment that cannot be prepared ends the decoding, and the frames gathered so far are
// returned, so a short result can mean a failed segment.
std::vector<StereoFrame> DecodeSegments(const std::vector<Segment>& segments, int chunk) {
    std::vector<StereoFrame> out;
    std::vector<StereoFrame> buffer(static_cast<size_t>(chunk));
    DecoderSlot slot;
    for (const Segment& s : segments) {
        if (!slot.Prepare(s)) break;
        int got = 0;
        while (slot.Read(buffer.data(), chunk, got)) out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        slot.Reset();
    }
    return out;
}

// The command writes raw 16-bit stereo to standard output, and --no-gapless keeps the encoder's
// delay and padding in it. A failed command gives an empty result, and a partial frame at the end
// is dropped by the division.
std::vector<StereoFrame> Mpg123Decode(const std::string& path) {
    const testsupport::CommandResult r =
        testsupport::Run({"mpg123", "-q", "--no-gapless", "--stereo", "-e", "s16", "-s", path});
    std::vector<StereoFrame> frames;
    if (r.exitCode != 0) return frames;
    frames.resize(r.out.size() / sizeof(StereoFrame));
    std::memcpy(frames.data(), r.out.data(), frames.size() * sizeof(StereoFrame));
    return frames;
}

// At a rate of 22050, outputs 0, 1, 2, 3 take inputs 0, 0, 1, 1; at 48000, output 11 takes input
// 11 and output 12 takes input 13. The rate must be positive, or the index would never reach the
// end.
std::vector<StereoFrame> NearestEarlier(const std::vector<StereoFrame>& frames, int rate) {
    std::vector<StereoFrame> out;
    for (int64_t k = 0;; ++k) {
        // The exact index floor(k * rate / 44100), in integers.
        const auto i = static_cast<size_t>(k * rate / kPlaybackRate);
        if (i >= frames.size()) break;
        out.push_back(frames[i]);
    }
    return out;
}

// The range is half-open and cut to the frames there are; an empty one gives 0 instead of dividing
// by zero. Left samples 3 and 4 give the root of 12.5, about 3.54.
double Rms(const std::vector<StereoFrame>& frames, size_t from, size_t to) {
    to = std::min(to, frames.size());
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(frames[i].left) * frames[i].left;
    return std::sqrt(sum / double(to - from));
}

int64_t FirstLoud(const std::vector<StereoFrame>& frames, int threshold, size_t from) {
    for (size_t i = from; i < frames.size(); ++i)
        if (std::abs(int(frames[i].left)) >= threshold) return static_cast<int64_t>(i);
    return -1;
}

// Gives the index just past the last loud frame: 100 when that is frame 99, and 0 when none is
// loud. Counting i from the size down to 1 keeps the unsigned index from wrapping.
int64_t EndOfLoud(const std::vector<StereoFrame>& frames, int threshold) {
    for (size_t i = frames.size(); i > 0; --i)
        if (std::abs(int(frames[i - 1].left)) >= threshold) return static_cast<int64_t>(i);
    return 0;
}

// Scores each lag by normalized correlation, so a change of volume does not matter: expected 1, 2
// against recorded 0, 2, 4 scores 10 / sqrt(20 * 5) = 1 at lag 1. The expected energy always
// covers the whole signal, so a lag at which the recording ends early scores lower. On a tie the
// earliest lag stays.
Alignment Align(const std::vector<StereoFrame>& recorded, const std::vector<StereoFrame>& expected, int64_t firstLag,
                int64_t lastLag) {
    Alignment best;
    double expectedEnergy = 0.0;
    for (const StereoFrame& f : expected) expectedEnergy += double(f.left) * f.left;
    for (int64_t lag = std::max<int64_t>(0, firstLag); lag <= lastLag; ++lag) {
        double dot = 0.0, energy = 0.0;
        const size_t n = std::min(expected.size(), recorded.size() > size_t(lag) ? recorded.size() - lag : 0);
        for (size_t i = 0; i < n; ++i) {
            const double r = recorded[lag + i].left;
            dot += r * expected[i].left;
            energy += r * r;
        }
        if (energy <= 0 || expectedEnergy <= 0) continue;
        const double c = dot / std::sqrt(energy * expectedEnergy);
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

// Measures the distances between upward zero crossings, so it needs at least two crossings and
// gives 0 otherwise. The frames are taken to be at the playback rate. A 440 Hz tone at 44100 has
// periods of 100 and 101 frames, whose average of about 100.23 leads back to 440.
double MedianFrequency(const std::vector<StereoFrame>& frames, size_t from, size_t to) {
    to = std::min(to, frames.size());
    std::vector<int64_t> periods;
    int64_t last = -1;
    for (size_t i = from + 1; i < to; ++i) {
        if (frames[i - 1].left < 0 && frames[i].left >= 0) {
            if (last >= 0) periods.push_back(static_cast<int64_t>(i) - last);
            last = static_cast<int64_t>(i);
        }
    }
    if (periods.empty()) return 0.0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // A period that is not a whole number of frames alternates between two
    // lengths: those within a frame of the median are averaged.
    double sum = 0;
    size_t n = 0;
    const int64_t median = periods[periods.size() / 2];
    for (int64_t p : periods)
        if (std::abs(p - median) <= 1) sum += static_cast<double>(p), ++n;
    return n ? kPlaybackRate / (sum / static_cast<double>(n)) : 0.0;
}

// Takes the median over blocks of 441 frames, so a brief click or dropout hardly moves the result.
// A tail shorter than a block is ignored, and a range with no full block gives 0.
double MedianBlockRms(const std::vector<StereoFrame>& frames, size_t from, size_t to) {
    std::vector<double> levels;
    for (size_t at = from; at + 441 <= std::min(to, frames.size()); at += 441)
        levels.push_back(Rms(frames, at, at + 441));
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

namespace {
// Does no bounds check: the caller must make sure that lag + from + count stays within recorded
// and from + count within expected. If just one side is silent, the result is 0.
double CorrelationAt(const std::vector<StereoFrame>& recorded, const std::vector<StereoFrame>& expected, size_t from,
                     size_t count, int64_t lag) {
    double dot = 0.0, re = 0.0, ee = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double r = recorded[static_cast<size_t>(lag) + i].left, e = expected[i].left;
        dot += r * e;
        re += r * r;
        ee += e * e;
    }
    if (re <= 0 && ee <= 0) return 1.0;  // silence where silence belongs
    return re > 0 && ee > 0 ? dot / std::sqrt(re * ee) : 0.0;
}
}  // namespace

// Gives the share of whole windows of expected that are found in recorded with a correlation of at
// least 0.99; a shorter tail is not counted. The lag carries over from window to window, so the
// match can follow a recording that drifts or skips. The window must be larger than 0 for the loop
// to advance.
double MatchedShare(const std::vector<StereoFrame>& recorded, const std::vector<StereoFrame>& expected,
                    int64_t firstLag, size_t window) {
    size_t windows = 0, matched = 0;
    int64_t lag = std::max<int64_t>(0, firstLag);
    for (size_t from = 0; from + window <= expected.size(); from += window) {
        ++windows;
        double best = -1.0;
        int64_t bestLag = lag;
        // Near the last place first; further off only when that fails.
        for (int64_t wide : {0, 1}) {
            // With a lag of 10000 the first pass tries 9997 to 10003, and only if that fails does
            // the second try 2000 to 18000.
            const int64_t first = wide ? lag - 8000 : lag - 3, last = wide ? lag + 8000 : lag + 3;
            for (int64_t l = std::max<int64_t>(0, first); l <= last; ++l) {
                // Larger lags would reach even further past the end of the recording, so the
                // search can stop here.
                if (static_cast<size_t>(l) + from + window > recorded.size()) break;
                const double c = CorrelationAt(recorded, expected, from, window, l);
                if (c > best) best = c, bestLag = l;
            }
            if (best >= 0.99) break;
        }
        if (best >= 0.99) {
            ++matched;
            // Only a match moves the lag; after a miss, the next window searches from the last
            // good place.
            lag = bestLag;
        }
    }
    return windows ? static_cast<double>(matched) / static_cast<double>(windows) : 0.0;
}

// Owns the stream. As a member of the recorder it is destroyed after the destructor body, where
// Stop has already joined the thread that reads from it.
struct MonitorRecorder::Connection {
    pa_simple* stream = nullptr;
    ~Connection() {
        if (stream) pa_simple_free(stream);
    }
};

MonitorRecorder::MonitorRecorder() : connection_(std::make_unique<Connection>()) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kPlaybackRate;
    spec.channels = 2;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 441 * sizeof(StereoFrame);  // 10 ms
    int error = 0;
    connection_->stream = pa_simple_new(nullptr, "corvella-tests", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor",
                                        &spec, nullptr, &attr, &error);
    if (!connection_->stream) {
        error_ = std::string("cannot record the sound server's monitor: ") + pa_strerror(error);
        return;
    }
    // The latency is asked for once, and TimeOf applies it to the whole recording; a failed query
    // counts as 0.
    const pa_usec_t latency = pa_simple_get_latency(connection_->stream, &error);
    latencyUs_ = latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<int64_t>(latency);
    ok_ = true;
    // Must be set before the thread starts, or Loop could see false and end at once.
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
}

MonitorRecorder::~MonitorRecorder() { Stop(); }

// The read blocks until a full piece of 441 frames is there, and it runs outside the lock so that
// Frames and TimeOf are not held up. A stop is noticed between reads.
void MonitorRecorder::Loop() {
    std::vector<StereoFrame> piece(441);
    while (running_) {
        int error = 0;
        if (pa_simple_read(connection_->stream, piece.data(), piece.size() * sizeof(StereoFrame), &error) < 0) break;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.insert(frames_.end(), piece.begin(), piece.end());
        // Stores the total frame count after this piece, so the entries rise by 441 and TimeOf can
        // search them in order.
        arrivals_.emplace_back(static_cast<int64_t>(frames_.size()), now);
    }
}

// Can be called again: the thread is then no longer joinable, and the same frames are returned. If
// the stream could not be opened, the result is empty.
std::vector<StereoFrame> MonitorRecorder::Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

int64_t MonitorRecorder::Frames() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int64_t>(frames_.size());
}

// The first entry whose end lies beyond the index is the piece that holds it. Frame 221 of a piece
// ending at 441 lies 220 frames back, so 4988 microseconds plus the latency come off the arrival
// time. An index not yet recorded gives a default time point.
std::chrono::steady_clock::time_point MonitorRecorder::TimeOf(int64_t index) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [end, time] : arrivals_) {
        if (index < end) {
            // The piece ends at `end`; frames before it were captured earlier.
            const int64_t framesBefore = end - index;
            return time - std::chrono::microseconds(framesBefore * 1000000 / kPlaybackRate + latencyUs_);
        }
    }
    return std::chrono::steady_clock::time_point();
}

}  // namespace audiotest
