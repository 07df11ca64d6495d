// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/PulseCapture.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "recording/CaptureFormat.h"
#include "recording/Receiver.h"

namespace {

// The capture layer's own failures: raised and caught inside this file, never shown.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest one turn of Loop waits for events, so a stop request or a new level is noticed even
// while no audio arrives.
constexpr int kPollMs = 50;

// Matches the description, the name callers know a device by; among equal descriptions the first
// wins. The result points into the given list, so a caller that needs it longer than the list must
// copy it.
const PulseClient::Source& FindDevice(const std::vector<PulseClient::Source>& devices, const std::string& name) {
    for (const auto& d : devices)
        if (d.description == name) return d;
    throw CaptureError("Device not found.");
}

// Never empty: a source without ports still offers kSingleLine, which FindLine maps back to a null
// port.
std::vector<std::string> LinesOf(const PulseClient::Source& source) {
    if (source.ports.empty()) return {PulseCapture::kSingleLine};
    std::vector<std::string> lines;
    for (const auto& p : source.ports) lines.push_back(p.description);
    return lines;
}

// The port behind a line; null for the single line of a source without ports.
const PulseClient::Port* FindLine(const PulseClient::Source& source, const std::string& line) {
    if (source.ports.empty()) {
        if (line == PulseCapture::kSingleLine) return nullptr;
    } else {
        for (const auto& p : source.ports)
            if (p.description == line) return &p;
    }
    throw CaptureError("Mixer's line not found.");
}

// Unmuted, at the level (0..100 linearly onto the volume range), and the line's
// port made the active one.
void PrepareLine(PulseClient& client, const PulseClient::Source& source, const std::string& line, int level) {
    // Looked up first, so a line that is gone throws before anything on the source has changed.
    const PulseClient::Port* port = FindLine(source, line);
    if (!client.Ready()) throw CaptureError("Can't open Mixer Device.");
    client.SetSourceMute(source.index, false);
    // PA_VOLUME_NORM is 65536 and PA_VOLUME_MUTED is 0, so level 50 gives 32768, and 150 is
    // clamped to 100 and gives 65536.
    const int64_t range = static_cast<int64_t>(PA_VOLUME_NORM) - PA_VOLUME_MUTED;
    const auto volume = static_cast<pa_volume_t>(PA_VOLUME_MUTED + range * std::min(std::max(level, 0), 100) / 100);
    client.SetSourceVolume(source.index, source.volumeChannels, volume);
    // Compared with the port that was active at enumeration; a null port means there is nothing to
    // switch.
    if (port && port->name != source.activePort) client.SetSourcePort(source.index, port->name);
}

bool AllZero(const uint8_t* data, size_t size) {
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

// What the stream's read callback does with the data: line capture hands on
// whole chunks of 100 ms; loopback hands on every packet that is not silent.
class Delivery {
public:
    // A chunkBytes of 0 turns chunking off. The receiver is held by reference and must outlive
    // this object.
    Delivery(IReceiver& receiver, const CaptureFormat& format, size_t chunkBytes, bool skipSilence)
        : receiver_(receiver), format_(format), chunkBytes_(chunkBytes), skipSilence_(skipSilence) {}

    static void OnRead(pa_stream* stream, size_t, void* user) {
        auto* self = static_cast<Delivery*>(user);
        // One callback may find several packets waiting, so it reads until none is left. On an
        // error the readable size is the largest size_t, which passes this test, and the failing
        // peek then ends the loop.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t size = 0;
            // Size 0 means the buffer is empty and nothing was peeked, so there must be no drop
            // either. A hole has null data but a real size and does have to be dropped, or the
            // next peek would return it again.
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) break;
            if (data) self->Take(static_cast<const uint8_t*>(data), size);  // null data: a hole, nothing recorded
            pa_stream_drop(stream);
        }
    }

    // The rest of a chunk when the capture ends.
    void Flush() {
        // A receiver that is no longer working gets no more data; the remainder is then discarded.
        if (!pending_.empty() && receiver_.GetState() == IReceiver::kWorking)
            receiver_.Receive(pending_.data(), static_cast<int64_t>(pending_.size()), format_);
        pending_.clear();
    }

private:
    void Take(const uint8_t* data, size_t size) {
        if (chunkBytes_ == 0) {
            // Zero bytes are silence in both formats used for loopback, 16-bit integer and 32-bit
            // float. Such packets are left out, so the recording does not grow while nothing
            // plays.
            if (skipSilence_ && AllZero(data, size)) return;
            receiver_.Receive(data, static_cast<int64_t>(size), format_);
            return;
        }
        // With 17640-byte chunks and nothing pending, a packet of 20000 bytes hands on one chunk
        // and leaves 2360 bytes; the next 15280 bytes complete the second.
        pending_.insert(pending_.end(), data, data + size);
        size_t used = 0;
        while (pending_.size() - used >= chunkBytes_) {
            receiver_.Receive(pending_.data() + used, static_cast<int64_t>(chunkBytes_), format_);
            used += chunkBytes_;
        }
        // Erased once after the loop, so the remainder is moved a single time however many chunks
        // went out.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    IReceiver& receiver_;
    CaptureFormat format_;
    size_t chunkBytes_;
    bool skipSilence_;
    // The start of an unfinished chunk, shorter than chunkBytes_ between calls; it stays empty
    // when chunking is off.
    std::vector<uint8_t> pending_;
};

// The stream keeps a bare pointer to delivery, so delivery must outlive it. Run declares the
// delivery before the stream for that reason: the stream is destroyed first and unhooks its
// callback.
PulseStream Connect(PulseClient& client, const std::string& source, const pa_sample_spec& spec, uint32_t fragment,
                    Delivery& delivery) {
    PulseStream stream(pa_stream_new(client.Context(), "Recording", &spec, nullptr));
    if (!stream) throw CaptureError("Can't create WAVE recording thread.");
    pa_stream_set_read_callback(stream.get(), Delivery::OnRead, &delivery);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. For a record stream only fragsize matters beside
    // maxlength, and with PA_STREAM_ADJUST_LATENCY it also steers the latency of the source.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = fragment;
    if (pa_stream_connect_record(stream.get(), source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        throw CaptureError("Can't open WaveIN Device.");
    pa_stream* s = stream.get();
    // A failed state ends the wait as well, so a refused stream is reported at once and not after
    // the timeout. The check below tells the outcomes apart.
    client.RunUntil([s] {
        const pa_stream_state_t state = pa_stream_get_state(s);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa_stream_get_state(s) != PA_STREAM_READY) throw CaptureError("Error starting record.");
    return stream;
}

// What Loop needs to set the level again. The source belongs to Run and must stay alive during the
// loop; applied is the last level tried.
struct LineState {
    const PulseClient::Source* source;
    std::string name;
    int applied;
};

// Runs the stream until a stop is asked for, the receiver stops working or the
// stream fails; a changed level is applied to the line on the way.
bool Loop(PulseClient& client, pa_stream* stream, Delivery& delivery, IReceiver& receiver, LineState* line,
          const std::function<bool()>& stopRequested, const std::function<int()>& currentLevel) {
    while (!stopRequested() && receiver.GetState() == IReceiver::kWorking) {
        // A broken connection or stream leaves without the flush, so an unfinished chunk is lost
        // and Run reports a failure.
        if (!client.Iterate(kPollMs) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
        const int level = currentLevel();
        // Loopback passes a null line, so the level has no effect there.
        if (line && level != line->applied) {
            try {
                PrepareLine(client, *line->source, line->name, level);
            } catch (const CaptureError&) {
                // The line went away; the capture goes on as it is.
            }
            // Noted even when the line was missing, so the attempt is not repeated on every turn
            // but only at the next change of level.
            line->applied = level;
        }
    }
    delivery.Flush();
    return true;
}

}  // namespace

// Three rules in order: a line whose name contains a known mix name, then the first analog one,
// then the first of all. With "Line In" (analog) before "Stereo Mix", the result is "Stereo Mix",
// in its own spelling. Among several mix lines the order of the lines decides, not that of the
// names.
std::string PulseCapture::ChooseDefaultLine(const std::vector<std::string>& lines, const std::vector<bool>& analog) {
    static const char* const kMixNames[] = {"hear",         "stereo mix",  "stereomix",
                                            "wave out mix", "waveout mix", "wave-out mix"};
    for (const auto& line : lines) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const char* name : kMixNames)
            if (lower.find(name) != std::string::npos) return line;
    }
    // The flags may be fewer than the lines: a source without ports has one line and no flags, and
    // ends up with that line.
    for (size_t i = 0; i < lines.size() && i < analog.size(); ++i)
        if (analog[i]) return lines[i];
    return lines.empty() ? std::string() : lines.front();
}

std::vector<PulseClient::Source> PulseCapture::Enumerate(PulseClient& client) {
    std::vector<PulseClient::Source> all, devices;
    if (client.ListSources(all))
        for (auto& s : all)
            if (!s.monitor) devices.push_back(std::move(s));
    // Taken only after the server has answered, so the lock is not held during the wait. A failed
    // listing stores an empty list.
    std::lock_guard<std::mutex> guard(devicesLock_);
    devices_ = devices;
    return devices;
}

// Each query opens a connection of its own and leaves the one driven by Run on the capture thread
// alone.
std::vector<std::string> PulseCapture::GetDevices() {
    PulseClient client;
    std::vector<PulseClient::Source> devices;
    if (client.Connect()) devices = Enumerate(client);
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.description);
    return names;
}

std::vector<std::string> PulseCapture::GetLines(const std::string& device) {
    try {
        PulseClient client;
        if (!client.Connect()) throw CaptureError("Can't open Mixer Device.");
        return LinesOf(FindDevice(Enumerate(client), device));
    } catch (const CaptureError&) {
        return {};
    }
}

std::string PulseCapture::DefaultLine(const std::string& device) {
    try {
        PulseClient client;
        if (!client.Connect()) throw CaptureError("Can't open Mixer Device.");
        // Copied, because the list returned by Enumerate is gone after this statement.
        const PulseClient::Source source = FindDevice(Enumerate(client), device);
        std::vector<bool> analog;
        // Walks the ports in the order LinesOf does, so flag and line share an index.
        for (const auto& p : source.ports)
            analog.push_back(p.type == PA_DEVICE_PORT_TYPE_LINE || p.type == PA_DEVICE_PORT_TYPE_ANALOG);
        return ChooseDefaultLine(LinesOf(source), analog);
    } catch (const CaptureError&) {
        return std::string();
    }
}

bool PulseCapture::HasLoopback() {
    PulseClient client;
    std::string monitor;
    pa_sample_spec spec;
    return client.Connect() && client.DefaultSinkMonitor(monitor, spec);
}

bool PulseCapture::Run() {
    SetState(kCapturing);
    // Device, line and loopback are fixed for the whole run; only the level is read again, through
    // the function below.
    const Config config = GetConfig();
    IReceiver* receiver = GetReceiver();
    bool result = false;
    const std::function<bool()> stop = [this] { return StopRequested(); };
    const std::function<int()> level = [this] { return GetLevel(); };
    if (receiver && (config.loopback || (!config.device.empty() && !config.line.empty()))) {
        try {
            PulseClient client;
            if (!client.Connect()) throw CaptureError("Can't open WaveIN Device.");
            std::string monitor;
            pa_sample_spec spec;
            // When loopback is wanted but there is no default sink monitor, the run falls back to
            // the device and line if both are set, and fails otherwise.
            if (config.loopback && client.DefaultSinkMonitor(monitor, spec)) {
                // The monitor in its own format, unless the receiver cannot read that.
                if (spec.format != PA_SAMPLE_S16LE && spec.format != PA_SAMPLE_FLOAT32LE)
                    spec.format = PA_SAMPLE_FLOAT32LE;
                // Describes the format requested from the server, which converts to it, and not
                // necessarily the sink's own.
                CaptureFormat format;
                format.sampleRate = spec.rate;
                format.channels = spec.channels;
                format.bytesPerSample = spec.format == PA_SAMPLE_S16LE ? 2 : 4;
                format.sampleKind = spec.format == PA_SAMPLE_S16LE ? CaptureFormat::kInteger : CaptureFormat::kFloat;
                Delivery delivery(*receiver, format, 0, true);
                // Fragments of 50 ms: 48000 Hz stereo float gives 48000 * 8 / 20 = 19200 bytes.
                PulseStream stream =
                    Connect(client, monitor, spec, static_cast<uint32_t>(pa_usec_to_bytes(50000, &spec)), delivery);
                result = Loop(client, stream.get(), delivery, *receiver, nullptr, stop, level);
            } else if (!config.device.empty() && !config.line.empty()) {
                // A copy, since the LineState below points to it until Loop returns.
                const PulseClient::Source source = FindDevice(Enumerate(client), config.device);
                PrepareLine(client, source, config.line, config.level);
                const pa_sample_spec spec16{PA_SAMPLE_S16LE, 44100, 2};
                const CaptureFormat format = CaptureFormat::Line();
                // Bytes in one chunk: 44100 frames of 4 bytes over 100 ms make 17640. The same
                // number serves as the fragment size, so the server tends to deliver about a chunk
                // at a time.
                const uint32_t chunk = format.sampleRate * format.FrameBytes() * kChunkMs / 1000;
                Delivery delivery(*receiver, format, chunk, false);
                PulseStream stream = Connect(client, source.name, spec16, chunk, delivery);
                // PrepareLine has just set this level, so Loop touches the line only when it
                // changes.
                LineState line{&source, config.line, config.level};
                result = Loop(client, stream.get(), delivery, *receiver, &line, stop, level);
            }
        } catch (const CaptureError&) {
            result = false;
        }
    }
    // The stream is gone by now, so no chunk can reach the receiver during or after Finish. Finish
    // runs after a failure too.
    SetState(result ? kIdle : kFailed);
    if (receiver) receiver->Finish();
    // Last, so that a stop meant for this run does not end the next one.
    ClearStop();
    return result;
}
