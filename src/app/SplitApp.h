#pragma once
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/weakref.h>

#include "app/AppPrompt.h"
#include "document/DocumentList.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/formats/SourceRegistry.h"
#include "platform/AppSettings.h"
#include "recording/RecorderEngine.h"
#include "ui/mainwindow/SplitAppFrame.h"

class IPCServer;
class wxCmdLineParser;

// The application object: owns every application-wide object for the whole run,
// starts up, keeps one instance per desktop and routes shortcut keys to the main
// window. Everything else reaches the shared objects through wxGetApp().
class SplitApp : public wxApp {
public:
    SplitApp();
    ~SplitApp() override;

    virtual AppSettings& GetSettings();
    // How engine objects ask questions and show failures (message boxes).
    AppPrompt& GetPrompt() { return prompt_; }
    DocumentList& GetDocuments() { return documents_; }
    SourceRegistry& GetSources() { return sources_; }
    DocumentSaver& GetSaver() { return saver_; }
    RecorderEngine& GetRecorder() { return recorder_; }
    FragmentProcessor& GetProcessor() { return processor_; }
    // The main window, or null before start-up and once it has been destroyed.
    SplitAppFrame* GetMainWindow() const;
    ClipboardFile& GetClipboard() { return clipboard_; }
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
    void SetMainWindow(SplitAppFrame* frame);

private:
    void OnQueryEndSession(wxCloseEvent& event);

    // Constructed in this order, destroyed in reverse. The document list keeps a
    // reference to the source registry, so the registry comes first and goes last.
    AppSettings settings_;
    AppPrompt prompt_;
    SourceRegistry sources_;
    DocumentList documents_{sources_};
    DocumentSaver saver_{documents_, sources_, prompt_};
    RecorderEngine recorder_;
    FragmentProcessor processor_{saver_, sources_};
    wxWeakRef<SplitAppFrame> mainWindow_;  // not owned: the toolkit destroys it
    ClipboardFile clipboard_;
    std::unique_ptr<IPCServer> ipcServer_;
    bool silent_ = false;

    int startupExitCode_ = 0;
    std::string instanceSocket_;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(SplitApp);
