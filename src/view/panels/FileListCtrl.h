// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

struct FormatInfo;

// The list of open documents below the waveform view, one row per document; each row
// carries its document's id as item data. The row order is the join order: rows are
// dragged to reorder them, which leaves the document list as it is. A small cross at
// the right end of each file name closes that row's document (EVT_CLOSE_DOCUMENT with
// the list's id and the document id), and the context menu offers "Close" (114) and
// "Close all" (115), the main window's commands.
class FileListCtrl : public wxListCtrl {
public:
    enum { kMenuClose = 114, kMenuCloseAll = 115 };
    static constexpr int kIconWidth = 11;
    static constexpr int kIconHeight = 10;

    FileListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize,
                 long style = wxBORDER_NONE | wxLC_SINGLE_SEL | wxLC_REPORT | wxLC_HRULES,
                 const wxString& name = "listCtrl");

    void CreateColumns();
    // Inserts a row (a position below 0 or past the end appends), selects it and scrolls
    // it into sight.
    bool InsertRow(const FormatInfo& info, int documentId, long position = -1);
    void UpdateRow(const FormatInfo& info, long row);
    // The row of a document, or -1.
    long FindRow(int documentId) const;
    // Selects the document's row, scrolls it into sight and gives the list the focus.
    void SelectByDocument(int documentId);
    // The document ids of the rows, first row first: the order of a join.
    std::vector<int> GetDocumentsInOrder() const;
    void Renumber();
    // Deletes a row without telling anyone (the main window closes the document).
    void RemoveRow(long row);
    // Deletes the row, renumbers the others and asks for its document to be closed.
    void CloseRow(long row);

    // The close icon of a row, in the coordinates of the window that draws the rows
    // (GetRowsWindow); empty when there is no such row.
    wxRect CloseIconRect(long row) const;
    // The child that draws the rows and receives their mouse events.
    wxWindow* GetRowsWindow() const { return rows_; }
    bool IsDragging() const { return dragging_; }
    wxMenu* GetContextMenu() const { return contextMenu_.get(); }
    // How the context menu is shown: PopupMenu unless a test records it instead.
    using MenuPopup = std::function<void(wxMenu& menu)>;
    void SetMenuPopup(MenuPopup popup) { popup_ = std::move(popup); }

    static wxString SizeText(const FormatInfo& info);
    static wxString DurationText(const FormatInfo& info);

private:
    void SetRowTexts(const FormatInfo& info, long row);
    void SelectRow(long row);
    // Exchanges the documents and texts (not the numbers) of two neighbouring rows.
    bool ExchangeRows(long a, long b);
    void OnSize(wxSizeEvent& event);
    void OnColumnBeginDrag(wxListEvent& event);
    void OnColumnEndDrag(wxListEvent& event);
    void OnBeginDrag(wxListEvent& event);
    void OnItemRightClick(wxListEvent& event);
    void OnRowsMouse(wxMouseEvent& event);
    void OnRowsPaint(wxPaintEvent& event);

    bool dragging_ = false;
    long draggedRow_ = -1;
    std::unique_ptr<wxMenu> contextMenu_;
    wxBitmap closeIcon_;
    bool columnsCreated_ = false;
    wxWindow* rows_ = nullptr;
    bool paintingRows_ = false;
    std::vector<int> widthsAtDragStart_;
    MenuPopup popup_;
    wxDECLARE_EVENT_TABLE();
};
