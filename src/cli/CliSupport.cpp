// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/CliCommand.h"
#include "engine/common/FileIo.h"
#include "engine/common/Progress.h"
#include "engine/common/TextUtf8.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

int CliFail(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "corvella-cli: %s: %s\n", command.c_str(), message.c_str());
    return kCliFailure;
}

std::string CliUsageLine(const CliCommand& command) {
    std::string line = std::string("corvella-cli ") + command.name;
    // A command without arguments has an empty string here, not null; its usage line then ends
    // without a trailing space.
    if (*command.arguments) line += std::string(" ") + command.arguments;
    return line;
}

// Fills lines greedily: each word goes on the current line if it fits, otherwise that line is
// finished and a new one begins with rest. Empty text still gives first and a newline.
std::string WrapText(const std::string& text, const std::string& first, const std::string& rest) {
    constexpr size_t kColumns = 80;
    std::string out, line = first;
    // Kept apart from line.empty(), because line already holds the prefix. It stops an overlong
    // word from leaving a line with only the prefix before it.
    bool empty = true;  // no word on the line yet
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. A line of 74 characters takes a word of 5 (80 in
        // all), but a word of 6 would make 81 and starts a new line.
        if (!empty && line.size() + 1 + word.size() > kColumns) {
            out += line + "\n";
            line = rest;
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
        at = end + 1;
    }
    return out + line + "\n";
}

int CliUsageError(const std::string& command, const std::string& message) {
    const CliCommand* row = FindCliCommand(command);
    // A name that is not in the command table is shown bare in the usage line.
    std::fprintf(stderr, "corvella-cli: %s: %s\n%s", command.c_str(), message.c_str(),
                 WrapText("usage: " + (row ? CliUsageLine(*row) : command), "", "    ").c_str());
    return kCliUsage;
}

// Looks at the path again after an open has failed, so the reason describes the file as it is now.
// The order matters: the system's errors and the file type are settled before the content is
// examined.
std::string WhyNotOpened(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size == 0) return "the file is empty";
    // Finds what stat cannot tell, such as a missing read permission. O_NONBLOCK keeps the open
    // from waiting if the path has become a FIFO since the stat.
    if (!OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY).Valid()) return std::strerror(errno);
    FormatKind kind = SourceRegistry::DetectKind(path);
    if (kind == kKindNone) kind = SourceRegistry::KindFromExtension(path);  // too short to tell by content
    switch (kind) {
        case kKindWave:
            return "not a WAVE file of PCM or float samples";
        case kKindMpeg:
            if (Mp3Controller::IsFreeFormat(path)) return Mp3Controller::kFreeFormat;
            return "no MPEG Layer III audio found in it";
        default:
            return "neither an MP3 nor a WAVE file";
    }
}

int CliCannotOpen(const std::string& command, const std::string& path) {
    return CliFail(command, "Unable to open file \"" + path + "\": " + WhyNotOpened(path));
}

SourcePtr OpenSource(SourceRegistry& registry, const std::string& path, const std::string& command) {
    struct stat st;
    SourcePtr controller;
    // Only regular files: opening a FIFO for reading would wait for a writer forever.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Lives only in this block, so the progress display has ended before a failure line is
        // printed below.
        TerminalProgress progress(STDERR_FILENO, "corvella-cli: " + path);
        controller = registry.Open(path, &progress);
    }
    if (!controller) CliCannotOpen(command, path);
    return controller;
}

std::string ShorterThanAFrame(const FormatInfo& info) {
    // The frame length is quoted only for MPEG with a known duration; 1152 samples at 44100 Hz
    // last 26.12 ms and print as "26.1".
    if (info.kind != kKindMpeg || info.frameMs <= 0) return "shorter than one sample frame";
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", info.frameMs);
    return std::string("shorter than one frame (") + ms + " ms)";
}

bool ParseInt64(const std::string& text, int64_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') return false;
    // from_chars skips no blanks, ignores the locale and reports overflow in ec. For "12x" it
    // stops at the x, so ptr is not end and the result is false, yet value is already 12: callers
    // must not use value after false.
    auto result = std::from_chars(begin, end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (char32_t cp : DecodeUtf8(text)) {
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Control characters must be escaped in JSON. U+2028 and U+2029 may stand as they
                // are, but older JavaScript takes them for line ends.
                if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
                    // Six characters and the terminator fit, since every code point that gets here
                    // has at most four hex digits.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
                    out += escaped;
                } else {
                    AppendUtf8(cp, out);
                }
        }
    }
    return out + "\"";
}

bool TerminalPrompt::AskYesNo(const std::string& message, const std::string&) {
    if (yes_) return true;
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "%s [y/N] ", message.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        // The input ended without a line break from the user, so this one keeps the next message
        // off the question's line.
        std::fputc('\n', stderr);
        return false;
    }
    // The match is exact: "YES" or "y" followed by a blank counts as No.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalPrompt::ShowMessage(const std::string& message, const std::string&) {
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "corvella-cli: %s: %s\n", command_.c_str(), message.c_str());
    // The edit commands read this through Shown() to tell a reported failure from a declined
    // question.
    shown_ = true;
}

void TerminalPrompt::ShowWriteFailure(const std::string& message, const std::string& caption, const std::string& path,
                                      const std::string& reason) {
    // Without both a path and a reason the specific text cannot be built, so the caller's own
    // message is shown.
    if (path.empty() || reason.empty()) return ShowMessage(message, caption);
    ShowMessage("cannot write \"" + path + "\": " + reason, caption);
}
