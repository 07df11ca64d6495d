// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/Gain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/common/InputFile.h"
#include "engine/common/OutputFile.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/MpegPeak.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/WavParser.h"

namespace {

// The pieces the file is changed or copied in. Their buffers are allocated
// once and never zeroed: memory touched for the first time costs more than the
// copy through it, so they are small enough to be touched only once.
constexpr int64_t kCopyPiece = 1 << 20;

std::unique_ptr<uint8_t[]> PieceBuffer(int64_t size) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(size)]);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ValidFactor(double f) { return std::isfinite(f) && f > 0.0; }

// A controller of a file for the time of one operation: an open source of the
// file (which stays with its other holders), or one opened here that closes
// with the lease, before the file is changed.
class ControllerLease {
public:
    explicit ControllerLease(SourceRegistry& registry) : registry_(registry) {}
    ~ControllerLease() { Release(); }
    ControllerLease(const ControllerLease&) = delete;
    ControllerLease& operator=(const ControllerLease&) = delete;

    IFormatController* Acquire(const std::string& path, FormatKind kind, bool predecode, IProgress* progress) {
        Release();
        if ((controller_ = registry_.Find(path))) return controller_.get();
        SourcePtr made = registry_.Create(kind);
        if (!made || !made->Open(path, predecode, progress)) return nullptr;
        controller_ = std::move(made);
        return controller_.get();
    }
    void Release() { controller_.reset(); }

private:
    SourceRegistry& registry_;
    SourcePtr controller_;
};

// A file opened for reading and writing at offsets; closed by its owner.
class ReadWriteFile {
public:
    // Empty on success, else the message: the file cannot be read at all, or not written.
    std::string Open(const std::string& path) {
        fd_ = OpenFd(path, O_RDWR | O_CLOEXEC);
        if (fd_.Valid()) return std::string();
        InputFile readable;
        return readable.Open(path) ? IGain::kCannotOpenDestination : IGain::kCannotOpenSource;
    }
    int64_t Size() const {
        struct stat st;
        return ::fstat(fd_.Get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    // Exactly n bytes at offset, or false.
    bool ReadAt(uint8_t* data, int64_t n, int64_t offset) const { return ReadFullyAt(fd_.Get(), data, n, offset) == n; }
    bool WriteAt(const uint8_t* data, int64_t n, int64_t offset) { return WriteFullyAt(fd_.Get(), data, n, offset); }
    bool Close() { return fd_.Close(); }

private:
    UniqueFd fd_;
};

// Where a frame's side information ends at the latest: header, CRC and 32 bytes.
constexpr int64_t kSideEnd = 4 + 2 + 32;

// Reads the file piece by piece and calls visit(n, frame, length) for every
// frame listed in offsets, with the bytes of the frame that the piece holds
// (at least its side information, or all of it up to the end of the file).
// visit returns false to stop with its message, and sets dirty when it
// changed the frame; with write, a piece with a changed frame is written back.
template <class Visit>
std::string WalkFrames(ReadWriteFile& file, const std::vector<int64_t>& offsets, bool write, Visit&& visit) {
    const int64_t fileSize = file.Size();
    if (fileSize < 0) return IGain::kCannotOpenSource;
    const int64_t P = static_cast<int64_t>(offsets.size());
    const std::unique_ptr<uint8_t[]> buffer = PieceBuffer(kCopyPiece);
    int64_t n = 0;
    int64_t pos = P > 0 ? std::max<int64_t>(offsets[0], 0) : fileSize;
    while (n < P && pos < fileSize) {
        const int64_t end = std::min(fileSize, pos + kCopyPiece);
        if (!file.ReadAt(buffer.get(), end - pos, pos)) return IGain::kCannotApply;
        int64_t done = end;
        bool dirty = false;
        for (; n < P && offsets[static_cast<size_t>(n)] < end; ++n) {
            const int64_t offset = offsets[static_cast<size_t>(n)];
            if (offset < pos) continue;  // out of order: not a frame this walk can reach
            const int64_t next = n + 1 < P ? offsets[static_cast<size_t>(n) + 1] : fileSize;
            const int64_t frameEnd = std::min(std::max(next, offset), fileSize);
            if (std::min(frameEnd, offset + kSideEnd) > end && end < fileSize) {
                done = offset;  // its side information starts the next piece
                break;
            }
            std::string message;
            if (!visit(n, buffer.get() + (offset - pos), std::min(frameEnd, end) - offset, dirty, message))
                return message;
        }
        if (done <= pos) done = end;  // cannot happen with pieces far longer than side information
        if (write && dirty && !file.WriteAt(buffer.get(), done - pos, pos)) return IGain::kWriteError;
        pos = done;
        if (n < P && offsets[static_cast<size_t>(n)] > pos) pos = offsets[static_cast<size_t>(n)];
    }
    return std::string();
}

// The pre-decoded extremes of an MPEG controller.
std::pair<int, int> PreDecodedRange(IFormatController* controller) {
    Mp3Controller* mpeg = controller ? controller->Mpeg() : nullptr;
    if (!mpeg) return {-1, -1};
    return mpeg->GetPreDecoder().GetOverallRange();
}

}  // namespace

// ---------------------------------------------------------------- shared operations

double GainChanger::AutomaticGain(int low, int high) {
    if (low < 0 || high < 0 || low > 255 || high >= 256 || low > high) return 0.0;
    const int headroom = std::min(low, 255 - high);
    // Silence on the 8-bit scale leaves no peak to raise.
    if (headroom >= 128) return 0.0;
    return 128.0 / (128 - headroom);
}

double GainChanger::AutomaticFactor(const std::string& path) {
    const std::pair<int, int> range = OverallRange(path);
    return AutomaticGain(range.first, range.second);
}

std::string GainChanger::Normalize(const std::string& path, double gain, IProgress* progress) {
    if (gain == kAutomatic) {
        gain = AutomaticFactor(path);
        if (gain == 0.0) return kInvalidGainValue;
    }
    if (gain == 1.0) return std::string();
    return ApplyGain(path, gain, gain, progress);
}

std::string GainChanger::FadeOut(const std::string& path, IProgress* progress) {
    return ApplyGain(path, 1.0, kFadeOutEnd, progress);
}

std::string GainChanger::FadeIn(const std::string& path, IProgress* progress) {
    return ApplyGain(path, kFadeInStart, 1.0, progress);
}

// ---------------------------------------------------------------- MPEG

int MP3Gain::Steps(double factor) { return static_cast<int>(std::floor(std::log10(factor) * 10.0 / 0.75 + 0.5)); }

bool MP3Gain::ChangeFrame(uint8_t* frame, int64_t length, int steps, bool& freeFormat, bool& changed) {
    changed = false;
    if (length < 4) return false;
    const uint32_t h = CMP3Info::HeaderValue(frame);
    if (!CMP3Info::IsLayer3Pattern(h)) return false;
    if (CMP3Info::BitrateIndex(h) == 0) {
        freeFormat = true;
        return false;
    }
    // Not a frame at all, whatever the index says: its bytes are not ours to change.
    if (CMP3Info::BitrateIndex(h) == 15 || CMP3Info::SampleRateIndex(h) == 3) return false;
    const int version = CMP3Info::VersionCode(h);
    const int mode = CMP3Info::ChannelMode(h);
    const int protection = CMP3Info::ProtectionBit(h);
    if (length < CMP3Info::MainDataOffset(version, mode, protection)) return false;
    if (steps == 0) return true;
    uint8_t* side = frame + (protection == 0 ? 6 : 4);
    for (int g = 0; g < CMP3Info::GranuleCount(version); ++g) {
        for (int c = 0; c < CMP3Info::ChannelCount(mode); ++c) {
            const int bit = CMP3Info::GlobalGainBit(version, mode, g, c);
            const int gain = CMP3Info::ReadBits8(side, bit);
            if (gain == 0) continue;  // a silent granule stays silent
            const int moved = std::clamp(gain + steps, 0, 255);
            if (moved == gain) continue;
            CMP3Info::WriteBits8(side, bit, static_cast<uint8_t>(moved));
            changed = true;
        }
    }
    // An untouched frame keeps its CRC as it was, right or wrong.
    if (changed && protection == 0) CMP3Info::StoreCrc(frame, version, mode);
    return true;
}

std::string MP3Gain::ChangeFrames(const std::string& path, const std::vector<int64_t>& offsets, double a, double b,
                                  IProgress* progress) {
    ReadWriteFile file;
    std::string message = file.Open(path);
    if (!message.empty()) return message;
    const int64_t P = static_cast<int64_t>(offsets.size());
    const int64_t base = progress ? progress->GetValue() / 100 : 0;

    // First only look: a free-format frame anywhere refuses the file untouched.
    message = WalkFrames(file, offsets, false, [](int64_t, uint8_t* frame, int64_t length, bool&, std::string& m) {
        if (length >= 4) {
            const uint32_t h = CMP3Info::HeaderValue(frame);
            if (CMP3Info::IsLayer3Pattern(h) && CMP3Info::BitrateIndex(h) == 0) {
                m = kFreeFormat;
                return false;
            }
        }
        return true;
    });
    if (!message.empty()) return message;

    message =
        WalkFrames(file, offsets, true, [&](int64_t n, uint8_t* frame, int64_t length, bool& dirty, std::string& m) {
            if (progress && n % 1000 == 0) progress->SetValue(base * 100 + n * 100 / P, true);
            const double factor = a + (b - a) * static_cast<double>(n) / static_cast<double>(P);
            bool freeFormat = false;
            bool changed = false;
            ChangeFrame(frame, length, Steps(factor), freeFormat, changed);
            if (freeFormat) {
                m = kFreeFormat;  // the file changed under the first walk
                return false;
            }
            dirty = dirty || changed;
            return true;
        });
    if (!file.Close() && message.empty()) message = kWriteError;
    if (!message.empty()) return message;
    if (progress) progress->SetValue(base * 100 + 100, true);
    return std::string();
}

std::string MP3Gain::CopyFrames(Mp3Controller& source, int64_t first, int64_t end, int64_t to, OutputFile& out,
                                int64_t counted, int64_t total, double a, double b) {
    const CMP3Info& index = source.GetScanner();
    if (first < 0 || end > index.GetFrameCount() || first > end || total <= 0) return kCannotApply;
    // The index is read a window of frames at a time: a long file's offsets
    // take megabytes, and fresh memory is what such a copy waits on.
    constexpr int64_t kWindow = 1 << 14;
    std::vector<int64_t> offsets;
    int64_t windowFirst = first;  // the frame that offsets[0] belongs to
    auto startOf = [&](int64_t n) { return offsets[static_cast<size_t>(n - windowFirst)]; };
    auto endOf = [&](int64_t n) { return n + 1 < end ? startOf(n + 1) : to; };
    std::unique_ptr<uint8_t[]> piece;
    int64_t capacity = 0;
    double lastFactor = 0.0;
    int steps = 0;
    for (; windowFirst < end; windowFirst += kWindow) {
        const int64_t windowEnd = std::min(end, windowFirst + kWindow);
        // With the start of the frame after the window, which ends its last frame.
        const int64_t wanted = std::min(end, windowEnd + 1) - windowFirst;
        index.GetFrameOffsets(windowFirst, wanted, offsets);
        if (static_cast<int64_t>(offsets.size()) != wanted) return kCannotApply;  // the index changed
        for (int64_t k = windowFirst; k < windowEnd;) {
            // Whole frames, about kCopyPiece bytes of them (at least one).
            int64_t j = k + 1;
            while (j < windowEnd && endOf(j) - startOf(k) <= kCopyPiece) ++j;
            const int64_t from = startOf(k), size = endOf(j - 1) - from;
            if (size < 0) return kCannotApply;
            if (size > capacity) {
                capacity = std::max(size, kCopyPiece);
                piece = PieceBuffer(capacity);
            }
            // A short read: the file is no longer what the index says.
            if (source.ReadAt(piece.get(), size, from) != size) return kCannotApply;
            for (int64_t n = k; n < j; ++n) {
                const double factor =
                    a + (b - a) * static_cast<double>(counted + n - first) / static_cast<double>(total);
                if (n == first || factor != lastFactor) steps = Steps(lastFactor = factor);
                bool freeFormat = false, changed = false;
                ChangeFrame(piece.get() + (startOf(n) - from), endOf(n) - startOf(n), steps, freeFormat, changed);
                if (freeFormat) return kFreeFormat;
            }
            if (!out.Write(piece.get(), static_cast<size_t>(size))) return kWriteError;
            k = j;
        }
    }
    return std::string();
}

std::string MP3Gain::ApplyGain(const std::string& path, double a, double b, IProgress* progress) {
    if (!Exists(path) || !ValidFactor(a) || !ValidFactor(b)) return kInvalidParameters;
    // Whole steps only: a factor that rounds to no step on both ends changes nothing.
    if (Steps(a) == 0 && Steps(b) == 0) return std::string();
    std::vector<int64_t> offsets;
    {
        ControllerLease lease(registry_);
        IFormatController* controller = lease.Acquire(path, kKindMpeg, false, progress);
        const CMP3Info* index = controller ? controller->FrameIndex() : nullptr;
        if (!index) return kCannotApply;
        offsets = index->GetFrameOffsets();
    }  // released before the file changes
    return ChangeFrames(path, offsets, a, b, progress);
}

std::pair<int, int> MP3Gain::OverallRange(const std::string& path) {
    ControllerLease lease(registry_);
    IFormatController* controller = lease.Acquire(path, kKindMpeg, true, nullptr);
    if (!controller) return {-1, -1};
    return PreDecodedRange(controller);
}

double MP3Gain::AutomaticFactor(const std::string& path) {
    ControllerLease lease(registry_);
    IFormatController* source = lease.Acquire(path, kKindMpeg, false, nullptr);
    Mp3Controller* mpeg = source ? source->Mpeg() : nullptr;
    double peak = 0.0;
    if (!mpeg || !MeasureMpegPeak(*mpeg, peak)) return 0.0;
    return PeakFactor(peak);
}

double MP3Gain::PeakFactor(double peak) {
    if (!(peak > 0.0) || !std::isfinite(peak)) return 0.0;
    const int steps = static_cast<int>(std::floor(4.0 * std::log2(1.0 / peak)));
    return std::pow(10.0, steps * 0.075);
}

// ---------------------------------------------------------------- WAVE

void WAVGain::GainSample(uint8_t* s, int bytes, bool isFloat, double f) {
    switch (bytes) {
        case 1: {
            // 127 is the midpoint used, not 128.
            const double v = std::clamp(f * (double(s[0]) - 127.0) + 127.0, 0.0, 255.0);
            s[0] = static_cast<uint8_t>(v);
            break;
        }
        case 2: {
            const int16_t v = static_cast<int16_t>(s[0] | (s[1] << 8));
            const int32_t r = static_cast<int32_t>(std::clamp(f * v, -32767.0, 32767.0));
            s[0] = static_cast<uint8_t>(r & 0xFF);
            s[1] = static_cast<uint8_t>((r >> 8) & 0xFF);
            break;
        }
        case 3: {
            // In the upper three bytes of a 32-bit sample, changed as one.
            const int32_t v =
                static_cast<int32_t>((uint32_t(s[0]) << 8) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 24));
            const int64_t r = static_cast<int64_t>(std::clamp(f * v, -2147483647.0, 2147483647.0));
            const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(r));
            s[0] = static_cast<uint8_t>(u >> 8);
            s[1] = static_cast<uint8_t>(u >> 16);
            s[2] = static_cast<uint8_t>(u >> 24);
            break;
        }
        case 4:
            if (isFloat) {
                float v;
                std::memcpy(&v, s, 4);
                if (std::isnan(v)) break;
                const float r = static_cast<float>(std::clamp(f * double(v), -1.0, 1.0));
                std::memcpy(s, &r, 4);
            } else {
                const int32_t v = static_cast<int32_t>(uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) |
                                                       (uint32_t(s[3]) << 24));
                const int64_t r = static_cast<int64_t>(std::clamp(f * v, -2147483647.0, 2147483647.0));
                const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(r));
                for (int i = 0; i < 4; ++i) s[i] = static_cast<uint8_t>(u >> (8 * i));
            }
            break;
        default:
            break;
    }
}

std::string WAVGain::ChangeSamples(const std::string& path, const FormatInfo& info, int64_t dataEnd, double a, double b,
                                   IProgress* progress) {
    const int bytes = info.bitsPerSample / 8;
    const bool isFloat = info.formatTag == 3;
    if (bytes < 1 || bytes > 4 || (isFloat && bytes != 4) || info.channels < 1) return kUnsupportedSamples;
    ReadWriteFile file;
    std::string message = file.Open(path);
    if (!message.empty()) return message;
    const int64_t fileSize = file.Size();
    if (fileSize < 0) return kCannotOpenSource;
    const int64_t block = int64_t(info.channels) * bytes;
    const int64_t dataOffset = std::min<int64_t>(info.dataOffset, fileSize);
    dataEnd = std::clamp<int64_t>(dataEnd, dataOffset, fileSize);
    // A partial sample frame at the end of the data, and every chunk after the
    // audio ("id3 ", LIST, ...), are not samples: they are left as they are.
    const int64_t P = (dataEnd - dataOffset) / block;
    const int64_t base = progress ? progress->GetValue() / 100 : 0;

    const int64_t framesPerPiece = std::max<int64_t>(1, kCopyPiece / block);
    const std::unique_ptr<uint8_t[]> buffer = PieceBuffer(framesPerPiece * block);
    for (int64_t p = 0; p < P;) {
        const int64_t count = std::min(framesPerPiece, P - p);
        const int64_t want = count * block;
        const int64_t at = dataOffset + p * block;
        if (!file.ReadAt(buffer.get(), want, at)) return kCannotApply;
        uint8_t* sample = buffer.get();
        for (int64_t k = 0; k < count; ++k) {
            const double factor = a + (b - a) * static_cast<double>(p + k) / static_cast<double>(P);
            for (int c = 0; c < info.channels; ++c, sample += bytes) GainSample(sample, bytes, isFloat, factor);
        }
        if (!file.WriteAt(buffer.get(), want, at)) return kWriteError;
        p += count;
        if (progress) progress->SetValue(base * 100 + p * 100 / P, true);
    }
    if (!file.Close()) return kWriteError;
    if (progress) progress->SetValue(base * 100 + 100, true);
    return std::string();
}

std::string WAVGain::ApplyGain(const std::string& path, double a, double b, IProgress* progress) {
    if (!Exists(path) || !ValidFactor(a) || !ValidFactor(b)) return kInvalidParameters;
    FormatInfo info;
    int64_t dataEnd = 0;
    {
        ControllerLease lease(registry_);
        IFormatController* source = lease.Acquire(path, kKindWave, false, nullptr);
        WavParser* wave = source ? source->Wave() : nullptr;
        if (!wave) return kCannotApply;
        info = *wave->GetInfo();
        dataEnd = wave->DataEnd();
    }  // released before the file changes
    return ChangeSamples(path, info, dataEnd, a, b, progress);
}

std::pair<int, int> WAVGain::OverallRange(const std::string& path) {
    ControllerLease lease(registry_);
    IFormatController* source = lease.Acquire(path, kKindWave, false, nullptr);
    WavParser* wave = source ? source->Wave() : nullptr;
    if (!wave) return {-1, -1};
    return wave->GetOverallRange();
}
