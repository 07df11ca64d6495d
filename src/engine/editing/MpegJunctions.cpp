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

}  // namespace

JunctionRepair RepairJunctions(const std::vector<FrameRun>& runs) {
    JunctionRepair repair;
    repair.lastFrames.resize(runs.size());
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
        if (BitReservoir::Rebuild(last, lastSize, tail.mainDataBegin, head, reservoir, index, rebuilt)) {
            ++repair.carried;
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
    if (!mpeg || mpeg->GetFrameCount() < 2) return 0;
    SourceFrames frames(*mpeg);
    int64_t size = 0, nextSize = 0;
    const uint8_t* first = frames(0, size);
    const uint8_t* next = frames(1, nextSize);
    if (!first || !next || !IsReservoirCarrier(first, size, next, nextSize)) return 0;
    return static_cast<int64_t>(std::ceil(mpeg->GetInfo()->frameMs));
}
