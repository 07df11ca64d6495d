// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

#include "ui/mainwindow/WindowContext.h"

class Document;
class MainWindow;
class WaveformViewState;
class wxListEvent;

// The document on show and the panels around it: which document's view state the
// waveform view shows, the switch from one document to another (also when the file
// list's selection changes), the tag box and the format box filled from the document,
// and the locks that a recording puts on them.
class DocumentPanels : public wxEvtHandler {
public:
    // The view's selection, its length made positive.
    struct Selection {
        int64_t start = -1;
        int64_t length = 0;
        bool Empty() const { return start < 0 || length == 0; }
    };

    DocumentPanels(const WindowContext& context, MainWindow& window);
    // Documents that stay open no longer reach for the view, which goes with the window.
    ~DocumentPanels() override;

    WaveformViewState* GetCurrent() const { return current_; }
    Document* GetCurrentDocument() const;
    bool HasDocument() const { return GetCurrentDocument() != nullptr; }
    Selection GetSelection() const;
    bool HasNonEmptySelection() const;
    // Columns from the view's right edge to the end of the document.
    int64_t PixelsToEnd() const;

    void SwitchTo(Document* document);
    // Before a switch, an open or a save: stops playback, keeps the view's cursor,
    // selection, cut lines and scroll in the view state, takes over the tag fields.
    void LeaveCurrentDocument();
    // For a newly opened document: its view state on the view, its first zoom; false
    // when the zoom could not be applied.
    bool PrepareViewState(Document* document);
    // The tag box's texts into the current document.
    void TakeOverTagFields();
    // Fills the tag box and the format box from the current document, or clears and
    // disables them when there is none.
    void ShowDocumentInPanels();
    // Refreshes the current document's file-list row and the format box.
    void UpdateRow();
    // The last document closed: the view empty, no current document, the panels cleared.
    void ShowNoDocument();
    // Locks the view and the tag box for a recording, or unlocks them after it.
    void LockEditing(bool lock);

    static wxString FormatDuration(int64_t ms);

private:
    void OnListItemSelected(wxListEvent& event);
    void OnTagsEdited(wxCommandEvent& event);
    void OnViewRefresh(wxCommandEvent& event);

    WindowContext context_;
    MainWindow& window_;
    WaveformViewState* current_ = nullptr;
};
