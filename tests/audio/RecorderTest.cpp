// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder against the private sound server: line capture of the sine
// source into growing MP3 files, pre-recording, settings resolution, and what
// happens without a sound server.
#include <gtest/gtest.h>

#include "RecordingTestSupport.h"
#include "TestSupport.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/SourceRegistry.h"
#include "recording/AudioCapture.h"
#include "recording/MP3Receiver.h"
#include "recording/RecorderEngine.h"

using namespace rectest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Each test records into a folder of its own.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_SOUND_SERVER(); }
    TempDir tmp_;
    ScopedEnv tmpdir_{"TMPDIR", tmp_.Path()};
    SourceRegistry sources_;
    // The targets a test made: held for as long as the fixture, as the recorder needs them.
    std::vector<SourcePtr> targets_;
    IFormatController* NewTarget(FormatKind kind = kKindMpeg) {
        targets_.push_back(sources_.Create(kind));
        return targets_.back().get();
    }
};

TEST_F(Recorder, ThreeSecondsOfTheSineSourceBecomeAConstantBitrateMp3WithTheTone) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings(128)));
    EXPECT_TRUE(engine.EncoderError().empty());
    IFormatController* target = NewTarget();
    ASSERT_TRUE(engine.StartRecording(target));
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_FALSE(engine.IsPreRecording());
    EXPECT_EQ(engine.GetTarget(), target);
    EXPECT_EQ(engine.PreRecordedLength(), 0);
    Sleep(3000);
    engine.StopRecording();
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_FALSE(engine.CaptureFailed());

    const std::string path = target->GetInfo()->path;
    ASSERT_FALSE(path.empty()) << "the target never opened the recording";
    EXPECT_EQ(path.rfind(tmp_.Path() + "/QIR", 0), 0u) << path;

    const std::vector<uint32_t> headers = FrameHeaders(path);
    ASSERT_GT(headers.size(), 50u) << "not a plain run of whole frames";
    for (uint32_t h : headers) {
        ASSERT_EQ(CMP3Info::VersionCode(h), 3);  // MPEG-1
        ASSERT_EQ(CMP3Info::BitrateKbps(3, 3, CMP3Info::BitrateIndex(h)), 128);
        ASSERT_EQ(CMP3Info::SampleRateHz(3, CMP3Info::SampleRateIndex(h)), 44100);
        ASSERT_EQ(CMP3Info::ChannelMode(h), 1);    // joint stereo
        ASSERT_EQ(CMP3Info::ProtectionBit(h), 1);  // no CRC
        ASSERT_EQ(CMP3Info::CopyrightBit(h), 1);
        ASSERT_EQ(CMP3Info::OriginalBit(h), 1);
        ASSERT_EQ(CMP3Info::PrivateBit(h), 1);
    }
    EXPECT_FALSE(HasXingFrame(path));
    ExpectCapturedAbout(headers.size() * 1152 / 44100.0, 3.0);

    const std::vector<int16_t> pcm = DecodeMono(path);
    const Tone tone = Measure(pcm, pcm.size() / 4, pcm.size() * 3 / 4);
    EXPECT_NEAR(tone.hz, 440.0, 10.0);
    EXPECT_GT(tone.rms, 1000.0);

    // The target followed the file, with one waveform point per frame.
    auto* mp3 = dynamic_cast<Mp3Controller*>(target);
    target->Refresh();
    EXPECT_EQ(target->GetInfo()->validFrameCount, static_cast<int>(headers.size()));
    EXPECT_EQ(mp3->GetPreDecoder().GetStep(), 1);
    EXPECT_EQ(mp3->GetPreDecoder().GetPointCount(), static_cast<int64_t>(headers.size()));
    const GraphPoint middle = mp3->GetPreDecoder().GetPoint(mp3->GetPreDecoder().GetPointCount() / 2);
    EXPECT_GT(middle.high - middle.low, 100) << "the tone is not in the waveform";
}

// The window reads the growing target's length on its own thread while the
// capture thread's chunks extend it: the length is handed over under the
// receiver's lock (scripts/check-threads reports a read without it).
TEST_F(Recorder, TheLengthIsHandedOverWhileTheTargetGrows) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings(128)));
    IFormatController* target = NewTarget();
    EXPECT_EQ(engine.RecordedLength(), 0);
    ASSERT_TRUE(engine.StartRecording(target));
    int64_t last = 0;
    for (int i = 0; i < 125; ++i) {  // 2.5 s, as often as the window's timer and more
        const int64_t now = engine.RecordedLength();
        EXPECT_GE(now, last) << "the length went back";
        last = now;
        Sleep(20);
    }
    engine.StopRecording();
    EXPECT_GT(last, 1000);
    const int64_t frames = static_cast<int64_t>(FrameHeaders(target->GetInfo()->path).size());
    EXPECT_NEAR(engine.RecordedLength(), frames * 1152 * 1000 / 44100, 100);
}

TEST_F(Recorder, ThirtyTwoKilobitsGiveMpeg2Frames) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings(32)));
    IFormatController* target = NewTarget();
    ASSERT_TRUE(engine.StartRecording(target));
    Sleep(2500);
    engine.StopRecording();
    const std::vector<uint32_t> headers = FrameHeaders(target->GetInfo()->path);
    ASSERT_FALSE(headers.empty());
    for (uint32_t h : headers) {
        ASSERT_EQ(CMP3Info::VersionCode(h), 2);  // MPEG-2
        ASSERT_EQ(CMP3Info::BitrateKbps(2, 3, CMP3Info::BitrateIndex(h)), 32);
        ASSERT_EQ(CMP3Info::SampleRateHz(2, CMP3Info::SampleRateIndex(h)), 22050);
    }
    ExpectCapturedAbout(headers.size() * 576 / 22050.0, 2.5);
}

TEST_F(Recorder, PreRecordingPutsItsLimitBeforeTheStartAndGoesOnAfterTheStop) {
    RecorderSettings settings = SineSettings();
    settings.usePreRecording = true;
    settings.preRecordLength = 1500;  // milliseconds
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(settings));
    ASSERT_TRUE(engine.StartPreRecording());
    EXPECT_TRUE(engine.IsPreRecording());
    EXPECT_FALSE(engine.IsRecording());
    Sleep(4500);  // three times the limit: the buffer has dropped its oldest chunks

    IFormatController* first = NewTarget();
    ASSERT_TRUE(engine.StartRecording(first));
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_TRUE(engine.IsPreRecording());
    // The file begins with the buffer, which the target opened at once.
    EXPECT_NEAR(engine.PreRecordedLength(), 1500, 150);
    {
        auto lock = engine.LockTarget();  // the capture thread grows the target
        EXPECT_NEAR(first->GetInfo()->durationMs, 1500, 150);
    }
    const int preRecorded = engine.PreRecordedLength();
    Sleep(2500);
    engine.StopRecording();
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_TRUE(engine.IsPreRecording()) << "pre-recording must go on after the recording";
    const std::string firstPath = first->GetInfo()->path;
    // Started in the middle of the source's two-second blocks: one or two of them came.
    const double after = FrameHeaders(firstPath).size() * 1152 / 44100.0 - preRecorded / 1000.0;
    EXPECT_GT(after, 1.7);
    EXPECT_LT(after, 4.3);
    const std::vector<int16_t> pcm = DecodeMono(firstPath);
    EXPECT_NEAR(Measure(pcm, 4410, pcm.size() / 2).hz, 440.0, 10.0) << "the pre-recorded part is not the tone";

    // A second recording starts with the buffer again, in a file of its own.
    IFormatController* second = NewTarget();
    ASSERT_TRUE(engine.StartRecording(second));
    EXPECT_NEAR(engine.PreRecordedLength(), 1500, 150);
    EXPECT_NE(second->GetInfo()->path, firstPath);

    // Both on: stopping pre-recording leaves the recording running.
    engine.StopPreRecording();
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_FALSE(engine.IsPreRecording());
    engine.StopRecording();
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_FALSE(engine.IsPreRecording());
    EXPECT_FALSE(engine.CaptureFailed());
}

TEST_F(Recorder, DeviceAndLineAreResolvedAndWrittenBack) {
    struct Case {
        const char* what;
        std::string device, line;
        bool stereoMix;
        std::string wantDevice, wantLine;
        bool wantStereoMix;
    };
    const Case cases[] = {
        {"exact names stay", kSineDevice, "Input", false, kSineDevice, "Input", false},
        // Letter case counts: the stored name is not the device, so the first device is taken.
        {"other letter case", "sine source at 440 hz", "Input", false, kSineDevice, "Input", false},
        {"no device stored", "", "Input", false, kSineDevice, "Input", false},
        {"unknown device", "No Such Microphone", "Input", false, kSineDevice, "Input", false},
        // A line the device lacks: with loopback available, "What You Hear" is recorded.
        {"unknown line", kSineDevice, "Line In", false, kSineDevice, "Line In", true},
    };
    RecorderEngine engine;
    ASSERT_TRUE(engine.HasLoopback());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderSettings s = SineSettings();
        s.inputDeviceName = c.device;
        s.inputLineName = c.line;
        s.isStereoMixLine = c.stereoMix;
        ASSERT_TRUE(engine.ApplySettings(s));
        EXPECT_EQ(engine.GetSettings().inputDeviceName, c.wantDevice);
        EXPECT_EQ(engine.GetSettings().inputLineName, c.wantLine);
        EXPECT_EQ(engine.GetSettings().isStereoMixLine, c.wantStereoMix);
    }
    EXPECT_FALSE(engine.Capture().HasDevice("sine source at 440 hz"));
}

TEST_F(Recorder, ARecordFormatOtherThanMpegCannotRecord) {
    RecorderSettings s = SineSettings();
    s.recordFormat = 1;
    RecorderEngine engine;
    EXPECT_FALSE(engine.ApplySettings(s));
    EXPECT_FALSE(engine.StartRecording(NewTarget()));
    EXPECT_FALSE(engine.StartPreRecording());
    EXPECT_EQ(engine.PreRecordedLength(), -1);
}

TEST_F(Recorder, OnlyAnMpegControllerIsATarget) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings()));
    EXPECT_FALSE(engine.StartRecording(NewTarget(kKindWave)));
    EXPECT_FALSE(engine.StartRecording(nullptr));
    EXPECT_FALSE(engine.IsRecording());
}

TEST_F(Recorder, ARecordingFileThatCannotBeCreatedRefusesTheStart) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings()));
    ScopedEnv nowhere("TMPDIR", tmp_.File("missing/folder"));
    EXPECT_FALSE(engine.StartRecording(NewTarget()));
    EXPECT_FALSE(engine.IsRecording());
}

TEST_F(Recorder, StoppingAtOnceLeavesNoEmptyFileAndTheNextRecordingWorks) {
    RecorderEngine engine;
    ASSERT_TRUE(engine.ApplySettings(SineSettings()));
    ASSERT_TRUE(engine.StartRecording(NewTarget()));
    engine.StopRecording();  // before any chunk arrived
    EXPECT_FALSE(engine.IsRecording());
    for (const std::string& name : testsupport::FilesIn(tmp_.Path()))
        EXPECT_GT(testsupport::FileSize(tmp_.File(name)), 0) << name << " is an empty leftover";

    IFormatController* target = NewTarget();
    ASSERT_TRUE(engine.StartRecording(target));
    Sleep(2500);
    engine.StopRecording();
    ExpectCapturedAbout(FrameHeaders(target->GetInfo()->path).size() * 1152 / 44100.0, 2.5);
}

// Without a sound server nothing can be recorded, and nothing waits long for it.
TEST(RecorderWithoutServer, CannotRecordAndSaysSoQuickly) {
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.Path());
    ScopedEnv server("PULSE_SERVER", "unix:" + tmp.File("no-such-socket"));
    SourceRegistry sources;
    const SourcePtr held = sources.Create(kKindMpeg);
    RecorderEngine engine;
    EXPECT_TRUE(engine.GetDevices().empty());
    EXPECT_FALSE(engine.HasLoopback());
    EXPECT_TRUE(engine.ApplySettings(RecorderSettings()));  // the encoder is there; the input is not
    IFormatController* target = held.get();
    if (engine.StartRecording(target)) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return !engine.IsRecording(); }, 10000));
        engine.StopRecording();
    }
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_TRUE(engine.CaptureFailed());
    EXPECT_EQ(target->GetInfo()->durationMs, 0);
    EXPECT_TRUE(testsupport::FilesIn(tmp.Path()).empty());
}

}  // namespace
