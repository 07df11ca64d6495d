// SPDX-License-Identifier: GPL-3.0-or-later
// The Preferences dialog: the list of inputs, how it shows the stored settings,
// what OK stores, and what the main window does with the result.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "MainWindowHarness.h"
#include "audio/RecordingTestSupport.h"
#include "recording/AudioCapture.h"
#include "recording/RecorderEngine.h"
#include "ui/TrayIcon.h"
#include "ui/dialogs/PreferenceDlg.h"

using guitest::MainWindowTest;
using guitest::Pump;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A sound system with a fixed set of inputs; it records nothing.
class ListedCapture : public IAudioCapture {
public:
    using Devices = std::vector<std::pair<std::string, std::vector<std::string>>>;
    ListedCapture(Devices devices, bool loopback) : devices_(std::move(devices)), loopback_(loopback) {}
    bool Run() override { return false; }
    std::vector<std::string> GetDevices() override {
        std::vector<std::string> names;
        for (const auto& d : devices_) names.push_back(d.first);
        return names;
    }
    // Names are compared exactly, so a different letter case finds nothing. An unknown device
    // gives an empty list, just like a known device without lines.
    std::vector<std::string> GetLines(const std::string& device) override {
        for (const auto& d : devices_)
            if (d.first == device) return d.second;
        return {};
    }
    // The first listed line is the default. An unknown device or one without lines gives an empty
    // string, since front() must not be called on an empty vector.
    std::string DefaultLine(const std::string& device) override {
        const auto lines = GetLines(device);
        return lines.empty() ? std::string() : lines.front();
    }
    bool HasLoopback() override { return loopback_; }

private:
    Devices devices_;
    bool loopback_;
};

// The tests below rely on this order. With loopback the list positions are 0 for What You Hear, 1
// Microphone, 2 Line In and 3 the headset's Input; without loopback the three lines move up to 0,
// 1 and 2.
const ListedCapture::Devices kCards = {{"Built-in Audio", {"Microphone", "Line In"}}, {"USB Headset", {"Input"}}};

std::vector<std::string> Items(wxComboBox* box) {
    std::vector<std::string> items;
    for (unsigned int i = 0; i < box->GetCount(); ++i) items.push_back(box->GetString(i).utf8_string());
    return items;
}

// A dialog over a sound system of its own, with the settings in a folder of its own.
class Dialog {
public:
    // The members are built in the order of their declaration: the folder first, then the variable
    // that points into it, then the engine, and last the dialog that is given the engine.
    // Reordering the declarations would break this.
    Dialog(const AppSettings& settings, ListedCapture::Devices devices = kCards, bool loopback = true)
        : config_("XDG_CONFIG_HOME", dir_.File("config")),
          engine_(std::make_unique<ListedCapture>(std::move(devices), loopback)),
          dialog_(new PreferenceDlg(nullptr, wxColour(209, 213, 223), settings, engine_)) {}
    // The dialog goes first, in the destructor's body, while the engine, the redirected config
    // folder and the folder itself still exist. The members then go in reverse order.
    ~Dialog() { guitest::DestroyNow(dialog_); }
    PreferenceDlg* operator->() const { return dialog_; }
    PreferenceDlg& operator*() const { return *dialog_; }

private:
    TempDir dir_;
    ScopedEnv config_;
    RecorderEngine engine_;
    // A plain pointer, because the window is destroyed through DestroyNow in the destructor and
    // not by delete.
    PreferenceDlg* dialog_;
};

// The change starts from a default RecorderSettings, so a test case names just the fields that
// differ from the defaults.
AppSettings WithRecorder(const std::function<void(RecorderSettings&)>& change) {
    AppSettings settings;
    RecorderSettings r;
    change(r);
    settings.GetRecorderSettings() = r;
    return settings;
}

// SetValue alone sends no event in wxWidgets, so the click's event is built by hand and handled at
// once. Whatever the dialog does on a tick has therefore happened when this returns.
void Tick(wxCheckBox* box, bool on) {
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

TEST(PreferenceDlg, ListsWhatYouHearFirstThenEveryLineOfEveryDevice) {
    const struct {
        const char* what;
        ListedCapture::Devices devices;
        bool loopback;
        std::vector<std::string> items;
    } cases[] = {
        {"loopback",
         kCards,
         true,
         {"What You Hear", "Built-in Audio : Microphone", "Built-in Audio : Line In", "USB Headset : Input"}},
        {"no loopback",
         kCards,
         false,
         {"Built-in Audio : Microphone", "Built-in Audio : Line In", "USB Headset : Input"}},
        {"a device without lines", {{"Dead", {}}, {"USB Headset", {"Input"}}}, false, {"USB Headset : Input"}},
        {"no devices", {}, true, {"What You Hear"}},
        {"nothing at all", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dialog(AppSettings(), c.devices, c.loopback);
        EXPECT_EQ(Items(dialog->GetInput()), c.items);
    }
    // Braces are needed here: with round brackets and this single argument the line would declare
    // a function instead of a dialog.
    Dialog dialog{AppSettings()};
    // Later tests pick bitrates by their position in this list: 0 is 32 kbps, 4 is 64, 8 is 128,
    // 12 is 256 and 13 is 320. A new entry in the middle shifts those numbers.
    EXPECT_EQ(
        Items(dialog->GetBitrate()),
        (std::vector<std::string>{"32 kbps", "40 kbps", "48 kbps", "56 kbps", "64 kbps", "80 kbps", "96 kbps",
                                  "112 kbps", "128 kbps", "160 kbps", "192 kbps", "224 kbps", "256 kbps", "320 kbps"}));
    EXPECT_EQ(dialog->GetTitle(), "Preferences");
    EXPECT_EQ(dialog->GetSize(), wxSize(362, 270));
}

// The private sound server's own inputs, as the program names them.
TEST(PreferenceDlg, ListsTheSoundServersInputs) {
    REQUIRE_SOUND_SERVER();
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    // Built without a capture object, so the engine uses its own sound system and not a
    // ListedCapture.
    RecorderEngine engine;
    auto* dialog = new PreferenceDlg(nullptr, *wxWHITE, AppSettings(), engine);
    EXPECT_EQ(Items(dialog->GetInput()),
              (std::vector<std::string>{"What You Hear", std::string(rectest::kSineDevice) + " : Input"}));
    // No wrapper owns this dialog, so it is destroyed by hand before the engine and the config
    // folder leave scope. The check above is an EXPECT, so a mismatch still gets here.
    guitest::DestroyNow(dialog);
}

TEST(PreferenceDlg, ShowsTheStoredSettings) {
    // Input and bitrate are list positions, and wxNOT_FOUND means that nothing is selected.
    // Minutes is the text of the box.
    const struct {
        const char* what;
        std::function<void(RecorderSettings&)> stored;
        bool loopback;
        int input, bitrate;
        const char* minutes;
    } cases[] = {
        {"defaults: What You Hear, 256 kbps, 2 min", [](RecorderSettings&) {}, true, 0, 12, "2"},
        {"a device line",
         [](RecorderSettings& r) {
             // The flag has to be cleared as well: with loopback present, the defaults select What
             // You Hear at position 0.
             r.isStereoMixLine = false;
             r.inputDeviceName = "Built-in Audio";
             r.inputLineName = "Line In";
         },
         true, 2, 12, "2"},
        {"a device line without loopback",
         [](RecorderSettings& r) {
             // The flag keeps its default here. Without loopback there is no What You Hear entry
             // to select, so the named device is shown, at position 2 instead of 3.
             r.inputDeviceName = "USB Headset";
             r.inputLineName = "Input";
         },
         false, 2, 12, "2"},
        {"a device named in other letter case",
         [](RecorderSettings& r) {
             r.isStereoMixLine = false;
             // Only the case differs from "USB Headset", and that is enough for no entry to be
             // selected.
             r.inputDeviceName = "usb headset";
             r.inputLineName = "Input";
         },
         true, wxNOT_FOUND, 12, "2"},
        {"a line that is gone",
         [](RecorderSettings& r) {
             r.isStereoMixLine = false;
             r.inputDeviceName = "Built-in Audio";
             // The device is there but this line is not. Nothing is selected; the dialog does not
             // fall back to another line of the same device.
             r.inputLineName = "Aux";
         },
         true, wxNOT_FOUND, 12, "2"},
        {"32 kbps, 90 s",
         [](RecorderSettings& r) {
             r.bitRate = 32;
             // The length is in milliseconds and the box shows whole minutes, rounded down: 90000
             // / 60000 gives 1, and 59999 in the last case gives 0.
             r.preRecordLength = 90000;
         },
         true, 0, 0, "1"},
        {"320 kbps", [](RecorderSettings& r) { r.bitRate = 320; }, true, 0, 13, "2"},
        {"a bitrate not in the list", [](RecorderSettings& r) { r.bitRate = 100; }, true, 0, wxNOT_FOUND, "2"},
        {"less than a minute", [](RecorderSettings& r) { r.preRecordLength = 59999; }, true, 0, 12, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dialog(WithRecorder(c.stored), kCards, c.loopback);
        EXPECT_EQ(dialog->GetInput()->GetSelection(), c.input);
        EXPECT_EQ(dialog->GetBitrate()->GetSelection(), c.bitrate);
        EXPECT_EQ(dialog->GetMinutes()->GetValue(), c.minutes);
    }
    // The switches, each on its own, and the minutes box enabled with pre-recording.
    TempDir dir;
    // Dialog redirects the config folder only once it is built, and the setters below run before
    // that, so the loop needs a redirection of its own.
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    // Each round turns on one switch and leaves the other three off, so a checkbox wired to the
    // wrong setting fails in at least one round.
    for (int on = 0; on < 4; ++on) {
        SCOPED_TRACE(on);
        AppSettings settings = WithRecorder([&](RecorderSettings& r) { r.usePreRecording = on == 0; });
        settings.SetOpenResult(on == 1);
        settings.SetCloseToTray(on == 2);
        settings.SetRunAtStartup(on == 3);
        Dialog dialog(settings);
        EXPECT_EQ(dialog->GetUsePreRecording()->GetValue(), on == 0);
        EXPECT_EQ(dialog->GetMinutes()->IsEnabled(), on == 0);
        EXPECT_EQ(dialog->GetOpenResult()->GetValue(), on == 1);
        EXPECT_EQ(dialog->GetCloseToTray()->GetValue(), on == 2);
        EXPECT_EQ(dialog->GetRunAtStartup()->GetValue(), on == 3);
    }
}

TEST(PreferenceDlg, TheMinutesBoxIsEnabledWithPreRecording) {
    Dialog dialog{AppSettings()};
    // Pre-recording is off by default, so the box starts disabled. The two ticks then check both
    // directions.
    EXPECT_FALSE(dialog->GetMinutes()->IsEnabled());
    Tick(dialog->GetUsePreRecording(), true);
    EXPECT_TRUE(dialog->GetMinutes()->IsEnabled());
    Tick(dialog->GetUsePreRecording(), false);
    EXPECT_FALSE(dialog->GetMinutes()->IsEnabled());
}

TEST(PreferenceDlg, OkStoresWhatTheDialogShows) {
    // The starting point of every case. Its values are chosen so that a loss shows: 90 s is not a
    // whole number of minutes, and 100 kbps is not in the bitrate list.
    const auto storedLine = [](RecorderSettings& r) {
        r.isStereoMixLine = false;
        r.inputDeviceName = "Built-in Audio";
        r.inputLineName = "Microphone";
        r.usePreRecording = true;
        r.preRecordLength = 90000;
        // With no matching entry nothing is selected, and OK must then keep 100. The cases that
        // don't pick a bitrate check this, as they expect no change to it.
        r.bitRate = 100;
    };
    const struct {
        const char* what;
        bool loopback;
        std::function<void(PreferenceDlg&)> act;
        std::function<void(RecorderSettings&)> expect;  // changes to the stored settings
    } cases[] = {
        // The minutes box is read again: 90 s shows as 1 and is stored as 60 s.
        {"untouched", true, [](PreferenceDlg&) {}, [](RecorderSettings& r) { r.preRecordLength = 60000; }},
        {"5 minutes typed", true, [](PreferenceDlg& d) { d.GetMinutes()->ChangeValue("5"); },
         [](RecorderSettings& r) { r.preRecordLength = 300000; }},
        {"99 minutes", true, [](PreferenceDlg& d) { d.GetMinutes()->ChangeValue("99"); },
         [](RecorderSettings& r) { r.preRecordLength = 99 * 60000; }},
        {"minutes emptied: pre-recording off, length kept", true,
         [](PreferenceDlg& d) { d.GetMinutes()->ChangeValue(""); },
         [](RecorderSettings& r) { r.usePreRecording = false; }},
        {"0 minutes", true, [](PreferenceDlg& d) { d.GetMinutes()->ChangeValue("0"); },
         [](RecorderSettings& r) { r.usePreRecording = false; }},
        {"pre-recording unticked", true, [](PreferenceDlg& d) { Tick(d.GetUsePreRecording(), false); },
         [](RecorderSettings& r) {
             // The minutes box is disabled after the untick but still holds "1", and OK stores it:
             // the length becomes 60000 although pre-recording is off.
             r.usePreRecording = false;
             r.preRecordLength = 60000;
         }},
        {"What You Hear keeps device and line", true, [](PreferenceDlg& d) { d.GetInput()->SetSelection(0); },
         [](RecorderSettings& r) {
             // Only the flag changes. The names of the device and line stay stored beside it, so
             // they are not listed as changes.
             r.isStereoMixLine = true;
             r.preRecordLength = 60000;
         }},
        {"a line of the second device", true, [](PreferenceDlg& d) { d.GetInput()->SetSelection(3); },
         [](RecorderSettings& r) {
             // Position 3 exists only with loopback; it is the headset's single line, so both
             // names change.
             r.inputDeviceName = "USB Headset";
             r.inputLineName = "Input";
             r.preRecordLength = 60000;
         }},
        {"the second line without loopback", false, [](PreferenceDlg& d) { d.GetInput()->SetSelection(1); },
         [](RecorderSettings& r) {
             // Without loopback position 1 is Line In; with it the same position would be
             // Microphone. The device stays the same, so only the line name changes.
             r.inputLineName = "Line In";
             r.preRecordLength = 60000;
         }},
        {"32 kbps", true, [](PreferenceDlg& d) { d.GetBitrate()->SetSelection(0); },
         [](RecorderSettings& r) {
             r.bitRate = 32;
             r.preRecordLength = 60000;
         }},
        {"320 kbps", true, [](PreferenceDlg& d) { d.GetBitrate()->SetSelection(13); },
         [](RecorderSettings& r) {
             r.bitRate = 320;
             r.preRecordLength = 60000;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppSettings stored = WithRecorder(storedLine);
        Dialog dialog(stored, kCards, c.loopback);
        c.act(*dialog);
        dialog->Accept();
        // The expected settings start as a copy of the stored ones and take just the listed
        // changes. Comparing the whole structure then also catches a field that OK altered
        // unasked.
        RecorderSettings expected = stored.GetRecorderSettings();
        c.expect(expected);
        EXPECT_EQ(dialog->GetSettings().GetRecorderSettings(), expected);
        // Stored, not only kept in the dialog.
        AppSettings reloaded;
        // This must run while the dialog object is in scope, because that object keeps the config
        // folder redirected to the one OK wrote to.
        reloaded.Load();
        EXPECT_EQ(reloaded.GetRecorderSettings(), expected);
    }
}

TEST(PreferenceDlg, OkStoresTheSwitchesAndNoInputLeavesTheDeviceAlone) {
    const auto stored = WithRecorder([](RecorderSettings& r) {
        r.isStereoMixLine = false;
        r.inputDeviceName = "Gone";
        r.inputLineName = "Away";
    });
    // No devices and no loopback give an empty list, so there is no input that OK could store.
    Dialog dialog(stored, {}, false);
    EXPECT_EQ(dialog->GetInput()->GetSelection(), wxNOT_FOUND);
    // Setting the values without events is enough here, since Accept reads the boxes themselves.
    dialog->GetOpenResult()->SetValue(false);
    dialog->GetCloseToTray()->SetValue(false);
    dialog->GetRunAtStartup()->SetValue(true);
    dialog->Accept();
    const AppSettings& s = dialog->GetSettings();
    EXPECT_FALSE(s.GetOpenResult());
    EXPECT_FALSE(s.GetCloseToTray());
    EXPECT_TRUE(s.GetRunAtStartup());
    // With nothing selected, "Gone" and "Away" must survive OK instead of being overwritten with
    // empty names.
    EXPECT_EQ(s.GetRecorderSettings(), stored.GetRecorderSettings());
    AppSettings reloaded;
    reloaded.Load();
    EXPECT_FALSE(reloaded.GetOpenResult());
    EXPECT_FALSE(reloaded.GetCloseToTray());
    // Run at startup is checked by its effect: a desktop entry in the autostart folder below the
    // config home, which is where XDG desktops look for programs to start.
    EXPECT_TRUE(testsupport::FileExists(AppSettings::ConfigHome() + "/autostart/corvella.desktop"));
}

namespace {

// Plays the user of the next Preferences dialog: act on its controls, then press
// OK (true) or Cancel (false).
class PreferencesUser : public wxEventFilter {
public:
    // The filter sees the events of the whole program from here on, so the object must exist
    // before the command that opens the dialog is run.
    PreferencesUser(std::function<void(PreferenceDlg&)> act, bool ok) : act_(std::move(act)), ok_(ok) {
        wxEvtHandler::AddFilter(this);
    }
    // wxWidgets keeps a plain pointer to the filter, so it must be taken out before the object
    // goes away.
    ~PreferencesUser() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        // A show event is also sent when a window is hidden, and by other windows too. The three
        // tests leave only a Preferences dialog that is appearing.
        if (event.GetEventType() == wxEVT_SHOW)
            if (auto* dialog = dynamic_cast<PreferenceDlg*>(event.GetEventObject()))
                if (static_cast<wxShowEvent&>(event).IsShown()) {
                    ++shown;
                    // The work is put off until the event loop runs again, because pressing a
                    // button inside the show event would close the dialog while it is still being
                    // shown. The lambda holds this object and the dialog, so both must live until
                    // it has run.
                    dialog->CallAfter([this, dialog] {
                        act_(*dialog);
                        // The press is sent to the dialog under the button's id, which reaches the
                        // same handler as a click on the real button.
                        wxCommandEvent press(wxEVT_BUTTON, ok_ ? PreferenceDlg::kOkId : PreferenceDlg::kCancelId);
                        press.SetEventObject(dialog);
                        dialog->ProcessWindowEvent(press);
                    });
                }
        // Skip lets the event go on to its normal handlers; the filter only watches.
        return Event_Skip;
    }
    // Lets a test prove that the dialog really opened. Otherwise a command that did nothing would
    // pass the Cancel check.
    int shown = 0;

private:
    std::function<void(PreferenceDlg&)> act_;
    bool ok_;
};

}  // namespace

// OK hands the settings to the program: the tray icon follows "Close to tray", the
// recorder takes the new settings and pre-recording runs exactly when it is on.
TEST_F(MainWindowTest, PreferencesOkAppliesTheSettings) {
    CorvellaApp& app = guitest::App();
    // An ASSERT, because the next line uses the pointer.
    ASSERT_NE(frame->Recording().GetTrayIcon(), nullptr);
    EXPECT_FALSE(frame->Recording().GetTrayIcon()->IsIconInstalled());
    // Pre-recording can only run with a sound server, so its presence is the expected value below.
    // The other checks hold with or without one.
    const bool sound = rectest::HaveSoundServer();
    {
        PreferencesUser user(
            [](PreferenceDlg& d) {
                d.GetCloseToTray()->SetValue(true);
                d.GetBitrate()->SetSelection(4);  // 64 kbps
                // Sent as a real tick, unlike the plain SetValue above, so that the dialog also
                // enables the minutes box before it is filled in.
                Tick(d.GetUsePreRecording(), true);
                d.GetMinutes()->ChangeValue("1");
            },
            true);
        ASSERT_TRUE(frame->RunCommand(cmd::kPreferences));
        Pump();
        EXPECT_EQ(user.shown, 1);
    }
    EXPECT_TRUE(app.GetSettings().GetCloseToTray());
    EXPECT_TRUE(frame->Recording().GetTrayIcon()->IsIconInstalled());
    EXPECT_EQ(app.GetRecorder().GetSettings().bitRate, 64);
    EXPECT_EQ(app.GetRecorder().GetSettings().preRecordLength, 60000);
    EXPECT_EQ(app.GetRecorder().IsPreRecording(), sound);
    AppSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.GetRecorderSettings().bitRate, 64);
    EXPECT_TRUE(reloaded.GetRecorderSettings().usePreRecording);

    // Another bitrate restarts the running pre-recording with the new encoder.
    {
        // Position 8 is 128 kbps. Pre-recording and the one minute come from the settings stored
        // by the first OK and are left as they are.
        PreferencesUser user([](PreferenceDlg& d) { d.GetBitrate()->SetSelection(8); }, true);
        ASSERT_TRUE(frame->RunCommand(cmd::kPreferences));
        Pump();
    }
    EXPECT_EQ(app.GetRecorder().GetSettings().bitRate, 128);
    EXPECT_EQ(app.GetRecorder().IsPreRecording(), sound);

    // Cancel changes nothing, whatever was touched.
    {
        PreferencesUser user(
            [](PreferenceDlg& d) {
                d.GetCloseToTray()->SetValue(false);
                d.GetBitrate()->SetSelection(0);
            },
            false);
        ASSERT_TRUE(frame->RunCommand(cmd::kPreferences));
        Pump();
        // The unchanged values below mean something only if the dialog was opened and its controls
        // were touched.
        EXPECT_EQ(user.shown, 1);
    }
    EXPECT_TRUE(frame->Recording().GetTrayIcon()->IsIconInstalled());
    EXPECT_EQ(app.GetRecorder().GetSettings().bitRate, 128);

    {
        PreferencesUser user(
            [](PreferenceDlg& d) {
                d.GetCloseToTray()->SetValue(false);
                Tick(d.GetUsePreRecording(), false);
            },
            true);
        ASSERT_TRUE(frame->RunCommand(cmd::kPreferences));
        Pump();
    }
    // The opposite direction of the first block: the icon is removed and the running pre-recording
    // stops, without restarting the program.
    EXPECT_FALSE(frame->Recording().GetTrayIcon()->IsIconInstalled());
    EXPECT_FALSE(app.GetRecorder().IsPreRecording());
    EXPECT_FALSE(app.GetRecorder().GetSettings().usePreRecording);
}
