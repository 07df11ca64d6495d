// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CorvellaApp.h"

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include <cstdio>

#include "app/KeyFilter.h"
#include "app/SingleInstance.h"
#include "engine/common/ProgramVersion.h"
#include "platform/Browser.h"
#include "platform/InstanceSocket.h"
#include "platform/WebAddresses.h"
#include "ui/mainwindow/RecordingController.h"

wxBEGIN_EVENT_TABLE(CorvellaApp, wxApp)
    EVT_QUERY_END_SESSION(CorvellaApp::OnQueryEndSession)
wxEND_EVENT_TABLE()

CorvellaApp::CorvellaApp() = default;

// Members go in reverse order of construction: the IPC server first, the settings last.
// Documents are closed before, when the main window is destroyed.
CorvellaApp::~CorvellaApp() = default;

AppSettings& CorvellaApp::GetSettings() { return settings_; }

MainWindow* CorvellaApp::GetMainWindow() const { return mainWindow_.get(); }

void CorvellaApp::SetMainWindow(MainWindow* frame) { mainWindow_ = frame; }

void CorvellaApp::OnInitCmdLine(wxCmdLineParser& parser) { DescribeCommandLine(parser); }

void CorvellaApp::DescribeCommandLine(wxCmdLineParser& parser) {
    static const wxCmdLineEntryDesc kCommandLine[] = {
        {wxCMD_LINE_SWITCH, "h", "help", "displays help on the command line parameters", wxCMD_LINE_VAL_NONE,
         wxCMD_LINE_OPTION_HELP},
        {wxCMD_LINE_SWITCH, "s", "silent", "disables the GUI", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_SWITCH, nullptr, "version", "shows the version and the licence", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(kCommandLine);
    parser.SetSwitchChars("-");
}

bool CorvellaApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (ShowVersionIfAsked(parser)) {
        startupExitCode_ = 0;
        return false;  // start-up ends, nothing opened
    }
    silent_ = parser.Found("s");
    return true;
}

bool CorvellaApp::ShowVersionIfAsked(const wxCmdLineParser& parser) {
    if (!parser.Found("version")) return false;
    std::fputs(VersionText("corvella").c_str(), stdout);
    std::fflush(stdout);
    return true;
}

bool CorvellaApp::OnCmdLineHelp(wxCmdLineParser& parser) {
    startupExitCode_ = 0;
    return wxApp::OnCmdLineHelp(parser);  // the usage text; start-up ends
}

bool CorvellaApp::OnCmdLineError(wxCmdLineParser& parser) {
    startupExitCode_ = kExitUsageError;
    return wxApp::OnCmdLineError(parser);  // the usage text; start-up ends
}

bool CorvellaApp::AskRunningInstance() {
    instanceSocket_ = InstanceSocketPath(SingleInstance::kService);
    if (instanceSocket_.empty()) return false;
    IPCClient client;
    wxConnectionBase* connection =
        client.MakeConnection(wxGetHostName(), wxString::FromUTF8(instanceSocket_), SingleInstance::kTopic);
    if (connection) {
        connection->Disconnect();
        delete connection;
        return true;
    }
    // Nobody answered: a socket left by an instance that crashed must not keep
    // this one from becoming the running instance.
    RemoveStaleInstanceSocket(instanceSocket_);
    return false;
}

void CorvellaApp::StartInstanceServer() {
    // Another instance that started meanwhile keeps its socket; this one then runs
    // without a server, as when creating it fails.
    if (instanceSocket_.empty() || InstanceSocketAnswers(instanceSocket_)) return;
    auto server = std::make_unique<IPCServer>(GetMainWindow());
    if (server->Create(wxString::FromUTF8(instanceSocket_))) ipcServer_ = std::move(server);
}

bool CorvellaApp::OnInit() {
    if (!wxApp::OnInit()) return false;  // parses the command line
    wxLog::EnableLogging(false);
    wxImage::AddHandler(new wxPNGHandler);
    SetAppName("Corvella");
    SetVendorName("Corvella");

    AppSettings& settings = GetSettings();
    settings.Load();  // missing values take their defaults

    if (AskRunningInstance()) {
        startupExitCode_ = 0;
        return false;
    }

    if (settings.IsFirstStart()) OpenInBrowser(WebAddresses::kThankYou);

    silent_ = silent_ && settings.GetCloseToTray();

    auto* frame = new MainWindow(Parts(), nullptr, "Corvella");
    SetMainWindow(frame);
    frame->Centre(wxBOTH);
    if (!silent_) {
        frame->Show(true);
    } else if (!wxTaskBarIcon::IsAvailable()) {
        // Without a notification area a hidden window could never be brought back.
        frame->Show(true);
        frame->Iconize(true);
    }
    frame->AfterStartup();

    StartInstanceServer();

    ApplyRecorderSettings();
    const std::string encoderError = recorder_.EncoderError();
    if (!encoderError.empty()) wxMessageBox(wxString::FromUTF8(encoderError), "Message", wxOK | wxCENTRE, frame);
    return true;
}

void CorvellaApp::ApplyRecorderSettings() { RecordingController::ApplyRecorderSettings(settings_, recorder_); }

int CorvellaApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() != wxEVT_KEY_DOWN) return wxApp::FilterEvent(event);
    MainWindow* frame = GetMainWindow();
    if (!frame) return wxApp::FilterEvent(event);
    int result = KeyFilter::Filter(event, frame, frame->GetShortcuts(), wxWindow::FindFocus());
    return result == -1 ? wxApp::FilterEvent(event) : result;
}

void CorvellaApp::OnQueryEndSession(wxCloseEvent& WXUNUSED(event)) {
    // Log-off or shut-down: the close flow runs without the tray option.
    if (MainWindow* frame = GetMainWindow()) frame->Close(true);
    mainWindow_ = nullptr;
}
