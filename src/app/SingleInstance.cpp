// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "ui/Events.h"

wxConnectionBase* IPCClient::OnMakeConnection() { return new IPCConnection; }

IPCServer::IPCServer(wxWindow* mainWindow) : mainWindow_(mainWindow) {}

wxConnectionBase* IPCServer::OnAcceptConnection(const wxString& topic) {
    if (topic != SingleInstance::kTopic) return nullptr;
    auto* connection = new IPCConnection;
    if (wxWindow* window = mainWindow_) {
        // Queued: the window is shown in a later pass of the event loop, not inside
        // the IPC callback.
        wxCommandEvent show(EVT_SHOW_MAIN_FRAME, window->GetId());
        window->GetEventHandler()->AddPendingEvent(show);
    }
    return connection;
}
