// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/PlayerThread.h"

#include <algorithm>
#include <chrono>

#include "playback/AudioOutput.h"

namespace {
// Plays a list of segments on a thread of its own. Run opens the stream and passes each segment to
// Feed, which decodes chunks into the ring; the audio callback empties the ring through Fill. The
// stream starts only after the first chunk is written, and inputEnded_ tells the callback that an
// empty ring is the end and not an underrun. State and messages are guarded by mutex_, while the
// callback itself takes no lock and works with the ring and atomics.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
// What the position leaves for the sound to get from the stream to the ear.
constexpr int64_t kLatencyAllowanceMs = 200;
}  // namespace

PlayerThread::PlayerThread(AudioOutput& output, std::vector<Segment> segments, int64_t startOffset, double volume)
    : output_(output), segments_(std::move(segments)), startOffset_(startOffset) {
    ring_.SetVolume(volume);
}

// Lengths of 1000, 2000 and 500 with an offset of 1200: the first is skipped, the second starts
// 200 later with 1800 left, and the third plays whole. The minimum length is checked after the
// cut, so a short remainder is dropped too.
std::vector<Segment> PlayerThread::SegmentsFrom(const std::vector<Segment>& segments, int64_t startOffset) {
    std::vector<Segment> played;
    int64_t remaining = std::max<int64_t>(0, startOffset);
    bool started = false;
    for (Segment s : segments) {
        if (!started && remaining < s.length) {
            s.start += remaining;
            s.length -= remaining;
            started = true;
        }
        if (!started) {
            remaining -= s.length;
            continue;
        }
        if (s.length < kMinSegmentMs) continue;
        played.push_back(s);
    }
    return played;
}

PlayerThread::State PlayerThread::GetState() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return state_;
}

PlayerThread::State PlayerThread::WaitWhileStarting(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a state that has already changed returns at
    // once.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_ != State::Starting; });
    return state_;
}

bool PlayerThread::WaitEnded(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return state_ == State::Failed || state_ == State::Finished; });
}

void PlayerThread::SetState(State state) {
    {
        // Changing the state under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard<std::mutex> guard(mutex_);
        state_ = state;
    }
    changed_.notify_all();
}

void PlayerThread::AddMessage(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(text);
}

std::vector<std::string> PlayerThread::TakeMessages() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

void PlayerThread::RequestStop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_.store(true, std::memory_order_release);
    }
    // The callback stops handing out sound at once, whatever the feeder is doing.
    ring_.SetStop(true);
    changed_.notify_all();
}

// Sleeps up to 100 ms, less when a stop is requested. True means carry on.
bool PlayerThread::Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return Stopping(); });
    return !Stopping();
}

int64_t PlayerThread::GetPosition() const {
    if (!active_.load(std::memory_order_acquire)) return -1;
    const int64_t elapsed = NowMs() - startedAtMs_.load(std::memory_order_acquire);
    // Starting from 5000, the position stays at 5000 for the first 200 ms and is 5050 after 250
    // ms. It follows the clock, not the frames played.
    return startOffset_ + (elapsed < kLatencyAllowanceMs ? 0 : elapsed - kLatencyAllowanceMs);
}

int PlayerThread::Callback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo* time,
                           PaStreamCallbackFlags, void* userData) {
    auto* self = static_cast<PlayerThread*>(userData);
    auto* out = static_cast<StereoFrame*>(output);
    const int count = static_cast<int>(frameCount);
    if (!self) {
        std::fill(out, out + count, StereoFrame());
        return paComplete;
    }
    return self->Fill(out, count, time);
}

int PlayerThread::Fill(StereoFrame* out, int count, const PaStreamCallbackTimeInfo* time) {
    // Checked before the ring is read, so frames still waiting there are not played after a stop.
    // paAbort also discards buffers already queued.
    if (ring_.StopRequested()) {
        std::fill(out, out + count, StereoFrame());
        return paAbort;
    }
    const int got = ring_.Read(out, count);
    if (got == count || !inputEnded_.load(std::memory_order_acquire)) return paContinue;  // an underrun plays silence
    // The end. Completing the stream drops what the device and the sound
    // server still hold, the last 50 ms or more of the document: it plays
    // silence on until the clock of the stream passes the time at which the
    // last frame is heard. Without usable times, a fixed amount of silence.
    tailFrames_ += count - got;
    const bool timed = time && time->outputBufferDacTime > 0 && time->currentTime > 0;
    // Set once, by the first short callback: the buffer's start time plus the length of the got
    // frames in it.
    if (timed && lastFrameTime_ < 0) lastFrameTime_ = time->outputBufferDacTime + double(got) / kPlaybackRate;
    const bool heard = timed ? time->currentTime >= lastFrameTime_ + kTailMarginSeconds : tailFrames_ >= tailTarget_;
    // The cap ends the stream even if its clock never reaches the awaited time.
    return heard || tailFrames_ >= kMaxTailFrames ? paComplete : paContinue;
}

bool PlayerThread::StartStream(PaStream* stream) {
    // Set before the attempt, so a start that fails is not tried again.
    started_ = true;
    // The fixed silence is twice the output latency plus the margin, or a quarter of a second when
    // the stream gives no information.
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream))
        tailTarget_ = static_cast<int>((2 * info->outputLatency + kTailMarginSeconds) * kPlaybackRate);
    else
        tailTarget_ = kPlaybackRate / 4;
    startedAtMs_.store(NowMs(), std::memory_order_release);
    if (Pa_StartStream(stream) != paNoError) return false;
    active_.store(true, std::memory_order_release);
    return true;
}

// False ends the whole playback, not just this segment: preparation failed, the stream did not
// start or died, or a stop was requested. A segment that runs out gives true.
bool PlayerThread::Feed(const Segment& segment, PaStream* stream) {
    const bool prepared = slot_.Prepare(segment);
    const std::string message = slot_.TakeMessage();
    if (!message.empty()) AddMessage(message);
    if (!prepared) return false;
    chunk_.resize(kChunkFrames);
    bool ok = true;
    while (!Stopping()) {
        // Room for a whole chunk is required before decoding, because Write drops what does not
        // fit.
        if (ring_.Room() >= kChunkFrames) {
            int got = 0;
            if (!slot_.Read(chunk_.data(), kChunkFrames, got)) break;  // the segment is done
            ring_.Write(chunk_.data(), got);
            if (!started_ && !StartStream(stream)) {
                ok = false;
                break;
            }
            // Fills the ring without pausing while another chunk fits, and only then sleeps.
            if (ring_.Room() >= kChunkFrames) continue;
        }
        // Zero means the stream has stopped and a negative value is an error. Either way nothing
        // empties the ring any more, and waiting for room would not end.
        if (started_ && Pa_IsStreamActive(stream) != 1) {
            ok = false;
            break;
        }
        if (!Pause()) break;
    }
    slot_.Reset();
    return ok && !Stopping();
}

void PlayerThread::Run() {
    // Set before taking the output's lock, so that Start sees a running thread even while a
    // preload or an earlier playback holds that lock.
    SetState(State::Opening);
    // Held until Run returns, so playbacks sharing this output run one after another.
    std::lock_guard<std::mutex> outputGuard(output_.Lock());
    // A stop may have come during the wait for the lock; then no stream is opened.
    AudioOutput::Stream stream = Stopping() ? nullptr : output_.OpenStream(&PlayerThread::Callback, this);
    if (!stream) {
        // No output device or no sound server: the owner learns it from the state and the message.
        if (!Stopping()) AddMessage("Unable to start a player thread.");
        SetState(State::Failed);
        return;
    }
    SetState(State::Playing);
    for (const Segment& segment : SegmentsFrom(segments_, startOffset_))
        if (!Feed(segment, stream.get())) break;
    // Until this is set, Fill answers an empty ring with silence and paContinue, and the loop
    // below would go on until a stop.
    inputEnded_.store(true, std::memory_order_release);
    // Let the ring drain; the callback completes the stream after the last frame.
    while (started_ && Pa_IsStreamActive(stream.get()) == 1 && Pause()) {}
    // The position turns to -1 first, then the stream is released, and Finished comes last because
    // it wakes the owner, who then joins and destroys this object.
    active_.store(false, std::memory_order_release);
    stream.reset();
    SetState(State::Finished);
}
