// SPDX-License-Identifier: GPL-3.0-or-later
// The window's loudness work: Normalize to a loudness target (one file, the
// list as an album), its remembered choice and its undo, and the View item
// that measures a file or a selection and can be cancelled.
#include <regex>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>

#include "MainWindowHarness.h"
#include "app/CorvellaApp.h"
#include "engine/editing/LoudnessTarget.h"
#include "engine/formats/Id3Tags.h"
#include "ui/dialogs/LoudnessDlg.h"
#include "ui/dialogs/NormalizeDlg.h"
#include "view/Events.h"
#include "view/panels/FileTagBox.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

// The integrated loudness of a whole document, as the engine measures it.
double Loudness(Document& d) {
    // The figure covers the span from 0 to the document's duration. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value, so a failed measurement fails the test but
    // the caller still goes on with whatever the figures hold.
    LoudnessMeasurement m;
    EXPECT_EQ(MeasureDocument(d, 0, d.GetDuration(), MeasureWhat::kLoudness, MeasureControl(), m),
              MeasureOutcome::kDone);
    return m.figures.integrated;
}

// Sets only the loudness rule, its target and the album flag; the other fields, such as the true
// peak limit, keep the defaults of NormalizeChoice.
NormalizeChoice ToLoudness(double lufs, bool album = false) {
    NormalizeChoice choice;
    choice.loudness = true;
    choice.target.lufs = lufs;
    choice.album = album;
    return choice;
}

}  // namespace

class LoudnessWindowTest : public MainWindowTest {
protected:
    // The scale is a linear factor on the amplitude: 0.05 is about 26 dB down and 0.2 about 14 dB,
    // so files made with these two lie some 12 dB apart.
    std::string MakeMp3(const std::string& name, double scale) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(testsupport::MakeMp3(path, 4, {"-b", "128", "--scale", std::to_string(scale)}));
        return path;
    }
};

TEST_F(LoudnessWindowTest, NormalizeBringsTheFileToTheTargetAndUndoPutsItBack) {
    OpenFiles({MakeMp3("quiet.mp3", 0.05)});
    Document* d = Current();
    ASSERT_NE(d, nullptr);
    const double before = Loudness(*d);
    // Kept as the reference for the undo check further down, together with the loudness before.
    const std::vector<Segment> segments = d->GetSegments();
    dialogs->normalizeAnswer = ToLoudness(-20.0);
    // The filter sees events only from here on, so a progress dialog shown while the file was
    // opened does not count.
    guitest::EventLog events;
    ASSERT_TRUE(frame->RunCommand(cmd::kNormalize));
    Pump();
    EXPECT_EQ(events.progressTitles, std::vector<std::string>{"Normalize..."});
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    ASSERT_EQ(dialogs->normalizeOffered.size(), 1u);
    // The scripted dialog records the choice before it puts its answer in, so this is what the
    // window offered and not the -20 it got back.
    EXPECT_FALSE(dialogs->normalizeOffered[0].loudness) << "the peak rule comes first";
    EXPECT_EQ(dialogs->normalizeOffered[0].target.lufs, -18.0);
    EXPECT_FALSE(dialogs->albumOffered[0]) << "one file is no album";

    const double after = Loudness(*d);
    // The gain moves in whole steps of kMpegStepDb, so the nearest step can miss the target by up
    // to half a step; 0.01 is slack for the measurement.
    EXPECT_NEAR(after, -20.0, kMpegStepDb / 2 + 0.01);
    EXPECT_GT(after - before, 10.0);
    const ReplayGainTags tags = d->GetInfo().replayGain;
    // The track gain makes up what the steps left over: a file that lands at -20.4 LUFS needs a
    // tag of about +0.40. strtod stops at the first character that is not part of the number, so a
    // unit behind it does no harm.
    EXPECT_NEAR(after + std::strtod(tags.trackGain.c_str(), nullptr), -20.0, 0.02);
    EXPECT_EQ(tags.referenceLoudness, "-20.00 LUFS");
    EXPECT_TRUE(d->IsModified());

    // Remembered, and offered again next time.
    EXPECT_TRUE(guitest::App().GetSettings().GetNormalizeToLoudness());
    EXPECT_EQ(guitest::App().GetSettings().GetLoudnessTarget().lufs, -20.0);
    // The scripted dialog looks at the cancel flag first, so the answer left from the first run is
    // not used again.
    dialogs->normalizeCancel = true;
    ASSERT_TRUE(frame->RunCommand(cmd::kNormalize));
    Pump();
    ASSERT_EQ(dialogs->normalizeOffered.size(), 2u);
    EXPECT_TRUE(dialogs->normalizeOffered[1].loudness);
    EXPECT_EQ(dialogs->normalizeOffered[1].target.lufs, -20.0);
    EXPECT_EQ(events.progressTitles.size(), 1u) << "Cancel in the dialog runs nothing";
    EXPECT_EQ(d->GetInfo().replayGain, tags);

    ASSERT_TRUE(frame->RunCommand(cmd::kUndo));
    Pump();
    EXPECT_EQ(d->GetSegments(), segments);
    // The file came without ReplayGain tags, so undo has to take them away as well as restore the
    // segments.
    EXPECT_TRUE(d->GetInfo().replayGain.Empty());
    EXPECT_NEAR(Loudness(*d), before, 0.01);
    ASSERT_TRUE(frame->RunCommand(cmd::kRedo));
    Pump();
    EXPECT_EQ(d->GetInfo().replayGain, tags);

    // Saved with a text edited in the tag panel: the file has both.
    frame->GetTagBox()->SetTitle("Edited");
    wxCommandEvent edited(EVT_TAGS_EDITED, wid::kTagBox);
    // ProcessEvent runs the handlers before it returns, so the edit is in place when Save starts.
    frame->GetTagBox()->GetEventHandler()->ProcessEvent(edited);
    ASSERT_TRUE(frame->RunCommand(cmd::kSave));
    Pump();
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    FormatInfo saved;
    // Read from the file on disk and not from the open document, which would hold the tags even if
    // saving had lost them.
    ReadTags(d->GetPath(), saved);
    EXPECT_EQ(saved.title, "Edited");
    EXPECT_EQ(saved.replayGain, tags);
}

TEST_F(LoudnessWindowTest, TheFilesOfTheListMoveAsOneAlbum) {
    OpenFiles({MakeMp3("a.mp3", 0.05), MakeMp3("b.mp3", 0.2)});
    DocumentList& list = guitest::App().GetDocuments();
    ASSERT_EQ(list.Count(), 2);
    const double a = Loudness(*list.At(0)), b = Loudness(*list.At(1));
    dialogs->normalizeAnswer = ToLoudness(-18.0, true);
    ASSERT_TRUE(frame->RunCommand(cmd::kNormalize));
    Pump();
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    ASSERT_EQ(dialogs->albumOffered.size(), 1u);
    EXPECT_TRUE(dialogs->albumOffered[0]);
    // An album gets one common gain, so the two files must move equally and keep their distance;
    // separate gains would bring both to -18 and the quieter file would move further.
    const double movedA = Loudness(*list.At(0)) - a, movedB = Loudness(*list.At(1)) - b;
    EXPECT_NEAR(movedA, movedB, 0.02);
    EXPECT_GT(movedA, kMpegStepDb);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(list.At(i)->IsModified());
        EXPECT_FALSE(list.At(i)->GetInfo().replayGain.albumGain.empty());
        EXPECT_EQ(list.At(i)->GetInfo().replayGain.albumGain, list.At(0)->GetInfo().replayGain.albumGain);
    }
    // After an equal move the files still differ in loudness, so each needs its own track gain
    // while the album gain is shared.
    EXPECT_NE(list.At(0)->GetInfo().replayGain.trackGain, list.At(1)->GetInfo().replayGain.trackGain);
}

TEST_F(LoudnessWindowTest, TheViewItemMeasuresTheFileOrTheSelection) {
    OpenFiles({MakeWav("tone.wav", 6)});
    // regex_match wants the whole message to fit, with one decimal in each figure; the loudness
    // range alone may not carry a minus sign.
    const std::regex shown(
        "Loudness of the (file|selection): -?[0-9]+\\.[0-9] LUFS, LRA [0-9]+\\.[0-9] LU, "
        "true peak -?[0-9]+\\.[0-9] dBTP");
    ASSERT_TRUE(frame->RunCommand(cmd::kLoudness));
    Pump();
    ASSERT_EQ(prompt->messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(prompt->messages[0].message, shown)) << prompt->messages[0].message;
    EXPECT_EQ(prompt->messages[0].message.find("Loudness of the file: "), 0u);
    EXPECT_EQ(prompt->messages[0].caption, "Loudness");
    EXPECT_EQ(wxWindow::FindWindowByName("loudness progress"), nullptr) << "the progress window stays open";

    // Start and length, so the selection runs from 1 s to 3 s of the 6 s file.
    Select(1000, 2000);
    ASSERT_TRUE(frame->RunCommand(cmd::kLoudness));
    Pump();
    ASSERT_EQ(prompt->messages.size(), 2u);
    EXPECT_TRUE(std::regex_match(prompt->messages[1].message, shown)) << prompt->messages[1].message;
    EXPECT_EQ(prompt->messages[1].message.find("Loudness of the selection: "), 0u);
    EXPECT_FALSE(Current()->IsModified());
}

// Cancel in the progress window stops the measurement; nothing is shown.
TEST_F(LoudnessWindowTest, MeasuringCanBeCancelled) {
    OpenFiles({MakeWav("long.wav", 60)});
    bool clicked = false;
    // Runs while the measurement lets the events through.
    frame->CallAfter([&] {
        auto* progress = dynamic_cast<LoudnessProgressDlg*>(wxWindow::FindWindowByName("loudness progress"));
        // A failure here leaves only the lambda; clicked then stays false and the check after the
        // command reports it too.
        ASSERT_NE(progress, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, progress->GetCancel()->GetId());
        click.SetEventObject(progress->GetCancel());
        progress->GetCancel()->ProcessWindowEvent(click);
        clicked = progress->Cancelled();
    });
    ASSERT_TRUE(frame->RunCommand(cmd::kLoudness));
    Pump();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;
    EXPECT_EQ(wxWindow::FindWindowByName("loudness progress"), nullptr);
}

// The dialog offers what it was given and gives back what is chosen; the album
// box is for a list of several files and for the loudness rule only.
TEST_F(LoudnessWindowTest, TheNormalizeDialogGivesTheChoice) {
    NormalizeChoice remembered = ToLoudness(-23.0);
    remembered.target.truePeakLimit = -2.0;
    {
        // The dialog is never shown: its controls are read and set directly. The block destroys it
        // before the next one is made.
        NormalizeDlg dialog(frame, remembered, false);
        EXPECT_TRUE(dialog.GetLoudnessRule()->GetValue());
        EXPECT_EQ(dialog.GetTarget()->GetValue(), -23.0);
        EXPECT_EQ(dialog.GetTruePeak()->GetValue(), -2.0);
        EXPECT_FALSE(dialog.GetAlbum()->IsEnabled());
        dialog.GetTarget()->SetValue(-16.5);
        const NormalizeChoice chosen = dialog.GetChoice();
        EXPECT_TRUE(chosen.loudness);
        EXPECT_EQ(chosen.target.lufs, -16.5);
        EXPECT_FALSE(chosen.album);
    }
    {
        NormalizeDlg dialog(frame, NormalizeChoice(), true);
        EXPECT_TRUE(dialog.GetPeakRule()->GetValue());
        EXPECT_FALSE(dialog.GetTarget()->IsEnabled());
        // Several files are not enough: the album box stays off while the peak rule is chosen.
        EXPECT_FALSE(dialog.GetAlbum()->IsEnabled());
        dialog.GetLoudnessRule()->SetValue(true);
        // SetValue on a radio button sends no event, so the click is imitated by hand; without it
        // the dialog would not learn of the change and the controls would stay disabled.
        wxCommandEvent chose(wxEVT_RADIOBUTTON, dialog.GetLoudnessRule()->GetId());
        chose.SetEventObject(dialog.GetLoudnessRule());
        dialog.GetLoudnessRule()->ProcessWindowEvent(chose);
        EXPECT_TRUE(dialog.GetTarget()->IsEnabled());
        EXPECT_TRUE(dialog.GetAlbum()->IsEnabled());
        dialog.GetAlbum()->SetValue(true);
        EXPECT_TRUE(dialog.GetChoice().album);
    }
}
