// The main window: construction, layout, painting and the switching between
// documents. The commands are in SplitAppFrameCommands.cpp.
#include "ui/mainwindow/SplitAppFrame.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/iconbndl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/splitter.h>

#include "app/SplitApp.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/DocumentServices.h"
#include "platform/GlobalHotKey.h"
#include "ui/Events.h"
#include "ui/TaskBarBaloon.h"
#include "ui/TrayIcon.h"
#include "ui/mainwindow/CommandIds.h"
#include "view/Events.h"
#include "view/GraphView.h"
#include "view/GraphViewState.h"
#include "view/panels/FileInfoBox.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FilesDnD.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Progress.h"
#include "view/panels/Skin.h"
#include "view/panels/SplitModeChecker.h"
#include "view/panels/SplitWindow.h"
#include "view/panels/VolumeCtrl.h"
#include "view/panels/WindowTitle.h"

// clang-format off
wxBEGIN_EVENT_TABLE(SplitAppFrame, wxFrame)
    EVT_SIZE(SplitAppFrame::OnSize)
    EVT_PAINT(SplitAppFrame::OnPaint)
    EVT_ERASE_BACKGROUND(SplitAppFrame::OnEraseBackground)
    EVT_SPLITTER_SASH_POS_CHANGED(wid::kSplitter, SplitAppFrame::OnSashMoved)
    EVT_CLOSE(SplitAppFrame::OnCloseWindow)
    EVT_TIMER(wid::kPositionTimer, SplitAppFrame::OnPositionTimer)
    EVT_LIST_ITEM_SELECTED(wid::kFileList, SplitAppFrame::OnListItemSelected)
    EVT_COMMAND(wid::kFileList, EVT_CLOSE_DOCUMENT, SplitAppFrame::OnCloseDocumentEvent)
    EVT_COMMAND(wid::kTagBox, EVT_TAGS_EDITED, SplitAppFrame::OnTagsEdited)
    EVT_COMMAND(wid::kOverview, EVT_VIEW_REFRESH, SplitAppFrame::OnViewRefresh)
    EVT_COMMAND(wid::kView, EVT_SEEK_PLAYBACK, SplitAppFrame::OnSeekPlayback)
    EVT_COMMAND(SplitAppFrame::kWindowId, EVT_SHOW_MAIN_FRAME, SplitAppFrame::OnShowMainFrame)
    EVT_COMMAND(wid::kVolume, EVT_VOLUME_CHANGED, SplitAppFrame::OnVolumeChanged)
    EVT_BUTTON(wid::kSplitBySize, SplitAppFrame::OnSplitMode)
    EVT_BUTTON(wid::kSplitByTime, SplitAppFrame::OnSplitMode)
    EVT_BUTTON(wid::kSplitByCount, SplitAppFrame::OnSplitMode)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
    // Builds the four bitmap names of a button from its stem: "open" gives "tb_open_normal",
    // "tb_open_pressed", "tb_open_disabled" and "tb_open_hover". A renamed skin bitmap must keep
    // this pattern.
    void SkinToolButton(FlickFreeButton * button, const std::string& stem) {
        const std::string base = "tb_" + stem + "_";
        SetButtonSkin(button, (base + "normal").c_str(), (base + "pressed").c_str(), (base + "disabled").c_str(),
                      (base + "hover").c_str());
    }

    // The cast is unchecked. It relies on the view state factory set in the constructor, which
    // makes GraphViewState objects. A null document, or one without a view state, gives null, so
    // callers test the result.
    GraphViewState* ViewStateOf(Document * document) {
        return document ? static_cast<GraphViewState*>(document->GetViewState()) : nullptr;
    }

}  // namespace

// The window is made in two steps: the members and the background style come first, then Create()
// makes the native window. The prompt and the file dialogs get a pointer to a frame that has no
// native window yet.
SplitAppFrame::SplitAppFrame(wxWindow* parent, const wxString& title)
    : positionTimer_(this, wid::kPositionTimer),
      prompt_(std::make_unique<WxUserPrompt>(this)),
      fileDialogs_(std::make_unique<WxFileDialogs>(this)) {
    // The window has no system caption: the caption strip below draws one.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, kWindowId, title, wxDefaultPosition, wxDefaultSize,
           wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCLOSE_BOX, "frame");

    // The starting size is also the smallest one, which keeps the fixed offsets in OnSize()
    // usable. Size events that arrive before the view exists are dropped there.
    SetSize(wxSize(kWidth, kHeight));
    SetMinSize(wxSize(kWidth, kHeight));
    wxIconBundle icons;
    for (const char* name : {"app_icon_16", "app_icon_32", "app_icon_48"}) {
        const wxBitmap bitmap = skin::Bitmap(name);
        // A size missing from the skin is skipped, and with none at all the frame keeps its
        // default icon.
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    if (!icons.IsEmpty()) SetIcons(icons);
    SetBackgroundColour(skin::Background());

    SplitApp& app = wxGetApp();
    // Questions and failure texts of the engine (the saver, the services) come here too.
    app.GetPrompt().SetTarget(prompt_.get());
    player_.SetPrompt(&app.GetPrompt());
    services_ = &app.GetServices();
    // Has to be in place before documents are opened into this window: SwitchTo() ignores a
    // document that has no view state.
    app.GetDocuments().SetViewStateFactory(
        [](Document& document) { return std::make_unique<GraphViewState>(&document); });

    CreateToolBar();

    splitter_ = new SplitWindow(this, wid::kSplitter, wxPoint(8, 87), wxSize(0, 0));
    splitter_->SetBackgroundColour(skin::Background());
    view_ = new GraphView(splitter_, wid::kView);
    view_->Reset();
    // The overview strip's zoom buttons, and Ctrl+wheel over the view.
    Bind(wxEVT_BUTTON, &SplitAppFrame::OnCommand, this, cmd::kZoomIn, cmd::kZoomOut);
    Bind(EVT_VIEW_ZOOM, &SplitAppFrame::OnViewZoom, this, wid::kView);
    fileList_ = new FileListCtrl(splitter_, wid::kFileList);
    // The splitter was created with no size. Calling OnSize() by hand gives it its real area, so
    // that the sash position of 250 pixels set below has room. The panels on the right do not
    // exist yet, and OnSize() skips them.
    wxSizeEvent initial(GetSize());
    OnSize(initial);
    fileList_->CreateColumns();
    splitter_->SplitHorizontally(view_, fileList_, 250);

    splitPanel_ = new SplitModeChecker(this, wid::kSplitPanel, wxDefaultPosition, wxSize(299, 103));
    splitPanel_->SetLabel(" &Splitting method");
    splitPanel_->SetBackgroundColour(skin::Background());
    splitPanel_->SetTextColour(wxColour(209, 213, 223));
    tagBox_ = new FileTagBox(this, wid::kTagBox, wxDefaultPosition, wxSize(299, 300));
    tagBox_->SetLabel(" &Info");
    tagBox_->SetBackgroundColour(skin::Background());
    tagBox_->SetForegroundColour(wxColour(209, 213, 223));
    // Stays disabled until ShowDocumentInPanels() meets an MPEG document.
    tagBox_->Enable(false);
    formatBox_ = new FileInfoBox(this, wid::kFormatBox, wxDefaultPosition, wxSize(299, 86));
    formatBox_->SetLabel(" &Format Info");
    formatBox_->SetBackgroundColour(skin::GradientBottom());
    formatBox_->SetForegroundColour(wxColour(209, 213, 223));

    // Must exist before CreateMenus(), which hangs the finished menus on it.
    caption_ = new WindowTitle(this, wxID_ANY, wxPoint(0, 0), wxSize(GetClientSize().GetWidth(), 25));
    CreateMenus();
    BuildShortcuts();

    // The window owns its drop target, so the captured frame pointer lives as long as the callback
    // can be reached.
    SetDropTarget(new FilesDnD(
        this, [this](const std::vector<std::string>& paths, IProgress* progress) { OpenPaths(paths, progress); }));
    recordingTimer_.SetOwner(this, wid::kRecordingTimer);
    SetUpRecording();

    // The second layout pass places what was created after the first one: the three panels on the
    // right and the caption strip.
    wxSizeEvent laidOut(GetSize());
    OnSize(laidOut);
}

// The order matters. The sources of later events (timers, hot key, tray icon, notice) go first,
// then the documents are closed while the view, the services and the prompt still work, and last
// the program-wide objects lose their pointers into this window.
SplitAppFrame::~SplitAppFrame() {
    positionTimer_.Stop();
    recordingTimer_.Stop();
    hotKey_.reset();
    if (tray_) tray_->RemoveIcon();
    tray_.reset();
    if (balloon_) balloon_->Destroy();
    CloseAllDocuments(true);
    // The services outlive this window: closing a document later must not call into it.
    services_->SetRecordingLink({});
    // Documents that stay open must not reach for the view, which goes with this window.
    DocumentList& documents = wxGetApp().GetDocuments();
    // Index and count come from the program's list, which outlives the frame. Documents without a
    // view state are passed over.
    for (int i = 0; i < documents.Count(); ++i)
        if (GraphViewState* state = ViewStateOf(documents.At(i))) state->AttachView(nullptr);
    documents.SetViewStateFactory(nullptr);
    // Cleared after the documents are closed, so that questions asked during closing still find a
    // prompt, and before the member prompt_ is destroyed.
    wxGetApp().GetPrompt().SetTarget(nullptr);
    current_ = nullptr;
}

// Takes ownership. The program's prompt holds a bare pointer to the old object, which the
// assignment destroys, so the target has to be set again right after it.
void SplitAppFrame::SetUserPrompt(std::unique_ptr<IUserPrompt> prompt) {
    prompt_ = std::move(prompt);
    wxGetApp().GetPrompt().SetTarget(prompt_.get());
}

// Makes the buttons from the command table. A negative slot means that the command has no button.
// The order of buttons_ is the order on the screen: LayoutToolBar() places them one after another,
// and OnPaint() takes the last one as the right end of the row.
void SplitAppFrame::CreateToolBar() {
    stripLeft_ = skin::Bitmap("strip_left");
    stripRight_ = skin::Bitmap("strip_right");
    stripMiddle_ = skin::Bitmap("strip_middle");
    std::vector<const FrameCommand*> tools;
    for (const FrameCommand& command : Commands())
        if (command.button.slot >= 0) tools.push_back(&command);
    // Sorting by slot makes the place on the tool bar independent of the place in the table. The
    // sort is not stable, so two commands sharing a slot could come out in either order.
    std::sort(tools.begin(), tools.end(),
              [](const FrameCommand* a, const FrameCommand* b) { return a->button.slot < b->button.slot; });
    for (const FrameCommand* command : tools) {
        const CommandButton& spec = command->button;
        auto* button = new FlickFreeButton(this, command->id, wxNullBitmap, wxDefaultPosition, wxSize(spec.width, 54),
                                           wxBORDER_NONE, "button");
        SkinToolButton(button, spec.skin);
        button->SetToolTip(spec.tip);
        // Buttons and menu entries share the command id and the handler, so a command behaves the
        // same from both.
        Bind(wxEVT_BUTTON, &SplitAppFrame::OnCommand, this, command->id);
        buttons_.push_back(button);
    }
    // Created after the buttons, because LayoutToolBar() takes an existing volume control as the
    // sign that the tool bar is complete.
    volume_ = new VolumeCtrl(this, wid::kVolume, wxDefaultPosition, wxSize(100, 54), wxBORDER_NONE);
    volume_->SetValue(wxGetApp().GetSettings().GetVolume());
    LayoutToolBar();
}

void SplitAppFrame::CreateMenus() {
    // The menus are not a menu bar: the toolkit only shows the accelerators after the
    // tab, and the keys themselves go through the key filter. Its complaints about a
    // text it cannot read as an accelerator would only fill the debug log.
    wxLogNull quiet;
    // A vector rather than a map, so the menus appear in the order in which the command table
    // first names them, not in alphabetical order.
    std::vector<std::pair<std::string, wxMenu*>> menus;
    for (const FrameCommand& command : Commands()) {
        if (command.menu) {
            auto menu =
                std::find_if(menus.begin(), menus.end(), [&](const auto& m) { return m.first == command.menu; });
            // The first command naming a menu creates it, and later ones are appended to it even
            // if other menus' commands lie between them in the table.
            if (menu == menus.end()) menu = menus.insert(menus.end(), {command.menu, new wxMenu});
            if (command.flags & FrameCommand::kSeparatorBefore) menu->second->AppendSeparator();
            menu->second->Append(command.id, wxString::FromUTF8(command.text), wxEmptyString, wxITEM_NORMAL);
        }
        // Bound outside the menu test, so a command without a menu entry is still carried out when
        // a menu event with its id arrives.
        Bind(wxEVT_MENU, &SplitAppFrame::OnCommand, this, command.id);
        // Commands marked kNoRule get no update handler here, so OnUpdateUI() is not asked about
        // them through this binding.
        if (!(command.flags & FrameCommand::kNoRule))
            Bind(wxEVT_UPDATE_UI, &SplitAppFrame::OnUpdateUI, this, command.id);
    }
    for (const auto& [title, menu] : menus) caption_->AddMenu(menu, wxString::FromUTF8(title));
    Bind(wxEVT_BUTTON, &SplitAppFrame::OnCommand, this, wxID_HELP);
    Bind(wxEVT_UPDATE_UI, &SplitAppFrame::OnUpdateUI, this, kReservedIdFirst, kReservedIdLast);
}

// Turns the command table into the list for the key filter. A command with two keys gives two
// entries with the same id and flags, and one without keys gives none. Clearing first lets the
// list be built again without doubling it.
void SplitAppFrame::BuildShortcuts() {
    shortcuts_.clear();
    for (const FrameCommand& command : Commands()) {
        int flags = 0;
        if (command.flags & FrameCommand::kNotInTextFields) flags |= ShortcutEntry::kNotInTextFields;
        if (command.flags & FrameCommand::kNoRule) flags |= ShortcutEntry::kNoRule;
        for (const CommandKey& key : command.keys)
            shortcuts_.push_back({key.keyCode, key.modifiers, command.id, flags, key.modifierMask});
    }
}

// Returns null for a command that has no button, so the result needs a test before use.
FlickFreeButton* SplitAppFrame::GetToolButton(int id) const {
    for (FlickFreeButton* button : buttons_)
        if (button->GetId() == id) return button;
    return nullptr;
}

void SplitAppFrame::AfterStartup() { ShowDocumentInPanels(); }

// ---- layout and painting ---------------------------------------------------

void SplitAppFrame::LayoutToolBar() {
    if (!volume_) return;
    // The buttons sit side by side from 8 pixels after the strip's left part.
    int x = (stripLeft_.IsOk() ? stripLeft_.GetWidth() : 2) - 2 + 8;
    // The start is chosen so that the first button touches the left strip, which OnPaint() draws
    // at 6: a strip 10 pixels wide covers 6 to 15, and x begins at 10 - 2 + 8 = 16. Without the
    // bitmap x begins at 8.
    for (FlickFreeButton* button : buttons_) {
        button->Move(x, 25);
        x += button->GetSize().GetWidth();
    }
    volume_->Move(GetClientSize().GetWidth() - volume_->GetSize().GetWidth() - 16, 25);
}

// Also called by hand while the constructor is still building the window, which is why each part
// is tested before it is moved. A new child window needs the same test.
void SplitAppFrame::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (!view_) return;
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    // The splitter ends at w - 316, 8 pixels before the panels at w - 308. The panels are stacked
    // without gaps: 79 + 103 = 182 and 182 + 300 = 482. A change to a panel's height in the
    // constructor must be carried over here.
    splitter_->SetSize(8, 87, w - 324, h - 101);
    if (splitPanel_) splitPanel_->Move(w - 308, 79);
    if (tagBox_) tagBox_->Move(w - 308, 182);
    if (formatBox_) formatBox_->Move(w - 308, 482);
    LayoutToolBar();
    if (caption_) caption_->SetSize(w, 25);
    // The graph area has just changed size with the splitter, so the shown document's graph and
    // zoom are brought up to date. Other documents catch up in SwitchTo().
    if (current_) {
        current_->UpdateGraph(true);
        current_->ApplyZoom();
    }
    Refresh(true);
}

// The bevels around the panes are painted by the frame, not by the splitter, so a moved sash needs
// a repaint of the frame.
void SplitAppFrame::OnSashMoved(wxSplitterEvent& event) {
    Refresh(false);
    event.Skip();
}

// Paints from back to front: the gradient, the bevels, then the tool bar strips. The buffered DC
// shows the finished picture in one go and relies on the wxBG_STYLE_PAINT set in the constructor.
void SplitAppFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    struct Band {
        int from, to;
        wxColour first, second;
    };
    // With h = 610 mid is 311 and low is 518, so the bands end at 24, 311, 518, 598, 604 and 610.
    // Each band starts with the colour in which the one above ends, which hides the seams.
    const int mid = static_cast<int>(0.51 * h);
    const int low = static_cast<int>(0.85 * h);
    const Band bands[] = {
        {0, 24, skin::TitleTop(), skin::GradientTop()},
        {24, mid, skin::GradientTop(), skin::GradientMiddle()},
        {mid, low, skin::GradientMiddle(), skin::GradientBottom()},
        {low, h - 12, skin::GradientBottom(), skin::GradientBottom()},
        {h - 12, h - 6, skin::GradientBottom(), wxColour(5, 6, 8)},
        {h - 6, h, wxColour(5, 6, 8), wxColour(42, 51, 82)},
    };
    // In a very low window a band can come out empty or reversed (h = 40 gives mid = 20, above its
    // start at 24), and such a band is skipped.
    for (const Band& band : bands)
        if (band.to > band.from)
            dc.GradientFillLinear(wxRect(0, band.from, w, band.to - band.from), band.first, band.second, wxDOWN);

    PaintEditorFrame(dc);

    if (stripLeft_.IsOk()) dc.DrawBitmap(stripLeft_, 6, 25, true);
    if (stripMiddle_.IsOk() && stripRight_.IsOk() && !buttons_.empty()) {
        // The middle piece is tiled from the last button to the right piece. The last tile may run
        // past that point, so the right piece is drawn afterwards and covers the overlap.
        const int from = buttons_.back()->GetRect().GetRight() + 1;
        const int to = w - stripRight_.GetWidth() - 8;
        for (int x = from; x <= to; x += stripMiddle_.GetWidth()) dc.DrawBitmap(stripMiddle_, x, 25, true);
    }
    if (stripRight_.IsOk()) dc.DrawBitmap(stripRight_, w - stripRight_.GetWidth() - 9, 25, true);
}

// A bevel of two rings around each pane of the splitter: light two pixels outside,
// dark one pixel outside. Where the rings reach the sash the splitter covers them.
void SplitAppFrame::PaintEditorFrame(wxDC& dc) {
    if (!splitter_) return;
    const wxRect r = splitter_->GetRect();
    const int sash = splitter_->GetSashPosition();
    // With one pane the sash size counts as 0, and the loop below stops before the second
    // rectangle, whose values then mean nothing.
    const int sashSize = splitter_->IsSplit() ? splitter_->GetSashSize() : 0;
    const wxRect panes[] = {
        wxRect(r.x, r.y, r.width, splitter_->IsSplit() ? sash : r.height),
        wxRect(r.x, r.y + sash + sashSize, r.width, r.height - sash - sashSize),
    };
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int i = 0; i < (splitter_->IsSplit() ? 2 : 1); ++i) {
        const wxRect& pane = panes[i];
        if (pane.width <= 0 || pane.height <= 0) continue;
        dc.SetPen(wxPen(skin::BevelLight()));
        // The size grows by 4 because the ring lies 2 pixels outside on both sides. The dark ring
        // below, 1 pixel outside, grows by 2 in the same way.
        dc.DrawRectangle(pane.x - 2, pane.y - 2, pane.width + 4, pane.height + 4);
        dc.SetPen(wxPen(skin::BevelDark()));
        dc.DrawRectangle(pane.x - 1, pane.y - 1, pane.width + 2, pane.height + 2);
        // The inner ring ends at the sash with a point of the outer colour.
        dc.SetPen(wxPen(skin::BevelLight()));
        // The row of the dark ring that faces the sash: just under the upper pane, or just above
        // the lower one. The two points recolour that ring's corners.
        const int endY = i == 0 ? pane.y + pane.height : pane.y - 1;
        dc.DrawPoint(pane.x - 1, endY);
        dc.DrawPoint(pane.x + pane.width, endY);
    }
}

// ---- documents -------------------------------------------------------------

Document* SplitAppFrame::GetCurrentDocument() const { return current_ ? current_->GetDocument() : nullptr; }

// Stores what the user would lose by a switch: scroll position, cut lines, cursor, selection and
// tag texts. It leaves current_ as it is, so the caller goes on to SwitchTo(). Playback stops even
// when no document is current.
void SplitAppFrame::LeaveCurrentDocument() {
    if (player_.IsPlaying()) StopPlaying();
    if (!current_) return;
    current_->SetSavedViewStart(view_->GetViewStart());
    current_->SetSavedCutLines(view_->GetCutLines());
    current_->SetSavedCursor(static_cast<int64_t>(view_->GetCursorPosition()));
    int64_t start = 0, length = 0;
    view_->GetSelection(start, length);
    current_->SetSavedSelection(start, length);
    // Has to run while current_ is still the old document and before the panels are refilled, or
    // the edited texts would be lost or land in the wrong document.
    TakeOverTagFields();
}

// Makes the document current and restores what LeaveCurrentDocument() stored. It does not store
// the old document's state itself, so the caller must do that first. A null document changes
// nothing.
void SplitAppFrame::SwitchTo(Document* document) {
    GraphViewState* state = ViewStateOf(document);
    if (!state) return;
    // The sound output is made ready while the user looks at the document:
    // probing the sound system would otherwise delay the first Play by up to a second.
    player_.Preload();
    // The saved positions date from the last time the document was left. Restoring them for the
    // document already shown would throw back the user's cursor, selection and cut lines.
    if (state == current_) {
        view_->Enable(true);
        return;
    }
    current_ = state;
    state->AttachView(view_);
    // These switches are kept per document, so a document locked by LockEditing() is still locked
    // when the user comes back to it.
    view_->SetCursorEnabled(state->GetCursorEnabled());
    view_->SetSelectionEnabled(state->GetSelectionEnabled());
    view_->SetCutLinesEnabled(state->GetCutLinesEnabled());
    view_->SetContextMenuEnabled(state->GetContextMenuEnabled());
    state->ApplyZoom();
    view_->SetViewStart(state->GetSavedViewStart());
    view_->SetCutLines(state->GetSavedCutLines());
    state->UpdateGraph(true);
    view_->SetCursorPosition(static_cast<double>(state->GetSavedCursor()));
    view_->SetSelection(state->GetSavedSelectionStart(), state->GetSavedSelectionLength());
    // Comes after current_ is set: if selecting the row raises a selection event,
    // OnListItemSelected() finds the document already current and does not switch again.
    fileList_->SelectByDocument(document->GetId());
    ShowDocumentInPanels();
}

// Sets up a document's view state without making it current. The result is that of the first
// ApplyZoom() and does not tell whether a fitting zoom was chosen below.
bool SplitAppFrame::PrepareViewState(Document* document) {
    GraphViewState* state = ViewStateOf(document);
    if (!state) return false;
    state->AttachView(view_);
    const bool applied = state->ApplyZoom();
    view_->SetViewStart(0);
    const int width = view_->GetClientSize().GetWidth();
    // Guards the division, since a view that is not laid out yet can have no width.
    if (width > 0) {
        // Milliseconds per pixel that would fit the whole file into the view: 240000 ms over 800
        // pixels give 300, which becomes the zoom. 600000 ms give 750 and 5000 ms give 6, both
        // outside the limits, so the zoom stays. The unsigned cast keeps a duration above the
        // signed 32-bit range positive.
        const int64_t z = static_cast<int64_t>(static_cast<uint32_t>(document->GetInfo().durationMs)) / width;
        if (z > 10 && z < 400) state->SetZoom(static_cast<double>(z));
    }
    state->UpdateGraph(true);
    return applied;
}

// Copies the panel's texts into the current document. It does not mark the document as modified,
// which OnTagsEdited() does when the user types.
void SplitAppFrame::TakeOverTagFields() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    FormatInfo tags;
    tags.tagFile = document->GetInfo().tagFile;  // the panel edits the texts, not the file's other frames
    tags.replayGain = document->GetInfo().replayGain;
    const auto text = [this](FileTagBox::Field f) { return tagBox_->GetText(f).utf8_string(); };
    tags.track = text(FileTagBox::kTrack);
    tags.partOfSet = text(FileTagBox::kDisk);
    tags.bpm = text(FileTagBox::kBpm);
    tags.title = text(FileTagBox::kTitle);
    tags.artist = text(FileTagBox::kArtist);
    tags.album = text(FileTagBox::kAlbum);
    tags.year = text(FileTagBox::kYear);
    tags.genre = text(FileTagBox::kGenre);
    // The genre is taken both as text and in coded form, while ShowDocumentInPanels() puts back
    // the text alone.
    tags.genreCode = tagBox_->GetCodedGenre().utf8_string();
    tags.comment = text(FileTagBox::kComment);
    tags.composer = text(FileTagBox::kComposer);
    tags.publisher = text(FileTagBox::kPublisher);
    tags.copyright = text(FileTagBox::kCopyright);
    tags.url = text(FileTagBox::kUrl);
    document->CopyTags(tags);
}

// Rounds down to whole seconds and leaves out leading zero units: 3725000 ms gives "1h 2m 5s",
// 3600000 gives "1h 0m 0s", and 999 gives "0s".
wxString SplitAppFrame::FormatDuration(int64_t ms) {
    const int64_t h = ms / 3600000;
    const int64_t m = (ms - h * 3600000) / 60000;
    const int64_t s = (ms - h * 3600000 - m * 60000) / 1000;
    if (h > 0) return wxString::Format("%dh %dm %ds", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s));
    if (m > 0) return wxString::Format("%dm %ds", static_cast<int>(m), static_cast<int>(s));
    return wxString::Format("%ds", static_cast<int>(s));
}

// Fills the panels from the current document and overwrites what stands in the tag fields, so
// unsaved texts must be taken over first. Without a current document the panels are emptied.
void SplitAppFrame::ShowDocumentInPanels() {
    Document* document = GetCurrentDocument();
    if (!document) {
        tagBox_->ClearTags();
        tagBox_->Enable(false);
        formatBox_->Clear();
        return;
    }
    const FormatInfo& info = document->GetInfo();
    // Emptied for other kinds of document too, so the previous document's tags do not stay visible
    // in the disabled box.
    tagBox_->ClearTags();
    if (info.kind == kKindMpeg) {
        tagBox_->Enable(true);
        tagBox_->EnableTags(true);
        const auto u = [](const std::string& s) { return wxString::FromUTF8(s); };
        tagBox_->SetTrack(u(info.track));
        tagBox_->SetDisk(u(info.partOfSet));
        tagBox_->SetBpm(u(info.bpm));
        tagBox_->SetTitle(u(info.title));
        tagBox_->SetArtist(u(info.artist));
        tagBox_->SetAlbum(u(info.album));
        tagBox_->SetYear(u(info.year));
        tagBox_->SetComment(u(info.comment));
        tagBox_->SetComposer(u(info.composer));
        tagBox_->SetPublisher(u(info.publisher));
        tagBox_->SetGenre(u(info.genre));
        tagBox_->SetCopyright(u(info.copyright));
        tagBox_->SetUrl(u(info.url));
    } else {
        tagBox_->Enable(false);
    }
    UpdateRow();
}

// Updates the list row and the format box but leaves the tag fields alone, so it can be called
// while the user is typing in them.
void SplitAppFrame::UpdateRow() {
    Document* document = GetCurrentDocument();
    if (!document) return;
    const FormatInfo& info = document->GetInfo();
    fileList_->UpdateRow(info, fileList_->FindRow(document->GetId()));
    // A kind that is neither WAVE nor MPEG still gets its list row, but no format details.
    if (info.kind != kKindWave && info.kind != kKindMpeg) {
        formatBox_->Clear();
        return;
    }
    const bool wave = info.kind == kKindWave;
    formatBox_->SetFormat(wave
                              ? wxString("WAVE")
                              : wxString::Format("MPEG %s layer %d", wxString::FromUTF8(info.versionText), info.layer));
    formatBox_->SetSize(wxString::Format("%.1f MB", static_cast<double>(info.fileSize) / 1048576.0));
    // The cast through uint32_t treats the duration as unsigned, as PrepareViewState() does, so a
    // very long one does not show as negative.
    formatBox_->SetDuration(FormatDuration(static_cast<uint32_t>(info.durationMs)));
    // WAVE has its rate worked out from bytes per second: 176400 * 8 / 1000 gives 1411 kbps. The
    // 64-bit step keeps the multiplication from overflowing. For MPEG an average of -1 leaves the
    // number out.
    const int rate =
        wave ? static_cast<int>(static_cast<int64_t>(info.avgBytesPerSec) * 8 / 1000) : info.averageBitrate;
    wxString bitrate = rate == -1 ? wxString() : wxString::Format("%d kbps", rate);
    if (info.vbr) bitrate += " (VBR)";
    formatBox_->SetBitrate(bitrate);
    formatBox_->SetSampleRate(wxString::Format("%d Hz", info.sampleRate));
    if (wave)
        formatBox_->SetChannels(info.channels == 1   ? wxString("Mono")
                                : info.channels == 2 ? wxString("Stereo")
                                                     : wxString::Format("%d", info.channels));
    else
        formatBox_->SetChannels(wxString::FromUTF8(info.channelModeText));
    formatBox_->Refresh(false);
}

void SplitAppFrame::OnListItemSelected(wxListEvent& event) {
    // The row carries the document's id rather than its position, so the lookup does not depend on
    // the order of the rows. A document no longer in the list gives null and is ignored.
    Document* document = wxGetApp().GetDocuments().FindById(static_cast<int>(event.GetData()));
    if (document && document != GetCurrentDocument()) {
        LeaveCurrentDocument();
        SwitchTo(document);
    }
    event.Skip();
}

// Switches editing off or on in the view and in the stored state, since SwitchTo() sets the view
// from the stored state. Changing the view alone would be undone by the next switch.
void SplitAppFrame::LockEditing(bool lock) {
    if (!current_ || !view_) return;
    view_->SetCursorEnabled(!lock);
    view_->SetSelectionEnabled(!lock);
    view_->SetCutLinesEnabled(!lock);
    view_->SetContextMenuEnabled(!lock);
    tagBox_->EnableTags(!lock);
    if (lock) {
        current_->SetCursorEnabled(false);
        current_->SetSelectionEnabled(false);
        current_->SetCutLinesEnabled(false);
        current_->SetContextMenuEnabled(false);
        return;
    }
    // Locking marks the current document alone, but the user may have moved to another one since.
    // Unlocking therefore goes through the whole list.
    DocumentList& documents = wxGetApp().GetDocuments();
    for (int i = 0; i < documents.Count(); ++i)
        if (GraphViewState* state = ViewStateOf(documents.At(i))) {
            state->SetCursorEnabled(true);
            state->SetSelectionEnabled(true);
            state->SetCutLinesEnabled(true);
            state->SetContextMenuEnabled(true);
        }
}

// ---- program events --------------------------------------------------------

void SplitAppFrame::OnCloseDocumentEvent(wxCommandEvent& event) {
    // The event carries an id, not a pointer, so a document closed before the event arrives is not
    // found and nothing happens.
    if (Document* document = wxGetApp().GetDocuments().FindById(event.GetInt())) CloseDocument(document);
}

void SplitAppFrame::OnTagsEdited(wxCommandEvent&) {
    if (Document* document = GetCurrentDocument()) document->SetModified(true);
}

void SplitAppFrame::OnViewRefresh(wxCommandEvent& event) {
    if (current_) current_->UpdateGraph(true);
    event.Skip();
}

void SplitAppFrame::OnSeekPlayback(wxCommandEvent& event) {
    // A position of -1 is ignored, and so is a seek while nothing plays.
    if (player_.IsPlaying() && event.GetInt() != -1) player_.SetStartPosition(event.GetInt());
}

void SplitAppFrame::OnViewZoom(wxCommandEvent& event) {
    const bool in = event.GetExtraLong() != 0;
    // The wheel obeys the same rule as the zoom buttons, so it has no effect while the command is
    // disabled.
    if (IsCommandEnabled(in ? cmd::kZoomIn : cmd::kZoomOut)) Zoom(in, event.GetInt());
}

void SplitAppFrame::OnShowMainFrame(wxCommandEvent&) {
    Show(true);
    // Showing a hidden window does not undo its minimised state, so it is restored separately
    // before it is raised.
    if (IsIconized()) Iconize(false);
    Raise();
}

void SplitAppFrame::OnVolumeChanged(wxCommandEvent&) {
    const double value = volume_->GetValue();
    if (IsRecording()) {
        // While recording the control is the recording level.
        const int level = static_cast<int>(value * 100);
        wxGetApp().GetRecorder().SetLevel(level);
        AppSettings& settings = wxGetApp().GetSettings();
        // The settings are read whole, changed in one field and written back, so the other
        // recorder settings keep their values.
        RecorderSettings recorder = settings.GetRecorderSettings();
        recorder.recordLevel = level;
        settings.SetRecorderSettings(recorder);
        // Leaves before the playback lines, so moving the control during a recording changes
        // neither the player's volume nor the stored one.
        return;
    }
    player_.SetVolume(value);
    wxGetApp().GetSettings().SetVolume(value);
}
