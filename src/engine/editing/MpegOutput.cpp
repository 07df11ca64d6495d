// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/MpegOutput.h"

#include <algorithm>

#include "document/Document.h"
#include "engine/formats/BitReservoir.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

namespace {

// Granules decoded before the first wanted one: the one whose overlap
// completes it, and the one before that, which the synthesis filter still
// holds when the wanted granule's first samples come out.
constexpr int64_t kLeadGranules = 2;
constexpr int64_t kGranule = 576;
// A decoder's synthesis filter may sum in an order that depends on how many
// samples it has made (mpg123's does, in steps of 256): where the written
// file's frames come out at the same such phase as in the source, they
// decode to the very same samples, not just within a rounding step.
constexpr int64_t kSynthesisPhase = 256;
constexpr int kMaxDelay = 4095;  // the LAME tag's 12 bits

Mp3Controller* MpegOf(const Segment& s) { return s.source ? s.source->Mpeg() : nullptr; }

uint32_t HeaderAt(Mp3Controller& source, int64_t frame) {
    uint8_t bytes[4];
    const int64_t offset = source.GetFrameOffset(frame);
    if (offset < 0 || source.ReadAt(bytes, 4, offset) != 4) return 0;
    return CMP3Info::HeaderValue(bytes);
}

// Whether frame borrows from the frames before it; -1 when it cannot be read.
int Borrows(Mp3Controller& source, int64_t frame) {
    uint8_t bytes[64];
    const int64_t offset = source.GetFrameOffset(frame);
    BitReservoir::Frame f;
    const int64_t got = offset < 0 ? -1 : source.ReadAt(bytes, sizeof bytes, offset);
    if (got <= 0 || !BitReservoir::Parse(bytes, got, f)) return -1;
    return f.mainDataBegin > 0 ? 1 : 0;
}

// A silent frame of frame's kind and bit rate: decoded, it gives the silence a
// decoder starts in, and it borrows nothing.
bool SilentFrame(Mp3Controller& source, int64_t frame, std::vector<uint8_t>& out) {
    const int64_t offset = source.GetFrameOffset(frame);
    const uint32_t h = HeaderAt(source, frame);
    const int length = CMP3Info::FrameLengthOf(h);
    if (offset < 0 || length <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (source.ReadAt(bytes.data(), length, offset) < CMP3Info::MainDataOffsetOf(h)) return false;
    if (!BitReservoir::Rebuild(bytes.data(), length, 0, {}, {}, CMP3Info::BitrateIndex(h), out)) return false;
    BitReservoir::Silence(out.data(), static_cast<int64_t>(out.size()));
    return true;
}

// Whether every written frame has one bit rate (and one sample rate). The
// frames' lengths tell it from the index: a frame of one bit rate is as long
// as the others, or one byte longer with its padding bit.
bool OneBitrate(const MpegLayout& layout) {
    int index = -1, rate = -1;
    auto same = [&](uint32_t h) {
        if (h == 0) return false;
        if (index < 0) {
            index = CMP3Info::BitrateIndex(h);
            rate = CMP3Info::SampleRateIndex(h);
        }
        return CMP3Info::BitrateIndex(h) == index && CMP3Info::SampleRateIndex(h) == rate;
    };
    if (!layout.repair.lead.empty() && !same(CMP3Info::HeaderValue(layout.repair.lead.data()))) return false;
    std::vector<int64_t> offsets;
    constexpr int64_t kWindow = 1 << 14;
    for (size_t i = 0; i < layout.runs.size(); ++i) {
        const FrameRun& r = layout.runs[i];
        if (!r.source || r.first >= r.end) continue;
        const uint32_t h = HeaderAt(*r.source, r.first);
        if (!same(h)) return false;
        const int base = CMP3Info::FrameLength(CMP3Info::VersionCode(h), 3,
                                               CMP3Info::BitrateKbps(CMP3Info::VersionCode(h), 3, index),
                                               CMP3Info::SampleRateHz(CMP3Info::VersionCode(h), rate), 0);
        const std::vector<uint8_t>& last = layout.repair.lastFrames[i];
        if (!last.empty() && !same(CMP3Info::HeaderValue(last.data()))) return false;
        // Frames whose successor is in the index; the source's last one has none.
        const int64_t end = std::min(r.end, r.source->GetFrameCount() - 1);
        for (int64_t from = r.first; from < end; from += kWindow) {
            const int64_t count = std::min(kWindow, end - from);
            r.source->FrameIndex()->GetFrameOffsets(from, count + 1, offsets);
            if (static_cast<int64_t>(offsets.size()) != count + 1) return false;
            for (int64_t k = 0; k < count; ++k) {
                const int64_t length = offsets[static_cast<size_t>(k + 1)] - offsets[static_cast<size_t>(k)];
                if (length != base && length != base + 1) return false;
            }
        }
    }
    return true;
}

}  // namespace

int64_t MpegLayout::RunBytes(size_t i) const {
    const FrameRun& r = runs[i];
    if (r.first >= r.end) return 0;
    const int64_t count = r.source->GetFrameCount();
    const int64_t from = r.source->GetFrameOffset(r.first);
    if (i < repair.lastFrames.size() && !repair.lastFrames[i].empty())
        return r.source->GetFrameOffset(r.end - Replaced(i)) - from + static_cast<int64_t>(repair.lastFrames[i].size());
    return (r.end >= count ? r.source->GetAudioEnd() : r.source->GetFrameOffset(r.end)) - from;
}

int64_t MpegLayout::Replaced(size_t i) const { return i < repair.replaced.size() ? repair.replaced[i] : 1; }

int64_t MpegLayout::TrailingBytes() const {
    for (size_t i = runs.size(); i-- > 0;) {
        const FrameRun& r = runs[i];
        if (r.first >= r.end) continue;
        if ((i < repair.lastFrames.size() && !repair.lastFrames[i].empty()) || r.end < r.source->GetFrameCount())
            return 0;
        const int64_t last = r.source->GetFrameOffset(r.end - 1);
        const int64_t frameEnd = last + CMP3Info::FrameLengthOf(HeaderAt(*r.source, r.end - 1));
        return std::max<int64_t>(r.source->GetAudioEnd() - frameEnd, 0);
    }
    return 0;
}

int64_t MpegLayout::FrameCount() const {
    int64_t frames = repair.lead.empty() ? 0 : 1;
    for (const FrameRun& r : runs) frames += std::max<int64_t>(r.end - r.first, 0);
    return frames;
}

int64_t MpegLayout::FramePosition(int64_t f) const {
    int64_t position = static_cast<int64_t>(repair.lead.size());
    if (!repair.lead.empty()) {
        if (f == 0) return 0;
        --f;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const int64_t n = std::max<int64_t>(runs[i].end - runs[i].first, 0);
        if (f < n)
            return position + runs[i].source->GetFrameOffset(runs[i].first + f) -
                   runs[i].source->GetFrameOffset(runs[i].first);
        position += RunBytes(i);
        f -= n;
    }
    return position;
}

int64_t MpegLayout::AudioBytes() const {
    int64_t bytes = static_cast<int64_t>(repair.lead.size());
    for (size_t i = 0; i < runs.size(); ++i) bytes += RunBytes(i);
    return bytes - TrailingBytes();
}

bool PlanMpegOutput(const std::vector<Segment>& segments, const MpegPlanOptions& options, MpegLayout& layout) {
    layout = MpegLayout();
    for (const Segment& s : segments) {
        Mp3Controller* mpeg = MpegOf(s);
        FrameRun run;
        if (!mpeg || !mpeg->FramesOfRange(s.start, s.length, run.first, run.end)) return false;
        run.source = mpeg;
        layout.runs.push_back(run);
    }
    if (layout.runs.empty()) return true;

    // The exact edges. Their samples count at one rate: every source must have it.
    Mp3Controller* first = layout.runs.front().source;
    Mp3Controller* last = layout.runs.back().source;
    const int perFrame = first->SamplesPerFrame();
    bool oneRate = perFrame > 0;
    for (const FrameRun& r : layout.runs)
        oneRate = oneRate && r.source->SamplesPerFrame() == perFrame &&
                  r.source->GetInfo()->sampleRate == first->GetInfo()->sampleRate;
    int64_t a = 0, b = 0, startFrame = 0, endFrame = 0;  // samples as the sources decode them
    if (options.exactEdges && oneRate) {
        const Segment& head = segments.front();
        const Segment& tail = segments.back();
        const int64_t from = first->SampleAt(head.start), to = last->SampleAt(tail.start + tail.length);
        // A file without a delay that starts where its source starts needs
        // none; one whose source has a LAME tag keeps what it says.
        const bool startInside = from > 0 || first->LeadSamples() > 0;
        const bool endInside = to < last->SampleCount() || last->LeadSamples() > 0;
        a = from + first->LeadSamples();
        b = to + last->LeadSamples();
        if ((startInside || endInside) && (segments.size() > 1 || b > a)) {
            FrameRun& r0 = layout.runs.front();
            const int64_t frames0 = first->GetFrameCount();
            startFrame = std::max<int64_t>(0, (a / kGranule - kLeadGranules) * kGranule / perFrame);
            // A frame earlier where that brings the synthesis phase in line, as
            // long as the delay fits (MPEG-1: in MPEG-2 and 2.5 it takes more
            // frames than the delay holds, and mpg123 rounds those streams a
            // little differently from one run of frames to another anyway).
            for (int64_t f = startFrame; perFrame > kGranule && f >= 0 && f > startFrame - 2; --f) {
                const bool front =
                    (options.repairJunctions && Borrows(*first, f) > 0) || a - f * perFrame < CMP3Info::kDecoderDelay;
                const int64_t before = front ? perFrame : 0;
                if (before + a - f * perFrame - CMP3Info::kDecoderDelay > kMaxDelay) break;
                if (((f * perFrame - before) % kSynthesisPhase + kSynthesisPhase) % kSynthesisPhase == 0) {
                    startFrame = f;
                    break;
                }
            }
            r0.first = std::min(startFrame, frames0);
            r0.end = std::min(std::max(r0.end, a / perFrame + 1), frames0);
            FrameRun& r1 = layout.runs.back();
            const int64_t frames1 = last->GetFrameCount();
            endFrame = std::clamp<int64_t>((b - 1) / perFrame, 0, frames1 - 1);
            r1.end = endFrame + 1;
            r1.first = std::min(r1.first, endFrame);
            layout.lameTag = frames0 > 0 && frames1 > 0;
        }
    }

    if (!layout.lameTag) {
        // Without exact edges, a file from a source's start or to its end has
        // all of its frames there, as whole frames.
        const Segment& head = segments.front();
        const Segment& tail = segments.back();
        if (head.start <= 0 && head.length > 0) layout.runs.front().first = 0;
        if (tail.length > 0 && tail.start + tail.length >= last->GetInfo()->durationMs &&
            tail.start < last->GetInfo()->durationMs)
            layout.runs.back().end = last->GetFrameCount();
    }
    if (options.repairJunctions)
        layout.repair = RepairJunctions(layout.runs);
    else
        layout.repair.lastFrames.resize(layout.runs.size());
    layout.repair.replaced.resize(layout.runs.size(), 1);

    if (layout.lameTag) {
        // Where the first wanted sample comes out of the written file.
        int64_t at = (layout.repair.lead.empty() ? 0 : perFrame) + a - startFrame * perFrame;
        if (at < CMP3Info::kDecoderDelay) {
            // Less than the decoder's own delay before it (a file without a
            // delay, from its start): a silent frame in front makes room.
            if (SilentFrame(*first, startFrame, layout.repair.lead)) {
                at += perFrame;
                layout.repair.led = 1;
            }
        }
        layout.delay = static_cast<int>(at - CMP3Info::kDecoderDelay);
        layout.padding = static_cast<int>((endFrame + 1) * perFrame - b + CMP3Info::kDecoderDelay);
        if (layout.delay < 0 || layout.delay > kMaxDelay || layout.padding < 0 || layout.padding > 4095) {
            layout.lameTag = false;  // cannot happen with the frames chosen above
        } else {
            layout.tagSource = first->LameFrame().empty() ? nullptr : first;
            layout.keepReplayGain = layout.tagSource && segments.size() == 1 && a == first->LeadSamples() &&
                                    b == first->LeadSamples() + first->SampleCount();
        }
    }
    layout.vbr = !OneBitrate(layout);
    layout.header = layout.lameTag || layout.vbr;
    if (!layout.repair.lead.empty()) {
        layout.streamHeader = CMP3Info::HeaderValue(layout.repair.lead.data());
    } else {
        for (const FrameRun& r : layout.runs)
            if (r.first < r.end && (layout.streamHeader = HeaderAt(*r.source, r.first)) != 0) break;
    }
    if (layout.streamHeader == 0 || !CMP3Info::IsLayer3Pattern(layout.streamHeader) ||
        CMP3Info::SampleRateIndex(layout.streamHeader) == 3)
        layout.streamHeader = 0xFFFB9064u;  // MPEG-1 44100 Hz joint stereo: what a stream of unreadable frames gets
    return true;
}

std::vector<uint8_t> MakeHeaderFrame(const MpegLayout& layout) {
    if (!layout.header) return {};
    const int64_t frames = layout.FrameCount(), bytes = layout.AudioBytes();
    uint8_t toc[100];
    toc[0] = 0;
    for (int i = 1; i < 100; ++i) {
        const int64_t p = layout.FramePosition(static_cast<int64_t>(i * 0.01 * static_cast<double>(frames)));
        const double entry = bytes > 0 ? static_cast<double>(p) * 256.0 / static_cast<double>(bytes) : 0.0;
        toc[i] = static_cast<uint8_t>(std::min(entry, 255.0));
    }
    if (!layout.lameTag) return CMP3Info::MakeXingFrame(layout.streamHeader, bytes, frames, toc);
    CMP3Info::LameFields fields;
    fields.vbr = layout.vbr;
    fields.audioBytes = bytes;
    fields.audioFrames = frames;
    fields.delay = layout.delay;
    fields.padding = layout.padding;
    fields.keepReplayGain = layout.keepReplayGain;
    if (layout.tagSource) return CMP3Info::MakeLameFrame(layout.tagSource->LameFrame(), fields, toc);
    return CMP3Info::MakeNewLameFrame(layout.streamHeader, fields, toc);
}

namespace {

// Where a document position falls: an MPEG segment and the frame edge of its
// source nearest to it, with the edges the segment itself starts and ends at.
struct EdgeAt {
    Mp3Controller* source = nullptr;
    int64_t segmentAt = 0;  // document position of the segment
    int64_t start = 0, length = 0;
    int64_t edge = 0, lowest = 0, highest = 0;
    int64_t Position(int64_t k) const {
        return segmentAt + std::clamp<int64_t>(source->MsAtFrameEdge(k) - start, 0, length);
    }
};

// false for a position at the document's ends, at a segment's start, or in WAVE audio.
bool FindEdge(const Document& document, int64_t position, EdgeAt& out) {
    if (position <= 0 || position >= document.GetDuration()) return false;
    int64_t at = 0;
    for (const Segment& s : document.Segments()) {
        if (position >= at + s.length) {
            at += s.length;
            continue;
        }
        Mp3Controller* mpeg = MpegOf(s);
        // At a segment's start the cut is already where the segments meet.
        if (!mpeg || position == at) return false;
        out.source = mpeg;
        out.segmentAt = at;
        out.start = s.start;
        out.length = s.length;
        out.edge = mpeg->FrameEdgeAt(s.start + (position - at));
        out.lowest = mpeg->FrameEdgeAt(s.start);
        out.highest = mpeg->FrameEdgeAt(s.start + s.length);
        return true;
    }
    return false;
}

// Whether frames of a up to edge, followed by frames of b from edge next on,
// meet at a junction that is mended without silencing a frame.
bool MendedWhole(Mp3Controller* a, int64_t edge, Mp3Controller* b, int64_t next) {
    if (edge <= 0 || next >= b->GetFrameCount()) return true;
    constexpr int64_t kBefore = 72;  // what a repacking looks back over, and a little more
    const JunctionRepair repair =
        RepairJunctions({{a, std::max<int64_t>(0, edge - kBefore), edge}, {b, next, next + 1}});
    return repair.silenced == 0;
}

}  // namespace

int64_t SnapToFrameEdge(const Document& document, int64_t position) {
    EdgeAt e;
    return FindEdge(document, position, e) ? e.Position(e.edge) : position;
}

void SnapToFrameEdges(const Document& document, int64_t& position, int64_t& length) {
    EdgeAt a, b;
    const bool hasA = FindEdge(document, position, a), hasB = FindEdge(document, position + length, b);
    int64_t start = hasA ? a.Position(a.edge) : position;
    int64_t end = hasB ? b.Position(b.edge) : position + length;
    if (hasA && hasB && end > start && !MendedWhole(a.source, a.edge, b.source, b.edge)) {
        // Where the bytes the frame after the cut borrows fit nowhere before it,
        // a cut a frame further on either side may not need them: the nearest
        // such cut is taken rather than a frame silenced.
        const int64_t moves[][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (const auto& m : moves) {
            const int64_t ea = a.edge + m[0], eb = b.edge + m[1];
            if (ea < a.lowest || ea > a.highest || eb < b.lowest || eb > b.highest) continue;
            const int64_t s = a.Position(ea), e = b.Position(eb);
            if (e <= s || !MendedWhole(a.source, ea, b.source, eb)) continue;
            start = s;
            end = e;
            break;
        }
    }
    position = start;
    length = std::max<int64_t>(end - start, 0);
}
