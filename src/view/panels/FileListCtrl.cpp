#include "view/panels/FileListCtrl.h"

#include "engine/formats/FormatInfo.h"

wxBEGIN_EVENT_TABLE(FileListCtrl, wxListCtrl) EVT_SIZE(FileListCtrl::OnSize) wxEND_EVENT_TABLE()

    FileListCtrl::FileListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name)
    : wxListCtrl(parent, id, pos, size, style, wxDefaultValidator, name) {
    SetTextColour(*wxBLACK);
}

void FileListCtrl::CreateColumns() {
    if (columnsCreated_) return;
    InsertColumn(0, "Num.", wxLIST_FORMAT_LEFT);
    InsertColumn(1, "File name", wxLIST_FORMAT_LEFT);
    InsertColumn(2, "Size", wxLIST_FORMAT_RIGHT);
    InsertColumn(3, "Duration", wxLIST_FORMAT_RIGHT);
    columnsCreated_ = true;
    wxSizeEvent resize(GetSize());
    OnSize(resize);
}

wxString FileListCtrl::SizeText(const FormatInfo& info) {
    return wxString::Format("%.1f MB", static_cast<double>(info.fileSize) / 1048576.0);
}

wxString FileListCtrl::DurationText(const FormatInfo& info) {
    const int64_t d = static_cast<uint32_t>(info.durationMs);
    return wxString::Format("%02d:%02d:%02d", static_cast<int>(d / 3600000), static_cast<int>(d % 3600000 / 60000),
                            static_cast<int>(d % 60000 / 1000));
}

void FileListCtrl::SetRowTexts(const FormatInfo& info, long row) {
    SetItem(row, 1, wxString::FromUTF8(info.fileName));
    SetItem(row, 2, SizeText(info));
    SetItem(row, 3, DurationText(info));
}

bool FileListCtrl::InsertRow(const FormatInfo& info, int documentId, long position) {
    if (position < 0 || position > GetItemCount()) position = GetItemCount();
    const long row = InsertItem(position, wxString::Format("%ld", position + 1));
    if (row < 0) return false;
    SetItemData(row, documentId);
    SetRowTexts(info, row);
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    return true;
}

void FileListCtrl::UpdateRow(const FormatInfo& info, long row) {
    if (row >= 0 && row < GetItemCount()) SetRowTexts(info, row);
}

long FileListCtrl::FindRow(int documentId) const {
    for (long row = 0; row < GetItemCount(); ++row)
        if (static_cast<int>(GetItemData(row)) == documentId) return row;
    return -1;
}

void FileListCtrl::SelectByDocument(int documentId) {
    const long row = FindRow(documentId);
    if (row < 0) return;
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    SetFocus();
}

std::vector<int> FileListCtrl::GetDocumentsInOrder() const {
    std::vector<int> ids;
    for (long row = 0; row < GetItemCount(); ++row) ids.push_back(static_cast<int>(GetItemData(row)));
    return ids;
}

void FileListCtrl::Renumber() {
    for (long row = 0; row < GetItemCount(); ++row) SetItem(row, 0, wxString::Format("%ld", row + 1));
    Refresh();
}

void FileListCtrl::RemoveRow(long row) {
    if (row >= 0 && row < GetItemCount()) DeleteItem(row);
}

void FileListCtrl::OnSize(wxSizeEvent& event) {
    if (columnsCreated_) {
        const int w = GetClientSize().GetWidth();
        const int a = w * 10 / 100, b = w * 60 / 100, c = w * 15 / 100;
        SetColumnWidth(0, a);
        SetColumnWidth(1, b);
        SetColumnWidth(2, c);
        SetColumnWidth(3, std::max(0, w - a - b - c));
    }
    event.Skip();
}
