// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/Segment.h"
#include "engine/editing/MpegJunctions.h"

class Document;
class Mp3Controller;

// What an MPEG save writes, planned before a byte is written: the frames of
// every segment, run by run, how their junctions are mended, and the exact
// edges of the file.
//
// A frame cannot be cut, but a player can be told to leave samples out: the
// LAME tag's encoder delay (samples at the start) and padding (at the end),
// which mpg123, ffmpeg and other gapless players honour. So a written file
// whose start or end falls inside its source plays exactly the samples of
// the range, as the source decodes them:
// - it begins two granules before the one that holds the first sample: the
//   overlap and the synthesis filter then hold at that sample what they hold
//   in the source; before them a silent frame carries the bytes the first
//   frame borrows (the bit reservoir), or, at the start of a file that has no
//   encoder delay, leaves room for the decoder's;
// - it ends with the frame that holds the last sample;
// - what comes before the first sample and after the last is the delay and
//   the padding of a LAME tag (the source's tag made over, or a new one).
// Junctions in the middle (a delete, a paste, a join) stay whole frames: each
// falls on the frame edge nearest to its position.
struct MpegLayout {
    std::vector<FrameRun> runs;
    JunctionRepair repair;
    bool header = false;   // a Xing or Info frame goes before the audio
    bool vbr = false;      // the frames have different bit rates: "Xing", else "Info"
    bool lameTag = false;  // the header frame has a LAME tag with the delay and padding below
    int delay = 0, padding = 0;
    // The source whose LAME tag the header frame is made from; null: a new tag.
    Mp3Controller* tagSource = nullptr;
    bool keepReplayGain = false;  // the file is all of that source: its loudness values still hold
    uint32_t streamHeader = 0;    // the header of the first audio frame

    // Bytes written for run i, its mended last frames included.
    int64_t RunBytes(size_t i) const;
    // How many of run i's last frames its mended frames stand for.
    int64_t Replaced(size_t i) const;
    int64_t FrameCount() const;
    // What the last run copies after its last frame (a tag record, junk):
    // written, but not audio.
    int64_t TrailingBytes() const;
    // Byte position of written frame f from the first written frame.
    int64_t FramePosition(int64_t f) const;
    // The audio bytes (lead frame, runs), without what trails them.
    int64_t AudioBytes() const;
};

struct MpegPlanOptions {
    bool repairJunctions = true;
    // Without: the frames of the segments' nearest frame edges, and no LAME
    // tag made for them (what a save wrote before; for measurements and tests).
    bool exactEdges = true;
};

// The layout of a save of the segments; false when a segment is not MPEG.
bool PlanMpegOutput(const std::vector<Segment>& segments, const MpegPlanOptions& options, MpegLayout& layout);

// The Xing or Info frame for the layout (empty when it has none).
std::vector<uint8_t> MakeHeaderFrame(const MpegLayout& layout);

// Where a delete of the document range [position, position + length) cuts:
// each edge inside the document and inside an MPEG segment moves to the
// frame edge nearest to it, where a save will cut; edges at the document's
// start or end (a save cuts there exactly) and in WAVE audio stay.
void SnapToFrameEdges(const Document& document, int64_t& position, int64_t& length);
// The same for one position (a paste's).
int64_t SnapToFrameEdge(const Document& document, int64_t position);
