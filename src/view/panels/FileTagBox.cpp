// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/panels/FileTagBox.h"

#include <wx/dcbuffer.h>

#include "engine/common/Id3Genres.h"
#include "view/Events.h"
#include "view/panels/Skin.h"

// Builds the tag panel from a single layout table that also supplies the painted labels and the
// mapping from control ids back to fields. A text set by the program goes through Load, which
// records it in loaded_ and then puts it in the control. A text typed by the user arrives in
// OnTextChanged, which compares it with loaded_ and sends EVT_TAGS_EDITED only when the two
// differ. The genre is the one field held in a combo box, so methods that take a field treat
// kGenre separately.
wxBEGIN_EVENT_TABLE(FileTagBox, wxPanel)
    EVT_PAINT(FileTagBox::OnPaint)
    EVT_ERASE_BACKGROUND(FileTagBox::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
// Positions are client coordinates of the panel. The label is not a control: OnPaint draws it into
// a box labelWidth wide and 20 high.
struct FieldPlace {
    FileTagBox::Field field;
    int id;
    wxPoint pos;
    wxSize size;
    const char* label;
    wxPoint labelAt;
    int labelWidth;
    bool rightAligned;
};

// Each field needs a row here, since GetText and Load use its control without a null check. Ids
// must be unique because OnTextChanged finds the field by id. Row order is creation order and so
// the tab order, which is why the genre, with id 82, stands between year and comment.
const FieldPlace kLayout[] = {
    {FileTagBox::kTrack, 70, {70, 20}, {50, 20}, "Track", {8, 23}, 54, false},
    {FileTagBox::kDisk, 71, {150, 20}, {50, 20}, "Disk", {120, 23}, 25, false},
    {FileTagBox::kBpm, 72, {230, 20}, {50, 20}, "BPM", {200, 23}, 25, false},
    {FileTagBox::kTitle, 73, {70, 45}, {210, 20}, "Title", {8, 48}, 54, false},
    {FileTagBox::kArtist, 74, {70, 70}, {210, 20}, "Artist", {8, 73}, 54, false},
    {FileTagBox::kAlbum, 75, {70, 95}, {210, 20}, "Album", {8, 98}, 54, true},
    {FileTagBox::kYear, 76, {70, 120}, {50, 20}, "Year", {8, 123}, 54, false},
    {FileTagBox::kGenre, 82, {160, 120}, {120, 20}, "Genre", {125, 124}, 30, true},
    {FileTagBox::kComment, 77, {70, 145}, {210, 40}, "Comment", {8, 148}, 54, false},
    {FileTagBox::kComposer, 78, {70, 190}, {210, 20}, "Composer", {8, 193}, 54, false},
    {FileTagBox::kPublisher, 79, {70, 215}, {210, 20}, "Publisher", {8, 218}, 54, false},
    {FileTagBox::kCopyright, 80, {70, 240}, {210, 20}, "Copyright", {8, 243}, 54, false},
    {FileTagBox::kUrl, 81, {70, 265}, {210, 20}, "URL", {8, 268}, 54, false},
};
}  // namespace

const std::vector<std::string>& FileTagBox::GenreNames() { return Id3GenreNames(); }

FileTagBox::FileTagBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name) {
    // wxAutoBufferedPaintDC in OnPaint requires this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, name);
    wxArrayString genres;
    for (const std::string& g : GenreNames()) genres.Add(wxString::FromUTF8(g));
    for (const FieldPlace& l : kLayout) {
        if (l.field == kGenre) {
            // The box is editable, so a genre outside the list can be typed. Its slot in texts_
            // stays null because the loop continues past the text control code.
            genre_ = new wxComboBox(this, l.id, wxEmptyString, l.pos, l.size, genres, wxCB_DROPDOWN, wxDefaultValidator,
                                    "comboBox");
            genre_->Bind(wxEVT_TEXT, &FileTagBox::OnTextChanged, this);
            continue;
        }
        const long textStyle = l.field == kComment ? wxTE_MULTILINE : 0;
        texts_[l.field] = new wxTextCtrl(this, l.id, wxEmptyString, l.pos, l.size, textStyle);
        texts_[l.field]->Bind(wxEVT_TEXT, &FileTagBox::OnTextChanged, this);
    }
}

// The field must be below kFieldCount, as the array is indexed unchecked.
wxTextCtrl* FileTagBox::GetTextCtrl(Field field) const { return field == kGenre ? nullptr : texts_[field]; }

wxString FileTagBox::GetText(Field field) const {
    if (field == kGenre) return genre_->GetValue();
    return texts_[field]->GetValue();
}

void FileTagBox::Load(Field field, const wxString& text) {
    // Recorded before the control changes: SetValue on the combo box sends wxEVT_TEXT, and
    // OnTextChanged must already find the new text here to stay silent. ChangeValue sends no
    // event.
    loaded_[field] = text;
    if (field == kGenre)
        genre_->SetValue(text);
    else
        texts_[field]->ChangeValue(text);
}

// The decoded name is what gets loaded, so loaded_ holds "Rock" rather than "(17)" and matches
// what the box shows.
void FileTagBox::SetGenre(const wxString& text) { Load(kGenre, wxString::FromUTF8(DecodeGenre(text.utf8_string()))); }

wxString FileTagBox::GetCodedGenre() const { return wxString::FromUTF8(CodedGenre(genre_->GetValue().utf8_string())); }

void FileTagBox::ClearTags() {
    for (int f = 0; f < kFieldCount; ++f) loaded_[f].clear();
    for (int f = 0; f < kFieldCount; ++f) Load(static_cast<Field>(f), wxEmptyString);
}

void FileTagBox::EnableTags(bool enable) {
    // The null slot skipped here is that of the genre, whose box follows separately.
    for (wxTextCtrl* t : texts_)
        if (t) t->Enable(enable);
    genre_->Enable(enable);
}

// With "Rock" loaded, typing "Rocks" is reported, and deleting the "s" again is not. loaded_ stays
// as it was, so every further differing text is reported too. The control's own event is not
// skipped and therefore ends here.
void FileTagBox::OnTextChanged(wxCommandEvent& event) {
    Field field = kFieldCount;
    for (const FieldPlace& l : kLayout)
        if (l.id == event.GetId()) field = l.field;
    // The id check must come first, since kFieldCount would index past the arrays.
    if (field == kFieldCount || GetText(field) == loaded_[field]) return;
    wxCommandEvent edited(EVT_TAGS_EDITED, GetId());
    edited.SetEventObject(this);
    GetEventHandler()->ProcessEvent(edited);
}

void FileTagBox::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    // The position within the parent selects the slice of the parent's gradient to paint, so the
    // panel needs a parent.
    skin::PaintPanelBackground(dc, client, GetPosition().y, GetParent()->GetClientSize().GetHeight());
    dc.SetFont(skin::GuiFont(8));
    dc.SetTextForeground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    for (const FieldPlace& l : kLayout)
        dc.DrawLabel(l.label, wxRect(l.labelAt, wxSize(l.labelWidth, 20)),
                     (l.rightAligned ? wxALIGN_RIGHT : wxALIGN_LEFT) | wxALIGN_TOP);
    DrawGroupFrame(dc, client, corners_, "Info", 27, *wxWHITE);
}
