// Playing from the main window: Play and Stop on the button, the menu and
// Ctrl+P, the play cursor and the view following it, seeking by a click,
// the volume control, and editing the document that plays.
#include <wx/menu.h>

#include "MainWindowHarness.h"
#include "ui/Events.h"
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
               frame->IsPositionTimerRunning();
    }
    bool LooksStopped() const {
        return PlayLabel() == "Play\tCtrl+P" && PlayTip() == "Play (Ctrl+P)" && !frame->IsPositionTimerRunning();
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
    Player& player = frame->GetPlayer();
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
    EXPECT_FALSE(frame->GetPlayer().IsPlaying());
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
    GraphViewState* state = frame->GetCurrent();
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
    EXPECT_TRUE(frame->GetPlayer().IsPlaying());
    EXPECT_EQ(frame->GetPlayer().GetStartPosition(), 40000);
    EXPECT_TRUE(PumpUntil([&] { return Cursor() >= 40000; }, 5000));
    EXPECT_TRUE(LooksPlaying());
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    // Without playback a click only moves the cursor.
    frame->GetView()->GetEventHandler()->ProcessEvent(seek);
    EXPECT_FALSE(frame->GetPlayer().IsPlaying());
}

// An edit of the playing document plays on from the cursor that the edit
// leaves; the player never plays the old segment list.
TEST_F(PlaybackWindowTest, EditingWhilePlayingPlaysOnFromTheEdit) {
    OpenFiles({MakeWav("ten.wav", 10)});
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    ASSERT_TRUE(PumpUntil([&] { return Cursor() > 0; }, 5000));
    Select(4000, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    EXPECT_EQ(Duration(), 8000);
    Player& player = frame->GetPlayer();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetStartPosition(), 4000);
    EXPECT_TRUE(LooksPlaying());

    // Undo leaves the cursor at the end of the stretch it put back.
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(Duration(), 10000);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetStartPosition(), Cursor());
    EXPECT_EQ(player.GetStartPosition(), 6000);

    // Trimmed to a piece too short to play: playback ends and the button turns back.
    Select(1000, 200);
    ASSERT_TRUE(frame->RunCommand(cmd::kTrim));
    EXPECT_EQ(Duration(), 200);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(LooksStopped());
}

TEST_F(PlaybackWindowTest, TheVolumeControlReachesAPlayback) {
    OpenFiles({MakeWav("ten.wav", 10)});
    frame->GetVolume()->SetValue(0.3);
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_DOUBLE_EQ(frame->GetPlayer().GetVolume(), 0.3);
    frame->GetVolume()->SetValue(0.6);
    wxCommandEvent changed(EVT_VOLUME_CHANGED, wid::kVolume);
    frame->GetVolume()->GetEventHandler()->ProcessEvent(changed);
    EXPECT_DOUBLE_EQ(frame->GetPlayer().GetVolume(), 0.6);
    EXPECT_TRUE(frame->GetPlayer().IsPlaying());
}

// Without a sound server Play says that playback cannot start, and the button turns back to Play.
TEST_F(PlaybackWindowTest, WithoutASoundServerPlayShowsWhyAndTurnsBack) {
    testsupport::ScopedEnv server("PULSE_SERVER", "unix:" + dir.File("no-such-server"));
    OpenFiles({MakeWav("ten.wav", 10)});
    ASSERT_TRUE(frame->RunCommand(cmd::kPlay));
    EXPECT_TRUE(PumpUntil([&] { return LooksStopped(); }, 30000));
    EXPECT_FALSE(frame->GetPlayer().IsPlaying());
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to start a player thread.");
    EXPECT_EQ(prompt->messages[0].caption, "Message");
}
