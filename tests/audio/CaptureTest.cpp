// SPDX-License-Identifier: GPL-3.0-or-later
// The capture source on the private sound server: devices, lines, the default
// line rules, the recording level on the source, and loopback capture.
#include <gtest/gtest.h>

#include <mutex>

#include "RecordingTestSupport.h"
#include "TestSupport.h"
#include "engine/formats/SourceRegistry.h"
#include "recording/PulseCapture.h"
#include "recording/Receiver.h"
#include "recording/RecorderEngine.h"

using namespace rectest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Each row isolates one step of the priority. In the first, "Line In" is flagged analog yet
// "Stereo Mix" is expected, so a playback-mix name outranks the flag. With no such name the analog
// line wins even though "Microphone" comes first, and with neither the first entry is taken. An
// empty list must give an empty name.
TEST(CaptureLines, TheDefaultLinePrefersWhatIsPlayedThenAnAnalogLineThenTheFirst) {
    struct Case {
        std::vector<std::string> lines;
        // Runs parallel to lines: the flag at an index describes the line at that index, so both
        // lists need the same length.
        std::vector<bool> analog;
        std::string want;
    };
    const Case cases[] = {
        {{"Microphone", "Line In", "Stereo Mix"}, {false, true, false}, "Stereo Mix"},
        {{"Microphone", "What U Hear"}, {false, false}, "What U Hear"},
        {{"Microphone", "WAVE-OUT MIX"}, {false, false}, "WAVE-OUT MIX"},
        {{"Microphone", "StereoMix 2"}, {false, false}, "StereoMix 2"},
        {{"Microphone", "Line In", "Headset"}, {false, true, false}, "Line In"},
        {{"Microphone", "Headset"}, {false, false}, "Microphone"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PulseCapture::ChooseDefaultLine(c.lines, c.analog), c.want);
}

// Values out of range are not clamped to the nearest end: 150 and 101 give 0, not 100.
TEST(CaptureLevel, ALevelOutsideZeroToHundredReachesTheCaptureAsZero) {
    PulseCapture capture;
    for (int level : {150, 101, -1}) {
        capture.Configure("d", "l", level, false);
        EXPECT_EQ(capture.GetLevel(), 0) << level;
    }
    // 100 is still in range. This also rules out a capture that reports 0 for everything.
    capture.Configure("d", "l", 100, false);
    EXPECT_EQ(capture.GetLevel(), 100);
}

TEST(CaptureDevices, TheSineSourceIsADeviceWithOneLineAndMonitorsAreNot) {
    REQUIRE_SOUND_SERVER();
    PulseCapture capture;
    const std::vector<std::string> devices = capture.GetDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front(), kSineDevice);
    for (const auto& d : devices) EXPECT_EQ(d.find("Monitor of"), std::string::npos) << d;
    EXPECT_EQ(capture.DefaultDevice(), kSineDevice);
    EXPECT_EQ(capture.GetLines(kSineDevice), std::vector<std::string>{"Input"});
    EXPECT_EQ(capture.DefaultLine(kSineDevice), "Input");
    EXPECT_TRUE(capture.HasLine(kSineDevice, "Input"));
    // A name that matches no device gives an empty result and does not fall back to the default
    // device's lines.
    EXPECT_TRUE(capture.GetLines("sine source at 440 hz").empty());
    EXPECT_TRUE(capture.DefaultLine("No Such Device").empty());
    EXPECT_TRUE(capture.HasLoopback());
}

// A receiver that only counts and keeps what it gets.
class Collector : public IReceiver {
public:
    Collector() { SetWriting(true); }
    void Finish() override {
        std::lock_guard<std::mutex> g(lock_);
        finished_ = true;
        SetState(kIdle);
    }
    bool Receive(const void* data, int64_t bytes, const CaptureFormat& format) override {
        std::lock_guard<std::mutex> g(lock_);
        // Finish sets the flag under the same lock, so a chunk delivered late is caught here. The
        // check is non-fatal and the chunk is still stored.
        EXPECT_FALSE(finished_) << "a chunk after the end of the capture";
        const auto* b = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), b, b + bytes);
        sizes_.push_back(bytes);
        format_ = format;
        return true;
    }
    int GetFormat() const override { return kMpeg; }
    int PreRecordedLength() const override { return 0; }
    void Reconfigure() override {}

    // Guards the fields below, which the capture fills while the test's own thread is running; the
    // test takes it too before reading them.
    std::mutex lock_;
    std::vector<uint8_t> bytes_;
    std::vector<int64_t> sizes_;
    CaptureFormat format_;
    bool finished_ = false;
};

// Gives pactl's raw text. Callers search it for a percentage with a leading space, so that " 30%"
// does not match inside "130%".
std::string SourceVolume(const std::string& source) {
    return testsupport::Run({"pactl", "get-source-volume", source}).out;
}

// Level tests change the shared sine source, and loopback tests listen to what
// everyone plays: the suites named *OnServer run alone.
TEST(LineLevelOnServer, TheLineIsCapturedInChunksOf100msAndTheLevelFollowsChanges) {
    REQUIRE_SOUND_SERVER();
    PulseCapture capture;
    Collector collector;
    capture.SetReceiver(&collector);
    capture.Configure(kSineDevice, "Input", 30, false);
    // Muted beforehand so that the later mute check proves the capture unmuted the source itself.
    testsupport::Run({"pactl", "set-source-mute", "sine", "1"});
    // Run occupies its thread until Stop is called, so the test keeps its own thread free to
    // change the level meanwhile.
    std::thread runner([&] { EXPECT_TRUE(capture.Run()); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return SourceVolume("sine").find(" 30%") != std::string::npos; }, 5000))
        << SourceVolume("sine");
    EXPECT_NE(testsupport::Run({"pactl", "get-source-mute", "sine"}).out.find("no"), std::string::npos)
        << "the line was not unmuted";
    capture.SetLevel(75);
    EXPECT_TRUE(testsupport::WaitFor([&] { return SourceVolume("sine").find(" 75%") != std::string::npos; }, 5000))
        << SourceVolume("sine");
    // Half a second leaves room for about five 100 ms chunks, above the three required below.
    Sleep(500);
    capture.Stop();
    runner.join();
    EXPECT_EQ(capture.GetState(), IAudioCapture::kIdle);
    std::lock_guard<std::mutex> g(collector.lock_);
    EXPECT_TRUE(collector.finished_);
    ASSERT_GE(collector.sizes_.size(), 3u);
    // 44100 frames/s * 2 channels * 2 bytes / 10 = 17640 bytes per 100 ms. The last chunk is
    // exempt because Stop may cut it short.
    for (size_t i = 0; i + 1 < collector.sizes_.size(); ++i) EXPECT_EQ(collector.sizes_[i], 17640);
    EXPECT_EQ(collector.format_.sampleRate, 44100u);
    EXPECT_EQ(collector.format_.channels, 2u);
    EXPECT_EQ(collector.format_.bytesPerSample, 2u);
    EXPECT_EQ(collector.format_.sampleKind, CaptureFormat::kInteger);
    // The source is shared with other tests, so its volume is put back to full.
    testsupport::Run({"pactl", "set-source-volume", "sine", "100%"});
}

TEST(LoopbackOnServer, WhatIsPlayedIsRecordedAndSilenceIsNot) {
    REQUIRE_SOUND_SERVER();
    if (!testsupport::HaveTool("paplay") || !testsupport::HaveTool("sox")) SKIP_MISSING() << "paplay or sox missing";
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.Path());
    const std::string tone = tmp.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(tone, 2.0, 44100, 2, 16, 1000.0));

    SourceRegistry sources;
    const SourcePtr held = sources.Create(kKindMpeg);  // outlives the recorder below
    RecorderSettings settings = SineSettings();
    settings.isStereoMixLine = true;  // "What You Hear"
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(settings));
    IFormatController* target = held.get();
    ASSERT_TRUE(engine.StartRecording(target));
    Sleep(1000);  // nothing plays: nothing may be written
    // The path stays empty until something is recorded, so it serves as the sign that silence was
    // left out.
    EXPECT_TRUE(target->GetInfo()->path.empty()) << "silence was recorded";
    // paplay returns once the tone has been played; the pause after it lets the tail reach the
    // recorder before the stop.
    ASSERT_EQ(testsupport::Run({"paplay", "--device=nullsink", tone}, 30).exitCode, 0);
    Sleep(500);
    engine.StopRecording();
    EXPECT_FALSE(engine.CaptureFailed());

    const std::string path = target->GetInfo()->path;
    ASSERT_FALSE(path.empty()) << "what was played was not recorded";
    const std::vector<int16_t> pcm = DecodeMono(path);
    // About the two seconds played, not the silence around them.
    EXPECT_NEAR(pcm.size() / 44100.0, 2.0, 0.5);
    // Only the middle half is measured, which keeps the edges of the recording out: for 88200
    // samples, from 22050 to 66150.
    const Tone heard = Measure(pcm, pcm.size() / 4, pcm.size() * 3 / 4);
    EXPECT_NEAR(heard.hz, 1000.0, 20.0);
    // A level floor, so that a faint signal which happens to have the right pitch does not pass.
    EXPECT_GT(heard.rms, 1000.0);
}

}  // namespace
