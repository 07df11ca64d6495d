// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/Player.h"

#include <algorithm>
#include <system_error>

#include "document/Document.h"
#include "engine/common/UserPrompt.h"
#include "playback/AudioOutput.h"
#include "playback/PlayerThread.h"

// Controls playback from the owner's side: Start checks that something is left to play, builds a
// PlayerThread over copied segments and runs it on worker_, while Stop asks it to end and Release
// joins or parks it. Every playback, and Preload, uses the one output_, so that object has to
// outlive all their threads.
Player::Player(IUserPrompt* prompt) : prompt_(prompt), output_(std::make_unique<AudioOutput>()) {}

// The order matters: each thread that may still use output_ is joined before output_ goes.
// Stragglers are joined without a time limit, so this can block.
Player::~Player() {
    Stop();
    if (preload_.joinable()) preload_.join();
    for (Straggler& s : stragglers_) {
        s.thread->RequestStop();
        if (s.worker.joinable()) s.worker.join();
    }
    stragglers_.clear();
    output_.reset();
}

bool Player::SetDocument(const Document* document) {
    if (!document) return false;
    document_ = document;
    return true;
}

void Player::SetVolume(double volume) {
    volume_ = std::min(1.0, std::max(0.0, volume));
    if (thread_) thread_->SetVolume(volume_);
}

void Player::SetStartPosition(int64_t ms) {
    const int64_t duration = document_ ? std::max<int64_t>(0, document_->GetInfo().durationMs) : 0;
    ms = std::min(std::max<int64_t>(ms, 0), duration);
    if (IsPlaying()) {
        // The running thread has its own start offset, so a seek means a new playback.
        Stop();
        startPosition_ = ms;
        Start();
    } else {
        startPosition_ = ms;
    }
}

bool Player::IsPlaying() const { return thread_ && !thread_->Ended(); }

int64_t Player::GetPosition() const { return thread_ ? thread_->GetPosition() : -1; }

void Player::ShowMessage(const std::string& text) {
    if (prompt_) prompt_->ShowMessage(text, "Message");
}

std::vector<std::string> Player::TakeMessages() {
    if (thread_) {
        for (std::string& m : thread_->TakeMessages()) messages_.push_back(std::move(m));
    }
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

void Player::Release(int waitMs) {
    if (!thread_) return;
    for (std::string& m : thread_->TakeMessages()) messages_.push_back(std::move(m));
    if (thread_->WaitEnded(waitMs)) {
        // The end state is set shortly before Run returns, so the join is brief, but it is needed
        // before the object is destroyed.
        if (worker_.joinable()) worker_.join();
    } else {
        // Object and thread move together, because Run still works on the object. thread_ is null
        // afterwards, and a new playback can be made.
        stragglers_.push_back({std::move(thread_), std::move(worker_)});
    }
    thread_.reset();
}

void Player::Stop() {
    if (!thread_) return;
    thread_->RequestStop();
    Release(kStopWaitMs);
}

bool Player::Start() {
    if (!document_) return false;
    // Also clears a playback that ended by itself: its worker_ is still joinable, and assigning a
    // new thread over a joinable one terminates the program.
    Stop();
    const int64_t duration = document_->GetInfo().durationMs;
    // With a duration of 10000 and a 300 ms minimum, 9700 may still play and 9701 may not.
    if (startPosition_ > duration - PlayerThread::kMinSegmentMs) return false;
    std::vector<Segment> segments = document_->GetSegments();
    if (PlayerThread::SegmentsFrom(segments, startPosition_).empty()) return false;

    thread_ = std::make_unique<PlayerThread>(*output_, std::move(segments), startPosition_, volume_);
    try {
        // The raw pointer stays valid when thread_ is moved to the stragglers, as only the
        // ownership moves.
        PlayerThread* body = thread_.get();
        worker_ = std::thread([body] { body->Run(); });
    } catch (const std::system_error&) {
        thread_.reset();
        ShowMessage("Unable to create a player thread.");
        return false;
    }
    // Running is enough: the output is opened on the thread, and a failure to
    // open it (no device, no sound server) ends the playback with a message.
    if (thread_->WaitWhileStarting(kStartWaitMs) != PlayerThread::State::Starting) return true;
    thread_->RequestStop();
    // No waiting a second time: a thread that has not ended by now becomes a straggler.
    Release(0);
    ShowMessage("Unable to start a player thread.");
    return false;
}

void Player::Preload() {
    // Nothing joins preload_ before the destructor, so once its thread has been made, later calls
    // do nothing.
    if (preload_.joinable()) return;
    AudioOutput* output = output_.get();
    try {
        preload_ = std::thread([output] {
            std::lock_guard<std::mutex> guard(output->Lock());
            output->Initialise();
        });
    } catch (const std::system_error&) {
        // The first Play initialises the output itself.
    }
}
