// SPDX-License-Identifier: GPL-3.0-or-later
// The split-mode panel and its entry boxes, the tag panel's notifications and genres,
// the file list's rows: each on a frame of its own, driven by the events a user makes.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include "GuiTest.h"
#include "engine/formats/FormatInfo.h"
#include "ui/Events.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/SplitInputBox.h"
#include "view/panels/SplitModeChecker.h"

using guitest::Pump;

namespace {

// A typed key as the box gets it; true when the box swallowed it, false when it goes
// on to the native control.
bool Type(wxWindow* window, int keyCode) {
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = keyCode;
    // Character keys, Backspace and Delete have codes below WXK_START and carry them as Unicode
    // values too; arrows, Home and End lie above it and have none.
    key.m_uniChar = keyCode < WXK_START ? keyCode : WXK_NONE;
    key.SetEventObject(window);
    return window->GetEventHandler()->ProcessEvent(key);
}

// A frame that is torn down with the test.
struct Host {
    // Controls created with this frame as parent belong to it, which is why the tests allocate
    // panels with new and never delete them.
    Host() : frame(new wxFrame(nullptr, wxID_ANY, "panels", wxPoint(0, 0), wxSize(700, 500))) { frame->Show(); }
    ~Host() { guitest::DestroyNow(frame); }
    wxFrame* frame;
};

// Sends the event a click would produce, without mouse input. Command events travel up to the
// parent windows when skipped, so a handler on the frame can see the press.
void Press(FlickFreeButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

}  // namespace

TEST(SpecInputBox, TypingIntoTheTimeBoxWritesOverTheDigitsAndSkipsTheColons) {
    Host host;
    auto* box = new SpecInputBox(host.frame, wxID_ANY, SpecInputBox::kZeroTime, wxPoint(10, 10), wxSize(60, 20));
    box->SetTimeMode();
    box->SetInsertionPoint(0);
    // Starting at 0, the digits land at 0, 1, 3, 4, 6 and 7, stepping over the colons at 2 and 5,
    // and the caret ends at 8, behind the text.
    for (int digit : {'1', '2', '3', '4', '5', '6'}) EXPECT_TRUE(Type(box, digit));
    EXPECT_EQ(box->GetValue(), "12:34:56");
    EXPECT_EQ(box->GetInsertionPoint(), 8);
    EXPECT_TRUE(Type(box, '7')) << "a seventh digit is swallowed";
    EXPECT_EQ(box->GetValue(), "12:34:56");
    // 43200 + 2040 + 56 makes 45296 seconds.
    EXPECT_EQ(box->GetSeconds(), 12 * 3600 + 34 * 60 + 56);

    struct Case {
        long caret;
        int key;
        const char* text;
        long caretAfter;
    };
    // Backspace and Delete write a zero instead of shortening the text. Backspace at 6 steps over
    // the colon at 5, turns the 4 at position 4 into 0 and stays there; Delete at 2 clears the
    // digit at 3 and leaves the caret alone. Typing 9 at 2 gives 12:94:56, so minutes are not held
    // below 60. Letters, Home and a typed colon change nothing.
    const Case cases[] = {
        {3, WXK_BACK, "10:34:56", 1},  // over the colon: the hours' second digit
        {6, WXK_BACK, "12:30:56", 4},   {8, WXK_BACK, "12:34:50", 7},   {1, WXK_BACK, "02:34:56", 0},
        {0, WXK_BACK, "12:34:56", 0},   {2, WXK_DELETE, "12:04:56", 2}, {0, WXK_DELETE, "02:34:56", 0},
        {7, WXK_DELETE, "12:34:50", 7}, {8, WXK_DELETE, "12:34:56", 8}, {1, WXK_RIGHT, "12:34:56", 3},
        {4, WXK_RIGHT, "12:34:56", 6},  {0, WXK_RIGHT, "12:34:56", 1},  {8, WXK_RIGHT, "12:34:56", 8},
        {3, WXK_LEFT, "12:34:56", 1},   {6, WXK_LEFT, "12:34:56", 4},   {5, WXK_LEFT, "12:34:56", 4},
        {0, WXK_LEFT, "12:34:56", 0},   {2, '9', "12:94:56", 4},        {5, '0', "12:34:06", 7},
        {0, '0', "02:34:56", 1},        {4, 'a', "12:34:56", 4},        {4, WXK_HOME, "12:34:56", 4},
        {4, ':', "12:34:56", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " at " << c.caret);
        // Every row starts from the same text. ChangeValue sets it without sending a text event,
        // unlike SetValue.
        box->ChangeValue("12:34:56");
        box->SetInsertionPoint(c.caret);
        EXPECT_TRUE(Type(box, c.key)) << "the native control must never see a key of the time box";
        EXPECT_EQ(box->GetValue(), c.text);
        EXPECT_EQ(box->GetInsertionPoint(), c.caretAfter);
    }

    // A text broken by a paste is put right before the next key acts.
    box->ChangeValue("1:2:3");
    Type(box, WXK_LEFT);
    // A malformed text is replaced by zeros as a whole; its numbers are not padded to 01:02:03.
    EXPECT_EQ(box->GetValue(), "00:00:00");
}

TEST(SpecInputBox, DigitBoxesPassOnlyDigitsAndTheEditKeys) {
    Host host;
    // No mode is set here, as digits are what a new box accepts by default; the assertion below
    // confirms it.
    auto* digits = new SpecInputBox(host.frame, wxID_ANY, "0", wxPoint(10, 10), wxSize(60, 20));
    auto* any = new SpecInputBox(host.frame, wxID_ANY, "", wxPoint(10, 40), wxSize(60, 20));
    any->SetMode(SpecInputBox::kAnyText);
    ASSERT_EQ(digits->GetMode(), SpecInputBox::kDigits);
    EXPECT_EQ(digits->GetSeconds(), -1) << "seconds are the time box's";
    // False from Type means that the native control gets the key and does the editing, which is
    // how both of these boxes handle digits, Backspace, Delete and the arrows.
    for (int key : std::initializer_list<int>{'0', '5', '9', WXK_BACK, WXK_DELETE, WXK_LEFT, WXK_RIGHT}) {
        EXPECT_FALSE(Type(digits, key)) << "key " << key << " is swallowed";
        EXPECT_FALSE(Type(any, key));
    }
    // The digits box also swallows Home, End, Return and the Ctrl+C code, not just letters and
    // signs, while the box for any text lets each of them pass.
    for (int key :
         std::initializer_list<int>{'a', 'Z', '-', '+', ' ', '.', WXK_HOME, WXK_END, WXK_RETURN, 3 /* Ctrl+C */}) {
        EXPECT_TRUE(Type(digits, key)) << "key " << key << " goes through";
        EXPECT_FALSE(Type(any, key)) << "key " << key << " is swallowed in a box for any text";
    }
}

TEST(SplitModeChecker, HasItsRowsAtTheirPlacesAndStartsAtZero) {
    Host host;
    auto* panel = new SplitModeChecker(host.frame, 5, wxPoint(0, 0), wxSize(299, 103));
    struct Place {
        wxWindow* window;
        wxRect rect;
    };
    // The rows are 25 pixels apart and 20 high, with the boxes starting at 70 and the buttons at
    // 150, relative to the panel.
    const Place places[] = {
        {panel->GetCountBox(), {70, 20, 60, 20}},
        {panel->GetSizeBox(), {70, 45, 60, 20}},
        {panel->GetTimeBox(), {70, 70, 60, 20}},
        {panel->GetButton(SplitModeChecker::kCountButtonId), {150, 20, 130, 20}},
        {panel->GetButton(SplitModeChecker::kSizeButtonId), {150, 45, 130, 20}},
        {panel->GetButton(SplitModeChecker::kTimeButtonId), {150, 70, 130, 20}},
    };
    for (const Place& p : places) {
        ASSERT_NE(p.window, nullptr);
        EXPECT_EQ(p.window->GetRect(), p.rect) << p.window->GetName();
    }
    // Buttons are looked up by their window id, not by their position in a row.
    EXPECT_EQ(panel->GetButton(53)->GetId(), 53);
    EXPECT_TRUE(panel->GetButton(51)->GetFace(FlickFreeButton::kNormal).IsOk());
    EXPECT_EQ(panel->GetCountBox()->GetValue(), "0");
    EXPECT_EQ(panel->GetSizeBox()->GetValue(), "0");
    EXPECT_EQ(panel->GetTimeBox()->GetValue(), "00:00:00");
    EXPECT_EQ(panel->GetTimeBox()->GetMode(), SpecInputBox::kTime);
    EXPECT_TRUE(panel->GetCountBox()->HasFlag(wxTE_RIGHT));
}

TEST(SplitModeChecker, ValuesAreTakenWithinTheirLimitsAndTheBoxesShowWhatWasTaken) {
    Host host;
    auto* panel = new SplitModeChecker(host.frame, 5, wxPoint(0, 0), wxSize(299, 103));
    // The last field is the box's text after its getter ran, since reading a value can also
    // rewrite what the box shows.
    struct Case {
        SpecInputBox* box;
        const char* typed;
        int64_t value;
        const char* shown;
    };
    SpecInputBox* count = panel->GetCountBox();
    SpecInputBox* size = panel->GetSizeBox();
    SpecInputBox* time = panel->GetTimeBox();
    // Counts stop at 50, so 75 becomes 50, and negative counts and sizes become 0. Empty or
    // non-numeric input gives -1 and leaves the text alone. Times are in milliseconds: 00:99:99 is
    // 99 * 60 + 99 = 6039 seconds, hence 6039000. A zero time gives -1, and so does a malformed
    // one, which is also reset to zeros.
    const Case cases[] = {
        {count, "75", 50, "50"},
        {count, "50", 50, "50"},
        {count, "4", 4, "4"},
        {count, "0", 0, "0"},
        {count, "-3", 0, "0"},
        {count, "", -1, ""},
        {count, "x", -1, "x"},
        {size, "12", 12, "12"},
        {size, "9999", 9999, "9999"},
        {size, "-5", 0, "0"},
        {size, "", -1, ""},
        {time, "01:30:00", 5400000, "01:30:00"},
        {time, "00:99:99", 6039000, "00:99:99"},
        {time, "00:00:01", 1000, "00:00:01"},
        {time, "00:00:00", -1, "00:00:00"},
        {time, "ab:cd:ef", -1, "00:00:00"},
        {time, "1:30:00", -1, "00:00:00"},
        {time, "01-30-00", -1, "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.box->ChangeValue(c.typed);
        // The getter has to run before the text is compared, because it is what corrects the box.
        // Which one to call follows from the box the row points at.
        const int64_t value = c.box == count  ? panel->GetCount()
                              : c.box == size ? panel->GetSizeMb()
                                              : panel->GetTimeMs();
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(c.box->GetValue(), c.shown);
    }
}

TEST(SplitModeChecker, EachButtonClearsTheOtherRowsBeforeThePressGoesOn) {
    Host host;
    auto* panel = new SplitModeChecker(host.frame, 5, wxPoint(0, 0), wxSize(299, 103));
    // A snapshot of the boxes at the moment the press reaches the frame. Reading them after the
    // press returned could not tell whether they were cleared before or after the parent was told.
    struct Seen {
        int id = 0;
        wxString count, size, time;
    };
    std::vector<Seen> seen;
    host.frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        seen.push_back({event.GetId(), panel->GetCountBox()->GetValue(), panel->GetSizeBox()->GetValue(),
                        panel->GetTimeBox()->GetValue()});
    });
    struct Case {
        int id;
        const char* count;
        const char* size;
        const char* time;
    };
    const Case cases[] = {
        {SplitModeChecker::kCountButtonId, "7", "0", "00:00:00"},
        {SplitModeChecker::kSizeButtonId, "0", "12", "00:00:00"},
        {SplitModeChecker::kTimeButtonId, "0", "0", "00:10:00"},
    };
    for (const Case& c : cases) {
        // The previous press cleared two of the three rows, so all are filled again before the
        // next one.
        panel->GetCountBox()->ChangeValue("7");
        panel->GetSizeBox()->ChangeValue("12");
        panel->GetTimeBox()->ChangeValue("00:10:00");
        seen.clear();
        Press(panel->GetButton(c.id));
        // Stops the test here on a wrong count, since the lines below read the first element.
        ASSERT_EQ(seen.size(), 1u) << "the press reaches the parent once, button " << c.id;
        EXPECT_EQ(seen[0].id, c.id);
        EXPECT_EQ(seen[0].count, c.count);
        EXPECT_EQ(seen[0].size, c.size);
        EXPECT_EQ(seen[0].time, c.time);
    }
    // The last press left 00:10:00 in the time row, so this also shows that a reset clears the row
    // a button had spared.
    panel->ResetModes();
    EXPECT_EQ(panel->GetCountBox()->GetValue(), "0");
    EXPECT_EQ(panel->GetSizeBox()->GetValue(), "0");
    EXPECT_EQ(panel->GetTimeBox()->GetValue(), "00:00:00");
}

TEST(SplitModeChecker, TheFirstClickIntoADigitsBoxSelectsItsText) {
    Host host;
    auto* panel = new SplitModeChecker(host.frame, 5, wxPoint(0, 0), wxSize(299, 103));
    SpecInputBox* count = panel->GetCountBox();
    count->ChangeValue("12");
    // Puts the focus elsewhere first, because the special treatment applies only to a box that
    // does not have it yet.
    panel->GetButton(SplitModeChecker::kSizeButtonId)->SetFocus();
    host.frame->Raise();
    // Returns true when the box handled the press itself and false when the press goes on to the
    // native control, which then places the caret.
    const auto click = [](wxWindow* box) {
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetPosition(wxPoint(5, 5));
        press.SetEventObject(box);
        return box->GetEventHandler()->ProcessEvent(press);
    };
    EXPECT_TRUE(click(count)) << "the first press is the box's own";
    // The focus change may arrive later through the event loop, so it is awaited before the
    // selection is read.
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == count; }, 3000));
    long from = 0, to = 0;
    count->GetSelection(&from, &to);
    // A selection from 0 to 2 covers both characters of "12", so typing would replace the old
    // number.
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    EXPECT_FALSE(click(count)) << "with the focus, presses go on to place the caret";
    EXPECT_FALSE(click(panel->GetTimeBox())) << "the time box always places the caret";
}

TEST(FileTagBox, TellsOfAnEditOnlyWhileTheTextDiffersFromTheLoadedOne) {
    Host host;
    auto* tags = new FileTagBox(host.frame, 11, wxPoint(0, 0), wxSize(299, 300));
    int edits = 0;
    host.frame->Bind(EVT_TAGS_EDITED, [&](wxCommandEvent& event) {
        EXPECT_EQ(event.GetId(), 11);
        EXPECT_EQ(event.GetEventObject(), tags);
        ++edits;
    });
    wxTextCtrl* title = tags->GetTextCtrl(FileTagBox::kTitle);
    tags->SetTitle("Old");
    // Loaded as a code but shown as "Rock", which is why setting the genre to "Rock" further down
    // counts as no change.
    tags->SetGenre("(17)");
    EXPECT_EQ(edits, 0) << "loading is not editing";
    // SetValue sends a text event as typing does, so each call stands for one edit by the user.
    title->SetValue("Older");
    EXPECT_EQ(edits, 1);
    title->SetValue("Olde");
    EXPECT_EQ(edits, 2) << "every further change while it differs";
    title->SetValue("Old");
    EXPECT_EQ(edits, 2) << "the old text typed back";
    tags->GetGenreBox()->SetValue("Rock");
    EXPECT_EQ(edits, 2) << "the genre as it was loaded";
    tags->GetGenreBox()->SetValue("Jazz");
    EXPECT_EQ(edits, 3);
    // Clearing also makes the empty text the loaded one; a single "h" afterwards therefore differs
    // and is reported.
    tags->ClearTags();
    EXPECT_EQ(edits, 3);
    tags->GetTextCtrl(FileTagBox::kUrl)->SetValue("h");
    EXPECT_EQ(edits, 4) << "one character after ClearTags";
    tags->EnableTags(false);
    for (int f = 0; f < FileTagBox::kFieldCount; ++f) {
        const auto field = static_cast<FileTagBox::Field>(f);
        // The genre is a combo box and has its own accessor; the casts bring both kinds of control
        // to their common base class.
        wxWindow* control = field == FileTagBox::kGenre ? static_cast<wxWindow*>(tags->GetGenreBox())
                                                        : static_cast<wxWindow*>(tags->GetTextCtrl(field));
        EXPECT_FALSE(control->IsEnabled()) << "field " << f;
    }
}

TEST(FileTagBox, GenresAreDecodedAndCodedByTheEnginesRules) {
    Host host;
    auto* tags = new FileTagBox(host.frame, 11, wxPoint(0, 0), wxSize(299, 300));
    // The codes run from 0 to 147 and match the positions in the list, with Blues first and
    // SynthPop last.
    EXPECT_EQ(tags->GetGenreBox()->GetCount(), 148u);
    EXPECT_EQ(tags->GetGenreBox()->GetString(0), "Blues");
    EXPECT_EQ(tags->GetGenreBox()->GetString(147), "SynthPop");
    struct Case {
        const char* loaded;
        const char* shown;
        const char* coded;
    };
    // A code in brackets is shown as its name, leading zeros allowed, but a sign or a number past
    // the list, such as 200, stays as plain text. Going back, names match without regard to case,
    // so "rock" keeps its spelling and still codes to (17). A leading space prevents the match,
    // and an unknown name yields an empty code.
    const Case cases[] = {
        {"(17)", "Rock", "(17)"},
        {"(0017)", "Rock", "(17)"},
        {"(+17)", "(+17)", ""},
        {"Rock", "Rock", "(17)"},
        {"rock", "rock", "(17)"},
        {"(200)", "(200)", ""},
        {"Classic Rock", "Classic Rock", "(1)"},
        {"Tales of the riverbank", "Tales of the riverbank", ""},
        {" rock", " rock", ""},
    };
    for (const Case& c : cases) {
        tags->SetGenre(c.loaded);
        EXPECT_EQ(tags->GetText(FileTagBox::kGenre), c.shown) << c.loaded;
        EXPECT_EQ(tags->GetCodedGenre(), c.coded) << c.loaded;
    }
}

TEST(FileListCtrl, ShowsSizesAndDurationsAsTheListWants) {
    FormatInfo info;
    // 3670016 / 1048576 is exactly 3.5, so a megabyte here has 1024 * 1024 bytes.
    info.fileSize = 3670016;
    // 3725 seconds are one hour, two minutes and five seconds.
    info.durationMs = 3725000;
    EXPECT_EQ(FileListCtrl::SizeText(info), "3.5 MB");
    EXPECT_EQ(FileListCtrl::DurationText(info), "01:02:05");
    info.fileSize = 0;
    // One millisecond short of a minute: the rest is cut off, not rounded up to 00:01:00.
    info.durationMs = 59999;
    EXPECT_EQ(FileListCtrl::SizeText(info), "0.0 MB");
    EXPECT_EQ(FileListCtrl::DurationText(info), "00:00:59");
}

TEST(FileListCtrl, TheLastColumnGivesWhatAResizedColumnTakes) {
    Host host;
    auto* list = new FileListCtrl(host.frame, 4, wxPoint(0, 0), wxSize(600, 200));
    list->CreateColumns();
    Pump();
    // The shares are taken from the client area, which leaves out the borders, and each is a whole
    // number: a width of 598 would give 598 * 15 / 100 = 89 for the third column.
    const int width = list->GetClientSize().GetWidth();
    EXPECT_EQ(list->GetColumnWidth(0), width * 10 / 100);
    EXPECT_EQ(list->GetColumnWidth(1), width * 60 / 100);
    EXPECT_EQ(list->GetColumnWidth(2), width * 15 / 100);
    // Plays a header drag in its real order, begin, width change, end. The width at the begin
    // event is still the old one, which is what makes the difference measurable at the end.
    const auto resize = [&](int column, int by) {
        wxListEvent begin(wxEVT_LIST_COL_BEGIN_DRAG, list->GetId());
        begin.m_col = column;
        begin.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(begin);
        list->SetColumnWidth(column, list->GetColumnWidth(column) + by);  // what the header does while dragging
        wxListEvent end(wxEVT_LIST_COL_END_DRAG, list->GetId());
        end.m_col = column;
        end.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(end);
    };
    // Taken from the control instead of being computed, since the last column is not tied to a
    // percentage here.
    const int last = list->GetColumnWidth(3);
    resize(1, 20);
    EXPECT_EQ(list->GetColumnWidth(3), last - 20);
    resize(0, -5);
    // The changes add up: 20 taken by the second column and 5 given back by the first leave the
    // last one 15 narrower.
    EXPECT_EQ(list->GetColumnWidth(3), last - 15);
    const int sum =
        list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2) + list->GetColumnWidth(3);
    // The total after both drags equals the total before them, so resizing only moves width
    // between columns.
    EXPECT_EQ(sum, width * 10 / 100 + width * 60 / 100 + width * 15 / 100 + last);
}
