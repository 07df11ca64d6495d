// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mainwindow/DocumentPanels.h"

#include <wx/listctrl.h>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/Engine.h"
#include "ui/Events.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlaybackController.h"
#include "view/Events.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
#include "view/panels/FileInfoBox.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"

namespace {

// Keeps the single waveform view, the file list and the tag and format boxes in step with the
// document on show. View settings live in a WaveformViewState per document, and current_ borrows
// the one whose document is shown. A change of document has two halves: LeaveCurrentDocument reads
// the view back into the old state, then SwitchTo attaches the new state, restores its values and
// fills the panels. The file list's selection event takes the same path. Edited tag texts stay in
// the tag box, with the document merely marked as modified, until TakeOverTagFields copies them
// over.
WaveformViewState* ViewStateOf(Document* document) {
    return document ? static_cast<WaveformViewState*>(document->GetViewState()) : nullptr;
}

}  // namespace

DocumentPanels::DocumentPanels(const WindowContext& context, MainWindow& window) : context_(context), window_(window) {
    // ViewStateOf casts a document's view state to WaveformViewState without a check, so this
    // factory must produce no other type.
    context_.engine.documents.SetViewStateFactory(
        [](Document& document) { return std::make_unique<WaveformViewState>(&document); });
    window_.Bind(wxEVT_LIST_ITEM_SELECTED, &DocumentPanels::OnListItemSelected, this, wid::kFileList);
    window_.Bind(EVT_TAGS_EDITED, &DocumentPanels::OnTagsEdited, this, wid::kTagBox);
    window_.Bind(EVT_VIEW_REFRESH, &DocumentPanels::OnViewRefresh, this, wid::kOverview);
}

DocumentPanels::~DocumentPanels() {
    DocumentList& documents = context_.engine.documents;
    for (int i = 0; i < documents.Count(); ++i)
        if (WaveformViewState* state = ViewStateOf(documents.At(i))) state->AttachView(nullptr);
    documents.SetViewStateFactory(nullptr);
}

Document* DocumentPanels::GetCurrentDocument() const { return current_ ? current_->GetDocument() : nullptr; }

// A negative length means the range runs backwards from start: start 500 with length -200 becomes
// start 300 with length 200. Without a view the result is the default Selection, which counts as
// empty, so callers need only test Empty().
DocumentPanels::Selection DocumentPanels::GetSelection() const {
    Selection s;
    WaveformView* view = window_.GetView();
    if (!view) return s;
    view->GetSelection(s.start, s.length);
    if (s.length < 0) {
        s.start += s.length;
        s.length = -s.length;
    }
    return s;
}

bool DocumentPanels::HasNonEmptySelection() const {
    return GetCurrentDocument() && window_.GetView() && window_.GetView()->HasSelection() && !GetSelection().Empty();
}

// With a total of 60000 ms, a view start of 50000, 8000 visible and 10 ms per pixel, the answer is
// 2000 / 10 = 200 columns. A scale of zero or less gives 0 instead of a division by it. The view
// must exist.
int64_t DocumentPanels::PixelsToEnd() const {
    const WaveformView* view = window_.GetView();
    const double scale = view->GetMsPerPixel();
    if (scale <= 0) return 0;
    return static_cast<int64_t>((view->GetTotalLength() - view->GetViewStart() - view->GetVisibleLength()) / scale);
}

// Must run while the view still shows the old document, because the values stored here are read
// from the view itself. It leaves current_ as it is; SwitchTo or ShowNoDocument changes it.
void DocumentPanels::LeaveCurrentDocument() {
    PlaybackController& playback = window_.Playback();
    if (playback.IsPlaying()) playback.StopPlaying();
    if (!current_) return;
    WaveformView* view = window_.GetView();
    current_->SetSavedViewStart(view->GetViewStart());
    current_->SetSavedCutLines(view->GetNamedCutLines());
    current_->SetSavedCursor(static_cast<int64_t>(view->GetCursorPosition()));
    // The raw selection is stored, a negative length included, so that SwitchTo puts back exactly
    // what the view had.
    int64_t start = 0, length = 0;
    view->GetSelection(start, length);
    current_->SetSavedSelection(start, length);
    TakeOverTagFields();
}

// Stores nothing of the outgoing document; a caller that wants its cursor, selection and tags kept
// calls LeaveCurrentDocument first.
void DocumentPanels::SwitchTo(Document* document) {
    WaveformViewState* state = ViewStateOf(document);
    if (!state) return;
    WaveformView* view = window_.GetView();
    // The sound output is made ready while the user looks at the document:
    // probing the sound system would otherwise delay the first Play by up to a second.
    window_.Playback().GetPlayer().Preload();
    // Restoring here would overwrite the live cursor, selection and scroll with older saved ones,
    // so a document already on show only has its view enabled.
    if (state == current_) {
        view->Enable(true);
        return;
    }
    // Set before the file list is touched: if selecting the row below raises the selection event,
    // OnListItemSelected finds this document already current and does not switch again.
    // ShowDocumentInPanels also reads the document through current_.
    current_ = state;
    state->AttachView(view);
    view->SetCursorEnabled(state->GetCursorEnabled());
    view->SetSelectionEnabled(state->GetSelectionEnabled());
    view->SetCutLinesEnabled(state->GetCutLinesEnabled());
    view->SetContextMenuEnabled(state->GetContextMenuEnabled());
    state->ApplyZoom();
    view->SetViewStart(state->GetSavedViewStart());
    view->SetNamedCutLines(state->GetSavedCutLines());
    state->UpdateGraph(true);
    view->SetCursorPosition(static_cast<double>(state->GetSavedCursor()));
    view->SetSelection(state->GetSavedSelectionStart(), state->GetSavedSelectionLength());
    window_.GetFileList()->SelectByDocument(document->GetId());
    ShowDocumentInPanels();
}

// Puts the new state on the view without making it current; SwitchTo does that later. The result
// is that of the first ApplyZoom, whatever zoom is chosen after it.
bool DocumentPanels::PrepareViewState(Document* document) {
    WaveformViewState* state = ViewStateOf(document);
    if (!state) return false;
    WaveformView* view = window_.GetView();
    state->AttachView(view);
    const bool applied = state->ApplyZoom();
    view->SetViewStart(0);
    const int width = view->GetClientSize().GetWidth();
    if (width > 0) {
        // The zoom that fits the whole document into the view, in ms per pixel: 180000 ms across
        // 1200 pixels gives 150, which is used. 5000 ms gives 4 and an hour gives 3000; both lie
        // outside the limits and leave the zoom alone. A width of 0 skips this, as it would be a
        // divisor.
        const int64_t z = static_cast<int64_t>(static_cast<uint32_t>(document->GetInfo().durationMs)) / width;
        if (z > 10 && z < 400) state->SetZoom(static_cast<double>(z));
    }
    state->UpdateGraph(true);
    // A file's chapters show as titled cut lines.
    state->StartWithChapters();
    return applied;
}

void DocumentPanels::TakeOverTagFields() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    FileTagBox* tagBox = window_.GetTagBox();
    // Starts from an empty FormatInfo, so whatever CopyTags should keep has to be filled in here,
    // from the box or from the document.
    FormatInfo tags;
    tags.tagFile = document->GetInfo().tagFile;  // the panel edits the texts, not the file's other frames
    tags.replayGain = document->GetInfo().replayGain;
    const auto text = [tagBox](FileTagBox::Field f) { return tagBox->GetText(f).utf8_string(); };
    tags.track = text(FileTagBox::kTrack);
    tags.partOfSet = text(FileTagBox::kDisk);
    tags.bpm = text(FileTagBox::kBpm);
    tags.title = text(FileTagBox::kTitle);
    tags.artist = text(FileTagBox::kArtist);
    tags.album = text(FileTagBox::kAlbum);
    tags.year = text(FileTagBox::kYear);
    tags.genre = text(FileTagBox::kGenre);
    tags.genreCode = tagBox->GetCodedGenre().utf8_string();
    tags.comment = text(FileTagBox::kComment);
    tags.composer = text(FileTagBox::kComposer);
    tags.publisher = text(FileTagBox::kPublisher);
    tags.copyright = text(FileTagBox::kCopyright);
    tags.url = text(FileTagBox::kUrl);
    document->CopyTags(tags);
}

// Works down from hours, dropping the milliseconds: 3725000 ms is 1 h, then 125000 / 60000 = 2 m,
// then 5 s, shown as "1h 2m 5s". Leading zero units are left out, but 3600000 still shows "1h 0m
// 0s".
wxString DocumentPanels::FormatDuration(int64_t ms) {
    const int64_t h = ms / 3600000;
    const int64_t m = (ms - h * 3600000) / 60000;
    const int64_t s = (ms - h * 3600000 - m * 60000) / 1000;
    if (h > 0) return wxString::Format("%dh %dm %ds", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s));
    if (m > 0) return wxString::Format("%dm %ds", static_cast<int>(m), static_cast<int>(s));
    return wxString::Format("%ds", static_cast<int>(s));
}

void DocumentPanels::ShowDocumentInPanels() {
    FileTagBox* tagBox = window_.GetTagBox();
    Document* document = GetCurrentDocument();
    if (!document) {
        tagBox->ClearTags();
        tagBox->Enable(false);
        window_.GetFormatBox()->Clear();
        return;
    }
    const FormatInfo& info = document->GetInfo();
    // Cleared for each kind of document, so that no text of the previous one stays when the new
    // one is not MPEG and its box is disabled.
    tagBox->ClearTags();
    if (info.kind == kKindMpeg) {
        tagBox->Enable(true);
        tagBox->EnableTags(true);
        const auto u = [](const std::string& s) { return wxString::FromUTF8(s); };
        tagBox->SetTrack(u(info.track));
        tagBox->SetDisk(u(info.partOfSet));
        tagBox->SetBpm(u(info.bpm));
        tagBox->SetTitle(u(info.title));
        tagBox->SetArtist(u(info.artist));
        tagBox->SetAlbum(u(info.album));
        tagBox->SetYear(u(info.year));
        tagBox->SetComment(u(info.comment));
        tagBox->SetComposer(u(info.composer));
        tagBox->SetPublisher(u(info.publisher));
        tagBox->SetGenre(u(info.genre));
        tagBox->SetCopyright(u(info.copyright));
        tagBox->SetUrl(u(info.url));
    } else {
        tagBox->Enable(false);
    }
    UpdateRow();
}

void DocumentPanels::UpdateRow() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    const FormatInfo& info = document->GetInfo();
    FileListCtrl* fileList = window_.GetFileList();
    FileInfoBox* formatBox = window_.GetFormatBox();
    fileList->UpdateRow(info, fileList->FindRow(document->GetId()));
    // For other kinds the list row is still refreshed, but the format box has nothing to show.
    if (info.kind != kKindWave && info.kind != kKindMpeg) {
        formatBox->Clear();
        return;
    }
    const bool wave = info.kind == kKindWave;
    formatBox->SetFormat(wave ? wxString("WAVE")
                              : wxString::Format("MPEG %s layer %d", wxString::FromUTF8(info.versionText), info.layer));
    formatBox->SetSize(wxString::Format("%.1f MB", static_cast<double>(info.fileSize) / 1048576.0));
    formatBox->SetDuration(FormatDuration(static_cast<uint32_t>(info.durationMs)));
    // WAVE has its rate worked out from bytes per second: 176400 * 8 / 1000 = 1411 kbps. The
    // product is taken in 64 bits so that it can't overflow. For MPEG, -1 leaves the number out.
    const int rate =
        wave ? static_cast<int>(static_cast<int64_t>(info.avgBytesPerSec) * 8 / 1000) : info.averageBitrate;
    wxString bitrate = rate == -1 ? wxString() : wxString::Format("%d kbps", rate);
    if (info.vbr) bitrate += " (VBR)";
    formatBox->SetBitrate(bitrate);
    formatBox->SetSampleRate(wxString::Format("%d Hz", info.sampleRate));
    if (wave)
        formatBox->SetChannels(info.channels == 1   ? wxString("Mono")
                               : info.channels == 2 ? wxString("Stereo")
                                                    : wxString::Format("%d", info.channels));
    else
        formatBox->SetChannels(wxString::FromUTF8(info.channelModeText));
    formatBox->Refresh(false);
}

void DocumentPanels::ShowNoDocument() {
    window_.GetView()->Reset();
    // With current_ cleared, a later LeaveCurrentDocument stores nothing into the state of a
    // document that is being closed.
    current_ = nullptr;
    window_.GetTagBox()->ClearTags();
    window_.GetTagBox()->Enable(false);
    window_.GetFormatBox()->Clear();
}

void DocumentPanels::LockEditing(bool lock) {
    WaveformView* view = window_.GetView();
    if (!current_ || !view) return;
    view->SetCursorEnabled(!lock);
    view->SetSelectionEnabled(!lock);
    view->SetCutLinesEnabled(!lock);
    view->SetContextMenuEnabled(!lock);
    window_.GetTagBox()->EnableTags(!lock);
    // The flags are also kept in the view state because SwitchTo sets the view from them;
    // otherwise leaving the locked document and returning to it would unlock it.
    if (lock) {
        current_->SetCursorEnabled(false);
        current_->SetSelectionEnabled(false);
        current_->SetCutLinesEnabled(false);
        current_->SetContextMenuEnabled(false);
        return;
    }
    DocumentList& documents = context_.engine.documents;
    // Unlocking goes through all documents, since the one locked at the start need not be the one
    // on show now.
    for (int i = 0; i < documents.Count(); ++i)
        if (WaveformViewState* state = ViewStateOf(documents.At(i))) {
            state->SetCursorEnabled(true);
            state->SetSelectionEnabled(true);
            state->SetCutLinesEnabled(true);
            state->SetContextMenuEnabled(true);
        }
}

void DocumentPanels::OnListItemSelected(wxListEvent& event) {
    Document* document = context_.engine.documents.FindById(static_cast<int>(event.GetData()));
    // Selecting the row of the document already on show must not store and restore it again.
    if (document && document != GetCurrentDocument()) {
        LeaveCurrentDocument();
        SwitchTo(document);
    }
    event.Skip();
}

void DocumentPanels::OnTagsEdited(wxCommandEvent&) {
    if (Document* document = GetCurrentDocument()) document->SetModified(true);
}

void DocumentPanels::OnViewRefresh(wxCommandEvent& event) {
    if (current_) current_->UpdateGraph(true);
    event.Skip();
}
