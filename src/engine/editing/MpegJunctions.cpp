// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/MpegJunctions.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/formats/BitReservoir.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"

namespace {

// The frames of one source, read one by one as the repair asks for them and
// kept, so that a pointer handed out stays valid.
class SourceFrames {
public:
    explicit SourceFrames(Mp3Controller& source) : source_(source), count_(source.GetFrameCount()) {}

    const uint8_t* operator()(int64_t k, int64_t& size) {
        if (k < 0 || k >= count_) return nullptr;
        auto found = frames_.find(k);
        if (found == frames_.end()) {
            std::vector<uint8_t> bytes;
            const int64_t offset = source_.GetFrameOffset(k);
            uint8_t header[4];
            if (offset < 0 || source_.ReadAt(header, 4, offset) != 4) return nullptr;
            int64_t length = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(header));
            if (k + 1 < count_) length = std::min(length, source_.GetFrameOffset(k + 1) - offset);
            if (length < 4) return nullptr;
            bytes.resize(static_cast<size_t>(length));
            const int64_t got = source_.ReadAt(bytes.data(), length, offset);
            if (got < 4) return nullptr;
            bytes.resize(static_cast<size_t>(got));
            found = frames_.emplace(k, std::move(bytes)).first;
        }
        size = static_cast<int64_t>(found->second.size());
        return found->second.data();
    }

private:
    Mp3Controller& source_;
    const int64_t count_;
    std::map<int64_t, std::vector<uint8_t>> frames_;
};

// Whether the file ends inside the last frame of the run: fewer bytes than its header says.
bool TruncatedLast(SourceFrames& frames, const FrameRun& run) {
    int64_t size = 0;
    const uint8_t* last = frames(run.end - 1, size);
    if (!last || size < 4) return false;
    return size < CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(last));
}

// The bytes the frames of run, written one after another, end their main-data
// areas with: what a frame after them reads when it borrows count bytes.
bool BytesAtEnd(SourceFrames& frames, const FrameRun& run, int64_t count, std::vector<uint8_t>& out) {
    BitReservoir::FrameSource within = [&](int64_t k, int64_t& size) -> const uint8_t* {
        return k >= run.first && k < run.end ? frames(k, size) : nullptr;
    };
    return BitReservoir::BytesBefore(within, run.end, count, out);
}

// How far back a repacking looks for free space.
constexpr int64_t kMaxRepackFrames = 64;

// Moves the main data of the last frames of run back (each frame's may start
// up to its version's limit before its area) so that the last tail.size()
// bytes of the run's last area are free, and puts tail there. The bit rates
// stay. out: the frames [first, run.end) as rewritten, one after another.
bool Repack(SourceFrames& frames, const FrameRun& run, const std::vector<uint8_t>& tail, std::vector<uint8_t>& out,
            int64_t& first) {
    const int64_t last = run.end - 1;
    const int64_t window = std::max(run.first, last - kMaxRepackFrames);
    struct Slot {
        const uint8_t* bytes = nullptr;
        BitReservoir::Frame info;
        int64_t position = 0;  // where its area starts, counted over the window's areas
        int64_t start = 0;     // where its main data starts, before and after
        bool moved = false;
    };
    std::vector<Slot> slots(static_cast<size_t>(last - window + 1));
    int64_t position = 0;
    for (int64_t k = window; k <= last; ++k) {
        Slot& slot = slots[static_cast<size_t>(k - window)];
        int64_t size = 0;
        slot.bytes = frames(k, size);
        if (!slot.bytes || !BitReservoir::Parse(slot.bytes, size, slot.info) || size < slot.info.length) return false;
        slot.position = position;
        slot.start = position - slot.info.mainDataBegin;
        position += slot.info.areaLength();
    }
    const int maxBegin = BitReservoir::MaxMainDataBegin(slots.back().info.version);
    const int64_t areaEnd = position;
    int64_t limit = areaEnd - static_cast<int64_t>(tail.size());
    int64_t keep = -1;  // the last frame left where it is
    for (int64_t k = last; k >= window; --k) {
        Slot& slot = slots[static_cast<size_t>(k - window)];
        const int64_t used = slot.info.usedBytes;
        if (slot.start + used <= limit) {
            keep = k;
            break;
        }
        const int64_t end = std::min(limit, slot.position + slot.info.areaLength());
        const int64_t start = std::min(end - used, slot.position);
        if (slot.position - start > maxBegin || start < 0) return false;
        slot.start = start;
        slot.moved = true;
        limit = start;
    }
    // Nothing moved (the frame holds both already), or nothing left where it was within the window.
    if (keep < 0 || keep == last) return false;
    // Every frame whose area the moved main data reaches is written again.
    int64_t from = keep + 1;
    while (from > window && slots[static_cast<size_t>(from - window)].position > limit) --from;
    const int64_t base = slots[static_cast<size_t>(from - window)].position;
    std::vector<uint8_t> areas;
    areas.reserve(static_cast<size_t>(areaEnd - base));
    for (int64_t k = from; k <= last; ++k) {
        const Slot& slot = slots[static_cast<size_t>(k - window)];
        areas.insert(areas.end(), slot.bytes + slot.info.areaStart, slot.bytes + slot.info.length);
    }
    std::fill(areas.begin() + (limit - base), areas.end(), 0);
    BitReservoir::FrameSource source = [&frames](int64_t k, int64_t& size) { return frames(k, size); };
    std::vector<uint8_t> data;
    for (int64_t k = keep + 1; k <= last; ++k) {
        const Slot& slot = slots[static_cast<size_t>(k - window)];
        if (!BitReservoir::MainData(source, k, data) || static_cast<int64_t>(data.size()) != slot.info.usedBytes)
            return false;
        std::copy(data.begin(), data.end(), areas.begin() + (slot.start - base));
    }
    std::copy(tail.begin(), tail.end(), areas.end() - static_cast<std::ptrdiff_t>(tail.size()));
    out.clear();
    for (int64_t k = from; k <= last; ++k) {
        const Slot& slot = slots[static_cast<size_t>(k - window)];
        const size_t at = out.size();
        out.insert(out.end(), slot.bytes, slot.bytes + slot.info.areaStart);
        out.insert(out.end(), areas.begin() + (slot.position - base),
                   areas.begin() + (slot.position - base + slot.info.areaLength()));
        if (slot.moved)
            BitReservoir::SetMainDataBegin(out.data() + at, static_cast<int64_t>(out.size() - at),
                                           static_cast<int>(slot.position - slot.start));
    }
    first = from;
    return true;
}

}  // namespace

JunctionRepair RepairJunctions(const std::vector<FrameRun>& runs) {
    JunctionRepair repair;
    repair.lastFrames.resize(runs.size());
    repair.replaced.assign(runs.size(), 1);
    std::map<Mp3Controller*, SourceFrames> sources;
    auto framesOf = [&](Mp3Controller* source) -> SourceFrames& {
        return sources.try_emplace(source, *source).first->second;
    };
    const FrameRun* previous = nullptr;
    size_t previousIndex = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const FrameRun& run = runs[r];
        if (!run.source || run.first >= run.end) continue;
        const FrameRun* before = previous;
        const size_t beforeIndex = previousIndex;
        previous = &run;
        previousIndex = r;
        // The same frames as in the source: nothing has moved.
        if (before && before->source == run.source && before->end == run.first) continue;

        SourceFrames& frames = framesOf(run.source);
        BitReservoir::FrameSource source = [&frames](int64_t k, int64_t& size) { return frames(k, size); };
        int64_t size = 0;
        const uint8_t* first = frames(run.first, size);
        BitReservoir::Frame next;
        if (!first || !BitReservoir::Parse(first, size, next)) {
            ++repair.unmended;
            continue;
        }
        // A source whose file ends inside its last frame: copied as it is, that
        // frame would take the first bytes of the next one as its own.
        if (before && TruncatedLast(framesOf(before->source), *before)) {
            std::vector<uint8_t> reservoir;
            if (next.mainDataBegin > 0 && !BitReservoir::BytesBefore(source, run.first, next.mainDataBegin, reservoir))
                reservoir.clear();
            SourceFrames& lastFrames = framesOf(before->source);
            int64_t lastSize = 0;
            const uint8_t* last = lastFrames(before->end - 1, lastSize);
            std::vector<uint8_t>& rebuilt = repair.lastFrames[beforeIndex];
            const int index = CMP3Info::BitrateIndex(CMP3Info::HeaderValue(last));
            if (BitReservoir::Rebuild(last, lastSize, 0, {}, reservoir, index, rebuilt)) {
                BitReservoir::Silence(rebuilt.data(), static_cast<int64_t>(rebuilt.size()));
                ++repair.silenced;
                if (CMP3Info::BitrateIndex(CMP3Info::HeaderValue(rebuilt.data())) != index) repair.resized = true;
            } else {
                rebuilt.clear();
                ++repair.unmended;
            }
            continue;
        }
        if (next.mainDataBegin == 0) continue;
        std::vector<uint8_t> reservoir;
        if (!BitReservoir::BytesBefore(source, run.first, next.mainDataBegin, reservoir)) {
            ++repair.unmended;  // not in its own source either
            continue;
        }

        if (!before) {
            // A silent frame in front carries the bytes; of the stream's bit rate where they fit.
            if (BitReservoir::Rebuild(first, size, 0, {}, reservoir, CMP3Info::BitrateIndex(next.header),
                                      repair.lead)) {
                BitReservoir::Silence(repair.lead.data(), static_cast<int64_t>(repair.lead.size()));
                repair.led = 1;
                if (CMP3Info::BitrateIndex(CMP3Info::HeaderValue(repair.lead.data())) !=
                    CMP3Info::BitrateIndex(next.header))
                    repair.resized = true;
            } else {
                ++repair.unmended;
            }
            continue;
        }

        SourceFrames& lastFrames = framesOf(before->source);
        // A stretch of the same audio before (a faded fragment, a copy) may
        // already end with the very bytes.
        std::vector<uint8_t> there;
        if (BytesAtEnd(lastFrames, *before, next.mainDataBegin, there) && there == reservoir) {
            ++repair.held;
            continue;
        }
        int64_t lastSize = 0;
        const uint8_t* last = lastFrames(before->end - 1, lastSize);
        BitReservoir::Frame tail;
        if (!last || !BitReservoir::Parse(last, lastSize, tail)) {
            ++repair.unmended;
            continue;
        }
        // Its own main data stays where it starts; the next frame's reservoir
        // ends its area. Never a smaller bitrate: a file that was constant
        // stays so wherever the bytes fit.
        const int64_t own = std::min<int64_t>(tail.ownBytes(), lastSize - tail.areaStart);
        const std::vector<uint8_t> head(last + tail.areaStart, last + tail.areaStart + std::max<int64_t>(own, 0));
        const int index = CMP3Info::BitrateIndex(tail.header);
        std::vector<uint8_t>& rebuilt = repair.lastFrames[beforeIndex];
        int64_t repackedFrom = 0;
        if (BitReservoir::Rebuild(last, lastSize, tail.mainDataBegin, head, reservoir, index, rebuilt)) {
            ++repair.carried;
        } else if (Repack(lastFrames, *before, reservoir, rebuilt, repackedFrom)) {
            ++repair.repacked;
            repair.replaced[beforeIndex] = before->end - repackedFrom;
        } else if (BitReservoir::Rebuild(last, lastSize, 0, {}, reservoir, index, rebuilt)) {
            BitReservoir::Silence(rebuilt.data(), static_cast<int64_t>(rebuilt.size()));
            ++repair.silenced;
        } else {
            rebuilt.clear();
            ++repair.unmended;
        }
        if (!rebuilt.empty() && CMP3Info::BitrateIndex(CMP3Info::HeaderValue(rebuilt.data())) != index)
            repair.resized = true;
    }
    return repair;
}

bool IsReservoirCarrier(const uint8_t* frame, int64_t size, const uint8_t* next, int64_t nextSize) {
    BitReservoir::Frame carrier, after;
    if (!BitReservoir::Parse(frame, size, carrier) || !BitReservoir::Parse(next, nextSize, after)) return false;
    if (after.mainDataBegin == 0 || size < carrier.length) return false;
    for (int i = carrier.sideStart; i < carrier.areaStart; ++i)
        if (frame[i] != 0) return false;
    // Zeros up to the bytes the next frame reads from it.
    const int64_t payload = carrier.length - after.mainDataBegin;
    if (payload < carrier.areaStart) return false;
    for (int64_t i = carrier.areaStart; i < payload; ++i)
        if (frame[i] != 0) return false;
    return true;
}

int64_t CarrierMs(IFormatController* source) {
    Mp3Controller* mpeg = source ? source->Mpeg() : nullptr;
    // A file with a LAME tag says itself where its audio starts.
    if (!mpeg || mpeg->GetFrameCount() < 2 || mpeg->LeadSamples() > 0) return 0;
    SourceFrames frames(*mpeg);
    int64_t size = 0, nextSize = 0;
    const uint8_t* first = frames(0, size);
    const uint8_t* next = frames(1, nextSize);
    if (!first || !next || !IsReservoirCarrier(first, size, next, nextSize)) return 0;
    return static_cast<int64_t>(std::ceil(mpeg->GetInfo()->frameMs));
}
