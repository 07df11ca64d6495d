// SPDX-License-Identifier: GPL-3.0-or-later
// Playing from the main window: Play and Stop on the button, the menu and
// Ctrl+P, the play cursor and the view following it, seeking by a click,
// the volume control, and editing the document that plays.
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "EditingTestSupport.h"
#include "MainWindowHarness.h"
#include "ui/Events.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

using guitest::MainWindowTest;
using guitest::Pump;
using guitest::PumpUntil;

namespace {

int PressCtrlP() {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'P';
    key.SetControlDown(true);
    return wxTheApp->FilterEvent(key);
}

class PlaybackWindowTest : public MainWindowTest {
protected:
    std::string PlayLabel() const {
        wxMenuItem* item = frame->GetCaption()->FindMenu("View")->FindItem(cmd::kPlay);
        return item ? item->GetItemLabel().utf8_string() : std::string();
    }
    std::string PlayTip() const { return frame->GetToolButton(cmd::kPlay)->GetToolTipText().utf8_string(); }
    bool LooksPlaying() const {
        return PlayLabel() == "Stop Playing\tCtrl+P" && PlayTip() == "Stop Playing (Ctrl+P)" &&
               frame->Playback().IsPositionTimerRunning();
    }
    bool LooksStopped() const {
        return PlayLabel() == "Play\tCtrl+P" && PlayTip() == "Play (Ctrl+P)" &&
               !frame->Playback().IsPositionTimerRunning();
    }
    int64_t Cursor() const { return static_cast<int64_t>(frame->GetView()->GetCursorPosition()); }
};

}  // namespace

// Ctrl+P plays from the cursor, the button and the menu item turn into Stop,
// the play cursor moves; Ctrl+P again stops and turns them back.
TEST_F(PlaybackWindowTest, CtrlPPlaysFromTheCursorAndStops) {
    OpenFiles({MakeWav("ten.wav", 10)});
    ASSERT_TRUE(LooksStopped());
    frame->GetView()->SetCursorPosition(2000);
    ASSERT_EQ(PressCtrlP(), 1);
    Player& player = frame->Playback().GetPlayer();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetStartPosition(), 2000);
    EXPECT_TRUE(LooksPlaying());
    EXPECT_FALSE(frame->GetView()->IsBlinking());
    // The play cursor leaves 2000 once the first 200 ms of output have gone by.
    EXPECT_TRUE(PumpUntil([&] { return Cursor() > 2100; }, 5000));
    EXPECT_LT(Cursor(), 6000);

    ASSERT_EQ(PressCtrlP(), 1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(LooksStopped());
    EXPECT_TRUE(frame->GetView()->IsBlinking());
    EXPECT_TRUE(prompt->messages.empty());
}

// At the end of the document the window sees the player idle and turns back to Play.
TEST_F(PlaybackWindowTest, TheEndOfTheDocumentTurnsTheButtonBack) {
    OpenFiles({MakeWav("short.wav", 1)});
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(LooksPlaying());
    EXPECT_TRUE(PumpUntil([&] { return LooksStopped(); }, 8000));
    EXPECT_FALSE(frame->Playback().GetPlayer().IsPlaying());
    // Within the last 300 ms nothing is played, and nothing is said.
    frame->GetView()->SetCursorPosition(900);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(LooksStopped());
    EXPECT_TRUE(prompt->messages.empty());
}

// A click in the view while playing moves playback there; the view scrolls
// along once the play cursor leaves it.
TEST_F(PlaybackWindowTest, AClickSeeksAndTheViewFollowsThePlayCursor) {
    OpenFiles({MakeWav("long.wav", 60)});
    WaveformViewState* state = frame->Panels().GetCurrent();
    state->SetZoom(10);  // 10 ms a pixel: a few seconds in view
    state->ApplyZoom();
    frame->GetView()->SetViewStart(0);
    state->UpdateGraph(false);
    const int64_t visible = frame->GetView()->GetVisibleLength();
    ASSERT_GT(visible, 1000);
    ASSERT_LT(visible, 20000);
    frame->GetView()->SetCursorPosition(static_cast<double>(visible - 300));
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(PumpUntil([&] { return frame->GetView()->GetViewStart() > 0; }, 5000))
        << "the play cursor left the view and the view stayed";
    EXPECT_GT(Cursor(), frame->GetView()->GetViewStart());
    EXPECT_LT(Cursor(), frame->GetView()->GetViewStart() + frame->GetView()->GetVisibleLength());

    wxCommandEvent seek(EVT_SEEK_PLAYBACK, wid::kView);
    seek.SetInt(40000);
    frame->GetView()->GetEventHandler()->ProcessEvent(seek);
    EXPECT_TRUE(frame->Playback().GetPlayer().IsPlaying());
    EXPECT_EQ(frame->Playback().GetPlayer().GetStartPosition(), 40000);
    EXPECT_TRUE(PumpUntil([&] { return Cursor() >= 40000; }, 5000));
    EXPECT_TRUE(LooksPlaying());
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    // Without playback a click only moves the cursor.
    frame->GetView()->GetEventHandler()->ProcessEvent(seek);
    EXPECT_FALSE(frame->Playback().GetPlayer().IsPlaying());
}

// Playback goes on through an edit of the playing document: the player plays
// its own copy of the list, whose sources it holds, so Delete, Undo, Paste and
// Trim neither stop it nor start it again from the edit.
TEST_F(PlaybackWindowTest, EditingWhilePlayingPlaysOn) {
    OpenFiles({MakeWav("ten.wav", 10)});
    frame->GetView()->SetCursorPosition(1000);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    Player& player = frame->Playback().GetPlayer();
    ASSERT_TRUE(PumpUntil([&] { return player.GetPosition() > 1500; }, 20000));
    const struct {
        const char* what;
        std::function<void()> edit;
        int64_t duration;
    } edits[] = {
        {"Delete behind the play position",
         [&] {
             Select(0, 1000);
             ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
         },
         9000},
        {"Undo", [&] { ASSERT_TRUE(frame->RunCommand(cmd::kUndo)); }, 10000},
        {"Paste",
         [&] {
             Select(8000, 1000);
             ASSERT_TRUE(frame->RunCommand(cmd::kCopy));
             frame->GetView()->SetCursorPosition(500);
             ASSERT_TRUE(frame->RunCommand(cmd::kPaste));
         },
         11000},
        {"Trim to a piece too short to play",
         [&] {
             Select(9000, 200);
             ASSERT_TRUE(frame->RunCommand(cmd::kTrim));
         },
         200},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        const int64_t before = player.GetPosition();
        e.edit();
        EXPECT_EQ(Duration(), e.duration);
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_TRUE(LooksPlaying());
        EXPECT_EQ(player.GetStartPosition(), 1000) << "playback started again";
        EXPECT_GE(player.GetPosition(), before) << "playback went back";
        EXPECT_TRUE(PumpUntil([&] { return player.GetPosition() > before + 300; }, 20000)) << "playback stalled";
    }
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(LooksStopped());
}

// Saving the playing document over its own file stops playback for the save (the
// player reads that file) and plays on from the cursor; opening another file,
// switching to another document and closing the one that plays stop it.
TEST_F(PlaybackWindowTest, SavingPlaysOnWhileOpeningSwitchingAndClosingStop) {
    const std::string path = MakeWav("save.wav", 10), other = MakeWav("other.wav", 10);
    OpenFiles({path});
    Select(0, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    frame->GetView()->SetCursorPosition(3000);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    ASSERT_TRUE(PumpUntil([&] { return Cursor() > 3000; }, 5000));
    ASSERT_TRUE(frame->RunCommand(cmd::kSave));
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_FALSE(Current()->IsModified());
    EXPECT_EQ(testsupport::FileSize(path), 44 + 8 * 44100 * 4);
    Player& player = frame->Playback().GetPlayer();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(LooksPlaying());
    EXPECT_GT(player.GetStartPosition(), 3000);
    EXPECT_EQ(player.GetStartPosition(), Cursor());

    DocumentList& documents = guitest::App().GetDocuments();
    const struct {
        const char* what;
        std::function<void()> act;
    } stops[] = {
        {"opening another file", [&] { OpenFiles({other}); }},
        {"choosing another document in the file list",
         [&] {
             frame->GetFileList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             Pump();
             ASSERT_EQ(Current(), documents.At(0));
         }},
        {"closing the document", [&] { ASSERT_TRUE(frame->RunCommand(cmd::kClose)); }},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.what);
        if (!player.IsPlaying()) {
            ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
        }
        ASSERT_TRUE(player.IsPlaying());
        c.act();
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_TRUE(LooksStopped());
    }
    EXPECT_EQ(documents.Count(), 1);
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
}

TEST_F(PlaybackWindowTest, TheVolumeControlReachesAPlayback) {
    OpenFiles({MakeWav("ten.wav", 10)});
    frame->GetVolume()->SetValue(0.3);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_DOUBLE_EQ(frame->Playback().GetPlayer().GetVolume(), 0.3);
    frame->GetVolume()->SetValue(0.6);
    wxCommandEvent changed(EVT_VOLUME_CHANGED, wid::kVolume);
    frame->GetVolume()->GetEventHandler()->ProcessEvent(changed);
    EXPECT_DOUBLE_EQ(frame->Playback().GetPlayer().GetVolume(), 0.6);
    EXPECT_TRUE(frame->Playback().GetPlayer().IsPlaying());
}

// Without a sound server Play says that playback cannot start, and the button turns back to Play.
TEST_F(PlaybackWindowTest, WithoutASoundServerPlayShowsWhyAndTurnsBack) {
    testsupport::ScopedEnv server("PULSE_SERVER", "unix:" + dir.File("no-such-server"));
    OpenFiles({MakeWav("ten.wav", 10)});
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(PumpUntil([&] { return LooksStopped(); }, 30000));
    EXPECT_FALSE(frame->Playback().GetPlayer().IsPlaying());
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to start a player thread.");
    EXPECT_EQ(prompt->messages[0].caption, "Message");
}

namespace {

// What the sound server plays, as its default sink's monitor gives it to parec:
// 44100 Hz stereo signed 16-bit, recorded from construction until Stop.
class MonitorCapture {
public:
    explicit MonitorCapture(const std::string& path)
        : path_(path),
          parec_({"/bin/sh", "-c",
                  "exec parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 "
                  "-d @DEFAULT_MONITOR@ > '" +
                      path + "'"},
                 {}, path + ".log") {}
    // Whether the monitor is being recorded (the first pieces arrived).
    bool Recording() {
        return testsupport::WaitFor([&] { return testsupport::FileSize(path_) > 4 * 4410 || !parec_.Running(); },
                                    10000) &&
               parec_.Running();
    }
    std::string Log() const {
        const std::vector<uint8_t> text = testsupport::ReadFileBytes(path_ + ".log");
        return std::string(text.begin(), text.end());
    }
    // The left channel and the right channel.
    std::pair<std::vector<int16_t>, std::vector<int16_t>> Stop() {
        parec_.Signal(SIGTERM);
        parec_.Wait(5000);
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path_);
        std::pair<std::vector<int16_t>, std::vector<int16_t>> channels;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            channels.first.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
            channels.second.push_back(static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8));
        }
        return channels;
    }

private:
    std::string path_;
    testsupport::ChildProcess parec_;
};

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The median level of the 10 ms blocks of [from, to): a dropout of a loaded sound
// server does not move it.
double MedianBlockRms(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::vector<double> blocks;
    for (size_t b = from; b + 441 <= to; b += 441) blocks.push_back(Rms(s, b, b + 441));
    if (blocks.empty()) return 0.0;
    std::nth_element(blocks.begin(), blocks.begin() + blocks.size() / 2, blocks.end());
    return blocks[blocks.size() / 2];
}

// 44100 over the median distance between upward zero crossings.
double Frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::vector<size_t> crossings;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(i);
    if (crossings.size() < 3) return 0.0;
    std::vector<size_t> gaps;
    for (size_t i = 1; i < crossings.size(); ++i) gaps.push_back(crossings[i] - crossings[i - 1]);
    std::vector<size_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    // Whole-sample gaps of a 44.1-sample period alternate 44 and 45: their mean is the
    // period. Gaps far from the median (a dropout of the sound server) are left out.
    double sum = 0.0;
    size_t count = 0;
    for (size_t g : gaps)
        if (std::abs(static_cast<double>(g) - median) <= 2.0) {
            sum += static_cast<double>(g);
            ++count;
        }
    return 44100.0 / (sum / static_cast<double>(count));
}

}  // namespace

// The display and the sound server are shared: ctest runs these tests while no other test runs.
class OnScreenPlayback : public PlaybackWindowTest {};

// A user opens a 1 kHz MP3 with Ctrl+O and plays it with Ctrl+P, real keys on the
// display: the sound server plays a 1 kHz tone at the file's level (the volume
// control at its top) on both channels, until Ctrl+P again stops it.
TEST_F(OnScreenPlayback, CtrlOThenCtrlPPlaysTheToneAndCtrlPStopsIt) {
    const std::string wav = dir.File("tone.wav"), mp3 = dir.File("tone.mp3"), decoded = dir.File("decoded.wav");
    ASSERT_TRUE(testsupport::MakeWav(wav, 8, 44100, 2, 16, 1000.0));
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "192", wav, mp3}).exitCode, 0);
    // The file's level, as mpg123 decodes it (interleaved: the left channel's level is the same).
    ASSERT_EQ(testsupport::Run({"mpg123", "-q", "-w", decoded, mp3}).exitCode, 0);
    const std::vector<int16_t> samples = testsupport::WaveSamples16(decoded);
    ASSERT_GT(samples.size(), 44100u * 2 * 7);
    const double fileLevel = Rms(samples, 44100, 44100 * 2 * 6);
    ASSERT_GT(fileLevel, 10000.0);
    frame->GetVolume()->SetValue(1.0);

    MonitorCapture capture(dir.File("monitor.raw"));
    ASSERT_TRUE(capture.Recording()) << "parec cannot record the sound server's monitor: " << capture.Log();

    wxUIActionSimulator input;
    const wxRect area = frame->GetView()->GetScreenRect();
    input.MouseMove(area.x + 40, area.y + area.height / 2);
    input.MouseClick();
    Pump(200);
    dialogs->openAnswer = {mp3};
    input.Char('o', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return Duration() > 7000; }, 10000)) << "Ctrl+O opened nothing";
    frame->GetView()->SetCursorPosition(0);
    input.Char('p', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return LooksPlaying(); }, 5000)) << "Ctrl+P did not start playback";
    // Played for 2.5 s of the file's 8 s, then stopped.
    ASSERT_TRUE(PumpUntil([&] { return Cursor() >= 2500; }, 10000));
    input.Char('p', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return LooksStopped(); }, 5000)) << "Ctrl+P again did not stop playback";
    EXPECT_FALSE(frame->Playback().GetPlayer().IsPlaying());
    Pump(1500);
    const auto [left, right] = capture.Stop();
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;

    // The tone is where the monitor is loud.
    const auto loud = [](int16_t v) { return std::abs(static_cast<int>(v)) > 4000; };
    const auto first = std::find_if(left.begin(), left.end(), loud);
    ASSERT_NE(first, left.end()) << "nothing was heard (" << left.size() << " frames recorded)";
    const size_t begin = static_cast<size_t>(first - left.begin());
    const size_t end =
        left.size() - static_cast<size_t>(std::find_if(left.rbegin(), left.rend(), loud) - left.rbegin());
    const double seconds = static_cast<double>(end - begin) / 44100;
    // About 2.5 s heard (a loaded sound server may drop or add a little); not the whole file.
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 5.0) << "playback went on after Ctrl+P";
    // The stretch heard: a 1 kHz tone at the file's level, the same on both channels.
    const size_t from = begin + 4410, to = end - 4410;
    ASSERT_GT(to, from + 22050);
    EXPECT_NEAR(Frequency(left, from, to), 1000.0, 10.0);
    EXPECT_NEAR(MedianBlockRms(left, from, to), fileLevel, fileLevel * 0.04);
    EXPECT_NEAR(MedianBlockRms(right, from, to), MedianBlockRms(left, from, to), fileLevel * 0.02);
    // After the stop the monitor stays silent.
    ASSERT_GT(left.size(), end + 22050) << "the recording ended with the tone";
    EXPECT_LT(Rms(left, end + 4410, left.size()), 50.0);
}

// A real click in the waveform while playing moves playback to the time under the pointer.
TEST_F(OnScreenPlayback, AClickInTheWaveformMovesPlaybackThere) {
    OpenFiles({MakeWav("ten.wav", 10)});
    frame->GetView()->SetCursorPosition(500);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    ASSERT_TRUE(PumpUntil([&] { return Cursor() > 500; }, 5000));
    WaveformView* view = frame->GetView();
    const int x = view->GetClientSize().GetWidth() * 3 / 4;
    const int64_t target = view->TimeAt(x);
    ASSERT_GT(target, 3000);
    ASSERT_LT(target, 9000);
    const wxPoint screen = view->ClientToScreen(wxPoint(x, view->GetClientSize().GetHeight() / 3));
    wxUIActionSimulator input;
    input.MouseMove(screen);
    input.MouseClick();
    Player& player = frame->Playback().GetPlayer();
    ASSERT_TRUE(PumpUntil([&] { return player.GetStartPosition() > 3000; }, 5000)) << "the click did not seek";
    EXPECT_NEAR(static_cast<double>(player.GetStartPosition()), static_cast<double>(target), view->GetMsPerPixel() + 1);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(LooksPlaying());
    // The play cursor goes on from there.
    EXPECT_TRUE(PumpUntil([&] { return Cursor() > player.GetStartPosition(); }, 5000));
}
