// SPDX-License-Identifier: GPL-3.0-or-later
// silences, chapters: the places where a file falls apart by itself.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "document/ChapterList.h"
#include "engine/editing/SilenceFinder.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/FormatInfo.h"

// Writes only the settings whose option was given; the others keep the values they came with.
bool ParseSilenceOptions(const std::string& command, const std::string* threshold, const std::string* minLength,
                         SilenceSettings& settings) {
    if (threshold) {
        char* end = nullptr;
        const double db = std::strtod(threshold->c_str(), &end);
        // An empty text needs its own test because strtod leaves *end at the terminator there too.
        // The negated comparison also refuses NaN, which would pass a plain db > 0 test, and *end
        // refuses trailing text such as "-48dB".
        if (threshold->empty() || *end || !(db <= 0.0) || db < -200.0)
            return CliUsageError(command, "--threshold takes dBFS, a number from -200 to 0"), false;
        settings.thresholdDb = db;
    }
    if (minLength) {
        int64_t ms = 0;
        if (!ParseInt64(*minLength, ms) || ms <= 0)
            return CliUsageError(command, "--min-length takes milliseconds above 0"), false;
        settings.minLengthMs = ms;
    }
    return true;
}

namespace {

int RunSilences(const std::vector<std::string>& args) {
    const std::string command = "silences";
    std::string file;
    // These point into args, which outlives them; null means the option was not given, which is
    // also how a repeated one is noticed.
    const std::string *threshold = nullptr, *minLength = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is taken together with its option, so the "-48" of "--threshold -48" never
        // reaches the unknown-option test below.
        if (a == "--threshold" || a == "--min-length") {
            if (i + 1 >= args.size()) return CliUsageError(command, a + " needs a value");
            const std::string** slot = a == "--threshold" ? &threshold : &minLength;
            if (*slot) return CliUsageError(command, a + " given twice");
            *slot = &args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return CliUsageError(command, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return CliUsageError(command, "one FILE is needed");
        }
    }
    if (file.empty()) return CliUsageError(command, "one FILE is needed");
    SilenceSettings settings;
    // Checked before the file is opened, so a mistyped option costs no wait for the open.
    if (!ParseSilenceOptions(command, threshold, minLength, settings)) return kCliUsage;

    CliRegistry registry;
    const SourcePtr source = OpenSource(registry, file, command);
    if (!source) return kCliFailure;
    std::vector<Silence> silences;
    std::string error;
    TerminalPrompt prompt(command, false);
    // The whole file is searched as one segment, from 0 to its duration, so the times printed
    // below are positions in the file.
    const bool ok = WithProgress(command, prompt, [&](IProgress* progress) {
        return FindSilences({Segment{source, 0, source->GetInfo()->durationMs}}, settings, silences, progress, &error);
    });
    if (!ok) return CliFail(command, error);
    // Finding nothing gives a failure status, so a script can tell it from success without reading
    // the output.
    if (silences.empty()) return CliFail(command, silence_text::kNoneFound);
    // int64_t may be long or long long depending on the platform; the casts make the arguments fit
    // %lld.
    for (const Silence& s : silences)
        std::printf("%lld %lld\n", static_cast<long long>(s.start), static_cast<long long>(s.end));
    return kCliOk;
}

int RunChapters(const std::vector<std::string>& args) {
    const std::string command = "chapters";
    CliRegistry registry;
    // args[0] relies on this command's table row, which asks for exactly one argument.
    const SourcePtr source = OpenSource(registry, args[0], command);
    if (!source) return kCliFailure;
    const FormatInfo& info = *source->GetInfo();
    // As a document of the file holds them: cut to its length.
    for (const Chapter& c : ChapterList(info.chapters).Slice(0, info.durationMs))
        std::printf("%lld %lld %s\n", static_cast<long long>(c.start), static_cast<long long>(c.end), c.title.c_str());
    return kCliOk;
}

}  // namespace

std::vector<CliCommand> CutCommands() {
    // In effect no upper limit (1048576): RunSilences counts the arguments itself and can say
    // which one is wrong.
    const int many = 1 << 20;
    return {
        {"silences", "FILE [--threshold DB] [--min-length MS]",
         "one line \"START_MS END_MS\" for each stretch where no sample reaches DB dBFS (default -48) for at least "
         "MS milliseconds (default 1000); none found is a failure (exit status 1)",
         1, many, RunSilences},
        {"chapters", "FILE", "one line \"START_MS END_MS TITLE\" for each ID3v2 chapter of FILE", 1, 1, RunChapters},
    };
}
