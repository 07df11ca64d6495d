// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "AudioTestSupport.h"
#include "TestSupport.h"
#include "engine/common/UserPrompt.h"
#include "playback/Player.h"
#include "playback/PlayerThread.h"

using audiotest::MonitorRecorder;
using audiotest::TestDocument;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// A sine tone: WAVE with sox, MPEG with sox and lame.
bool MakeTone(const std::string& path, double seconds, double frequency, int rate, int channels, int bits = 16,
              const std::vector<std::string>& lame = {}, double volume = 0.5) {
    const bool mp3 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    const std::string wav = mp3 ? path + ".wav" : path;
    std::vector<std::string> sox = {
        "sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", std::to_string(bits)};
    if (bits == 8) sox.insert(sox.end(), {"-e", "unsigned-integer"});
    sox.insert(sox.end(), {wav, "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol",
                           std::to_string(volume)});
    if (testsupport::Run(sox).exitCode != 0) return false;
    if (!mp3) return true;
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), lame.begin(), lame.end());
    argv.insert(argv.end(), {wav, path});
    const bool ok = testsupport::Run(argv).exitCode == 0;
    std::remove(wav.c_str());
    return ok;
}

bool WaitUntilDone(Player& player, int timeoutMs) {
    return testsupport::WaitFor([&] { return !player.IsPlaying(); }, timeoutMs);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What a playback made of: its recording, aligned with what the decoders give.
struct Heard {
    std::vector<StereoFrame> recorded, expected;
    audiotest::Alignment at;
};

Heard PlayAndRecord(Player& player, const std::vector<Segment>& segments, int64_t startMs = 0) {
    Heard h;
    MonitorRecorder recorder;
    EXPECT_TRUE(recorder.Ok()) << recorder.Error();
    if (!recorder.Ok()) return h;
    Pause(200);
    player.SetStartPosition(startMs);
    EXPECT_TRUE(player.Start());
    EXPECT_TRUE(WaitUntilDone(player, 20000));
    Pause(300);
    h.recorded = recorder.Stop();
    h.expected = audiotest::DecodeSegments(PlayerThread::SegmentsFrom(segments, startMs));
    const int64_t onset = audiotest::FirstLoud(h.recorded, 1000);
    EXPECT_GE(onset, 0) << "nothing was heard";
    if (onset >= 0) h.at = audiotest::Align(h.recorded, h.expected, onset - 3000, onset + 3000);
    return h;
}

// Output written to standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Release(); }
    std::string Release() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace

TEST(PlayerThread, PlaysFromTheStartOffsetAndSkipsShortSegments) {
    // Stand-ins that are never used, only told apart.
    const auto standIn = [](uintptr_t at) {
        return SourcePtr(reinterpret_cast<IFormatController*>(at), [](IFormatController*) {});
    };
    const SourcePtr a = standIn(0x10), b = standIn(0x20), c = standIn(0x30);
    struct Case {
        std::vector<Segment> segments;
        int64_t offset;
        std::vector<Segment> played;
    };
    const Case cases[] = {
        {{{a, 0, 1000}, {b, 0, 3000}}, 0, {{a, 0, 1000}, {b, 0, 3000}}},
        {{{a, 0, 1000}, {b, 0, 3000}}, 1500, {{b, 500, 2500}}},
        {{{a, 0, 1000}, {b, 0, 3000}}, 1000, {{b, 0, 3000}}},
        {{{a, 0, 1000}, {b, 0, 3000}}, -20, {{a, 0, 1000}, {b, 0, 3000}}},
        // Under 300 ms, whole or what is left after the offset, is not played.
        {{{a, 100, 200}, {b, 50, 1000}, {c, 0, 299}, {a, 7, 300}}, 0, {{b, 50, 1000}, {a, 7, 300}}},
        {{{a, 0, 1000}, {b, 0, 3000}}, 800, {{b, 0, 3000}}},
        {{{a, 0, 1000}, {b, 0, 3000}}, 3800, {}},
        {{{a, 0, 1000}}, 5000, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.offset);
        EXPECT_EQ(PlayerThread::SegmentsFrom(each.segments, each.offset), each.played);
    }
}

// Nothing playable from the start position: Start is false and says nothing.
TEST(Player, StartRefusesWhatCannotBePlayed) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("t.wav"), 2.0, 440, 44100, 2));
    FixedPrompt prompt;
    Player player(&prompt);
    EXPECT_FALSE(player.SetDocument(nullptr));
    EXPECT_FALSE(player.Start());

    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("t.wav")));
    ASSERT_EQ(doc.document.GetDuration(), 2000);
    ASSERT_TRUE(player.SetDocument(&doc.document));
    for (int64_t position : {1701, 1999, 2000, 999999}) {
        player.SetStartPosition(position);
        EXPECT_FALSE(player.Start()) << position;
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.GetPosition(), -1);
    }
    player.SetStartPosition(999999);
    EXPECT_EQ(player.GetStartPosition(), 2000);
    player.SetStartPosition(-5);
    EXPECT_EQ(player.GetStartPosition(), 0);

    // Only short pieces left after the position.
    TestDocument pieces;
    const SourcePtr t = pieces.Append(dir.File("t.wav"), 0, 1000);
    pieces.document.AppendSegment(t, 0, 250, false);
    pieces.document.AppendSegment(t, 0, 250, false);
    pieces.document.AppendSegment(t, 0, 250, false);
    ASSERT_TRUE(player.SetDocument(&pieces.document));
    player.SetStartPosition(900);
    EXPECT_FALSE(player.Start());
    EXPECT_EQ(prompt.messages, 0);
}

TEST(Player, HoldsTheVolumeToItsRange) {
    Player player;
    EXPECT_DOUBLE_EQ(player.GetVolume(), 0.75);
    player.SetVolume(1.5);
    EXPECT_DOUBLE_EQ(player.GetVolume(), 1.0);
    player.SetVolume(-1);
    EXPECT_DOUBLE_EQ(player.GetVolume(), 0.0);
    player.SetVolume(0.3);
    EXPECT_DOUBLE_EQ(player.GetVolume(), 0.3);
}

// Two MPEG sources and an 8-bit mono WAVE at 22050 Hz, back to back: what the
// sound server receives is the decoded document, at its level and speed.
TEST(PlayerOnServer, PlaysADocumentOfMixedSourcesAsDecoded) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("a.mp3"), 1.5, 1000, 44100, 2, 16, {"-b", "128"}));
    ASSERT_TRUE(MakeTone(dir.File("b.mp3"), 1.5, 600, 48000, 2, 16, {"-V", "2"}));
    ASSERT_TRUE(MakeTone(dir.File("c.wav"), 1.5, 330, 22050, 1, 8));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("a.mp3"), 200, 1000));
    ASSERT_TRUE(doc.Append(dir.File("b.mp3"), 300, 1000));
    ASSERT_TRUE(doc.Append(dir.File("c.wav"), 100, 1000));
    FixedPrompt prompt;
    Player player(&prompt);
    ASSERT_TRUE(player.SetDocument(&doc.document));
    player.SetVolume(1.0);
    const Heard h = PlayAndRecord(player, doc.document.GetSegments());
    ASSERT_GE(h.at.lag, 0);
    const size_t n = h.expected.size();
    EXPECT_NEAR(static_cast<double>(n), 3.0 * 44100, 3 * 1152);
    // Sample for sample what the decoders give, in windows of 25 ms. The sound
    // server of a loaded test machine drops a little now and then; a segment
    // played wrong would leave a third of the windows unmatched.
    EXPECT_GT(audiotest::MatchedShare(h.recorded, h.expected, h.at.lag, 1102), 0.75);
    // Each source at its own level and pitch: the WAVE segment neither doubled nor halved.
    const auto lag = static_cast<size_t>(h.at.lag);
    const struct { double frequency; } seconds[] = {{1000}, {600}, {330}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const size_t from = lag + i * 44100 + 4410, to = lag + (i + 1) * 44100 - 4410;
        const size_t efrom = i * 44100 + 4410, eto = (i + 1) * 44100 - 4410;
        EXPECT_NEAR(audiotest::MedianFrequency(h.recorded, from, to), seconds[i].frequency,
                    seconds[i].frequency * 0.01);
        EXPECT_NEAR(audiotest::MedianBlockRms(h.recorded, from, to) / audiotest::MedianBlockRms(h.expected, efrom, eto),
                    1.0, 0.03);
    }
    EXPECT_EQ(prompt.messages, 0);
}

// The volume scales what is heard, and a change reaches a running playback.
TEST(PlayerOnServer, TheVolumeScalesTheLevelAtOnce) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("t.wav"), 2.5, 500, 44100, 2));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("t.wav")));
    Player player;
    ASSERT_TRUE(player.SetDocument(&doc.document));
    player.SetVolume(1.0);
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.Ok()) << recorder.Error();
    Pause(200);
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(testsupport::WaitFor([&] { return player.GetPosition() >= 0; }, 20000));
    Pause(1200);
    player.SetVolume(0.5);
    EXPECT_TRUE(WaitUntilDone(player, 10000));
    Pause(300);
    const std::vector<StereoFrame> recorded = recorder.Stop();
    const int64_t onset = audiotest::FirstLoud(recorded, 1000);
    ASSERT_GE(onset, 0);
    const auto at = static_cast<size_t>(onset);
    const double full = audiotest::MedianBlockRms(recorded, at + 4410, at + 30000);
    const double half = audiotest::MedianBlockRms(recorded, at + 80000, at + 105000);
    EXPECT_NEAR(full, 0.5 * 32767 / std::sqrt(2.0), 500);
    EXPECT_NEAR(half / full, 0.5, 0.02);
}

// Stop ends the sound and the thread at once; a second Stop and a Player
// destroyed while playing are harmless.
TEST(PlayerOnServer, StopEndsPlaybackWithin200Ms) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("t.mp3"), 8.0, 700, 44100, 2, 16, {"-b", "192"}));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("t.mp3")));
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.Ok()) << recorder.Error();
    auto player = std::make_unique<Player>();
    ASSERT_TRUE(player->SetDocument(&doc.document));
    Pause(200);
    const auto started = Clock::now();
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(testsupport::WaitFor([&] { return player->GetPosition() >= 0; }, 20000));
    Pause(1000);
    const auto stopping = Clock::now();
    player->Stop();
    const auto stopped = Clock::now();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stopped - stopping).count(), 200);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetPosition(), -1);
    player->Stop();
    Pause(400);
    const std::vector<StereoFrame> recorded = recorder.Stop();
    // Heard no longer than the playback ran (10 ms blocks with sound, so that a
    // dropout of the sound server does not count).
    int loudBlocks = 0;
    for (size_t at = 0; at + 441 <= recorded.size(); at += 441)
        loudBlocks += audiotest::Rms(recorded, at, at + 441) > 3000;
    EXPECT_GT(loudBlocks, 50);
    EXPECT_LT(loudBlocks * 10.0,
              std::chrono::duration_cast<std::chrono::milliseconds>(stopped - started).count() + 30.0);

    ASSERT_TRUE(player->Start());
    const auto destroying = Clock::now();
    player.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - destroying).count(), 5000);
}

// The last frames of a document reach the speaker: the stream ends only after
// them. A quiet tone before the loud last one marks where the last one starts
// in the recording (the sound server may swallow the start of a stream).
TEST(PlayerOnServer, TheEndOfADocumentIsHeard) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("quiet.wav"), 0.5, 440, 44100, 2, 16, {}, 0.05));
    ASSERT_TRUE(MakeTone(dir.File("loud.wav"), 1.0, 1000, 44100, 2, 16, {}, 0.5));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("quiet.wav")));
    ASSERT_TRUE(doc.Append(dir.File("loud.wav")));
    Player player;
    ASSERT_TRUE(player.SetDocument(&doc.document));
    player.SetVolume(1.0);
    const Heard h = PlayAndRecord(player, doc.document.GetSegments());
    const int64_t start = audiotest::FirstLoud(h.recorded, 8000);
    ASSERT_GT(start, 0);
    const int64_t heard = audiotest::EndOfLoud(h.recorded, 8000) - start;
    EXPECT_GE(heard, 44100 - 20) << "the last " << (44100 - heard) * 1000 / 44100 << " ms are missing";
}

// The position: -1 before the stream runs, the start offset for its first
// 200 ms, then the time played; -1 again at the end. A new start position
// restarts a running playback there.
TEST(PlayerOnServer, ThePositionFollowsThePlaybackAndASeekRestartsIt) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("t.mp3"), 4.0, 440, 44100, 2, 16, {"-b", "128"}));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("t.mp3")));
    Player player;
    ASSERT_TRUE(player.SetDocument(&doc.document));
    EXPECT_EQ(player.GetPosition(), -1);
    player.SetStartPosition(1500);
    ASSERT_TRUE(player.Start());
    EXPECT_TRUE(player.IsPlaying());
    int64_t first = -1;
    ASSERT_TRUE(testsupport::WaitFor([&] { return (first = player.GetPosition()) >= 0; }, 20000));
    const auto seen = Clock::now();
    EXPECT_EQ(first, 1500);
    Pause(1000);
    const int64_t later = player.GetPosition();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - seen).count();
    // The stream started up to 200 ms before the first value was seen.
    EXPECT_GE(later, 1500 + elapsed - 200 - 50);
    EXPECT_LE(later, 1500 + elapsed + 50);

    player.SetStartPosition(500);
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(testsupport::WaitFor([&] { return (first = player.GetPosition()) >= 0; }, 20000));
    EXPECT_EQ(first, 500);
    EXPECT_TRUE(WaitUntilDone(player, 10000));
    EXPECT_EQ(player.GetPosition(), -1);
}

// Without a sound server there is no output device: the playback ends at
// once with a message for the user, and nothing of ALSA's or JACK's probing
// reaches the terminal.
TEST(Player, WithoutASoundServerPlaybackEndsWithAMessage) {
    TempDir dir;
    ASSERT_TRUE(MakeTone(dir.File("t.wav"), 2.0, 440, 44100, 2));
    TestDocument doc;
    ASSERT_TRUE(doc.Append(dir.File("t.wav")));
    testsupport::ScopedEnv server("PULSE_SERVER", "unix:" + dir.File("no-such-server"));
    FixedPrompt prompt;
    StderrCapture capture(dir.File("stderr.txt"));
    std::vector<std::string> messages;
    {
        Player player(&prompt);
        ASSERT_TRUE(player.SetDocument(&doc.document));
        player.Start();
        EXPECT_TRUE(WaitUntilDone(player, 30000));
        EXPECT_EQ(player.GetPosition(), -1);
        messages = player.TakeMessages();
        EXPECT_TRUE(player.TakeMessages().empty());
    }
    const std::string written = capture.Release();
    EXPECT_EQ(messages, std::vector<std::string>{"Unable to start a player thread."});
    EXPECT_EQ(prompt.messages, 0);
    EXPECT_EQ(written, "");
}
