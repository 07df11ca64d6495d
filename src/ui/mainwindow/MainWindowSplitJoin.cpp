// The main window's Split and Join commands and the split-mode panel's buttons.
#include <algorithm>

#include "app/CorvellaApp.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Splitter.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/MainWindow.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FilesDnD.h"
#include "view/panels/Progress.h"
#include "view/panels/SplitModeChecker.h"

void MainWindow::OnSplitMode(wxCommandEvent& event) {
    // The value is read (and a count over 50 corrected in its box) with or without a document.
    switch (event.GetId()) {
        case wid::kSplitByCount:
            if (const int64_t count = splitPanel_->GetCount(); count != -1 && current_)
                current_->CutLinesByCount(count);
            break;
        case wid::kSplitBySize:
            if (const int64_t size = splitPanel_->GetSizeMb(); size != -1 && current_) current_->CutLinesBySize(size);
            break;
        case wid::kSplitByTime:
            if (const int64_t time = splitPanel_->GetTimeMs(); time != -1 && current_) current_->CutLinesByTime(time);
            break;
    }
    event.Skip();
}

// A document open at a path that a split or a join writes goes through the window's
// own close flow (its row, the current document, the question about unsaved changes)
// and comes back as a document of the window.
OpenDocumentHooks MainWindow::DocumentHooks() {
    OpenDocumentHooks hooks;
    hooks.close = [this](Document* document) { CloseDocument(document); };
    hooks.reopen = [this](const std::string& path) { return OpenFile(path, nullptr) != nullptr; };
    return hooks;
}

bool MainWindow::OpenResults(bool mayAsk) {
    AppSettings& settings = wxGetApp().GetSettings();
    if (settings.GetNeverShowOpenResult()) return settings.GetOpenResult();
    if (!mayAsk) return false;
    bool remember = false;
    const bool answer = fileDialogs_->AskOpenResult(remember);
    settings.SetOpenResult(answer);
    settings.SetNeverShowOpenResult(remember);
    return answer;
}

void MainWindow::Split() {
    Document* document = GetCurrentDocument();
    if (!document || !view_) return;
    std::vector<CutLine> cutLines = view_->GetNamedCutLines();
    if (cutLines.empty()) return;

    AppSettings& settings = wxGetApp().GetSettings();
    const std::string folder =
        fileDialogs_->ChooseFolder("Choose a folder for saving files:", settings.GetSplitFolder());
    if (folder.empty()) return;
    settings.SetSplitFolder(folder);
    // Every part gets the tags as the panel shows them now, and those of its cut line.
    TakeOverTagFields();
    if (!ConfirmPartTags(*document, cutLines, folder)) return;

    DocumentList& documents = wxGetApp().GetDocuments();
    std::vector<SplitPart> parts;
    bool split = false;
    {
        std::unique_ptr<Progress> progress =
            MakeProgress("Splitting file...", static_cast<int64_t>(cutLines.size()) * 300 + 300);
        BusyWindow busy(this, view_);
        const OpenDocumentHooks hooks = DocumentHooks();
        split = SplitDocumentByLines(*services_, documents, document, cutLines, folder, parts, progress.get(), &hooks);
    }
    if (!split) {
        ShowMessage("Unable to split files.");
        return;
    }
    const std::vector<std::string> written = WrittenParts(parts);
    if (OpenResults(!written.empty()) && !written.empty()) {
        std::unique_ptr<Progress> progress = MakeProgress("Opening file...", FilesDnD::RangeFor(written.size()));
        OpenPaths(written, progress.get());
    }
    if (documents.Count() == 0) view_->Reset();
}

void MainWindow::Join() {
    DocumentList& documents = wxGetApp().GetDocuments();
    const std::vector<int> ids = fileList_->GetDocumentsInOrder();
    if (ids.empty()) return;
    std::vector<Document*> listed;
    for (int id : ids) listed.push_back(documents.FindById(id));
    std::vector<Document*> joinList;
    if (!CollectJoinList(listed, *prompt_, joinList)) return;

    const FormatKind kind = joinList.front()->GetInfo().kind;
    if (kind != kKindWave && kind != kKindMpeg) return;
    const bool wave = kind == kKindWave;
    const std::string output = AskSavePath(wave ? "Untitled.wav" : "Untitled.mp3",
                                           wave ? "Wave files (*.wav)|*.wav" : "Mp3 files (*.mp3)|*.mp3");
    if (output.empty()) return;

    // A listed document at the output path is closed and left out of the join; its
    // file takes the others' audio, and it is opened again afterwards.
    const Document* open = documents.FindByPath(output);
    const bool wasOpen = open != nullptr;
    const auto joined = static_cast<int64_t>(joinList.size() - std::count(joinList.begin(), joinList.end(), open));
    bool ok = false;
    {
        std::unique_ptr<Progress> progress = MakeProgress("Merging files...", 200 * joined);
        BusyWindow busy(this, view_);
        const OpenDocumentHooks hooks = DocumentHooks();
        ok = JoinDocuments(*services_, documents, joinList, output, progress.get(), nullptr, &hooks);
    }
    if (!ok) {
        ShowMessage("Unable to join files.");
        return;
    }
    if (OpenResults(!wasOpen) && !wasOpen) {
        std::unique_ptr<Progress> progress = MakeProgress("Opening file...", FilesDnD::RangeFor(1));
        OpenPaths({output}, progress.get());
    }
}
