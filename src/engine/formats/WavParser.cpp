// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/WavParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/common/OutputFile.h"
#include "engine/formats/PointReduction.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int64_t kExportFrames = 100000;  // sample frames per export block
constexpr int64_t kOverallFrames = 1000;   // sample frames per extremes chunk
// Above this many bytes a waveform request is reduced piece by piece, so that
// a zoomed-out view of a long file does not hold the whole file in memory.
constexpr int64_t kDirectReduceLimit = 16 << 20;
constexpr int64_t kReadPiece = 1 << 20;
// Bound on one converted export block; a document mixing very different
// formats gets smaller blocks instead of a huge allocation.
constexpr int64_t kMaxConvertedBlock = 64 << 20;
// The longest "fmt " chunk kept: the extensible layout is 40 bytes.
constexpr uint32_t kMaxFmtChunk = 64;

bool IsChunkId(const uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

}  // namespace

WavParser::WavParser() { info_.kind = kKindWave; }

void WavParser::Close() {
    std::lock_guard<std::mutex> lock(fileLock_);
    file_.Reset();
}

int64_t WavParser::ReadLocked(void* buffer, int64_t n, int64_t offset) {
    if (!file_.Valid() || n <= 0 || offset < 0) return 0;
    return std::max<int64_t>(ReadFullyAt(file_.Get(), buffer, n, offset), 0);
}

int64_t WavParser::ReadAt(void* buffer, int64_t n, int64_t offset) {
    std::lock_guard<std::mutex> lock(fileLock_);
    return ReadLocked(buffer, n, offset);
}

bool WavParser::Open(const std::string& path, bool, IProgress* progress) {
    if (progress) progress->SetValue(progress->GetValue() + 100, true);
    Close();
    std::lock_guard<std::mutex> lock(fileLock_);
    bool temporary = info_.temporary;
    info_ = FormatInfo();
    info_.kind = kKindWave;
    info_.temporary = temporary;
    overallLow_ = overallHigh_ = -1;

    // Non-blocking so that a named pipe cannot stall the open; regular files only.
    file_ = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file_.Valid()) return false;
    const int fd = file_.Get();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file_.Reset();
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    int64_t fileSize = static_cast<int64_t>(st.st_size);
    info_.path = path;
    info_.fileName = FileNameOf(path);
    info_.fileSize = fileSize;
    if (!ParseHeader(fileSize)) {
        file_.Reset();
        return false;
    }
    return true;
}

bool WavParser::ParseHeader(int64_t fileSize) {
    if (fileSize < 44) return false;
    uint8_t h[36];
    if (ReadLocked(h, sizeof h, 0) != static_cast<int64_t>(sizeof h)) return false;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0)
        return false;
    info_.fmtChunkSize = Le32(h + 16);
    uint16_t tag = Le16(h + 20);
    info_.channels = Le16(h + 22);
    uint32_t rate = Le32(h + 24);
    info_.avgBytesPerSec = Le32(h + 28);
    info_.blockAlign = Le16(h + 32);
    if (info_.channels == 0 || rate == 0 || info_.avgBytesPerSec == 0) return false;
    if (rate > static_cast<uint32_t>(INT_MAX)) return false;
    info_.sampleRate = static_cast<int>(rate);

    // The width comes from the byte rate, as every reader of these files has done.
    uint64_t bits = uint64_t(info_.avgBytesPerSec) * 8 / (uint64_t(info_.channels) * rate);
    // Below 8 bits a sample frame has no bytes: nothing could be read or saved.
    if (bits < 8 || bits > 0xFFFF) return false;
    info_.bitsPerSample = static_cast<uint16_t>(bits);

    // Compressed encodings (ADPCM, A-law, MP3 in WAVE ...) would be taken as
    // PCM and play and save as noise: refuse them. The extensible form names
    // its encoding in the first two bytes of the sub-format GUID.
    if (tag == kTagExtensible) {
        uint8_t sub[2];
        if (info_.fmtChunkSize < 40 || ReadLocked(sub, 2, 44) != 2) return false;
        tag = Le16(sub);
    }
    if (tag != kTagPcm && tag != kTagFloat) return false;
    info_.formatTag = tag;
    fmt_.clear();
    if (info_.fmtChunkSize <= kMaxFmtChunk) {
        fmt_.resize(info_.fmtChunkSize);
        if (ReadLocked(fmt_.data(), info_.fmtChunkSize, 20) != int64_t(info_.fmtChunkSize)) fmt_.clear();
    }

    int64_t dataChunk = FindDataChunk(20 + int64_t(info_.fmtChunkSize), fileSize);
    if (dataChunk < 0) return false;
    uint8_t size[4];
    if (ReadLocked(size, 4, dataChunk + 4) != 4) return false;
    int64_t dataOffset = dataChunk + 8;
    info_.dataOffset = dataOffset;
    // A size beyond the end of the file (a truncated file, or a stream writer's
    // 0xFFFFFFFF) means "up to the end of the file".
    int64_t dataSize = std::min<int64_t>(Le32(size), fileSize - dataOffset);
    info_.dataSize = static_cast<uint32_t>(dataSize);
    // Rounded up: a document's one segment over the file then reaches its last
    // sample frame, which a truncated length would leave out of every save.
    int64_t duration = (dataSize * 1000 + info_.avgBytesPerSec - 1) / info_.avgBytesPerSec;
    info_.durationMs = static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
    FindMetadataChunks(fileSize);
    return true;
}

void WavParser::FindMetadataChunks(int64_t fileSize) {
    metadata_.clear();
    // The chunks walked by their sizes from the first one on; the walk ends at
    // anything that is no chunk header or runs past the end of the file.
    for (int64_t p = 12; p + 8 <= fileSize;) {
        uint8_t h[12];
        const int64_t got = ReadLocked(h, sizeof h, p);
        if (got < 8 || !IsChunkId(h)) break;
        const int64_t length = 8 + int64_t(Le32(h + 4));
        if (std::memcmp(h, "data", 4) == 0 && p + 8 == info_.dataOffset) {
            p = DataEnd() + (info_.dataSize & 1);  // a data size beyond the file was clamped
            continue;
        }
        if (p + length > fileSize) break;
        const bool info = std::memcmp(h, "LIST", 4) == 0 && got >= 12 && std::memcmp(h + 8, "INFO", 4) == 0;
        if (info || std::memcmp(h, "id3 ", 4) == 0 || std::memcmp(h, "ID3 ", 4) == 0) metadata_.push_back({p, length});
        p += length + (length & 1);
    }
}

// Where the "data" chunk header starts, or -1. Chunks are walked by their
// sizes first, so that the letters "data" inside a LIST or "id3 " chunk are
// not taken for the audio; a file whose sizes do not add up is then searched
// byte by byte from the same place, which finds what the walk could not.
int64_t WavParser::FindDataChunk(int64_t from, int64_t fileSize) {
    std::vector<uint8_t> window;
    int64_t windowStart = 0;
    auto bytesAt = [&](int64_t p, int64_t n) -> const uint8_t* {
        if (p < 0 || p + n > fileSize) return nullptr;
        if (p < windowStart || p + n > windowStart + static_cast<int64_t>(window.size())) {
            int64_t want = std::min<int64_t>(64 * 1024, fileSize - p);
            window.resize(static_cast<size_t>(want));
            int64_t got = ReadLocked(window.data(), want, p);
            window.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
            windowStart = p;
            if (got < n) return nullptr;
        }
        return window.data() + (p - windowStart);
    };

    for (int64_t p = from;;) {
        const uint8_t* chunk = bytesAt(p, 8);
        if (!chunk || !IsChunkId(chunk)) break;
        if (std::memcmp(chunk, "data", 4) == 0) return p;
        uint32_t size = Le32(chunk + 4);
        p += 8 + int64_t(size) + (size & 1);
    }
    for (int64_t p = from;; ++p) {
        const uint8_t* chunk = bytesAt(p, 8);
        if (!chunk) return -1;
        if (std::memcmp(chunk, "data", 4) == 0) return p;
    }
}

bool WavParser::GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count, double) {
    {
        std::lock_guard<std::mutex> lock(fileLock_);
        if (!file_.Valid()) return false;
    }
    if (startMs < 0 || endMs < startMs || count < 0) return false;
    if (count == 0) return true;  // a share of no points, as the MPEG controller answers it
    const int64_t block = info_.channels * info_.bitsPerSample / 8;
    int64_t from = info_.dataOffset + FrameAt(startMs) * block;
    int64_t bytes = (FrameAt(endMs) - FrameAt(startMs)) * block;
    if (from > DataEnd()) return false;
    bytes = std::min(bytes, DataEnd() - from);
    return ReduceRange(from, bytes, count, points);
}

bool WavParser::ReduceRange(int64_t from, int64_t bytes, int64_t count, GraphPointList& points) {
    const int64_t frameSize = info_.channels * (info_.bitsPerSample / 8);
    const double ratio = static_cast<double>(bytes) / static_cast<double>(count);
    try {
        if (bytes <= kDirectReduceLimit || frameSize <= 0 || ratio < frameSize) {
            std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(bytes, 0)));
            int64_t n = ReadAt(data.data(), bytes, from);
            GraphPointList reduced;
            if (!ReduceWavePoints(data.data(), n, reduced, count, info_)) return false;
            points.insert(points.end(), reduced.begin(), reduced.end());
            return true;
        }
        // Each point spans at least one frame here, so point k is the
        // extremes of the frames from the first one at or after k * ratio up
        // to the next point's first frame: the same points the reduction of
        // the whole run gives, read a piece at a time.
        auto firstFrameAt = [&](int64_t k) -> int64_t {
            double at = static_cast<double>(k) * ratio;
            int64_t p = static_cast<int64_t>(at / frameSize) * frameSize;
            while (p - frameSize >= 0 && at <= static_cast<double>(p - frameSize)) p -= frameSize;
            while (at > static_cast<double>(p)) p += frameSize;
            return p;
        };
        const int64_t piece = std::max<int64_t>(1, kReadPiece / frameSize) * frameSize;
        std::vector<uint8_t> data(static_cast<size_t>(piece));
        int64_t begin = 0;
        for (int64_t k = 0; k < count; ++k) {
            int64_t end = k + 1 < count ? std::min(firstFrameAt(k + 1), bytes) : bytes;
            GraphPoint combined;
            bool first = true;
            for (int64_t p = begin; p < end; p += piece) {
                int64_t want = std::min(piece, end - p);
                int64_t n = ReadAt(data.data(), want, from + p);
                GraphPointList one;
                if (!ReduceWavePoints(data.data(), n, one, 1, info_) || one.empty()) return false;
                if (first) combined = one[0];
                combined.low = std::min(combined.low, one[0].low);
                combined.high = std::max(combined.high, one[0].high);
                first = false;
            }
            if (!first) points.push_back(combined);
            begin = std::max(begin, end);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::pair<int, int> WavParser::GetOverallRange() {
    if (overallLow_ < 0 && overallHigh_ < 0) {
        const int64_t block = info_.channels * info_.bitsPerSample / 8;
        const int64_t total = DataEnd() - info_.dataOffset;
        if (block <= 0 || total <= 0) return {overallLow_, overallHigh_};
        const int64_t chunk = block * kOverallFrames;
        // Read many chunks at once; each chunk is still reduced on its own.
        const int64_t batch = std::max<int64_t>(1, kReadPiece / chunk) * chunk;
        std::vector<uint8_t> data(static_cast<size_t>(std::min(batch, total)));
        bool first = true;
        for (int64_t at = 0; at < total; at += batch) {
            int64_t want = std::min(batch, total - at);
            int64_t got = ReadAt(data.data(), want, info_.dataOffset + at);
            for (int64_t c = 0; c < want; c += chunk) {
                int64_t n = std::max<int64_t>(0, std::min(chunk, got - c));
                GraphPointList one;
                if (!ReduceWavePoints(data.data() + c, n, one, 1, info_) || one.empty())
                    return {overallLow_, overallHigh_};
                if (first) {
                    overallLow_ = one[0].low;
                    overallHigh_ = one[0].high;
                    first = false;
                }
                overallLow_ = std::min<int>(overallLow_, one[0].low);
                overallHigh_ = std::max<int>(overallHigh_, one[0].high);
            }
        }
    }
    return {overallLow_, overallHigh_};
}

bool WavParser::ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                            IProgress* progress) {
    return ExportRange(startMs, lengthMs, out, target, progress, BlockFilter());
}

int64_t WavParser::ExportedFrames(int64_t startMs, int64_t lengthMs) const {
    const int64_t block = BlockSize();
    const int64_t from = info_.dataOffset + FrameAt(startMs) * block;
    if (block <= 0 || startMs < 0 || lengthMs < 0 || from > DataEnd()) return 0;
    const int64_t bytes = std::min((FrameAt(startMs + lengthMs) - FrameAt(startMs)) * block, DataEnd() - from);
    return bytes / block;
}

bool WavParser::ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                            IProgress* progress, const BlockFilter& filter) {
    {
        std::lock_guard<std::mutex> lock(fileLock_);
        if (!file_.Valid()) return false;
    }
    if (!out.IsOpen() || startMs < 0 || lengthMs < 0) return false;
    const int64_t block = info_.channels * info_.bitsPerSample / 8;
    // Frames [FrameAt(start), FrameAt(start + length)): stretches that meet at
    // a time meet at the same frame, so a cut neither repeats nor loses one.
    const int64_t from = info_.dataOffset + FrameAt(startMs) * block;
    int64_t bytes = (FrameAt(startMs + lengthMs) - FrameAt(startMs)) * block;
    if (from > DataEnd()) return false;
    bytes = std::min(bytes, DataEnd() - from);

    // Frames per block: 100000, fewer when the conversion would blow a block up.
    int64_t frames = kExportFrames;
    if (target.channels > 0 && target.sampleRate > 0 && block > 0) {
        double growth = (double(target.sampleRate) / info_.sampleRate) * target.channels *
                        std::max(1, target.bitsPerSample / 8) / double(block);
        if (growth * block * frames > kMaxConvertedBlock)
            frames = std::max<int64_t>(1, static_cast<int64_t>(kMaxConvertedBlock / (growth * block)));
    }
    const int64_t bufferSize = std::max<int64_t>(block, 1) * frames;
    try {
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
        std::vector<uint8_t> converted;
        int64_t done = 0;
        while (done < bytes) {
            int64_t n = std::min(bufferSize, bytes - done);
            if (ReadAt(buffer.data(), n, from + done) != n) return false;
            if (!ConvertBlock(buffer.data(), n, target, converted)) return false;
            if (filter) filter(converted.data(), static_cast<int64_t>(converted.size()));
            if (!out.Write(converted.data(), converted.size())) return false;
            done += n;
            if (progress) {
                int64_t base = progress->GetValue() / 100;
                progress->SetValue(base * 100 + done * 100 / bytes, true);
            }
        }
        return done == bytes;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WavParser::ConvertBlock(const uint8_t* data, int64_t n, const FormatInfo& target,
                             std::vector<uint8_t>& result) const {
    result.clear();
    const int s = info_.bitsPerSample / 8;
    const int t = target.bitsPerSample / 8;
    if (s < 1 || s > 4 || t < 1 || t > 4) return false;
    if (info_.formatTag == kTagFloat && info_.bitsPerSample != 32) return false;
    if (target.channels <= 0 || target.sampleRate <= 0 || n <= 0) return false;
    const int64_t sourceFrame = int64_t(info_.channels) * s;
    const int64_t targetFrame = int64_t(target.channels) * t;
    const int64_t sourceFrames = n / sourceFrame;  // a partial frame at the end is dropped
    if (sourceFrames <= 0) return false;

    const bool targetFloat = target.formatTag == kTagFloat;
    if (targetFloat && (info_.formatTag != kTagFloat || t != 4)) return false;
    const bool sameFormat = (info_.formatTag == kTagFloat) == targetFloat && target.channels == info_.channels &&
                            target.sampleRate == info_.sampleRate && t == s;
    if (sameFormat) {
        result.assign(data, data + sourceFrames * sourceFrame);
        return true;
    }

    // Resampling by position: target frame k takes source frame floor(k * step).
    const double step = double(info_.sampleRate) / double(target.sampleRate);
    const int64_t estimate = static_cast<int64_t>(std::ceil(sourceFrames / step)) + 1;
    // Channels the source lacks stay silent: 0, or 128 for unsigned 8-bit.
    std::vector<uint8_t> silence(static_cast<size_t>(t), 0);
    if (t == 1) silence[0] = 128;
    result.resize(static_cast<size_t>(estimate * targetFrame));
    int64_t produced = 0;
    double x = 0.0;
    for (;;) {
        int64_t index = static_cast<int64_t>(x);
        if (index >= sourceFrames || produced >= estimate) break;
        const uint8_t* frame = data + index * sourceFrame;
        uint8_t* outFrame = result.data() + produced * targetFrame;
        for (int c = 0; c < target.channels; ++c) {
            int sc = c < info_.channels ? c : (c == 1 && info_.channels == 1 ? 0 : -1);
            if (sc < 0)
                std::memcpy(outFrame + c * t, silence.data(), static_cast<size_t>(t));
            else if (!ConvertSample(frame + sc * s, outFrame + c * t, t, targetFloat))
                return false;
        }
        ++produced;
        x += step;
    }
    result.resize(static_cast<size_t>(produced * targetFrame));
    return produced > 0;
}

bool WavParser::ConvertSample(const uint8_t* source, uint8_t* target, int targetBytes, bool targetFloat) const {
    int s = info_.bitsPerSample / 8;
    const int t = targetBytes;
    if (t < 1 || t > 4) return false;
    uint8_t fromFloat[4];
    if (info_.formatTag == kTagFloat) {
        if (info_.bitsPerSample != 32) return false;
        if (targetFloat) {
            // Float stays float: nothing is clipped or rounded.
            if (t != 4) return false;
            std::memcpy(target, source, 4);
            return true;
        }
        float f;
        std::memcpy(&f, source, 4);
        double v = std::isnan(f) ? 0.0 : double(f) * 2147483648.0;
        // Full-scale and louder samples saturate instead of wrapping round.
        v = std::min(std::max(v, -2147483648.0), 2147483647.0);
        uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(v));
        for (int b = 0; b < 4; ++b) fromFloat[b] = static_cast<uint8_t>(i >> (8 * b));
        source = fromFloat;
        s = 4;
    }
    if (s < 1 || s > 4) return false;
    const int k = std::min(s, t);
    std::memset(target, 0, static_cast<size_t>(t));
    std::memcpy(target + (t - k), source + (s - k), static_cast<size_t>(k));
    if (s == 1 && t > 1) target[t - 1] = static_cast<uint8_t>(target[t - 1] - 128);
    if (s > 1 && t == 1) target[0] = static_cast<uint8_t>(target[0] + 128);
    return true;
}

bool WavParser::FmtDescribes(const std::vector<uint8_t>& fmt, const FormatInfo& target) {
    if (fmt.size() < 16 || fmt.size() > kMaxFmtChunk) return false;
    const uint8_t* f = fmt.data();
    const uint32_t channels = target.channels, rate = static_cast<uint32_t>(target.sampleRate);
    const uint32_t bits = target.bitsPerSample;
    uint16_t tag = Le16(f);
    if (tag == kTagExtensible) {
        if (fmt.size() < 40 || Le16(f + 16) < 22) return false;
        tag = Le16(f + 24);
    }
    const uint16_t wanted = target.formatTag == kTagFloat ? kTagFloat : kTagPcm;
    return tag == wanted && Le16(f + 2) == channels && Le32(f + 4) == rate &&
           Le32(f + 8) == channels * rate * bits / 8 && Le16(f + 12) == channels * bits / 8 && Le16(f + 14) == bits;
}

int64_t WavParser::HeaderSize(const FormatInfo& target, const std::vector<uint8_t>& fmt) {
    const bool isFloat = target.formatTag == 3;
    if (fmt.empty()) return isFloat ? 58 : 44;
    return 12 + 8 + int64_t(fmt.size() + (fmt.size() & 1)) + (isFloat ? 12 : 0) + 8;
}

bool WavParser::MakeHeader(const FormatInfo& target, int64_t dataBytes, int64_t fileBytes, std::vector<uint8_t>& header,
                           const std::vector<uint8_t>& fmt) {
    const int64_t size = HeaderSize(target, fmt);
    if (dataBytes < 0 || fileBytes < size + dataBytes || fileBytes - 8 > int64_t{UINT32_MAX}) return false;
    if (!fmt.empty() && !FmtDescribes(fmt, target)) return false;
    const bool isFloat = target.formatTag == 3;
    const uint32_t channels = target.channels, rate = static_cast<uint32_t>(target.sampleRate);
    const uint32_t bits = target.bitsPerSample;
    const uint32_t block = channels * bits / 8;
    header.assign(static_cast<size_t>(size), 0);
    uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, static_cast<uint32_t>(fileBytes - 8));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    uint8_t* data;
    if (!fmt.empty()) {
        // The source's own chunk, as it stands (padded to an even length).
        PutLe32(h + 16, static_cast<uint32_t>(fmt.size()));
        std::memcpy(h + 20, fmt.data(), fmt.size());
        data = h + 20 + fmt.size() + (fmt.size() & 1);
    } else {
        PutLe32(h + 16, isFloat ? 18 : 16);
        PutLe16(h + 20, isFloat ? 3 : 1);
        PutLe16(h + 22, channels);
        PutLe32(h + 24, rate);
        PutLe32(h + 28, channels * rate * bits / 8);
        PutLe16(h + 32, block);
        PutLe16(h + 34, bits);
        // A float chunk says it has no format extension.
        data = h + (isFloat ? 38 : 36);
    }
    if (isFloat) {
        std::memcpy(data, "fact", 4);
        PutLe32(data + 4, 4);
        PutLe32(data + 8, static_cast<uint32_t>(block > 0 ? dataBytes / block : 0));  // sample frames
        data += 12;
    }
    std::memcpy(data, "data", 4);
    PutLe32(data + 4, static_cast<uint32_t>(dataBytes));
    return true;
}
