// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user drives it: commands, keys, files.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include "EditingTestSupport.h"
#include "MainWindowHarness.h"
#include "app/KeyFilter.h"
#include "view/Events.h"
#include "view/panels/FileInfoBox.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/SplitModeChecker.h"
#include "view/panels/SplitWindow.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

using Span = std::pair<int64_t, int64_t>;

// Builds a key-down event by hand from a key code and a set of wxMOD_ bits. The bits are tested
// separately, so combinations such as wxMOD_CONTROL | wxMOD_SHIFT set both states. Just the code
// and these three modifiers are filled in; the event names no window, so whoever handles it has to
// find the focus by itself.
wxKeyEvent Key(int code, int modifiers) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = code;
    key.SetControlDown(modifiers & wxMOD_CONTROL);
    key.SetAltDown(modifiers & wxMOD_ALT);
    key.SetShiftDown(modifiers & wxMOD_SHIFT);
    return key;
}

// A key press as the application's key filter sees it; 1 when it took the key.
int Press(int code, int modifiers = wxMOD_NONE) {
    // The event goes straight to the filter and is not queued for a window. A result of -1
    // (wxEventFilter's Event_Skip) means the toolkit would go on and deliver the key normally, but
    // nothing delivers it here, so a text field does not change when a test presses a key in it.
    wxKeyEvent key = Key(code, modifiers);
    return wxTheApp->FilterEvent(key);
}

// Flattens a menu into (id, label) pairs in display order, so that one comparison covers ids,
// texts, order and separators. Separators become {-1, "-"} whatever id the toolkit gives them.
// GetItemLabel keeps the part after the tab, so the shortcut shown is compared too.
std::vector<std::pair<int, std::string>> MenuItems(wxMenu* menu) {
    std::vector<std::pair<int, std::string>> items;
    for (wxMenuItem* item : menu->GetMenuItems())
        items.emplace_back(item->IsSeparator() ? -1 : item->GetId(),
                           item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
    return items;
}

}  // namespace

// The geometry is checked against fixed pixel numbers for the left side and against the client
// size for the right side and the heights, so a changed margin or panel height shows up here
// first.
TEST_F(MainWindowTest, HasItsSizeMenusToolBarAndPanelPlaces) {
    EXPECT_EQ(frame->GetSize(), wxSize(800, 594));
    EXPECT_EQ(frame->GetMinSize(), wxSize(800, 594));
    // The frame has no system title bar. The WindowTitle panel takes its place in the top 25
    // pixels of the client area and also holds the menus, which is why they are looked up through
    // the caption below.
    EXPECT_FALSE(frame->HasFlag(wxCAPTION));

    WindowTitle* caption = frame->GetCaption();
    ASSERT_EQ(caption->GetMenuCount(), 4);
    using Items = std::vector<std::pair<int, std::string>>;
    // The ids are written as numbers and not as cmd:: constants, so renumbering a command fails
    // here even though the code would still compile.
    EXPECT_EQ(MenuItems(caption->FindMenu("File")), (Items{{0, "Open...\tCtrl+O"},
                                                           {61, "Save\tCtrl+S"},
                                                           {116, "Save As..."},
                                                           {114, "Close\tCtrl+W"},
                                                           {115, "Close all\tCtrl+Alt+W"},
                                                           {-1, "-"},
                                                           {182, "Load cue sheet..."},
                                                           {183, "Save cue sheet..."},
                                                           {-1, "-"},
                                                           {113, "Exit"}}));
    EXPECT_EQ(MenuItems(caption->FindMenu("Edit")), (Items{{220, "Undo\tCtrl+Z"},
                                                           {221, "Redo\tCtrl+Y"},
                                                           {-1, "-"},
                                                           {235, "Cut\tCtrl+X"},
                                                           {222, "Copy\tCtrl+C"},
                                                           {223, "Paste\tCtrl+V"},
                                                           {37, "Delete\tDel"},
                                                           {224, "Trim/Crop\tCtrl+T"},
                                                           {-1, "-"},
                                                           {34, "Split...\tCtrl+B"},
                                                           {35, "Join...\tCtrl+J"},
                                                           {181, "Find silences..."},
                                                           {-1, "-"},
                                                           {227, "Fade In\tCtrl+-"},
                                                           {228, "Fade Out\tCtrl++"},
                                                           {226, "Normalize\tCtrl+N"},
                                                           {-1, "-"},
                                                           {225, "Start Recording\tCtrl+Alt+R"},
                                                           {-1, "-"},
                                                           {153, "Preferences"}}));
    EXPECT_EQ(
        MenuItems(caption->FindMenu("View")),
        (Items{{1, "Zoom in\t+"}, {2, "Zoom out\t-"}, {-1, "-"}, {19, "Play\tCtrl+P"}, {239, "Loudness...\tCtrl+L"}}));
    EXPECT_EQ(MenuItems(caption->FindMenu("Help")),
              (Items{{170, "Help..."}, {173, "Support..."}, {-1, "-"}, {171, "About..."}}));

    struct Tool {
        int id, x, width;
        const char* tip;
    };
    // The strip's left part is 10 pixels wide, so the first button sits at 8 + 8.
    const Tool tools[] = {
        {0, 16, 46, "Open File (Ctrl+O)"},
        {61, 62, 46, "Save Tags (Ctrl+S)"},
        {222, 108, 46, "Copy selected fragment (Ctrl+C)"},
        {223, 154, 46, "Paste fragment from the clipboard (Ctrl+V)"},
        {37, 200, 46, "Delete selection  (Del)"},
        {224, 246, 46, "Crop/Trim the selected fragment (Ctrl+T)"},
        {34, 292, 46, "Cut along the lines  (Ctrl+B)"},
        {35, 338, 46, "Join Files  (Ctrl+J)"},
        {228, 384, 54, "Fade Out (Ctrl+\"+\")"},
        {227, 438, 46, "Fade In (Ctrl+\"-\")"},
        {226, 484, 58, "Normalize (Ctrl+N)"},
        {19, 542, 46, "Play (Ctrl+P)"},
        {225, 588, 46, "Start Recording (Ctrl+Alt+R)"},
    };
    // Buttons touch each other: x plus width gives the next x. Fade Out at 384 is 54 wide, so Fade
    // In starts at 438; Normalize at 484 is 58 wide, so Play starts at 542. Widening one button
    // means moving all the rows after it.
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.tip);
        FlickFreeButton* button = frame->GetToolButton(t.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetRect(), wxRect(t.x, 25, t.width, 54));
        EXPECT_EQ(button->GetToolTipText(), t.tip);
    }
    // The right column is placed from the right edge and its boxes stack without gaps: 79 + 103 =
    // 182, 182 + 300 = 482. With a client area 800 wide the column starts at 492 and the splitter,
    // 476 wide from x = 8, ends at 484, which leaves 8 pixels between them.
    const int w = frame->GetClientSize().GetWidth(), h = frame->GetClientSize().GetHeight();
    EXPECT_EQ(frame->GetVolume()->GetRect(), wxRect(w - 116, 25, 100, 54));
    EXPECT_EQ(frame->GetSplitter()->GetRect(), wxRect(8, 87, w - 324, h - 101));
    EXPECT_EQ(frame->GetSplitPanel()->GetRect(), wxRect(w - 308, 79, 299, 103));
    EXPECT_EQ(frame->GetTagBox()->GetRect(), wxRect(w - 308, 182, 299, 300));
    EXPECT_EQ(frame->GetFormatBox()->GetRect(), wxRect(w - 308, 482, 299, 86));
    EXPECT_EQ(caption->GetRect(), wxRect(0, 0, w, 25));
    EXPECT_EQ(frame->GetSplitter()->GetSashPosition(), 250);
    // No document is open yet, so there are no tags to edit.
    EXPECT_FALSE(frame->GetTagBox()->IsEnabled());
}

// First asks for a size below the minimum in both directions, then grows the window and checks
// which parts move with the right edge, which stretch and which stay.
TEST_F(MainWindowTest, CannotShrinkAndItsRightSideFollowsTheRightEdge) {
    frame->SetSize(600, 400);
    Pump(100);
    EXPECT_EQ(frame->GetSize(), wxSize(800, 594));

    // Remembered before the window grows, to be compared afterwards: the tool buttons are anchored
    // to the left, so the extra width must not move them.
    const wxPoint open = frame->GetToolButton(cmd::kOpen)->GetPosition();
    const wxPoint record = frame->GetToolButton(cmd::kRecord)->GetPosition();
    frame->SetSize(1000, 700);
    // A resize reaches the window through events, so the positions may be read only after the new
    // client size has arrived. The short pump after it lets the layout that follows settle.
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetClientSize() == wxSize(1000, 700); }));
    Pump(50);
    // The same offsets as at the initial size, now from a client area of 1000 by 700: 1000 - 308 =
    // 692 for the column, 1000 - 116 = 884 for the volume control, and 1000 - 324 = 676 by 700 -
    // 101 = 599 for the splitter.
    EXPECT_EQ(frame->GetSplitPanel()->GetPosition(), wxPoint(692, 79));
    EXPECT_EQ(frame->GetTagBox()->GetPosition(), wxPoint(692, 182));
    EXPECT_EQ(frame->GetFormatBox()->GetPosition(), wxPoint(692, 482));
    EXPECT_EQ(frame->GetVolume()->GetPosition(), wxPoint(884, 25));
    EXPECT_EQ(frame->GetSplitter()->GetRect(), wxRect(8, 87, 676, 599));
    EXPECT_EQ(frame->GetCaption()->GetSize(), wxSize(1000, 25));
    EXPECT_EQ(frame->GetCaption()->GetCloseButton()->GetPosition(), wxPoint(945, 0));
    EXPECT_EQ(frame->GetToolButton(cmd::kOpen)->GetPosition(), open);
    EXPECT_EQ(frame->GetToolButton(cmd::kRecord)->GetPosition(), record);
}

// Walks one window through six document states and compares the enabled flag of the listed
// commands in each. The states build on one another, so the order of the steps matters as much as
// the table.
TEST_F(MainWindowTest, CommandsAreEnabledByTheDocumentState) {
    const std::string a = MakeWav("a.wav", 4), b = MakeWav("b.wav", 3);
    // The values index Rule::enabled, so a new state needs a new column at the same place in all
    // the rows.
    enum State { kEmpty, kOneDocument, kSelection, kEdited, kUndone, kTwoDocuments };
    struct Rule {
        int id;
        std::vector<bool> enabled;  // in the order of State
    };
    const Rule rules[] = {
        {cmd::kOpen, {true, true, true, true, true, true}},
        {cmd::kSave, {false, false, false, true, true, false}},
        {cmd::kSaveAs, {false, true, true, true, true, true}},
        {cmd::kClose, {false, true, true, true, true, true}},
        {cmd::kCloseAll, {false, true, true, true, true, true}},
        {cmd::kExit, {true, true, true, true, true, true}},
        {cmd::kUndo, {false, false, false, true, false, false}},
        {cmd::kRedo, {false, false, false, false, true, false}},
        {cmd::kDelete, {false, false, true, false, false, false}},
        {cmd::kCut, {false, false, true, false, false, false}},
        {cmd::kCopy, {false, false, true, false, false, false}},
        {cmd::kTrim, {false, false, true, false, false, false}},
        {cmd::kFadeIn, {false, false, true, false, false, false}},
        {cmd::kFadeOut, {false, false, true, false, false, false}},
        {cmd::kPaste, {false, false, false, false, false, false}},  // nothing was copied
        {cmd::kNormalize, {false, true, true, true, true, true}},
        {cmd::kPlay, {false, true, true, true, true, true}},
        {cmd::kLoudness, {false, true, true, true, true, true}},
        {cmd::kSplit, {false, false, false, false, false, false}},  // no cut line yet
        {cmd::kJoin, {false, false, false, false, false, true}},
        {cmd::kRecord, {true, true, true, true, true, true}},
        {cmd::kPreferences, {true, true, true, true, true, true}},
        {cmd::kHelp, {true, true, true, true, true, true}},
        {cmd::kAbout, {true, true, true, true, true, true}},
        {cmd::kSupport, {true, true, true, true, true, true}},
        {150, {false, false, false, false, false, false}},  // an unused id of the 110..190 block
    };
    // Prints the command id and the state name on a mismatch, and uses EXPECT so that one run
    // lists all the wrong cells of the table.
    const auto check = [&](State state, const char* name) {
        for (const Rule& r : rules)
            EXPECT_EQ(frame->IsCommandEnabled(r.id), r.enabled[state]) << "command " << r.id << " in state " << name;
    };
    check(kEmpty, "no document");
    OpenFiles({a});
    ASSERT_NE(Current(), nullptr);
    check(kOneDocument, "one document");
    // Start 1000 and length 500. A non-empty selection is what enables Delete, Cut, Copy, Trim and
    // the fades.
    Select(1000, 500);
    check(kSelection, "a selection");
    // The deletion consumes the selection, so the selection commands are off again in the next
    // check, while Undo and Save come on.
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    check(kEdited, "after a deletion");
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    // Sets an empty selection so that the next column does not depend on what undo selects. Save
    // stays enabled in that column: undo brings the sound back but leaves the document marked as
    // modified.
    Select(0, 0);
    check(kUndone, "after undo");
    // The new document becomes the current one. It is unmodified and has no history, so Save, Undo
    // and Redo are off even though the first document is still modified and has a step to redo.
    // Join is enabled by the second document.
    OpenFiles({b});
    check(kTwoDocuments, "two documents");
    // Split depends on cut lines and not on the selection, so it was false in all the columns; one
    // line in the current view is enough to enable it.
    frame->GetView()->AddCutLine(1000);
    EXPECT_TRUE(frame->IsCommandEnabled(cmd::kSplit)) << "with a cut line";

    // A rule that is false disables the tool bar button too.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    // The current document has no selection at this point, which makes Delete the disabled example
    // and Open the enabled one.
    EXPECT_FALSE(frame->GetToolButton(cmd::kDelete)->IsEnabled());
    EXPECT_TRUE(frame->GetToolButton(cmd::kOpen)->IsEnabled());
}

// Puts a file that cannot be opened between two good ones, once for each kind of bad content. The
// good files on both sides show that the failure neither stops the batch nor disturbs what was
// opened before it.
TEST_F(MainWindowTest, OpeningReportsEachFileThatCannotBeOpenedAndOpensTheOthers) {
    const std::string first = dir.File("first.mp3"), third = MakeWav("third.wav", 3);
    ASSERT_TRUE(testsupport::MakeMp3(first, 2));
    struct Case {
        const char* what;
        std::string name;
        std::vector<uint8_t> bytes;
    };
    const std::string text = "These are the notes of a song, not its sound.\n";
    const Case cases[] = {
        {"bytes that are no audio, named .wav", "second.wav", std::vector<uint8_t>(5000, 'x')},
        {"a text file named .mp3", "second.mp3", std::vector<uint8_t>(text.begin(), text.end())},
        {"an empty file", "empty.mp3", {}},
    };
    DocumentList& documents = guitest::App().GetDocuments();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string second = dir.File(c.name);
        testsupport::WriteFileBytes(second, c.bytes);
        // These records grow over the whole test, so they are emptied for each round; otherwise
        // the exact counts below would include the rounds before.
        prompt->messages.clear();
        dialogs->messages.clear();
        dialogs->wildcards.clear();
        guitest::EventLog events;
        OpenFiles({first, second, third});

        ASSERT_EQ(prompt->messages.size(), 1u);
        EXPECT_EQ(prompt->messages[0].message, "Unable to open file \"" + second + "\"");
        EXPECT_EQ(prompt->messages[0].caption, "Error opening file");
        ASSERT_EQ(documents.Count(), 2);
        EXPECT_EQ(documents.At(0)->GetName(), "first.mp3");
        EXPECT_EQ(documents.At(1)->GetName(), "third.wav");
        // The last file that opened is shown, which is the third one, not the one that failed.
        EXPECT_EQ(Current(), documents.At(1));
        EXPECT_EQ(frame->GetFileList()->GetItemCount(), 2);
        // Column 1 holds the name and column 0 a row number counted from 1. The number is 2 and
        // not 3: a file that failed leaves no gap in the numbering.
        EXPECT_EQ(frame->GetFileList()->GetItemText(1, 1), "third.wav");
        EXPECT_EQ(frame->GetFileList()->GetItemText(1, 0), "2");
        EXPECT_TRUE(frame->IsEnabled());
        EXPECT_EQ(testsupport::ReadFileBytes(second), c.bytes);  // the file that failed is left as it was

        // One dialog returned all three files, so a single message and a single filter string are
        // recorded for the batch.
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0], "Choose a file");
        EXPECT_EQ(dialogs->wildcards[0],
                  "Audio files (*.mp3; *.wav)|*.mp3;*.wav|Mp3 files (*.mp3)|*.mp3|Wave files (*.wav)|*.wav|"
                  "All files (*.*)|*.*");
        // One progress window serves the whole batch. Its range grows by 200 per file, the failing
        // one included: 3 * 200 = 600.
        ASSERT_EQ(events.progressTitles.size(), 1u);
        EXPECT_EQ(events.progressTitles[0], "Opening file...");
        EXPECT_EQ(events.progressRanges[0], 600);
        // Compares addresses to recognise the last case, which works because c refers to the array
        // element itself. The documents of the last round stay open for the check after the loop;
        // the other rounds must end with an empty list, or the count of 2 would not hold in the
        // next one.
        if (&c != &cases[std::size(cases) - 1]) {
            ASSERT_TRUE(frame->RunCommand(cmd::kCloseAll));
            Pump();
            ASSERT_EQ(documents.Count(), 0);
        }
    }

    // Opening a file that is open already shows it and opens nothing new.
    prompt->messages.clear();
    OpenFiles({first});
    EXPECT_EQ(documents.Count(), 2);
    EXPECT_EQ(Current(), documents.At(0));
    EXPECT_TRUE(prompt->messages.empty());
}

// Follows one document of 10 s through a deletion, a trim and back and forth in its history,
// checking length, selection and cursor on the way.
TEST_F(MainWindowTest, DeleteTrimUndoAndRedoEditTheDocument) {
    OpenFiles({MakeWav("ten.wav", 10)});
    ASSERT_EQ(Duration(), 10000);

    // A selection dragged from right to left counts like the same span dragged to the right.
    Select(5000, -3000);
    // The span is 2000..5000, so 10000 - 3000 = 7000 ms remain. The selection collapses to an
    // empty one at 2000, where the two remaining parts now meet, and the cursor goes there too.
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    EXPECT_EQ(Duration(), 7000);
    EXPECT_EQ(Selection(), Span(2000, 0));
    EXPECT_EQ(frame->GetView()->GetCursorPosition(), 2000);
    EXPECT_TRUE(Current()->IsModified());

    // Trim keeps 1000..4000 of the 7000 ms and drops both ends. The kept part now begins at 0, so
    // cursor, selection and scroll position all return to 0 and do not stay at times counted in
    // the old document.
    Select(1000, 3000);
    ASSERT_TRUE(frame->RunCommand(cmd::kTrim));
    EXPECT_EQ(Duration(), 3000);
    EXPECT_EQ(Selection(), Span(0, 0));
    EXPECT_EQ(frame->GetView()->GetCursorPosition(), 0);
    EXPECT_EQ(frame->GetView()->GetViewStart(), 0);

    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));  // one step takes back both removals of the trim
    EXPECT_EQ(Duration(), 7000);
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(Duration(), 10000);
    // Two commands were run and two undos took them back. A third step here would mean that the
    // trim had been stored as two edits.
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kUndo));
    // Undo puts the cursor where the restored document stops differing from the edited one.
    EXPECT_EQ(frame->GetView()->GetCursorPosition(), 5000);
    ASSERT_TRUE(frame->RunCommand(cmd::kRedo));
    EXPECT_EQ(Duration(), 7000);
    ASSERT_TRUE(frame->RunCommand(cmd::kRedo));
    EXPECT_EQ(Duration(), 3000);
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kRedo));
    // Column 3 of the file list shows the length and has to follow undo and redo as well as direct
    // edits.
    EXPECT_EQ(frame->GetFileList()->GetItemText(0, 3), "00:00:03");
}

// The command is enabled and runs, but there is nothing outside the selection to remove. The
// document must stay unmodified, or closing it would ask about saving a change that does not
// exist.
TEST_F(MainWindowTest, TrimOfTheWholeDocumentChangesNothing) {
    OpenFiles({MakeWav("whole.wav", 4)});
    Select(0, Duration());
    ASSERT_TRUE(frame->RunCommand(cmd::kTrim));
    EXPECT_EQ(Duration(), 4000);
    EXPECT_FALSE(Current()->IsModified());
}

// Cut is a copy followed by a deletion. The test makes the copy fail and checks that the deletion
// still happens, that the user is told, and that undo can bring the fragment back.
TEST_F(MainWindowTest, CutStillDeletesWhenTheCopyFails) {
    OpenFiles({MakeWav("cut.wav", 5)});
    Select(1000, 1000);
    {
        // The block limits the changed variable to the cut command, so the rest of the test does
        // not run with a missing temporary directory.
        testsupport::ScopedEnv noTemp("TMPDIR", dir.File("missing"));  // no clipboard file can be made
        ASSERT_TRUE(frame->RunCommand(cmd::kCut));
    }
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to copy to the clipboard.");
    EXPECT_EQ(prompt->messages[0].caption, "Message");
    EXPECT_EQ(Duration(), 4000);
    // The failed copy left nothing on the clipboard, so Paste stays disabled. Undo is then the way
    // back to the 1000 ms that were cut.
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kPaste));
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(Duration(), 5000);
}

// Copies between two documents, then cuts and pastes within one. The clipboard has to survive the
// switch of the current document.
TEST_F(MainWindowTest, CopiedFragmentsArePastedAtTheCursor) {
    const std::string a = MakeWav("a.wav", 5), b = MakeWav("b.wav", 3);
    OpenFiles({a, b});
    DocumentList& documents = guitest::App().GetDocuments();
    // Opening left b.wav as the current document, so the source has to be brought back before the
    // selection is made.
    frame->Panels().SwitchTo(documents.At(0));
    Select(3000, -1500);  // dragged to the left: 1500..3000
    ASSERT_TRUE(frame->RunCommand(cmd::kCopy));
    EXPECT_TRUE(prompt->messages.empty());
    EXPECT_EQ(Duration(), 5000);

    // Into the other document, at its cursor.
    frame->GetFileList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // The list reports the new selection through an event; after the pump the window has switched
    // documents.
    Pump();
    ASSERT_EQ(Current(), documents.At(1));
    frame->GetView()->SetCursorPosition(1000);
    ASSERT_TRUE(frame->RunCommand(cmd::kPaste));
    // GoogleTest evaluates the streamed part only when the check fails, so messages[0] is read
    // only when there is a message to read.
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    // 3000 + 1500 = 4500 ms. The list shows this as 00:00:04: lengths are cut to whole seconds
    // there and not rounded.
    EXPECT_EQ(Duration(), 4500);
    EXPECT_EQ(frame->GetView()->GetCursorPosition(), 1000);  // before the pasted fragment
    EXPECT_EQ(Selection(), Span(1000, 0));
    EXPECT_TRUE(Current()->IsModified());
    EXPECT_EQ(frame->GetFileList()->GetItemText(1, 3), "00:00:04");
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(Duration(), 3000);

    // Cut takes the fragment out and onto the clipboard.
    Select(0, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kCut));
    EXPECT_EQ(Duration(), 1000);
    // The cut left 1000 ms, so the cursor stands exactly at the end. Pasting there is allowed and
    // appends: 1000 + 2000 = 3000.
    frame->GetView()->SetCursorPosition(1000);
    ASSERT_TRUE(frame->RunCommand(cmd::kPaste));
    EXPECT_EQ(Duration(), 3000);
}

TEST_F(MainWindowTest, SaveWritesTheEditedDocumentOverItsFile) {
    const std::string path = MakeWav("save.wav", 6);
    OpenFiles({path});
    Select(0, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    // Created after opening and deleting, so that the progress of the save is the only one
    // recorded.
    guitest::EventLog events;
    ASSERT_TRUE(frame->RunCommand(cmd::kSave));
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_FALSE(Current()->IsModified());
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kSave));
    ASSERT_EQ(events.progressTitles, std::vector<std::string>{"File saving..."});
    EXPECT_EQ(events.progressRanges[0], 200);
    // 4 s of 44100 Hz stereo 16-bit samples behind a 44-byte header.
    EXPECT_EQ(testsupport::FileSize(path), 44 + 4 * 44100 * 4);
    // An outside program reads the file as well, so a wrong header cannot hide behind the size. It
    // counts samples per channel: 4 * 44100 = 176400.
    testsupport::CommandResult soxi = testsupport::Run({"soxi", "-s", path});
    EXPECT_EQ(soxi.out, "176400\n");
}

// Cancels Save As twice, for an unmodified and for a modified document, and then lets it succeed.
// Cancelling must leave path, name, flag and file as they were.
TEST_F(MainWindowTest, SaveAsCancelledKeepsTheModifiedFlagAndThePath) {
    const std::string path = MakeWav("keep.wav", 3);
    OpenFiles({path});
    dialogs->saveAnswer.clear();  // Cancel
    // The unmodified case has to come first, since the deletion in the second round changes the
    // document.
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified ? "modified" : "unmodified");
        if (modified) {
            Select(0, 1000);
            ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
        }
        ASSERT_TRUE(frame->RunCommand(cmd::kSaveAs));
        EXPECT_EQ(Current()->IsModified(), modified);
        EXPECT_EQ(Current()->GetPath(), path);
        EXPECT_EQ(Current()->GetName(), "keep.wav");
        EXPECT_EQ(dialogs->messages.back(), "Save File As");
        EXPECT_EQ(dialogs->wildcards.back(), "Wave file (*.wav)|*.wav|All files (*.*)|*.*");
        EXPECT_EQ(dialogs->defaultNames.back(), "keep.wav");
    }
    // The document has 2 s in memory by now, but the file still has its 3 s: neither cancelled
    // dialog led to a write.
    EXPECT_EQ(testsupport::FileSize(path), 44 + 3 * 44100 * 4);

    // Save As of an unmodified document to a new name writes there and takes the new name.
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    // Undo restores the sound but keeps the modified flag, so the flag is cleared by hand to reach
    // the state this part is about. The copy then has all 3 s and the same size as the original.
    Current()->SetModified(false);
    dialogs->saveAnswer = dir.File("copy.wav");
    ASSERT_TRUE(frame->RunCommand(cmd::kSaveAs));
    EXPECT_EQ(Current()->GetPath(), dir.File("copy.wav"));
    EXPECT_EQ(Current()->GetName(), "copy.wav");
    EXPECT_FALSE(Current()->IsModified());
    EXPECT_EQ(testsupport::FileSize(dir.File("copy.wav")), testsupport::FileSize(path));
    EXPECT_EQ(frame->GetFileList()->GetItemText(0, 1), "copy.wav");
}

TEST_F(MainWindowTest, ExitAsksOncePerModifiedDocumentWithYesAndNo) {
    const std::string a = MakeWav("a.wav", 3), b = MakeWav("b.wav", 3), c = MakeWav("c.wav", 3);
    OpenFiles({a, b, c});
    DocumentList& documents = guitest::App().GetDocuments();
    ASSERT_EQ(documents.Count(), 3);
    // Changes the first and the third document and leaves b.wav alone, so a question about b.wav
    // would show up as a third one.
    for (int i : {0, 2}) {
        frame->Panels().SwitchTo(documents.At(i));
        Select(0, 1000);
        ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    }
    // Taken before Exit, to show afterwards that answering no leaves the file untouched. The
    // answers are used in the order of the questions, which is the order of the documents.
    const int64_t before = testsupport::FileSize(c);
    prompt->answers = {true, false};  // save a.wav, not c.wav
    ASSERT_TRUE(frame->RunCommand(cmd::kExit));
    // Destroying the window takes a turn of the event loop. After this the frame pointer must not
    // be used, so the checks below read the prompt, the document list and the files.
    Pump();
    EXPECT_FALSE(alive);
    ASSERT_EQ(prompt->questions.size(), 2u);
    EXPECT_EQ(prompt->questions[0].message, "File \"a.wav\" changes detected, would you like to save it?");
    EXPECT_EQ(prompt->questions[1].message, "File \"c.wav\" changes detected, would you like to save it?");
    for (const auto& q : prompt->questions) EXPECT_EQ(q.caption, "Some of the files have been modified.");
    // One of the three seconds was deleted, so a saved a.wav holds 2 s: 44 + 352800 bytes.
    EXPECT_EQ(testsupport::FileSize(a), 44 + 2 * 44100 * 4);  // saved
    EXPECT_EQ(testsupport::FileSize(c), before);              // left alone
    EXPECT_EQ(documents.Count(), 0);
}

// With the setting on, closing ends the documents but not the window. The document is modified
// first, so the question about saving has to appear here just as it does on a real exit.
TEST_F(MainWindowTest, ClosingToTheTrayHidesTheWindowAndClosesTheDocuments) {
    guitest::App().GetSettings().SetCloseToTray(true);
    OpenFiles({MakeWav("tray.wav", 2)});
    Select(0, 500);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    frame->Close();  // as the title bar's close button does
    Pump();
    ASSERT_TRUE(alive);
    // Without a notification area (a bare Xvfb) there is no icon to bring a hidden
    // window back: it is minimized instead and stays reachable.
    EXPECT_EQ(frame->IsShown(), !wxTaskBarIcon::IsAvailable());
    EXPECT_EQ(guitest::App().GetDocuments().Count(), 0);
    EXPECT_EQ(prompt->questions.size(), 1u);
    // The window lives on without a document, so it must return to its empty state and keep no
    // pointer to one that has been closed.
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(frame->GetFileList()->GetItemCount(), 0);
}

// Closes three documents one after another to cover the possible neighbours: one before, only one
// after, none at all.
TEST_F(MainWindowTest, ClosingTheCurrentDocumentShowsItsNeighbour) {
    const std::string a = MakeWav("a.wav", 2), b = MakeWav("b.wav", 3), c = MakeWav("c.wav", 4);
    OpenFiles({a, b, c});
    DocumentList& documents = guitest::App().GetDocuments();
    frame->Panels().SwitchTo(documents.At(1));
    ASSERT_TRUE(frame->RunCommand(cmd::kClose));
    EXPECT_EQ(Current()->GetName(), "a.wav");  // the one before it
    EXPECT_EQ(frame->GetFileList()->GetItemCount(), 2);
    // The rows are renumbered after a close, so c.wav moves from 3 to 2.
    EXPECT_EQ(frame->GetFileList()->GetItemText(1, 0), "2");
    EXPECT_EQ(frame->GetFileList()->GetItemText(1, 1), "c.wav");
    ASSERT_TRUE(frame->RunCommand(cmd::kClose));
    EXPECT_EQ(Current()->GetName(), "c.wav");  // the first closed: the one after it
    ASSERT_TRUE(frame->RunCommand(cmd::kClose));
    EXPECT_EQ(Current(), nullptr);
    // Without a document the view and the tag box are disabled and the format box is emptied, so
    // nothing of the closed document stays visible or editable.
    EXPECT_FALSE(frame->GetView()->IsEnabled());
    EXPECT_FALSE(frame->GetTagBox()->IsEnabled());
    EXPECT_TRUE(frame->GetFormatBox()->GetFormat().empty());
    EXPECT_TRUE(prompt->questions.empty());
}

// Tests that need the keyboard focus in this window: the display's focus goes
// to whichever window was shown last, so these run while no other test shows
// windows (the suites named OnScreen* run one at a time).
class OnScreenFocus : public MainWindowTest {};

// The key filter sees keys before the focused control does, so it has to leave editing keys alone
// when that control is a text field. The same keys with the focus in the view must run the audio
// commands.
TEST_F(OnScreenFocus, ShortcutKeysInTextFieldsStayWithTheField) {
    OpenFiles({MakeWav("keys.wav", 4)});
    // With a selection Copy, Cut and Delete are enabled, so a filter that ignored the focus would
    // really run them. Without it the empty command log would prove little.
    Select(1000, 1000);
    guitest::EventLog events;
    wxTextCtrl* title = frame->GetTagBox()->GetTextCtrl(FileTagBox::kTitle);
    ASSERT_NE(title, nullptr);
    // The document is a WAVE file, so the tag box is disabled, and a disabled control cannot take
    // the focus. Both the field and the box around it have to be enabled by hand.
    title->Enable();
    frame->GetTagBox()->Enable();
    struct Case {
        const char* what;
        int code, modifiers;
        int command;
    };
    const Case cases[] = {
        {"Ctrl+C", 'C', wxMOD_CONTROL, cmd::kCopy},
        {"Ctrl+X", 'X', wxMOD_CONTROL, cmd::kCut},
        {"Ctrl+V", 'V', wxMOD_CONTROL, cmd::kPaste},
        {"Ctrl+Z", 'Z', wxMOD_CONTROL, cmd::kUndo},
        {"Ctrl+Y", 'Y', wxMOD_CONTROL, cmd::kRedo},
        {"Delete", WXK_DELETE, wxMOD_NONE, cmd::kDelete},
        {"Left", WXK_LEFT, wxMOD_NONE, cmd::kCursorLeft},
        {"Right", WXK_RIGHT, wxMOD_NONE, cmd::kCursorRight},
        {"+", '+', wxMOD_NONE, cmd::kZoomIn},
        {"-", '-', wxMOD_NONE, cmd::kZoomOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        title->SetFocus();
        Pump();
        // The result depends on the focus, so the loop stops here if the field did not get it;
        // otherwise a missing focus would look like an error of the filter.
        ASSERT_EQ(wxWindow::FindFocus(), title);
        events.commands.clear();
        // The result is checked as well as the log, because a key whose command is disabled is
        // taken with 1 and runs nothing. An empty log alone would therefore not show that the
        // field gets to see Ctrl+Z.
        EXPECT_EQ(Press(c.code, c.modifiers), -1) << "the key filter took a key of a text field";
        EXPECT_TRUE(events.commands.empty());
    }
    EXPECT_EQ(Duration(), 4000);
    EXPECT_TRUE(prompt->messages.empty());

    // The same key with the focus in the view is the audio command.
    frame->GetView()->SetFocus();
    Pump();
    events.commands.clear();
    EXPECT_EQ(Press('C', wxMOD_CONTROL), 1);
    EXPECT_EQ(events.commands, std::vector<int>{cmd::kCopy});
    events.commands.clear();
    EXPECT_EQ(Press(WXK_DELETE), 1);
    EXPECT_EQ(events.commands, std::vector<int>{cmd::kDelete});
    // Delete removed the selected 1000 of the 4000 ms, which shows that the command ran and was
    // not just logged.
    EXPECT_EQ(Duration(), 3000);
    // Ctrl+O works also in a text field.
    title->SetFocus();
    Pump();
    events.commands.clear();
    // The open dialog gets no file to return; the test needs only the command itself to be
    // reached.
    dialogs->openAnswer.clear();
    EXPECT_EQ(Press('O', wxMOD_CONTROL), 1);
    EXPECT_EQ(events.commands, std::vector<int>{cmd::kOpen});
}

// Tests the keys and the direction of the fade together: the key picks the command, and the saved
// samples show whether the sound gets quieter or louder.
TEST_F(MainWindowTest, CtrlPlusFadesOutAndCtrlMinusFadesIn) {
    struct Case {
        const char* what;
        int code;
        int command;
        const char* title;
        bool out;
    };
    const Case cases[] = {
        {"Ctrl and +", '+', cmd::kFadeOut, "Fade Out...", true},
        {"Ctrl and the keypad plus", WXK_NUMPAD_ADD, cmd::kFadeOut, "Fade Out...", true},
        {"Ctrl and -", '-', cmd::kFadeIn, "Fade In...", false},
        {"Ctrl and the keypad minus", WXK_NUMPAD_SUBTRACT, cmd::kFadeIn, "Fade In...", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name in each round. Opening a path that is already open would only show that
        // document again, with the fade of the round before still in it.
        const std::string path = MakeWav("fade" + std::to_string(n++) + ".wav", 3);
        OpenFiles({path});
        // The focus must be outside text fields, where + and - belong to the field.
        frame->GetView()->SetFocus();
        Select(1000, 1000);
        guitest::EventLog events;
        EXPECT_EQ(Press(c.code, wxMOD_CONTROL), 1);
        EXPECT_EQ(events.commands, std::vector<int>{c.command});
        EXPECT_EQ(events.progressTitles, std::vector<std::string>{c.title});
        ASSERT_FALSE(events.progressRanges.empty());
        EXPECT_EQ(events.progressRanges[0], 600);
        EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
        // The saved audio: loud then quiet for a fade out, quiet then loud for a fade in,
        // untouched before the fragment.
        ASSERT_TRUE(frame->RunCommand(cmd::kSave));
        Pump();
        // Read back from the saved file and not from the document, so the fade is checked as it
        // was written. The vector holds left and right samples in turn, hence 3 * 44100 * 2
        // values.
        const std::vector<int16_t> samples = testsupport::WaveSamples16(path);
        ASSERT_EQ(samples.size(), 3u * 44100 * 2);
        // Loudest absolute sample between two times. Milliseconds become an index as ms * 441 / 10
        // * 2: 1050 ms gives 46305 frames and index 92610. Multiplying before dividing keeps the
        // frame count exact, and the factor 2 comes last so that a range starts on a whole frame.
        const auto peak = [&](int fromMs, int toMs) {
            int best = 0;
            for (size_t i = static_cast<size_t>(fromMs) * 441 / 10 * 2; i < static_cast<size_t>(toMs) * 441 / 10 * 2;
                 ++i)
                best = std::max(best, std::abs(static_cast<int>(samples[i])));
            return best;
        };
        // One range before the fragment and one at each end of it. The fragment is 1000..2000, so
        // the last range stops right at its end and must not reach into the untouched sound behind
        // it.
        const int before = peak(500, 600), early = peak(1000, 1050), late = peak(1950, 2000);
        EXPECT_GT(before, 15000);
        if (c.out) {
            EXPECT_GT(early, 14000);
            EXPECT_LT(late, 1000);
        } else {
            EXPECT_LT(early, 1000);
            EXPECT_GT(late, 14000);
        }
    }
    // Without a selection the keys are taken but nothing runs.
    Select(-1, 0);
    guitest::EventLog events;
    // The filter still answers 1, so the key does not travel on to the focused control although
    // its command is disabled.
    EXPECT_EQ(Press('+', wxMOD_CONTROL), 1);
    EXPECT_TRUE(events.commands.empty());
}

TEST_F(MainWindowTest, CursorKeysMoveByAPixelAndShiftGrowsTheSelection) {
    OpenFiles({MakeWav("cursor.wav", 8)});
    WaveformView* view = frame->GetView();
    const double scale = view->GetMsPerPixel();
    // Positions are cut to whole milliseconds. With a step below 1 ms a key press could leave 3000
    // at 3000, and the comparisons below would no longer show a movement.
    ASSERT_GT(scale, 1.0);
    view->SetCursorPosition(3000);
    frame->GetView()->SetFocus();
    EXPECT_EQ(Press(WXK_RIGHT), 1);
    // Computed the way the view does it: add one pixel, then drop the fraction. At 13.6 ms per
    // pixel the cursor goes from 3000 to 3013.
    const auto right = static_cast<int64_t>(3000 + scale);
    EXPECT_EQ(view->GetCursorPosition(), right);
    EXPECT_EQ(Selection(), Span(int64_t(right), 0));
    EXPECT_EQ(Press(WXK_RIGHT, wxMOD_SHIFT), 1);
    EXPECT_EQ(Press(WXK_RIGHT, wxMOD_SHIFT), 1);
    // The fraction is dropped after each key press, not once at the end. At 13.6 ms per pixel:
    // 3013 to 3026 to 3039, whereas adding both steps first would give 3040. The selection starts
    // where the plain key left the cursor and is 26 ms long.
    const auto grown = static_cast<int64_t>(static_cast<int64_t>(right + scale) + scale);
    EXPECT_EQ(Selection(), Span(int64_t(right), grown - right));
    // At the start the cursor does not go below 0.
    view->SetCursorPosition(0);
    EXPECT_EQ(Press(WXK_LEFT), 1);
    EXPECT_EQ(view->GetCursorPosition(), 0);
}

TEST_F(MainWindowTest, ZoomKeysStepThroughTheZoomLevels) {
    // The length matters: at zoom 100 a minute takes 600 pixels, more than the view is wide at the
    // window's initial size, so zooming out from 30 to 100 is still allowed.
    OpenFiles({MakeWav("zoom.wav", 60, 8000, 1)});
    WaveformViewState* state = frame->Panels().GetCurrent();
    frame->GetView()->SetFocus();
    // Zoom counts milliseconds per pixel, so a smaller number means a closer look: + goes from 100
    // down to 30, and the keypad minus goes back up.
    state->SetZoom(100);
    EXPECT_EQ(Press('+'), 1);
    EXPECT_EQ(state->GetZoom(), 30);
    EXPECT_EQ(Press(WXK_NUMPAD_SUBTRACT), 1);
    EXPECT_EQ(state->GetZoom(), 100);
    // Zooming out stops once the whole document is in view.
    state->SetZoom(200);
    // At 200 ms per pixel the minute takes 300 pixels and fits into the view, so there is nothing
    // more to show. The other end is the closest level, checked with 1.3.
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kZoomOut));
    state->SetZoom(1.3);
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kZoomIn));
}

TEST_F(MainWindowTest, ANewDocumentGetsAZoomThatFitsItInTheView) {
    frame->SetSize(924, 594);  // a view 600 pixels wide
    // The view is 324 pixels narrower than the window: 924 - 324 = 600. The zoom is chosen from
    // the view's width at opening time, so the new width has to be in place before the first file
    // is opened.
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetView()->GetClientSize().GetWidth() == 600; }));
    OpenFiles({MakeWav("sixty.wav", 60, 8000, 1)});
    // 60000 ms over 600 pixels gives exactly 100 ms per pixel.
    EXPECT_EQ(frame->Panels().GetCurrent()->GetZoom(), 100.0);
    OpenFiles({MakeWav("three.wav", 3, 8000, 1)});
    EXPECT_EQ(frame->Panels().GetCurrent()->GetZoom(), 400.0);  // 5 ms per pixel is outside 10..400: the default stays
}

// All documents share one view, so what the user set in it must be kept per document and put back
// on return.
TEST_F(MainWindowTest, SwitchingBackRestoresCursorSelectionCutLinesAndScroll) {
    const std::string a = MakeWav("a.wav", 20), b = MakeWav("b.wav", 5);
    OpenFiles({a, b});
    DocumentList& documents = guitest::App().GetDocuments();
    frame->Panels().SwitchTo(documents.At(0));
    WaveformView* view = frame->GetView();
    // At 10 ms per pixel the 20 s take 2000 pixels, more than the view's width, so the view can
    // really be scrolled to 4000. The values that follow all differ, so a mix-up between them
    // would be noticed.
    frame->Panels().GetCurrent()->SetZoom(10);
    view->SetViewStart(4000);
    frame->Panels().GetCurrent()->UpdateGraph(true);
    view->SetCursorPosition(4500);
    Select(4200, 300);
    view->AddCutLine(5000);

    frame->GetFileList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // as a click on the row
    Pump();
    ASSERT_EQ(Current(), documents.At(1));
    // The cut line belongs to the first document and must not show up in the second one.
    EXPECT_TRUE(view->GetCutLines().empty());
    frame->GetFileList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Pump();
    ASSERT_EQ(Current(), documents.At(0));
    EXPECT_EQ(view->GetViewStart(), 4000);
    EXPECT_EQ(view->GetCursorPosition(), 4500);
    EXPECT_EQ(Selection(), Span(4200, 300));
    EXPECT_EQ(view->GetCutLines(), std::vector<int64_t>{5000});
    EXPECT_EQ(frame->Panels().GetCurrent()->GetZoom(), 10);
}

TEST_F(MainWindowTest, FormatBoxAndTagBoxShowTheDocument) {
    OpenFiles({MakeWav("stereo.wav", 3, 44100, 2, 16)});
    FileInfoBox* box = frame->GetFormatBox();
    EXPECT_EQ(box->GetFormat(), "WAVE");
    // The figures follow from the format: 3 s * 176400 bytes is about 0.5 MB, and 44100 * 2 * 16 =
    // 1411200 bits per second is shown as 1411 kbps. For the mono file below, 8000 * 8 gives 64
    // kbps.
    EXPECT_EQ(box->GetSizeText(), "0.5 MB");
    EXPECT_EQ(box->GetDuration(), "3s");
    EXPECT_EQ(box->GetBitrate(), "1411 kbps");
    EXPECT_EQ(box->GetSampleRate(), "44100 Hz");
    EXPECT_EQ(box->GetChannels(), "Stereo");
    EXPECT_FALSE(frame->GetTagBox()->IsEnabled());  // a WAVE document has no tags
    EXPECT_EQ(frame->GetFileList()->GetItemText(0, 2), "0.5 MB");

    OpenFiles({MakeWav("mono.wav", 61, 8000, 1, 8)});
    EXPECT_EQ(box->GetChannels(), "Mono");
    EXPECT_EQ(box->GetDuration(), "1m 1s");
    EXPECT_EQ(box->GetBitrate(), "64 kbps");

    struct Case {
        int64_t ms;
        const char* text;
    };
    // Units above the largest one needed are left out, but zeros below it stay: 59000 gives 59s,
    // while 3600000 gives 1h 0m 0s. Parts of a second are dropped, so 999 ms is 0s and not 1s.
    for (const Case& c : {Case{3723000, "1h 2m 3s"}, Case{59000, "59s"}, Case{61000, "1m 1s"}, Case{999, "0s"},
                          Case{3600000, "1h 0m 0s"}})
        EXPECT_EQ(DocumentPanels::FormatDuration(c.ms), c.text);
}

TEST_F(MainWindowTest, EditingATagMarksTheDocumentModified) {
    OpenFiles({MakeWav("tags.wav", 2)});
    Document* document = Current();
    ASSERT_FALSE(document->IsModified());
    // The tag box is disabled for WAVE; edits reach the window through its notification.
    wxCommandEvent edited(EVT_TAGS_EDITED, wid::kTagBox);
    // Runs the handlers at once, without the event queue, so the result can be checked on the next
    // line.
    frame->GetTagBox()->GetEventHandler()->ProcessEvent(edited);
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(frame->IsCommandEnabled(cmd::kSave));
}

// Deleting everything is allowed and leaves a document of length 0, but writing it would replace
// the user's file with one that has no sound.
TEST_F(MainWindowTest, SavingAnEmptyDocumentIsRefused) {
    OpenFiles({MakeWav("short.wav", 1)});
    Select(0, Duration());
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    ASSERT_EQ(Duration(), 0);
    ASSERT_TRUE(frame->RunCommand(cmd::kSave));
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to save the file because the file is empty");
    // The refused save must not clear the flag, or closing the document would no longer ask about
    // the change.
    EXPECT_TRUE(Current()->IsModified());
}

TEST_F(MainWindowTest, PasteWithoutACursorAsksForOne) {
    OpenFiles({MakeWav("paste.wav", 2)});
    // -1 stands for no cursor, so there is no position to paste at. The message expected below
    // shows that the cursor is looked at before the clipboard.
    frame->GetView()->SetCursorPosition(-1);
    wxCommandEvent paste(wxEVT_MENU, cmd::kPaste);  // the rule is false without clipboard data; run it directly
    frame->GetEventHandler()->ProcessEvent(paste);
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Click at position where you want to paste the fragment.");
    // Giving up early must leave the window usable.
    EXPECT_TRUE(frame->IsEnabled());
}

// The BROWSER variable is pointed at a small script that writes its arguments to a file, which
// shows what would have been opened without starting a browser.
TEST_F(MainWindowTest, HelpOpensTheManualBesideTheProgram) {
    // The test program has the manual beside it, as the program has.
    const std::string opened = dir.File("opened");
    const std::string browser = dir.File("browser.sh");
    const std::string script = "#!/bin/sh\necho \"$@\" >> '" + opened + "'\n";
    testsupport::WriteFileBytes(browser, std::vector<uint8_t>(script.begin(), script.end()));
    // The file is written as plain data and has to be made executable before it can be started as
    // a program.
    chmod(browser.c_str(), 0755);
    testsupport::ScopedEnv env("BROWSER", browser);
    ASSERT_TRUE(frame->RunCommand(cmd::kHelp));
    // The shell makes the file before echo writes the line into it.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(opened);
            // echo ends its line with a newline, so a last byte of '\n' means that the whole line
            // has arrived. The script runs on its own time, hence the wait of up to 5000 ms.
            return !bytes.empty() && bytes.back() == '\n';
        },
        5000));
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(opened);
    const std::string line(bytes.begin(), bytes.end());
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(line.rfind("file://", 0), 0u) << line;
    EXPECT_NE(line.find("/manual.html"), std::string::npos) << line;
    EXPECT_TRUE(prompt->messages.empty());

    // Without any browser the manual cannot be shown, and the window says so.
    testsupport::ScopedEnv noBrowser("BROWSER", "", true);
    // With PATH narrowed to the test's directory, a browser or launcher installed on the machine
    // cannot be found by its name.
    testsupport::ScopedEnv noPath("PATH", dir.Path());
    ASSERT_TRUE(frame->RunCommand(cmd::kHelp));
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to open help file.");
    EXPECT_EQ(prompt->messages[0].caption, "Message");
}

// Takes one MPEG file through reading its tags, editing, saving and reading it back with other
// programs. The lengths are measured from what the document reports, since encoded files do not
// last exactly the requested time.
TEST_F(MainWindowTest, AnMpegFileIsEditedAndSavedWithItsTags) {
    const std::string path = dir.File("song.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 10, {"-b", "128", "--tt", "Song", "--ta", "Band"}));
    OpenFiles({path});
    ASSERT_NE(Current(), nullptr);
    ASSERT_EQ(Current()->GetInfo().kind, kKindMpeg);
    FileTagBox* tags = frame->GetTagBox();
    EXPECT_TRUE(tags->IsEnabled());
    EXPECT_EQ(tags->GetText(FileTagBox::kTitle), "Song");
    EXPECT_EQ(tags->GetText(FileTagBox::kArtist), "Band");
    EXPECT_EQ(frame->GetFormatBox()->GetFormat(), "MPEG 1 layer 3");
    EXPECT_EQ(frame->GetFormatBox()->GetBitrate(), "128 kbps");
    EXPECT_EQ(frame->GetFormatBox()->GetSampleRate(), "44100 Hz");
    const int64_t full = Duration();
    ASSERT_NEAR(full, 10000, 100);

    // Edits cut whole frames (26 ms each), so lengths agree to a frame.
    Select(2000, 3000);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    const int64_t deleted = Duration();
    // The tolerance of 30 ms is a little more than one frame, which lasts 1152 / 44100 s or 26 ms.
    // Undo, in contrast, must give back exactly the earlier length, so it is compared with EQ
    // below.
    EXPECT_NEAR(deleted, full - 3000, 30);
    Select(1000, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kTrim));
    EXPECT_NEAR(Duration(), 2000, 30);
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(Duration(), deleted);
    ASSERT_TRUE(frame->RunCommand(cmd::kRedo));
    EXPECT_NEAR(Duration(), 2000, 30);
    // Leaves the document with the deletion but without the trim, so about 7 s are what the save
    // has to write.
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    ASSERT_EQ(Duration(), deleted);

    // A title typed into the tag box reaches the file with the save.
    tags->GetTextCtrl(FileTagBox::kTitle)->SetValue("New title");
    EXPECT_TRUE(Current()->IsModified());
    ASSERT_TRUE(frame->RunCommand(cmd::kSave));
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_FALSE(Current()->IsModified());
    // Another program reads title, artist and length from the file. The artist was not edited, so
    // it shows that saving keeps the tags that were not touched.
    testsupport::CommandResult probe =
        testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title,artist", "-of",
                          "default=nw=1", path});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("TAG:title=New title"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("TAG:artist=Band"), std::string::npos) << probe.out;
    const std::string::size_type at = probe.out.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.out;
    // 9 is the length of "duration=". stod stops at the end of the number, so the rest of the
    // output does no harm. The value is in seconds and is scaled to milliseconds.
    EXPECT_NEAR(std::stod(probe.out.substr(at + 9)) * 1000, deleted, 60) << probe.out;
    // The saved file is open again as it is now, one piece, and decodes without errors.
    EXPECT_EQ(Current()->Segments().size(), 1u);
    EXPECT_NEAR(Duration(), deleted, 30);  // now counted in whole frames of the new file
    // Decodes the whole file without playing it; damage at the place where the parts were joined
    // would show here.
    EXPECT_EQ(testsupport::Run({"mpg123", "-q", "-t", path}).exitCode, 0);
}

// Mixes two good files with two that are refused for different reasons. Dropping must report the
// failures one by one, open the rest and use one progress window, as the file dialog does.
TEST_F(MainWindowTest, DroppedFilesOpenLikeChosenOnes) {
    const std::string a = MakeWav("a.wav", 2), b = MakeWav("b.wav", 2);
    const std::string broken = dir.File("broken.mp3");
    testsupport::WriteFileBytes(broken, std::vector<uint8_t>(3000, 0));
    // Free format: refused, and the message says why.
    const std::string free = dir.File("free.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(free, 1.0, {"--freeformat", "-b", "200"}));
    auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    ASSERT_NE(target, nullptr);
    guitest::EventLog events;
    wxArrayString names;
    for (const std::string& p : {a, broken, free, b}) names.Add(wxString::FromUTF8(p));
    // Called directly, as the toolkit does at the end of a drag. The order of the names decides
    // the order of the messages checked below.
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    EXPECT_EQ(guitest::App().GetDocuments().Count(), 2);
    ASSERT_EQ(prompt->messages.size(), 2u);
    EXPECT_EQ(prompt->messages[0].message, "Unable to open file \"" + broken + "\"");
    EXPECT_EQ(prompt->messages[1].message,
              "Unable to open file \"" + free + "\": free-format MPEG audio is not supported.");
    ASSERT_EQ(events.progressTitles, std::vector<std::string>{"Opening file..."});
    // The range counts all four files, also the two that fail: 4 * 200.
    EXPECT_EQ(events.progressRanges[0], 800);
}

TEST_F(MainWindowTest, TheFileListsCloseRequestClosesThatDocument) {
    OpenFiles({MakeWav("a.wav", 2), MakeWav("b.wav", 2), MakeWav("c.wav", 2)});
    DocumentList& documents = guitest::App().GetDocuments();
    // Kept as a number before the close, because afterwards index 1 belongs to another document.
    const int second = documents.At(1)->GetId();
    wxCommandEvent close(EVT_CLOSE_DOCUMENT, wid::kFileList);
    // The event carries the document's id and not its row, so the window has to look the document
    // up.
    close.SetInt(second);
    frame->GetFileList()->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(documents.Count(), 2);
    EXPECT_EQ(documents.FindById(second), nullptr);
    // c.wav was opened last and was therefore the current one. It moves from index 2 to 1, and
    // closing another document must not switch away from it.
    EXPECT_EQ(Current(), documents.At(1));  // c.wav stays shown
    EXPECT_EQ(frame->GetFileList()->GetItemCount(), 2);
    EXPECT_EQ(frame->GetFileList()->GetItemText(1, 0), "2");
}

TEST_F(MainWindowTest, TheVolumeControlSetsThePlayerAndTheStoredVolume) {
    VolumeCtrl* volume = frame->GetVolume();
    EXPECT_DOUBLE_EQ(volume->GetValue(), guitest::App().GetSettings().GetVolume());
    volume->SetValue(0.4);
    // The notification a user's drag would cause is sent by hand, so the test relies only on the
    // window's handler for the change.
    wxCommandEvent changed(EVT_VOLUME_CHANGED, wid::kVolume);
    volume->GetEventHandler()->ProcessEvent(changed);
    EXPECT_DOUBLE_EQ(guitest::App().GetSettings().GetVolume(), 0.4);
    // A second settings object loads what was stored, which shows that the new volume was saved
    // and does not just sit in the running program's settings.
    AppSettings reloaded;
    reloaded.Load();
    EXPECT_DOUBLE_EQ(reloaded.GetVolume(), 0.4);
}

// The window is built from its command table; two rows must never claim the same
// id, key or tool bar place, or one of them would silently never run.
TEST(CommandTable, GivesEachIdKeyAndButtonPlaceToOneCommand) {
    // The table is read without a window, so this check needs no MainWindowTest fixture.
    const std::vector<FrameCommand>& table = MainWindow::Commands();
    std::set<int> ids;
    std::vector<int> slots;
    for (const FrameCommand& c : table) {
        EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
        // A menu name and an item text belong together: a row has both or neither.
        EXPECT_EQ(c.menu == nullptr, c.text == nullptr) << "command " << c.id;
        // A negative slot means that the command has no tool bar button, so its skin and tip do
        // not matter.
        if (c.button.slot >= 0) {
            slots.push_back(c.button.slot);
            EXPECT_NE(c.button.skin, nullptr) << "command " << c.id;
            EXPECT_NE(c.button.tip, nullptr) << "command " << c.id;
        }
    }
    std::sort(slots.begin(), slots.end());
    // Once sorted, the slots must read 0, 1, 2 and so on. This finds gaps as well as duplicates:
    // 0, 1, 1, 3 fails at index 2, where 2 was expected.
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], static_cast<int>(i)) << "tool bar slots";

    // Every combination of modifiers picks at most one command for a key.
    const int modifierBits[] = {wxMOD_CONTROL, wxMOD_ALT, wxMOD_SHIFT};
    for (const FrameCommand& a : table)
        for (const CommandKey& ka : a.keys)
            for (const FrameCommand& b : table)
                for (const CommandKey& kb : b.keys) {
                    // The addresses tell whether both loops stand on the same key entry. Two
                    // entries of one command are still compared, since they must not overlap
                    // either.
                    if (&ka == &kb || ka.keyCode != kb.keyCode) continue;
                    // The three low bits of held stand for Ctrl, Alt and Shift, so 0 to 7 covers
                    // all combinations: 5 is Ctrl with Shift.
                    for (int held = 0; held < 8; ++held) {
                        int pressed = 0;
                        for (int bit = 0; bit < 3; ++bit)
                            if (held & (1 << bit)) pressed |= modifierBits[bit];
                        // A key matches when the held modifiers, limited to its mask, equal the
                        // ones it asks for; modifiers outside the mask are ignored. If one entry
                        // looks at Ctrl alone and another at Ctrl and Alt but wants Ctrl without
                        // Alt, plain Ctrl matches both and the check fails.
                        EXPECT_FALSE((pressed & ka.modifierMask) == ka.modifiers &&
                                     (pressed & kb.modifierMask) == kb.modifiers)
                            << "key " << ka.keyCode << " with modifiers " << pressed << " runs both " << a.id << " and "
                            << b.id;
                    }
                }
}

namespace {

// What a user can see of the window, its documents, its clipboard and the programs
// and dialogs it starts. A command that changes none of it did nothing.
struct Seen {
    // The values of -1 mark a snapshot taken without a document, so opening or closing one changes
    // several fields at once.
    int documents = 0, current = -1;
    int64_t duration = -1, cursor = -1, selectionStart = 0, selectionLength = 0, viewStart = 0;
    double zoom = 0;
    bool modified = false, alive = false, shown = false;
    std::string path, clipboard;
    size_t messages = 0, questions = 0, fileDialogs = 0, progressDialogs = 0, dialogs = 0, browserStarts = 0;
    // A new field has to be added to both lists in the same place and filled in by the test's
    // see(); a field left out here would be recorded but not noticed when it changes.
    bool operator==(const Seen& o) const {
        return std::tie(documents, current, duration, cursor, selectionStart, selectionLength, viewStart, zoom,
                        modified, alive, shown, path, clipboard, messages, questions, fileDialogs, progressDialogs,
                        dialogs, browserStarts) ==
               std::tie(o.documents, o.current, o.duration, o.cursor, o.selectionStart, o.selectionLength, o.viewStart,
                        o.zoom, o.modified, o.alive, o.shown, o.path, o.clipboard, o.messages, o.questions,
                        o.fileDialogs, o.progressDialogs, o.dialogs, o.browserStarts);
    }
};

// Counts the dialogs shown and ends the modal ones, as a user who closes them at once.
class DialogCloser : public wxEventFilter {
public:
    // The filter list is global, so from here on the object sees the events of all windows. It
    // must be removed before it goes away, which the destructor does.
    DialogCloser() { wxEvtHandler::AddFilter(this); }
    ~DialogCloser() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        // Hiding a window sends the same event type, hence the question whether it is being shown.
        // Other windows that appear fail the cast and are not counted.
        if (event.GetEventType() == wxEVT_SHOW)
            if (auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject()))
                if (static_cast<wxShowEvent&>(event).IsShown()) {
                    ++shown;
                    // The show event comes before the dialog's modal loop is running, so ending it
                    // right here would be too early. CallAfter queues the call for that loop.
                    // Dialogs that are not modal are counted but stay open.
                    dialog->CallAfter([dialog] {
                        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
                    });
                }
        // The filter only watches; skipping lets the event reach its normal handlers.
        return Event_Skip;
    }
    size_t shown = 0;
};

}  // namespace

// Every command that the window offers does something a user can see; the commands
// whose features have not landed are never offered.
TEST_F(MainWindowTest, EveryEnabledCommandDoesSomething) {
    // Ids listed here are expected to be disabled. With an empty set, all the commands must be
    // enabled and do something.
    const std::set<int> notYet = {};
    const std::string browserLog = dir.File("browser.log"), browser = dir.File("browser.sh");
    const std::string script = "#!/bin/sh\necho \"$@\" >> '" + browserLog + "'\n";
    testsupport::WriteFileBytes(browser, std::vector<uint8_t>(script.begin(), script.end()));
    chmod(browser.c_str(), 0755);
    testsupport::ScopedEnv env("BROWSER", browser);
    guitest::EventLog events;
    DialogCloser dialogsShown;
    CorvellaApp& app = guitest::App();

    // Takes the snapshot. What lives outside the window is read first, because after Exit the
    // frame is gone and the function has to return before it touches it.
    const auto see = [&] {
        Seen s;
        s.alive = alive;
        s.documents = app.GetDocuments().Count();
        s.clipboard = app.GetClipboard().Path();
        s.messages = prompt->messages.size();
        s.questions = prompt->questions.size();
        s.fileDialogs = dialogs->messages.size() + dialogs->silenceShown.size() + dialogs->partsShown.size();
        s.progressDialogs = events.progressTitles.size();
        s.dialogs = dialogsShown.shown;
        // Holds the size of the log in bytes, not a count. It grows with each line the script
        // adds, which is all the comparison needs.
        s.browserStarts = testsupport::FileExists(browserLog) ? testsupport::ReadFileBytes(browserLog).size() : 0;
        if (!alive) return s;
        s.shown = frame->IsShown();
        if (Document* d = Current()) {
            s.current = d->GetId();
            s.duration = Duration();
            s.modified = d->IsModified();
            s.path = d->GetPath();
            s.cursor = static_cast<int64_t>(frame->GetView()->GetCursorPosition());
            std::tie(s.selectionStart, s.selectionLength) = Selection();
            s.viewStart = static_cast<int64_t>(frame->GetView()->GetViewStart());
            s.zoom = frame->Panels().GetCurrent()->GetZoom();
        }
        return s;
    };
    // Everything at once: two documents, the second edited with both undo and redo
    // possible, a fragment on the clipboard, a selection, a cursor, a cut line and a
    // zoom that can go either way.
    const std::vector<uint8_t> aBytes = testsupport::ReadFileBytes(MakeWav("a.wav", 4));
    // The bytes are read once and written again under new names for each round, since some
    // commands change the files they work on.
    const std::vector<uint8_t> bBytes = testsupport::ReadFileBytes(MakeWav("b.wav", 20, 8000, 1));
    // Builds the same state for each command. Its ASSERTs leave only this lambda, so the caller
    // has to ask for a fatal failure afterwards.
    const auto prepare = [&](int round) {
        prompt->answers.clear();  // leave the files of the last round unsaved
        if (app.GetDocuments().Count() > 0) {
            ASSERT_TRUE(frame->RunCommand(cmd::kCloseAll));
        }
        const std::string tag = std::to_string(round);
        const std::string a = dir.File("a" + tag + ".wav"), b = dir.File("b" + tag + ".wav");
        testsupport::WriteFileBytes(a, aBytes);
        testsupport::WriteFileBytes(b, bBytes);
        OpenFiles({a, b});
        ASSERT_EQ(app.GetDocuments().Count(), 2);
        // Two deletions and one undo leave a step in both directions, so Undo and Redo are enabled
        // together. The second document is then 19500 ms long.
        for (int i = 0; i < 2; ++i) {
            Select(0, 500);
            ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
        }
        ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
        Select(2000, 1000);
        ASSERT_TRUE(frame->RunCommand(cmd::kCopy));
        // At 20 ms per pixel 19500 ms take 975 pixels, wider than the view, so there is room to
        // zoom out; the closest level is not reached either, so zooming in works too.
        frame->Panels().GetCurrent()->SetZoom(20);
        frame->GetView()->SetViewStart(1000);
        frame->GetView()->SetCursorPosition(2500);
        // Selected again after the copy and after placing the cursor, so the commands that need a
        // selection are enabled whatever those steps did to it.
        Select(2000, 1000);
        frame->GetView()->AddCutLine(5000);
        frame->GetView()->SetFocus();
        Pump();
    };

    std::vector<const FrameCommand*> commands;
    for (const FrameCommand& c : MainWindow::Commands()) commands.push_back(&c);
    // Exit ends the window: last.
    std::stable_partition(commands.begin(), commands.end(), [](const FrameCommand* c) { return c->id != cmd::kExit; });
    int round = 0;
    for (const FrameCommand* c : commands) {
        SCOPED_TRACE(testing::Message() << "command " << c->id << " " << (c->text ? c->text : ""));
        // Exit is the only command that may end the window, and it has been moved to the end of
        // the list.
        ASSERT_TRUE(alive);
        prepare(round++);
        if (HasFatalFailure()) return;
        if (notYet.count(c->id)) {
            EXPECT_FALSE(frame->IsCommandEnabled(c->id)) << "offered before it does anything";
            continue;
        }
        ASSERT_TRUE(frame->IsCommandEnabled(c->id)) << "disabled here: give the test a state that enables it";
        // Taken after prepare(), so the dialogs and progress windows of the preparation do not
        // count as an effect of the command.
        const Seen before = see();
        ASSERT_TRUE(frame->RunCommand(c->id));
        // Some effects arrive later, such as the line written by the browser script, so the
        // snapshot is repeated for up to 3000 ms until it differs.
        EXPECT_TRUE(guitest::PumpUntil([&] { return !(see() == before); }, 3000)) << "nothing changed";
        // alive is asked first, because after Exit the frame can no longer be used. A recording
        // left running would get in the way of the edits in prepare().
        if (alive && frame->Recording().IsRecording())
            frame->Recording().ToggleRecording(false, false);  // the next rounds edit
    }
    EXPECT_FALSE(alive);
}

// A long command disables the window while it runs; the keyboard focus comes back
// to where it was, so the next key reaches the same place.
TEST_F(OnScreenFocus, LongCommandsGiveTheFocusBack) {
    OpenFiles({MakeWav("focus.wav", 4)});
    Select(0, 1000);
    // Gives Undo something to take back. The cases depend on their order: Undo makes Redo
    // possible, and Redo leaves a modified document for Save.
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    struct Case {
        const char* what;
        wxWindow* focus;
        int command;
    };
    const Case cases[] = {
        {"the view, Undo", frame->GetView(), cmd::kUndo},
        {"the file list, Redo", frame->GetFileList(), cmd::kRedo},
        {"the file list, Save", frame->GetFileList(), cmd::kSave},
        {"the view, Normalize", frame->GetView(), cmd::kNormalize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.focus->SetFocus();
        // The focus changes through events. Waiting for it before the command ensures that it
        // really was there, so the second wait shows that it came back or stayed.
        ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == c.focus; }, 3000));
        ASSERT_TRUE(frame->RunCommand(c.command));
        EXPECT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == c.focus; }, 3000))
            << "the focus is on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "nothing");
    }
}

// The accelerator a menu item shows is read by the toolkit; it must be a key that
// runs that very command (Fade In once showed Ctrl+", which no key gives).
TEST(CommandTable, EachMenuItemShowsAKeyThatRunsIt) {
    int shown = 0;
    for (const FrameCommand& c : MainWindow::Commands()) {
        if (!c.text || c.keys.empty()) continue;  // Start Recording shows the desktop-wide hot key
        SCOPED_TRACE(c.text);
        // Create reads the part of the label after the tab and gives a null pointer when it cannot
        // make sense of it. The caller owns the entry, hence the unique_ptr.
        std::unique_ptr<wxAcceleratorEntry> accel(wxAcceleratorEntry::Create(wxString::FromUTF8(c.text)));
        ASSERT_NE(accel, nullptr) << "no accelerator the toolkit can read";
        int modifiers = wxMOD_NONE;
        // The toolkit's accelerator flags and the key table's wxMOD_ bits are separate sets of
        // constants, so they are translated one by one.
        if (accel->GetFlags() & wxACCEL_CTRL) modifiers |= wxMOD_CONTROL;
        if (accel->GetFlags() & wxACCEL_ALT) modifiers |= wxMOD_ALT;
        if (accel->GetFlags() & wxACCEL_SHIFT) modifiers |= wxMOD_SHIFT;
        // The same matching rule as in the test for double keys: the code must be equal, and the
        // modifiers are compared within the key's mask. One matching key is enough, since a
        // command may have others, such as those of the keypad.
        const auto runs = [&](const CommandKey& k) {
            return k.keyCode == accel->GetKeyCode() && (modifiers & k.modifierMask) == k.modifiers;
        };
        EXPECT_TRUE(std::any_of(c.keys.begin(), c.keys.end(), runs))
            << "shows key " << accel->GetKeyCode() << " with modifiers " << modifiers;
        ++shown;
    }
    // The exact count keeps the loop from passing by skipping rows. It has to be changed when a
    // menu command with a key is added or removed.
    EXPECT_EQ(shown, 20);
}
