// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// Starting Corvella at log-in: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/corvella.desktop) that runs the executable with -s.
class Autostart {
public:
    // The icon of the entry: the name the installed icons and launcher have in
    // the desktop's icon theme.
    static constexpr const char* kIconName = "org.corvella.corvella";

    static std::string DesktopFilePath();

    // The Exec value that runs exePath with the silent switch: the path quoted and
    // escaped by the desktop entry rules, then " -s".
    static std::string ExecValue(const std::string& exePath);
    // The whole desktop entry for exePath.
    static std::string DesktopEntry(const std::string& exePath);
    // The program (first argument) named by the Exec key of a desktop entry's text,
    // unescaped and unquoted; empty when there is none or it is malformed.
    static std::string ExecProgram(const std::string& entryText);

    // Writes the entry (replacing any older one); false when it cannot be written.
    static bool Enable(const std::string& desktopFile, const std::string& exePath);
    // Removes the entry; true when it is gone afterwards.
    static bool Disable(const std::string& desktopFile);
    // True when the entry exists, is not hidden and runs exePath.
    static bool IsEnabled(const std::string& desktopFile, const std::string& exePath);
};
