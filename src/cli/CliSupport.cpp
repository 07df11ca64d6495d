#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "engine/common/Progress.h"
#include "engine/common/TextUtf8.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/SourceRegistry.h"

int CliFail(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "corvella-cli: %s: %s\n", command.c_str(), message.c_str());
    return kCliFailure;
}

std::string CliUsageLine(const CliCommand& command) {
    std::string line = std::string("corvella-cli ") + command.name;
    if (*command.arguments) line += std::string(" ") + command.arguments;
    return line;
}

int CliUsageError(const std::string& command, const std::string& message) {
    const CliCommand* row = FindCliCommand(command);
    std::fprintf(stderr, "corvella-cli: %s: %s\nusage: %s\n", command.c_str(), message.c_str(),
                 row ? CliUsageLine(*row).c_str() : command.c_str());
    return kCliUsage;
}

IFormatController* OpenSource(SourceRegistry& registry, const std::string& path) {
    struct stat st;
    IFormatController* controller = nullptr;
    // Only regular files: opening a FIFO for reading would wait for a writer forever.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        TerminalProgress progress(STDERR_FILENO, "corvella-cli: " + path);
        controller = registry.Open(path, &progress);
    }
    if (!controller) std::fprintf(stderr, "Unable to open file \"%s\"\n", path.c_str());
    return controller;
}

std::string ShorterThanAFrame(const FormatInfo& info) {
    if (info.kind != kKindMpeg || info.frameMs <= 0) return "shorter than one sample frame";
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", info.frameMs);
    return std::string("shorter than one frame (") + ms + " ms)";
}

bool ParseInt64(const std::string& text, int64_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') return false;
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
                if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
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
        std::fputc('\n', stderr);
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalPrompt::ShowMessage(const std::string& message, const std::string&) {
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "corvella-cli: %s: %s\n", command_.c_str(), message.c_str());
    shown_ = true;
}
