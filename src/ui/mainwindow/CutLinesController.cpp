// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/CutLinesController.h"

#include <algorithm>
#include <map>

#include <wx/filename.h>

#include "document/Document.h"
#include "engine/editing/SilenceFinder.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/CueSheet.h"
#include "platform/AppSettings.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/Progress.h"

// Carries out the commands that create, load and save cut lines, and lets the user edit part tags
// before a split. Each command fetches the current document from the window's panels when it runs
// and does nothing if there is none. Found or loaded lines go to the view state through
// ArrangeCutLines(), and only after the search or load has succeeded, so a failure or a cancelled
// dialog leaves the existing lines alone. Saving and tag editing work with the named lines of the
// waveform view.
CutLinesController::CutLinesController(const WindowContext& context, MainWindow& window)
    : context_(context), window_(window) {}

void CutLinesController::FindSilences() {
    Document* document = window_.Panels().GetCurrentDocument();
    WaveformViewState* current = window_.Panels().GetCurrent();
    if (!document || !current) return;
    AppSettings& settings = context_.settings;
    SilenceChoice choice;
    choice.thresholdDb = settings.GetSilenceThresholdDb();
    choice.minLengthMs = settings.GetSilenceMinLengthMs();
    choice.cutAtEnd = settings.GetSilenceCutAtEnd();
    if (!context_.dialogs.AskSilenceSettings(choice)) return;
    settings.SetSilenceSettings(choice.thresholdDb, choice.minLengthMs, choice.cutAtEnd);

    // Reads the values back from the settings, so the search uses what they now hold rather than
    // the raw choice.
    SilenceSettings search;
    search.thresholdDb = settings.GetSilenceThresholdDb();
    search.minLengthMs = settings.GetSilenceMinLengthMs();
    std::vector<Silence> silences;
    std::string error;
    bool found = false;
    {
        // The inner block ends both helpers before any message is shown. BusyWindow is declared
        // last and so goes first, enabling the window and restoring the focus before the progress
        // object is destroyed.
        std::unique_ptr<Progress> progress = window_.MakeProgress("Finding silences...", 100);
        BusyWindow busy(&window_, window_.GetView());
        // The leading :: is needed, because the method of the same name hides the global function.
        found = ::FindSilences(document->Segments(), search, silences, progress.get(), &error);
    }
    if (!found) {
        context_.Tell("Unable to find silences: " + wxString::FromUTF8(error));
        return;
    }
    const std::vector<int64_t> lines = CutLinesForSilences(
        silences, document->GetDuration(), settings.GetSilenceCutAtEnd() ? SilenceCut::kEnd : SilenceCut::kMiddle);
    if (lines.empty()) {
        context_.Tell("No silence found.");
        return;
    }
    current->ArrangeCutLines(PlainCutLines(lines));
}

void CutLinesController::LoadCueSheet() {
    Document* document = window_.Panels().GetCurrentDocument();
    WaveformViewState* current = window_.Panels().GetCurrent();
    if (!document || !current) return;
    const std::vector<std::string> paths =
        context_.dialogs.ChooseFilesToOpen("Choose a cue sheet", "Cue sheets (*.cue)|*.cue|All files (*.*)|*.*");
    if (paths.empty()) return;
    CueSheet sheet;
    CueError error;
    // Only the first chosen file is read.
    if (!::LoadCueSheet(paths.front(), document->GetName(), document->GetDuration(), sheet, error)) {
        context_.Tell("Unable to load the cue sheet \"" + wxString::FromUTF8(paths.front()) +
                      "\": " + wxString::FromUTF8(error.Text()));
        return;
    }
    current->ArrangeCutLines(CutLinesOfCueSheet(sheet));
}

void CutLinesController::SaveCueSheet() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    // Named after the document's file, beside it.
    const wxString name = wxFileName(wxString::FromUTF8(document->GetName())).GetName() + ".cue";
    const std::string path =
        context_.dialogs.ChooseSavePath("Save cue sheet", name, "Cue sheets (*.cue)|*.cue|All files (*.*)|*.*");
    if (path.empty()) return;
    // The album's title and performer as the tag panel shows them.
    window_.Panels().TakeOverTagFields();
    // Has to follow TakeOverTagFields(), so that album and artist include what was just typed in
    // the panel.
    const FormatInfo& info = document->GetInfo();
    const CueSheet sheet =
        CueSheetOfCutLines(window_.GetView()->GetNamedCutLines(), document->GetName(), info.album, info.artist);
    std::string reason;
    if (!::SaveCueSheet(path, sheet, reason))
        context_.Tell("Unable to save the cue sheet \"" + wxString::FromUTF8(path) +
                      "\": " + wxString::FromUTF8(reason));
}

// Gives false only when the user cancels the editing. Lines without any tags, or an empty list,
// need no question and give true at once. On acceptance the caller's lines are changed in place
// and may gain one at the front.
bool CutLinesController::ConfirmPartTags(Document& document, std::vector<CutLine>& lines, const std::string& folder) {
    if (std::all_of(lines.begin(), lines.end(), [](const CutLine& line) { return line.tags.Empty(); })) return true;
    std::vector<SplitPart> planned, parts;
    if (!PlanSplitByLines(document, lines, folder, planned)) return true;  // the split says what is wrong
    // Parts with another outcome are not offered for editing, so the tags of their lines stay as
    // they are.
    for (const SplitPart& part : planned)
        if (part.outcome == SplitPart::Outcome::kPlanned) parts.push_back(part);
    if (!context_.dialogs.EditParts(parts)) return false;
    // Each part's tags go back to the lines it starts at (a line at 0 for a first part that has none).
    std::map<int64_t, PartTags> edited;
    for (const SplitPart& part : parts) edited[part.start] = part.tags;
    for (CutLine& line : lines) {
        // A line may lie outside the document, so its position is clamped before the lookup: one
        // at -5 finds the part starting at 0.
        const auto it = edited.find(std::clamp<int64_t>(line.at, 0, document.GetDuration()));
        if (it != edited.end()) line.tags = it->second;
    }
    // The audio before the first line has no line to carry its tags. With lines at 1000 and 2000
    // and tags entered for a part starting at 0, a line at 0 is put in front; if those tags are
    // empty, none is added.
    const auto first = edited.find(0);
    if (first != edited.end() && !first->second.Empty() &&
        std::none_of(lines.begin(), lines.end(), [](const CutLine& line) { return line.at <= 0; }))
        lines.insert(lines.begin(), CutLine(0, first->second));
    window_.GetView()->SetNamedCutLines(lines);  // the edits stay for another split
    return true;
}
