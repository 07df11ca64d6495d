// Cut lines as data: Edit > Find silences..., File > Load cue sheet... and Save cue
// sheet..., and the parts a split at titled cut lines writes.
#include <algorithm>
#include <map>

#include <wx/filename.h>

#include "app/CorvellaApp.h"
#include "document/Document.h"
#include "engine/editing/SilenceFinder.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/CueSheet.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/Progress.h"

// The three menu commands work on the current document and its view state, and end quietly if
// either is missing or a dialog is cancelled. FindSilences and LoadCueSheet turn their input, a
// scan of the audio or a parsed sheet, into cut lines and hand them to ArrangeCutLines;
// SaveCueSheet goes the other way, from the view's named lines to a file. ConfirmPartTags is a
// step of Split, run once the folder is chosen and before the parts are written.
void MainWindow::FindSilences() {
    Document* document = GetCurrentDocument();
    if (!document || !current_) return;
    AppSettings& settings = wxGetApp().GetSettings();
    SilenceChoice choice;
    choice.thresholdDb = settings.GetSilenceThresholdDb();
    choice.minLengthMs = settings.GetSilenceMinLengthMs();
    choice.cutAtEnd = settings.GetSilenceCutAtEnd();
    if (!fileDialogs_->AskSilenceSettings(choice)) return;
    // The search below reads these values back from the settings, not from the choice, so it runs
    // with the same values that the next dialog will offer.
    settings.SetSilenceSettings(choice.thresholdDb, choice.minLengthMs, choice.cutAtEnd);

    SilenceSettings search;
    search.thresholdDb = settings.GetSilenceThresholdDb();
    search.minLengthMs = settings.GetSilenceMinLengthMs();
    std::vector<Silence> silences;
    std::string error;
    bool found = false;
    {
        // Progress and busy state end with this block, before a message is shown or the cut lines
        // are arranged.
        std::unique_ptr<Progress> progress = MakeProgress("Finding silences...", 100);
        BusyWindow busy(this, view_);
        found = ::FindSilences(document->Segments(), search, silences, progress.get(), &error);
    }
    if (!found) {
        ShowMessage("Unable to find silences: " + wxString::FromUTF8(error));
        return;
    }
    const std::vector<int64_t> lines = CutLinesForSilences(
        silences, document->GetDuration(), settings.GetSilenceCutAtEnd() ? SilenceCut::kEnd : SilenceCut::kMiddle);
    // No lines is not a failure: the search ran but gave nowhere to cut, and the view keeps the
    // lines it has.
    if (lines.empty()) {
        ShowMessage("No silence found.");
        return;
    }
    current_->ArrangeCutLines(PlainCutLines(lines));
}

void MainWindow::LoadCueSheet() {
    Document* document = GetCurrentDocument();
    if (!document || !current_) return;
    const std::vector<std::string> paths =
        fileDialogs_->ChooseFilesToOpen("Choose a cue sheet", "Cue sheets (*.cue)|*.cue|All files (*.*)|*.*");
    if (paths.empty()) return;
    CueSheet sheet;
    CueError error;
    if (!::LoadCueSheet(paths.front(), document->GetName(), document->GetDuration(), sheet, error)) {
        ShowMessage("Unable to load the cue sheet \"" + wxString::FromUTF8(paths.front()) +
                    "\": " + wxString::FromUTF8(error.Text()));
        return;
    }
    current_->ArrangeCutLines(CutLinesOfCueSheet(sheet));
}

void MainWindow::SaveCueSheet() {
    Document* document = GetCurrentDocument();
    if (!document || !current_) return;
    // Named after the document's file, beside it.
    const wxString name = wxFileName(wxString::FromUTF8(document->GetName())).GetName() + ".cue";
    const std::string path =
        fileDialogs_->ChooseSavePath("Save cue sheet", name, "Cue sheets (*.cue)|*.cue|All files (*.*)|*.*");
    if (path.empty()) return;
    // The album's title and performer as the tag panel shows them.
    TakeOverTagFields();
    const FormatInfo& info = document->GetInfo();
    const CueSheet sheet = CueSheetOfCutLines(view_->GetNamedCutLines(), document->GetName(), info.album, info.artist);
    std::string reason;
    if (!::SaveCueSheet(path, sheet, reason))
        ShowMessage("Unable to save the cue sheet \"" + wxString::FromUTF8(path) + "\": " + wxString::FromUTF8(reason));
}

// Returns false only if the user cancels the parts dialog, which makes Split stop. It returns true
// at once if no line has tags or the plan fails, and otherwise after the edits are written into
// lines, which the caller then splits by.
bool MainWindow::ConfirmPartTags(Document& document, std::vector<CutLine>& lines, const std::string& folder) {
    if (std::all_of(lines.begin(), lines.end(), [](const CutLine& line) { return line.tags.Empty(); })) return true;
    std::vector<SplitPart> planned, parts;
    if (!PlanSplitByLines(document, lines, folder, planned)) return true;  // the split says what is wrong
    // Parts with another outcome are not offered for editing, and their lines keep their tags
    // unless a planned part starts at the same place.
    for (const SplitPart& part : planned)
        if (part.outcome == SplitPart::Outcome::kPlanned) parts.push_back(part);
    if (!fileDialogs_->EditParts(parts)) return false;
    // Each part's tags go back to the lines it starts at (a line at 0 for a first part that has none).
    std::map<int64_t, PartTags> edited;
    for (const SplitPart& part : parts) edited[part.start] = part.tags;
    for (CutLine& line : lines) {
        // Clamped as the lookup key only: a line at -20 is looked up at 0, one past the end at the
        // duration. Lines at the same place get the same tags.
        const auto it = edited.find(std::clamp<int64_t>(line.at, 0, document.GetDuration()));
        if (it != edited.end()) line.tags = it->second;
    }
    // Tags typed for a first part without a line need a line to carry them. With lines at 60000
    // and 120000, they become 0, 60000 and 120000; nothing is added if those tags are empty or a
    // line already stands at or before 0.
    const auto first = edited.find(0);
    if (first != edited.end() && !first->second.Empty() &&
        std::none_of(lines.begin(), lines.end(), [](const CutLine& line) { return line.at <= 0; }))
        lines.insert(lines.begin(), CutLine(0, first->second));
    view_->SetNamedCutLines(lines);  // the edits stay for another split
    return true;
}
