// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/PlaybackController.h"

#include <string>

#include <wx/menu.h>

#include "document/DocumentList.h"
#include "engine/editing/Engine.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/Events.h"
#include "view/WaveformViewState.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

// Ties the player to the window: Play toggles, StartPlaying begins at the view's cursor, and a 40
// ms timer copies the player's position back to that cursor. The timer also notices when playback
// has ended by itself and then runs the same StopPlaying as the command, so button, menu and
// cursor blinking go back by one path. Messages wait in the player until a tick or a stop shows
// them.
PlaybackController::PlaybackController(const WindowContext& context, MainWindow& window)
    : context_(context), window_(window), player_(&context_.prompt), positionTimer_(this, wid::kPositionTimer) {
    Bind(wxEVT_TIMER, &PlaybackController::OnPositionTimer, this, wid::kPositionTimer);
    window_.Bind(EVT_SEEK_PLAYBACK, &PlaybackController::OnSeekPlayback, this, wid::kView);
}

void PlaybackController::SetPlayLook(bool playing) {
    FlickFreeButton* button = window_.GetToolButton(cmd::kPlay);
    const std::string stem = playing ? "tb_stop_" : "tb_play_";
    SetButtonSkin(button, (stem + "normal").c_str(), (stem + "pressed").c_str(), (stem + "disabled").c_str(),
                  (stem + "hover").c_str());
    button->SetToolTip(playing ? "Stop Playing (Ctrl+P)" : "Play (Ctrl+P)");
    if (wxMenu* menu = window_.GetCaption()->FindMenu("View"))
        if (wxMenuItem* item = menu->FindItem(cmd::kPlay))
            item->SetItemLabel(playing ? "Stop Playing\tCtrl+P" : "Play\tCtrl+P");
}

void PlaybackController::Play() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (context_.engine.documents.Count() == 0 || !document) return;
    if (player_.IsPlaying()) {
        StopPlaying();
        return;
    }
    if (!player_.SetDocument(document)) return;
    StartPlaying();
}

void PlaybackController::StartPlaying() {
    WaveformViewState* current = window_.Panels().GetCurrent();
    const int64_t cursor = current->GetCursorPosition();
    // A cursor of -1 means none is set, so playback starts at 0.
    player_.SetStartPosition(cursor == -1 ? 0 : cursor);
    player_.SetVolume(window_.GetVolume()->GetValue());
    // Look, blinking and timer change only after a successful start, so a failed one leaves
    // nothing to undo.
    if (!player_.Start()) return;
    SetPlayLook(true);
    current->SetBlinking(false);
    positionTimer_.Start(40, wxTIMER_CONTINUOUS);
}

void PlaybackController::ShowPlayerMessages() {
    for (const std::string& text : player_.TakeMessages()) context_.Tell(wxString::FromUTF8(text));
}

void PlaybackController::StopPlaying() {
    // The timer stops first, so no tick follows the end. Messages are taken after Stop() to
    // include those that came up while stopping.
    positionTimer_.Stop();
    player_.Stop();
    ShowPlayerMessages();
    if (WaveformViewState* current = window_.Panels().GetCurrent()) current->SetBlinking(true);
    SetPlayLook(false);
}

void PlaybackController::OnPositionTimer(wxTimerEvent&) {
    ShowPlayerMessages();
    WaveformViewState* current = window_.Panels().GetCurrent();
    if (!current) {
        positionTimer_.Stop();
        return;
    }
    const int64_t position = player_.GetPosition();
    // A position of -1 alone does not end playback: while the player still plays, the tick is just
    // skipped and the timer goes on.
    if (position == -1) {
        if (!player_.IsPlaying()) StopPlaying();
        return;
    }
    current->SetCursorPosition(position);
    // Once the play cursor leaves the visible span, the view goes along with it.
    current->FollowCursor(false);
}

void PlaybackController::OnSeekPlayback(wxCommandEvent& event) {
    // A seek to -1 is no position and is ignored.
    if (player_.IsPlaying() && event.GetInt() != -1) player_.SetStartPosition(event.GetInt());
}
