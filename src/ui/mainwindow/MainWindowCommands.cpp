// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: the table they are built from, their enabling rules and
// their dispatch to the controllers that do them.
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/Engine.h"
#include "platform/Browser.h"
#include "platform/Manual.h"
#include "platform/WebAddresses.h"
#include "recording/RecorderEngine.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/CutLinesController.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/EditCommands.h"
#include "ui/mainwindow/FileCommands.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlaybackController.h"
#include "ui/mainwindow/RecordingController.h"
#include "ui/mainwindow/SplitJoinController.h"
#include "view/WaveformViewState.h"

// ---- the command table -------------------------------------------------------

const std::vector<FrameCommand>& MainWindow::Commands() {
    using F = const MainWindow&;
    using W = MainWindow&;
    using C = FrameCommand;
    // With the default mask a key is compared on Ctrl and Alt alone: {'O', ctrl} also matches
    // Ctrl+Shift+O, but not Ctrl+Alt+O. This is what keeps Ctrl+W (Close) apart from Ctrl+Alt+W
    // (Close all).
    constexpr int ctrl = wxMOD_CONTROL, alt = wxMOD_ALT, none = wxMOD_NONE;
    // A mask for the arrow keys. With Shift inside it, Left and Shift+Left are two different keys;
    // under the default mask the plain row would match both.
    constexpr int shiftToo = wxMOD_CONTROL | wxMOD_ALT | wxMOD_SHIFT;
    // text goes on editing and zoom keys that a focused field needs for itself, such as Ctrl+C,
    // Del or "+". keysOnly adds kNoRule for the cursor rows, which CreateMenus then leaves without
    // an update handler of their own.
    constexpr int text = C::kNotInTextFields, keysOnly = C::kNotInTextFields | C::kNoRule;
    // Rules that several commands share.
    constexpr C::Rule always = nullptr;
    // The rules are plain function pointers, so these lambdas cannot capture anything: whatever a
    // rule needs has to be reached through the window it is given.
    constexpr C::Rule notRecording = [](F f) { return !f.Recording().IsRecording(); };
    constexpr C::Rule documentNotRecording = [](F f) {
        return f.Panels().HasDocument() && !f.Recording().IsRecording();
    };
    // Asks IsRecordingTarget where the rule above asks IsRecording, and that is the whole
    // difference between them. Picking one for a new row decides whether a recording as such bars
    // the command, or only the case that IsRecordingTarget reports.
    constexpr C::Rule documentNotTarget = [](F f) {
        return f.Panels().HasDocument() && !f.Recording().IsRecordingTarget();
    };
    // Does not ask HasDocument first, so it counts on HasNonEmptySelection to answer false when no
    // document is on show.
    constexpr C::Rule selection = [](F f) {
        return !f.Recording().IsRecordingTarget() && f.Panels().HasNonEmptySelection();
    };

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
            [](W f) { f.Files().Open(); }},
        {cmd::kSave,              "File", "Save\tCtrl+S",                0,
            {{'S', ctrl}},                              {1, "save", 46, "Save Tags (Ctrl+S)"},
            [](F f) {
                // Null when no document is on show; the test below then stops at d and the command
                // is disabled. An unmodified document disables it as well, so Save is offered only
                // when there is something to write.
                const Document* d = f.Panels().GetCurrentDocument();
                return d && d->IsModified() && !f.Recording().IsRecordingTarget();
            },
            [](W f) { f.Files().Save(); }},
        {cmd::kSaveAs,            "File", "Save As...",                  0,
            {},                                         {},
            documentNotRecording,
            [](W f) { f.Files().SaveAs(); }},
        {cmd::kClose,             "File", "Close\tCtrl+W",               0,
            {{'W', ctrl}},                              {},
            documentNotRecording,
            [](W f) { f.Files().CloseCurrent(); }},
        {cmd::kCloseAll,          "File", "Close all\tCtrl+Alt+W",       0,
            {{'W', ctrl | alt}},                        {},
            documentNotRecording,
            [](W f) { f.Files().CloseAllDocuments(false); }},
        {cmd::kLoadCueSheet,      "File", "Load cue sheet...",           C::kSeparatorBefore,
            {},                                         {},
            documentNotTarget,
            [](W f) { f.CutLines().LoadCueSheet(); }},
        {cmd::kSaveCueSheet,      "File", "Save cue sheet...",           0,
            {},                                         {},
            documentNotTarget,
            [](W f) { f.CutLines().SaveCueSheet(); }},
        {cmd::kExit,              "File", "Exit",                        C::kSeparatorBefore,
            {},                                         {},
            always,
            [](W f) { f.Close(true); }},
        {cmd::kUndo,              "Edit", "Undo\tCtrl+Z",                text,
            {{'Z', ctrl}},                              {},
            [](F f) {
                // HasDocument has to stay first, because the calls after it dereference the
                // current document and its view. There are two sources of undo steps, the
                // document's history and the view's arrangement, and either one is enough to
                // enable the command.
                return f.Panels().HasDocument() && (f.Panels().GetCurrentDocument()->GetHistory()->CanUndo() ||
                                                    f.Panels().GetCurrent()->CanUndoArrangement());
            },
            [](W f) { f.Edits().Undo(false); }},
        {cmd::kRedo,              "Edit", "Redo\tCtrl+Y",                text,
            {{'Y', ctrl}},                              {},
            [](F f) {
                // The mirror of the Undo rule, with the same guard in front. Both commands share
                // one method of the edit commands, whose argument selects the direction: false
                // undoes, true redoes.
                return f.Panels().HasDocument() && (f.Panels().GetCurrentDocument()->GetHistory()->CanRedo() ||
                                                    f.Panels().GetCurrent()->CanRedoArrangement());
            },
            [](W f) { f.Edits().Undo(true); }},
        {cmd::kCut,               "Edit", "Cut\tCtrl+X",                 C::kSeparatorBefore | text,
            {{'X', ctrl}},                              {},
            selection,
            [](W f) { f.Edits().Cut(); }},
        {cmd::kCopy,              "Edit", "Copy\tCtrl+C",                text,
            {{'C', ctrl}},                              {2, "copy", 46, "Copy selected fragment (Ctrl+C)"},
            selection,
            [](W f) { f.Edits().Copy(); }},
        {cmd::kPaste,             "Edit", "Paste\tCtrl+V",               text,
            {{'V', ctrl}},                              {3, "paste", 46, "Paste fragment from the clipboard (Ctrl+V)"},
            [](F f) {
                // A lambda written inside a member function has the access rights of the class,
                // which is how this rule can read the private app_. Moved out to a free function,
                // it would no longer compile.
                return f.Panels().HasDocument() && f.app_.engine.clipboard.HasData() && !f.Recording().IsRecording();
            },
            [](W f) { f.Edits().Paste(); }},
        {cmd::kDelete,            "Edit", "Delete\tDel",                 text,
            {{WXK_DELETE, none}},                       {4, "delete", 46, "Delete selection  (Del)"},
            selection,
            [](W f) { f.Edits().Delete(); }},
        {cmd::kTrim,              "Edit", "Trim/Crop\tCtrl+T",           0,
            {{'T', ctrl}},                              {5, "trim", 46, "Crop/Trim the selected fragment (Ctrl+T)"},
            selection,
            [](W f) { f.Edits().Trim(); }},
        {cmd::kSplit,             "Edit", "Split...\tCtrl+B",            C::kSeparatorBefore,
            {{'B', ctrl}},                              {6, "split", 46, "Cut along the lines  (Ctrl+B)"},
            [](F f) {
                // HasCutLines is asked of the current view, so the document test in front of it
                // also protects the dereference. Without any cut line there is nothing to split
                // along and the command is disabled.
                return f.Panels().HasDocument() && f.Panels().GetCurrent()->HasCutLines() &&
                       !f.Recording().IsRecordingTarget();
            },
            [](W f) { f.SplitJoin().Split(); }},
        {cmd::kJoin,              "Edit", "Join...\tCtrl+J",             0,
            {{'J', ctrl}},                              {7, "join", 46, "Join Files  (Ctrl+J)"},
            [](F f) { return f.app_.engine.documents.Count() >= 2 && !f.Recording().IsRecording(); },
            [](W f) { f.SplitJoin().Join(); }},
        {cmd::kFindSilences,      "Edit", "Find silences...",            0,
            {},                                         {},
            documentNotTarget,
            [](W f) { f.CutLines().FindSilences(); }},
        // Ctrl and "+" fades out, Ctrl and "-" fades in, as the tool tips say; the menu
        // shows each item's own key, in a form the toolkit reads and shows as it is. On a
        // layout where "+" is Shift and "=", GTK reports the key as "=" (with Shift down).
        {cmd::kFadeIn,            "Edit", "Fade In\tCtrl+-",              C::kSeparatorBefore,
            {{'-', ctrl}, {WXK_NUMPAD_SUBTRACT, ctrl}}, {9, "fadein", 46, "Fade In (Ctrl+\"-\")"},
            selection,
            [](W f) { f.Edits().Fade(false); }},
        {cmd::kFadeOut,           "Edit", "Fade Out\tCtrl++",             0,
            {{'+', ctrl}, {'=', ctrl}, {WXK_NUMPAD_ADD, ctrl}}, {8, "fadeout", 54, "Fade Out (Ctrl+\"+\")"},
            selection,
            [](W f) { f.Edits().Fade(true); }},
        {cmd::kNormalize,         "Edit", "Normalize\tCtrl+N",           0,
            {{'N', ctrl}},                              {10, "normalize", 58, "Normalize (Ctrl+N)"},
            documentNotTarget,
            [](W f) { f.Edits().Normalize(); }},
        // Ctrl+Alt+R is the system-wide hot key, not a key of this window.
        {cmd::kRecord,            "Edit", "Start Recording\tCtrl+Alt+R", C::kSeparatorBefore,
            {},                                         {12, "record", 46, "Start Recording (Ctrl+Alt+R)"},
            [](F f) { return f.app_.recorder.EncoderError().empty(); },
            [](W f) { f.Recording().ToggleRecording(false, false); }},
        {cmd::kPreferences,       "Edit", "Preferences",                 C::kSeparatorBefore,
            {},                                         {},
            notRecording,
            [](W f) { f.Recording().Preferences(); }},
        {cmd::kZoomIn,            "View", "Zoom in\t+",                  text,
            {{'+', none}, {'=', none}, {WXK_NUMPAD_ADD, none}}, {},
            [](F f) { return f.Panels().HasDocument() && f.Panels().GetCurrent()->CanZoomIn(); },
            [](W f) { f.Edits().Zoom(true); }},
        {cmd::kZoomOut,           "View", "Zoom out\t-",                 text,
            {{'-', none}, {WXK_NUMPAD_SUBTRACT, none}}, {},
            [](F f) { return f.Panels().HasDocument() && f.Panels().GetCurrent()->CanZoomOut(); },
            [](W f) { f.Edits().Zoom(false); }},
        {cmd::kPlay,              "View", "Play\tCtrl+P",                C::kSeparatorBefore,
            {{'P', ctrl}},                              {11, "play", 46, "Play (Ctrl+P)"},
            documentNotTarget,
            [](W f) { f.Playback().Play(); }},
        {cmd::kLoudness,          "View", "Loudness...\tCtrl+L",         0,
            {{'L', ctrl}},                              {},
            documentNotTarget,
            [](W f) { f.Edits().MeasureLoudness(); }},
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
            [](W f) { f.Edits().MoveCursor(false, false); }},
        {cmd::kCursorLeftExtend,  nullptr, nullptr,                       keysOnly,
            {{WXK_LEFT, wxMOD_SHIFT, shiftToo}},        {},
            always,
            [](W f) { f.Edits().MoveCursor(false, true); }},
        {cmd::kCursorRight,       nullptr, nullptr,                       keysOnly,
            {{WXK_RIGHT, none, shiftToo}},              {},
            always,
            [](W f) { f.Edits().MoveCursor(true, false); }},
        {cmd::kCursorRightExtend, nullptr, nullptr,                       keysOnly,
            {{WXK_RIGHT, wxMOD_SHIFT, shiftToo}},       {},
            always,
            [](W f) { f.Edits().MoveCursor(true, true); }},
        // clang-format on
    };
    // The table is built on the first call and is const, so its rows never move. The row pointers
    // that FindCommand returns and CreateToolBar sorts rely on that and stay valid while the
    // program runs.
    return table;
}

// The first row with the id wins, so ids have to be unique: a second row with the same id would
// get its menu item, but its rule and handler would never be reached through here. An id without a
// row gives null, which the callers have to check.
const FrameCommand* MainWindow::FindCommand(int id) {
    for (const FrameCommand& command : Commands())
        if (command.id == id) return &command;
    return nullptr;
}

// The one place where enabling is decided, for menu items, buttons and keys alike. An id without a
// row is refused only inside the reserved block: an unused 150 is disabled, while 200 is left
// enabled because it may belong to some other control.
bool MainWindow::CommandRule(int id) const {
    const FrameCommand* command = FindCommand(id);
    // Ids of the block 110..190 that no command uses stay disabled.
    if (!command) return !(id >= kReservedIdFirst && id <= kReservedIdLast);
    // A command that does nothing yet is never offered.
    if (command->run == kNotYet) return false;
    // A null rule means always enabled, so it is tested before the call.
    return !command->rule || command->rule(*this);
}

// The toolkit sends these events for menu items and controls to learn their state, and
// IsCommandEnabled sends one by hand. Both therefore get the same answer.
void MainWindow::OnUpdateUI(wxUpdateUIEvent& event) { event.Enable(CommandRule(event.GetId())); }

// Goes through event processing instead of calling CommandRule, so the bindings made in
// CreateMenus count as well. For Save with an unmodified document, OnUpdateUI calls Enable(false),
// GetSetEnabled is then true and GetEnabled false, and the result is false.
bool MainWindow::IsCommandEnabled(int id) {
    wxUpdateUIEvent rule(id);
    rule.SetEventObject(this);
    GetEventHandler()->ProcessEvent(rule);
    // If no handler called Enable, GetSetEnabled is false and the command counts as enabled. That
    // is how commands without a rule get through.
    return !rule.GetSetEnabled() || rule.GetEnabled();
}

// True means that the command was enabled and its event was sent, not that it succeeded: a dialog
// cancelled by the user still gives true. The handler runs inside this call, so a modal dialog
// holds up the return until it is closed.
bool MainWindow::RunCommand(int id) {
    if (!IsCommandEnabled(id)) return false;
    // A menu event is used whatever the command's usual trigger is, since CreateMenus binds that
    // type for each row, including those without a menu item or button.
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(this);
    GetEventHandler()->ProcessEvent(command);
    return true;
}

// Menu items, tool bar buttons and the view's zoom buttons end up here, told apart only by their
// id. The enabling rule is not asked again: a disabled item or button sends no event, and
// RunCommand has asked before sending.
void MainWindow::OnCommand(wxCommandEvent& event) {
    // A help button of a dialog asks for the manual like the menu item.
    const FrameCommand* command = FindCommand(event.GetId() == wxID_HELP ? cmd::kHelp : event.GetId());
    // Ids without a row and rows marked kNotYet are passed over silently.
    if (command && command->run) command->run(*this);
}

// Calls Zoom directly because a table handler receives only the window and could not pass on the
// event's integer. No disabled button stands in front of this event, so the rule of the matching
// zoom command is asked here.
void MainWindow::OnViewZoom(wxCommandEvent& event) {
    // The extra long holds the direction: zero zooms out, any other value zooms in.
    const bool in = event.GetExtraLong() != 0;
    if (IsCommandEnabled(in ? cmd::kZoomIn : cmd::kZoomOut)) edits_->Zoom(in, event.GetInt());
}

// ---- help ----------------------------------------------------------------------

void MainWindow::Help() {
    // The manual is looked for starting from the path of the running program. An empty result
    // skips the browser, and a browser that fails to open leads to the same message. The path is
    // turned into a file URL first, which escapes characters such as spaces.
    const std::string manual = FindManual(wxStandardPaths::Get().GetExecutablePath().utf8_string());
    if (manual.empty() ||
        !OpenInBrowser(wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(manual))).utf8_string()))
        context_.Tell("Unable to open help file.");
}

void MainWindow::Support() { OpenInBrowser(WebAddresses::kSupport); }

void MainWindow::About() {
    // The dialog can live on the stack because ShowModal returns only after it has been closed.
    AboutDlg dialog(this);
    dialog.ShowModal();
}
