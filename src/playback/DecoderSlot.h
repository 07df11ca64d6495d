// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>

#include "playback/IDecoder.h"

// The player thread's one decoder. Consecutive segments of the same kind
// share it, so that one libmpg123 handle serves a run of MPEG segments and
// carries its state from one into the next; a segment of the other kind
// replaces it.
class DecoderSlot {
public:
    DecoderSlot();
    ~DecoderSlot();
    DecoderSlot(const DecoderSlot&) = delete;
    DecoderSlot& operator=(const DecoderSlot&) = delete;

    // Opens the segment with a decoder of its source's kind (made when the slot
    // holds none of that kind). False for a segment without a source, of
    // another kind than WAVE or MPEG, or that the decoder refuses.
    bool Prepare(const Segment& segment);
    // False when the slot is empty; else the decoder's Read.
    bool Read(StereoFrame* frames, int maxFrames, int& gotFrames);
    void Reset();

    IDecoder* Decoder() const { return decoder_.get(); }
    // A failure to tell the user, once ("Unable to initialize the decoder."); empty when none.
    std::string TakeMessage();

private:
    std::unique_ptr<IDecoder> decoder_;
    std::string message_;
};
