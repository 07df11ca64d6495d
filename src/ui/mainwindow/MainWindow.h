// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>

#include "ui/Shortcuts.h"
#include "ui/mainwindow/FrameCommand.h"
#include "ui/mainwindow/UserDialogs.h"
#include "ui/mainwindow/WindowContext.h"

class CutLinesController;
class DocumentPanels;
class EditCommands;
class FileCommands;
class FileInfoBox;
class FileListCtrl;
class FileTagBox;
class FlickFreeButton;
class PlaybackController;
class Progress;
class RecordingController;
class SplitJoinController;
class SplitModeChecker;
class SplitWindow;
class VolumeCtrl;
class WaveformView;
class WindowTitle;
class wxSplitterEvent;

// The main window: its skinned title bar and tool bar, the waveform view over the file
// list and the side panels, built, laid out and painted here, and the table of its
// commands. What the commands do is in the controllers it owns: the document on show
// and its panels, the file and edit commands, playback, recording, splitting and joining, cut lines from
// silences, cue sheets and chapters.
class MainWindow : public wxFrame {
public:
    static constexpr int kWindowId = 238;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 594;
    // Ids 110..190 are kept for commands; those that no command uses are disabled.
    static constexpr int kReservedIdFirst = 110;
    static constexpr int kReservedIdLast = 190;

    MainWindow(const AppParts& app, wxWindow* parent, const wxString& title);
    ~MainWindow() override;

    // The shortcut keys that the application's key filter routes to this window.
    const ShortcutTable& GetShortcuts() const { return shortcuts_; }
    // The last step of start-up: fills the panels from the current document, or
    // clears and disables the tag box when there is none.
    void AfterStartup();

    // Where questions, messages and file dialogs go (tests put scripted ones in).
    void SetUserPrompt(std::unique_ptr<IUserPrompt> prompt) { prompt_.Replace(std::move(prompt)); }
    void SetFileDialogs(std::unique_ptr<IFileDialogs> dialogs) { dialogs_.Replace(std::move(dialogs)); }
    IUserPrompt& GetUserPrompt() { return prompt_; }

    // ---- the controllers ----
    DocumentPanels& Panels() { return *panels_; }
    const DocumentPanels& Panels() const { return *panels_; }
    FileCommands& Files() { return *files_; }
    EditCommands& Edits() { return *edits_; }
    PlaybackController& Playback() { return *playback_; }
    RecordingController& Recording() { return *recording_; }
    const RecordingController& Recording() const { return *recording_; }
    SplitJoinController& SplitJoin() { return *splitJoin_; }
    CutLinesController& CutLines() { return *cutLines_; }

    // ---- commands ----
    // Every command of the window, one row each, in menu order.
    static const std::vector<FrameCommand>& Commands();
    // The row of a command id, or null.
    static const FrameCommand* FindCommand(int id);
    // Runs the enabling rule of a command as the toolkit would.
    bool IsCommandEnabled(int id);
    // Runs a command as its menu item, button or key does, if its rule allows it.
    bool RunCommand(int id);

    // ---- what the controllers use of the window ----
    // A progress dialog over this window, centred on the screen.
    std::unique_ptr<Progress> MakeProgress(const wxString& title, int64_t range, bool show = true);
    // Shows the window, restored and raised (the tray's "Show Editor", the show request).
    void ShowEditor();

    // ---- children ----
    WaveformView* GetView() const { return view_; }
    SplitWindow* GetSplitter() const { return splitter_; }
    FileListCtrl* GetFileList() const { return fileList_; }
    SplitModeChecker* GetSplitPanel() const { return splitPanel_; }
    FileTagBox* GetTagBox() const { return tagBox_; }
    FileInfoBox* GetFormatBox() const { return formatBox_; }
    WindowTitle* GetCaption() const { return caption_; }
    VolumeCtrl* GetVolume() const { return volume_; }
    FlickFreeButton* GetToolButton(int id) const;

protected:
    ShortcutTable shortcuts_;

private:
    // The tool bar, the menus, the shortcut keys and the event bindings, from Commands().
    void CreateToolBar();
    void CreateMenus();
    void BuildShortcuts();
    void LayoutToolBar();
    void PaintEditorFrame(wxDC& dc);
    bool CommandRule(int id) const;
    void Help();
    void Support();
    void About();

    // Event handlers.
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSashMoved(wxSplitterEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnViewZoom(wxCommandEvent& event);
    void OnCloseDocumentEvent(wxCommandEvent& event);
    void OnShowMainFrame(wxCommandEvent&) { ShowEditor(); }
    void OnVolumeChanged(wxCommandEvent& event);

    WaveformView* view_ = nullptr;
    SplitWindow* splitter_ = nullptr;
    FileListCtrl* fileList_ = nullptr;
    SplitModeChecker* splitPanel_ = nullptr;
    FileTagBox* tagBox_ = nullptr;
    FileInfoBox* formatBox_ = nullptr;
    WindowTitle* caption_ = nullptr;
    std::vector<FlickFreeButton*> buttons_;  // left to right
    VolumeCtrl* volume_ = nullptr;
    wxBitmap stripLeft_, stripRight_, stripMiddle_;

    // The controllers hold on to these, so they come first and go last.
    AppParts app_;
    ReplaceablePrompt prompt_;
    ReplaceableFileDialogs dialogs_;
    WindowContext context_;
    std::unique_ptr<DocumentPanels> panels_;
    std::unique_ptr<PlaybackController> playback_;
    std::unique_ptr<RecordingController> recording_;
    std::unique_ptr<FileCommands> files_;
    std::unique_ptr<EditCommands> edits_;
    std::unique_ptr<SplitJoinController> splitJoin_;
    std::unique_ptr<CutLinesController> cutLines_;

    wxDECLARE_EVENT_TABLE();
};
