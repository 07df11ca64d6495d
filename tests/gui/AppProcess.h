// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the real corvella program from gui tests, each run in a world of its own:
// its own settings folder, runtime folder (where the single-instance socket lives)
// and a stand-in browser that records the addresses it is asked to open.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "TestSupport.h"

class AppWorld {
public:
    AppWorld() {
        mkdir(runtime.c_str(), 0700);
        const std::string script = "#!/bin/sh\necho \"$@\" >> '" + dir.File("opened") + "'\n";
        testsupport::WriteFileBytes(browser, std::vector<uint8_t>(script.begin(), script.end()));
        chmod(browser.c_str(), 0755);
    }
    static std::string App() { return CORVELLA_APP_PATH; }
    std::vector<std::string> Env() const {
        return {"XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + runtime, "BROWSER=" + browser};
    }
    // argv for testsupport::Run, which has no environment of its own.
    std::vector<std::string> Command(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"env"};
        for (const auto& e : Env()) argv.push_back(e);
        argv.push_back(App());
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::vector<std::string> Argv(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {App()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::string SettingsFile() const { return config + "/corvella/corvella.conf"; }
    std::string Socket() const { return runtime + "/corvella-4784"; }
    std::vector<std::string> Opened() const {
        auto bytes = testsupport::ReadFileBytes(dir.File("opened"));
        std::vector<std::string> lines;
        std::string line;
        for (uint8_t b : bytes) {
            if (b == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(b);
            }
        }
        return lines;
    }
    // Mapped windows titled exactly "Corvella" of process pid.
    static bool WindowVisible(int pid) {
        auto r = testsupport::Run(
            {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Corvella$"}, 10);
        return r.exitCode == 0 && !r.out.empty();
    }
    // A notification area is on the display (TrayHost.cpp). Without one the program
    // minimizes where it would hide in the tray, so the user can always reach it.
    static bool TrayHostRunning();
    // The program is up: its single-instance server listens (the last step of start-up).
    bool WaitReady(testsupport::ChildProcess& p, int timeoutMs = 15000) const {
        return testsupport::WaitFor([&] { return !p.Running() || testsupport::FileExists(Socket()); }, timeoutMs) &&
               p.Running();
    }

    testsupport::TempDir dir;
    std::string config = dir.File("config");
    std::string runtime = dir.File("run");
    std::string browser = dir.File("browser.sh");
};
