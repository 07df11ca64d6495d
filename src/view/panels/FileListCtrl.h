#pragma once
#include <vector>

#include <wx/listctrl.h>

struct FormatInfo;

// The list of open documents below the waveform view, one row per document in the
// order they were opened; each row carries its document's id as item data.
class FileListCtrl : public wxListCtrl {
public:
    FileListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize,
                 long style = wxBORDER_NONE | wxLC_SINGLE_SEL | wxLC_REPORT | wxLC_HRULES,
                 const wxString& name = "listCtrl");

    void CreateColumns();
    // Inserts a row (a position below 0 or past the end appends) and selects it.
    bool InsertRow(const FormatInfo& info, int documentId, long position = -1);
    void UpdateRow(const FormatInfo& info, long row);
    // The row of a document, or -1.
    long FindRow(int documentId) const;
    void SelectByDocument(int documentId);
    std::vector<int> GetDocumentsInOrder() const;
    void Renumber();
    // Deletes a row without telling anyone (the main window closes the document).
    void RemoveRow(long row);

    static wxString SizeText(const FormatInfo& info);
    static wxString DurationText(const FormatInfo& info);

private:
    void SetRowTexts(const FormatInfo& info, long row);
    void OnSize(wxSizeEvent& event);

    bool columnsCreated_ = false;
    wxDECLARE_EVENT_TABLE();
};
