// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/AudioOutput.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include "playback/StereoFrame.h"

namespace {
// Plays through PortAudio's default output device and keeps the library initialised between
// streams. The constructor silences ALSA and JACK before the first probe; OpenStream then
// initialises on demand, and after a failure on an older library restarts it and tries once more.
// The calls share library_ without locking, so the caller holds Lock(), while the destructor takes
// the mutex itself.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackText(const char*) {}

// ALSA prints every device it cannot open while PortAudio probes them, and
// the JACK client (linked into PortAudio) every failed attempt to reach a
// JACK server. JACK is looked up rather than linked: it is PortAudio's
// dependency, not ours.
void QuietenSoundSystem() {
    snd_lib_error_set_handler(IgnoreAlsaError);
    using SetFunction = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetFunction>(dlsym(RTLD_DEFAULT, name))) set(IgnoreJackText);
}
}  // namespace

void AudioOutput::StreamCloser::operator()(PaStream* stream) const {
    // Aborting drops the buffers still queued, where Pa_StopStream would wait until they had
    // played.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
}

AudioOutput::Library::Library() { ok = Pa_Initialize() == paNoError; }

AudioOutput::Library::~Library() {
    // Pa_Terminate may only answer a Pa_Initialize that succeeded.
    if (ok) Pa_Terminate();
}

AudioOutput::AudioOutput() { QuietenSoundSystem(); }

AudioOutput::~AudioOutput() {
    // Waits for a player thread that still holds the lock, so that PortAudio is not shut down
    // under its stream.
    std::lock_guard<std::mutex> guard(mutex_);
    library_.reset();
}

bool AudioOutput::Initialise() {
    // A failed attempt is not remembered: the next call makes a new Library, and the old one, with
    // ok false, goes without terminating anything.
    if (!library_ || !library_->ok) library_ = std::make_unique<Library>();
    return library_->ok;
}

AudioOutput::Stream AudioOutput::TryOpen(PaStreamCallback* callback, void* userData) {
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info) return nullptr;
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = 2;
    output.sampleFormat = paInt16;
    output.suggestedLatency = info->defaultLowOutputLatency;

    output.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &output, kPlaybackRate, 1024, paClipOff, callback, userData) != paNoError ||
        !stream)
        return nullptr;
    return Stream(stream);
}

AudioOutput::Stream AudioOutput::OpenStream(PaStreamCallback* callback, void* userData) {
    // Must be read before Initialise, which would make every library look like an earlier one. A
    // library made in this call has just probed the devices, so a second try is pointless.
    const bool fresh = !library_ || !library_->ok;
    if (!Initialise()) return nullptr;
    Stream stream = TryOpen(callback, userData);
    if (stream || fresh) return stream;
    // The old library has to end first: PortAudio counts its initialisations, and a nested one
    // would keep the old device list.
    library_.reset();
    if (!Initialise()) return nullptr;
    return TryOpen(callback, userData);
}
