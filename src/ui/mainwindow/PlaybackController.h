// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/event.h>
#include <wx/timer.h>

#include "playback/Player.h"
#include "ui/mainwindow/WindowContext.h"

class MainWindow;

// Playback of the document on show: the Play command and its Stop look, the position
// timer that moves the view's cursor with what is heard, the view's seek requests and
// the player's volume.
class PlaybackController : public wxEvtHandler {
public:
    PlaybackController(const WindowContext& context, MainWindow& window);

    Player& GetPlayer() { return player_; }
    bool IsPlaying() const { return player_.IsPlaying(); }
    bool IsPositionTimerRunning() const { return positionTimer_.IsRunning(); }

    // The Play command: stops while playing, else plays the current document from the cursor.
    void Play();
    void StopPlaying();
    void SetVolume(double value) { player_.SetVolume(value); }
    // The window goes: no tick may come while its documents are closed.
    void Shutdown() { positionTimer_.Stop(); }

private:
    void StartPlaying();
    // Failures the player thread met (no sound output), shown once.
    void ShowPlayerMessages();
    void SetPlayLook(bool playing);
    void OnPositionTimer(wxTimerEvent&);
    void OnSeekPlayback(wxCommandEvent& event);

    WindowContext context_;
    MainWindow& window_;
    Player player_;
    wxTimer positionTimer_;
};
