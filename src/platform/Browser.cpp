// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Browser.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <wx/utils.h>

namespace {

// Picks a command that can show an address and starts it without waiting. BrowserCommand tries the
// entries of $BROWSER in order, then xdg-open, and hands OpenInBrowser an argument list in which
// no shell interprets the address.
bool IsRunnable(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash is a path and is not looked up in PATH.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Quotes have no meaning here: a quoted path with a blank in it becomes two words.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> BrowserCommand(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    std::istringstream commands(browser ? browser : "");
    std::string command;
    while (std::getline(commands, command, ':')) {
        std::vector<std::string> argv = SplitWords(command);
        if (argv.empty() || !IsRunnable(argv[0])) continue;
        bool placed = false;
        // The search starts behind the program name, and the first "%s" of each word is replaced.
        for (std::size_t i = 1; i < argv.size(); ++i) {
            std::size_t at = argv[i].find("%s");
            if (at == std::string::npos) continue;
            argv[i].replace(at, 2, url);
            placed = true;
        }
        if (!placed) argv.push_back(url);
        return argv;
    }
    if (IsRunnable("xdg-open")) return {"xdg-open", url};
    return {};
}

bool OpenInBrowser(const std::string& url) {
    std::vector<std::string> argv = BrowserCommand(url);
    if (argv.empty()) return false;
    std::vector<const char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until wxExecute
    // returns.
    for (const std::string& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    return wxExecute(args.data(), wxEXEC_ASYNC) > 0;
}
