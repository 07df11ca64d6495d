// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/DecoderSlot.h"

#include "engine/formats/FormatController.h"
#include "playback/MP3Decoder.h"
#include "playback/WAVDecoder.h"

// Keeps one decoder and swaps it only when a segment's kind differs. Prepare must succeed before
// Read can give frames; a failure to set up the MPEG decoder waits in message_ until TakeMessage
// collects it.
DecoderSlot::DecoderSlot() = default;
DecoderSlot::~DecoderSlot() = default;

bool DecoderSlot::Prepare(const Segment& segment) {
    if (!segment.source) return false;
    const FormatInfo* info = segment.source->GetInfo();
    const FormatKind kind = info ? info->kind : kKindNone;
    // On an empty slot both casts give null, so nothing is reset.
    if ((dynamic_cast<WAVDecoder*>(decoder_.get()) && kind != kKindWave) ||
        (dynamic_cast<MP3Decoder*>(decoder_.get()) && kind != kKindMpeg))
        decoder_.reset();
    if (!decoder_) {
        if (kind == kKindWave)
            decoder_ = std::make_unique<WAVDecoder>();
        else if (kind == kKindMpeg) {
            auto mp3 = std::make_unique<MP3Decoder>();
            // The decoder is kept all the same, so the next MPEG segment finds it in the slot and
            // does not set the message again.
            if (!mp3->Ok()) message_ = "Unable to initialize the decoder.";
            decoder_ = std::move(mp3);
        } else
            return false;
    }
    return decoder_->Open(segment);
}

bool DecoderSlot::Read(StereoFrame* frames, int maxFrames, int& gotFrames) {
    gotFrames = 0;
    return decoder_ && decoder_->Read(frames, maxFrames, gotFrames);
}

void DecoderSlot::Reset() {
    if (decoder_) decoder_->Reset();
}

std::string DecoderSlot::TakeMessage() {
    std::string message;
    // The swap leaves message_ empty, so a second call returns nothing.
    message.swap(message_);
    return message;
}
