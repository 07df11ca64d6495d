// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/SplitJoinController.h"

#include <algorithm>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "platform/AppSettings.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/CutLinesController.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/FileCommands.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FilesDnD.h"
#include "view/panels/Progress.h"
#include "view/panels/SplitModeChecker.h"

// Lays out cut lines from the split panel's buttons and carries out the Split and Join commands.
// Both commands gather their input, ask where to write, run the engine behind a progress display
// and a BusyWindow, then report a failure or open the results as OpenResults decides.
// DocumentHooks lends the engine the window's own way of closing and opening documents. One
// handler is bound to an id range, so kSplitByTime must lie between kSplitBySize and
// kSplitByCount. The window is held by reference and must outlive the controller.
SplitJoinController::SplitJoinController(const WindowContext& context, MainWindow& window)
    : context_(context), window_(window) {
    window_.Bind(wxEVT_BUTTON, &SplitJoinController::OnSplitMode, this, wid::kSplitBySize, wid::kSplitByCount);
}

void SplitJoinController::OnSplitMode(wxCommandEvent& event) {
    SplitModeChecker* panel = window_.GetSplitPanel();
    WaveformViewState* current = window_.Panels().GetCurrent();
    // The value is read (and a count over 50 corrected in its box) with or without a document.
    switch (event.GetId()) {
        case wid::kSplitByCount:
            // From each of the three getters -1 means there is no value to use, and the cut lines
            // stay as they are.
            if (const int64_t count = panel->GetCount(); count != -1 && current) current->CutLinesByCount(count);
            break;
        case wid::kSplitBySize:
            if (const int64_t size = panel->GetSizeMb(); size != -1 && current) current->CutLinesBySize(size);
            break;
        case wid::kSplitByTime:
            if (const int64_t time = panel->GetTimeMs(); time != -1 && current) current->CutLinesByTime(time);
            break;
    }
    // Lets the button event go on to other handlers.
    event.Skip();
}

// A document open at a path that a split or a join writes goes through the window's
// own close flow (its row, the current document, the question about unsaved changes)
// and comes back as a document of the window.
OpenDocumentHooks SplitJoinController::DocumentHooks() {
    OpenDocumentHooks hooks;
    FileCommands& files = window_.Files();
    // The hooks hold a reference to the window's FileCommands, so they must not outlive it. Split
    // and Join keep them only for the length of one engine call.
    hooks.close = [&files](Document* document) { files.CloseDocument(document); };
    hooks.reopen = [&files](const std::string& path) { return files.OpenFile(path, nullptr) != nullptr; };
    return hooks;
}

bool SplitJoinController::OpenResults(bool mayAsk) {
    AppSettings& settings = context_.settings;
    // A remembered answer is returned before mayAsk is looked at, so true does not mean there is
    // something to open. Both callers therefore test their own condition again.
    if (settings.GetNeverShowOpenResult()) return settings.GetOpenResult();
    if (!mayAsk) return false;
    bool remember = false;
    const bool answer = context_.dialogs.AskOpenResult(remember);
    // Stored even when it is not to be remembered; it is used without asking only once the other
    // setting is on.
    settings.SetOpenResult(answer);
    settings.SetNeverShowOpenResult(remember);
    return answer;
}

void SplitJoinController::Split() {
    Document* document = window_.Panels().GetCurrentDocument();
    WaveformView* view = window_.GetView();
    if (!document || !view) return;
    std::vector<CutLine> cutLines = view->GetNamedCutLines();
    if (cutLines.empty()) return;

    AppSettings& settings = context_.settings;
    const std::string folder =
        context_.dialogs.ChooseFolder("Choose a folder for saving files:", settings.GetSplitFolder());
    // An empty path means the dialog was cancelled.
    if (folder.empty()) return;
    // Stored before the split runs, so the next dialog starts here even if the user backs out at
    // the tags.
    settings.SetSplitFolder(folder);
    // Every part gets the tags as the panel shows them now, and those of its cut line.
    window_.Panels().TakeOverTagFields();
    if (!window_.CutLines().ConfirmPartTags(*document, cutLines, folder)) return;

    DocumentList& documents = context_.engine.documents;
    std::vector<SplitPart> parts;
    bool split = false;
    {
        // The range is 300 for each cut line and 300 more: 4 lines give 1500. The block ends both
        // the progress display and the busy state before any message or question appears.
        std::unique_ptr<Progress> progress =
            window_.MakeProgress("Splitting file...", static_cast<int64_t>(cutLines.size()) * 300 + 300);
        BusyWindow busy(&window_, view);
        const OpenDocumentHooks hooks = DocumentHooks();
        // The close hook may close the document being split, so its pointer is not used after this
        // call.
        split = SplitDocumentByLines(context_.engine.services, documents, document, cutLines, folder, parts,
                                     progress.get(), &hooks);
    }
    if (!split) {
        context_.Tell("Unable to split files.");
        return;
    }
    const std::vector<std::string> written = WrittenParts(parts);
    // Nothing is asked when no part was written, and a remembered yes does not lead to opening an
    // empty list.
    if (OpenResults(!written.empty()) && !written.empty()) {
        std::unique_ptr<Progress> progress =
            window_.MakeProgress("Opening file...", FilesDnD::RangeFor(written.size()));
        window_.Files().OpenPaths(written, progress.get());
    }
    // The hooks may have closed the last document, and the view must not go on showing it.
    if (documents.Count() == 0) view->Reset();
}

void SplitJoinController::Join() {
    DocumentList& documents = context_.engine.documents;
    // The order of the rows in the list is handed on as the order for the join.
    const std::vector<int> ids = window_.GetFileList()->GetDocumentsInOrder();
    if (ids.empty()) return;
    std::vector<Document*> listed;
    for (int id : ids) listed.push_back(documents.FindById(id));
    std::vector<Document*> joinList;
    if (!CollectJoinList(listed, context_.prompt, joinList)) return;

    // The first document decides the output format, and kinds other than these two end the
    // command. front() relies on CollectJoinList leaving at least one document in the list when it
    // returns true.
    const FormatKind kind = joinList.front()->GetInfo().kind;
    if (kind != kKindWave && kind != kKindMpeg) return;
    const bool wave = kind == kKindWave;
    const std::string output = window_.Files().AskSavePath(
        wave ? "Untitled.wav" : "Untitled.mp3", wave ? "Wave files (*.wav)|*.wav" : "Mp3 files (*.mp3)|*.mp3");
    if (output.empty()) return;

    // A listed document at the output path is closed and left out of the join; its
    // file takes the others' audio, and it is opened again afterwards.
    const Document* open = documents.FindByPath(output);
    // Noted before the join, which may close this document and leave the pointer dangling.
    const bool wasOpen = open != nullptr;
    // Counts the documents whose audio is added: with three listed and one of them at the output
    // path this is 2, and the progress range is 400. If none is open there, nothing is subtracted.
    const auto joined = static_cast<int64_t>(joinList.size() - std::count(joinList.begin(), joinList.end(), open));
    bool ok = false;
    {
        std::unique_ptr<Progress> progress = window_.MakeProgress("Merging files...", 200 * joined);
        BusyWindow busy(&window_, window_.GetView());
        const OpenDocumentHooks hooks = DocumentHooks();
        ok = JoinDocuments(context_.engine.services, documents, joinList, output, progress.get(), nullptr, &hooks);
    }
    if (!ok) {
        context_.Tell("Unable to join files.");
        return;
    }
    // A document that was open at the output path comes back through the reopen hook, so the user
    // is not asked and the file is not opened a second time here.
    if (OpenResults(!wasOpen) && !wasOpen) {
        std::unique_ptr<Progress> progress = window_.MakeProgress("Opening file...", FilesDnD::RangeFor(1));
        window_.Files().OpenPaths({output}, progress.get());
    }
}
