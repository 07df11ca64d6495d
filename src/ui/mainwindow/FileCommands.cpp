// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/FileCommands.h"

#include <wx/filename.h>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/formats/Mp3Controller.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlaybackController.h"
#include "ui/mainwindow/RecordingController.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/Progress.h"

// Opens, saves and closes documents while keeping the engine's document list, the file list and
// the view in agreement. An opened file gets its view state prepared and then a list row, whose
// selection normally makes it the current document. Save, SaveAs and the question asked before
// closing all end in SaveDocument, which skips unmodified documents and asks for a path when there
// is none. Closing works in the other direction: the view and the list let go of the document
// before the engine closes it.
FileCommands::FileCommands(const WindowContext& context, MainWindow& window) : context_(context), window_(window) {}

// ---- opening -----------------------------------------------------------------

void FileCommands::Open() {
    const std::vector<std::string> paths = context_.dialogs.ChooseFilesToOpen(
        "Choose a file",
        "Audio files (*.mp3; *.wav)|*.mp3;*.wav|Mp3 files (*.mp3)|*.mp3|Wave files (*.wav)|*.wav|All files (*.*)|*.*");
    // Counted as 200 per file, so three files give a range of 600. With no paths the range is 100
    // and OpenPaths has nothing to go through.
    const int64_t range = paths.empty() ? 100 : 200 * static_cast<int64_t>(paths.size());
    std::unique_ptr<Progress> progress = window_.MakeProgress("Opening file...", range, !paths.empty());
    OpenPaths(paths, progress.get());
}

void FileCommands::OpenPaths(const std::vector<std::string>& paths, IProgress* progress) {
    BusyWindow busy(&window_, window_.GetView());
    // A file that fails is reported and the loop goes on with the next one.
    for (const std::string& path : paths) {
        Document* document = nullptr;
        try {
            document = OpenFile(path, progress);
        } catch (...) {
            document = nullptr;  // reported like any other file that did not open
        }
        // Looked at only after a failure, to give the user the reason in place of the general
        // message.
        if (!document && Mp3Controller::IsFreeFormat(path))
            context_.prompt.ShowMessage("Unable to open file \"" + path + "\": " + Mp3Controller::kFreeFormat + ".",
                                        "Error opening file");
        else if (!document)
            context_.prompt.ShowMessage("Unable to open file \"" + path + "\"", "Error opening file");
    }
}

Document* FileCommands::OpenFile(const std::string& path, IProgress* progress) {
    DocumentList& documents = context_.engine.documents;
    DocumentServices& services = context_.engine.services;
    DocumentPanels& panels = window_.Panels();
    WaveformView* view = window_.GetView();
    // A path that is already open is brought to the front, so that no second document is made for
    // the same file.
    if (Document* open = documents.FindByPath(path)) {
        if (open != panels.GetCurrentDocument()) {
            panels.LeaveCurrentDocument();
            panels.SwitchTo(open);
        }
        view->Enable(true);
        if (progress) progress->SetValue(progress->GetValue() + 100, true);
        return open;
    }
    // Has to come before PrepareViewState, which puts the new document on the view and scrolls it
    // to 0; the old document's cursor, selection and scroll could not be read after that.
    panels.LeaveCurrentDocument();
    Document* document = services.OpenDocument(path, progress);
    // A document without segments has nothing to show or play and counts as a failed open.
    if (document && document->Segments().empty()) {
        services.CloseDocument(document);
        document = nullptr;
    }
    if (document) {
        // The zoom must be applied before a row is added, and if either step fails the document is
        // closed again, so no document stays open without a row.
        if (!panels.PrepareViewState(document) ||
            !window_.GetFileList()->InsertRow(document->GetInfo(), document->GetId(), -1)) {
            services.CloseDocument(document);
            document = nullptr;
        } else if (document != panels.GetCurrentDocument()) {
            // Selecting the new row normally switches; this covers a list that did not tell.
            panels.LeaveCurrentDocument();
            panels.SwitchTo(document);
        }
    }
    if (document)
        view->Enable(true);
    else if (documents.Count() == 0)
        view->Reset();
    return document;
}

// ---- saving ------------------------------------------------------------------

std::string FileCommands::AskSavePath(const wxString& defaultName, const wxString& wildcard) {
    return context_.dialogs.ChooseSavePath("Save File As", defaultName, wildcard + "|All files (*.*)|*.*");
}

void FileCommands::Save() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document || !document->IsModified()) return;
    // SaveDocument works from the document and does not look at the tag box, so the texts are
    // copied first. Tag edits alone get past the test above because OnTagsEdited marks the
    // document as modified.
    window_.Panels().TakeOverTagFields();
    SaveDocument(document);
}

// True also when there was nothing to save. False covers an empty document, a cancelled path
// dialog and a failed save; SaveAs relies on this to put the old path back.
bool FileCommands::SaveDocument(Document* document) {
    if (!document || !document->IsModified()) return true;
    if (document->GetInfo().durationMs == 0) {
        context_.Tell("Unable to save the file because the file is empty");
        return false;
    }
    PlaybackController& playback = window_.Playback();
    const bool wasPlaying = playback.IsPlaying();
    if (wasPlaying) playback.StopPlaying();
    if (document->GetPath().empty()) {
        const bool wave = document->GetInfo().kind == kKindWave;
        wxString name = wxString::FromUTF8(document->GetName());
        if (name.empty()) name = wave ? "Untitled.wav" : "Untitled.mp3";
        const std::string path = AskSavePath(name, wave ? "Wave file (*.wav)|*.wav" : "Mp3 file (*.mp3)|*.mp3");
        if (path.empty()) return false;
        // Two open documents must not share a path, so another one that holds the chosen path is
        // closed first, with its own question about unsaved changes.
        Document* other = context_.engine.documents.FindByPath(path);
        if (other && other != document) CloseDocument(other);
        document->SetPath(path);
    }
    bool saved = false;
    {
        // The inner block ends the progress display and the busy state before playback resumes and
        // the view is updated. The range is 200 per segment, so three segments make 600.
        std::unique_ptr<Progress> progress =
            window_.MakeProgress("File saving...", 200 * static_cast<int64_t>(document->Segments().size()));
        BusyWindow busy(&window_, window_.GetView());
        saved = context_.engine.services.SaveDocument(document, progress.get());
    }
    if (wasPlaying) playback.Play();
    // Only the document on show may give the view its points.
    DocumentPanels& panels = window_.Panels();
    if (panels.GetCurrent() && document == panels.GetCurrentDocument()) panels.GetCurrent()->UpdateGraph(false);
    panels.UpdateRow();
    return saved;
}

void FileCommands::SaveAs() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    const bool wasModified = document->IsModified();
    const std::string oldPath = document->GetPath();
    // Both lines steer SaveDocument: an unmodified document would be skipped, and only an empty
    // path makes it ask for a new one. The old values are read beforehand so that a failure or a
    // cancel can restore them.
    document->SetModified(true);
    document->SetPath(std::string());
    window_.Panels().TakeOverTagFields();
    if (SaveDocument(document)) {
        // Only the file name is kept: "/music/a.mp3" gives "a.mp3".
        document->SetName(wxFileName(wxString::FromUTF8(document->GetPath())).GetFullName().utf8_string());
    } else {
        document->SetPath(oldPath);
        document->SetModified(wasModified);
    }
    window_.Panels().UpdateRow();
}

// ---- closing -----------------------------------------------------------------

void FileCommands::AskToSave(Document* document) {
    if (!document->IsModified()) return;
    const bool yes =
        context_.prompt.AskYesNo("File \"" + document->GetName() + "\" changes detected, would you like to save it?",
                                 "Some of the files have been modified.");
    // The tag box holds the texts of the document on show only; other documents took over theirs
    // when they were left.
    if (document == window_.Panels().GetCurrentDocument()) window_.Panels().TakeOverTagFields();
    if (yes) SaveDocument(document);
}

void FileCommands::CloseDocument(Document* document) {
    if (!document) return;
    DocumentList& documents = context_.engine.documents;
    DocumentPanels& panels = window_.Panels();
    AskToSave(document);
    if (document == panels.GetCurrentDocument()) {
        if (window_.Playback().IsPlaying()) window_.Playback().StopPlaying();
        // The document is still in the list here, so a count of 1 means it is the last one.
        if (documents.Count() < 2) {
            panels.ShowNoDocument();
        } else {
            const int index = documents.IndexOf(document);
            // The previous neighbour is shown, or the next one for the first document: closing
            // index 2 shows 1, closing index 0 shows 1. LeaveCurrentDocument is not needed, as the
            // old view state goes away; that is why playback is stopped separately above.
            panels.SwitchTo(documents.At(index > 0 ? index - 1 : index + 1));
        }
    }
    FileListCtrl* fileList = window_.GetFileList();
    // The row is found by the document's id, so this must happen before the engine closes the
    // document.
    fileList->RemoveRow(fileList->FindRow(document->GetId()));
    fileList->Renumber();
    context_.engine.services.CloseDocument(document);
}

void FileCommands::CloseCurrent() { CloseDocument(window_.Panels().GetCurrentDocument()); }

void FileCommands::CloseAllDocuments(bool keepRecording) {
    DocumentList& documents = context_.engine.documents;
    const RecordingController& recording = window_.Recording();
    int index = 0;
    // Closing shortens the list, so index stays put and the next document moves into its place; it
    // advances only past a recording that is kept. With three documents and the second one kept,
    // the first is closed, the second is passed over, the third is closed, and the loop ends with
    // a count of 1.
    while (index < documents.Count()) {
        Document* document = documents.At(index);
        if (keepRecording && recording.IsRecording() && recording.UsesRecording(document)) {
            ++index;
            continue;
        }
        CloseDocument(document);
    }
}
