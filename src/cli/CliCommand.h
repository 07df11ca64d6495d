// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/common/TerminalProgress.h"
#include "engine/common/UserPrompt.h"
#include "engine/formats/SourceRegistry.h"

class IFormatController;
struct FormatInfo;
struct SilenceSettings;

// corvella-cli is a table of commands. Each group of commands lives in a file
// of its own and hands its rows to main.cpp, which dispatches and builds the
// usage text from them. A new group: one file with a function like
// InspectCommands() and one line in main.cpp's table.

enum CliExit : int {
    kCliOk = 0,
    kCliFailure = 1,  // the command ran and failed (a file that cannot be opened, ...)
    kCliUsage = 2,    // the command line is wrong
};

struct CliCommand {
    const char* name;
    const char* arguments;  // shown after the name in the usage text
    const char* summary;    // one line
    int minArgs;            // arguments after the command name
    int maxArgs;
    int (*run)(const std::vector<std::string>& args);
};

// Groups of commands.
std::vector<CliCommand> InspectCommands();  // info, frames, peaks
std::vector<CliCommand> EditCommands();     // delete, trim, export
std::vector<CliCommand> ProcessCommands();  // split, join, normalize, fade-in, fade-out, tags
std::vector<CliCommand> CutCommands();      // silences, chapters

// ---- helpers for commands (CliSupport.cpp) ----

// The source registry of every command. Files open with their frame index
// only: pre-decoding the waveform is a decode of the whole file, most of the
// time an open takes, and only a command that prints waveform points needs it.
class CliRegistry : public SourceRegistry {
public:
    CliRegistry() { SetPreDecoding(false); }
};

// Prints one line "corvella-cli: <command>: <message>" on stderr; returns kCliFailure.
int CliFail(const std::string& command, const std::string& message);
// Prints the usage line of one command on stderr; returns kCliUsage.
int CliUsageError(const std::string& command, const std::string& message);
// text in lines of at most 80 columns, the first starting with first and the
// others with rest; a word longer than a line stands on a line of its own.
std::string WrapText(const std::string& text, const std::string& first, const std::string& rest);
// The usage line of a command: "corvella-cli NAME ARGUMENTS".
std::string CliUsageLine(const CliCommand& command);
// The command row by name, for usage lines.
const CliCommand* FindCliCommand(const std::string& name);

// Opens path through the registry as the program would. A path that is not a
// regular file (a folder, a pipe that would block) is refused before any read.
// On failure prints the line of CliCannotOpen and returns null.
SourcePtr OpenSource(SourceRegistry& registry, const std::string& path, const std::string& command);

// Why a file could not be opened: the system's error, what the path is
// instead of a regular file, or that its content is not audio the program reads.
std::string WhyNotOpened(const std::string& path);
// Prints "corvella-cli: <command>: Unable to open file "PATH": <reason>"; returns kCliFailure.
int CliCannotOpen(const std::string& command, const std::string& path);

// "shorter than one frame (26.1 ms)": what a range or part that holds no
// whole frame of audio is, for the messages that refuse it.
std::string ShorterThanAFrame(const FormatInfo& info);

// --threshold DB and --min-length MS (either may be null: not given) into
// settings; false, with the usage printed, when one is malformed.
bool ParseSilenceOptions(const std::string& command, const std::string* threshold, const std::string* minLength,
                         SilenceSettings& settings);

// A whole decimal number that fits; false for anything else ("12x", "", "1e3").
bool ParseInt64(const std::string& text, int64_t& value);

// The JSON string literal of text, quotes included; malformed UTF-8 becomes U+FFFD.
std::string JsonQuote(const std::string& text);

// Questions and failure texts on the terminal. With yes every question is
// answered Yes; otherwise the answer is read from standard input (anything
// but y or yes, and the end of the input, is No). Failure texts go to stderr
// as "corvella-cli: <command>: <message>".
class TerminalPrompt : public IUserPrompt {
public:
    TerminalPrompt(std::string command, bool yes) : command_(std::move(command)), yes_(yes) {}
    bool AskYesNo(const std::string& message, const std::string& caption) override;
    void ShowMessage(const std::string& message, const std::string& caption) override;
    // "cannot write "PATH": REASON": the file and the system's reason rather
    // than the window's guess at one.
    void ShowWriteFailure(const std::string& message, const std::string& caption, const std::string& path,
                          const std::string& reason) override;
    // Whether a failure text has been shown.
    bool Shown() const { return shown_; }
    // Once the user agreed up front, later questions are answered the same way.
    void AssumeYes() { yes_ = true; }
    // The progress line on the terminal while work runs (or null): cleared
    // before a question or a message is written.
    void ShowOver(TerminalProgress* progress) { progress_ = progress; }

private:
    std::string command_;
    bool yes_;
    bool shown_ = false;
    TerminalProgress* progress_ = nullptr;
};

// Runs work(IProgress*) with a progress line for long work when stderr is a
// terminal. The line is gone when this returns, so that what the command
// prints next starts on a clean line; prompt clears it for anything it says
// during the work.
template <class Work>
auto WithProgress(const std::string& command, TerminalPrompt& prompt, Work&& work) {
    TerminalProgress progress(STDERR_FILENO, "corvella-cli: " + command);
    struct Showing {
        TerminalPrompt& prompt;
        ~Showing() { prompt.ShowOver(nullptr); }
    } showing{prompt};
    prompt.ShowOver(&progress);
    return work(static_cast<IProgress*>(&progress));
}
