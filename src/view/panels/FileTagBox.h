// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "view/panels/GroupFrame.h"

// The panel in which the user edits the tag fields of the current document. It only
// edits strings and reports edits (EVT_TAGS_EDITED with its own id); the main window
// loads and stores the texts.
class FileTagBox : public wxPanel {
public:
    enum Field {
        kTrack,
        kDisk,
        kBpm,
        kTitle,
        kArtist,
        kAlbum,
        kYear,
        kGenre,
        kComment,
        kComposer,
        kPublisher,
        kCopyright,
        kUrl,
        kFieldCount
    };

    FileTagBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = wxBORDER_NONE,
               const wxString& name = "panel");

    // The ID3v1 genre names with the Winamp extensions, "Blues" (0) to "SynthPop" (147).
    static const std::vector<std::string>& GenreNames();

    void SetTrack(const wxString& text) { Load(kTrack, text); }
    void SetDisk(const wxString& text) { Load(kDisk, text); }
    void SetBpm(const wxString& text) { Load(kBpm, text); }
    void SetTitle(const wxString& text) { Load(kTitle, text); }
    void SetArtist(const wxString& text) { Load(kArtist, text); }
    void SetAlbum(const wxString& text) { Load(kAlbum, text); }
    void SetYear(const wxString& text) { Load(kYear, text); }
    void SetComment(const wxString& text) { Load(kComment, text); }
    void SetComposer(const wxString& text) { Load(kComposer, text); }
    void SetPublisher(const wxString& text) { Load(kPublisher, text); }
    void SetCopyright(const wxString& text) { Load(kCopyright, text); }
    void SetUrl(const wxString& text) { Load(kUrl, text); }
    // Decoded by the engine's rule (DecodeGenre): "(17)" shows as "Rock".
    void SetGenre(const wxString& text);

    wxString GetText(Field field) const;
    // The engine's CodedGenre of the combo box text: "(n)" for the genre whose name it
    // is ignoring case, else "".
    wxString GetCodedGenre() const;
    wxTextCtrl* GetTextCtrl(Field field) const;
    wxComboBox* GetGenreBox() const { return genre_; }

    void ClearTags();
    void EnableTags(bool enable);

private:
    void Load(Field field, const wxString& text);
    void OnTextChanged(wxCommandEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}

    std::array<wxTextCtrl*, kFieldCount> texts_{};
    wxComboBox* genre_ = nullptr;
    std::array<wxString, kFieldCount> loaded_;
    GroupFrameCorners corners_;
    wxDECLARE_EVENT_TABLE();
};
