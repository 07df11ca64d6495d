// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/RecordingController.h"

#include <algorithm>

#include <wx/menu.h>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/FileIo.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/formats/FormatController.h"
#include "platform/AppSettings.h"
#include "platform/RecordHotKey.h"
#include "recording/RecorderEngine.h"
#include "ui/TrayIcon.h"
#include "ui/TrayNotice.h"
#include "ui/dialogs/PreferenceDlg.h"
#include "ui/dialogs/UsePreRecordDlg.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

namespace {
// Carries a recording from start to end between the recorder, the documents and the window.
// StartRecording opens an empty document, gives the recorder an MPEG source as its target and
// starts a one-shot timer; while the recorder runs, a tick has FollowRecording stretch the
// segments that use the target and then starts the timer again. StopRecording stops the recorder
// but leaves the window's return to normal to the next tick, which finds the recorder idle and
// calls EndRecording. The target can grow at the same time, so its length is read under
// LockTarget().
constexpr int kTimerMs = 100;
constexpr int kNoticeMs = 3000;
constexpr int kHotKeyNoticeMs = 8000;  // read once, so a little longer

}  // namespace

RecordingController::RecordingController(const WindowContext& context, MainWindow& window)
    : context_(context), window_(window), recordingTimer_(this, wid::kRecordingTimer) {
    Bind(wxEVT_TIMER, &RecordingController::OnRecordingTimer, this, wid::kRecordingTimer);
    // A plain pointer: Shutdown lets go of it through Destroy() and clears it.
    balloon_ = new TrayNotice();
    tray_ = std::make_unique<TrayIcon>(&window_);
    UpdateTrayIcon();
    // Pressed on the hot key's own thread (or the GUI thread); handled here on the window's.
    hotKey_ = std::make_unique<RecordHotKey>([this] { window_.CallAfter([this] { ToggleRecording(true, true); }); });
    // Closing a document that a recording writes stops the recording first.
    context_.engine.services.SetRecordingLink(
        {[this]() -> IFormatController* { return IsRecording() ? context_.recorder.GetTarget() : nullptr; },
         [this] { StopRecording(false); }});
}

RecordingController::~RecordingController() {
    Shutdown();
    // The services outlive this window: closing a document later must not call into it.
    context_.engine.services.SetRecordingLink({});
}

// Can run more than once, since the pointers are tested and cleared; the destructor calls it too.
// The timer stops first because a tick may end in EndRecording, which uses tray_.
void RecordingController::Shutdown() {
    recordingTimer_.Stop();
    hotKey_.reset();
    if (tray_) tray_->RemoveIcon();
    tray_.reset();
    if (balloon_) balloon_->Destroy();
    balloon_ = nullptr;
}

// Pre-recording is stopped while the settings change and started again only if they ask for it.
// The recorder's settings are read back after they are applied, so that the stored ones match what
// the recorder really uses.
void RecordingController::ApplyRecorderSettings(AppSettings& settings, RecorderEngine& recorder) {
    if (recorder.IsPreRecording()) recorder.StopPreRecording();
    recorder.ApplySettings(settings.GetRecorderSettings());
    settings.SetRecorderSettings(recorder.GetSettings());
    if (settings.GetRecorderSettings().usePreRecording) recorder.StartPreRecording();
}

bool RecordingController::IsRecording() const { return context_.recorder.IsRecording(); }

bool RecordingController::IsRecordingTarget() const {
    return IsRecording() && UsesRecording(window_.Panels().GetCurrentDocument());
}

// True for a document with a segment from the target, and also for the one the recording was
// started for. The id is needed at the beginning, when that document may have no segment yet. Once
// the recorder is idle the answer is false for every document.
bool RecordingController::UsesRecording(const Document* document) const {
    IFormatController* target = context_.recorder.GetTarget();
    return document && target && IsRecording() && (document->Uses(target) || document->GetId() == recordingDocumentId_);
}

bool RecordingController::HasHotKey() const { return hotKey_ && hotKey_->IsGlobal(); }

// The icon is shown only while closing to the tray is switched on; its look then follows the
// recorder.
void RecordingController::UpdateTrayIcon() {
    if (!tray_) return;
    if (!context_.settings.GetCloseToTray())
        tray_->RemoveIcon();
    else if (IsRecording())
        tray_->SetRecording();
    else
        tray_->SetIdle();
}

void RecordingController::ToggleRecording(bool stopNotice, bool startNotice) {
    if (IsRecording())
        StopRecording(stopNotice);
    else
        StartRecording(startNotice);
}

void RecordingController::StartRecording(bool notice) {
    RecorderEngine& recorder = context_.recorder;
    if (recorder.IsRecording()) {
        if (notice) balloon_->ShowBalloon(kNoticeMs, "Recording already started", "Press Ctrl+Alt+R to stop recording");
        return;
    }
    Document* document = context_.engine.documents.Open(std::string());
    if (!document) {
        context_.Tell("Unable to start recording. Error occured during empty file creation.");
        return;
    }
    DocumentPanels& panels = window_.Panels();
    panels.LeaveCurrentDocument();
    // The new document becomes the current one only if it got both a view state and a row in the
    // file list.
    if (panels.PrepareViewState(document) &&
        window_.GetFileList()->InsertRow(document->GetInfo(), document->GetId(), -1)) {
        panels.SwitchTo(document);
        window_.GetView()->Enable(true);
    }
    if (WaveformViewState* current = panels.GetCurrent()) current->SetZoom(100);
    const SourcePtr controller = context_.engine.registry.Create(kKindMpeg);
    // The recorder gets a bare pointer, so this member holds on to the source while ticks and
    // EndRecording still need it. Both compare it with GetTarget() before they touch any document.
    if (controller) recordingSource_ = controller;
    if (!controller) {
        context_.Tell("Unable to start recording. Error occured during empty file preparing.");
        return;
    }
    if (!recorder.StartRecording(controller.get())) {
        context_.Tell(
            "Unable to start recording. Perhaps there is no recording devices available, or in the settings "
            "selected inaccessible device.");
        return;
    }
    // Pre-recorded audio lies at the head of the target and is left out at first: with 5000 ms of
    // it, the document's segment starts at 5000 with length 0. A negative length counts as 0.
    const int64_t preRecorded = std::max(0, recorder.PreRecordedLength());
    const std::string fileName = FileNameOf(recorder.RecordingPath());
    {
        auto lock = recorder.LockTarget();  // the target may be opening the file meanwhile
        // The name is read before the append and set again after it, so the append cannot change
        // it. It also serves as the name if the recorder gives no file name.
        const std::string name = document->GetName();
        document->AppendSegment(controller, preRecorded, 0, false);  // kept once it has a length
        document->SetName(fileName.empty() ? name : fileName);
    }
    // FollowRecording and UsesRecording find the recording's own document by this id, even while
    // it has no segments.
    recordingDocumentId_ = document->GetId();
    recordingStart_ = preRecorded;
    panels.UpdateRow();
    if (context_.settings.GetCloseToTray()) tray_->SetRecording();
    SetRecordLook(true);
    VolumeCtrl* volume = window_.GetVolume();
    volume->SetMode(VolumeCtrl::kRecordingLevel);
    const RecorderSettings& settings = recorder.GetSettings();
    if (settings.isStereoMixLine && recorder.HasLoopback()) {
        // What is played is recorded as it is: no level applies.
        volume->SetValue(0.95);
        volume->Enable(false);
    } else {
        volume->SetValue(settings.recordLevel / 100.0);
    }
    // The hot key problem is tried first and is told even if no notice was asked for. When it is
    // shown, the start notice is left out, as both use the same balloon.
    if (!TellHotKeyProblem() && notice)
        balloon_->ShowBalloon(kNoticeMs, "Recording started", "Press Ctrl+Alt+R to stop recording");
    // A one-shot timer, started again at the end of a tick, so a slow tick cannot be overtaken by
    // the next one.
    recordingTimer_.StartOnce(kTimerMs);
    panels.LockEditing(true);
}

bool RecordingController::TellHotKeyProblem() {
    // Told once the way is known: a portal still deciding is told at a later recording.
    if (!hotKey_ || hotKeyProblemTold_ || HasHotKey() || hotKey_->GetWay() == RecordHotKey::Way::kPending) return false;
    // Set before the balloon is shown and not reset here, so the problem is told once and later
    // recordings get their usual notice.
    hotKeyProblemTold_ = true;
    const char* why = "Ctrl+Alt+R needs an X11 desktop or one that offers global shortcuts.";
    // The way is checked before the problem, so a key limited to X11 windows is described as such
    // whatever GetProblem() says. The text above stands if no case fits.
    if (hotKey_->GetWay() == RecordHotKey::Way::kX11WindowsOnly)
        why = "This desktop offers no global shortcuts: Ctrl+Alt+R works only while an X11 window has the focus.";
    else if (hotKey_->GetProblem() == RecordHotKey::Problem::kTaken)
        why = "Another program uses Ctrl+Alt+R.";
    else if (hotKey_->GetProblem() == RecordHotKey::Problem::kRefused)
        why = "The desktop did not give Corvella the shortcut Ctrl+Alt+R.";
    balloon_->ShowBalloon(kHotKeyNoticeMs, "No global hot key",
                          wxString(why) + " Stop recording with the Record button or the tray icon.");
    return true;
}

// Also called through the recording link, without a notice, when a document being recorded is
// closed. The timer must stay running: its next tick, about 100 ms away at most, does the work of
// EndRecording. If the recorder is already idle, only the editor and the notice are shown.
void RecordingController::StopRecording(bool notice) {
    RecorderEngine& recorder = context_.recorder;
    if (recorder.IsRecording()) recorder.StopRecording();
    window_.ShowEditor();
    if (notice) balloon_->ShowBalloon(kNoticeMs, "Recording stoped", "Press Ctrl+Alt+R to start recording");
}

void RecordingController::SetLevel(double value) {
    // The slider's fraction becomes a whole percentage with the rest cut off: 0.759 is kept as 75,
    // and StartRecording later shows it as 0.75.
    const int level = static_cast<int>(value * 100);
    context_.recorder.SetLevel(level);
    RecorderSettings recorder = context_.settings.GetRecorderSettings();
    recorder.recordLevel = level;
    context_.settings.SetRecorderSettings(recorder);
}

void RecordingController::SetRecordLook(bool recording) {
    if (FlickFreeButton* button = window_.GetToolButton(cmd::kRecord)) {
        const std::string stem = recording ? "tb_recordstop_" : "tb_record_";
        SetButtonSkin(button, (stem + "normal").c_str(), (stem + "pressed").c_str(), (stem + "disabled").c_str(),
                      (stem + "hover").c_str());
        button->SetToolTip(recording ? "Stop Recording (Ctrl+Alt+R)" : "Start Recording (Ctrl+Alt+R)");
        button->Refresh(false);
    }
    if (wxMenu* edit = window_.GetCaption()->FindMenu("Edit"))
        if (wxMenuItem* item = edit->FindItem(cmd::kRecord))
            item->SetItemLabel(recording ? "Stop Recording\tCtrl+Alt+R" : "Start Recording\tCtrl+Alt+R");
}

void RecordingController::FollowRecording() {
    RecorderEngine& recorder = context_.recorder;
    const SourcePtr target = recordingSource_;
    // Without this check, a recorder that has moved on to another target would have its lock taken
    // for a source it no longer writes.
    if (!target || recorder.GetTarget() != target.get()) return;
    auto lock = recorder.LockTarget();  // no chunk grows the target while its length is read
    const int64_t duration = target->GetInfo()->durationMs;
    DocumentList& documents = context_.engine.documents;
    // The recording's own document gets its segment once there is audio after its start.
    Document* own = documents.FindById(recordingDocumentId_);
    // With recordingStart_ at 5000, nothing happens until the target is longer than that; at 5300
    // the document gets a segment from 5000 with length 300. A document that already has segments
    // is left alone here.
    if (own && !own->Uses(target.get()) && own->Segments().empty() && duration > recordingStart_) {
        const std::string name = own->GetName();
        own->AppendSegment(target, recordingStart_, duration - recordingStart_, false);
        own->SetName(name);
    }
    // All open documents are walked, not only the recording's own, because a segment of the target
    // may have been put into others as well.
    for (int d = 0; d < documents.Count(); ++d) {
        Document* document = documents.At(d);
        const std::string name = document->GetName();
        bool changed = false;
        // The index moves on only past segments that need no change. This ends because a replaced
        // segment comes back with the current length and is then passed over.
        for (int i = 0; i < static_cast<int>(document->Segments().size());) {
            const Segment s = document->Segments()[static_cast<size_t>(i)];
            // Segments of the target are kept reaching from their start to its present end; a
            // start beyond that end gives 0, not a negative length.
            const int64_t length = std::max<int64_t>(0, duration - s.start);
            if (s.source != target || s.length == length) {
                ++i;
                continue;
            }
            // The grown segment goes to the end; the one now at i is looked at next.
            document->AppendSegment(target, s.start, length, false);
            document->RemoveSegmentAt(i);
            changed = true;
        }
        if (changed) document->SetName(name);
    }
}

void RecordingController::OnRecordingTimer(wxTimerEvent&) {
    RecorderEngine& recorder = context_.recorder;
    // An idle recorder ends the cycle here: the timer is not started again, so EndRecording runs
    // once for a recording.
    if (!recorder.IsRecording()) {
        EndRecording();
        return;
    }
    if (recorder.GetTarget()) {
        DocumentPanels& panels = window_.Panels();
        WaveformViewState* current = panels.GetCurrent();
        WaveformView* view = window_.GetView();
        // Measured before FollowRecording adds the new audio; afterwards, a view that stood at the
        // end would seem to be away from it.
        const int64_t n = current ? panels.PixelsToEnd() : 0;
        FollowRecording();
        if (current && UsesRecording(panels.GetCurrentDocument())) {
            current->ApplyZoom();
            // Less than 10 pixels from the end, the view scrolls along with the recording. A user
            // who has scrolled back to look at earlier audio is not pulled away.
            if (n < 10) {
                view->SetViewStart(std::max<int64_t>(0, view->GetTotalLength() - view->GetVisibleLength()));
                current->UpdateGraph(true);
            }
            view->Refresh(false);
            panels.UpdateRow();
        }
    }
    recordingTimer_.StartOnce(kTimerMs);
}

void RecordingController::EndRecording() {
    AppSettings& settings = context_.settings;
    RecorderEngine& recorder = context_.recorder;
    DocumentPanels& panels = window_.Panels();
    WaveformView* view = window_.GetView();
    if (settings.GetCloseToTray()) tray_->SetIdle();
    FollowRecording();  // what came after the last tick
    panels.LockEditing(false);
    SetRecordLook(false);
    VolumeCtrl* volume = window_.GetVolume();
    volume->SetMode(VolumeCtrl::kPlaybackVolume);
    volume->Enable(true);
    volume->SetValue(settings.GetVolume());
    // Null if the recorder's target is not the source started here; then neither the failure
    // message nor the question about pre-recorded audio appears.
    const SourcePtr target = recorder.GetTarget() == recordingSource_.get() ? recordingSource_ : nullptr;
    if (WaveformViewState* current = panels.GetCurrent()) {
        current->ApplyZoom();
        current->UpdateGraph(true);
        view->Refresh(false);
        panels.UpdateRow();
    }
    // A capture that did not end within the wait may still grow the target: its length under the lock.
    if (target && recorder.RecordedLength() == 0 && recorder.CaptureFailed()) {
        context_.Tell(
            "Unable to record. Perhaps there is no recording devices available, or in the settings selected "
            "inaccessible device.");
        return;
    }
    // The question makes sense only with pre-recording switched on and some audio caught before
    // the start.
    if (!target || !settings.GetRecorderSettings().usePreRecording || recorder.PreRecordedLength() <= 0) return;
    UsePreRecordDlg question(&window_);
    // With any answer but 1, the segments stay as they are, starting after the pre-recorded audio.
    if (question.ShowModal() != 1) return;
    DocumentList& documents = context_.engine.documents;
    for (int d = 0; d < documents.Count(); ++d) {
        Document* document = documents.At(d);
        if (!document->Uses(target.get())) continue;
        const std::string name = document->GetName();
        {
            auto lock = recorder.LockTarget();  // the segment takes the target's record
            // The whole segment list is replaced by one segment over the full target. With 5000 ms
            // pre-recorded and 20000 ms recorded after it, the segment from 5000 with length 20000
            // becomes one from 0 with length 25000. Clearing and appending share one lock, so the
            // length cannot change in between.
            document->ClearSegments();
            document->AppendSegment(target, 0, target->GetInfo()->durationMs, false);
        }
        document->SetName(name);
        if (document == panels.GetCurrentDocument()) {
            panels.GetCurrent()->ApplyZoom();
            // The document now begins with the pre-recorded audio, so the cursor goes to its new
            // start.
            view->SetCursorPosition(0);
            panels.GetCurrent()->UpdateGraph(true);
            view->Refresh(false);
            panels.UpdateRow();
        }
    }
}

void RecordingController::Preferences() {
    AppSettings& settings = context_.settings;
    PreferenceDlg dialog(&window_, wxColour(209, 213, 223), settings, context_.recorder);
    if (hotKey_) dialog.SetHotKeyText(wxString::FromUTF8(hotKey_->Describe()));
    // With any result but 1, the dialog's settings are not taken over, and neither the tray icon
    // nor the recorder is touched.
    if (dialog.ShowModal() != 1) return;
    settings = dialog.GetSettings();
    settings.Save();
    // Closing to the tray may have been switched on or off in the dialog, so the icon is brought
    // in line at once.
    UpdateTrayIcon();
    ApplyRecorderSettings(settings, context_.recorder);
}
