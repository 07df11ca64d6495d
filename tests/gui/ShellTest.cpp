// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include "GuiTest.h"
#include "TestSupport.h"
#include "app/KeyFilter.h"
#include "app/SingleInstance.h"
#include "platform/Browser.h"
#include "platform/InstanceSocket.h"
#include "ui/Events.h"
#include "ui/mainwindow/MainWindow.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Exercises the program's shell within one process: shortcut routing, showing and closing the main
// window, the single-instance server and its socket, the choice of a browser and the forwarding of
// prompts. The window tests put a frame on the heap, hand it made-up events, pump the event loop
// where delivery is deferred, and destroy the frame before they return. They share the application
// object behind guitest::App(), so settings, the main window pointer and the prompt target outlive
// a single test. Folders and environment variables are replaced through TempDir and ScopedEnv
// objects that last only for a scope.
enum : int { kSave = 61, kClose = 114, kCloseAll = 115, kDelete = 37, kLeft = 900, kOpen = 0, kZoomIn = 1 };

// A main window with a few shortcut keys whose rules and commands are recorded.
class KeyFrame : public MainWindow {
public:
    KeyFrame() : MainWindow(guitest::App().Parts(), nullptr, "Corvella") {
        // The two plus entries name wxMOD_CONTROL as a fifth value; in the table test they still
        // match with Shift held but not with Ctrl. kOpen has the id 0, which makes sure that a
        // command numbered zero is routed like the others.
        shortcuts_ = {
            {'S', wxMOD_CONTROL, kSave},
            {'W', wxMOD_CONTROL, kClose},
            {'W', wxMOD_CONTROL | wxMOD_ALT, kCloseAll},
            {'O', wxMOD_CONTROL, kOpen},
            {WXK_DELETE, wxMOD_NONE, kDelete, ShortcutEntry::kNotInTextFields},
            {WXK_LEFT, wxMOD_NONE, kLeft, ShortcutEntry::kNotInTextFields | ShortcutEntry::kNoRule},
            {'+', wxMOD_NONE, kZoomIn, ShortcutEntry::kNotInTextFields, wxMOD_CONTROL},
            {WXK_NUMPAD_ADD, wxMOD_NONE, kZoomIn, ShortcutEntry::kNotInTextFields, wxMOD_CONTROL},
        };
        panel = new wxPanel(this);
        text = new wxTextCtrl(panel, wxID_ANY);
        combo = new wxComboBox(panel, wxID_ANY);
        // Bound after the base constructor and without Skip, so these handlers take the events
        // ahead of those MainWindow has for itself. The id is recorded before the answer is given,
        // so a rule that disables its command still shows up in rules.
        Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
            rules.push_back(e.GetId());
            // Without a call to Enable the event counts as handled, yet carries no decision about
            // the enabled state.
            if (e.GetId() == ruleless) return;  // decides nothing
            e.Enable(enabled);
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
    }
    wxPanel* panel;
    wxTextCtrl* text;
    wxComboBox* combo;
    bool enabled = true;
    // No shortcut above uses the id -1, so unless a test changes this, each rule answers with
    // enabled.
    int ruleless = -1;
    std::vector<int> rules, commands;
};

// Tests the modifier mask bit by bit: wxMOD_CONTROL | wxMOD_SHIFT sets both states, wxMOD_NONE
// clears all three. The key code is stored as given, so a lower-case 's' stays lower case for the
// filter to deal with.
wxKeyEvent Key(int code, int modifiers, wxEventType type = wxEVT_KEY_DOWN) {
    wxKeyEvent key(type);
    key.m_keyCode = code;
    key.SetControlDown(modifiers & wxMOD_CONTROL);
    key.SetAltDown(modifiers & wxMOD_ALT);
    key.SetShiftDown(modifiers & wxMOD_SHIFT);
    return key;
}

}  // namespace

// Each row gives a key, a focused control and the rule's answer, and expects a result and the
// events that reached the frame. A result of 1 means the key was consumed and -1 that it goes on
// to the window. A disabled command still consumes its key: Ctrl+S with the rule off gives 1, one
// rule and no command.
TEST(KeyFilter, RoutesShortcutsThroughTheirRules) {
    auto* frame = new KeyFrame;
    struct Case {
        const char* what;
        int code, modifiers;
        int focus;  // 0 panel, 1 text, 2 combo
        // Has no effect for a shortcut marked kNoRule: the Left row sets this to false and its
        // command runs all the same, with no rule asked.
        bool ruleEnables;
        int expectResult;
        std::vector<int> rules, commands;
    } cases[] = {
        {"Ctrl+S", 'S', wxMOD_CONTROL, 0, true, 1, {kSave}, {kSave}},
        {"Ctrl+S, rule disables", 'S', wxMOD_CONTROL, 0, false, 1, {kSave}, {}},
        {"Ctrl+Shift+S", 'S', wxMOD_CONTROL | wxMOD_SHIFT, 0, true, 1, {kSave}, {kSave}},
        {"lower-case code", 's', wxMOD_CONTROL, 0, true, 1, {kSave}, {kSave}},
        {"S alone", 'S', wxMOD_NONE, 0, true, -1, {}, {}},
        {"Ctrl+W", 'W', wxMOD_CONTROL, 0, true, 1, {kClose}, {kClose}},
        {"Ctrl+Alt+W", 'W', wxMOD_CONTROL | wxMOD_ALT, 0, true, 1, {kCloseAll}, {kCloseAll}},
        {"Delete", WXK_DELETE, wxMOD_NONE, 0, true, 1, {kDelete}, {kDelete}},
        {"Delete in a text field", WXK_DELETE, wxMOD_NONE, 1, true, -1, {}, {}},
        {"Delete in a combo box", WXK_DELETE, wxMOD_NONE, 2, true, -1, {}, {}},
        {"Ctrl+O in a text field", 'O', wxMOD_CONTROL, 1, true, 1, {kOpen}, {kOpen}},
        {"Left has no rule", WXK_LEFT, wxMOD_NONE, 0, false, 1, {}, {kLeft}},
        {"Shift+Left", WXK_LEFT, wxMOD_SHIFT, 0, true, 1, {}, {kLeft}},
        {"Left in a text field", WXK_LEFT, wxMOD_NONE, 1, true, -1, {}, {}},
        {"+", '+', wxMOD_NONE, 0, true, 1, {kZoomIn}, {kZoomIn}},
        {"pad +", WXK_NUMPAD_ADD, wxMOD_SHIFT, 0, true, 1, {kZoomIn}, {kZoomIn}},
        {"Ctrl and +", '+', wxMOD_CONTROL, 0, true, -1, {}, {}},
        {"unknown key", 'Q', wxMOD_CONTROL, 0, true, -1, {}, {}},
    };
    for (const auto& c : cases) {
        // One frame serves the whole table, so records of the previous row must go before the
        // vectors are compared.
        frame->rules.clear();
        frame->commands.clear();
        frame->enabled = c.ruleEnables;
        // The focused window is handed to the filter as an argument, so no control needs the real
        // keyboard focus here.
        wxWindow* focus = c.focus == 0   ? static_cast<wxWindow*>(frame->panel)
                          : c.focus == 1 ? static_cast<wxWindow*>(frame->text)
                                         : static_cast<wxWindow*>(frame->combo);
        wxKeyEvent key = Key(c.code, c.modifiers);
        EXPECT_EQ(KeyFilter::Filter(key, frame, frame->GetShortcuts(), focus), c.expectResult) << c.what;
        EXPECT_EQ(frame->rules, c.rules) << c.what;
        EXPECT_EQ(frame->commands, c.commands) << c.what;
    }
    guitest::DestroyNow(frame);
}

TEST(KeyFilter, LeavesKeysAloneWhenThereIsNothingToRouteTo) {
    auto* frame = new KeyFrame;
    // Same key and modifiers as a working shortcut; only the event type differs, so the -1 is due
    // to the key going up.
    wxKeyEvent up = Key('S', wxMOD_CONTROL, wxEVT_KEY_UP);
    EXPECT_EQ(KeyFilter::Filter(up, frame, frame->GetShortcuts(), nullptr), -1);
    wxKeyEvent down = Key('S', wxMOD_CONTROL);
    EXPECT_EQ(KeyFilter::Filter(down, nullptr, frame->GetShortcuts(), nullptr), -1);
    frame->Enable(false);  // as while a modal dialog or a long operation runs
    EXPECT_EQ(KeyFilter::Filter(down, frame, frame->GetShortcuts(), nullptr), -1);
    frame->Enable(true);
    frame->ruleless = kSave;  // a rule that decides nothing leaves the command enabled
    // Would block the command if the handler reached its Enable call. That the command still runs
    // shows an undecided rule counts as permission.
    frame->enabled = false;
    EXPECT_EQ(KeyFilter::Filter(down, frame, frame->GetShortcuts(), nullptr), 1);
    // A single entry also proves that the three filtered calls before it sent no command.
    EXPECT_EQ(frame->commands, std::vector<int>{kSave});
    guitest::DestroyNow(frame);
}

// The application's own event filter routes keys sent to any window of the program.
TEST(KeyFilter, TheApplicationRoutesKeysOfAnyWindowToTheMainWindow) {
    auto* frame = new KeyFrame;
    guitest::App().SetMainWindow(frame);
    wxKeyEvent key = Key('S', wxMOD_CONTROL);
    key.SetEventObject(frame->panel);
    // wxWidgets offers an event to the application's FilterEvent before the window's own handlers,
    // so sending the key to the panel is enough to reach the filter.
    frame->panel->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(frame->commands, std::vector<int>{kSave});

    // Once the main window is gone the keys pass.
    guitest::DestroyNow(frame);
    // The application has to drop its pointer when the window dies, or the next key would be
    // routed to a destroyed frame.
    EXPECT_EQ(guitest::App().GetMainWindow(), nullptr);
    wxKeyEvent again = Key('S', wxMOD_CONTROL);
    EXPECT_EQ(guitest::App().FilterEvent(again), -1);
}

TEST(MainWindow, ShowRequestShowsTheHiddenWindow) {
    auto* frame = new MainWindow(guitest::App().Parts(), nullptr, "Corvella");
    // The show request below is addressed with this id, and the server test expects the same
    // number on the event it receives.
    EXPECT_EQ(frame->GetId(), 238);
    EXPECT_FALSE(frame->IsShown());
    wxCommandEvent show(EVT_SHOW_MAIN_FRAME, frame->GetId());
    frame->GetEventHandler()->AddPendingEvent(show);
    EXPECT_FALSE(frame->IsShown());  // queued, not handled at once
    EXPECT_TRUE(guitest::PumpUntil([&] { return frame->IsShown(); }));
    guitest::DestroyNow(frame);
}

TEST(MainWindow, CloseGoesToTheTrayUnlessForcedOrTurnedOff) {
    TempDir dir;
    // Declared after the folder, so the variable is restored before the folder object is
    // destroyed.
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    AppSettings& settings = guitest::App().GetSettings();
    // The settings object belongs to the shared application; a full run of the loop leaves the
    // tray option off.
    for (bool toTray : {true, false}) {
        settings.SetCloseToTray(toTray);
        auto* frame = new MainWindow(guitest::App().Parts(), nullptr, "Corvella");
        // A weak reference turns null when the window is destroyed, so its end can be checked
        // without touching a dead pointer.
        wxWeakRef<wxWindow> alive(frame);
        frame->Show();
        guitest::Pump(100);  // the toolkit finishes showing it first
        frame->Close();      // as the title bar's close button does
        // Destroying a top-level window is put off until the event loop is idle, so the result
        // shows only after pumping.
        guitest::Pump();
        if (toTray) {
            ASSERT_TRUE(alive) << "closing to the tray destroyed the window";
            // Hidden in the tray, or left shown (minimized) where there is no tray.
            EXPECT_EQ(frame->IsShown(), !wxTaskBarIcon::IsAvailable());
            frame->Close(true);  // Exit: forced, never to the tray
            guitest::Pump();
        }
        // Both passes end here with the window gone, one through the forced close and the other
        // through the plain close above.
        EXPECT_FALSE(alive) << (toTray ? "a forced close" : "a close with the tray option off") << " kept the window";
    }
}

TEST(CorvellaApp, EndOfSessionClosesTheMainWindowWithForce) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    // With this on, an ordinary close would keep the window, so its destruction below shows that
    // the close was forced.
    guitest::App().GetSettings().SetCloseToTray(true);
    auto* frame = new MainWindow(guitest::App().Parts(), nullptr, "Corvella");
    wxWeakRef<wxWindow> alive(frame);
    frame->Show();
    guitest::App().SetMainWindow(frame);
    wxCloseEvent end(wxEVT_QUERY_END_SESSION);
    end.SetEventObject(wxTheApp);
    wxTheApp->ProcessEvent(end);
    // Checked before pumping: the application must let go of the window at once, even though the
    // deletion itself may come later.
    EXPECT_EQ(guitest::App().GetMainWindow(), nullptr);
    guitest::Pump();
    EXPECT_FALSE(alive);
}

namespace {
// A connection that the toolkit never attached to a socket is deleted as such.
struct Unconnected {
    void operator()(wxConnectionBase* c) const {
        // Has to come first: the destructor of a connection still marked as connected would try to
        // send a disconnect message over a socket it never got.
        c->SetConnected(false);
        delete c;
    }
};
}  // namespace

TEST(SingleInstance, ServerAnswersOnlyItsTopicAndQueuesTheShowRequest) {
    auto* frame = new MainWindow(guitest::App().Parts(), nullptr, "Corvella");
    int shown = 0;
    frame->Bind(EVT_SHOW_MAIN_FRAME, [&](wxCommandEvent& e) {
        EXPECT_EQ(e.GetId(), 238);
        ++shown;
        // Passes the event on to the window's own handler, which does the showing; without it the
        // wait for IsShown below would fail.
        e.Skip();
    });
    IPCServer server(frame);
    // Differs from the accepted topic only in letter case, so the comparison must be
    // case-sensitive. A null return refuses the connection.
    EXPECT_EQ(server.OnAcceptConnection("Show main frame"), nullptr);
    EXPECT_EQ(server.OnAcceptConnection("Other"), nullptr);
    // Gives a wrongly queued request the chance to arrive before the counter is checked.
    guitest::Pump();
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(frame->IsShown());

    // The caller owns the returned connection. Being declared after the server, both connections
    // in this test are deleted before it.
    std::unique_ptr<wxConnectionBase, Unconnected> connection(server.OnAcceptConnection("Show Main Frame"));
    EXPECT_NE(connection, nullptr);
    EXPECT_EQ(shown, 0);  // not inside the callback
    EXPECT_TRUE(guitest::PumpUntil([&] { return frame->IsShown(); }));
    EXPECT_EQ(shown, 1);

    // A request after the window is gone is answered without touching it.
    guitest::DestroyNow(frame);
    std::unique_ptr<wxConnectionBase, Unconnected> late(server.OnAcceptConnection("Show Main Frame"));
    EXPECT_NE(late, nullptr);
    // A request still queued for the destroyed window would be delivered here.
    guitest::Pump();
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolderElseInAPrivateTempFolder) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path());
    // The user id is part of the folder name: for uid 1000 the socket is
    // corvella-1000/corvella-4784 below TMPDIR.
    const std::string fallback = dir.File("corvella-" + std::to_string(getuid())) + "/corvella-4784";
    ASSERT_EQ(mkdir(dir.File("run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("open").c_str(), 0755), 0);
    {
        // Limited to this block, so the usable runtime folder no longer applies when the unusable
        // ones are tried.
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.File("run"));
        EXPECT_EQ(InstanceSocketPath("4784"), dir.File("run") + "/corvella-4784");
    }
    // Each runtime folder here must be turned down in favour of the fallback. The long one has 121
    // characters and the socket name adds 14, which makes 135, more than the 108 bytes of sun_path
    // on Linux.
    struct Case {
        const char* what;
        std::string runtime;
        bool unset;
    } cases[] = {
        {"unset", "", true},
        {"relative", "run", false},
        {"missing", dir.File("missing"), false},
        {"open to others", dir.File("open"), false},
        {"too long for a socket address", "/" + std::string(120, 'r'), false},
    };
    for (const auto& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime, c.unset);
        EXPECT_EQ(InstanceSocketPath("4784"), fallback) << c.what;
        struct stat st;
        // The test never creates this folder, so asking for the path must have done it. The mask
        // drops the file type bits and leaves the permissions, which must admit the owner alone.
        ASSERT_EQ(stat(dir.File("corvella-" + std::to_string(getuid())).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A folder that others can reach is not used.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "", true);
    // Widens the folder left over from the loop. With no runtime folder either, the empty string
    // reports that there is no usable place.
    ASSERT_EQ(chmod(dir.File("corvella-" + std::to_string(getuid())).c_str(), 0777), 0);
    EXPECT_EQ(InstanceSocketPath("4784"), "");
}

namespace {
// A Unix socket bound at path; listening or not.
int BindSocket(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    // Binding alone already creates the socket file; without listen, attempts to connect to it are
    // refused.
    if (listening) listen(fd, 4);
    return fd;
}
}  // namespace

// The application's own server: found by a later start's check, and torn down
// with the application at the end of this program (a crash there fails the test).
TEST(SingleInstance, TheApplicationServerListensWhereTheCheckLooks) {
    // Must run before the server is started, since afterwards this process itself would be the
    // running instance.
    EXPECT_FALSE(guitest::App().AskRunningInstance());  // nobody runs in this sandbox
    guitest::App().StartInstanceServer();
    ASSERT_NE(guitest::App().GetIPCServer(), nullptr);
    const std::string socket = InstanceSocketPath("4784");
    EXPECT_EQ(socket, guitest::SandboxDir() + "/run/corvella-4784");
    EXPECT_TRUE(InstanceSocketAnswers(socket));
    RemoveStaleInstanceSocket(socket);  // a live server's socket is not stale
    EXPECT_TRUE(testsupport::FileExists(socket));
    guitest::Pump(100);
}

TEST(SingleInstance, OnlyASocketWithoutListenerIsRemovedAsStale) {
    TempDir dir;
    int dead = BindSocket(dir.File("dead"), false);
    ASSERT_GE(dead, 0);
    // Closing the descriptor leaves the socket file on disk, because only unlinking removes it.
    close(dead);  // like an instance killed without cleaning up
    int live = BindSocket(dir.File("live"), true);
    ASSERT_GE(live, 0);
    testsupport::WriteFileBytes(dir.File("file"), {'x'});

    EXPECT_FALSE(InstanceSocketAnswers(dir.File("dead")));
    EXPECT_TRUE(InstanceSocketAnswers(dir.File("live")));
    // Removal is tried on four kinds of path: a dead socket, a live one, an ordinary file and a
    // name that does not exist. Only the first may disappear, and the last must do no harm.
    for (const char* name : {"dead", "live", "file", "missing"}) RemoveStaleInstanceSocket(dir.File(name));
    EXPECT_FALSE(testsupport::FileExists(dir.File("dead")));
    EXPECT_TRUE(testsupport::FileExists(dir.File("live")));
    EXPECT_TRUE(testsupport::FileExists(dir.File("file")));
    close(live);
}

TEST(Browser, CommandComesFromBrowserElseXdgOpenElseNothing) {
    TempDir dir;
    for (const char* name : {"mybrowser", "xdg-open"}) {
        // A shebang line and the executable bit are enough for the lookup to accept these as
        // programs; the expected results concern only the command line built from them.
        testsupport::WriteFileBytes(dir.File(name), {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
        chmod(dir.File(name).c_str(), 0755);
    }
    const std::string url = "https://example.org/page";
    const std::string mine = dir.File("mybrowser");
    TempDir empty;
    struct Case {
        const char* what;
        // Null stands for an unset BROWSER, while an empty string means that it is set but empty;
        // both fall back to xdg-open.
        const char* browser;
        bool toolsOnPath;
        // The address replaces %s where that occurs and is otherwise appended: "mybrowser
        // --new-tab %s --x" becomes four arguments with the address third. An empty list means
        // that no program was found.
        std::vector<std::string> argv;
    } cases[] = {
        {"a program", "mybrowser", true, {"mybrowser", url}},
        {"%s in its arguments", "mybrowser --new-tab %s --x", true, {"mybrowser", "--new-tab", url, "--x"}},
        {"first usable of a list", "nosuchbrowser:mybrowser", true, {"mybrowser", url}},
        {"none usable, xdg-open", "nosuchbrowser", true, {"xdg-open", url}},
        {"none usable, nothing", "nosuchbrowser", false, {}},
        {"empty, xdg-open", "", true, {"xdg-open", url}},
        {"unset, xdg-open", nullptr, true, {"xdg-open", url}},
        {"unset, nothing", nullptr, false, {}},
    };
    for (const auto& c : cases) {
        ScopedEnv path("PATH", c.toolsOnPath ? dir.Path() : empty.Path());
        // The third argument unsets the variable, in which case the text given before it does not
        // matter.
        ScopedEnv browser("BROWSER", c.browser ? c.browser : "", c.browser == nullptr);
        EXPECT_EQ(BrowserCommand(url), c.argv) << c.what;
    }
    ScopedEnv path("PATH", empty.Path());
    ScopedEnv browser("BROWSER", mine + " %s");
    EXPECT_EQ(BrowserCommand(url), (std::vector<std::string>{mine, url}));  // by its full path
    // Hides the BROWSER set just above; PATH still points at the empty folder, so no command is
    // left and opening must report failure.
    ScopedEnv none("BROWSER", "", true);
    EXPECT_FALSE(OpenInBrowser(url));
}

TEST(CorvellaApp, EnginePromptForwardsToTheMainWindowsPrompt) {
    FixedPrompt window(true);
    AppPrompt& prompt = guitest::App().GetPrompt();
    prompt.SetTarget(&window);
    EXPECT_TRUE(prompt.AskYesNo("Replace it?", "Corvella"));
    prompt.ShowMessage("Unable to create file.", "Message");
    // The application's prompt outlives the local window object, so the target is cleared before
    // that goes out of scope.
    prompt.SetTarget(nullptr);
    EXPECT_EQ(window.lastQuestion, "Replace it?");
    EXPECT_EQ(window.lastMessage, "Unable to create file.");
    // One question and one message, so neither was forwarded twice.
    EXPECT_EQ(window.questions + window.messages, 2);
}
