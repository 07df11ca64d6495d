// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: construction, layout and painting; its commands are in
// MainWindowCommands.cpp, what they do in the controllers it owns.
#include "ui/mainwindow/MainWindow.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/splitter.h>
#include <wx/taskbar.h>

#include "document/DocumentList.h"
#include "engine/editing/Engine.h"
#include "platform/AppSettings.h"
#include "ui/Events.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/CutLinesController.h"
#include "ui/mainwindow/DocumentPanels.h"
#include "ui/mainwindow/EditCommands.h"
#include "ui/mainwindow/FileCommands.h"
#include "ui/mainwindow/PlaybackController.h"
#include "ui/mainwindow/RecordingController.h"
#include "ui/mainwindow/SplitJoinController.h"
#include "view/Events.h"
#include "view/WaveformView.h"
#include "view/WaveformViewState.h"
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

// Builds the frame and its child windows, arranges them by fixed pixel offsets and paints the
// skinned background behind them. The constructor makes the controllers first, then the tool bar,
// the panes and the side panels, and last the menus, shortcut keys and drop target, which need the
// caption or the controllers. Menu items and buttons come from the command table and lead to
// OnCommand, while size, paint, close and volume events are handled here. OnSize, LayoutToolBar
// and OnPaint share hard-coded offsets, so a change in one has to be matched in the others.
wxBEGIN_EVENT_TABLE(MainWindow, wxFrame)
    EVT_SIZE(MainWindow::OnSize)
    EVT_PAINT(MainWindow::OnPaint)
    EVT_ERASE_BACKGROUND(MainWindow::OnEraseBackground)
    EVT_SPLITTER_SASH_POS_CHANGED(wid::kSplitter, MainWindow::OnSashMoved)
    EVT_CLOSE(MainWindow::OnCloseWindow)
    EVT_COMMAND(wid::kFileList, EVT_CLOSE_DOCUMENT, MainWindow::OnCloseDocumentEvent)
    EVT_COMMAND(MainWindow::kWindowId, EVT_SHOW_MAIN_FRAME, MainWindow::OnShowMainFrame)
    EVT_COMMAND(wid::kVolume, EVT_VOLUME_CHANGED, MainWindow::OnVolumeChanged)
wxEND_EVENT_TABLE()

namespace {
// The stem "open" gives tb_open_normal, tb_open_pressed, tb_open_disabled and tb_open_hover. The
// joined names are temporaries that last only until the SetButtonSkin call returns.
void SkinToolButton(FlickFreeButton* button, const std::string& stem) {
    const std::string base = "tb_" + stem + "_";
    SetButtonSkin(button, (base + "normal").c_str(), (base + "pressed").c_str(), (base + "disabled").c_str(),
                  (base + "hover").c_str());
}

}  // namespace

MainWindow::MainWindow(const AppParts& app, wxWindow* parent, const wxString& title)
    : app_(app),
      prompt_(std::make_unique<WxUserPrompt>(this)),
      dialogs_(std::make_unique<WxFileDialogs>(this)),
      context_{app.engine, app.settings, app.recorder, prompt_, dialogs_} {
    // The window has no system caption: the caption strip below draws one.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The base class was default-constructed, so the native window comes into being here, once the
    // background style is set. prompt_ and dialogs_ were given the window pointer earlier, but can
    // serve as a parent for dialogs only from now on.
    Create(parent, kWindowId, title, wxDefaultPosition, wxDefaultSize,
           wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCLOSE_BOX, "frame");

    SetSize(wxSize(kWidth, kHeight));
    SetMinSize(wxSize(kWidth, kHeight));
    wxIconBundle icons;
    for (const char* name : {"app_icon_16", "app_icon_32", "app_icon_48"}) {
        const wxBitmap bitmap = skin::Bitmap(name);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    if (!icons.IsEmpty()) SetIcons(icons);
    SetBackgroundColour(skin::Background());

    // Questions and failure texts of the engine (the saver, the services) come here too.
    app_.enginePrompt.SetTarget(&prompt_);
    // The controllers come before the child windows: OnSize asks panels_ for the current view as
    // soon as view_ exists, and the drop target takes its pointer from files_.
    panels_ = std::make_unique<DocumentPanels>(context_, *this);
    playback_ = std::make_unique<PlaybackController>(context_, *this);
    files_ = std::make_unique<FileCommands>(context_, *this);
    edits_ = std::make_unique<EditCommands>(context_, *this);
    splitJoin_ = std::make_unique<SplitJoinController>(context_, *this);
    cutLines_ = std::make_unique<CutLinesController>(context_, *this);
    recording_ = std::make_unique<RecordingController>(context_, *this);  // the tray icon, the notice, the hot key

    CreateToolBar();

    splitter_ = new SplitWindow(this, wid::kSplitter, wxPoint(8, 87), wxSize(0, 0));
    splitter_->SetBackgroundColour(skin::Background());
    view_ = new WaveformView(splitter_, wid::kView);
    view_->Reset();
    // The overview strip's zoom buttons, and Ctrl+wheel over the view.
    Bind(wxEVT_BUTTON, &MainWindow::OnCommand, this, cmd::kZoomIn, cmd::kZoomOut);
    Bind(EVT_VIEW_ZOOM, &MainWindow::OnViewZoom, this, wid::kView);
    fileList_ = new FileListCtrl(splitter_, wid::kFileList);
    // Gives the splitter, created 0 by 0, its real size before it is split, so that sash position
    // 250 falls inside it. The side panels and the caption do not exist yet and OnSize passes over
    // them; the second call at the end of the constructor places those.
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
    tagBox_->Enable(false);
    formatBox_ = new FileInfoBox(this, wid::kFormatBox, wxDefaultPosition, wxSize(299, 86));
    formatBox_->SetLabel(" &Format Info");
    formatBox_->SetBackgroundColour(skin::GradientBottom());
    formatBox_->SetForegroundColour(wxColour(209, 213, 223));

    caption_ = new WindowTitle(this, wxID_ANY, wxPoint(0, 0), wxSize(GetClientSize().GetWidth(), 25));
    // CreateMenus adds the menus to the caption, so caption_ has to exist by now.
    CreateMenus();
    BuildShortcuts();

    // The window owns the drop target, and the lambda only borrows this pointer. Should files_
    // ever be replaced during the window's life, the drop target has to be set again.
    FileCommands* files = files_.get();
    SetDropTarget(new FilesDnD(this, [files](const std::vector<std::string>& paths, IProgress* progress) {
        files->OpenPaths(paths, progress);
    }));

    wxSizeEvent laidOut(GetSize());
    OnSize(laidOut);
}

// What stays open (a running recording's document) no longer reaches this window once
// the controllers go: the recording controller unlinks itself from the services, the
// panels detach the view.
MainWindow::~MainWindow() {
    playback_->Shutdown();
    recording_->Shutdown();
    files_->CloseAllDocuments(true);
    // Comes last because closing documents can still raise questions through the engine's prompt.
    // It cannot be left out: prompt_ is a member and goes with the window, and the engine would
    // keep a pointer to it.
    app_.enginePrompt.SetTarget(nullptr);
}

void MainWindow::CreateToolBar() {
    stripLeft_ = skin::Bitmap("strip_left");
    stripRight_ = skin::Bitmap("strip_right");
    stripMiddle_ = skin::Bitmap("strip_middle");
    std::vector<const FrameCommand*> tools;
    for (const FrameCommand& command : Commands())
        if (command.button.slot >= 0) tools.push_back(&command);
    // Slots, not table rows, decide the order: Fade In comes first in the table with slot 9, Fade
    // Out follows with slot 8, and the sort puts Fade Out on the left. LayoutToolBar and OnPaint
    // rely on buttons_ keeping this order.
    std::sort(tools.begin(), tools.end(),
              [](const FrameCommand* a, const FrameCommand* b) { return a->button.slot < b->button.slot; });
    for (const FrameCommand* command : tools) {
        const CommandButton& spec = command->button;
        auto* button = new FlickFreeButton(this, command->id, wxNullBitmap, wxDefaultPosition, wxSize(spec.width, 54),
                                           wxBORDER_NONE, "button");
        // A row with a slot needs a skin too: the null default cannot be turned into the
        // std::string taken here.
        SkinToolButton(button, spec.skin);
        button->SetToolTip(spec.tip);
        Bind(wxEVT_BUTTON, &MainWindow::OnCommand, this, command->id);
        buttons_.push_back(button);
    }
    volume_ = new VolumeCtrl(this, wid::kVolume, wxDefaultPosition, wxSize(100, 54), wxBORDER_NONE);
    volume_->SetValue(app_.settings.GetVolume());
    LayoutToolBar();
}

void MainWindow::CreateMenus() {
    // The menus are not a menu bar: the toolkit only shows the accelerators after the
    // tab, and the keys themselves go through the key filter. Its complaints about a
    // text it cannot read as an accelerator would only fill the debug log.
    wxLogNull quiet;
    // A vector of pairs keeps the menus in the order in which the table first names them: File,
    // Edit, View, Help. A map would sort them by title.
    std::vector<std::pair<std::string, wxMenu*>> menus;
    for (const FrameCommand& command : Commands()) {
        if (command.menu) {
            auto menu =
                std::find_if(menus.begin(), menus.end(), [&](const auto& m) { return m.first == command.menu; });
            if (menu == menus.end()) menu = menus.insert(menus.end(), {command.menu, new wxMenu});
            if (command.flags & FrameCommand::kSeparatorBefore) menu->second->AppendSeparator();
            menu->second->Append(command.id, wxString::FromUTF8(command.text), wxEmptyString, wxITEM_NORMAL);
        }
        // Bound for rows without a menu item as well, because RunCommand also sends a menu event.
        Bind(wxEVT_MENU, &MainWindow::OnCommand, this, command.id);
        // Without this binding no rule is asked for the row, and IsCommandEnabled takes an
        // unanswered query as enabled.
        if (!(command.flags & FrameCommand::kNoRule)) Bind(wxEVT_UPDATE_UI, &MainWindow::OnUpdateUI, this, command.id);
    }
    for (const auto& [title, menu] : menus) caption_->AddMenu(menu, wxString::FromUTF8(title));
    Bind(wxEVT_BUTTON, &MainWindow::OnCommand, this, wxID_HELP);
    // Covers the whole reserved block, so that ids without a row reach CommandRule too and come
    // out disabled.
    Bind(wxEVT_UPDATE_UI, &MainWindow::OnUpdateUI, this, kReservedIdFirst, kReservedIdLast);
}

void MainWindow::BuildShortcuts() {
    shortcuts_.clear();
    for (const FrameCommand& command : Commands()) {
        // The table and the key filter have separate flag sets, so the two flags that matter for
        // keys are translated one by one. Each key becomes an entry of its own: Zoom in, with
        // three keys, gives three entries with the same id and flags.
        int flags = 0;
        if (command.flags & FrameCommand::kNotInTextFields) flags |= ShortcutEntry::kNotInTextFields;
        if (command.flags & FrameCommand::kNoRule) flags |= ShortcutEntry::kNoRule;
        for (const CommandKey& key : command.keys)
            shortcuts_.push_back({key.keyCode, key.modifiers, command.id, flags, key.modifierMask});
    }
}

FlickFreeButton* MainWindow::GetToolButton(int id) const {
    for (FlickFreeButton* button : buttons_)
        if (button->GetId() == id) return button;
    return nullptr;
}

void MainWindow::AfterStartup() { panels_->ShowDocumentInPanels(); }

// ---- layout and painting ---------------------------------------------------

void MainWindow::LayoutToolBar() {
    // The volume control is created after the buttons, so a null one means the tool bar is not
    // complete yet.
    if (!volume_) return;
    // The buttons sit side by side from 8 pixels after the strip's left part.
    int x = (stripLeft_.IsOk() ? stripLeft_.GetWidth() : 2) - 2 + 8;
    // A left part 10 pixels wide is painted over x 6 to 15, and the first button then starts at 10
    // - 2 + 8 = 16, right at its edge. Without the bitmap the buttons start at 8.
    for (FlickFreeButton* button : buttons_) {
        button->Move(x, 25);
        x += button->GetSize().GetWidth();
    }
    volume_->Move(GetClientSize().GetWidth() - volume_->GetSize().GetWidth() - 16, 25);
}

void MainWindow::OnSize(wxSizeEvent& event) {
    event.Skip();
    // Size events can arrive while the constructor is still at work, before there is anything to
    // arrange.
    if (!view_) return;
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    splitter_->SetSize(8, 87, w - 324, h - 101);
    // The fixed heights set in the constructor make the panels meet: 79 + 103 = 182 for the tag
    // box and 182 + 300 = 482 for the format box. The splitter ends at w - 316, which leaves 8
    // pixels before this column.
    if (splitPanel_) splitPanel_->Move(w - 308, 79);
    if (tagBox_) tagBox_->Move(w - 308, 182);
    if (formatBox_) formatBox_->Move(w - 308, 482);
    LayoutToolBar();
    if (caption_) caption_->SetSize(w, 25);
    if (WaveformViewState* current = panels_ ? panels_->GetCurrent() : nullptr) {
        current->UpdateGraph(true);
        current->ApplyZoom();
    }
    // The gradient bands are computed from the height, so a resize changes the background
    // everywhere, not just in the newly exposed area.
    Refresh(true);
}

void MainWindow::OnSashMoved(wxSplitterEvent& event) {
    // The bevels around the panes are painted by this window, not by the splitter, and have to
    // follow the sash.
    Refresh(false);
    event.Skip();
}

void MainWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();
    struct Band {
        int from, to;
        wxColour first, second;
    };
    // For a height of 594 these are 302 and 504. Each band starts where the one before ends, so
    // together they cover the client area, which matters because OnEraseBackground does nothing.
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
    // In a very low window bands can turn negative and are skipped: at height 50, low is 42 but h
    // - 12 is 38.
    for (const Band& band : bands)
        if (band.to > band.from)
            dc.GradientFillLinear(wxRect(0, band.from, w, band.to - band.from), band.first, band.second, wxDOWN);

    PaintEditorFrame(dc);

    if (stripLeft_.IsOk()) dc.DrawBitmap(stripLeft_, 6, 25, true);
    if (stripMiddle_.IsOk() && stripRight_.IsOk() && !buttons_.empty()) {
        // GetRight is the last column inside the button, hence the + 1. The final tile may run
        // past its end; the right part is drawn afterwards, over it.
        const int from = buttons_.back()->GetRect().GetRight() + 1;
        const int to = w - stripRight_.GetWidth() - 8;
        for (int x = from; x <= to; x += stripMiddle_.GetWidth()) dc.DrawBitmap(stripMiddle_, x, 25, true);
    }
    if (stripRight_.IsOk()) dc.DrawBitmap(stripRight_, w - stripRight_.GetWidth() - 9, 25, true);
}

// A bevel of two rings around each pane of the splitter: light two pixels outside,
// dark one pixel outside. Where the rings reach the sash the splitter covers them.
void MainWindow::PaintEditorFrame(wxDC& dc) {
    if (!splitter_) return;
    const wxRect r = splitter_->GetRect();
    const int sash = splitter_->GetSashPosition();
    const int sashSize = splitter_->IsSplit() ? splitter_->GetSashSize() : 0;
    // With the splitter at y 87, 493 high, the sash at 250 and 5 thick, the upper pane covers rows
    // 87 to 336 and the lower one starts at 342 with a height of 238. Unsplit, the first rectangle
    // takes the full height and the second is not used.
    const wxRect panes[] = {
        wxRect(r.x, r.y, r.width, splitter_->IsSplit() ? sash : r.height),
        wxRect(r.x, r.y + sash + sashSize, r.width, r.height - sash - sashSize),
    };
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int i = 0; i < (splitter_->IsSplit() ? 2 : 1); ++i) {
        const wxRect& pane = panes[i];
        if (pane.width <= 0 || pane.height <= 0) continue;
        dc.SetPen(wxPen(skin::BevelLight()));
        dc.DrawRectangle(pane.x - 2, pane.y - 2, pane.width + 4, pane.height + 4);
        dc.SetPen(wxPen(skin::BevelDark()));
        dc.DrawRectangle(pane.x - 1, pane.y - 1, pane.width + 2, pane.height + 2);
        // The inner ring ends at the sash with a point of the outer colour.
        dc.SetPen(wxPen(skin::BevelLight()));
        // This is the row of the dark ring that faces the sash: just below the upper pane, just
        // above the lower one. The two points recolour the ring's corners there.
        const int endY = i == 0 ? pane.y + pane.height : pane.y - 1;
        dc.DrawPoint(pane.x - 1, endY);
        dc.DrawPoint(pane.x + pane.width, endY);
    }
}

// Undoes both ways in which OnCloseWindow can put the window away, hidden or minimized.
void MainWindow::ShowEditor() {
    Show(true);
    if (IsIconized()) Iconize(false);
    Raise();
}

// The caller owns the dialog and has to release it before this window goes, since a parent window
// destroys the children it still has. With show false it stays hidden until the caller shows it.
std::unique_ptr<Progress> MainWindow::MakeProgress(const wxString& title, int64_t range, bool show) {
    auto progress =
        std::make_unique<Progress>(this, wxID_ANY, title, range, wxDefaultPosition, wxSize(268, 23), 0, "panel");
    progress->CentreOnScreen();
    if (show) progress->Show();
    return progress;
}

void MainWindow::OnCloseWindow(wxCloseEvent& event) {
    // File > Exit calls Close(true), which cannot be vetoed, so it ends the window even when
    // closing to the tray is switched on.
    if (event.CanVeto() && app_.settings.GetCloseToTray()) {
        // Without a notification area there would be no icon to bring a hidden
        // window back: it is minimized instead.
        if (wxTaskBarIcon::IsAvailable())
            Show(false);
        else
            Iconize(true);
        files_->CloseAllDocuments(true);
        // The window lives on after the veto, so the panel would otherwise keep its modes until
        // the next time it is shown.
        splitPanel_->ResetModes();
        event.Veto();
        return;
    }
    // Documents are offered for saving here, while the window is whole; the
    // destructor closes whatever is left.
    files_->CloseAllDocuments(true);
    event.Skip();
}

void MainWindow::OnCloseDocumentEvent(wxCommandEvent& event) {
    // The event carries a document's id, not a pointer; when the lookup gives null, nothing is
    // closed.
    if (Document* document = app_.engine.documents.FindById(event.GetInt())) files_->CloseDocument(document);
}

void MainWindow::OnVolumeChanged(wxCommandEvent&) {
    const double value = volume_->GetValue();
    if (recording_->IsRecording()) {
        // While recording the control is the recording level.
        recording_->SetLevel(value);
        return;
    }
    // Reached only when not recording, so a recording level never overwrites the stored volume
    // that CreateToolBar reads at the next start.
    playback_->SetVolume(value);
    app_.settings.SetVolume(value);
}
