// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

#include <wx/string.h>

#include "ui/mainwindow/WindowContext.h"

class Document;
class IProgress;
class MainWindow;

// The File menu's commands and the flows behind them: open (also dropped files and the
// results of a split or a join), save, save as, close and close all, with the question
// about unsaved changes.
class FileCommands {
public:
    FileCommands(const WindowContext& context, MainWindow& window);

    void Open();
    // Opens each path in turn; a path that gives no document is reported and skipped.
    void OpenPaths(const std::vector<std::string>& paths, IProgress* progress);
    // Opens one file (or shows it when it is open already); null when it failed.
    Document* OpenFile(const std::string& path, IProgress* progress);
    void Save();
    void SaveAs();
    // Saves a modified document, asking for a path when it has none.
    bool SaveDocument(Document* document);
    // The save-file dialog: the path chosen, empty on Cancel.
    std::string AskSavePath(const wxString& defaultName, const wxString& wildcard);
    // Asks to save a modified document, then closes it.
    void CloseDocument(Document* document);
    void CloseCurrent();
    // Closes every document; with keepRecording, the one a running recording writes into stays.
    void CloseAllDocuments(bool keepRecording);

private:
    void AskToSave(Document* document);

    WindowContext context_;
    MainWindow& window_;
};
