// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/Mp3Controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/common/OutputFile.h"
#include "engine/common/UserPrompt.h"
#include "engine/formats/BitReservoir.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/PointReduction.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/TrailingTags.h"
#include "engine/formats/WaveformDecoder.h"

namespace {

// The waveform decoder shared by every MPEG controller of the process.
struct SharedWaveform {
    std::mutex mutex;  // guards everything here, including every use of the decoder
    // Created by the first controller and dropped with the last. It stays null when the decoder
    // could not be initialised, so users test the pointer before calling through it.
    std::unique_ptr<WaveformDecoder> decoder;
    int liveControllers = 0;
    // Not owned: the constructor copies the pointer and calls it after releasing the mutex, so the
    // prompt has to outlive any controller construction that may still report a failure.
    IUserPrompt* prompt = nullptr;
    std::string decoderName = "auto";
};

// A function-local static is built on first use, and the language makes that thread-safe, so
// controllers can be constructed without depending on the initialisation order of other globals.
SharedWaveform& Shared() {
    static SharedWaveform shared;
    return shared;
}

// Upper limit of one read and write step in ExportFrames, which bounds the memory an export needs
// however long the range is.
constexpr int64_t kExportPiece = 1 << 20;
// Bytes LoadCache reads on both sides of the requested frames. The part in front holds the earlier
// frames from which a Layer III frame borrows main data.
constexpr int64_t kCacheMargin = 10000;
// Input space reserved per rebuilt frame. FillInput pools it for the whole list, so a long frame
// may use what shorter ones before it left over.
constexpr int64_t kAssemblyRoom = 6000;
// A Layer III frame is at most about 2900 bytes; an index entry that runs much
// further covers junk, of which the decoder needs no more than this.
constexpr int64_t kMaxDecodedFrameBytes = 16384;

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Written as a negated comparison so that NaN also gives 0. The upper test comes before the cast
// because converting a double outside the int32_t range is undefined.
int32_t ClampDuration(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

}  // namespace

// ---------------------------------------------------------------- construction

Mp3Controller::Mp3Controller() {
    info_.kind = kKindMpeg;
    IUserPrompt* failurePrompt = nullptr;
    {
        // A failed initialisation leaves the shared pointer null, so the next controller tries
        // again. The count goes up either way, because the destructor takes one off without
        // knowing whether a decoder was obtained.
        SharedWaveform& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.mutex);
        if (!shared.decoder) {
            auto decoder = std::make_unique<WaveformDecoder>(shared.decoderName);
            if (decoder->Ok())
                shared.decoder = std::move(decoder);
            else
                failurePrompt = shared.prompt;
        }
        ++shared.liveControllers;
    }
    // Shown outside the lock: a message box runs an event loop.
    if (failurePrompt) failurePrompt->ShowMessage("Unable to initialize the decoder.", "Message");
    preDecoder_ = std::make_unique<PreDecoderMP3>(*this, scanner_);
}

Mp3Controller::~Mp3Controller() {
    // The pre-decoder was given references to this object and its scanner, so it goes first, while
    // both are still whole and the stream is still open.
    preDecoder_.reset();
    Close();
    SharedWaveform& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.mutex);
    if (--shared.liveControllers == 0) shared.decoder.reset();
}

void Mp3Controller::SetMessagePrompt(IUserPrompt* prompt) {
    std::lock_guard<std::mutex> guard(Shared().mutex);
    Shared().prompt = prompt;
}

// Affects decoders created afterwards. A shared decoder that already exists keeps running under
// its old name until the last controller is gone and a new one is constructed.
void Mp3Controller::SetWaveformDecoderName(const std::string& name) {
    std::lock_guard<std::mutex> guard(Shared().mutex);
    Shared().decoderName = name;
}

// Gives the caller a decoder of its own for DecodeFramesWith and FramePoints, which then need not
// queue for the shared one. Only the name is copied under the mutex; construction happens outside
// it. Returns null if the decoder is unusable.
std::unique_ptr<WaveformDecoder> Mp3Controller::MakeWaveformDecoder() {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(Shared().mutex);
        name = Shared().decoderName;
    }
    auto decoder = std::make_unique<WaveformDecoder>(name);
    if (!decoder->Ok()) decoder.reset();
    return decoder;
}

bool Mp3Controller::SharedDecoderAvailable() {
    std::lock_guard<std::mutex> guard(Shared().mutex);
    return Shared().decoder != nullptr;
}

// ---------------------------------------------------------------- opening

bool Mp3Controller::Open(const std::string& path, bool predecode, IProgress* progress) {
    // The stream is opened before ReadInformation because the LAME tag and the last frame are read
    // through it. A failure at either step returns false with the stream closed, though info_ may
    // already be partly overwritten.
    bool decodeNow = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        {
            std::lock_guard<std::mutex> streamGuard(streamMutex_);
            stream_.Close();
            if (!stream_.Open(path)) return false;
            info_.fileSize = stream_.Size();
        }
        // The step also moves the limit in GetGraphData: with step 1, stored points serve requests
        // above 15 ms per point, otherwise only those above 30.
        preDecoder_->SetStep(predecode ? 5 : 1);
        // Points already held suppress a new pre-decode, so the reopen at the end of SaveTags does
        // not decode everything a second time.
        const bool hadPoints = preDecoder_->GetPointCount() > 0;
        if (!ReadInformation(path, progress)) {
            std::lock_guard<std::mutex> streamGuard(streamMutex_);
            stream_.Close();
            return false;
        }
        decodeNow = predecode && !hadPoints && predecodeEnabled_;
    }
    // Runs after lock_ is released: pre-decoding uses worker threads, and one that called a method
    // taking lock_ would wait for this thread while this thread waited for it.
    if (decodeNow) {
        preDecoder_->SetProgress(progress);
        try {
            preDecoder_->Decode(0);
        } catch (const std::exception&) {
            // A cancelled or failed pre-decode leaves the file open without points.
        }
        preDecoder_->SetProgress(nullptr);  // the dialog does not outlive the open
    }
    return true;
}

bool Mp3Controller::IsFreeFormat(const std::string& path) {
    // Probes with a scanner of its own, so the index and properties of the currently open file
    // stay as they are.
    CMP3Info probe;
    return probe.Probe(path) && probe.IsFreeFormatStream();
}

// Fills info_ in dependency order: Probe gives the format of the stream, Scan builds the frame
// index, and the timeline and audio end are derived from both. Free-format streams, unknown
// versions and unknown channel modes are refused before the costly scan.
bool Mp3Controller::ReadInformation(const std::string& path, IProgress* progress) {
    info_.kind = kKindMpeg;
    info_.streamOpen = stream_.IsOpen();
    info_.path = path;
    if (!scanner_.Probe(path) || scanner_.IsFreeFormatStream()) return false;
    info_.sampleRate = scanner_.GetSampleRate();
    info_.layer = scanner_.GetLayer();
    const int versionCode = scanner_.GetVersionCode();
    switch (versionCode) {
        case 1:
            info_.versionText = "2.5";
            info_.versionNumber = 25;
            info_.lsf = true;
            break;
        case 2:
            info_.versionText = "2";
            info_.versionNumber = 2;
            info_.lsf = true;
            break;
        case 3:
            info_.versionText = "1";
            info_.versionNumber = 1;
            info_.lsf = false;
            break;
        default:
            info_.versionText = "Unknown";
            info_.versionNumber = 0;
            return false;
    }
    static const char* const kModes[] = {"Stereo", "Join Stereo", "Dual Channel", "Mono"};
    const int mode = scanner_.GetChannelMode();
    if (mode < 0 || mode > 3) {
        info_.channelModeText = "Unknown";
        return false;
    }
    info_.channelModeText = kModes[mode];
    info_.channels = static_cast<uint16_t>(mode == 3 ? 1 : 2);
    if (info_.layer < 1 || info_.layer > 3 || info_.sampleRate <= 0) return false;
    // Kept as a double because frames do not last whole milliseconds: 1152 samples at 44100 Hz
    // give about 26.12 ms, and rounding would add up over thousands of frames.
    info_.frameMs = CMP3Info::SamplesPerFrame(versionCode, info_.layer) * 1000.0 / info_.sampleRate;

    if (!scanner_.Scan(path, 0, progress)) return false;
    info_.dataOffset = scanner_.GetFirstFrameOffset();
    info_.lastFrameOffset = scanner_.GetLastFrameOffset();
    info_.vbr = scanner_.GetVbr();
    info_.fileName = scanner_.GetFileName();
    // The scanner counts in uint32_t; capping at INT_MAX keeps a huge count from turning negative
    // in the int field.
    info_.validFrameCount = static_cast<int>(std::min<uint32_t>(scanner_.GetValidFrameCount(), INT_MAX));
    info_.scanFlags = static_cast<int>(scanner_.GetFlags());
    info_.protectionBit = scanner_.GetProtectionBit();
    info_.copyrightBit = scanner_.GetCopyrightBit();
    info_.originalBit = scanner_.GetOriginalBit();
    info_.averageBitrate = scanner_.GetAverageBitrate();
    // Has to follow Scan, whose frame count it multiplies, and the lines that set layer and
    // sampleRate.
    SetTimeline();
    static const char* const kEmphasis[] = {"None", "50/15 Microseconds", "Unknown", "CCIT j.17"};
    const int emphasis = scanner_.GetEmphasis();
    info_.emphasisText = emphasis >= 0 && emphasis <= 3 ? kEmphasis[emphasis] : "Unknown";
    ReadTags(path, info_);
    FindAudioEnd();
    return true;
}

// Sets where audio stops and trailing tags begin, which ExportFrames uses as the end of the last
// frame. For example, a 417-byte frame at 1000 should end at 1417. If the file is 1328 bytes long
// with a 128-byte tag at 1200, the first search starts too late to find it, so the second starts
// behind the header and side information, at 1036, and the audio ends at 1200.
void Mp3Controller::FindAudioEnd() {
    const int64_t size = info_.fileSize;
    const int64_t last = scanner_.GetLastFrameOffset();
    uint8_t header[4];
    int64_t lastEnd = last + 4, lastStart = last + 4;
    // Read before streamGuard is taken: ReadStream locks streamMutex_ itself, and that mutex is
    // not recursive.
    if (ReadStream(header, 4, last) == 4) {
        const uint32_t h = CMP3Info::HeaderValue(header);
        const int length = CMP3Info::FrameLengthOf(h);
        if (length > 0) lastEnd = last + length;
        lastStart = last + std::max(4, CMP3Info::MainDataOffsetOf(h));
    }
    std::lock_guard<std::mutex> streamGuard(streamMutex_);
    trailing_ = FindTrailingTags(stream_, size, std::min(lastEnd, size));
    const int64_t tagsStart = trailing_.empty() ? size : trailing_.front().offset;
    // A last frame cut short (its length runs past the tags, or past the end of
    // the file) ends where the tags begin: otherwise they would be copied as
    // part of it, and every save would add a record behind the old one. A
    // complete last frame keeps all of its bytes, whatever they look like.
    if (tagsStart != lastEnd) trailing_ = FindTrailingTags(stream_, size, std::min(lastStart, size));
    audioEnd_ = trailing_.empty() ? size : trailing_.front().offset;
}

bool Mp3Controller::CarriedTags(std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> streamGuard(streamMutex_);
    return stream_.IsOpen() && ReadCarriedTags(stream_, trailing_, out);
}

// Rescans a file that may have changed on disk while open, without reading its tags or format
// again. With no index or no open stream there is nothing to build on, so it becomes a full Open
// without pre-decoding.
bool Mp3Controller::Refresh() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (info_.path.empty() || !PathExists(info_.path) || !preDecoder_) return false;
    if (scanner_.GetFrameCount() == 0 || !stream_.IsOpen()) return Open(info_.path, false, nullptr);
    // The scan receives the size recorded before this refresh; info_.fileSize is updated only
    // afterwards, so the order of the two matters.
    if (!scanner_.Scan(info_.path, info_.fileSize, nullptr)) return false;
    info_.dataOffset = scanner_.GetFirstFrameOffset();
    info_.lastFrameOffset = scanner_.GetLastFrameOffset();
    info_.vbr = scanner_.GetVbr();
    SetTimeline();
    info_.validFrameCount = static_cast<int>(std::min<uint32_t>(scanner_.GetValidFrameCount(), INT_MAX));
    {
        std::lock_guard<std::mutex> streamGuard(streamMutex_);
        info_.fileSize = stream_.Size();
    }
    FindAudioEnd();
    return true;
}

// Releases only the stream. The frame index, info_ and any pre-decoded points stay, which lets
// Refresh and SaveTags reopen from info_.path.
void Mp3Controller::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::lock_guard<std::mutex> streamGuard(streamMutex_);
    stream_.Close();
}

void Mp3Controller::SetTemporary(bool temporary) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    info_.temporary = temporary;
}

FormatInfo* Mp3Controller::GetInfo() { return &info_; }

bool Mp3Controller::SaveTags() {
    // The file is reopened whether or not the tags could be written, so a failed save does not
    // leave the controller closed. The changed mark is cleared only after a successful write, so
    // unsaved edits stay marked.
    bool result;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Close();  // the tag writer rewrites the file
        result = WriteTags(info_.path, info_);
    }
    // Reopened without the lock held: should it pre-decode, its workers read the file.
    Open(info_.path, true, nullptr);
    if (result) SetChanged(false);
    return result;
}

// ---------------------------------------------------------------- raw bytes

int64_t Mp3Controller::ReadStream(void* buffer, int64_t size, int64_t offset) const {
    // Takes only streamMutex_, not lock_, so decoding threads with their own buffers can read
    // while another thread holds the controller. Returns -1 when the stream is closed; a count
    // below size is possible and is left to the caller to judge.
    std::lock_guard<std::mutex> streamGuard(streamMutex_);
    if (!stream_.IsOpen()) return -1;
    return stream_.ReadAt(buffer, size, offset);
}

int64_t Mp3Controller::ReadAt(void* buffer, int64_t size, int64_t offset) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!buffer || size < 0 || offset < 0) return -1;
    const int64_t got = ReadStream(buffer, size, offset);
    return got < 0 ? -1 : got;
}

bool Mp3Controller::ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo&,
                                IProgress* progress) {
    int64_t first = 0, end = 0;
    // Rounding to frame edges can leave out the outermost frames: with a lead of 1105 samples,
    // time 0 lies nearest to edge 1, not 0. The lines below therefore widen the range when it
    // touches either end of the timeline.
    if (!FramesOfRange(startMs, lengthMs, first, end)) return false;
    const int64_t duration = info_.durationMs;
    // A start at or behind the end is an empty export and counts as success, with nothing written.
    if (startMs >= duration) return true;
    // From the file's start, or to its end: its first or its last frame too.
    if (startMs <= 0) first = 0;
    int64_t endMs = 0;  // absurd ranges saturate instead of overflowing
    if (__builtin_add_overflow(startMs, lengthMs, &endMs) ? lengthMs > 0 : endMs >= duration) end = GetFrameCount();
    return ExportFrames(first, end, out, progress);
}

std::vector<uint8_t> Mp3Controller::LameFrame() {
    // Returns a copy of the header frame only if it was read whole and carries a LAME tag; callers
    // take an empty vector as "no gapless information".
    const int64_t offset = scanner_.GetHeaderFrameOffset(), length = scanner_.GetHeaderFrameLength();
    if (offset < 0 || length <= 0) return {};
    std::vector<uint8_t> frame(static_cast<size_t>(length));
    if (ReadAt(frame.data(), length, offset) != length) return {};
    if (CMP3Info::LameTagAt(frame.data(), length) < 0) return {};
    return frame;
}

// Works out how many decoded samples are real audio and how many precede time 0. With 100 frames
// of 1152 samples, a delay of 576 and a padding of 1000, 113624 samples remain, provided
// kDecoderDelay is no larger than the padding; at 44100 Hz that is 2577 ms. Without a LAME tag
// every decoded sample counts and the lead is 0.
void Mp3Controller::SetTimeline() {
    const int versionCode = scanner_.GetVersionCode();
    const int perFrame = CMP3Info::SamplesPerFrame(versionCode, info_.layer);
    const int64_t decoded = scanner_.GetFrameCount() * perFrame;
    int64_t lead = 0, samples = decoded;
    const std::vector<uint8_t> frame = LameFrame();
    if (!frame.empty()) {
        const int64_t tag = CMP3Info::LameTagAt(frame.data(), static_cast<int64_t>(frame.size()));
        int delay = 0, padding = 0;
        CMP3Info::LameDelayPadding(frame.data(), tag, delay, padding);
        // The padding counts from the end of the frames the tag counts; a file
        // that lost frames or gained some has none where it ends now.
        const uint32_t tagFrames = CMP3Info::HeaderValue(frame.data() + tag - 120 + 8);
        if (static_cast<int64_t>(tagFrames) != scanner_.GetFrameCount()) padding = 0;
        lead = delay + CMP3Info::kDecoderDelay;
        // The second term applies when the padding is shorter than the decoder's own delay: the
        // decoded samples then run out before the padding would have been cut. The outer max keeps
        // a file shorter than its delays at 0 samples.
        samples = std::max<int64_t>(0, std::min<int64_t>(decoded - delay - padding, decoded - lead));
    }
    samplesPerFrame_ = perFrame;
    lead_ = lead;
    samples_ = samples;
    info_.durationMs =
        info_.sampleRate > 0 ? ClampDuration(std::round(static_cast<double>(samples) * 1000.0 / info_.sampleRate)) : 0;
}

// Rounds to the nearest sample: 26 ms at 44100 Hz is 1146.6 and gives 1147. Handling the end first
// makes the rounded durationMs map to the exact sample count, and bounds ms so that the product
// fits into 64 bits.
int64_t Mp3Controller::SampleAt(int64_t ms) const {
    const int64_t count = SampleCount();
    const int rate = info_.sampleRate;
    if (ms <= 0 || rate <= 0) return 0;
    if (ms >= info_.durationMs) return count;
    return std::min<int64_t>((ms * rate + 500) / 1000, count);
}

// Picks the nearest frame boundary, counted from the first decoded sample. At 44100 Hz with a lead
// of 1105, 1000 ms is raw sample 45205, and with 1152 samples per frame that gives edge 39.
int64_t Mp3Controller::FrameEdgeAt(int64_t ms) const {
    const int perFrame = SamplesPerFrame();
    const int64_t frames = scanner_.GetFrameCount();
    if (perFrame <= 0) return 0;
    const int64_t raw = SampleAt(ms) + LeadSamples();
    return std::clamp<int64_t>((raw + perFrame / 2) / perFrame, 0, frames);
}

// Counterpart of FrameEdgeAt. In the same example edge 39 is sample 44928, which less the lead of
// 1105 is 43823, or 994 ms. Edges inside the lead return 0 and those behind the last real sample
// return the duration.
int64_t Mp3Controller::MsAtFrameEdge(int64_t k) const {
    const int rate = info_.sampleRate;
    if (rate <= 0) return 0;
    const int64_t sample = k * SamplesPerFrame() - LeadSamples();
    if (sample <= 0) return 0;
    if (sample >= SampleCount()) return info_.durationMs;
    return std::min<int64_t>((sample * 1000 + rate / 2) / rate, info_.durationMs);
}

bool Mp3Controller::FramesOfRange(int64_t startMs, int64_t lengthMs, int64_t& first, int64_t& end) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    first = end = 0;
    if (info_.frameMs <= 0 || SamplesPerFrame() <= 0) return false;
    first = FrameEdgeAt(startMs);
    // Absurd ranges saturate instead of overflowing.
    int64_t endMs = 0;
    if (__builtin_add_overflow(startMs, lengthMs, &endMs))
        endMs = lengthMs < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Keeps end from falling below first, so a negative length gives an empty range rather than a
    // reversed one.
    end = std::max(first, FrameEdgeAt(endMs));
    return true;
}

// Copies frames byte for byte, without decoding. An end at or past the frame count runs to
// GetAudioEnd, because the last frame has no successor to mark its end and trailing tags must not
// be copied as audio. An empty range succeeds.
bool Mp3Controller::ExportFrames(int64_t first, int64_t end, OutputFile& out, IProgress* progress) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!stream_.IsOpen() || !out.IsOpen()) return false;
    if (first >= end) return true;
    const int64_t frames = scanner_.GetFrameCount();
    const int64_t from = scanner_.GetFrameOffset(first);
    const int64_t to = end >= frames ? GetAudioEnd() : scanner_.GetFrameOffset(end);
    if (from == -1 || to == -1) return false;

    std::vector<uint8_t> piece;
    try {
        piece.resize(static_cast<size_t>(std::min<int64_t>(kExportPiece, std::max<int64_t>(to - from, 1))));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int64_t position = from; position < to;) {
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(piece.size()), to - position);
        const int64_t got = ReadStream(piece.data(), want, position);
        // A short read means the file is no longer what the index describes:
        // copying less and calling it done would lose the user's audio.
        if (got != want) return false;
        if (!out.Write(piece.data(), static_cast<size_t>(got))) return false;
        position += got;
        if (progress) {
            // The value's hundreds count finished exports and the rest is the percentage of this
            // one: starting from 200, half the bytes show 250 and the last piece 300, from which
            // the next export continues.
            const int64_t base = progress->GetValue() / 100;
            progress->SetValue(base * 100 + (position - from) * 100 / (to - from), true);
        }
    }
    return true;
}

// ---------------------------------------------------------------- waveform data

bool Mp3Controller::ReducePoints(const uint8_t* bytes, int64_t count, GraphPointList& out, int64_t pointCount) {
    // The leading colons select the free function; the member of the same name would otherwise
    // hide it and call itself.
    return ::ReducePoints(bytes, count, out, pointCount);
}

void Mp3Controller::SetCoarseDecoding(bool coarse) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SharedWaveform& shared = Shared();
    std::lock_guard<std::mutex> sharedGuard(shared.mutex);
    if (shared.decoder) shared.decoder->SetCoarse(coarse);
}

bool Mp3Controller::GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count,
                                 double msPerPoint) {
    // Serves a request from pre-decoded points when it is coarse enough and there are any, and
    // otherwise decodes the range and reduces it to count points. New points are appended to what
    // the list already holds.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (count == 0) return true;
    if (!stream_.IsOpen() || count < 0 || info_.frameMs <= 0) return false;
    // The frames count from the file's first decoded sample, before the timeline's 0.
    if (info_.sampleRate > 0) {
        // Lead in milliseconds, rounded: 1105 samples at 44100 Hz shift the range by 25 ms. The
        // helper below saturates, so an open-ended range given as INT64_MAX does not wrap around.
        const int64_t shift = (LeadSamples() * 1000 + info_.sampleRate / 2) / info_.sampleRate;
        auto add = [shift](int64_t& ms) { ms = ms > INT64_MAX - shift ? INT64_MAX : ms + shift; };
        add(startMs);
        add(endMs);
    }
    const double F = info_.frameMs;
    const int64_t s = CMP3Info::TruncateToFrame(static_cast<double>(startMs) / F);
    // The added 1.0 makes a range shorter than one frame still ask for a frame.
    const int64_t n = CMP3Info::TruncateToFrame((static_cast<double>(endMs) - static_cast<double>(startMs)) / F + 1.0);

    const bool predecoded = msPerPoint > 30 || (preDecoder_->GetStep() == 1 && msPerPoint > 15);
    // Without pre-decoded points (a file opened without pre-decoding) the range is decoded.
    if (predecoded && preDecoder_->GetPointCount() > 0)
        return preDecoder_->AppendRangePoints(startMs, endMs, count, F, points);

    // The decoder starts afresh, so that nothing of an earlier request (other
    // frames, a partial frame) reaches these points.
    {
        // The inner scope releases the shared mutex before DecodeFrames takes it again; it is not
        // recursive, so holding it across that call would deadlock.
        SharedWaveform& shared = Shared();
        std::lock_guard<std::mutex> sharedGuard(shared.mutex);
        if (shared.decoder) shared.decoder->Reset();
    }
    // Ten frames of lead-in bring the decoder into the state of frame s, and
    // their output is trimmed. Closer to the start there are fewer: the frames
    // before s are decoded first and their output thrown away (a fresh decoder
    // is in the state of frame 0). Frames past the index decode to nothing, so
    // the list stops at its end, which also keeps an absurd range from making
    // an absurd list.
    const int64_t frameCount = scanner_.GetFrameCount();
    const bool trimLeadIn = s >= PreDecoderMP3::kLeadInFrames;
    // With ten lead-in frames, s = 38 and n = 39 decode frames 28 to 76, which is 49 frames, the
    // first ten of which are trimmed. At s = 4 decoding starts at frame 4, and frames 0 to 3 are
    // run through the decoder separately beforehand.
    const int64_t first = std::max<int64_t>(trimLeadIn ? s - PreDecoderMP3::kLeadInFrames : s, 0);
    const int64_t end = std::min(s + n, frameCount);
    std::vector<int64_t> frames;
    for (int64_t f = first; f < end; ++f) frames.push_back(f);
    const int64_t L = static_cast<int64_t>(frames.size());
    if (L == 0) return false;
    // Coarse decoding is enough once a point covers more than 15 ms. 49 frames of 26.12 ms spread
    // over 100 points are about 12 ms each and stay fine; over 50 points they are about 25 ms and
    // go coarse.
    SetCoarseDecoding(CMP3Info::TruncateToFrame(static_cast<double>(L) * F / static_cast<double>(count)) > 15);
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(L * kOutputPerFrame));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!trimLeadIn && first > 0) {
        std::vector<int64_t> before;
        for (int64_t f = 0; f < first; ++f) before.push_back(f);
        // Only the decoder's state matters here. The next call writes from the start of the same
        // buffer and replaces this output.
        DecodeFrames(out.data(), static_cast<int64_t>(out.size()), before, false, true);
    }
    const int64_t got = DecodeFrames(out.data(), static_cast<int64_t>(out.size()), frames, trimLeadIn, true);
    if (got <= 0) return false;
    // Reduced into a local list first, so a failure leaves the caller's points untouched.
    GraphPointList reduced;
    if (!::ReducePoints(out.data(), got, reduced, count)) return false;
    points.insert(points.end(), reduced.begin(), reduced.end());
    return true;
}

int64_t Mp3Controller::DecodeFrames(uint8_t* out, int64_t capacity, const std::vector<int64_t>& frames, bool trimLeadIn,
                                    bool contiguous) {
    // Decodes with the shared decoder and the controller's own buffers_, which lock_ protects.
    // Decoder state carries over from the previous call unless the caller resets it. Returns 0
    // when there is no decoder or the input could not be read.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::vector<FrameDescriptor> descriptors = Describe(frames);
    SharedWaveform& shared = Shared();
    // Locks nest in the order lock_, shared mutex, streamMutex_, the last being taken in FillInput
    // through ReadStream. Taking them in another order elsewhere could deadlock.
    std::lock_guard<std::mutex> sharedGuard(shared.mutex);
    if (!shared.decoder || !FillInput(buffers_, descriptors, contiguous)) return 0;
    int64_t count = shared.decoder->Decode(buffers_.input.data(), buffers_.inputSize, out, capacity);
    if (trimLeadIn) count = TrimLeadIn(out, count, frames.size());
    return count;
}

int64_t Mp3Controller::DecodeFramesWith(WaveformDecoder& decoder, DecodeBuffers& buffers, uint8_t* out,
                                        int64_t capacity, const std::vector<int64_t>& frames, bool trimLeadIn,
                                        bool contiguous) {
    // Takes neither lock_ nor the shared mutex: decoder and buffers belong to the caller, so
    // several threads can decode at once, each with its own pair. The scanner's index must not
    // change while they do.
    const std::vector<FrameDescriptor> descriptors = Describe(frames);
    if (!decoder.Ok() || !FillInput(buffers, descriptors, contiguous)) return 0;
    int64_t count = decoder.Decode(buffers.input.data(), buffers.inputSize, out, capacity);
    if (trimLeadIn) count = TrimLeadIn(out, count, frames.size());
    return count;
}

// Measures the output per frame instead of assuming it, so it follows what the decoder really
// delivered: 49 frames giving 56448 bytes are 1152 each, and ten lead-in frames drop 11520,
// leaving 44928. Output no longer than the lead-in is returned untrimmed.
int64_t Mp3Controller::TrimLeadIn(uint8_t* out, int64_t count, size_t frameCount) {
    if (frameCount == 0 || count <= 0) return count;
    const int64_t perFrame = count / static_cast<int64_t>(frameCount);
    const int64_t drop = PreDecoderMP3::kLeadInFrames * perFrame;
    if (count - drop > 0) {
        std::memmove(out, out + drop, static_cast<size_t>(count - drop));
        count -= drop;
    }
    return count;
}

// Looks up position and length in the index. Frames without an offset, or whose successor gives a
// negative length, are left out, so the result can be shorter than the request; each entry keeps
// its frame number for that reason.
std::vector<Mp3Controller::FrameDescriptor> Mp3Controller::Describe(const std::vector<int64_t>& frames) const {
    std::vector<FrameDescriptor> descriptors;
    descriptors.reserve(frames.size());
    for (int64_t f : frames) {
        const int64_t offset = scanner_.GetFrameOffset(f);
        const int64_t length = scanner_.GetFrameOffset(f + 1) - offset;
        if (offset == -1 || length < 0) continue;
        descriptors.push_back({f, offset, std::min(length, kMaxDecodedFrameBytes)});
    }
    return descriptors;
}

// Contiguous frames are read as one block from the first offset, so the list must then be
// consecutive. Otherwise each frame is rebuilt to stand alone, since its neighbours in the input
// are not those it borrows from. The buffers only grow, so inputSize, not the vector's size, says
// how much is valid.
bool Mp3Controller::FillInput(DecodeBuffers& buffers, const std::vector<FrameDescriptor>& frames, bool contiguous) {
    buffers.inputSize = 0;
    if (frames.empty()) return true;
    try {
        if (contiguous) {
            int64_t size = 0;
            for (const auto& f : frames) size += f.length;
            if (static_cast<int64_t>(buffers.input.size()) < size) buffers.input.resize(static_cast<size_t>(size));
            if (size == 0) return true;
            const int64_t got = ReadStream(buffers.input.data(), size, frames.front().offset);
            // Nothing read: fine at the end of the file, a failure otherwise.
            if (got <= 0) return got == 0;
            buffers.inputSize = got;
            return true;
        }
        const int64_t size = static_cast<int64_t>(frames.size()) * kAssemblyRoom;
        if (static_cast<int64_t>(buffers.input.size()) < size) buffers.input.resize(static_cast<size_t>(size));
        LoadCache(buffers, frames);
        int64_t position = 0;
        for (const auto& f : frames) {
            const int64_t n =
                AssembleFrame(buffers, f.number, f.offset, f.length, buffers.input.data() + position, size - position);
            // A frame that cannot be rebuilt is skipped, and the next one takes its place without
            // a gap.
            if (n > 0) position += n;
        }
        buffers.inputSize = position;
        return true;
    } catch (const std::bad_alloc&) {
        buffers.inputSize = 0;
        return false;
    }
}

// Reads the span from the first to the last listed frame plus the margins; the list must not be
// empty. A first frame at 25000 starts the cache at 15000, one at 8000 starts it at 0. A short
// read near the end of the file is accepted and recorded in cacheSize.
bool Mp3Controller::LoadCache(DecodeBuffers& buffers, const std::vector<FrameDescriptor>& frames) {
    const int64_t first = frames.front().offset;
    const int64_t start = first <= kCacheMargin ? 0 : first - kCacheMargin;
    const int64_t end = frames.back().offset + frames.back().length + kCacheMargin;
    const int64_t size = std::max<int64_t>(end - start, 0);
    if (static_cast<int64_t>(buffers.cache.size()) < size) buffers.cache.resize(static_cast<size_t>(size));
    buffers.cacheStart = start;
    const int64_t got = ReadStream(buffers.cache.data(), size, start);
    buffers.cacheSize = got > 0 ? got : 0;
    return got > 0;
}

namespace {
// Translates a file offset into a cache pointer, or null unless all the requested bytes are
// cached. The pointer holds only until the next LoadCache, which may reallocate the buffer.
const uint8_t* CacheAt(const Mp3Controller::DecodeBuffers& b, int64_t offset, int64_t size) {
    if (size < 0 || offset < b.cacheStart || offset + size > b.cacheStart + b.cacheSize) return nullptr;
    return b.cache.data() + (offset - b.cacheStart);
}
// Header and side-information size of the frame at offset, -1 when it is not in the cache.
int HeaderSize(const Mp3Controller::DecodeBuffers& b, int64_t offset) {
    const uint8_t* p = CacheAt(b, offset, 4);
    return p ? CMP3Info::MainDataOffsetOf(CMP3Info::HeaderValue(p)) : -1;
}
// Tells how many main data bytes the frame borrows from earlier ones, 0 for none. Returns -1 if
// its header is not recognised or its side information is not completely cached.
int MainDataBeginAt(const Mp3Controller::DecodeBuffers& b, int64_t offset) {
    const int size = HeaderSize(b, offset);
    const uint8_t* p = size > 0 ? CacheAt(b, offset, size) : nullptr;
    return p ? CMP3Info::MainDataBegin(p) : -1;
}
}  // namespace

// Rebuilds frame i so that it decodes without its predecessors: header and side information, then
// the main data collected from earlier frames and its own slot, then zeros up to the original
// length. Returns the bytes written, 0 for a frame without a length and -1 if it cannot be
// rebuilt.
int64_t Mp3Controller::AssembleFrame(DecodeBuffers& buffers, int64_t i, int64_t o, int64_t len, uint8_t* out,
                                     int64_t room) const {
    for (;;) {
        if (len <= 0) return 0;  // the index's last frame: no known length
        const int b = MainDataBeginAt(buffers, o);
        if (b < 0) return -1;
        if (b == 0) {
            // Already self-contained.
            const uint8_t* p = CacheAt(buffers, o, len);
            if (len > room || !p) return -1;
            std::memcpy(out, p, static_cast<size_t>(len));
            return len;
        }
        const int64_t next = scanner_.GetFrameOffset(i + 1);
        if (next < 0) return -1;
        const int hdr = HeaderSize(buffers, o);
        const int d = MainDataBeginAt(buffers, next);
        if (d < 0) return -1;
        // Bytes of its own slot the frame uses itself; below 0 when the next frame
        // borrows even from before this one, whose main data then lies wholly in earlier frames.
        const int64_t own = next - o - hdr - d;
        // With a 417-byte frame, 36 bytes of header and side information, b = 30 and d = 50, own
        // is 331 and total 361, which fits the slot of 381 and leaves 20 bytes to zero. With b =
        // 100 total is 431 and does not fit: that happens exactly when the frame borrows more than
        // the next one does.
        const int64_t total = own + b;  // its whole main data
        const int64_t slot = next - o - hdr;
        if (total > slot) {
            // Too much main data for its own length: the next frame is taken instead.
            if (next <= o) return -1;
            const int64_t after = scanner_.GetFrameOffset(i + 2);
            i += 1;
            // If no offset follows, the -1 makes len negative and the test at the top of the loop
            // ends the search with 0.
            len = std::min(after - next, kMaxDecodedFrameBytes);
            o = next;
            continue;
        }
        // The slot was measured with the true distance to the next frame, while len may have been
        // capped, so the rebuilt size is checked against len as well.
        if (o - b < 0 || len > room || total < 0 || hdr + total > len) return -1;
        const uint8_t* head = CacheAt(buffers, o, hdr);
        if (!head) return -1;
        std::memcpy(out, head, static_cast<size_t>(hdr));
        // main_data_begin = 0 in the copy; the CRC is not recomputed.
        const uint32_t h = CMP3Info::HeaderValue(head);
        const bool lsf = CMP3Info::IsLsf(CMP3Info::VersionCode(h));
        // Side information starts behind the four header bytes, or behind six when a two-byte CRC
        // is present. Its first field, main_data_begin, has eight bits in MPEG-2 and 2.5 but nine
        // in MPEG-1, hence the extra bit cleared in the following byte.
        const int side = CMP3Info::ProtectionBit(h) == 0 ? 6 : 4;
        out[side] = 0;
        if (!lsf) out[side + 1] &= 0x7F;

        // Where the borrowed bytes start: walk back through earlier frames' main data.
        int64_t remaining = b, k = i, start = 0;
        while (remaining > 0) {
            if (--k < 0) return -1;
            const int64_t kNext = scanner_.GetFrameOffset(k + 1);
            // Computed before this frame's share is subtracted, so when the loop ends start lies
            // in frame k. Borrowing 30 bytes when the previous frame has 20 bytes of main data
            // leaves 10, and start is then 10 bytes before the end of the frame before that.
            start = kNext - remaining;
            if (start < 0) return -1;
            const int64_t kOffset = scanner_.GetFrameOffset(k);
            const int kHdr = HeaderSize(buffers, kOffset);
            if (kHdr < 0) return -1;
            remaining -= kNext - (kOffset + kHdr);
        }
        // Gather the main data, stepping over the header and side information of every frame passed.
        int64_t position = start, copied = 0, frame = k;
        while (copied < total) {
            const int64_t frameEnd = scanner_.GetFrameOffset(frame + 1);
            // In the example above the first piece is the 30 borrowed bytes, and the second is 331
            // bytes from behind the frame's own side information.
            const int64_t piece = std::min(frameEnd - position, total - copied);
            if (piece > 0) {
                const uint8_t* p = CacheAt(buffers, position, piece);
                if (!p) return -1;
                std::memcpy(out + hdr + copied, p, static_cast<size_t>(piece));
                copied += piece;
                position += piece;
            }
            if (copied >= total) break;
            // Main data may not extend past the frame it belongs to, so running beyond frame i
            // means the index and the side information disagree.
            if (++frame > i) return -1;
            const int64_t frameOffset = scanner_.GetFrameOffset(frame);
            const int frameHdr = HeaderSize(buffers, frameOffset);
            if (frameHdr < 0) return -1;
            position = frameOffset + frameHdr;
        }
        std::memset(out + hdr + total, 0, static_cast<size_t>(len - hdr - total));
        return len;
    }
}

// ---------------------------------------------------------------- one frame at a time

void Mp3Controller::FramePoints(WaveformDecoder& decoder, DecodeBuffers& buffers, const std::vector<int64_t>& frames,
                                GraphPointList& out) {
    // Finds the lowest and highest sample of each listed frame. Every frame is decoded in a group
    // of its own behind lead frames, so results do not depend on the frame handled before. out
    // matches frames entry for entry, and a frame that fails keeps a default point. The list
    // should ascend, as the cache spans its first to its last entry.
    out.assign(frames.size(), GraphPoint{});
    if (frames.empty() || !decoder.Ok()) return;
    const int64_t count = scanner_.GetFrameCount();
    const std::vector<FrameDescriptor> span = Describe({frames.front(), frames.back()});
    if (span.empty()) return;
    try {
        // One read for the whole list; its margin holds the frames before the first one.
        if (!LoadCache(buffers, span)) return;
        auto source = [&](int64_t k, int64_t& size) -> const uint8_t* {
            if (k < 0 || k >= count) return nullptr;
            const int64_t offset = scanner_.GetFrameOffset(k);
            // The index's last frame has no successor to measure by, so it is offered up to the
            // size limit and then cut to what the cache holds.
            int64_t length = k + 1 < count ? scanner_.GetFrameOffset(k + 1) - offset : kMaxDecodedFrameBytes;
            length = std::min({length, kMaxDecodedFrameBytes, buffers.cacheStart + buffers.cacheSize - offset});
            if (length < 4) return nullptr;
            size = length;
            return CacheAt(buffers, offset, length);
        };
        // MPEG-1 granules are as long as the synthesis filter's memory, so the
        // frame before carries all the state a frame inherits; an MPEG-2 granule
        // is half that long and needs two.
        const int leads = CMP3Info::IsLsf(scanner_.GetVersionCode()) ? 2 : 1;
        // A silent frame leaves the overlap and the filters at rest, as at the start of the file.
        auto silent = [&](int64_t f, std::vector<uint8_t>& frame) {
            int64_t size = 0;
            // Built from the frame about to be measured, so the silence has the same format as the
            // audio that follows it.
            const uint8_t* p = source(f, size);
            if (!p || !BitReservoir::Rebuild(p, size, 0, {}, {}, 1, frame)) return false;
            BitReservoir::Silence(frame.data(), static_cast<int64_t>(frame.size()));
            return true;
        };
        auto append = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
            to.insert(to.end(), bytes.begin(), bytes.end());
        };
        // The frames as they lie in the file, from the one where the first lead's
        // main data starts: slower (every one is decoded) but needs no rebuilding.
        auto raw = [&](int64_t f, std::vector<uint8_t>& group, int64_t& groupFrames) {
            // Walks back until the lead's borrowed bytes are covered. For frame 20 with one lead,
            // borrowing 400 bytes from frames with 381 bytes of main data goes from 19 to 17,
            // making a group of four frames.
            int64_t k = std::max<int64_t>(f - leads, 0);
            int64_t size = 0;
            BitReservoir::Frame info;
            const uint8_t* p = source(k, size);
            if (!p || !BitReservoir::Parse(p, size, info)) return false;
            for (int64_t need = info.mainDataBegin; need > 0 && k > 0;) {
                p = source(--k, size);
                if (!p || !BitReservoir::Parse(p, size, info)) return false;
                need -= info.areaLength();
            }
            groupFrames = f - k + 1;
            std::vector<uint8_t> frame;
            // At the start of the file there may be too few real leads, so silent ones go in front
            // and are counted, which keeps the output buffer large enough.
            if (k == 0)
                for (int j = 0; j < leads; ++j)
                    if (silent(f, frame)) {
                        append(group, frame);
                        ++groupFrames;
                    }
            int64_t lastSize = 0;
            const uint8_t* last = source(f, lastSize);
            const uint8_t* first = source(k, size);
            if (!first || !last) return false;
            // Both pointers lie in the same cache buffer, so one range copies all frames from k to
            // f, headers included.
            group.insert(group.end(), first, last + lastSize);
            return true;
        };

        std::vector<uint8_t> group, frame;
        std::vector<uint8_t> output;
        // Remembered so that the decoder's previous setting can be put back after the loop.
        const bool coarse = decoder.Coarse();
        decoder.SetCoarse(false);  // every sample: the points are the frame's true extremes
        for (size_t n = 0; n < frames.size(); ++n) {
            const int64_t f = frames[n];
            int64_t size = 0;
            const uint8_t* p = source(f, size);
            BitReservoir::Frame info;
            if (!p || !BitReservoir::Parse(p, size, info)) continue;
            group.clear();
            int64_t groupFrames = leads + 1;
            bool ok = true;
            // Leads are appended oldest first. For frame 0 the lead would be frame -1, and silence
            // takes its place.
            for (int j = leads; j >= 1 && ok; --j) {
                ok = f - j < 0 ? silent(f, frame) : BitReservoir::SelfContained(source, f - j, frame);
                if (ok) append(group, frame);
            }
            ok = ok && BitReservoir::SelfContained(source, f, frame);
            if (ok) {
                append(group, frame);
            } else {
                // Drops whatever leads were already appended, because the fallback builds the
                // whole group itself.
                group.clear();
                if (!raw(f, group, groupFrames)) continue;
            }
            const int64_t perFrame = CMP3Info::SamplesPerFrame(info.version, 3);
            const int64_t room = (groupFrames + 1) * kOutputPerFrame;
            if (static_cast<int64_t>(output.size()) < room) output.resize(static_cast<size_t>(room));
            const int64_t got = decoder.Decode(group.data(), static_cast<int64_t>(group.size()), output.data(),
                                               static_cast<int64_t>(output.size()));
            // The wanted frame is last in its group, so its samples are the final perFrame bytes:
            // of 2304 bytes from one lead and the frame, the last 1152. With less output than one
            // frame the point keeps its default.
            if (got < perFrame) continue;
            const auto range = std::minmax_element(output.begin() + (got - perFrame), output.begin() + got);
            out[n].low = *range.first;
            out[n].high = *range.second;
        }
        decoder.SetCoarse(coarse);
    } catch (const std::bad_alloc&) {
        out.assign(frames.size(), GraphPoint{});
    }
}
