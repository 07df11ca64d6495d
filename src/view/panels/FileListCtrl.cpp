// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/FileListCtrl.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "engine/formats/FormatInfo.h"
#include "view/Events.h"
#include "view/panels/Skin.h"

// Keeps one row per document, with the document id as item data, so that rows can be moved, found
// and closed without a second list. Mouse and paint events are taken from the window that draws
// the rows: a press on a close icon goes to CloseRow, which sends EVT_CLOSE_DOCUMENT, and a motion
// during a drag exchanges neighbouring rows. CreateColumns has to run before rows are inserted,
// since their texts go into columns 0 to 3. OnSize shares the width among those columns.
wxBEGIN_EVENT_TABLE(FileListCtrl, wxListCtrl)
    EVT_SIZE(FileListCtrl::OnSize)
    EVT_LIST_COL_BEGIN_DRAG(wxID_ANY, FileListCtrl::OnColumnBeginDrag)
    EVT_LIST_COL_END_DRAG(wxID_ANY, FileListCtrl::OnColumnEndDrag)
    EVT_LIST_BEGIN_DRAG(wxID_ANY, FileListCtrl::OnBeginDrag)
    EVT_LIST_ITEM_RIGHT_CLICK(wxID_ANY, FileListCtrl::OnItemRightClick)
wxEND_EVENT_TABLE()

FileListCtrl::FileListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name)
    : wxListCtrl(parent, id, pos, size, style, wxDefaultValidator, name),
      contextMenu_(std::make_unique<wxMenu>()),
      closeIcon_(skin::Bitmap("list_close")) {
    SetTextColour(*wxBLACK);
    contextMenu_->Append(kMenuClose, "Close");
    contextMenu_->Append(kMenuCloseAll, "Close all");
    // The rows are drawn by a child of the list, which also gets their mouse events:
    // the close icons are drawn on it and its presses are looked at first.
    for (wxWindow* child : GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin)) rows_ = child;
    // Without a separate child the list handles its own rows; OnRowsPaint then draws no icons.
    if (!rows_) rows_ = this;
    // Handlers added with Bind run before the window's own event table, so Skip in them passes the
    // event on to the normal list behaviour.
    rows_->Bind(wxEVT_PAINT, &FileListCtrl::OnRowsPaint, this);
    rows_->Bind(wxEVT_LEFT_DOWN, &FileListCtrl::OnRowsMouse, this);
    rows_->Bind(wxEVT_LEFT_UP, &FileListCtrl::OnRowsMouse, this);
    rows_->Bind(wxEVT_MOTION, &FileListCtrl::OnRowsMouse, this);
}

void FileListCtrl::CreateColumns() {
    if (columnsCreated_) return;
    InsertColumn(0, "Num.", wxLIST_FORMAT_LEFT);
    InsertColumn(1, "File name", wxLIST_FORMAT_LEFT);
    InsertColumn(2, "Size", wxLIST_FORMAT_RIGHT);
    InsertColumn(3, "Duration", wxLIST_FORMAT_RIGHT);
    columnsCreated_ = true;
    // OnSize ignores calls until columnsCreated_ is set; this made-up event gives the new columns
    // their widths at once.
    wxSizeEvent resize(GetSize());
    OnSize(resize);
}

wxString FileListCtrl::SizeText(const FormatInfo& info) {
    return wxString::Format("%.1f MB", static_cast<double>(info.fileSize) / 1048576.0);
}

wxString FileListCtrl::DurationText(const FormatInfo& info) {
    // The duration is taken as unsigned 32 bits, so it can't come out negative. Fractions of a
    // second are cut: 3723999 ms gives 01:02:03.
    const int64_t d = static_cast<uint32_t>(info.durationMs);
    return wxString::Format("%02d:%02d:%02d", static_cast<int>(d / 3600000), static_cast<int>(d % 3600000 / 60000),
                            static_cast<int>(d % 60000 / 1000));
}

void FileListCtrl::SetRowTexts(const FormatInfo& info, long row) {
    SetItem(row, 1, wxString::FromUTF8(info.fileName));
    SetItem(row, 2, SizeText(info));
    SetItem(row, 3, DurationText(info));
}

void FileListCtrl::SelectRow(long row) {
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

bool FileListCtrl::InsertRow(const FormatInfo& info, int documentId, long position) {
    if (position < 0 || position > GetItemCount()) position = GetItemCount();
    const long row = InsertItem(position, wxString::Format("%ld", position + 1));
    if (row < 0) return false;
    // FindRow, GetDocumentsInOrder and CloseRow read the document id back from here.
    SetItemData(row, documentId);
    SetRowTexts(info, row);
    // Rows after an insertion in the middle move down a number.
    if (row + 1 < GetItemCount()) Renumber();
    SelectRow(row);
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
    SelectRow(row);
    SetFocus();
}

std::vector<int> FileListCtrl::GetDocumentsInOrder() const {
    std::vector<int> ids;
    for (long row = 0; row < GetItemCount(); ++row) ids.push_back(static_cast<int>(GetItemData(row)));
    return ids;
}

void FileListCtrl::Renumber() {
    // Numbers follow the position, not the document, so this has to run after a change that shifts
    // rows; RemoveRow leaves it to its caller.
    for (long row = 0; row < GetItemCount(); ++row) SetItem(row, 0, wxString::Format("%ld", row + 1));
    Refresh();
}

void FileListCtrl::RemoveRow(long row) {
    if (row >= 0 && row < GetItemCount()) DeleteItem(row);
}

void FileListCtrl::CloseRow(long row) {
    if (row < 0 || row >= GetItemCount()) return;
    // Read before DeleteItem, after which the index belongs to the next row or to none.
    const int documentId = static_cast<int>(GetItemData(row));
    DeleteItem(row);
    Renumber();
    wxCommandEvent close(EVT_CLOSE_DOCUMENT, GetId());
    close.SetEventObject(this);
    close.SetInt(documentId);
    // ProcessEvent runs the handlers before it returns, and they find the row already gone and the
    // rest renumbered.
    GetEventHandler()->ProcessEvent(close);
}

bool FileListCtrl::ExchangeRows(long a, long b) {
    if (a < 0 || b < 0 || a >= GetItemCount() || b >= GetItemCount()) return false;
    const wxUIntPtr dataA = GetItemData(a), dataB = GetItemData(b);
    if (!SetItemPtrData(a, dataB) || !SetItemPtrData(b, dataA)) return false;
    // Starts at 1 because column 0 holds the row number, which stays with its position.
    for (int column = 1; column <= 3; ++column) {
        const wxString textA = GetItemText(a, column), textB = GetItemText(b, column);
        if (!SetItem(a, column, textB) || !SetItem(b, column, textA)) return false;
    }
    return true;
}

wxRect FileListCtrl::CloseIconRect(long row) const {
    wxRect cell;
    if (row < 0 || row >= GetItemCount() || !GetSubItemRect(row, 1, cell)) return wxRect();
    // GetSubItemRect answers in the list's coordinates, while the rows window sits below the
    // header; subtracting its position gives coordinates that match its mouse events and its DC.
    if (rows_ != this) cell.Offset(-rows_->GetPosition());
    return wxRect(cell.x + cell.width - kIconWidth - 5, cell.y + (cell.height - kIconHeight) / 2, kIconWidth,
                  kIconHeight);
}

void FileListCtrl::OnSize(wxSizeEvent& event) {
    if (columnsCreated_) {
        const int w = GetClientSize().GetWidth();
        const int a = w * 10 / 100, b = w * 60 / 100, c = w * 15 / 100;
        SetColumnWidth(0, a);
        SetColumnWidth(1, b);
        SetColumnWidth(2, c);
        // The last column takes what the integer divisions drop: a width of 333 gives 33, 199 and
        // 49, leaving 52.
        SetColumnWidth(3, std::max(0, w - a - b - c));
    }
    event.Skip();
}

void FileListCtrl::OnColumnBeginDrag(wxListEvent& event) {
    widthsAtDragStart_.clear();
    // The widths are saved now because OnColumnEndDrag needs the old one to work out how much the
    // column gained.
    for (int column = 0; column < GetColumnCount(); ++column) widthsAtDragStart_.push_back(GetColumnWidth(column));
    event.Skip();
}

// The columns keep filling the list exactly: what one column gains, the last one gives.
void FileListCtrl::OnColumnEndDrag(wxListEvent& event) {
    const int column = event.GetColumn();
    const int last = GetColumnCount() - 1;
    if (column >= 0 && column < static_cast<int>(widthsAtDragStart_.size()) && last >= 0) {
        const int oldWidth = widthsAtDragStart_[column];
        const int newWidth = GetColumnWidth(column);
        // A column dragged from 100 to 130 takes 30 from the last one, so 80 becomes 50. When the
        // last column itself was dragged, the sum gives back its old width.
        SetColumnWidth(last, std::max(0, oldWidth + GetColumnWidth(last) - newWidth));
        Refresh();
    }
    widthsAtDragStart_.clear();
    event.Skip();
}

void FileListCtrl::OnBeginDrag(wxListEvent& event) {
    dragging_ = true;
    // Start of the walk in OnRowsMouse, which keeps this index up to date as the row moves.
    draggedRow_ = event.GetIndex();
    event.Skip();
}

void FileListCtrl::OnItemRightClick(wxListEvent& event) {
    // "Close" acts on the current document: the row clicked becomes the current one first.
    if (event.GetIndex() >= 0) SelectRow(event.GetIndex());
    if (popup_)
        popup_(*contextMenu_);
    else
        PopupMenu(contextMenu_.get());
    event.Skip();
}

void FileListCtrl::OnRowsMouse(wxMouseEvent& event) {
    // Reordering: the dragged row walks towards the row under the pointer, one exchange
    // with its neighbour at a time, and stays selected.
    if (dragging_ && event.LeftIsDown() && event.GetEventType() == wxEVT_MOTION) {
        int flags = 0;
        const long target = HitTest(event.GetPosition(), flags);
        if (target >= 0 && (flags & wxLIST_HITTEST_ONITEM)) {
            // Single steps keep the order of the other rows: moving A to the end of A B C gives B
            // C A, where one direct exchange would give C B A.
            while (draggedRow_ != target) {
                const long next = draggedRow_ + (target > draggedRow_ ? 1 : -1);
                // A failed exchange has to leave the loop, as draggedRow_ would no longer get
                // closer to target.
                if (!ExchangeRows(draggedRow_, next)) break;
                draggedRow_ = next;
                SelectRow(next);
            }
        }
    }
    // Testing the button as well ends a drag whose release went to another window, at the next
    // mouse event here.
    if (event.GetEventType() == wxEVT_LEFT_UP || !event.LeftIsDown()) dragging_ = false;

    if (event.GetEventType() == wxEVT_LEFT_DOWN) {
        for (long row = 0; row < GetItemCount(); ++row)
            if (CloseIconRect(row).Contains(event.GetPosition())) {
                CloseRow(row);
                // Returns without Skip, so the list doesn't treat the press as a selection, and
                // without going on through rows whose indices have just changed.
                return;
            }
    }
    event.Skip();
}

// The rows are painted as the list paints them, then the close icons on top.
void FileListCtrl::OnRowsPaint(wxPaintEvent& event) {
    // The nested ProcessEvent below comes back into this handler. The flag makes that second pass
    // skip, which lets the list's own painting run; without it the call would recurse endlessly.
    if (paintingRows_ || rows_ == this) {
        event.Skip();
        return;
    }
    paintingRows_ = true;
    rows_->GetEventHandler()->ProcessEvent(event);
    paintingRows_ = false;
    if (!closeIcon_.IsOk()) return;
    wxPaintDC dc(rows_);
    for (long row = 0; row < GetItemCount(); ++row) {
        const wxRect icon = CloseIconRect(row);
        if (!icon.IsEmpty()) dc.DrawBitmap(closeIcon_, icon.GetPosition(), true);
    }
}
