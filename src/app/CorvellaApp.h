// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/weakref.h>

#include "app/AppPrompt.h"
#include "engine/editing/Engine.h"
#include "platform/AppSettings.h"
#include "recording/RecorderEngine.h"
#include "ui/mainwindow/MainWindow.h"

class IPCServer;
class wxCmdLineParser;

// The application object: owns every application-wide object for the whole run,
// starts up, keeps one instance per desktop and routes shortcut keys to the main
// window. The main window is handed the shared objects when it is made (Parts()).
class CorvellaApp : public wxApp {
public:
    CorvellaApp();
    ~CorvellaApp() override;

    virtual AppSettings& GetSettings();
    // How engine objects ask questions and show failures (message boxes).
    AppPrompt& GetPrompt() { return prompt_; }
    // The editing engine; its parts by name below.
    Engine& GetEngine() { return engine_; }
    DocumentList& GetDocuments() { return engine_.documents; }
    SourceRegistry& GetSources() { return engine_.registry; }
    DocumentSaver& GetSaver() { return engine_.saver; }
    DocumentServices& GetServices() { return engine_.services; }
    FragmentProcessor& GetProcessor() { return engine_.processor; }
    ClipboardFile& GetClipboard() { return engine_.clipboard; }
    RecorderEngine& GetRecorder() { return recorder_; }
    // What the main window is made with.
    AppParts Parts() { return AppParts{engine_, GetSettings(), recorder_, prompt_}; }
    // The main window, or null before start-up and once it has been destroyed.
    MainWindow* GetMainWindow() const;
    IPCServer* GetIPCServer() const { return ipcServer_.get(); }
    // Stops pre-recording, hands the recorder the stored settings, stores what it
    // settled on (device and line it chose) and starts pre-recording when it is on.
    void ApplyRecorderSettings();

    // The silent switch was given and is honoured (closing to the tray is on).
    bool IsSilent() const { return silent_; }

    // The process's exit status when start-up ends the program: 0 after the usage
    // text was asked for or a running instance was asked to show itself, 2 after a
    // command-line error.
    int GetStartupExitCode() const { return startupExitCode_; }
    static constexpr int kExitUsageError = 2;

    // The command-line switches and the usage text they make.
    static void DescribeCommandLine(wxCmdLineParser& parser);
    // --version: prints the version and the licence and says true, or says false.
    static bool ShowVersionIfAsked(const wxCmdLineParser& parser);
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    bool OnCmdLineError(wxCmdLineParser& parser) override;
    bool OnInit() override;
    int FilterEvent(wxEvent& event) override;

protected:
    // Start-up steps that start-up runs in order; separate so tests can run pieces.
    // True when a running instance was found and asked to show its window.
    bool AskRunningInstance();
    void StartInstanceServer();
    void SetMainWindow(MainWindow* frame);

private:
    void OnQueryEndSession(wxCloseEvent& event);

    // Constructed in this order, destroyed in reverse. The engine asks its
    // questions through the prompt, so the prompt comes first and goes last.
    AppSettings settings_;
    AppPrompt prompt_;
    Engine engine_{prompt_};
    RecorderEngine recorder_;
    wxWeakRef<MainWindow> mainWindow_;  // not owned: the toolkit destroys it
    std::unique_ptr<IPCServer> ipcServer_;
    bool silent_ = false;

    int startupExitCode_ = 0;
    std::string instanceSocket_;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CorvellaApp);
