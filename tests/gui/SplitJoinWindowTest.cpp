// SPDX-License-Identifier: GPL-3.0-or-later
// Split, Join, the split-mode panel and the file list in the main window, with real
// files: what the user does, what is written, what is asked.
#include <sys/stat.h>

#include <algorithm>

#include "EditingTestSupport.h"
#include "MainWindowHarness.h"
#include "MpegTestFiles.h"
#include "ui/Events.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/SplitInputBox.h"
#include "view/panels/SplitModeChecker.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

using Lines = std::vector<int64_t>;

// ffprobe's value of one entry ("format=duration", "stream=sample_rate"); empty when absent.
std::string Probe(const std::string& path, const std::string& entry) {
    // The output options drop the section wrappers and the key names, so that ffprobe prints the
    // bare value followed by a line end, which is cut off below.
    testsupport::CommandResult r =
        testsupport::Run({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // A failed run gives the same empty text as an absent entry, so callers cannot tell the two
    // apart.
    return r.exitCode == 0 ? out : std::string();
}

// Without a duration the result is -1, which lies outside every tolerance used below, so an
// unreadable file fails the comparison instead of throwing from stod.
double ProbeSeconds(const std::string& path) {
    const std::string text = Probe(path, "format=duration");
    return text.empty() ? -1 : std::stod(text);
}

// The genre byte of a file's ID3v1 record; -1 without one.
int Id3v1Genre(const std::string& path) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    // An ID3v1 record is the last 128 bytes of a file and starts with the letters TAG. The length
    // is tested first, because stepping back 128 bytes in a shorter file would leave the vector.
    if (bytes.size() < 128 || std::string(bytes.end() - 128, bytes.end() - 125) != "TAG") return -1;
    return bytes.back();
}

// Sends the command through the button's own handler, from where it travels up to the panel like a
// real click. The id must be one of the panel's buttons, since the pointer is used unchecked.
void PressPanelButton(SplitModeChecker* panel, int id) {
    FlickFreeButton* button = panel->GetButton(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// A point inside a row, in the coordinates of the window that draws the rows.
wxPoint InRow(FileListCtrl* list, long row) {
    // Takes the row's height from its close icon and goes 40 pixels to the left of it, so a press
    // there lands in the row without hitting the icon. An icon at (200, 20) that is 10 high gives
    // (160, 25).
    const wxRect icon = list->CloseIconRect(row);
    return wxPoint(icon.x - 40, icon.y + icon.height / 2);
}

// A row dragged with the mouse: the list starts the drag, the pointer moves over the
// target row with the button held, and the button is let go there.
void DragRow(FileListCtrl* list, long from, long to) {
    // The begin-drag event belongs to the list control, while motion and release go to the child
    // window that draws the rows. The order matters: without the begin event, the motion would be
    // an ordinary mouse move.
    wxListEvent begin(wxEVT_LIST_BEGIN_DRAG, list->GetId());
    begin.m_itemIndex = from;
    begin.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(begin);
    wxWindow* rows = list->GetRowsWindow();
    // A single motion jumps straight to the target row, so for a drag across several rows the list
    // has to work out the rows between by itself.
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(InRow(list, to));
    move.SetLeftDown(true);
    move.SetEventObject(rows);
    rows->GetEventHandler()->ProcessEvent(move);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(InRow(list, to));
    up.SetEventObject(rows);
    rows->GetEventHandler()->ProcessEvent(up);
}

// A left press in the rows window; true when the list kept it for itself.
bool PressRows(FileListCtrl* list, const wxPoint& at) {
    wxWindow* rows = list->GetRowsWindow();
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetPosition(at);
    press.SetLeftDown(true);
    press.SetEventObject(rows);
    // ProcessEvent gives true when a handler took the event without skipping it.
    return rows->GetEventHandler()->ProcessEvent(press);
}

// Fixture for the tests below. It puts the shared settings back to a known state and offers views
// of the file list by document and by shown number.
class SplitJoinWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The settings live in the application object, beyond one test.
        AppSettings& settings = guitest::App().GetSettings();
        // SplitRemembersNoAndThenAsksNothing leaves "never show" set and "open result" off.
        // Without this reset, a later test that expects one question would count none.
        settings.SetNeverShowOpenResult(false);
        settings.SetOpenResult(true);
        settings.SetSplitFolder("");
    }
    std::vector<int> RowDocuments() const { return frame->GetFileList()->GetDocumentsInOrder(); }
    // Reads the text of the first column, so tests can check that the numbers stay in sequence
    // while the documents behind them change places.
    std::vector<std::string> RowNumbers() const {
        std::vector<std::string> numbers;
        for (long row = 0; row < frame->GetFileList()->GetItemCount(); ++row)
            numbers.push_back(frame->GetFileList()->GetItemText(row, 0).utf8_string());
        return numbers;
    }
    // Every row names an open document and every open document has one row.
    void ExpectRowsMatchDocuments() const {
        DocumentList& list = guitest::App().GetDocuments();
        // Both id lists are sorted because dragging gives the rows an order of their own.
        // Duplicates stay in, so a document with two rows fails the check as well as one without a
        // row.
        std::vector<int> rows = RowDocuments(), open;
        for (int i = 0; i < list.Count(); ++i) open.push_back(list.At(i)->GetId());
        std::sort(rows.begin(), rows.end());
        std::sort(open.begin(), open.end());
        EXPECT_EQ(rows, open);
    }
    std::string Folder(const std::string& name) {
        const std::string path = dir.File(name);
        mkdir(path.c_str(), 0755);
        return path;
    }
    // A reference to the application's own list, so the count and the order seen through it follow
    // each command at once.
    DocumentList& documents = guitest::App().GetDocuments();
};

}  // namespace

// Types into each box, presses its button and compares the complete list of cut lines. The cases
// run on one document without clearing between them, so each also shows that new lines replace the
// old ones.
TEST_F(SplitJoinWindow, ThePanelsButtonsLayCutLinesOnTheCurrentDocument) {
    OpenFiles({MakeWav("thirty.wav", 30)});
    ASSERT_EQ(Duration(), 30000);
    SplitModeChecker* panel = frame->GetSplitPanel();
    WaveformView* view = frame->GetView();
    struct Case {
        const char* what;
        SpecInputBox* box;
        const char* typed;
        int button;
        Lines lines;
    };
    // Gives the multiples of step up to and including end. every(600, 29400) yields 49 lines,
    // which cut 30 seconds into the 50 parts that the count is limited to.
    const auto every = [](int64_t step, int64_t end) {
        Lines lines;
        for (int64_t at = step; at <= end; at += step) lines.push_back(at);
        return lines;
    };
    // 30 s of 44.1 kHz 16-bit stereo are 5292044 bytes: 2 MB last 11888 ms.
    const Case cases[] = {
        {"by count 4", panel->GetCountBox(), "4", SplitModeChecker::kCountButtonId, {7500, 15000, 22500}},
        {"by count 75, taken as 50", panel->GetCountBox(), "75", SplitModeChecker::kCountButtonId, every(600, 29400)},
        {"by time", panel->GetTimeBox(), "00:00:10", SplitModeChecker::kTimeButtonId, {10000, 20000, 30000}},
        {"by size", panel->GetSizeBox(), "2", SplitModeChecker::kSizeButtonId, {11888, 23776}},
        {"by count 1 only clears", panel->GetCountBox(), "1", SplitModeChecker::kCountButtonId, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ChangeValue sets the text without sending a text event, so the lines checked afterwards
        // can only come from the button press.
        c.box->ChangeValue(c.typed);
        PressPanelButton(panel, c.button);
        EXPECT_EQ(view->GetCutLines(), c.lines);
    }
    EXPECT_EQ(panel->GetCountBox()->GetValue(), "1");
    EXPECT_EQ(frame->IsCommandEnabled(cmd::kSplit), false);

    // A box without a value changes nothing.
    view->SetCutLines({5000});
    panel->GetCountBox()->ChangeValue("");
    PressPanelButton(panel, SplitModeChecker::kCountButtonId);
    EXPECT_EQ(view->GetCutLines(), Lines{5000});
    panel->GetTimeBox()->ChangeValue("00:00:00");
    PressPanelButton(panel, SplitModeChecker::kTimeButtonId);
    EXPECT_EQ(view->GetCutLines(), Lines{5000});
    EXPECT_TRUE(frame->IsCommandEnabled(cmd::kSplit));
}

// Follows one split from the edited title and the unordered cut lines through the dialogs to the
// written files, their sound and tags, and the documents opened from them.
TEST_F(SplitJoinWindow, SplitWritesThePartsWithThePanelsTagsAndOpensThemWhenAsked) {
    const std::string song = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(song, 30, {"-b", "128", "--tt", "Original", "--ta", "Band"}));
    OpenFiles({song});
    // An MP3 consists of whole frames, so its length may differ a little from the 30 seconds that
    // were encoded.
    ASSERT_NEAR(Duration(), 30000, 60);
    Document* document = Current();
    // The title is edited in the panel and not saved: the parts get it all the same.
    frame->GetTagBox()->GetTextCtrl(FileTagBox::kTitle)->SetValue("Edited title");
    frame->GetView()->SetCutLines({20000, 10000});  // out of order: numbered in time order
    const std::string folder = Folder("parts");
    dialogs->folderAnswer = folder + "/";  // a trailing separator does not double
    dialogs->openResultAnswer = true;
    // Has to exist before the command runs, since it collects the progress titles and ranges that
    // the command causes.
    guitest::EventLog events;
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    Pump();

    // The streamed text is evaluated only when the check fails, and then there is at least one
    // message, so reading the first one is within bounds.
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_EQ(dialogs->messages.back(), "Choose a folder for saving files:");
    EXPECT_EQ(dialogs->folderStarts, std::vector<std::string>{""});
    EXPECT_EQ(guitest::App().GetSettings().GetSplitFolder(), folder + "/");
    EXPECT_EQ(events.progressTitles, (std::vector<std::string>{"Splitting file...", "Opening file..."}));
    // The numbers fit 300 for each of the three parts written and 200 for each of the three files
    // opened afterwards.
    EXPECT_EQ(events.progressRanges, (std::vector<int64_t>{900, 600}));
    EXPECT_EQ(dialogs->openResultQuestions, 1);
    // A plain yes without "remember" must leave both stored choices as the fixture set them.
    EXPECT_TRUE(guitest::App().GetSettings().GetOpenResult());
    EXPECT_FALSE(guitest::App().GetSettings().GetNeverShowOpenResult());

    const std::vector<std::string> parts = {folder + "/a-01.mp3", folder + "/a-02.mp3", folder + "/a-03.mp3"};
    EXPECT_EQ(testsupport::FilesIn(folder), (std::vector<std::string>{"a-01.mp3", "a-02.mp3", "a-03.mp3"}));
    // The parts play exactly the samples between the cut lines in a gapless
    // player, and one after another the whole file.
    const std::vector<int16_t> source = testsupport::DecodeGapless(song, testsupport::Decoder::kMpg123, 2);
    // Positions count samples per channel: 10 s at 44100 Hz is 441000. The decoded data
    // interleaves two channels, so its size is halved for the end position.
    const int64_t cuts[] = {0, 441000, 882000, static_cast<int64_t>(source.size() / 2)};
    std::vector<int16_t> joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i]);
        const std::vector<int16_t> part = testsupport::DecodeGapless(parts[i], testsupport::Decoder::kMpg123, 2);
        EXPECT_EQ(static_cast<int64_t>(part.size() / 2), cuts[i + 1] - cuts[i]);
        joined.insert(joined.end(), part.begin(), part.end());
        EXPECT_EQ(testsupport::ProbeTag(parts[i], "title"), "Edited title");
        EXPECT_EQ(testsupport::ProbeTag(parts[i], "artist"), "Band");
        EXPECT_EQ(testsupport::Run({"mpg123", "-q", "-t", parts[i]}).exitCode, 0);
    }
    // Equal lengths alone would not show samples lost at one seam and repeated at another;
    // comparing the joined sound with the source does.
    EXPECT_TRUE(joined == source);
    // The parts are open, after the document that was split, which is left as it was.
    ASSERT_EQ(documents.Count(), 4);
    // The parts follow the split document in time order, so document i holds part i - 1, and the
    // one opened last becomes the current one.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(documents.At(i)->GetPath(), parts[i - 1]);
    EXPECT_EQ(Current()->GetPath(), parts[2]);
    EXPECT_TRUE(document->IsModified()) << "the edited title is still to be saved";
    EXPECT_EQ(RowNumbers(), (std::vector<std::string>{"1", "2", "3", "4"}));
    ExpectRowsMatchDocuments();
}

TEST_F(SplitJoinWindow, SplitRemembersNoAndThenAsksNothing) {
    OpenFiles({MakeWav("rec.wav", 6)});
    Current()->SetName("rec");  // a name without a dot: rec01, rec02
    frame->GetView()->SetCutLines({3000});
    dialogs->folderAnswer = Folder("first");
    dialogs->openResultAnswer = false;
    dialogs->openResultRemember = true;
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    EXPECT_EQ(testsupport::FilesIn(dialogs->folderAnswer), (std::vector<std::string>{"rec01", "rec02"}));
    EXPECT_EQ(dialogs->openResultQuestions, 1);
    EXPECT_EQ(documents.Count(), 1);
    // A second settings object loaded from storage shows that the choices were saved and not
    // merely changed in memory.
    AppSettings stored;
    stored.Load();
    EXPECT_TRUE(stored.GetNeverShowOpenResult());
    EXPECT_FALSE(stored.GetOpenResult());
    EXPECT_EQ(stored.GetSplitFolder(), dialogs->folderAnswer);

    // Copied because folderAnswer is overwritten on the next line, while the check of the start
    // folder needs the old one.
    const std::string first = dialogs->folderAnswer;
    dialogs->folderAnswer = Folder("second");
    // No cut line is set again: the one at 3000 outlives the first split, so the same document can
    // be split once more into two parts.
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    EXPECT_EQ(dialogs->folderStarts.back(), first) << "the folder dialog starts at the last folder";
    EXPECT_EQ(testsupport::FilesIn(dialogs->folderAnswer), (std::vector<std::string>{"rec01", "rec02"}));
    EXPECT_EQ(dialogs->openResultQuestions, 1) << "asked once only";
    EXPECT_EQ(documents.Count(), 1);
}

TEST_F(SplitJoinWindow, CancellingTheFolderDialogWritesNothing) {
    OpenFiles({MakeWav("c.wav", 4)});
    frame->GetView()->SetCutLines({2000});
    guitest::App().GetSettings().SetSplitFolder(dir.Path());
    guitest::EventLog events;
    dialogs->folderAnswer = "";
    // The command reports true although the dialog was cancelled; its result tells that the
    // command was run, not that anything was written.
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    EXPECT_EQ(dialogs->folderStarts, std::vector<std::string>{dir.Path()});
    EXPECT_TRUE(events.progressTitles.empty());
    EXPECT_EQ(guitest::App().GetSettings().GetSplitFolder(), dir.Path());
    // This is where the first part would have gone if the split had carried on with the start
    // folder.
    EXPECT_FALSE(testsupport::FileExists(dir.File("c-01.wav")));
    EXPECT_EQ(dialogs->openResultQuestions, 0);
}

// A part written over a file that is open: its document is closed first and opened
// again on the new file, and it is not offered among the results.
TEST_F(SplitJoinWindow, APartOverAnOpenDocumentClosesAndReopensIt) {
    const std::string folder = Folder("out");
    const std::string a = MakeWav("a.wav", 9);
    const std::string existing = folder + "/a-02.wav";
    // The old file lasts 2 seconds at 8000 Hz, while the part replacing it lasts 3 seconds at
    // 44100 Hz. The duration and sample rate checks below can thus tell the new content from the
    // old.
    ASSERT_TRUE(testsupport::MakeWav(existing, 2, 8000, 1, 8));
    // The file to be split comes last because the document opened last is the current one, and the
    // split works on that.
    OpenFiles({existing, a});
    ASSERT_EQ(Current()->GetPath(), a);
    frame->GetView()->SetCutLines({3000, 6000});
    dialogs->folderAnswer = folder;
    dialogs->openResultAnswer = true;
    prompt->answers = {true};  // replace a-02.wav
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    Pump();

    ASSERT_EQ(prompt->questions.size(), 1u);
    EXPECT_EQ(prompt->questions[0].message,
              "The file " + existing + " already exists. Do you want to replace the existing file?");
    EXPECT_EQ(prompt->questions[0].caption, "Corvella");
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    Document* reopened = documents.FindByPath(existing);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(reopened->GetInfo().durationMs), 3000u) << "the new part, not the old file";
    EXPECT_EQ(reopened->GetInfo().sampleRate, 44100);
    // a-01 and a-03 were offered and opened; a-02 once only.
    EXPECT_EQ(dialogs->openResultQuestions, 1);
    // The four are the split file, the reopened a-02 and the two newly opened parts.
    ASSERT_EQ(documents.Count(), 4);
    EXPECT_NE(documents.FindByPath(folder + "/a-01.wav"), nullptr);
    EXPECT_NE(documents.FindByPath(folder + "/a-03.wav"), nullptr);
    ExpectRowsMatchDocuments();
    EXPECT_EQ(RowNumbers(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(SplitJoinWindow, DraggingRowsSetsTheJoinOrder) {
    const std::string first = dir.File("first.mp3"), second = dir.File("second.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(first, 4, {"-b", "128", "--tt", "First"}, 44100));
    ASSERT_TRUE(testsupport::MakeMp3(second, 2, {"-b", "64", "--resample", "44.1", "--tt", "Second"}, 44100));
    const std::string third = MakeWav("third.wav", 1);
    OpenFiles({first, second, third});
    ASSERT_EQ(documents.Count(), 3);
    // Ids in the order of opening. They stay with their documents, so later row orders can be
    // written in terms of them.
    const std::vector<int> opened = RowDocuments();
    FileListCtrl* list = frame->GetFileList();

    // Row 0 dragged onto row 2 walks down a row at a time and stays selected; the
    // numbers stay where they are and the document list keeps its order.
    frame->Panels().SwitchTo(documents.At(0));
    DragRow(list, 0, 2);
    EXPECT_EQ(RowDocuments(), (std::vector<int>{opened[1], opened[2], opened[0]}));
    EXPECT_EQ(RowNumbers(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(list->GetItemText(2, 1), "first.mp3");
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 2);
    EXPECT_EQ(Current()->GetId(), opened[0]);
    EXPECT_FALSE(list->IsDragging());
    // The drag changes only the order of the rows; the document list still starts with first.mp3.
    // The join below therefore shows that it follows the rows.
    EXPECT_EQ(documents.At(0)->GetId(), opened[0]);

    // Now second.mp3 leads: the WAVE file is left out by closing it first.
    frame->Files().CloseDocument(documents.FindByPath(third));
    ASSERT_EQ(RowDocuments(), (std::vector<int>{opened[1], opened[0]}));
    const std::string joined = dir.File("joined.mp3");
    dialogs->saveAnswer = joined;
    dialogs->openResultAnswer = true;
    guitest::EventLog events;
    ASSERT_TRUE(frame->RunCommand(cmd::kJoin));
    Pump();
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    ASSERT_EQ(dialogs->defaultNames, std::vector<std::string>{"Untitled.mp3"});
    EXPECT_EQ(dialogs->wildcards.back(), "Mp3 files (*.mp3)|*.mp3|All files (*.*)|*.*");
    EXPECT_EQ(events.progressTitles, (std::vector<std::string>{"Merging files...", "Opening file..."}));
    // Two files at 200 each make 400 for the merge, and opening the one result adds a range of
    // 200.
    EXPECT_EQ(events.progressRanges, (std::vector<int64_t>{400, 200}));
    // The file starts with second.mp3's frames and carries its tags.
    const std::vector<uint8_t> head = testsupport::MpegAudioBytes(second), audio = testsupport::MpegAudioBytes(joined);
    ASSERT_GT(head.size(), 1000u);
    ASSERT_GT(audio.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + 1000, audio.begin()));
    EXPECT_EQ(testsupport::ProbeTag(joined, "title"), "Second");
    // 4 and 2 seconds add up to 6; the tolerance leaves room for the padding of MP3 frames.
    EXPECT_NEAR(ProbeSeconds(joined), 6.0, 0.15);
    ASSERT_EQ(documents.Count(), 3);
    EXPECT_EQ(Current()->GetPath(), joined);
}

// Each case opens two files that must not be joined and expects exactly one message, no save
// dialog and no output file. MP3 with WAV is tried in both orders, as the first file sets the
// format.
TEST_F(SplitJoinWindow, JoinRefusesFilesOfDifferentFormatsWithTheirMessages) {
    const std::string mpeg1 = dir.File("one.mp3"), mpeg2 = dir.File("two.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mpeg1, 2, {"-b", "128"}));
    // A rate of 22.05 kHz makes this an MPEG 2 stream, so it differs from the first file in
    // version and not only in rate.
    ASSERT_TRUE(testsupport::MakeMp3(mpeg2, 2, {"--resample", "22.05", "-b", "64"}));
    const std::string mpeg48 = dir.File("four.mp3");
    // 48 kHz is still MPEG 1 Layer 3, so this pair passes the format comparison and reaches the
    // one of rates and channels.
    ASSERT_TRUE(testsupport::MakeMp3(mpeg48, 2, {"-b", "128"}, 48000));
    const std::string wave = MakeWav("three.wav", 2);
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    const Case cases[] = {
        {{mpeg1, wave}, "You can only merge files of the same format, i.e. MP3 with MP3 or WAV with WAV."},
        {{wave, mpeg1}, "You can only merge files of the same format, i.e. MP3 with MP3 or WAV with WAV."},
        {{mpeg1, mpeg2}, "Unable to merge files with different formats: MPEG 1 Layer 3 and MPEG 2 Layer 3"},
        {{mpeg1, mpeg48},
         "Unable to merge files with different sample rates or channels: one.mp3 (44100 Hz, stereo) and four.mp3 "
         "(48000 Hz, stereo)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The documents of the previous case have to go, or the join would take them in too. In
        // the first case there is nothing to close.
        if (documents.Count() > 0) {
            ASSERT_TRUE(frame->RunCommand(cmd::kCloseAll));
        }
        OpenFiles(c.files);
        ASSERT_EQ(documents.Count(), 2);
        // Messages add up over the cases; clearing them lets the checks below count only what this
        // join causes.
        prompt->messages.clear();
        dialogs->messages.clear();
        dialogs->saveAnswer = dir.File("never.mp3");
        ASSERT_TRUE(frame->RunCommand(cmd::kJoin));
        ASSERT_EQ(prompt->messages.size(), 1u);
        EXPECT_EQ(prompt->messages[0].message, c.message);
        EXPECT_EQ(prompt->messages[0].caption, "Message");
        EXPECT_TRUE(dialogs->messages.empty()) << "no file is asked for";
        EXPECT_FALSE(testsupport::FileExists(dialogs->saveAnswer));
    }
}

// The output is one of the listed files: that document is closed, left out of the
// join, and opened again on the joined audio of the others; nothing is asked.
TEST_F(SplitJoinWindow, JoiningOverAListedDocumentLeavesItOutAndReopensIt) {
    const std::string a = MakeWav("a.wav", 2), b = MakeWav("b.wav", 5), c = MakeWav("c.wav", 3);
    OpenFiles({a, b, c});
    dialogs->saveAnswer = b;
    dialogs->openResultAnswer = true;
    guitest::EventLog events;
    ASSERT_TRUE(frame->RunCommand(cmd::kJoin));
    Pump();
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_EQ(dialogs->defaultNames, std::vector<std::string>{"Untitled.wav"});
    // With b left out, two files remain at 200 each. It is also the only range recorded, so
    // opening b again brings up no progress of its own.
    EXPECT_EQ(events.progressRanges, std::vector<int64_t>{400});
    // The result is already back in the list, so the user is not asked whether to open it,
    // although the dialog is set up to say yes.
    EXPECT_EQ(dialogs->openResultQuestions, 0);
    ASSERT_EQ(documents.Count(), 3);
    Document* joined = documents.FindByPath(b);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(joined->GetInfo().durationMs), 5000u);  // 2 s of a and 3 s of c
    EXPECT_NEAR(ProbeSeconds(b), 5.0, 0.01);
    ExpectRowsMatchDocuments();
}

TEST_F(SplitJoinWindow, TheCloseIconClosesItsRowsDocumentAfterAskingAboutChanges) {
    OpenFiles({MakeWav("a.wav", 2), MakeWav("b.wav", 2), MakeWav("c.wav", 2)});
    // The id is kept instead of the pointer, because the document is gone after the close and only
    // a lookup by id can show that.
    const int second = documents.At(1)->GetId();
    frame->Panels().SwitchTo(documents.At(1));
    // Cutting out the first 500 ms makes the document modified, which is what leads to the
    // question when its row is closed.
    Select(0, 500);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    ASSERT_TRUE(documents.At(1)->IsModified());
    FileListCtrl* list = frame->GetFileList();

    PressRows(list, InRow(list, 1));  // beside the icon: the row is only selected
    EXPECT_EQ(documents.Count(), 3);
    EXPECT_TRUE(prompt->questions.empty());
    const wxRect icon = list->CloseIconRect(1);
    ASSERT_EQ(icon.GetSize(), wxSize(11, 10));
    // An offset of (5, 5) lies in the middle of the 11 by 10 icon. The list must keep this press
    // for itself.
    EXPECT_TRUE(PressRows(list, wxPoint(icon.x + 5, icon.y + 5)));
    ASSERT_EQ(prompt->questions.size(), 1u);
    EXPECT_EQ(prompt->questions[0].message, "File \"b.wav\" changes detected, would you like to save it?");
    EXPECT_EQ(prompt->questions[0].caption, "Some of the files have been modified.");
    EXPECT_EQ(documents.Count(), 2);
    EXPECT_EQ(documents.FindById(second), nullptr);
    EXPECT_EQ(RowNumbers(), (std::vector<std::string>{"1", "2"}));
    ExpectRowsMatchDocuments();
    EXPECT_EQ(Current(), documents.At(0)) << "the one before it is shown";
}

// Opens the row menu by a right-click event, checks its entries and then chooses them through menu
// events, first closing the clicked row's document and then the rest.
TEST_F(SplitJoinWindow, TheContextMenuClosesTheRowClickedOrAll) {
    OpenFiles({MakeWav("a.wav", 2), MakeWav("b.wav", 2), MakeWav("c.wav", 2)});
    FileListCtrl* list = frame->GetFileList();
    std::vector<std::pair<int, std::string>> shown;
    // Stands in for the real popup, which would wait for the user. The entries are copied out
    // here, during the call, as pairs of id and label.
    list->SetMenuPopup([&](wxMenu& menu) {
        for (wxMenuItem* item : menu.GetMenuItems())
            shown.emplace_back(item->GetId(), item->GetItemLabel().utf8_string());
    });
    const int first = documents.At(0)->GetId();
    wxListEvent rightClick(wxEVT_LIST_ITEM_RIGHT_CLICK, list->GetId());
    rightClick.m_itemIndex = 0;
    rightClick.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(rightClick);
    EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{114, "Close"}, {115, "Close all"}}));
    ASSERT_EQ(Current()->GetId(), first) << "the row clicked is the one the menu acts on";

    const auto choose = [&](int id) {
        wxCommandEvent item(wxEVT_MENU, id);
        item.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(item);
    };
    choose(FileListCtrl::kMenuClose);
    EXPECT_EQ(documents.Count(), 2);
    EXPECT_EQ(documents.FindById(first), nullptr);
    choose(FileListCtrl::kMenuCloseAll);
    EXPECT_EQ(documents.Count(), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(SplitJoinWindow, TheRowOfTheDocumentShownIsScrolledIntoSight) {
    std::vector<std::string> files;
    for (int i = 0; i < 14; ++i) files.push_back(MakeWav("f" + std::to_string(i) + ".wav", 0.2));
    OpenFiles(files);
    FileListCtrl* list = frame->GetFileList();
    ASSERT_EQ(list->GetItemCount(), 14);
    // If all rows fitted on one page, both visibility checks would hold without any scrolling.
    ASSERT_LT(list->GetCountPerPage(), 14) << "the list must be too short for all rows";
    // The page is a half-open range: with top row 4 and 10 rows per page, rows 4 to 13 are
    // visible.
    const auto visible = [&](long row) {
        return row >= list->GetTopItem() && row < list->GetTopItem() + list->GetCountPerPage();
    };
    EXPECT_TRUE(visible(13)) << "the newly opened row";
    frame->Panels().LeaveCurrentDocument();
    frame->Panels().SwitchTo(documents.At(0));
    Pump();
    EXPECT_TRUE(visible(0)) << "the row selected by switching";
}

TEST_F(SplitJoinWindow, GenresRoundTripThroughThePanelAndTheFile) {
    const std::string plain = dir.File("plain.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(plain, 1, {"-b", "128"}));
    struct Case {
        const char* stored;
        const char* shown;
        const char* written;
        int id3v1;
    };
    // A genre stored as a number in brackets is shown and written back as its name, with leading
    // zeros ignored. Text that is no listed genre survives in the ID3v2 tag, while the single
    // ID3v1 byte becomes 255.
    const Case cases[] = {
        {"(17)", "Rock", "Rock", 17},
        {"(0017)", "Rock", "Rock", 17},
        {"Rock", "Rock", "Rock", 17},
        {"Tales of the riverbank", "Tales of the riverbank", "Tales of the riverbank", 255},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string path = dir.File("genre" + std::to_string(n++) + ".mp3");
        // Copies the audio unchanged and lets ffmpeg store the genre text in an ID3v2.3 tag, so
        // the file starts out with the stored form under test.
        testsupport::CommandResult r =
            testsupport::Run({"ffmpeg", "-v", "error", "-y", "-i", plain, "-c", "copy", "-id3v2_version", "3",
                              "-metadata", std::string("genre=") + c.stored, "-metadata", "title=T", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        OpenFiles({path});
        FileTagBox* tags = frame->GetTagBox();
        EXPECT_EQ(tags->GetText(FileTagBox::kGenre), c.shown);
        // Only the title is edited, so the document has something to save and the genre written
        // back is the one read from the file.
        tags->GetTextCtrl(FileTagBox::kTitle)->SetValue("Saved");
        ASSERT_TRUE(frame->RunCommand(cmd::kSave));
        EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
        EXPECT_EQ(testsupport::ProbeTag(path, "genre"), c.written);
        EXPECT_EQ(Id3v1Genre(path), c.id3v1);
        EXPECT_EQ(tags->GetText(FileTagBox::kGenre), c.shown) << "read back after the save";
    }
}

// Writes that fail: a split into a folder that has gone reports each part the saver
// could not write and goes on, and with no part written nothing is offered; a join
// that cannot write its file says so after the saver's message, and nothing is opened.
TEST_F(SplitJoinWindow, FailedWritesAreReportedAndNothingIsOffered) {
    OpenFiles({MakeWav("a.wav", 4), MakeWav("b.wav", 2)});
    ASSERT_EQ(documents.Count(), 2);
    // Just a path: unlike Folder, this creates nothing, so each write below it has to fail.
    const std::string gone = dir.File("gone");

    frame->GetView()->SetCutLines({2000});
    dialogs->folderAnswer = gone;
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    Pump();
    ASSERT_FALSE(prompt->messages.empty()) << "the saver tells of the parts it could not write";
    // The general failure text must not appear for a split; the user hears only about the single
    // parts.
    for (const auto& m : prompt->messages) EXPECT_NE(m.message, "Unable to split files.");
    EXPECT_EQ(dialogs->openResultQuestions, 0);
    EXPECT_FALSE(testsupport::FileExists(gone));
    EXPECT_EQ(documents.Count(), 2);

    // Without this, the messages of the split would still be there and the check that the join
    // reported something would prove nothing.
    prompt->messages.clear();
    dialogs->saveAnswer = gone + "/joined.wav";
    ASSERT_TRUE(frame->RunCommand(cmd::kJoin));
    Pump();
    ASSERT_FALSE(prompt->messages.empty());
    // The join's own message is the last one, since the saver's message about the file comes
    // before it.
    EXPECT_EQ(prompt->messages.back().message, "Unable to join files.");
    EXPECT_EQ(prompt->messages.back().caption, "Message");
    EXPECT_EQ(dialogs->openResultQuestions, 0);
    EXPECT_FALSE(testsupport::FileExists(gone));
    EXPECT_EQ(documents.Count(), 2);
    ExpectRowsMatchDocuments();
}
