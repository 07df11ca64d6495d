// SPDX-License-Identifier: GPL-3.0-or-later
// delete, trim, export: editing through the same documents and saver the
// editor uses. Each opens FILE as a document, edits its segment list and
// saves the result into OUT; a failure prints the saver's message and leaves
// no partial output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/Progress.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/MpegOutput.h"

namespace {

// A start of -1 means that no --range was read; an accepted range has a start of 0 or more.
struct EditArgs {
    std::string file, out;
    int64_t start = -1, length = -1;
    bool yes = false;
};

// FILE --range START+LENGTH -o OUT [--yes], the options in any order.
bool ParseEditArgs(const std::string& command, const std::vector<std::string>& args, EditArgs& e, int& status) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--yes" || a == "-y") {
            e.yes = true;
        } else if (a == "--range" || a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                status = CliUsageError(command, a + " needs a value");
                return false;
            }
            // Taken as it stands, even when it begins with '-'. If an option is repeated, the last
            // value wins.
            const std::string& v = args[++i];
            if (a == "--range") {
                // "5000+2000" splits at index 4 into start 5000 and length 2000. In "5000++2000"
                // the second part is "+2000", which ParseInt64 refuses.
                std::string::size_type plus = v.find('+');
                if (plus == std::string::npos || !ParseInt64(v.substr(0, plus), e.start) ||
                    !ParseInt64(v.substr(plus + 1), e.length) || e.start < 0 || e.length <= 0) {
                    status = CliUsageError(command, "--range takes START+LENGTH in milliseconds, LENGTH above 0");
                    return false;
                }
            } else {
                e.out = v;
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            status = CliUsageError(command, "unknown option " + a);
            return false;
        } else if (e.file.empty()) {
            e.file = a;
        } else {
            status = CliUsageError(command, "more than one FILE");
            return false;
        }
    }
    if (e.file.empty() || e.out.empty() || e.start < 0) {
        status = CliUsageError(command, "FILE, --range and -o are required");
        return false;
    }
    return true;
}

// Compares device and inode rather than names, so a symbolic link, a hard link or another spelling
// of the path counts as the same file. If either path cannot be examined, as when OUT does not
// exist yet, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

enum class Edit { Delete, Trim, Export };

// The common course of the three commands: open FILE as a document, fit the range to it, then
// save. Export saves the range from the unchanged document; delete and trim first edit the segment
// list in memory, then save all that is left.
int RunEdit(const char* command, Edit edit, const std::vector<std::string>& args) {
    EditArgs e;
    int status = kCliUsage;
    if (!ParseEditArgs(command, args, e, status)) return status;

    // Declared before the engine, which is given a reference to it and so must be destroyed first.
    TerminalPrompt prompt(command, e.yes);
    Engine engine(prompt, Engine::PreDecoding::kOff);
    // Runs work(IProgress*) with a progress line on the terminal when it is long.
    auto longWork = [&](auto&& work) { return WithProgress(command, prompt, work); };

    struct stat st;
    // This open does not go through OpenSource, so the test for a regular file is made here as
    // well.
    if (::stat(e.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CliCannotOpen(command, e.file);
    Document* doc = longWork([&](IProgress* progress) { return engine.services.OpenDocument(e.file, progress); });
    if (!doc || doc->Segments().empty()) {
        if (doc) engine.documents.Close(doc);
        return CliCannotOpen(command, e.file);
    }
    // The length before any edit; the trim below still needs this value.
    const int64_t duration = doc->GetDuration();
    if (e.start >= duration)
        return CliFail(command, "the range starts at or after the end (" + std::to_string(duration) + " ms)");
    // Cuts the range at the end of the file: start 8000 and length 5000 in a file of 10000 ms give
    // length 2000. Comparing with the remainder avoids adding start and length, which could
    // overflow for huge values.
    int64_t start = e.start, length = std::min(e.length, duration - e.start);
    // Frames are never cut inside a file: a delete takes out what lies between
    // the frame edges nearest to its inner ends, as the window's does.
    if (edit == Edit::Delete) SnapToFrameEdges(*doc, start, length);
    // Snapping can shrink a short delete to nothing, hence the test of length. The message quotes
    // the range as the user typed it, not the adjusted one.
    if (length <= 0 || !DocumentSaver::RangeHoldsAudio(*doc, start, length))
        return CliFail(command, "the range " + std::to_string(e.start) + "+" + std::to_string(e.length) + " is " +
                                    ShorterThanAFrame(doc->GetInfo()));

    if (edit == Edit::Export) {
        if (longWork([&](IProgress* progress) {
                return engine.services.SaveRangeAs(doc, e.start, length, e.out, progress);
            }))
            return kCliOk;
        // If the save failed and the prompt showed no message, this line keeps the command from
        // ending in silence; otherwise the reason is already on the terminal.
        return prompt.Shown() ? kCliFailure : CliFail(command, "not replaced");
    }

    if (edit == Edit::Delete) {
        doc->RemoveRange(start, length, true);
    } else {
        // As the editor trims: the end, then the start, in one undo step.
        doc->GetHistory()->BeginGroup();
        // The end goes first because removing the start would shift every later position. For
        // 3000+2000 in 10000 ms, this removes 5000 ms from 5000 on, the next call removes the
        // first 3000, and 2000 ms remain.
        doc->RemoveRange(e.start + length, duration - e.start - length, true);
        doc->RemoveRange(0, e.start, true);
        doc->GetHistory()->EndGroup();
    }
    // Tested after the edit, since a delete may have covered the whole file; nothing has been
    // written at this point.
    if (!DocumentSaver::RangeHoldsAudio(*doc, 0, doc->GetDuration()))
        return CliFail(command, "nothing would be left of the file");

    if (SameFile(e.file, e.out)) {
        // Saving over the document's own file, as the editor's Save does.
        std::string question = DocumentServices::kReplaceQuestion;
        // The question's text must contain "%s": without it find returns npos and replace throws
        // out_of_range.
        question.replace(question.find("%s"), 2, e.out);
        if (!prompt.AskYesNo(question, "Corvella")) return CliFail(command, "not replaced");
        return longWork([&](IProgress* progress) { return engine.services.SaveDocument(doc, progress); }) ? kCliOk
                                                                                                          : kCliFailure;
    }
    if (!longWork([&](IProgress* progress) {
            return engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), e.out, progress);
        }))
        return prompt.Shown() ? kCliFailure : CliFail(command, "not replaced");
    return kCliOk;
}

// The command table holds plain function pointers that take only the arguments, so each command
// needs a function that adds its name and kind of edit.
int RunDelete(const std::vector<std::string>& args) { return RunEdit("delete", Edit::Delete, args); }
int RunTrim(const std::vector<std::string>& args) { return RunEdit("trim", Edit::Trim, args); }
int RunExport(const std::vector<std::string>& args) { return RunEdit("export", Edit::Export, args); }

}  // namespace

std::vector<CliCommand> EditCommands() {
    // FILE, --range with its value and -o with its value make the minimum of 5 arguments in each
    // row; --yes makes the sixth.
    const char* arguments = "FILE --range START+LENGTH -o OUT [--yes]";
    return {
        {"delete", arguments, "OUT is FILE without the range (milliseconds)", 5, 6, RunDelete},
        {"trim", arguments, "OUT is only the range of FILE", 5, 6, RunTrim},
        {"export", arguments, "the range of FILE into OUT", 5, 6, RunExport},
    };
}
