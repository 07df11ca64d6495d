// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <portaudio.h>

#include <memory>
#include <mutex>

// PortAudio for the player: the library, kept initialised from the first
// use until the owner goes (probing the sound system takes hundreds of
// milliseconds, too long to pay at every Play), and the output streams.
// The sound system's own diagnostics (ALSA's, JACK's) are kept off the
// terminal: a user without JACK or a sound card should not read about them.
//
// One thread at a time: the player threads take Lock() for their whole run.
class AudioOutput {
public:
    struct StreamCloser {
        void operator()(PaStream* stream) const;
    };
    using Stream = std::unique_ptr<PaStream, StreamCloser>;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    std::mutex& Lock() { return mutex_; }
    // Initialises the library if it is not yet; false when PortAudio fails. Lock held.
    bool Initialise();
    // Opens the default output device: 44100 Hz, two channels, signed 16-bit,
    // 1024 frames per buffer, the device's low latency, no clipping. When that
    // fails on a library initialised earlier, the library is initialised
    // afresh (the device list may have changed) and the open tried once more.
    // Null when there is no device or it cannot be opened. Lock held.
    Stream OpenStream(PaStreamCallback* callback, void* userData);

private:
    struct Library {
        bool ok = false;
        Library();
        ~Library();
        Library(const Library&) = delete;
        Library& operator=(const Library&) = delete;
    };
    Stream TryOpen(PaStreamCallback* callback, void* userData);

    std::mutex mutex_;
    std::unique_ptr<Library> library_;
};
