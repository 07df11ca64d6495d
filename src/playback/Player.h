#pragma once
#include <cstdint>

class Document;

// Playback of the current document. This first form plays nothing: SetDocument
// refuses every document, so Play leaves the window as it is. The player thread
// and its decoders take its place.
class Player {
public:
    bool SetDocument(const Document&) { return false; }
    void SetStartPosition(int64_t ms) { start_ = ms; }
    void SetVolume(double volume) { volume_ = volume; }
    void Start() { playing_ = true; }
    void Stop() { playing_ = false; }
    bool IsPlaying() const { return playing_; }
    // Position in ms, -1 when there is none.
    int64_t GetPosition() const { return playing_ ? start_ : -1; }

private:
    int64_t start_ = 0;
    double volume_ = 0.75;
    bool playing_ = false;
};
