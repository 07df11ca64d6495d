#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "engine/editing/Splitter.h"
#include "playback/Player.h"
#include "ui/Shortcuts.h"
#include "ui/mainwindow/FrameCommand.h"
#include "ui/mainwindow/UserDialogs.h"

class Document;
class DocumentServices;
class FileInfoBox;
class FileListCtrl;
class FileTagBox;
class FlickFreeButton;
class GlobalHotKey;
class TaskBarBaloon;
class TrayIcon;
class GraphView;
class GraphViewState;
class IProgress;
class SplitModeChecker;
class SplitWindow;
class VolumeCtrl;
class WindowTitle;
class wxListEvent;
class wxSplitterEvent;

// The main window: its skinned title bar and tool bar, the waveform view over the file
// list, the side panels, every user command and the switching between documents.
class SplitAppFrame : public wxFrame {
public:
    static constexpr int kWindowId = 238;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 594;
    // Ids 110..190 are kept for commands; those that no command uses are disabled.
    static constexpr int kReservedIdFirst = 110;
    static constexpr int kReservedIdLast = 190;

    SplitAppFrame(wxWindow* parent, const wxString& title);
    ~SplitAppFrame() override;

    // The shortcut keys that the application's key filter routes to this window.
    const ShortcutTable& GetShortcuts() const { return shortcuts_; }
    // The last step of start-up: fills the panels from the current document, or
    // clears and disables the tag box when there is none.
    void AfterStartup();

    // Where questions, messages and file dialogs go (tests put scripted ones in).
    void SetUserPrompt(std::unique_ptr<IUserPrompt> prompt);
    void SetFileDialogs(std::unique_ptr<IFileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }
    IUserPrompt& GetUserPrompt() { return *prompt_; }

    // ---- services used by the commands and by splitting, joining and recording ----
    // Opens each path in turn; a path that gives no document is reported and skipped.
    void OpenPaths(const std::vector<std::string>& paths, IProgress* progress);
    // Opens one file (or shows it when it is open already); null when it failed.
    Document* OpenFile(const std::string& path, IProgress* progress);
    // Asks to save a modified document, then closes it.
    void CloseDocument(Document* document);
    // Closes every document; with keepRecording, the one a running recording writes into stays.
    void CloseAllDocuments(bool keepRecording);
    // Saves a modified document, asking for a path when it has none.
    bool SaveDocument(Document* document);
    // The save-file dialog: the path chosen, empty on Cancel.
    std::string AskSavePath(const wxString& defaultName, const wxString& wildcard);
    // Locks the view and the tag box for a recording, or unlocks them after it.
    void LockEditing(bool lock);
    DocumentServices& GetDocumentServices() { return *services_; }

    // ---- document switching ----
    Document* GetCurrentDocument() const;
    GraphViewState* GetCurrent() const { return current_; }
    void SwitchTo(Document* document);
    void LeaveCurrentDocument();
    bool PrepareViewState(Document* document);
    void TakeOverTagFields();
    void ShowDocumentInPanels();
    // Refreshes the current document's file-list row and the format box.
    void UpdateRow();

    // ---- recording ----
    bool IsRecording() const;
    // Stops a running recording, else starts one; each way with or without the
    // notice in the corner of the screen (the hot key notes both, the tray icon the start).
    void ToggleRecording(bool stopNotice, bool startNotice);
    // Shows the window, restored and raised (the tray's "Show Editor").
    void ShowEditor();
    // The tray icon is shown while "CloseToTray" is on.
    void UpdateTrayIcon();
    TrayIcon* GetTrayIcon() const { return tray_.get(); }
    TaskBarBaloon* GetBalloon() const { return balloon_; }
    bool HasHotKey() const;
    // The preferences dialog, then its settings applied.
    void Preferences();

    // ---- commands ----
    // Every command of the window, one row each, in menu order.
    static const std::vector<FrameCommand>& Commands();
    // The row of a command id, or null.
    static const FrameCommand* FindCommand(int id);
    // Runs the enabling rule of a command as the toolkit would.
    bool IsCommandEnabled(int id);
    // Runs a command as its menu item, button or key does, if its rule allows it.
    bool RunCommand(int id);
    static wxString FormatDuration(int64_t ms);

    // ---- children ----
    GraphView* GetView() const { return view_; }
    SplitWindow* GetSplitter() const { return splitter_; }
    FileListCtrl* GetFileList() const { return fileList_; }
    SplitModeChecker* GetSplitPanel() const { return splitPanel_; }
    FileTagBox* GetTagBox() const { return tagBox_; }
    FileInfoBox* GetFormatBox() const { return formatBox_; }
    WindowTitle* GetCaption() const { return caption_; }
    VolumeCtrl* GetVolume() const { return volume_; }
    FlickFreeButton* GetToolButton(int id) const;
    Player& GetPlayer() { return player_; }
    bool IsPositionTimerRunning() const { return positionTimer_.IsRunning(); }

protected:
    ShortcutTable shortcuts_;

private:
    struct Selection {
        int64_t start = -1;
        int64_t length = 0;
        bool Empty() const { return start < 0 || length == 0; }
    };

    // The tool bar, the menus, the shortcut keys and the event bindings, from Commands().
    void SetUpRecording();
    void StartRecording(bool notice);
    void StopRecording(bool notice);
    void EndRecording();
    // Says, once, that Ctrl+Alt+R does not work here; false when it works or was said.
    bool TellHotKeyProblem();
    void SetRecordLook(bool recording);
    // Every document showing the recording grows to its current length.
    void FollowRecording();
    void OnRecordingTimer(wxTimerEvent&);
    void CreateToolBar();
    void CreateMenus();
    void BuildShortcuts();
    void LayoutToolBar();
    void PaintEditorFrame(wxDC& dc);

    bool HasDocument() const { return GetCurrentDocument() != nullptr; }
    Selection GetSelection() const;
    bool IsRecordingTarget() const;
    // The document uses the source a running recording writes.
    bool UsesRecording(const Document* document) const;
    bool HasNonEmptySelection() const;
    bool CommandRule(int id) const;
    void RefreshAfterEdit(bool setCursor, int64_t cursor, bool setSelection, int64_t selStart, int64_t selLength,
                          bool follow);
    void AskToSave(Document* document);
    void ShowMessage(const wxString& text, const wxString& caption = "Message");
    std::unique_ptr<class Progress> MakeProgress(const wxString& title, int64_t range, bool show = true);
    void StartPlaying();
    void StopPlaying();
    // Failures the player thread met (no sound output), shown once.
    void ShowPlayerMessages();
    friend class PlaybackAroundEdit;
    void SetPlayLook(bool playing);
    void MoveCursor(bool right, bool extend);
    int64_t PixelsToEnd() const;

    // Event handlers.
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent&);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSashMoved(wxSplitterEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnPositionTimer(wxTimerEvent&);
    void OnListItemSelected(wxListEvent& event);
    void OnCloseDocumentEvent(wxCommandEvent& event);
    void OnTagsEdited(wxCommandEvent& event);
    void OnViewRefresh(wxCommandEvent& event);
    void OnSeekPlayback(wxCommandEvent& event);
    void OnViewZoom(wxCommandEvent& event);
    void OnShowMainFrame(wxCommandEvent& event);
    void OnVolumeChanged(wxCommandEvent& event);
    // The split-mode panel's buttons (ids 51, 52, 53): cut lines by size, time or count.
    void OnSplitMode(wxCommandEvent& event);

    // The commands.
    void Open();
    void Save();
    void SaveAs();
    void CloseCurrent();
    void Undo(bool redo);
    void Delete();
    bool Copy();
    void Cut();
    void Paste();
    void Trim();
    void Fade(bool out);
    void Normalize();
    // Measures the loudness of the selection (or the document) and shows it.
    void MeasureLoudness();
    void Split();
    void Join();
    // Whether to open the files a split or a join wrote: the remembered answer, else,
    // when mayAsk, the user's, which is then remembered as the settings say.
    bool OpenResults(bool mayAsk);
    OpenDocumentHooks DocumentHooks();
    void Play();
    // About the view's centre, or about column anchorX when it is 0 or more.
    void Zoom(bool in, int anchorX = -1);
    void Help();
    void Support();
    void About();

    GraphViewState* current_ = nullptr;
    GraphView* view_ = nullptr;
    SplitWindow* splitter_ = nullptr;
    FileListCtrl* fileList_ = nullptr;
    SplitModeChecker* splitPanel_ = nullptr;
    FileTagBox* tagBox_ = nullptr;
    FileInfoBox* formatBox_ = nullptr;
    WindowTitle* caption_ = nullptr;
    std::vector<FlickFreeButton*> buttons_;  // left to right
    VolumeCtrl* volume_ = nullptr;
    Player player_;
    wxTimer positionTimer_;
    wxTimer recordingTimer_;
    wxBitmap stripLeft_, stripRight_, stripMiddle_;

    // The document made for the running recording, and where in the file it starts
    // (after the pre-recorded part): it has no segment until the file has audio.
    int recordingDocumentId_ = 0;
    int64_t recordingStart_ = 0;
    std::unique_ptr<TrayIcon> tray_;
    TaskBarBaloon* balloon_ = nullptr;  // a top-level window of its own, destroyed with this one
    std::unique_ptr<GlobalHotKey> hotKey_;
    bool hotKeyProblemTold_ = false;  // once per run, at the first recording
    std::unique_ptr<IUserPrompt> prompt_;
    DocumentServices* services_ = nullptr;  // the application's, in its engine
    std::unique_ptr<IFileDialogs> fileDialogs_;

    wxDECLARE_EVENT_TABLE();
};
