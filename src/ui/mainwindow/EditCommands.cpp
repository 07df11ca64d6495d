// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/EditCommands.h"

#include <algorithm>

#include "document/Document.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/Engine.h"
#include "engine/editing/MpegOutput.h"
#include "platform/AppSettings.h"
#include "ui/dialogs/LoudnessDlg.h"
#include "ui/dialogs/NormalizeDlg.h"
#include "ui/mainwindow/BusyWindow.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlaybackController.h"
#include "ui/mainwindow/RecordingController.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/Progress.h"

// Runs the editing commands against the document on show. Most of them follow one pattern: take
// the document and selection from DocumentPanels, return quietly when there is nothing to work on,
// change the document, then bring the view up to date. RefreshAfterEdit does that last step for
// undo, delete and paste, while the others update just what they need. Positions and lengths are
// in milliseconds, and Delete, Cut and Paste move theirs to frame edges first, so that the edit on
// screen matches what a save writes.
EditCommands::EditCommands(const WindowContext& context, MainWindow& window) : context_(context), window_(window) {}

// The zoom is applied before the cursor and selection are set, and the graph is updated after
// them. The numbers count only when their flag is set; without it the view keeps its own cursor or
// selection.
void EditCommands::RefreshAfterEdit(bool setCursor, int64_t cursor, bool setSelection, int64_t selStart,
                                    int64_t selLength, bool follow) {
    DocumentPanels& panels = window_.Panels();
    WaveformViewState* current = panels.GetCurrent();
    if (!current) return;
    WaveformView* view = window_.GetView();
    current->ApplyZoom();
    if (setCursor) view->SetCursorPosition(static_cast<double>(cursor));
    if (setSelection) view->SetSelection(selStart, selLength);
    if (follow) current->FollowCursor(false);
    current->UpdateGraph(false);
    current->FollowChapters();
    panels.UpdateRow();
}

// One step per call: either an arrangement of cut lines or an edit from the history, not both. An
// arrangement returns early, without the refresh that an edit needs.
void EditCommands::Undo(bool redo) {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    UndoHistory* history = document->GetHistory();
    // Cut lines that a command arranged go back first, while nothing was edited since.
    WaveformViewState* current = window_.Panels().GetCurrent();
    if (current && (redo ? current->CanRedoArrangement() : current->CanUndoArrangement())) {
        current->UndoArrangement(redo);
        return;
    }
    if (redo ? !history->CanRedo() : !history->CanUndo()) return;
    BusyWindow busy(&window_, window_.GetView());
    const int64_t position = redo ? history->Redo() : history->Undo();
    // A negative position means the history names no place to go to, so cursor and selection stay
    // where they are. Otherwise the cursor goes there and the selection collapses onto it.
    const bool at = position >= 0;
    RefreshAfterEdit(at, position, at, position, 0, true);
}

void EditCommands::Delete() {
    Document* document = window_.Panels().GetCurrentDocument();
    DocumentPanels::Selection s = window_.Panels().GetSelection();
    if (!document || s.Empty()) return;
    // Frames are never cut inside a file: the range is the one a save takes out.
    SnapToFrameEdges(*document, s.start, s.length);
    // Tested again because snapping changes start and length in place and can leave nothing to
    // remove.
    if (s.Empty()) return;
    document->RemoveRange(s.start, s.length, true);
    // What followed the removed range now begins at s.start, so the cursor and an empty selection
    // go there.
    RefreshAfterEdit(true, s.start, true, s.start, 0, true);
}

// False without a message means there was nothing to copy; only a failed copy tells the user.
bool EditCommands::Copy() {
    Document* document = window_.Panels().GetCurrentDocument();
    const DocumentPanels::Selection s = window_.Panels().GetSelection();
    if (!document || s.Empty()) return false;
    Engine& engine = context_.engine;
    if (CopyToClipboard(engine.clipboard, engine.saver, document, s.start, s.length)) return true;
    context_.Tell("Unable to copy to the clipboard.");
    return false;
}

void EditCommands::Cut() {
    // The copy holds what the delete takes out.
    if (Document* document = window_.Panels().GetCurrentDocument(); document && window_.GetView()) {
        DocumentPanels::Selection s = window_.Panels().GetSelection();
        SnapToFrameEdges(*document, s.start, s.length);
        // Copy and Delete each read the selection from the view, so the snapped range has to be
        // put back there for both to work on the same one.
        window_.GetView()->SetSelection(s.start, s.length);
    }
    Copy();
    Delete();  // also when the copy failed; the deletion can be undone
}

void EditCommands::Paste() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    BusyWindow busy(&window_, window_.GetView());
    int64_t cursor = window_.Panels().GetCurrent()->GetCursorPosition();
    // Snapped only when there is a cursor: a negative position means none is set and has to reach
    // the test below unchanged.
    if (cursor >= 0) cursor = SnapToFrameEdge(*document, cursor);  // where a save will cut
    if (cursor < 0) {
        context_.Tell("Click at position where you want to paste the fragment.");
    } else {
        int64_t end = cursor;
        Engine& engine = context_.engine;
        const std::string failure = PasteFromClipboard(engine.clipboard, engine.registry, document, cursor, end);
        if (!failure.empty()) context_.Tell(wxString::FromUTF8(failure));
    }
    // Reached after a failure too. Without a cursor this sets start -1 and length 0, which
    // Selection::Empty() treats as no selection.
    RefreshAfterEdit(false, 0, true, cursor, 0, true);
}

void EditCommands::Trim() {
    DocumentPanels& panels = window_.Panels();
    Document* document = panels.GetCurrentDocument();
    const DocumentPanels::Selection s = panels.GetSelection();
    if (!document || s.Empty()) return;
    UndoHistory* history = document->GetHistory();
    // Grouped so that one undo brings back both the head and the tail.
    history->BeginGroup();
    document->RemoveRange(0, s.start, true);
    // Read only after the head is gone, because the selection now starts at 0 and the document is
    // shorter. With 60000 ms and a selection of 20000 from 10000, the first call removes 10000,
    // the duration becomes 50000, and the second removes 30000 from 20000 on. Reading it earlier
    // would give a tail that is too long.
    const int64_t duration = static_cast<uint32_t>(document->GetInfo().durationMs);
    document->RemoveRange(s.length, duration - s.length, true);
    history->EndGroup();
    WaveformView* view = window_.GetView();
    // Done step by step here, not through RefreshAfterEdit, because the scroll must also go back
    // to 0 before the graph is updated.
    panels.GetCurrent()->ApplyZoom();
    view->SetCursorPosition(0);
    view->SetSelection(0, 0);
    view->SetViewStart(0);
    panels.GetCurrent()->UpdateGraph(false);
    panels.GetCurrent()->FollowChapters();
    panels.UpdateRow();
}

void EditCommands::Fade(bool out) {
    Document* document = window_.Panels().GetCurrentDocument();
    const DocumentPanels::Selection s = window_.Panels().GetSelection();
    if (!document || s.Empty()) return;
    std::unique_ptr<Progress> progress = window_.MakeProgress(out ? "Fade Out..." : "Fade In...", 600);
    BusyWindow busy(&window_, window_.GetView());
    FragmentProcessor& processor = context_.engine.processor;
    const std::string failure = out ? processor.FadeOut(*document, s.start, s.length, progress.get())
                                    : processor.FadeIn(*document, s.start, s.length, progress.get());
    if (!failure.empty())
        context_.Tell((out ? "Unable to fade out fragment. " : "Unable to fade in fragment. ") +
                      wxString::FromUTF8(failure));
    // Cursor, selection and zoom are left alone, so the same fragment stays selected for a further
    // command. The graph is updated after a failure as well.
    window_.Panels().GetCurrent()->UpdateGraph(false);
}

void EditCommands::Normalize() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    DocumentPanels::Selection range = window_.Panels().GetSelection();
    // No selection means the whole document. A document without length then ends at the next test,
    // before the dialog appears.
    if (range.Empty()) {
        range.start = 0;
        range.length = static_cast<uint32_t>(document->GetInfo().durationMs);
    }
    if (range.length <= 0) return;
    NormalizeChoice choice;
    choice.loudness = context_.settings.GetNormalizeToLoudness();
    choice.target = context_.settings.GetLoudnessTarget();
    if (!context_.dialogs.ChooseNormalize(choice, context_.engine.documents.Count() >= 2)) return;
    // Stored only once the dialog was confirmed, so cancelling keeps the earlier settings; the
    // stored values fill the dialog next time.
    context_.settings.SetNormalize(choice.loudness, choice.target);
    std::unique_ptr<Progress> progress = window_.MakeProgress("Normalize...", 600);
    BusyWindow busy(&window_, window_.GetView());
    const std::string failure = NormalizeAsChosen(context_.engine.processor, context_.engine.documents, *document,
                                                  range.start, range.length, choice, progress.get());
    // A cancelled run also comes back as failure text, but the user already knows about it, so it
    // is not reported.
    if (!failure.empty() && failure != loudness_text::kCancelled)
        context_.Tell("Unable to normalize file. " + wxString::FromUTF8(failure));
    window_.Panels().GetCurrent()->UpdateGraph(false);
    window_.Panels().UpdateRow();
}

// Changes nothing in the document, hence no refresh. Without a usable selection it measures from 0
// to the full duration, and an empty result shows no message.
void EditCommands::MeasureLoudness() {
    Document* document = window_.Panels().GetCurrentDocument();
    if (!document) return;
    const bool selection = window_.Panels().HasNonEmptySelection();
    const DocumentPanels::Selection range =
        selection ? window_.Panels().GetSelection() : DocumentPanels::Selection{0, document->GetDuration()};
    BusyWindow busy(&window_, window_.GetView());
    const std::string text = MeasureLoudnessText(&window_, *document, range.start, range.length, selection);
    if (!text.empty()) context_.prompt.ShowMessage(text, "Loudness");
}

void EditCommands::Zoom(bool in, int anchorX) {
    DocumentPanels& panels = window_.Panels();
    WaveformViewState* current = panels.GetCurrent();
    if (!current) return;
    // Taken before the zoom, which changes the scale and so the distance to the end.
    const int64_t n = panels.PixelsToEnd();
    if (anchorX >= 0)
        current->ZoomAt(anchorX, in);
    else if (in)
        current->ZoomIn();
    else
        current->ZoomOut();
    // If the end of a recording was less than 10 columns past the right edge, it is kept in view
    // after the zoom: a total of 60000 ms with 12000 visible scrolls to 48000. When everything
    // fits, the difference is negative and the scroll becomes 0.
    if (window_.Recording().IsRecordingTarget() && n < 10) {
        WaveformView* view = window_.GetView();
        view->SetViewStart(std::max<int64_t>(0, view->GetTotalLength() - view->GetVisibleLength()));
        current->UpdateGraph(true);
    }
}

void EditCommands::MoveCursor(bool right, bool extend) {
    WaveformViewState* current = window_.Panels().GetCurrent();
    if (!current) return;
    WaveformView* view = window_.GetView();
    const double scale = view->GetMsPerPixel();
    const double cursor = view->GetCursorPosition();
    // One step is one column on screen, so it depends on the zoom: at 50 ms per pixel, 1000 goes
    // to 1050 or 950. A step that would leave the document is ignored, not shortened.
    const auto p = static_cast<int64_t>(right ? cursor + scale : cursor - scale);
    if (p < 0 || (right && p >= view->GetTotalLength())) return;
    view->SetCursorPosition(static_cast<double>(p));
    if (extend)
        view->ExtendSelectionTo(p);
    else
        view->SetSelection(p, 0);
    current->FollowCursor(false);
}
