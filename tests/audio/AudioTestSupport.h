// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/Document.h"
#include "engine/formats/SourceRegistry.h"
#include "playback/StereoFrame.h"

// Helpers of the playback tests: documents over generated files, the
// decoded form of a document, and a recorder of what the sound server plays.
namespace audiotest {

// A document over sources opened in its own registry (no waveform pre-decoding).
struct TestDocument {
    SourceRegistry registry;
    Document document{1};
    TestDocument() { registry.SetPreDecoding(false); }
    // Opens path (once) and appends the source stretch [startMs, startMs + lengthMs);
    // a length below 0 takes the source to its end. The source, or null.
    SourcePtr Append(const std::string& path, int64_t startMs = 0, int64_t lengthMs = -1);
};

// Every frame the player's decoders give for segments, in order (what the
// player would play of them, before the volume).
std::vector<StereoFrame> DecodeSegments(const std::vector<Segment>& segments, int chunk = 51200);

// The samples mpg123 decodes from an MPEG file (gapless off, forced stereo,
// signed 16-bit at the file's own rate); empty when mpg123 fails.
std::vector<StereoFrame> Mpg123Decode(const std::string& path);
// frames at rate, taken to 44100 Hz by the nearest earlier frame.
std::vector<StereoFrame> NearestEarlier(const std::vector<StereoFrame>& frames, int rate);

// Root mean square of the left channel over [from, to).
double Rms(const std::vector<StereoFrame>& frames, size_t from, size_t to);
// Index of the first frame whose left sample reaches threshold in magnitude; -1 when none.
int64_t FirstLoud(const std::vector<StereoFrame>& frames, int threshold, size_t from = 0);
// Index after the last such frame; 0 when none.
int64_t EndOfLoud(const std::vector<StereoFrame>& frames, int threshold);
// The lag (within [0, maxLag]) at which expected best matches recorded[lag...],
// and the normalised correlation there, over the left channel.
struct Alignment {
    int64_t lag = -1;
    double correlation = 0.0;
};
Alignment Align(const std::vector<StereoFrame>& recorded, const std::vector<StereoFrame>& expected, int64_t firstLag,
                int64_t lastLag);
// Frequency of the left channel over [from, to): 44100 over the median
// distance between upward zero crossings (a dropout does not move it).
double MedianFrequency(const std::vector<StereoFrame>& frames, size_t from, size_t to);
// Median RMS of the 10 ms blocks of the left channel over [from, to).
double MedianBlockRms(const std::vector<StereoFrame>& frames, size_t from, size_t to);
// expected in windows of `window` frames, each found in recorded near the
// place the previous one was found (within 8000 frames: the sound server of a
// loaded machine may drop a little or insert silence), starting at firstLag.
// The share of windows whose normalised correlation with the recording reaches 0.99.
double MatchedShare(const std::vector<StereoFrame>& recorded, const std::vector<StereoFrame>& expected,
                    int64_t firstLag, size_t window = 2205);

// Records the default sink's monitor (44100 Hz stereo signed 16-bit) on a
// thread of its own, from construction until Stop, in 10 ms pieces, noting
// when each piece arrived.
class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // False when the sound server could not be reached; the text says why.
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    std::vector<StereoFrame> Stop();
    // Frames recorded so far.
    int64_t Frames() const;
    // Steady-clock time at which frame index was captured, from the arrival
    // of its piece less the recording latency; valid after Stop.
    std::chrono::steady_clock::time_point TimeOf(int64_t index) const;

private:
    struct Connection;
    void Loop();

    std::unique_ptr<Connection> connection_;
    bool ok_ = false;
    std::string error_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<StereoFrame> frames_;
    std::vector<std::pair<int64_t, std::chrono::steady_clock::time_point>> arrivals_;  // end index, time
    int64_t latencyUs_ = 0;
};

}  // namespace audiotest
