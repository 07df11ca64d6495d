// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/ipc.h>
#include <wx/weakref.h>
#include <wx/window.h>

// One instance per desktop: a start that finds a running instance asks it to show
// its main window and ends. On this platform the toolkit's IPC classes work over a
// Unix socket (platform/InstanceSocket.h).
struct SingleInstance {
    static constexpr const char* kService = "4784";
    static constexpr const char* kTopic = "Show Main Frame";
};

class IPCConnection : public wxConnection {
public:
    IPCConnection() = default;
};

class IPCClient : public wxClient {
public:
    wxConnectionBase* OnMakeConnection() override;
};

// Answers the show request by queueing EVT_SHOW_MAIN_FRAME to the main window.
class IPCServer : public wxServer {
public:
    // mainWindow is not owned; the server forgets it when it is destroyed.
    explicit IPCServer(wxWindow* mainWindow);
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override;

private:
    wxWeakRef<wxWindow> mainWindow_;
};
