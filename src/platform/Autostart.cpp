// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include <unistd.h>
#include <cerrno>
#include <sstream>

#include "engine/common/FileIo.h"
#include "platform/AppSettings.h"
#include "platform/FileUtil.h"

namespace {

// Builds, writes, checks and removes the desktop entry that starts the program at log-in. Enable
// goes from the path through ExecValue and DesktopEntry to the file; IsEnabled goes the other way,
// reading the file, picking keys with FindKey and letting ExecProgram undo the quoting, so that
// the result can be compared with the plain path. Two layers of escaping lie over the path, and
// they must be undone in reverse order. Nothing is remembered between calls: the file is the only
// record.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The string-value escapes of desktop entries: \s \n \t \r \\.
std::string UnescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // An unknown escape keeps its backslash, so a \" written with a single backslash
                // inside Exec still reaches ExecProgram as a quoting escape.
                out += '\\';
                out += c;
                break;
        }
    }
    return out;
}

std::string EscapeValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Key values of the [Desktop Entry] group (unlocalized keys only).
bool FindKey(const std::string& text, const std::string& key, std::string& value) {
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // The next group header switches this off again, so an Exec under another group is not
            // taken.
            inEntry = (t == "[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        std::size_t eq = t.find('=');
        // The split is at the first '=', so "Exec=a b=c" gives the value "a b=c".
        if (eq == std::string::npos || Trim(t.substr(0, eq)) != key) continue;
        value = UnescapeValue(Trim(t.substr(eq + 1)));
        return true;
    }
    return false;
}

}  // namespace

std::string Autostart::DesktopFilePath() { return AppSettings::ConfigHome() + "/autostart/corvella.desktop"; }

// The path /opt/a$b% becomes "/opt/a\$b%%" by the quoting and "/opt/a\\$b%%" by EscapeValue, each
// with its quotes.
std::string Autostart::ExecValue(const std::string& exePath) {
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; '%' is doubled
    // because it starts a field code. The string escapes are applied on top.
    std::string quoted = "\"";
    for (char c : exePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The switch follows the closing quote, so it is an argument of its own.
    return EscapeValue(quoted) + " -s";
}

std::string Autostart::DesktopEntry(const std::string& exePath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvella\n"
           "Comment=Audio editor for MP3 and WAV files\n"
           "Exec=" +
           ExecValue(exePath) +
           "\n"
           "Icon=" +
           kIconName +
           "\n"
           "Terminal=false\n";
}

// FindKey has already removed the string escapes, so the quoting and then the doubled percent
// signs are left to undo here.
std::string Autostart::ExecProgram(const std::string& entryText) {
    std::string exec;
    if (!FindKey(entryText, "Exec", exec)) return std::string();
    std::string program;
    std::size_t i = 0;
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\') {
                if (++i == exec.size()) return std::string();
                char c = exec[i];
                // Only the four characters that ExecValue escapes may follow a backslash; another
                // one makes the value malformed.
                if (c != '"' && c != '`' && c != '$' && c != '\\') return std::string();
            }
            program += exec[i];
        }
        if (i == exec.size()) return std::string();  // no closing quote
        ++i;
        // The closing quote must end the argument: "a"b is refused.
        if (i < exec.size() && exec[i] != ' ') return std::string();
    } else {
        // Without a space, end is npos and substr takes the whole value.
        std::size_t end = exec.find(' ');
        program = exec.substr(0, end);
    }
    // "%%" is a literal percent sign.
    std::string out;
    for (std::size_t k = 0; k < program.size(); ++k) {
        out += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
    }
    return out;
}

// 0700 applies to folders made here; one that already exists keeps its mode.
bool Autostart::Enable(const std::string& desktopFile, const std::string& exePath) {
    if (!MakeFolders(FolderOf(desktopFile), 0700)) return false;
    return ReplaceFileAtomically(desktopFile, DesktopEntry(exePath), 0644);
}

bool Autostart::Disable(const std::string& desktopFile) {
    return ::unlink(desktopFile.c_str()) == 0 || errno == ENOENT;
}

bool Autostart::IsEnabled(const std::string& desktopFile, const std::string& exePath) {
    // An autostart entry is a few hundred bytes.
    std::string text;
    if (!ReadSmallFile(desktopFile, 64 * 1024, text)) return false;
    std::string hidden;
    // Hidden=true means, by the desktop entry standard, that the entry counts as deleted.
    if (FindKey(text, "Hidden", hidden) && hidden == "true") return false;
    // The test for an empty exePath is needed because ExecProgram returns an empty string for a
    // missing or malformed Exec, and the two would compare equal.
    return !exePath.empty() && ExecProgram(text) == exePath;
}
