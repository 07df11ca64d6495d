// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli: the Corvella engine from the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "engine/common/FileIo.h"
#include "engine/common/ProgramVersion.h"
#include "engine/common/TempFile.h"
#include "engine/formats/TagLibQuiet.h"

namespace {

// Every command, in the order the usage text lists them. A new group of
// commands adds its function here.
const std::vector<CliCommand>& Commands() {
    // The table is built once, on the first call, and not changed afterwards, so pointers to its
    // entries hold until the program ends.
    static const std::vector<CliCommand> commands = [] {
        std::vector<CliCommand> all;
        // Each group function returns its rows by value, and their order in this list is the order
        // in the usage text.
        for (auto group : {InspectCommands, CutCommands, EditCommands, ProcessCommands}) {
            std::vector<CliCommand> rows = group();
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }();
    return commands;
}

std::string Usage() {
    std::string text =
        "usage: corvella-cli COMMAND [ARGS]\n   or: corvella-cli COMMAND --help\n"
        "   or: corvella-cli --version\nThe Corvella engine from the command line.\n\nCommands:\n";
    // Each command gives two wrapped paragraphs: its name and arguments, then its summary indented
    // further.
    for (const auto& c : Commands()) {
        text += WrapText(std::string(c.name) + " " + c.arguments, "  ", "      ");
        text += WrapText(c.summary, "        ", "        ");
    }
    text += "\n" + WrapText(
                       "A file that cannot be opened ends the command with exit status 1; a wrong command line "
                       "with 2.",
                       "", "");
    return text;
}

}  // namespace

// The match is exact and case-sensitive, and the first of two equal names wins. The result points
// into the static table, so the caller must not free it; an unknown name gives null.
const CliCommand* FindCliCommand(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

int main(int argc, char** argv) {
    const TagLibQuiet quietTagLib;
    // An interrupted command (Ctrl+C, SIGTERM) leaves no temporary file behind.
    RemoveTempFilesOnSignals();
    // Every open source keeps a file open: the soft limit of 1024 is no limit for an editor.
    RaiseOpenFileLimit();
    // Usage printed for a missing command is an error and goes to stderr; usage that was asked for
    // goes to stdout with kCliOk, so it can be piped.
    if (argc < 2) {
        std::fputs(Usage().c_str(), stderr);
        return kCliUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(Usage().c_str(), stdout);
        return kCliOk;
    }
    if (name == "--version" || name == "-V") {
        std::fputs(VersionText("corvella-cli").c_str(), stdout);
        return kCliOk;
    }
    const CliCommand* command = FindCliCommand(name);
    if (!command) {
        std::fprintf(stderr, "corvella-cli: unknown command \"%s\"\n%s", name.c_str(), Usage().c_str());
        return kCliUsage;
    }
    // The program and command names are left out, so minArgs and maxArgs count only what follows
    // the command. With argc 2 the list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Help is looked for at every place in the arguments and before their number is checked, so a
    // command that needs arguments can show its help without them.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        std::fputs(WrapText("usage: " + CliUsageLine(*command), "", "    ").c_str(), stdout);
        std::fputs(WrapText(command->summary, "  ", "  ").c_str(), stdout);
        return kCliOk;
    }
    if (static_cast<int>(args.size()) < command->minArgs || static_cast<int>(args.size()) > command->maxArgs)
        return CliUsageError(name, "wrong number of arguments");
    try {
        const int status = command->run(args);
        // stdout is buffered, so a failed write may show only here. It replaces the command's own
        // status, or lost output would pass for success.
        if (std::fflush(stdout) != 0) return CliFail(name, "cannot write the output");
        return status;
    } catch (const std::exception& e) {
        // An exception thrown by a command ends as a message under its name and a failure status.
        return CliFail(name, e.what());
    }
}
