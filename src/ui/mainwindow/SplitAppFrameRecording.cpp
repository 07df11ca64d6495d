// The main window's side of recording: start and stop from the menu, the tool
// bar, the tray icon and the hot key; the document that grows with the
// recording; the end of a recording; the tray icon, the notice and the preferences.
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "app/SplitApp.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/FileIo.h"
#include "engine/editing/DocumentServices.h"
#include "engine/formats/FormatController.h"
#include "platform/GlobalHotKey.h"
#include "recording/RecorderEngine.h"
#include "ui/TaskBarBaloon.h"
#include "ui/TrayIcon.h"
#include "ui/dialogs/PreferenceDlg.h"
#include "ui/dialogs/UsePreRecordDlg.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/SplitAppFrame.h"
#include "view/GraphView.h"
#include "view/GraphViewState.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

namespace {
// Recording is followed by polling on the window's side. StartRecording opens a document, hands
// the recorder a new target and arms a one-shot timer; OnRecordingTimer calls FollowRecording to
// stretch the segments over the new audio and arms the timer again. StopRecording stops only the
// engine, and the first tick that finds it stopped calls EndRecording, which puts the window back.
// recordingSource_, recordingDocumentId_ and recordingStart_ are set at the start and tie these
// steps together.
constexpr int kTimerMs = 100;
constexpr int kNoticeMs = 3000;
constexpr int kHotKeyNoticeMs = 8000;  // read once, so a little longer

}  // namespace

bool SplitAppFrame::IsRecording() const { return wxGetApp().GetRecorder().IsRecording(); }

bool SplitAppFrame::IsRecordingTarget() const { return IsRecording() && UsesRecording(GetCurrentDocument()); }

// The id test covers the recording's own document while it has no segment of the target yet, as
// happens when nothing was pre-recorded. Once the recorder stops the answer is false, even for a
// document that still holds the recorded audio.
bool SplitAppFrame::UsesRecording(const Document* document) const {
    IFormatController* target = wxGetApp().GetRecorder().GetTarget();
    return document && target && IsRecording() && (document->Uses(target) || document->GetId() == recordingDocumentId_);
}

bool SplitAppFrame::HasHotKey() const { return hotKey_ && hotKey_->Available(); }

// Must run before the first StartRecording, which uses balloon_ and tray_ without a null check.
// The tray icon is created before UpdateTrayIcon, which would otherwise return at once.
void SplitAppFrame::SetUpRecording() {
    Bind(wxEVT_TIMER, &SplitAppFrame::OnRecordingTimer, this, wid::kRecordingTimer);
    balloon_ = new TaskBarBaloon();
    tray_ = std::make_unique<TrayIcon>(this);
    UpdateTrayIcon();
    // Pressed on the hot key's own thread; handled here on the window's.
    hotKey_ = std::make_unique<GlobalHotKey>([this] { CallAfter([this] { ToggleRecording(true, true); }); });
    // Closing a document that a recording writes stops the recording first.
    services_->SetRecordingLink(
        {[this]() -> IFormatController* { return IsRecording() ? wxGetApp().GetRecorder().GetTarget() : nullptr; },
         [this] { StopRecording(false); }});
}

// With close-to-tray off the icon is removed even during a recording; the recording state matters
// only when the setting is on.
void SplitAppFrame::UpdateTrayIcon() {
    if (!tray_) return;
    if (!wxGetApp().GetSettings().GetCloseToTray())
        tray_->RemoveIcon();
    else if (IsRecording())
        tray_->SetRecording();
    else
        tray_->SetIdle();
}

void SplitAppFrame::ShowEditor() {
    Show(true);
    if (IsIconized()) Iconize(false);
    Raise();
}

// Only the flag of the branch taken counts: stopNotice when a recording runs, startNotice when
// none does.
void SplitAppFrame::ToggleRecording(bool stopNotice, bool startNotice) {
    if (IsRecording())
        StopRecording(stopNotice);
    else
        StartRecording(startNotice);
}

void SplitAppFrame::StartRecording(bool notice) {
    RecorderEngine& recorder = wxGetApp().GetRecorder();
    // Checked before a document is opened, so a second start leaves no empty document behind.
    if (recorder.IsRecording()) {
        if (notice) balloon_->ShowBalloon(kNoticeMs, "Recording already started", "Press Ctrl+Alt+R to stop recording");
        return;
    }
    Document* document = wxGetApp().GetDocuments().Open(std::string());
    if (!document) {
        ShowMessage("Unable to start recording. Error occured during empty file creation.");
        return;
    }
    // The old document is left before the switch. The switch itself waits until the new document
    // has both a view state and a row in the list.
    LeaveCurrentDocument();
    if (PrepareViewState(document) && fileList_->InsertRow(document->GetInfo(), document->GetId(), -1)) {
        SwitchTo(document);
        view_->Enable(true);
    }
    if (current_) current_->SetZoom(100);
    const SourcePtr controller = wxGetApp().GetSources().Create(kKindMpeg);
    // Keeps the source beyond this method, since the recorder is handed only the raw pointer.
    // FollowRecording and EndRecording later compare the recorder's target with it.
    if (controller) recordingSource_ = controller;
    if (!controller) {
        ShowMessage("Unable to start recording. Error occured during empty file preparing.");
        return;
    }
    if (!recorder.StartRecording(controller.get())) {
        ShowMessage(
            "Unable to start recording. Perhaps there is no recording devices available, or in the settings "
            "selected inaccessible device.");
        return;
    }
    // Pre-recorded audio sits at the front of the target, so its length is where the document's
    // segment starts. With 5000 ms pre-recorded and a target grown to 12000 ms, the document shows
    // 7000 ms from 5000. A negative length counts as 0.
    const int64_t preRecorded = std::max(0, recorder.PreRecordedLength());
    const std::string fileName = FileNameOf(recorder.RecordingPath());
    {
        auto lock = recorder.LockTarget();  // the target may be opening the file meanwhile
        // Read before the append and put back after it when the recorder gives no file name, so
        // the document's name does not depend on what the append does to it.
        const std::string name = document->GetName();
        document->AppendSegment(controller, preRecorded, 0, false);  // kept once it has a length
        document->SetName(fileName.empty() ? name : fileName);
    }
    // An id and not a pointer: if the document is closed meanwhile, the lookup in FollowRecording
    // finds nothing instead of using a dead object.
    recordingDocumentId_ = document->GetId();
    recordingStart_ = preRecorded;
    UpdateRow();
    if (wxGetApp().GetSettings().GetCloseToTray()) tray_->SetRecording();
    SetRecordLook(true);
    volume_->SetMode(VolumeCtrl::kRecordingLevel);
    const RecorderSettings& settings = recorder.GetSettings();
    if (settings.isStereoMixLine && recorder.HasLoopback()) {
        // What is played is recorded as it is: no level applies.
        volume_->SetValue(0.95);
        // EndRecording enables the control again, whichever branch was taken here.
        volume_->Enable(false);
    } else {
        // The setting is a percentage and the control takes a fraction: 80 becomes 0.8.
        volume_->SetValue(settings.recordLevel / 100.0);
    }
    // The hot key problem comes first and takes the place of the start notice, which would name a
    // key that does not work. It is told even when no notice was asked for.
    if (!TellHotKeyProblem() && notice)
        balloon_->ShowBalloon(kNoticeMs, "Recording started", "Press Ctrl+Alt+R to stop recording");
    // One shot per tick: the handler arms the next one when it has finished, so a slow update
    // cannot make ticks pile up.
    recordingTimer_.StartOnce(kTimerMs);
    LockEditing(true);
}

// Returns true only when it has shown its balloon, so the caller knows not to show another. The
// flag is set on the first telling, and later recordings then start with the usual notice.
bool SplitAppFrame::TellHotKeyProblem() {
    if (HasHotKey() || hotKeyProblemTold_) return false;
    hotKeyProblemTold_ = true;
    const bool taken = hotKey_ && hotKey_->GetProblem() == GlobalHotKey::Problem::kTaken;
    balloon_->ShowBalloon(kHotKeyNoticeMs, "No global hot key",
                          taken ? "Another program uses Ctrl+Alt+R. Stop recording with the Record button or the "
                                  "tray icon."
                                : "Ctrl+Alt+R works only on an X11 desktop. Stop recording with the Record button "
                                  "or the tray icon.");
    return true;
}

// Leaves the document, the buttons and the volume control as they are; the pending timer tick
// finds the recorder stopped and sees to them. The window is brought up and the notice shown even
// if nothing was being recorded.
void SplitAppFrame::StopRecording(bool notice) {
    RecorderEngine& recorder = wxGetApp().GetRecorder();
    if (recorder.IsRecording()) recorder.StopRecording();
    ShowEditor();
    if (notice) balloon_->ShowBalloon(kNoticeMs, "Recording stoped", "Press Ctrl+Alt+R to start recording");
}

void SplitAppFrame::SetRecordLook(bool recording) {
    if (FlickFreeButton* button = GetToolButton(cmd::kRecord)) {
        // The stem gives the four skin names, for example tb_recordstop_normal while recording and
        // tb_record_normal otherwise.
        const std::string stem = recording ? "tb_recordstop_" : "tb_record_";
        SetButtonSkin(button, (stem + "normal").c_str(), (stem + "pressed").c_str(), (stem + "disabled").c_str(),
                      (stem + "hover").c_str());
        button->SetToolTip(recording ? "Stop Recording (Ctrl+Alt+R)" : "Start Recording (Ctrl+Alt+R)");
        button->Refresh(false);
    }
    if (wxMenu* edit = caption_->FindMenu("Edit"))
        if (wxMenuItem* item = edit->FindItem(cmd::kRecord))
            item->SetItemLabel(recording ? "Stop Recording\tCtrl+Alt+R" : "Start Recording\tCtrl+Alt+R");
}

void SplitAppFrame::FollowRecording() {
    RecorderEngine& recorder = wxGetApp().GetRecorder();
    const SourcePtr target = recordingSource_;
    // Without this window's source as the recorder's current target there is no length to follow.
    if (!target || recorder.GetTarget() != target.get()) return;
    auto lock = recorder.LockTarget();  // no chunk grows the target while its length is read
    const int64_t duration = target->GetInfo()->durationMs;
    DocumentList& documents = wxGetApp().GetDocuments();
    // The recording's own document gets its segment once there is audio after its start.
    Document* own = documents.FindById(recordingDocumentId_);
    // With a start of 5000 and a duration of 5200 the first segment is 200 ms long; at exactly
    // 5000 it still waits. The document must be empty, so that content it already has is not added
    // to.
    if (own && !own->Uses(target.get()) && own->Segments().empty() && duration > recordingStart_) {
        const std::string name = own->GetName();
        own->AppendSegment(target, recordingStart_, duration - recordingStart_, false);
        own->SetName(name);
    }
    // Goes through all open documents, not just the recording's own, because another one may hold
    // a segment of the same target.
    for (int d = 0; d < documents.Count(); ++d) {
        Document* document = documents.At(d);
        const std::string name = document->GetName();
        bool changed = false;
        for (int i = 0; i < static_cast<int>(document->Segments().size());) {
            // A copy, because the append and the removal below change the vector and could leave a
            // reference dangling.
            const Segment s = document->Segments()[static_cast<size_t>(i)];
            // Each segment of the target reaches from its own start to the end of the recording. A
            // start beyond the present duration gives 0, not a negative length.
            const int64_t length = std::max<int64_t>(0, duration - s.start);
            // The equal-length test also ends the loop: a segment of 200 ms that should be 300 is
            // replaced by one of 300 at the end, which is passed over when i gets there.
            if (s.source != target || s.length == length) {
                ++i;
                continue;
            }
            // The grown segment goes to the end; the one now at i is looked at next.
            document->AppendSegment(target, s.start, length, false);
            // Index i still names the old segment, since the append adds behind it. i stays put
            // because the next segment moves into its place.
            document->RemoveSegmentAt(i);
            changed = true;
        }
        if (changed) document->SetName(name);
    }
}

void SplitAppFrame::OnRecordingTimer(wxTimerEvent&) {
    RecorderEngine& recorder = wxGetApp().GetRecorder();
    // However the recording stopped, it is noticed here. Returning without arming the timer ends
    // the chain of ticks, so EndRecording runs once.
    if (!recorder.IsRecording()) {
        EndRecording();
        return;
    }
    if (recorder.GetTarget()) {
        // Measured before FollowRecording lengthens the document; afterwards the end would have
        // moved away and the test below would misjudge where the user was.
        const int64_t n = current_ ? PixelsToEnd() : 0;
        FollowRecording();
        if (current_ && UsesRecording(GetCurrentDocument())) {
            current_->ApplyZoom();
            // The view follows the recording only if it was within 10 pixels of the end, so a user
            // who has scrolled back keeps their place.
            if (n < 10) {
                // While the whole document fits in the view the difference is negative, and the
                // view then starts at 0.
                view_->SetViewStart(std::max<int64_t>(0, view_->GetTotalLength() - view_->GetVisibleLength()));
                current_->UpdateGraph(true);
            }
            view_->Refresh(false);
            UpdateRow();
        }
    }
    recordingTimer_.StartOnce(kTimerMs);
}

void SplitAppFrame::EndRecording() {
    AppSettings& settings = wxGetApp().GetSettings();
    RecorderEngine& recorder = wxGetApp().GetRecorder();
    if (settings.GetCloseToTray()) tray_->SetIdle();
    FollowRecording();  // what came after the last tick
    LockEditing(false);
    SetRecordLook(false);
    volume_->SetMode(VolumeCtrl::kPlaybackVolume);
    volume_->Enable(true);
    volume_->SetValue(settings.GetVolume());
    // Null unless the recorder still reports this window's source, and then neither the failure
    // message nor the pre-recording question appears.
    const SourcePtr target = recorder.GetTarget() == recordingSource_.get() ? recordingSource_ : nullptr;
    if (current_) {
        current_->ApplyZoom();
        current_->UpdateGraph(true);
        view_->Refresh(false);
        UpdateRow();
    }
    // Both conditions are needed: a capture that failed after some audio had arrived keeps that
    // audio without this message.
    if (target && target->GetInfo()->durationMs == 0 && recorder.CaptureFailed()) {
        ShowMessage(
            "Unable to record. Perhaps there is no recording devices available, or in the settings selected "
            "inaccessible device.");
        return;
    }
    // The question makes sense only if pre-recording is switched on and there really is audio
    // before the start.
    if (!target || !settings.GetRecorderSettings().usePreRecording || recorder.PreRecordedLength() <= 0) return;
    UsePreRecordDlg question(this);
    // For any result but 1 the segments keep starting after the pre-recorded part.
    if (question.ShowModal() != 1) return;
    DocumentList& documents = wxGetApp().GetDocuments();
    for (int d = 0; d < documents.Count(); ++d) {
        Document* document = documents.At(d);
        if (!document->Uses(target.get())) continue;
        const std::string name = document->GetName();
        // The whole segment list gives way to one segment over the full target. A document that
        // showed 7000 ms from 5000 now shows 12000 ms from 0.
        document->ClearSegments();
        document->AppendSegment(target, 0, target->GetInfo()->durationMs, false);
        document->SetName(name);
        // Only the current document is on screen. Its positions have shifted by the audio put in
        // front, so the cursor goes to the start.
        if (document == GetCurrentDocument()) {
            current_->ApplyZoom();
            view_->SetCursorPosition(0);
            current_->UpdateGraph(true);
            view_->Refresh(false);
            UpdateRow();
        }
    }
}

void SplitAppFrame::Preferences() {
    AppSettings& settings = wxGetApp().GetSettings();
    PreferenceDlg dialog(this, wxColour(209, 213, 223), settings, wxGetApp().GetRecorder());
    // Any result but 1 skips the saving and the updates below. They come after the assignment
    // because the tray icon is set from the stored settings.
    if (dialog.ShowModal() != 1) return;
    settings = dialog.GetSettings();
    settings.Save();
    UpdateTrayIcon();
    wxGetApp().ApplyRecorderSettings();
}
