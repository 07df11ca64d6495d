// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrayIcon.h"

#include <wx/menu.h>

#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RecordingController.h"
#include "view/panels/Skin.h"

// Shows one of two icons in the notification area and turns clicks on it into calls on the main
// window. A left click toggles recording directly, while a menu choice goes through OnMenu to the
// window. The menu reads the recording state from the window whenever it is built, but the icon
// changes only when SetIdle or SetRecording is called.
wxBEGIN_EVENT_TABLE(TrayIcon, wxTaskBarIcon)
    EVT_TASKBAR_LEFT_DOWN(TrayIcon::OnLeftDown)
    EVT_MENU(wxID_ANY, TrayIcon::OnMenu)
wxEND_EVENT_TABLE()

namespace {
wxIcon IconOf(const char* name) {
    wxIcon icon;
    const wxBitmap bitmap = skin::Bitmap(name);
    // Without a valid bitmap the icon stays empty instead of being copied from nothing.
    if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
    return icon;
}
}  // namespace

TrayIcon::TrayIcon(MainWindow* frame)
    : frame_(frame),
      idle_(IconOf("tray_idle")),
      recording_(IconOf("tray_recording")),
      showBitmap_(skin::Bitmap("menu_show")),
      startBitmap_(skin::Bitmap("menu_record_start")),
      stopBitmap_(skin::Bitmap("menu_record_stop")),
      preferencesBitmap_(skin::Bitmap("menu_preferences")),
      exitBitmap_(skin::Bitmap("menu_exit")) {}

void TrayIcon::SetIdle() { SetIcon(idle_, "Click to start recording"); }

void TrayIcon::SetRecording() { SetIcon(recording_, "Click to stop recording"); }

// The menu is allocated for the caller; the toolkit deletes the one it gets through
// CreatePopupMenu.
wxMenu* TrayIcon::BuildMenu() {
    const bool recording = frame_->Recording().IsRecording();
    auto* menu = new wxMenu;
    auto add = [menu](int id, const wxString& text, const wxBitmap& bitmap) {
        auto* item = new wxMenuItem(menu, id, text);
        if (bitmap.IsOk()) item->SetBitmap(bitmap);
        menu->Append(item);
        return item;
    };
    add(kShowEditorId, "Show Editor", showBitmap_);
    // Both states use the same command id, so only text and picture tell start from stop.
    add(cmd::kRecord, recording ? "Stop Recording\tCtrl+Alt+R" : "Start Recording\tCtrl+Alt+R",
        recording ? stopBitmap_ : startBitmap_);
    add(cmd::kPreferences, "Preferences", preferencesBitmap_)->Enable(!recording);
    menu->AppendSeparator();
    add(kExitId, "Exit", exitBitmap_);
    return menu;
}

void TrayIcon::OnLeftDown(wxTaskBarIconEvent&) { frame_->Recording().ToggleRecording(false, true); }

void TrayIcon::OnMenu(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kShowEditorId:
            frame_->ShowEditor();
            break;
        case cmd::kRecord:
        case cmd::kPreferences:
            frame_->RunCommand(event.GetId());
            break;
        case kExitId:
            // Forced: a close handler cannot veto this.
            frame_->Close(true);
            break;
        default:
            event.Skip();
    }
}
