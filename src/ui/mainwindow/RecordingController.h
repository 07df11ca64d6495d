// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>

#include <wx/event.h>
#include <wx/timer.h>

#include "engine/formats/SourcePtr.h"
#include "ui/mainwindow/WindowContext.h"

class Document;
class MainWindow;
class RecordHotKey;
class TrayIcon;
class TrayNotice;

// Recording as the window shows it: start and stop from the menu, the tool bar, the
// tray icon and the hot key; the document that grows with the recording; the end of a
// recording; the tray icon, the notice in the corner of the screen and the preferences.
class RecordingController : public wxEvtHandler {
public:
    RecordingController(const WindowContext& context, MainWindow& window);
    ~RecordingController() override;

    // Stops pre-recording, hands the recorder the stored settings, stores what it
    // settled on (device and line it chose) and starts pre-recording when it is on.
    static void ApplyRecorderSettings(AppSettings& settings, RecorderEngine& recorder);

    bool IsRecording() const;
    // Recording, and the current document uses what the recording writes.
    bool IsRecordingTarget() const;
    // The document uses the source a running recording writes.
    bool UsesRecording(const Document* document) const;
    // Ctrl+Alt+R reaches the program from every window of the desktop.
    bool HasHotKey() const;
    const RecordHotKey* GetHotKey() const { return hotKey_.get(); }
    // Stops a running recording, else starts one; each way with or without the
    // notice in the corner of the screen (the hot key notes both, the tray icon the start).
    void ToggleRecording(bool stopNotice, bool startNotice);
    void StopRecording(bool notice);
    // While recording the volume control is the recording level (0..1).
    void SetLevel(double value);
    // The tray icon is shown while "CloseToTray" is on.
    void UpdateTrayIcon();
    // The preferences dialog, then its settings applied.
    void Preferences();
    TrayIcon* GetTrayIcon() const { return tray_.get(); }
    TrayNotice* GetBalloon() const { return balloon_; }
    // The window goes: the timer, the hot key, the tray icon and the notice go first.
    void Shutdown();

private:
    void StartRecording(bool notice);
    void EndRecording();
    // Says, once, that Ctrl+Alt+R does not work here; false when it works or was said.
    bool TellHotKeyProblem();
    void SetRecordLook(bool recording);
    // Every document showing the recording grows to its current length.
    void FollowRecording();
    void OnRecordingTimer(wxTimerEvent&);

    WindowContext context_;
    MainWindow& window_;
    wxTimer recordingTimer_;
    // The document made for the running recording, and where in the file it starts
    // (after the pre-recorded part): it has no segment until the file has audio.
    int recordingDocumentId_ = 0;
    int64_t recordingStart_ = 0;
    // The file the recorder writes into, held for as long as the recorder may
    // reach it (until the next recording), whether or not a document still uses it.
    SourcePtr recordingSource_;
    std::unique_ptr<TrayIcon> tray_;
    TrayNotice* balloon_ = nullptr;  // a top-level window of its own, destroyed with the main window
    std::unique_ptr<RecordHotKey> hotKey_;
    bool hotKeyProblemTold_ = false;  // once per run, at the first recording
};
