// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class AudioOutput;
class Document;
class IUserPrompt;
class PlayerThread;

// Playback of a document through the default output device, owned by the
// main window and used on the user-interface thread only. Each Start runs a
// PlayerThread on a thread of its own, over the player's own copy of the
// document's segment list: the copy holds the sources, so the document may be
// edited (or a source let go by its undo steps) while it plays, and playback
// goes on as it started. The owner polls GetPosition (the main window every
// 40 ms) and sees the end when it gives -1 and IsPlaying() false.
class Player {
public:
    // prompt shows the failures of Start (may be null: nothing shown).
    explicit Player(IUserPrompt* prompt = nullptr);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void SetPrompt(IUserPrompt* prompt) { prompt_ = prompt; }
    // False for none; else the document to play (not owned): Start and a
    // seek take its list as it is then.
    bool SetDocument(const Document* document);
    const Document* GetDocument() const { return document_; }
    // Held to 0.0..1.0; a running playback hears it within one buffer.
    void SetVolume(double volume);
    double GetVolume() const { return volume_; }
    // Held to 0..the document's duration. A running playback restarts there.
    void SetStartPosition(int64_t ms);
    int64_t GetStartPosition() const { return startPosition_; }
    // Plays from the start position: true once the player thread runs. False
    // without a message when nothing can be played from there (within the last
    // 300 ms, or only segments shorter than 300 ms left); false with "Unable to
    // create a player thread." or "Unable to start a player thread." when the
    // thread cannot be made or does not run. Without an output device (no
    // sound server) the thread ends at once and TakeMessages gives "Unable to
    // start a player thread.": the user interface is not held up meanwhile.
    bool Start();
    // Stops a playback and waits for its thread, at most 5 seconds.
    void Stop();
    bool IsPlaying() const;
    // Document time being heard in ms, -1 when nothing plays.
    int64_t GetPosition() const;
    // Initialises the sound output on a thread of its own, so that the first
    // Play does not wait for it.
    void Preload();
    // Failures the player thread met, for the user (oldest first); the owner
    // asks when it polls the position.
    std::vector<std::string> TakeMessages();

    static constexpr int kStopWaitMs = 5000;
    static constexpr int kStartWaitMs = 5000;

private:
    void ShowMessage(const std::string& text);
    // Joins the thread when it ends within waitMs, else keeps it for the destructor.
    void Release(int waitMs);

    IUserPrompt* prompt_;
    const Document* document_ = nullptr;
    int64_t startPosition_ = 0;
    double volume_ = 0.75;
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<PlayerThread> thread_;
    std::thread worker_;
    std::thread preload_;
    std::vector<std::string> messages_;
    // Playbacks that did not end in time: joined by the destructor.
    struct Straggler {
        std::unique_ptr<PlayerThread> thread;
        std::thread worker;
    };
    std::vector<Straggler> stragglers_;
};
