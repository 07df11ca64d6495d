// The main window's commands: their enabling rules and what they do.
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>
#include <wx/taskbar.h>

#include "app/SplitApp.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentServices.h"
#include "platform/Browser.h"
#include "platform/Manual.h"
#include "platform/WebAddresses.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/LoudnessDlg.h"
#include "ui/dialogs/NormalizeDlg.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/SplitAppFrame.h"
#include "view/GraphView.h"
#include "view/GraphViewState.h"
#include "view/panels/FileInfoBox.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Progress.h"
#include "view/panels/SplitModeChecker.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

// ---- rules -------------------------------------------------------------------

SplitAppFrame::Selection SplitAppFrame::GetSelection() const {
    // Starts out as start -1, length 0, which Empty() counts as no selection, so a call before the
    // view exists gets an empty answer.
    Selection s;
    if (!view_) return s;
    view_->GetSelection(s.start, s.length);
    // The view may hand back a negative length. It is turned round so that callers can rely on
    // start being the left end: start 5000 with length -2000 becomes start 3000 with length 2000.
    if (s.length < 0) {
        s.start += s.length;
        s.length = -s.length;
    }
    return s;
}

// HasSelection() alone is not enough, because the edits below leave a selection of length 0 at the
// cursor. Empty() turns that one down, so Cut, Copy and Delete stay disabled until a real range is
// marked.
bool SplitAppFrame::HasNonEmptySelection() const {
    return GetCurrentDocument() && view_ && view_->HasSelection() && !GetSelection().Empty();
}

// ---- the command table -------------------------------------------------------

const std::vector<FrameCommand>& SplitAppFrame::Commands() {
    using F = const SplitAppFrame&;
    using W = SplitAppFrame&;
    using C = FrameCommand;
    constexpr int ctrl = wxMOD_CONTROL, alt = wxMOD_ALT, none = wxMOD_NONE;
    // The third value in the arrow rows. It includes Shift, so that Left and Shift+Left can be two
    // different commands.
    constexpr int shiftToo = wxMOD_CONTROL | wxMOD_ALT | wxMOD_SHIFT;
    // Rows flagged with text use keys that also mean something while typing, such as Delete,
    // Ctrl+V or a plain "+". Ctrl+O and Ctrl+S have no such use and go without the flag.
    constexpr int text = C::kNotInTextFields, keysOnly = C::kNotInTextFields | C::kNoRule;
    // Rules that several commands share.
    constexpr C::Rule always = nullptr;
    // The rules capture nothing, so they convert to plain function pointers and can be constexpr.
    // All state is read through the frame passed in.
    constexpr C::Rule notRecording = [](F f) { return !f.IsRecording(); };
    // Stricter than the next rule: this one fails during any recording, whichever document is on
    // show.
    constexpr C::Rule documentNotRecording = [](F f) { return f.HasDocument() && !f.IsRecording(); };
    // Fails only while the document on show is the one being recorded, so another document can
    // still be played, measured or normalized during a recording.
    constexpr C::Rule documentNotTarget = [](F f) { return f.HasDocument() && !f.IsRecordingTarget(); };
    // The rule for edits that work on a marked range. It needs a non-empty selection in a document
    // that is not being recorded.
    constexpr C::Rule selection = [](F f) { return !f.IsRecordingTarget() && f.HasNonEmptySelection(); };

    // One row per command, in menu order (tool bar buttons go by their slot):
    //   id, menu, item text, flags,
    //       keys, tool bar button {slot, skin, width, tool tip},
    //       enabling rule, handler.
    // A command whose feature has not landed has the handler kNotYet: it stays disabled
    // (menu item, button and keys) until its handler takes that place.
    static const std::vector<FrameCommand> table = {
        // clang-format off
        {cmd::kOpen,              "File", "Open...\tCtrl+O",             0,
            {{'O', ctrl}},                              {0, "open", 46, "Open File (Ctrl+O)"},
            notRecording,
            [](W f) { f.Open(); }},
        {cmd::kSave,              "File", "Save\tCtrl+S",                0,
            {{'S', ctrl}},                              {1, "save", 46, "Save Tags (Ctrl+S)"},
            [](F f) { return f.HasDocument() && f.GetCurrentDocument()->IsModified() && !f.IsRecordingTarget(); },
            [](W f) { f.Save(); }},
        {cmd::kSaveAs,            "File", "Save As...",                  0,
            {},                                         {},
            documentNotRecording,
            [](W f) { f.SaveAs(); }},
        {cmd::kClose,             "File", "Close\tCtrl+W",               0,
            {{'W', ctrl}},                              {},
            documentNotRecording,
            [](W f) { f.CloseCurrent(); }},
        {cmd::kCloseAll,          "File", "Close all\tCtrl+Alt+W",       0,
            {{'W', ctrl | alt}},                        {},
            documentNotRecording,
            [](W f) { f.CloseAllDocuments(false); }},
        {cmd::kExit,              "File", "Exit",                        C::kSeparatorBefore,
            {},                                         {},
            always,
            [](W f) { f.Close(true); }},
        {cmd::kUndo,              "Edit", "Undo\tCtrl+Z",                text,
            {{'Z', ctrl}},                              {},
            [](F f) { return f.HasDocument() && f.GetCurrentDocument()->GetHistory()->CanUndo(); },
            [](W f) { f.Undo(false); }},
        {cmd::kRedo,              "Edit", "Redo\tCtrl+Y",                text,
            {{'Y', ctrl}},                              {},
            [](F f) { return f.HasDocument() && f.GetCurrentDocument()->GetHistory()->CanRedo(); },
            [](W f) { f.Undo(true); }},
        {cmd::kCut,               "Edit", "Cut\tCtrl+X",                 C::kSeparatorBefore | text,
            {{'X', ctrl}},                              {},
            selection,
            [](W f) { f.Cut(); }},
        {cmd::kCopy,              "Edit", "Copy\tCtrl+C",                text,
            {{'C', ctrl}},                              {2, "copy", 46, "Copy selected fragment (Ctrl+C)"},
            selection,
            [](W f) { f.Copy(); }},
        {cmd::kPaste,             "Edit", "Paste\tCtrl+V",               text,
            {{'V', ctrl}},                              {3, "paste", 46, "Paste fragment from the clipboard (Ctrl+V)"},
            [](F f) { return f.HasDocument() && wxGetApp().GetClipboard().HasData() && !f.IsRecording(); },
            [](W f) { f.Paste(); }},
        {cmd::kDelete,            "Edit", "Delete\tDel",                 text,
            {{WXK_DELETE, none}},                       {4, "delete", 46, "Delete selection  (Del)"},
            selection,
            [](W f) { f.Delete(); }},
        {cmd::kTrim,              "Edit", "Trim/Crop\tCtrl+T",           0,
            {{'T', ctrl}},                              {5, "trim", 46, "Crop/Trim the selected fragment (Ctrl+T)"},
            selection,
            [](W f) { f.Trim(); }},
        {cmd::kSplit,             "Edit", "Split...\tCtrl+B",            C::kSeparatorBefore,
            {{'B', ctrl}},                              {6, "split", 46, "Cut along the lines  (Ctrl+B)"},
            [](F f) { return f.HasDocument() && f.current_->HasCutLines() && !f.IsRecordingTarget(); },
            [](W f) { f.Split(); }},
        {cmd::kJoin,              "Edit", "Join...\tCtrl+J",             0,
            {{'J', ctrl}},                              {7, "join", 46, "Join Files  (Ctrl+J)"},
            [](F f) { return wxGetApp().GetDocuments().Count() >= 2 && !f.IsRecording(); },
            [](W f) { f.Join(); }},
        // Ctrl and "+" fades out, Ctrl and "-" fades in, as the tool tips say; the menu
        // shows each item's own key, in a form the toolkit reads and shows as it is. On a
        // layout where "+" is Shift and "=", GTK reports the key as "=" (with Shift down).
        {cmd::kFadeIn,            "Edit", "Fade In\tCtrl+-",              C::kSeparatorBefore,
            {{'-', ctrl}, {WXK_NUMPAD_SUBTRACT, ctrl}}, {9, "fadein", 46, "Fade In (Ctrl+\"-\")"},
            selection,
            [](W f) { f.Fade(false); }},
        {cmd::kFadeOut,           "Edit", "Fade Out\tCtrl++",             0,
            {{'+', ctrl}, {'=', ctrl}, {WXK_NUMPAD_ADD, ctrl}}, {8, "fadeout", 54, "Fade Out (Ctrl+\"+\")"},
            selection,
            [](W f) { f.Fade(true); }},
        {cmd::kNormalize,         "Edit", "Normalize\tCtrl+N",           0,
            {{'N', ctrl}},                              {10, "normalize", 58, "Normalize (Ctrl+N)"},
            documentNotTarget,
            [](W f) { f.Normalize(); }},
        // Ctrl+Alt+R is the system-wide hot key, not a key of this window.
        {cmd::kRecord,            "Edit", "Start Recording\tCtrl+Alt+R", C::kSeparatorBefore,
            {},                                         {12, "record", 46, "Start Recording (Ctrl+Alt+R)"},
            [](F) { return wxGetApp().GetRecorder().EncoderError().empty(); },
            [](W f) { f.ToggleRecording(false, false); }},
        {cmd::kPreferences,       "Edit", "Preferences",                 C::kSeparatorBefore,
            {},                                         {},
            notRecording,
            [](W f) { f.Preferences(); }},
        {cmd::kZoomIn,            "View", "Zoom in\t+",                  text,
            {{'+', none}, {'=', none}, {WXK_NUMPAD_ADD, none}}, {},
            [](F f) { return f.HasDocument() && f.current_->CanZoomIn(); },
            [](W f) { f.Zoom(true); }},
        {cmd::kZoomOut,           "View", "Zoom out\t-",                 text,
            {{'-', none}, {WXK_NUMPAD_SUBTRACT, none}}, {},
            [](F f) { return f.HasDocument() && f.current_->CanZoomOut(); },
            [](W f) { f.Zoom(false); }},
        {cmd::kPlay,              "View", "Play\tCtrl+P",                C::kSeparatorBefore,
            {{'P', ctrl}},                              {11, "play", 46, "Play (Ctrl+P)"},
            documentNotTarget,
            [](W f) { f.Play(); }},
        {cmd::kLoudness,          "View", "Loudness...\tCtrl+L",         0,
            {{'L', ctrl}},                              {},
            documentNotTarget,
            [](W f) { f.MeasureLoudness(); }},
        {cmd::kHelp,              "Help", "Help...",                     0,
            {},                                         {},
            always,
            [](W f) { f.Help(); }},
        {cmd::kSupport,           "Help", "Support...",                  0,
            {},                                         {},
            always,
            [](W f) { f.Support(); }},
        {cmd::kAbout,             "Help", "About...",                    C::kSeparatorBefore,
            {},                                         {},
            always,
            [](W f) { f.About(); }},
        // Keys without a menu item; the arrows tell Shift apart.
        {cmd::kCursorLeft,        nullptr, nullptr,                       keysOnly,
            {{WXK_LEFT, none, shiftToo}},               {},
            always,
            [](W f) { f.MoveCursor(false, false); }},
        {cmd::kCursorLeftExtend,  nullptr, nullptr,                       keysOnly,
            {{WXK_LEFT, wxMOD_SHIFT, shiftToo}},        {},
            always,
            [](W f) { f.MoveCursor(false, true); }},
        {cmd::kCursorRight,       nullptr, nullptr,                       keysOnly,
            {{WXK_RIGHT, none, shiftToo}},              {},
            always,
            [](W f) { f.MoveCursor(true, false); }},
        {cmd::kCursorRightExtend, nullptr, nullptr,                       keysOnly,
            {{WXK_RIGHT, wxMOD_SHIFT, shiftToo}},       {},
            always,
            [](W f) { f.MoveCursor(true, true); }},
        // clang-format on
    };
    // The table is built on the first call and lives until the program ends, so pointers to its
    // rows, as FindCommand() returns them, stay valid.
    return table;
}

// A linear search in which the first row with the id wins, so a second row with the same id would
// not be reached.
const FrameCommand* SplitAppFrame::FindCommand(int id) {
    for (const FrameCommand& command : Commands())
        if (command.id == id) return &command;
    return nullptr;
}

// Decides in three steps: is the id known, does it have a working handler, does its rule agree. An
// unknown id outside the reserved block counts as enabled: an unused 150 gives false, while 51, a
// button of the split-mode panel, gives true and is not greyed out.
bool SplitAppFrame::CommandRule(int id) const {
    const FrameCommand* command = FindCommand(id);
    // Ids of the block 110..190 that no command uses stay disabled.
    if (!command) return !(id >= kReservedIdFirst && id <= kReservedIdLast);
    // A command that does nothing yet is never offered.
    if (command->run == kNotYet) return false;
    // A null rule is what the table calls always. The rule sees the frame as const, so asking it
    // cannot change the frame through that reference.
    return !command->rule || command->rule(*this);
}

void SplitAppFrame::OnUpdateUI(wxUpdateUIEvent& event) { event.Enable(CommandRule(event.GetId())); }

// Sends a real update event instead of calling CommandRule(), so that the answer comes by the same
// route as for menu items and buttons, including any handler that sits in front of the frame.
bool SplitAppFrame::IsCommandEnabled(int id) {
    wxUpdateUIEvent rule(id);
    rule.SetEventObject(this);
    GetEventHandler()->ProcessEvent(rule);
    // If no handler set the enabled state, the command counts as enabled, which is also how the
    // toolkit treats a control that nobody updates.
    return !rule.GetSetEnabled() || rule.GetEnabled();
}

// ProcessEvent() is synchronous, so the command has run when this returns. True means that the
// command was dispatched, not that it succeeded: Open returns true even when the user cancels its
// dialog.
bool SplitAppFrame::RunCommand(int id) {
    if (!IsCommandEnabled(id)) return false;
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(this);
    GetEventHandler()->ProcessEvent(command);
    return true;
}

void SplitAppFrame::OnCommand(wxCommandEvent& event) {
    // A help button of a dialog asks for the manual like the menu item.
    const FrameCommand* command = FindCommand(event.GetId() == wxID_HELP ? cmd::kHelp : event.GetId());
    // The rule is not tested again here. Disabled items and buttons send no event, and
    // RunCommand() tests before it sends one, so code that posts a command event itself has to ask
    // IsCommandEnabled() first.
    if (command && command->run) command->run(*this);
}

// ---- helpers -----------------------------------------------------------------

void SplitAppFrame::ShowMessage(const wxString& text, const wxString& caption) {
    // The prompt takes UTF-8 strings, so both texts are converted here. Messages go through
    // prompt_ so that a replaced prompt receives them too.
    prompt_->ShowMessage(text.utf8_string(), caption.utf8_string());
}

// The caller owns the window, which is also a child of this frame. Letting the pointer go takes it
// off the screen, and that must happen before the frame is destroyed, or the frame would delete it
// as well.
std::unique_ptr<Progress> SplitAppFrame::MakeProgress(const wxString& title, int64_t range, bool show) {
    auto progress =
        std::make_unique<Progress>(this, wxID_ANY, title, range, wxDefaultPosition, wxSize(268, 23), 0, "panel");
    progress->CentreOnScreen();
    if (show) progress->Show();
    return progress;
}

// An edit of the document that plays. The player works on a copy of the old
// segment list, whose sources the edit may release: it stops for the edit and
// plays on from the cursor the edit leaves (at the cut after Delete, at the
// pasted fragment after Paste), so that the user hears the result at once.
class PlaybackAroundEdit {
public:
    // The flag is read before StopPlaying() clears the player's state. Create this object before
    // any BusyWindow or Progress: locals are destroyed in reverse order, so those are gone by the
    // time playback resumes.
    explicit PlaybackAroundEdit(SplitAppFrame& frame) : frame_(frame), playing_(frame.player_.IsPlaying()) {
        if (playing_) frame_.StopPlaying();
    }
    // Runs at the end of the edit's scope, after the refresh has placed the cursor from which
    // Play() starts. Play() is a toggle, and it starts here because the constructor stopped the
    // player. Playback also resumes when the edit failed.
    ~PlaybackAroundEdit() {
        if (playing_ && frame_.HasDocument()) frame_.Play();
    }
    // A copy would call Play() a second time on destruction, and the second call would stop what
    // the first one started.
    PlaybackAroundEdit(const PlaybackAroundEdit&) = delete;
    PlaybackAroundEdit& operator=(const PlaybackAroundEdit&) = delete;

private:
    SplitAppFrame& frame_;
    bool playing_;
};

// The flags say which parts of the view the edit moves; with a flag false, its values are ignored.
// Paste, for example, passes setCursor false to leave the cursor where the fragment begins.
void SplitAppFrame::RefreshAfterEdit(bool setCursor, int64_t cursor, bool setSelection, int64_t selStart,
                                     int64_t selLength, bool follow) {
    if (!current_) return;
    // The edit may have changed the length, so the zoom is brought up to date before positions are
    // set in the view.
    current_->ApplyZoom();
    if (setCursor) view_->SetCursorPosition(static_cast<double>(cursor));
    if (setSelection) view_->SetSelection(selStart, selLength);
    // Following the cursor can move the visible span, so it comes before the graph update, which
    // then works on the span that stays on screen.
    if (follow) current_->FollowCursor(false);
    current_->UpdateGraph(false);
    UpdateRow();
}

// ---- opening -----------------------------------------------------------------

void SplitAppFrame::Open() {
    // The list is empty when the user cancels. The code below still runs then, with a progress
    // window that is not shown and nothing to open.
    const std::vector<std::string> paths = fileDialogs_->ChooseFilesToOpen(
        "Choose a file",
        "Audio files (*.mp3; *.wav)|*.mp3;*.wav|Mp3 files (*.mp3)|*.mp3|Wave files (*.wav)|*.wav|All files (*.*)|*.*");
    // Each file counts for 200 steps, so three files give a range of 600. Without files the
    // product would be 0, and 100 is used instead.
    const int64_t range = paths.empty() ? 100 : 200 * static_cast<int64_t>(paths.size());
    std::unique_ptr<Progress> progress = MakeProgress("Opening file...", range, !paths.empty());
    OpenPaths(paths, progress.get());
}

void SplitAppFrame::OpenPaths(const std::vector<std::string>& paths, IProgress* progress) {
    BusyWindow busy(this, view_);
    for (const std::string& path : paths) {
        // Set to null for each path, so that a failure is not hidden by the document opened before
        // it.
        Document* document = nullptr;
        // An exception from one file must not end the loop, or the remaining paths would not be
        // tried.
        try {
            document = OpenFile(path, progress);
        } catch (...) {
            document = nullptr;  // reported like any other file that did not open
        }
        if (!document) prompt_->ShowMessage("Unable to open file \"" + path + "\"", "Error opening file");
    }
}

Document* SplitAppFrame::OpenFile(const std::string& path, IProgress* progress) {
    DocumentList& documents = wxGetApp().GetDocuments();
    // A file that is open already is shown, not loaded a second time. Two documents with one path
    // would make FindByPath() ambiguous.
    if (Document* open = documents.FindByPath(path)) {
        if (open != GetCurrentDocument()) {
            LeaveCurrentDocument();
            SwitchTo(open);
        }
        view_->Enable(true);
        // Nothing was loaded, so the bar is moved on by hand. Callers without a progress window
        // pass null.
        if (progress) progress->SetValue(progress->GetValue() + 100, true);
        return open;
    }
    // The document on show is left before loading begins, since inserting the row of the new one
    // can already switch to it.
    LeaveCurrentDocument();
    Document* document = services_->OpenDocument(path, progress);
    // A document without segments has nothing to show. It is closed again and reported as null,
    // like a file that could not be read.
    if (document && document->Segments().empty()) {
        services_->CloseDocument(document);
        document = nullptr;
    }
    if (document) {
        // The view state has to exist before the row is inserted, because selecting the new row
        // switches to the document and uses that state. If either step fails, the document is
        // closed again and the caller gets null.
        if (!PrepareViewState(document) || !fileList_->InsertRow(document->GetInfo(), document->GetId(), -1)) {
            services_->CloseDocument(document);
            document = nullptr;
        } else if (document != GetCurrentDocument()) {
            // Selecting the new row normally switches; this covers a list that did not tell.
            LeaveCurrentDocument();
            SwitchTo(document);
        }
    }
    // The view is reset only when no document is left at all. After a failure with others still
    // open it is not touched here.
    if (document)
        view_->Enable(true);
    else if (documents.Count() == 0)
        view_->Reset();
    return document;
}

// ---- saving ------------------------------------------------------------------

std::string SplitAppFrame::AskSavePath(const wxString& defaultName, const wxString& wildcard) {
    // The wildcard is a list of description and pattern pairs separated by "|". "Wave file
    // (*.wav)|*.wav" therefore gets a second pair, and the dialog offers two filters.
    return fileDialogs_->ChooseSavePath("Save File As", defaultName, wildcard + "|All files (*.*)|*.*");
}

void SplitAppFrame::Save() {
    Document* document = GetCurrentDocument();
    if (!document || !document->IsModified()) return;
    // What was typed into the tag box has to reach the document before it is written, otherwise
    // the file would get the old tags.
    TakeOverTagFields();
    SaveDocument(document);
}

bool SplitAppFrame::SaveDocument(Document* document) {
    // True here means that nothing is left to save. SaveAs() has to mark the document as modified
    // to get past this line.
    if (!document || !document->IsModified()) return true;
    if (document->GetInfo().durationMs == 0) {
        ShowMessage("Unable to save the file because the file is empty");
        return false;
    }
    // Playback is stopped before the file is written and started again afterwards; the flag
    // remembers whether there was any.
    const bool wasPlaying = player_.IsPlaying();
    if (wasPlaying) StopPlaying();
    if (document->GetPath().empty()) {
        const bool wave = document->GetInfo().kind == kKindWave;
        wxString name = wxString::FromUTF8(document->GetName());
        if (name.empty()) name = wave ? "Untitled.wav" : "Untitled.mp3";
        const std::string path = AskSavePath(name, wave ? "Wave file (*.wav)|*.wav" : "Mp3 file (*.mp3)|*.mp3");
        if (path.empty()) return false;
        // The chosen file may be open as another document. That one is closed first, with its own
        // question about saving, so that the file is not overwritten underneath it and two
        // documents do not share a path.
        Document* other = wxGetApp().GetDocuments().FindByPath(path);
        if (other && other != document) CloseDocument(other);
        // The path is set before saving because the service is given only the document and takes
        // the destination from it.
        document->SetPath(path);
    }
    // The inner block ends the progress and busy windows before playback resumes and the view is
    // redrawn. The bar counts 200 steps per segment, so three segments give 600.
    bool saved = false;
    {
        std::unique_ptr<Progress> progress =
            MakeProgress("File saving...", 200 * static_cast<int64_t>(document->Segments().size()));
        BusyWindow busy(this, view_);
        saved = services_->SaveDocument(document, progress.get());
    }
    if (wasPlaying) Play();
    // Only the document on show may give the view its points.
    if (current_ && document == GetCurrentDocument()) current_->UpdateGraph(false);
    // Refreshes the row of the document on show, whichever document was saved.
    UpdateRow();
    return saved;
}

void SplitAppFrame::SaveAs() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    // The old state is kept because the next steps overwrite it, and a cancelled dialog or a
    // failed save has to put it back.
    const bool wasModified = document->IsModified();
    const std::string oldPath = document->GetPath();
    // Save As is SaveDocument() under two conditions set here: marked as modified, so that it does
    // not return early, and without a path, so that it asks for one.
    document->SetModified(true);
    document->SetPath(std::string());
    TakeOverTagFields();
    if (SaveDocument(document)) {
        // The document takes the file name of its new path: a file saved as "take2.mp3" in some
        // folder is listed as "take2.mp3".
        document->SetName(wxFileName(wxString::FromUTF8(document->GetPath())).GetFullName().utf8_string());
    } else {
        document->SetPath(oldPath);
        document->SetModified(wasModified);
    }
    UpdateRow();
}

// ---- closing -----------------------------------------------------------------

void SplitAppFrame::AskToSave(Document* document) {
    if (!document->IsModified()) return;
    const bool yes =
        prompt_->AskYesNo("File \"" + document->GetName() + "\" changes detected, would you like to save it?",
                          "Some of the files have been modified.");
    // The tag box holds the fields of the document on show only. Taking them over for another
    // document would put them into the wrong one.
    if (document == GetCurrentDocument()) TakeOverTagFields();
    if (yes) SaveDocument(document);
}

void SplitAppFrame::CloseDocument(Document* document) {
    if (!document) return;
    DocumentList& documents = wxGetApp().GetDocuments();
    // Asked first, while the document is still listed and, if it is the current one, still on
    // show, because saving uses both.
    AskToSave(document);
    if (document == GetCurrentDocument()) {
        if (player_.IsPlaying()) StopPlaying();
        // Fewer than two means that this is the last document, so there is none to switch to:
        // current_ becomes null and the panels are emptied.
        if (documents.Count() < 2) {
            view_->Reset();
            current_ = nullptr;
            tagBox_->ClearTags();
            tagBox_->Enable(false);
            formatBox_->Clear();
        } else {
            const int index = documents.IndexOf(document);
            // Switches to the document before this one, or to the one after it when this is the
            // first. With three documents, closing index 2 shows index 1, and closing index 0 also
            // shows index 1.
            SwitchTo(documents.At(index > 0 ? index - 1 : index + 1));
        }
    }
    // The view has moved away from the document by now, so removing its row does not take away the
    // one on show. The id is read here, while the document still exists.
    fileList_->RemoveRow(fileList_->FindRow(document->GetId()));
    fileList_->Renumber();
    // Comes last because the steps above still use the document. The caller must not use the
    // pointer afterwards.
    services_->CloseDocument(document);
}

void SplitAppFrame::CloseCurrent() { CloseDocument(GetCurrentDocument()); }

void SplitAppFrame::CloseAllDocuments(bool keepRecording) {
    DocumentList& documents = wxGetApp().GetDocuments();
    // Advances only past a document that is kept. Closing one moves the next into the same index:
    // with A, B and C, where B is recording, A is closed at 0, B is passed at 0 and C is closed at
    // 1.
    int index = 0;
    while (index < documents.Count()) {
        Document* document = documents.At(index);
        if (keepRecording && IsRecording() && UsesRecording(document)) {
            ++index;
            continue;
        }
        CloseDocument(document);
    }
}

void SplitAppFrame::OnCloseWindow(wxCloseEvent& event) {
    // Exit closes the window with force, so CanVeto() is false and the program ends even while
    // closing to the tray is on.
    if (event.CanVeto() && wxGetApp().GetSettings().GetCloseToTray()) {
        // Without a notification area there would be no icon to bring a hidden
        // window back: it is minimized instead.
        if (wxTaskBarIcon::IsAvailable())
            Show(false);
        else
            Iconize(true);
        // The documents are closed although the window lives on, so it comes back empty except for
        // one that a running recording writes into.
        CloseAllDocuments(true);
        splitPanel_->ResetModes();
        // The veto keeps the window from being destroyed. Returning here also keeps the event from
        // the default handler.
        event.Veto();
        return;
    }
    // Documents are offered for saving here, while the window is whole; the
    // destructor closes whatever is left.
    CloseAllDocuments(true);
    // Passes the event on to the toolkit's own handler, which destroys the window.
    event.Skip();
}

// ---- editing -----------------------------------------------------------------

void SplitAppFrame::Undo(bool redo) {
    Document* document = GetCurrentDocument();
    if (!document) return;
    UndoHistory* history = document->GetHistory();
    // Undo and redo are checked again before playback is stopped, so that a call with nothing to
    // do does not interrupt it.
    if (redo ? !history->CanRedo() : !history->CanUndo()) return;
    PlaybackAroundEdit playback(*this);
    BusyWindow busy(this, view_);
    // The history returns the place of the change, or a negative number when there is none to
    // show. With 12000 the cursor goes there and the selection becomes empty at that point; with
    // -1 both stay as they are.
    const int64_t position = redo ? history->Redo() : history->Undo();
    const bool at = position >= 0;
    RefreshAfterEdit(at, position, at, position, 0, true);
}

void SplitAppFrame::Delete() {
    Document* document = GetCurrentDocument();
    const Selection s = GetSelection();
    if (!document || s.Empty()) return;
    PlaybackAroundEdit playback(*this);
    document->RemoveRange(s.start, s.length, true);
    // The cursor goes to the cut. After deleting 3000 to 5000 it stands at 3000, where the
    // following audio now begins, and resumed playback starts there.
    RefreshAfterEdit(true, s.start, true, s.start, 0, true);
}

bool SplitAppFrame::Copy() {
    Document* document = GetCurrentDocument();
    const Selection s = GetSelection();
    // Copying does not change the document, so playback goes on and the view needs no refresh.
    if (!document || s.Empty()) return false;
    SplitApp& app = wxGetApp();
    if (CopyToClipboard(app.GetClipboard(), app.GetSaver(), document, s.start, s.length)) return true;
    ShowMessage("Unable to copy to the clipboard.");
    return false;
}

void SplitAppFrame::Cut() {
    // Has to run first, since it reads the range that Delete() removes.
    Copy();
    Delete();  // also when the copy failed; the deletion can be undone
}

void SplitAppFrame::Paste() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    PlaybackAroundEdit playback(*this);
    BusyWindow busy(this, view_);
    const int64_t cursor = current_->GetCursorPosition();
    // A negative position means that no cursor has been set, so there is no place to insert at.
    if (cursor < 0) {
        ShowMessage("Click at position where you want to paste the fragment.");
    } else {
        int64_t end = cursor;
        SplitApp& app = wxGetApp();
        // An empty string means success; any other text is the reason to show.
        const std::string failure = PasteFromClipboard(app.GetClipboard(), app.GetSources(), document, cursor, end);
        if (!failure.empty()) ShowMessage(wxString::FromUTF8(failure));
    }
    // The cursor stays at the start of the pasted fragment. This also runs after a failure, when
    // it only refreshes the view.
    RefreshAfterEdit(false, 0, true, cursor, 0, true);
}

void SplitAppFrame::Trim() {
    Document* document = GetCurrentDocument();
    const Selection s = GetSelection();
    if (!document || s.Empty()) return;
    PlaybackAroundEdit playback(*this);
    UndoHistory* history = document->GetHistory();
    // The two removals form one group, so that a single Undo brings back both ends.
    history->BeginGroup();
    // The part before the selection goes first. The wanted audio then starts at 0 and ends at
    // s.length, which is what the second removal relies on.
    document->RemoveRange(0, s.start, true);
    // Read after the first removal, because that shortened the document. With 10000 ms and a
    // selection of 3000 at 2000, 8000 are left here, and the next line removes 5000 from 3000 on,
    // leaving 3000.
    const int64_t duration = static_cast<uint32_t>(document->GetInfo().durationMs);
    document->RemoveRange(s.length, duration - s.length, true);
    history->EndGroup();
    // RefreshAfterEdit() is not used because the view also has to scroll back to 0, where the kept
    // part now starts.
    current_->ApplyZoom();
    view_->SetCursorPosition(0);
    view_->SetSelection(0, 0);
    view_->SetViewStart(0);
    current_->UpdateGraph(false);
    UpdateRow();
}

void SplitAppFrame::Fade(bool out) {
    Document* document = GetCurrentDocument();
    const Selection s = GetSelection();
    if (!document || s.Empty()) return;
    PlaybackAroundEdit playback(*this);
    std::unique_ptr<Progress> progress = MakeProgress(out ? "Fade Out..." : "Fade In...", 600);
    BusyWindow busy(this, view_);
    FragmentProcessor& processor = wxGetApp().GetProcessor();
    const std::string failure = out ? processor.FadeOut(*document, s.start, s.length, progress.get())
                                    : processor.FadeIn(*document, s.start, s.length, progress.get());
    // The processor returns an empty string on success, otherwise the reason, which is added to
    // the message.
    if (!failure.empty())
        ShowMessage((out ? "Unable to fade out fragment. " : "Unable to fade in fragment. ") +
                    wxString::FromUTF8(failure));
    // Only the graph is redrawn. Zoom, cursor and selection are left alone, so the same range
    // stays marked.
    current_->UpdateGraph(false);
}

void SplitAppFrame::Normalize() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    Selection range = GetSelection();
    // Without a selection the whole document is normalized. An empty document still has length 0
    // after this and is turned away below.
    if (range.Empty()) {
        range.start = 0;
        range.length = static_cast<uint32_t>(document->GetInfo().durationMs);
    }
    if (range.length <= 0) return;
    AppSettings& settings = wxGetApp().GetSettings();
    // The dialog starts from the remembered settings, and the new choice is stored only after it
    // was confirmed. Cancelling changes nothing.
    NormalizeChoice choice;
    choice.loudness = settings.GetNormalizeToLoudness();
    choice.target = settings.GetLoudnessTarget();
    // The second argument tells the dialog whether two or more documents are open.
    if (!fileDialogs_->ChooseNormalize(choice, wxGetApp().GetDocuments().Count() >= 2)) return;
    settings.SetNormalize(choice.loudness, choice.target);
    // Created after the dialog, so that playback goes on while the user decides and is not
    // interrupted by a cancel.
    PlaybackAroundEdit playback(*this);
    std::unique_ptr<Progress> progress = MakeProgress("Normalize...", 600);
    BusyWindow busy(this, view_);
    const std::string failure = NormalizeAsChosen(wxGetApp().GetProcessor(), wxGetApp().GetDocuments(), *document,
                                                  range.start, range.length, choice, progress.get());
    // Cancelling is reported as a text of its own. The user caused it and needs no error message.
    if (!failure.empty() && failure != loudness_text::kCancelled)
        ShowMessage("Unable to normalize file. " + wxString::FromUTF8(failure));
    current_->UpdateGraph(false);
    UpdateRow();
}

void SplitAppFrame::MeasureLoudness() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    const bool selection = HasNonEmptySelection();
    // The selection is measured if there is one, else the document from 0 to its full duration.
    // Nothing is edited, so playback is not stopped.
    const Selection range = selection ? GetSelection() : Selection{0, document->GetDuration()};
    BusyWindow busy(this, view_);
    const std::string text = MeasureLoudnessText(this, *document, range.start, range.length, selection);
    // An empty text means that there is no result to show.
    if (!text.empty()) ShowMessage(wxString::FromUTF8(text), "Loudness");
}

// ---- playback ----------------------------------------------------------------

void SplitAppFrame::SetPlayLook(bool playing) {
    FlickFreeButton* button = GetToolButton(cmd::kPlay);
    const std::string stem = playing ? "tb_stop_" : "tb_play_";
    // The names are put together from the stem, as in "tb_stop_normal". The temporary strings
    // behind c_str() last only until this call returns.
    SetButtonSkin(button, (stem + "normal").c_str(), (stem + "pressed").c_str(), (stem + "disabled").c_str(),
                  (stem + "hover").c_str());
    button->SetToolTip(playing ? "Stop Playing (Ctrl+P)" : "Play (Ctrl+P)");
    // The item is found by its id, because its label changes. The label keeps the part after the
    // tab, so the key stays in the menu.
    if (wxMenu* menu = caption_->FindMenu("View"))
        if (wxMenuItem* item = menu->FindItem(cmd::kPlay))
            item->SetItemLabel(playing ? "Stop Playing\tCtrl+P" : "Play\tCtrl+P");
}

// Works as a toggle: a call during playback stops it. Code that wants to start must make sure that
// the player is stopped, as SaveDocument() and PlaybackAroundEdit do.
void SplitAppFrame::Play() {
    Document* document = GetCurrentDocument();
    if (wxGetApp().GetDocuments().Count() == 0 || !document) return;
    if (player_.IsPlaying()) {
        StopPlaying();
        return;
    }
    if (!player_.SetDocument(document)) return;
    StartPlaying();
}

void SplitAppFrame::StartPlaying() {
    const int64_t cursor = current_->GetCursorPosition();
    // -1 means that no cursor has been set; playback then starts at the beginning.
    player_.SetStartPosition(cursor == -1 ? 0 : cursor);
    player_.SetVolume(volume_->GetValue());
    // The button, the cursor and the timer change only after the player has started, so a failed
    // start leaves the window as it was.
    if (!player_.Start()) return;
    SetPlayLook(true);
    current_->SetBlinking(false);
    // Every 40 ms, or about 25 times a second, the cursor is moved to the playing position.
    positionTimer_.Start(40, wxTIMER_CONTINUOUS);
}

// Toolkit windows belong to the main thread, so the player's texts are collected and shown from
// here, not from its own thread.
void SplitAppFrame::ShowPlayerMessages() {
    for (const std::string& text : player_.TakeMessages()) ShowMessage(wxString::FromUTF8(text));
}

void SplitAppFrame::StopPlaying() {
    // The timer stops first. A message box below runs its own event loop, in which further ticks
    // could otherwise arrive.
    positionTimer_.Stop();
    // The player is stopped before its messages are fetched, so that those from its last moments
    // are shown too.
    player_.Stop();
    ShowPlayerMessages();
    if (current_) current_->SetBlinking(true);
    SetPlayLook(false);
}

void SplitAppFrame::OnPositionTimer(wxTimerEvent&) {
    ShowPlayerMessages();
    if (!current_) {
        positionTimer_.Stop();
        return;
    }
    const int64_t position = player_.GetPosition();
    // -1 means that there is no position at this tick. If the player is still running, the next
    // tick tries again; if it has ended by itself, StopPlaying() puts the button and the cursor
    // back.
    if (position == -1) {
        if (!player_.IsPlaying()) StopPlaying();
        return;
    }
    current_->SetCursorPosition(position);
    // Once the play cursor leaves the visible span, the view goes along with it.
    current_->FollowCursor(false);
}

// ---- view --------------------------------------------------------------------

int64_t SplitAppFrame::PixelsToEnd() const {
    // The time to the right of the visible span, converted to pixels. With a total of 60000 ms, a
    // view start of 20000, 30000 visible and 50 ms per pixel, the result is 200.
    const double scale = view_->GetMsPerPixel();
    if (scale <= 0) return 0;
    return static_cast<int64_t>((view_->GetTotalLength() - view_->GetViewStart() - view_->GetVisibleLength()) / scale);
}

void SplitAppFrame::Zoom(bool in, int anchorX) {
    if (!current_) return;
    // Measured before zooming, since the zoom changes the scale and the visible span.
    const int64_t n = PixelsToEnd();
    if (anchorX >= 0)
        current_->ZoomAt(anchorX, in);
    else if (in)
        current_->ZoomIn();
    else
        current_->ZoomOut();
    // A view that was less than 10 pixels from the end of a running recording is put back at the
    // end, so that zooming does not lose sight of the new audio.
    if (IsRecordingTarget() && n < 10) {
        // The lower limit matters while the document is shorter than the view: 4000 ms in a span
        // of 8000 would give a start of -4000, which becomes 0.
        view_->SetViewStart(std::max<int64_t>(0, view_->GetTotalLength() - view_->GetVisibleLength()));
        current_->UpdateGraph(true);
    }
}

void SplitAppFrame::MoveCursor(bool right, bool extend) {
    // The arrow keys have no enabling rule, so this is where a key press without a document is
    // ignored.
    if (!current_) return;
    const double scale = view_->GetMsPerPixel();
    const double cursor = view_->GetCursorPosition();
    // One key press moves by one pixel, cut to whole milliseconds: from 1000 at 12.5 ms per pixel,
    // right gives 1012 and left gives 987.
    const auto p = static_cast<int64_t>(right ? cursor + scale : cursor - scale);
    // A step past either end is ignored. The upper limit applies only to the right, so a cursor at
    // the end can still move left.
    if (p < 0 || (right && p >= view_->GetTotalLength())) return;
    view_->SetCursorPosition(static_cast<double>(p));
    // With Shift the selection grows to the new position; without it the old selection is replaced
    // by an empty one at the cursor.
    if (extend)
        view_->ExtendSelectionTo(p);
    else
        view_->SetSelection(p, 0);
    current_->FollowCursor(false);
}

// ---- help ----------------------------------------------------------------------

void SplitAppFrame::Help() {
    const std::string manual = FindManual(wxStandardPaths::Get().GetExecutablePath().utf8_string());
    // A missing manual and a browser that does not start give the same message. The path is turned
    // into a file URL, which escapes characters such as spaces.
    if (manual.empty() ||
        !OpenInBrowser(wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(manual))).utf8_string()))
        ShowMessage("Unable to open help file.");
}

void SplitAppFrame::Support() { OpenInBrowser(WebAddresses::kSupport); }

void SplitAppFrame::About() {
    // The dialog can live on the stack because ShowModal() returns only after it has been closed.
    AboutDlg dialog(this);
    dialog.ShowModal();
}
