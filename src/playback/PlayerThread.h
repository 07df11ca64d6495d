// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <portaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "playback/DecoderSlot.h"
#include "playback/PlayRing.h"

class AudioOutput;

// One playback, from its start to its end or stop: it opens an output
// stream, walks the segments decoding them into the ring, starts the stream
// after the first chunk and lets the ring drain at the end. Run() is the
// body of a thread of its own; PortAudio's callback, on the audio thread,
// drains the ring. The owner, on the user-interface thread, asks for the
// state and the position, sets the volume and asks it to stop.
class PlayerThread {
public:
    // Starting: made, not yet running; Opening: running, opening the output
    // (the sound system may take a second the first time); Playing: the output is open.
    enum class State { Starting, Opening, Playing, Failed, Finished };

    static constexpr int kChunkFrames = 51200;
    // Shorter segments (what is left of one after the start offset) are not played.
    static constexpr int64_t kMinSegmentMs = 300;

    // segments: a copy of the document's list, taken on the user-interface
    // thread; it holds the sources until the owner destroys this object there.
    PlayerThread(AudioOutput& output, std::vector<Segment> segments, int64_t startOffset, double volume);
    PlayerThread(const PlayerThread&) = delete;
    PlayerThread& operator=(const PlayerThread&) = delete;

    // What is played of segments from startOffset (document time) on: the
    // segment it falls in, cut to start there, and those after it, leaving
    // out every one shorter than kMinSegmentMs.
    static std::vector<Segment> SegmentsFrom(const std::vector<Segment>& segments, int64_t startOffset);

    void Run();

    void RequestStop();
    void SetVolume(double volume) { ring_.SetVolume(volume); }
    double GetVolume() const { return ring_.GetVolume(); }
    State GetState() const;
    // Waits up to timeoutMs for Run to begin; the state then.
    State WaitWhileStarting(int timeoutMs);
    // Waits up to timeoutMs for Run to end; whether it did.
    bool WaitEnded(int timeoutMs);
    bool Ended() const { return GetState() == State::Failed || GetState() == State::Finished; }
    // Document time being heard, in ms: the start offset plus the time since
    // the stream started, less 200 ms of output latency (0 before that); -1
    // while no stream plays.
    int64_t GetPosition() const;
    // Failures to tell the user, oldest first.
    std::vector<std::string> TakeMessages();

private:
    static int Callback(const void* input, void* output, unsigned long frameCount,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags, void* userData);
    int Fill(StereoFrame* out, int count, const PaStreamCallbackTimeInfo* time);
    bool Feed(const Segment& segment, PaStream* stream);
    bool StartStream(PaStream* stream);
    // Sleeps up to 100 ms; wakes at once for a stop. False when a stop is asked.
    bool Pause();
    void SetState(State state);
    void AddMessage(const std::string& text);
    bool Stopping() const { return stop_.load(std::memory_order_acquire); }

    AudioOutput& output_;
    const std::vector<Segment> segments_;
    const int64_t startOffset_;

    PlayRing ring_;
    DecoderSlot slot_;
    std::vector<StereoFrame> chunk_;

    mutable std::mutex mutex_;  // state_, messages_, and the wake-up of Pause
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::vector<std::string> messages_;

    std::atomic<bool> stop_{false};
    bool started_ = false;                 // player thread only
    std::atomic<bool> active_{false};      // the stream runs
    std::atomic<int64_t> startedAtMs_{0};  // steady clock, when the stream was started
    std::atomic<bool> inputEnded_{false};  // no more frames will come
    // The end of the document, on the audio thread: silence given after the
    // last frame, and the stream time at which that frame is heard.
    int tailFrames_ = 0;
    double lastFrameTime_ = -1.0;
    int tailTarget_ = 0;  // silence enough without stream times, set before the stream starts
    static constexpr double kTailMarginSeconds = 0.05;
    static constexpr int kMaxTailFrames = 2 * kPlaybackRate;
};
