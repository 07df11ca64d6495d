// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

class IFormatController;
class Mp3Controller;

// Where frames from different places become neighbours in a written file, the
// first frame after the junction still starts its main data main_data_begin
// bytes back, in frames that are no longer before it: it decodes as a click or
// a burst of noise. The repair puts those bytes where it looks for them, so
// that the frames after a junction decode as they did in their source, and
// leaves every other frame as it is:
// - where the frames before the junction already end with those bytes (a
//   fragment of the same audio ends there), nothing is changed;
// - the frame before the junction is rebuilt with a bitrate large enough to
//   hold its own main data and, at the end of its area, the bytes the next
//   frame borrows (taken from the frames before it in its own source);
// - where even the largest frame cannot hold both, the main data of the frames
//   before the junction is moved back into the free space of the frames
//   before them (each may start up to 511 bytes back, 255 for MPEG-2 and
//   2.5), over as many frames as it takes, which frees the end of the last
//   one for the bytes; their bit rates stay;
// - only where that cannot free enough is the frame before silenced, which
//   frees its whole area for the bytes;
// - at the start of a file a silent frame that carries the bytes is put in
//   front.

// Frames [first, end) of an MPEG source, in the order a writer copies them.
struct FrameRun {
    Mp3Controller* source = nullptr;
    int64_t first = 0;
    int64_t end = 0;
};

struct JunctionRepair {
    // Written before the first run: a silent frame carrying the reservoir of
    // the first frame; empty when none is needed.
    std::vector<uint8_t> lead;
    // One entry per run: the frames written in place of the run's last
    // replaced[i] frames (one, or the frames a repacking rewrote); empty when
    // the run's frames are copied as they are.
    std::vector<std::vector<uint8_t>> lastFrames;
    std::vector<int64_t> replaced;
    int held = 0;      // junctions whose bytes the frames before already held
    int carried = 0;   // junctions mended by a larger frame before them
    int repacked = 0;  // junctions mended by moving main data back into free space
    int silenced = 0;  // junctions where the frame before was silenced to make room
    int led = 0;       // 1 when the lead frame was needed
    int unmended = 0;  // junctions whose bytes the source itself lacks, or unreadable frames
    // A frame written has another bit rate than the frame it stands for (or
    // the lead than the first frame): a stream that was of one bit rate is no
    // longer, and its length can only be told from a Xing frame.
    bool resized = false;
};

// The repair of the junctions between consecutive runs (runs without frames
// are passed over; runs that continue one another in one source meet at no
// junction) and at the start of the first run.
JunctionRepair RepairJunctions(const std::vector<FrameRun>& runs);

// A silent frame that only carries the reservoir of the frame after it: what
// the repair puts at the start of a file. A reader of a file the program wrote
// for itself (a fragment, the clipboard) starts after it. True when the first
// bytes of frame hold such a frame and next is the frame after it.
bool IsReservoirCarrier(const uint8_t* frame, int64_t size, const uint8_t* next, int64_t nextSize);

// The milliseconds a segment over a file the program wrote for itself leaves
// out at its start: one frame when the file starts with such a carrier and
// has no LAME tag to say where its audio starts, else 0.
int64_t CarrierMs(IFormatController* source);
