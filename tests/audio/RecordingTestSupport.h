// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/formats/MP3Info.h"
#include "recording/RecorderSettings.h"

// What the recording tests share: the private sound server's sine source, and
// looking at recorded MP3 files.
namespace rectest {

// The sine source of the private sound server that ./test starts.
constexpr const char* kSineDevice = "Sine source at 440 Hz";

// The test server's sine source hands out its audio in blocks of two seconds
// (parec gets 4 s of it in 3 s, 6 s in 6 s), on a schedule that other tests
// recording from it share: a capture of t >= 2.5 seconds holds between t - 2
// and t + 2 seconds, and at least one block.
inline void ExpectCapturedAbout(double seconds, double wallSeconds) {
    EXPECT_GE(seconds, std::max(1.9, wallSeconds - 2.1));
    EXPECT_LE(seconds, wallSeconds + 2.1);
}

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool HaveSoundServer() { return testsupport::Run({"pactl", "info"}, 10).exitCode == 0; }

#define REQUIRE_SOUND_SERVER()                                                             \
    do {                                                                                   \
        if (!rectest::HaveSoundServer()) SKIP_MISSING() << "no sound server (run ./test)"; \
    } while (0)

// Recording the sine source at full level.
inline RecorderSettings SineSettings(int bitrate = 128) {
    RecorderSettings s;
    s.inputDeviceName = kSineDevice;
    s.inputLineName = "Input";
    s.isStereoMixLine = false;
    s.recordLevel = 100;
    s.bitRate = bitrate;
    return s;
}

// The file decoded to mono 16-bit at 44100 Hz; empty when ffmpeg fails.
inline std::vector<int16_t> DecodeMono(const std::string& path) {
    auto r = testsupport::Run({"ffmpeg", "-v", "quiet", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    std::vector<int16_t> samples(r.out.size() / 2);
    if (r.exitCode == 0 && !samples.empty()) std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
}

// Frequency by zero crossings, and loudness, of samples [from, to) at 44100 Hz.
struct Tone {
    double hz = 0;
    double rms = 0;
};
inline Tone Measure(const std::vector<int16_t>& s, size_t from, size_t to) {
    Tone t;
    if (to > s.size()) to = s.size();
    if (from + 2 >= to) return t;
    int crossings = 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(s[i]) * s[i];
        if (i > from && ((s[i - 1] < 0) != (s[i] < 0))) ++crossings;
    }
    const double seconds = double(to - from) / 44100.0;
    t.hz = crossings / 2.0 / seconds;
    t.rms = std::sqrt(sum / double(to - from));
    return t;
}

// The headers of every frame of an MPEG file without tags, read by walking the
// frame lengths; empty when a frame does not start where the previous one ends.
inline std::vector<uint32_t> FrameHeaders(const std::string& path) {
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    std::vector<uint32_t> headers;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const uint32_t h = CMP3Info::HeaderValue(&bytes[pos]);
        if (!CMP3Info::IsLayer3Pattern(h)) return {};
        const int version = CMP3Info::VersionCode(h);
        const int kbps = CMP3Info::BitrateKbps(version, 3, CMP3Info::BitrateIndex(h));
        const int rate = CMP3Info::SampleRateHz(version, CMP3Info::SampleRateIndex(h));
        if (kbps == 0 || rate == 0) return {};
        const int samples = CMP3Info::SamplesPerFrame(version, 3);
        const size_t length = size_t(samples / 8 * kbps * 1000 / rate + CMP3Info::PaddingBit(h));
        headers.push_back(h);
        pos += length;
    }
    return pos == bytes.size() ? headers : std::vector<uint32_t>();
}

// Whether the first frame is a Xing or Info frame, or the empty frame that an
// encoder leaves for one (side information and the start of its data all zero).
inline bool HasXingFrame(const std::string& path) {
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const size_t n = std::min<size_t>(bytes.size(), 200);
    for (size_t i = 0; i + 4 <= n; ++i)
        if (!std::memcmp(&bytes[i], "Xing", 4) || !std::memcmp(&bytes[i], "Info", 4)) return true;
    return n >= 68 && std::all_of(bytes.begin() + 4, bytes.begin() + 68, [](uint8_t b) { return b == 0; });
}

}  // namespace rectest
