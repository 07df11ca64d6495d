// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/MP3Receiver.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "engine/common/OutputFile.h"
#include "engine/common/TempFile.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"

namespace {
// Turns captured chunks into a growing MP3 file and, when a target controller is set, into
// waveform points there. Receive converts a chunk to 16-bit stereo and encodes it, then appends
// the result to the file while writing and stores it in the buffer while pre-recording. SetWriting
// creates or closes the file and puts the buffered audio at its head. These methods share the
// file, encoder and scratch vectors under lock_, which the private helpers expect their caller to
// hold. Reconfigure must open the encoder before the first chunk, or Receive fails.
constexpr int kOutputRate = 44100;
}

// ---------------------------------------------------------------- conversion

bool MP3Receiver::Convert(const void* data, int64_t bytes, const CaptureFormat& format, std::vector<int16_t>& out) {
    out.clear();
    const bool integer = format.sampleKind == CaptureFormat::kInteger;
    const bool real = format.sampleKind == CaptureFormat::kFloat;
    if ((!integer && !real) || !data || bytes <= 0 || format.channels == 0 || format.sampleRate == 0) return false;
    // Integers are read as 16-bit whatever their width; floats need 4 bytes.
    if ((integer && format.bytesPerSample < 2) || (real && format.bytesPerSample < 4)) return false;
    const int64_t frameSize = static_cast<int64_t>(format.channels) * format.bytesPerSample;
    const double step = format.sampleRate / static_cast<double>(kOutputRate);
    const auto* base = static_cast<const uint8_t*>(data);
    out.reserve(static_cast<size_t>(bytes / frameSize / step) * 2 + 4);
    // Takes the source frame at or before p without interpolation: at 88200 Hz step is 2, so 5
    // frames give frames 0, 2 and 4. The condition requires a whole frame to fit at p, which keeps
    // the reads inside the data.
    for (double p = 0.0; (p + 1.0) * static_cast<double>(frameSize) <= static_cast<double>(bytes); p += step) {
        const uint8_t* frame = base + static_cast<int64_t>(p) * frameSize;
        int16_t left, right;
        if (integer) {
            std::memcpy(&left, frame, 2);
            if (format.channels > 1)
                std::memcpy(&right, frame + format.bytesPerSample, 2);
            else
                right = left;
        } else {
            float l, r;
            std::memcpy(&l, frame, 4);
            if (format.channels > 1)
                std::memcpy(&r, frame + 4, 4);
            else
                r = l;
            // Loud floats beyond full scale are clipped rather than wrapped.
            auto toInt = [](float v) {
                const double s = static_cast<double>(v) * 32767.0;
                return static_cast<int16_t>(s >= 32767.0 ? 32767 : s <= -32768.0 ? -32768 : static_cast<int>(s));
            };
            left = toInt(l);
            right = toInt(r);
        }
        out.push_back(left);
        out.push_back(right);
    }
    return !out.empty();
}

void MP3Receiver::WaveSamples(const std::vector<int16_t>& pcm, std::vector<uint8_t>& out) {
    out.resize(pcm.size() / 2);
    // Flipping the top bit moves signed values to unsigned around 128: -32768 becomes 0, 0 becomes
    // 128 and 32767 becomes 255.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>((static_cast<uint16_t>(pcm[i * 2]) >> 8) ^ 0x80);
}

GraphPointList MP3Receiver::MakePoints(const std::vector<uint8_t>& wave, int n) {
    GraphPointList points;
    if (n < 1) return points;
    points.reserve(static_cast<size_t>(n));
    GraphPoint open;
    if (!wave.empty()) open.low = open.high = wave[0];
    const double per = static_cast<double>(wave.size()) / n;
    int i = 1;
    for (size_t s = 0; s < wave.size(); ++s) {
        // Sample s opens a new point once it reaches the next boundary. With 5 samples and n = 2,
        // per is 2.5, so samples 0 to 2 form the first point and 3 to 4 the second, which the loop
        // after this one adds.
        if (i * per <= static_cast<double>(s) && static_cast<int>(points.size()) < n) {
            points.push_back(open);
            ++i;
            open.low = open.high = wave[s];
        } else {
            if (wave[s] < open.low) open.low = wave[s];
            if (wave[s] > open.high) open.high = wave[s];
        }
    }
    // One point per frame, always: the view finds a frame's point by its number.
    while (static_cast<int>(points.size()) < n) points.push_back(open);
    return points;
}

// ---------------------------------------------------------------- configuration

void MP3Receiver::Reconfigure() {
    std::lock_guard<std::mutex> guard(lock_);
    // Closed first so that the encoder reopens with the current bit rate and sample rate.
    encoder_.Close();
    encoderError_.clear();
    encoder_.Open(bitrate_, sampleRate_, encoderError_);
    buffer_.SetLimit(preRecordLength_);
}

std::string MP3Receiver::EncoderError() const {
    std::lock_guard<std::mutex> guard(lock_);
    return encoderError_;
}

std::string MP3Receiver::RecordingPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

// ---------------------------------------------------------------- the file

bool MP3Receiver::CreateFile() {
    // The recording is the user's: kept, and off the table of files a signal deletes.
    path_ = CreateTempFile(TempFolder(), "QIR", TempName::kNow).Keep();
    UntrackTempFile(path_);
    wroteAudio_ = false;
    return !path_.empty();
}

bool MP3Receiver::Append(const std::vector<uint8_t>& mp3) {
    // Having nothing to write counts as success, so callers need not test for it.
    if (!writing_ || mp3.empty()) return true;
    // Tries again to create the file if the attempt in SetWriting left no path.
    if (path_.empty() && !CreateFile()) {
        SetState(kFailed);
        return false;
    }
    // Opened and closed for every chunk, so that the editor reads a file whose
    // end is always a whole frame.
    OutputFile out;
    if (!out.OpenForAppend(path_) || !out.Write(mp3.data(), mp3.size()) || !out.Close()) {
        SetState(kFailed);
        return false;
    }
    wroteAudio_ = true;
    return true;
}

void MP3Receiver::CloseFile() {
    // A recording that never got any audio leaves no empty file behind.
    if (!path_.empty() && !wroteAudio_) ::unlink(path_.c_str());
    path_.clear();
    wroteAudio_ = false;
}

Mp3Controller* MP3Receiver::TargetMp3() const {
    // Loaded once, so the null test and the call use the same pointer even if target_ changes
    // meanwhile.
    IFormatController* target = target_.load();
    return target ? target->Mpeg() : nullptr;
}

bool MP3Receiver::OpenInTarget() {
    IFormatController* target = target_.load();
    return target && target->Open(path_, false, nullptr);
}

bool MP3Receiver::ExtendWaveform(const std::vector<uint8_t>& wave, bool first) {
    Mp3Controller* target = TargetMp3();
    if (!target) return false;
    // For the first chunk all frames of the just opened file need points; later only those that
    // Refresh finds. Going from 120 to 123 frames asks for 3 points.
    int n = target->GetInfo()->validFrameCount;
    if (!first) {
        const int before = n;
        if (!target->Refresh()) return false;
        n = target->GetInfo()->validFrameCount - before;
        if (n < 1) return false;
    }
    target->GetPreDecoder().SetStep(1);
    target->GetPreDecoder().AppendPoints(MakePoints(wave, n));
    return true;
}

// ---------------------------------------------------------------- switching

bool MP3Receiver::SetWriting(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    // Asking for the current setting changes nothing, so a second start does not replace the file
    // being recorded.
    if (on == writing_) return true;
    IReceiver::SetWriting(on);
    if (!on) {
        // While pre-recording goes on the state is left alone, because a capture ends when its
        // receiver is no longer working.
        if (!preRecording_) SetState(kIdle);
        CloseFile();
        return true;
    }
    preRecordedLength_ = 0;
    bool result = CreateFile();
    // The buffered audio goes in before any live chunk can, since Receive waits for lock_.
    if (result && preRecording_) {
        std::vector<uint8_t> mp3, wave;
        buffer_.TakeAll(mp3, wave);
        if (!mp3.empty() && !wave.empty()) {
            result = Append(mp3);
            IFormatController* target = target_.load();
            if (result && target && target->GetInfo()->path.empty()) {
                result = OpenInTarget();
                // Read before live chunks arrive, so the duration covers just the pre-recorded
                // part.
                preRecordedLength_ = target->GetInfo()->durationMs;
                result = result && ExtendWaveform(wave, true);
            }
        }
    }
    SetState(result ? kWorking : kFailed);
    return result;
}

bool MP3Receiver::SetPreRecording(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    return IReceiver::SetPreRecording(on);
}

void MP3Receiver::Finish() {
    std::lock_guard<std::mutex> guard(lock_);
    // The flags are set directly because SetWriting and SetPreRecording take lock_ themselves, and
    // a std::mutex cannot be locked twice by one thread.
    writing_ = false;
    preRecording_ = false;
    SetState(kIdle);
    CloseFile();
    buffer_.Clear();
    // The encoder still holds the tail of this capture; the next one starts afresh
    // so that none of it leaks into the head of another recording.
    if (encoder_.IsOpen()) {
        encoder_.Close();
        encoder_.Open(bitrate_, sampleRate_, encoderError_);
    }
}

// ---------------------------------------------------------------- chunks

bool MP3Receiver::Receive(const void* data, int64_t bytes, const CaptureFormat& format) {
    std::lock_guard<std::mutex> guard(lock_);
    if (bytes <= 0) return true;
    if (!encoder_.IsOpen() || !data || !Convert(data, bytes, format, pcm_)) {
        SetState(kFailed);
        return false;
    }
    if (!encoder_.Encode(pcm_.data(), static_cast<int>(pcm_.size() / 2), mp3_)) {
        SetState(kFailed);
        return false;
    }
    // This false leaves the state as it was, unlike the failures above, which set kFailed; the
    // state tells the two apart.
    if (mp3_.empty()) return false;  // the encoder is still filling its frame
    WaveSamples(pcm_, wave_);

    bool result = true;
    if (writing_) result = Append(mp3_);
    if (preRecording_) {
        // The length comes from the captured bytes, not the MP3 size: at 44100 Hz with 4-byte
        // frames a second is 176400 bytes, so 17640 bytes count as 100 ms.
        const double perSecond = static_cast<double>(format.FrameBytes()) * format.sampleRate;
        buffer_.Add(static_cast<int64_t>(static_cast<double>(bytes) * 1000.0 / perSecond), mp3_, wave_);
    }
    IFormatController* target = target_.load();
    if (result && writing_ && target) {
        // A target without a file opens the recording now; otherwise it is refreshed. Both read
        // the file from disk, so this must follow Append.
        if (target->GetInfo()->path.empty()) {
            result = OpenInTarget() && ExtendWaveform(wave_, true);
        } else {
            result = ExtendWaveform(wave_, false);
        }
    }
    return result;
}
