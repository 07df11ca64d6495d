// SPDX-License-Identifier: GPL-3.0-or-later
// Cut lines as data in the main window: a cue sheet loaded and split by, silences
// found, chapters shown as titled cut lines that follow the edits, a sheet saved.
#include <sys/stat.h>

#include <fstream>

#include "MainWindowHarness.h"
#include "engine/formats/CueSheet.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Id3Tags.h"
#include "platform/AppSettings.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

const char* const kPython = "/usr/bin/python3";

// "at title" for each cut line of the view, in order of position.
std::string LinesOf(WaveformView* view) {
    std::vector<CutLine> lines = view->GetNamedCutLines();
    std::stable_sort(lines.begin(), lines.end(), [](const CutLine& a, const CutLine& b) { return a.at < b.at; });
    std::string text;
    for (const CutLine& line : lines) text += std::to_string(line.at) + " " + line.tags.title + "; ";
    return text;
}

class CutLinesWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        AppSettings& settings = guitest::App().GetSettings();
        settings.SetNeverShowOpenResult(true);
        settings.SetOpenResult(false);
        settings.SetSilenceSettings(-48, 1000, false);
    }
    // Tones of 1 s with gaps of the given lengths between them (ms), as a WAVE file.
    std::string Gapped(const std::string& name, const std::vector<int>& gaps) {
        std::vector<std::string> join = {"sox"};
        for (size_t i = 0; i <= gaps.size(); ++i) {
            const std::string tone = dir.File(name + "-tone" + std::to_string(i) + ".wav");
            EXPECT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1",
                                        "sine", "440", "vol", "0.5"})
                          .exitCode,
                      0);
            join.push_back(tone);
            if (i == gaps.size()) break;
            const std::string gap = dir.File(name + "-gap" + std::to_string(i) + ".wav");
            EXPECT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", gap, "trim", "0",
                                        std::to_string(gaps[i] / 1000.0)})
                          .exitCode,
                      0);
            join.push_back(gap);
        }
        join.push_back(dir.File(name));
        EXPECT_EQ(testsupport::Run(join).exitCode, 0);
        return dir.File(name);
    }
    std::string Mp3Of(const std::string& wav, const std::string& name) {
        EXPECT_EQ(testsupport::Run({"lame", "--quiet", "-b", "128", wav, dir.File(name)}).exitCode, 0);
        return dir.File(name);
    }
    std::string Folder(const std::string& name) {
        const std::string path = dir.File(name);
        mkdir(path.c_str(), 0755);
        return path;
    }
    void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

}  // namespace

// File > Load cue sheet... puts a titled cut line at every track; Split shows the
// parts with their tags for editing and writes them named and tagged from the
// sheet; Undo gives back the lines before the sheet. A sheet with an error is
// refused with its line and changes nothing.
TEST_F(CutLinesWindow, LoadCueSheetAndSplit) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("lame")) SKIP_MISSING() << "sox or lame missing";
    const std::string album = Mp3Of(Gapped("album.wav", {1000, 1000}), "album.mp3");
    OpenFiles({album});
    ASSERT_NE(Current(), nullptr);
    WaveformView* view = frame->GetView();
    view->AddCutLine(4000);  // a line of the user's, before the sheet

    const std::string sheet = dir.File("album.cue");
    WriteText(sheet,
              "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"album.mp3\" MP3\n"
              "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:01:38\n"
              "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:03:37\n");
    dialogs->openAnswer = {sheet};
    ASSERT_TRUE(frame->RunCommand(cmd::kLoadCueSheet));
    EXPECT_EQ(dialogs->wildcards.back(), "Cue sheets (*.cue)|*.cue|All files (*.*)|*.*");
    EXPECT_EQ(LinesOf(view), "0 One; 1507 Two; 3493 Three; ");

    // Undo and Redo of the arrangement, before any edit.
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(LinesOf(view), "4000 ; ");
    ASSERT_TRUE(frame->RunCommand(cmd::kRedo));
    EXPECT_EQ(LinesOf(view), "0 One; 1507 Two; 3493 Three; ");

    // Split: the parts are shown with their tags; the second is renamed there.
    const std::string out = Folder("out");
    dialogs->folderAnswer = out;
    dialogs->partTitles = {"One", "Second"};
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    Pump();
    ASSERT_EQ(dialogs->partsShown.size(), 1u);
    const std::vector<SplitPart>& shown = dialogs->partsShown[0];
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].tags.title, "Two");
    EXPECT_EQ(shown[1].tags.artist, "Guest");
    EXPECT_EQ(shown[2].tags.artist, "Band");
    EXPECT_EQ(shown[2].tags.album, "Album");
    EXPECT_EQ(shown[2].tags.track, 3);
    EXPECT_EQ(testsupport::FilesIn(out),
              (std::vector<std::string>{"01 - One.mp3", "02 - Second.mp3", "03 - Three.mp3"}));
    FormatInfo tags;
    ReadTags(out + "/02 - Second.mp3", tags);
    EXPECT_EQ(tags.title, "Second");
    EXPECT_EQ(tags.artist, "Guest");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.track, "2");
    EXPECT_EQ(LinesOf(view), "0 One; 1507 Second; 3493 Three; ");  // the edit stays with its line

    // Cancelled in the parts dialog: nothing is written.
    const std::string again = Folder("again");
    dialogs->folderAnswer = again;
    dialogs->partsAnswer = false;
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    EXPECT_TRUE(testsupport::FilesIn(again).empty());

    // A sheet with a time past the end: the message names the line; the lines stay.
    WriteText(sheet, "FILE \"album.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 09:00:00\n");
    ASSERT_TRUE(frame->RunCommand(cmd::kLoadCueSheet));
    ASSERT_FALSE(prompt->messages.empty());
    EXPECT_NE(prompt->messages.back().message.find("line 5: INDEX 01 09:00:00 is not before the end"),
              std::string::npos)
        << prompt->messages.back().message;
    EXPECT_EQ(LinesOf(view), "0 One; 1507 Second; 3493 Three; ");

    // File > Save cue sheet... writes the lines and titles back, to the cue frame.
    dialogs->saveAnswer = dir.File("saved.cue");
    ASSERT_TRUE(frame->RunCommand(cmd::kSaveCueSheet));
    EXPECT_EQ(dialogs->defaultNames.back(), "album.cue");
    CueSheet saved;
    CueError error;
    ASSERT_TRUE(LoadCueSheet(dir.File("saved.cue"), "album.mp3", Duration(), saved, error)) << error.Text();
    ASSERT_EQ(saved.tracks.size(), 3u);
    EXPECT_EQ(saved.tracks[1].title, "Second");
    EXPECT_EQ(saved.tracks[1].frame, 113);  // 00:01:38
    EXPECT_EQ(saved.tracks[2].frame, 262);  // 00:03:37
}

// Edit > Find silences... asks for its settings (remembered) and puts a cut line in
// the middle, or at the end, of each silence; none found is said so.
TEST_F(CutLinesWindow, FindSilences) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    OpenFiles({Gapped("gaps.wav", {1500, 2000})});
    ASSERT_NE(Current(), nullptr);
    WaveformView* view = frame->GetView();

    dialogs->silenceAnswer = false;  // Cancel
    ASSERT_TRUE(frame->RunCommand(cmd::kFindSilences));
    ASSERT_EQ(dialogs->silenceShown.size(), 1u);
    EXPECT_EQ(dialogs->silenceShown[0].thresholdDb, -48);
    EXPECT_EQ(dialogs->silenceShown[0].minLengthMs, 1000);
    EXPECT_TRUE(view->GetCutLines().empty());

    dialogs->silenceAnswer = true;
    dialogs->silenceChoice = {-40, 1200, false};
    ASSERT_TRUE(frame->RunCommand(cmd::kFindSilences));
    EXPECT_EQ(LinesOf(view), "1750 ; 4500 ; ");
    EXPECT_EQ(guitest::App().GetSettings().GetSilenceThresholdDb(), -40);
    EXPECT_EQ(guitest::App().GetSettings().GetSilenceMinLengthMs(), 1200);

    dialogs->silenceChoice = {-40, 1200, true};  // at the ends
    ASSERT_TRUE(frame->RunCommand(cmd::kFindSilences));
    EXPECT_EQ(LinesOf(view), "2500 ; 5500 ; ");
    EXPECT_TRUE(guitest::App().GetSettings().GetSilenceCutAtEnd());
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(LinesOf(view), "1750 ; 4500 ; ");

    // Longer than any gap: none, and the lines stay.
    dialogs->silenceChoice = {-40, 2500, false};
    ASSERT_TRUE(frame->RunCommand(cmd::kFindSilences));
    ASSERT_FALSE(prompt->messages.empty());
    EXPECT_EQ(prompt->messages.back().message, "No silence found.");
    EXPECT_EQ(LinesOf(view), "1750 ; 4500 ; ");
}

// A file's chapters show as titled cut lines (the hover label names them), follow
// a delete, and a split by them gives each part its chapter.
TEST_F(CutLinesWindow, ChaptersAreTitledCutLines) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("lame") ||
        testsupport::Run({kPython, "-c", "import mutagen.id3"}).exitCode != 0)
        SKIP_MISSING() << "sox, lame or python3-mutagen missing";
    const std::string book = Mp3Of(Gapped("book.wav", {1000, 1000}), "book.mp3");
    const char* script = R"(
import sys
from mutagen.id3 import ID3, CHAP, CTOC, CTOCFlags, TIT2
tags = ID3()
tags.add(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=["a", "b"]))
tags.add(CHAP(element_id="a", start_time=0, end_time=2000, sub_frames=[TIT2(encoding=3, text=["Opening"])]))
tags.add(CHAP(element_id="b", start_time=2000, end_time=5000, sub_frames=[TIT2(encoding=3, text=["Story"])]))
tags.save(sys.argv[1])
)";
    ASSERT_EQ(testsupport::Run({kPython, "-c", script, book}).exitCode, 0);
    OpenFiles({book});
    ASSERT_NE(Current(), nullptr);
    WaveformView* view = frame->GetView();
    EXPECT_EQ(LinesOf(view), "0 Opening; 2000 Story; ");

    // The pointer on the line at 2 s: the hover label names the chapter.
    view->SetViewStart(0);
    Pump();
    const int x = view->ColumnOf(2000);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(wxPoint(x, view->GetClientSize().GetHeight() / 2));
    move.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(view->GetHoverTitle(), "Story");

    // Delete half a second of the opening: the line of the story moves with it, by what
    // Delete took out (its ends move to the frame edges inside the selection).
    const int64_t before = Current()->GetDuration();
    Select(500, 500);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    const int64_t removed = before - Current()->GetDuration();
    ASSERT_GT(removed, 400);
    ASSERT_LE(removed, 500);
    EXPECT_EQ(LinesOf(view), "0 Opening; " + std::to_string(2000 - removed) + " Story; ");
    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    EXPECT_EQ(LinesOf(view), "0 Opening; 2000 Story; ");

    const std::string out = Folder("chapters");
    dialogs->folderAnswer = out;
    ASSERT_TRUE(frame->RunCommand(cmd::kSplit));
    Pump();
    EXPECT_EQ(testsupport::FilesIn(out), (std::vector<std::string>{"01 - Opening.mp3", "02 - Story.mp3"}));
    FormatInfo part;
    ReadTags(out + "/02 - Story.mp3", part);
    EXPECT_EQ(part.title, "Story");
    ASSERT_EQ(part.chapters.size(), 1u);
    EXPECT_EQ(part.chapters[0].title, "Story");
    EXPECT_EQ(part.chapters[0].start, 0);
}
