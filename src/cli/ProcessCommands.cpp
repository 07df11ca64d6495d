// SPDX-License-Identifier: GPL-3.0-or-later
// split, join, normalize, fade-in, fade-out, loudness, tags: the editing engine from the
// command line. Every command works like the window's command of the same
// name; a failure prints one clear line, exits with 1 and leaves no partial
// output file. An existing output file is replaced only after a yes on the
// terminal, or with --yes.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliCommand.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/Id3Genres.h"
#include "engine/common/TempFile.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/editing/Gain.h"
#include "engine/editing/LoudnessTarget.h"
#include "engine/editing/SilenceFinder.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/CueSheet.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// The command and the terminal it asks and reports on. A base of CliEngine, so
// that the prompt is built before the engine that keeps it and goes after it.
struct CliTerminal {
    CliTerminal(const std::string& name, bool yes) : command(name), prompt(name, yes) {}
    const std::string command;
    TerminalPrompt prompt;
};

// The engine of one command (files open with their frame index only).
struct CliEngine : CliTerminal, Engine {
    CliEngine(const std::string& name, bool yes) : CliTerminal(name, yes), Engine(prompt, PreDecoding::kOff) {}
    // Runs work(IProgress*) with a progress line on the terminal when it is long.
    template <class Work>
    auto Long(Work&& work) {
        // The result of the work comes back to the caller: OpenDocument gets a source this way,
        // MeasureAll a text and the savers a bool.
        return WithProgress(command, prompt, std::forward<Work>(work));
    }
};

// The command line after the command name: positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    // Names keep their dashes ("-o", "--range"). Parse refuses a repeated one, so a name occurs at
    // most once.
    std::vector<std::pair<std::string, std::string>> options;  // name, value
    // Kept in the order given; when a field is set twice, the later value wins in SetTagFields.
    std::vector<std::string> sets;                             // field=value of --set
    std::vector<std::string> flags;                            // given switches (other than --yes)
    bool yes = false;

    bool Has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

    // Null means the option was not given, which differs from an empty value. The pointer leads
    // into options, so nothing may be added there while a caller holds it; the commands call this
    // after Parse is done.
    const std::string* Find(const std::string& name) const {
        for (const auto& o : options)
            if (o.first == name) return &o.second;
        return nullptr;
    }
};

// Parses args with the given options that take a value and the given
// switches; false (and a usage line printed) on an unknown option, a missing
// value or a repeated option.
bool Parse(const std::string& command, const std::vector<std::string>& args, const std::vector<std::string>& valued,
           bool allowSet, Arguments& out, const std::vector<std::string>& switches = {}) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Accepted for every command and allowed more than once, unlike the other options.
        if (a == "--yes" || a == "-y") {
            out.yes = true;
        } else if (std::find(switches.begin(), switches.end(), a) != switches.end()) {
            // The comma operator drops the exit code of CliUsageError and returns false; the
            // caller then returns kCliUsage itself.
            if (out.Has(a)) return CliUsageError(command, a + " given twice"), false;
            out.flags.push_back(a);
        } else if (allowSet && a == "--set") {
            size_t taken = 0;
            // One --set takes all the words after it that hold a "=" and do not begin with a dash.
            // "--set title=A artist=B song.mp3" takes two and leaves song.mp3 as a positional
            // argument. A word with a "=" is not empty, so looking at its first character is
            // allowed.
            while (i + 1 < args.size() && args[i + 1].find('=') != std::string::npos && args[i + 1][0] != '-') {
                out.sets.push_back(args[++i]);
                ++taken;
            }
            if (taken == 0) return CliUsageError(command, "--set needs field=value"), false;
        } else if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
            if (i + 1 >= args.size()) return CliUsageError(command, a + " needs a value"), false;
            if (out.Find(a)) return CliUsageError(command, a + " given twice"), false;
            // The next word is the value whatever it looks like, so that negative levels work: in
            // "--lufs -14" the -14 is not taken for an option.
            out.options.emplace_back(a, args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return CliUsageError(command, "unknown option " + a), false;
        } else {
            // A lone "-" also ends up here, as the test above wants at least two characters.
            out.positional.push_back(a);
        }
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one, while folders, pipes
    // and devices do not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself: a symbolic link whose target is gone still counts as
    // existing, and MayWrite asks before it is replaced.
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The document of a file, with one segment over all of it; null (and the
// message printed) when the file cannot be opened.
Document* OpenDocument(CliEngine& engine, const std::string& path) {
    // Stays null for a folder, a device or a missing path, which then fail with the same message
    // as a file the registry cannot open.
    SourcePtr source;
    if (IsRegularFile(path))
        source = engine.Long([&](IProgress* progress) { return engine.registry.Open(path, progress); });
    if (!source) {
        CliCannotOpen(engine.command, path);
        return nullptr;
    }
    // The document belongs to the engine's list, so the pointer is good only as long as the engine
    // lives.
    Document* d = engine.documents.Open(path);
    // If the list hands back a document that already has segments, as may happen for a file named
    // twice, nothing is inserted: a second segment would double its audio.
    if (d->Segments().empty()) {
        d->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
        d->SetName(FileNameOf(path));
    }
    return d;
}

// START+LENGTH in milliseconds, START from 0, LENGTH above 0.
bool ParseRange(const std::string& text, int64_t& start, int64_t& length) {
    const std::string::size_type plus = text.find('+');
    if (plus == std::string::npos) return false;
    // "5000+1500" gives start 5000 and length 1500. On false either output may already have been
    // overwritten, so a caller must not go on with them.
    return ParseInt64(text.substr(0, plus), start) && ParseInt64(text.substr(plus + 1), length) && start >= 0 &&
           length > 0;
}

// HH:MM:SS (minutes and seconds below 60) in milliseconds.
bool ParseClock(const std::string& text, int64_t& ms) {
    int64_t h, m, s;
    const std::string::size_type a = text.find(':');
    // Without a first colon b is npos as well, so the one test below catches a missing first or
    // second colon.
    const std::string::size_type b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    if (!ParseInt64(text.substr(0, a), h) || !ParseInt64(text.substr(a + 1, b - a - 1), m) ||
        !ParseInt64(text.substr(b + 1), s))
        return false;
    // The limit on hours keeps the product far from overflow: a million hours are 3.6e12 ms.
    if (h < 0 || m < 0 || m > 59 || s < 0 || s > 59 || h > 1000000) return false;
    // 01:02:03 becomes ((1 * 60 + 2) * 60 + 3) * 1000 = 3723000. 00:00:00 passes here and is
    // refused by --time.
    ms = ((h * 60 + m) * 60 + s) * 1000;
    return true;
}

// Asks before an existing output is replaced; false when it must not be.
bool MayWrite(const std::string& command, CliEngine& engine, const std::string& output) {
    // Tested before Exists, because a folder exists too and would otherwise lead to a question
    // about replacing it.
    if (IsFolder(output)) return CliFail(command, "\"" + output + "\" is a folder"), false;
    if (!Exists(output)) return true;
    std::string question = DocumentServices::kReplaceQuestion;
    question.replace(question.find("%s"), 2, output);
    if (!engine.prompt.AskYesNo(question, "Corvella")) {
        CliFail(command, "\"" + output + "\" exists and was not replaced");
        return false;
    }
    // The engine puts its own questions through this same prompt, so the yes is passed on before
    // the save begins.
    engine.prompt.AssumeYes();
    return true;
}

// ---------------------------------------------------------------- split

int RunSplit(const std::vector<std::string>& args) {
    const std::string command = "split";
    Arguments a;
    if (!Parse(command, args, {"-d", "--at", "--count", "--size", "--time", "--cue", "--threshold", "--min-length"},
               false, a, {"--silence", "--chapters"}))
        return kCliUsage;
    if (a.positional.size() != 1) return CliUsageError(command, "one FILE is needed");
    const std::string* folder = a.Find("-d");
    if (!folder) return CliUsageError(command, "-d DIR is needed");
    // This works because the two switches split accepts, --silence and --chapters, are both ways
    // to cut. A switch that is not one must be left out of the sum. Find adds 1 for each of the
    // other five that is given, so "--count 3 --silence" makes 2 and is refused.
    int modes = static_cast<int>(a.flags.size());
    for (const char* m : {"--at", "--count", "--size", "--time", "--cue"}) modes += a.Find(m) != nullptr;
    if (modes != 1)
        return CliUsageError(command, "give one of --at, --count, --size, --time, --silence, --cue or --chapters");
    SilenceSettings silence;
    if ((a.Find("--threshold") || a.Find("--min-length")) && !a.Has("--silence"))
        return CliUsageError(command, "--threshold and --min-length go with --silence");
    if (!ParseSilenceOptions(command, a.Find("--threshold"), a.Find("--min-length"), silence)) return kCliUsage;
    // Checked before the file is opened, so that a wrong folder is reported without indexing a
    // long file first.
    if (!IsFolder(*folder)) return CliFail(command, "\"" + *folder + "\" is not a folder");

    CliEngine engine(command, a.yes);
    Document* d = OpenDocument(engine, a.positional[0]);
    if (!d) return kCliFailure;
    const int64_t duration = d->GetDuration();
    // Cut positions without a title collect in plain; a cue sheet or chapters fill lines directly.
    // One of the two stays empty, and they are brought together below.
    std::vector<int64_t> plain;
    std::vector<CutLine> lines;
    int64_t value = 0;
    if (const std::string* at = a.Find("--at")) {
        // The added comma ends the last number like the others, so the loop needs no special case:
        // "1000,2000" is read as "1000,2000," and gives 1000 and 2000.
        std::string list = *at + ",";
        for (std::string::size_type from = 0, comma; (comma = list.find(',', from)) != std::string::npos;
             from = comma + 1) {
            if (!ParseInt64(list.substr(from, comma - from), value) || value < 0)
                return CliUsageError(command, "--at takes milliseconds: MS,MS,...");
            plain.push_back(value);
        }
    } else if (const std::string* count = a.Find("--count")) {
        if (!ParseInt64(*count, value) || value < 1) return CliUsageError(command, "--count takes a number of parts");
        plain = CutLinesByCount(duration, value);
    } else if (const std::string* size = a.Find("--size")) {
        if (!ParseInt64(*size, value) || value < 1) return CliUsageError(command, "--size takes whole megabytes");
        // A size is turned into positions in time, for which the size of the whole file is needed
        // besides its duration.
        plain = CutLinesBySize(duration, d->GetInfo().fileSize, value);
    } else if (const std::string* time = a.Find("--time")) {
        if (!ParseClock(*time, value) || value <= 0) return CliUsageError(command, "--time takes HH:MM:SS");
        plain = CutLinesByTime(duration, value);
    } else if (a.Has("--silence")) {
        std::vector<Silence> silences;
        std::string error;
        // The silences come back through the captured vector; the bool only says whether the
        // search succeeded, and error holds the reason if it did not.
        if (!engine.Long(
                [&](IProgress* progress) { return FindSilences(d->Segments(), silence, silences, progress, &error); }))
            return CliFail(command, error);
        if (silences.empty()) return CliFail(command, silence_text::kNoneFound);
        plain = CutLinesForSilences(silences, duration, SilenceCut::kMiddle);
        // Silences were found, but none gave a cut line. That gets a message of its own, since
        // "none found" alone would mislead.
        if (plain.empty())
            return CliFail(command, std::string(silence_text::kNoneFound) +
                                        " between sounds (only at the start or the end): the file would stay in "
                                        "one part");
    } else if (const std::string* sheetPath = a.Find("--cue")) {
        CueSheet sheet;
        CueError error;
        // The sheet is read against the name and duration of the opened document, so this has to
        // come after OpenDocument.
        if (!LoadCueSheet(*sheetPath, d->GetName(), duration, sheet, error))
            return CliFail(command, *sheetPath + ": " + error.Text());
        lines = CutLinesOfCueSheet(sheet);
    } else if (a.Has("--chapters")) {
        if (d->Chapters().empty()) return CliFail(command, "\"" + a.positional[0] + "\" has no chapters");
        lines = CutLinesOfChapters(d->Chapters());
    }
    // If a cue sheet or the chapters gave no lines, plain is empty too and lines stays empty. The
    // test below then holds, as none_of is true for an empty list, and the command ends with its
    // message. With a duration of 180000, "--at 0,180000" is refused there, while "--at 0,60000"
    // goes on because of its second line.
    if (lines.empty()) lines = PlainCutLines(plain);
    // Lines at the start, at the end or past it cut nothing: the one "part"
    // would be a copy of the file.
    if (std::none_of(lines.begin(), lines.end(),
                     [&](const CutLine& line) { return line.at > 0 && line.at < duration; }))
        return CliFail(command, "no cut line inside the file (0 to " + std::to_string(duration) +
                                    " ms): it would stay in one part");

    // A part that would hold no whole frame refuses the split before anything is written.
    std::vector<SplitPart> parts;
    // A plan that cannot be made is no error here: the command goes on, and the split itself
    // reports what is wrong.
    if (PlanSplitByLines(*d, lines, *folder, parts)) {
        for (const SplitPart& part : parts) {
            // With --count the message speaks of all the parts, because they are of one length;
            // for the other ways it names the part in question. A part starting at 60000 with
            // length 10 is given as "from 60000 to 60010 ms".
            if (part.outcome != SplitPart::Outcome::kNoAudio) continue;
            if (const std::string* count = a.Find("--count"))
                return CliFail(command,
                               "--count " + *count + ": the parts would be " + ShorterThanAFrame(d->GetInfo()));
            return CliFail(command, "the part from " + std::to_string(part.start) + " to " +
                                        std::to_string(part.start + part.length) + " ms would be " +
                                        ShorterThanAFrame(d->GetInfo()));
        }
    }

    // True does not mean that all parts were written. What became of each one is in the outcome
    // that the split leaves in parts, which is counted below.
    if (!engine.Long([&](IProgress* progress) {
            return SplitDocumentByLines(engine.services, engine.documents, d, lines, *folder, parts, progress);
        }))
        return CliFail(command, "Unable to split files.");
    size_t failed = 0, declined = 0;
    for (const SplitPart& part : parts) {
        // The paths of written parts are printed even if others failed, so the output names the
        // files that were made. The exit code then tells whether that was all of them.
        if (part.outcome == SplitPart::Outcome::kWritten)
            std::printf("%s\n", part.path.c_str());
        else if (part.outcome == SplitPart::Outcome::kDeclined)
            ++declined;
        else
            ++failed;  // or skipped: the part's path is the file being split
    }
    // Failures come before refusals: when both occur, only the failures are reported, which keeps
    // the message to one line.
    if (failed > 0)
        return CliFail(command,
                       std::to_string(failed) + " of " + std::to_string(parts.size()) + " parts could not be written");
    if (declined > 0) return CliFail(command, std::to_string(declined) + " existing part files were not replaced");
    return kCliOk;
}

// ---------------------------------------------------------------- join

// What a join compares of a file: "WAVE", or "MPEG 1 Layer 3, 44100 Hz, stereo".
std::string JoinFormat(const FormatInfo& info) {
    if (info.kind != kKindMpeg) return "WAVE";
    // These are the properties that RunJoin compares for MPEG files. If one is added there it
    // belongs here too, or the message could show two equal formats and call them different.
    return "MPEG " + info.versionText + " Layer " + std::to_string(info.layer) + ", " +
           std::to_string(info.sampleRate) + " Hz, " + (info.channels == 1 ? "mono" : "stereo");
}

int RunJoin(const std::vector<std::string>& args) {
    const std::string command = "join";
    Arguments a;
    if (!Parse(command, args, {"-o"}, false, a)) return kCliUsage;
    const std::string* output = a.Find("-o");
    if (!output) return CliUsageError(command, "-o OUT is needed");
    if (a.positional.empty()) return CliUsageError(command, "at least one file to join is needed");
    // Done before anything is opened or asked, since writing the output would destroy an input.
    // The resolved paths are compared, so another spelling of the same path or a link is
    // recognised. An output that does not exist yet cannot be one of the inputs.
    for (const std::string& input : a.positional)
        if (Exists(*output) && ResolveTarget(input) == ResolveTarget(*output))
            return CliFail(command, "the output \"" + *output + "\" is one of the files to join");

    CliEngine engine(command, a.yes);
    std::vector<Document*> listed;
    for (const std::string& input : a.positional) {
        Document* d = OpenDocument(engine, input);
        if (!d) return kCliFailure;
        listed.push_back(d);
    }
    // The window's message says only that formats differ; here the file that differs is named.
    const FormatInfo& first = listed.front()->GetInfo();
    for (size_t i = 1; i < listed.size(); ++i) {
        const FormatInfo& info = listed[i]->GetInfo();
        // For WAVE files equal kinds are enough at this point; version, layer, sample rate and
        // channels count for MPEG only.
        if (info.kind == first.kind &&
            (info.kind != kKindMpeg || (info.versionText == first.versionText && info.layer == first.layer &&
                                        info.sampleRate == first.sampleRate && info.channels == first.channels)))
            continue;
        return CliFail(command, "cannot join \"" + a.positional[i] + "\" (" + JoinFormat(info) + ") to \"" +
                                    a.positional[0] + "\" (" + JoinFormat(first) +
                                    "): the files must be of one format");
    }
    std::vector<Document*> joinList;
    // Settled before the question about the output, so that nobody is asked to replace a file for
    // a join that will not take place.
    if (!CollectJoinList(listed, engine.prompt, joinList)) return CliFail(command, "nothing written");
    if (!MayWrite(command, engine, *output)) return kCliFailure;
    // If the prompt has already shown a message, only the exit code follows; otherwise the general
    // line is printed. Either way the user does not get two messages for one failure.
    if (!engine.Long([&](IProgress* progress) {
            return JoinDocuments(engine.services, engine.documents, joinList, *output, progress);
        }))
        return engine.prompt.Shown() ? kCliFailure : CliFail(command, "Unable to join files.");
    return kCliOk;
}

// ---------------------------------------------------------------- loudness

// A level in dB (or LUFS) within [low, high]: "-18", "-14.5".
bool ParseDecibels(const std::string& text, double low, double high, double& value) {
    // strtod stops at the first character it cannot use, so end must have reached the terminator:
    // "-18 dB" is refused. An empty text would pass that test, hence its own check. The value is
    // overwritten even when the result is false.
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// "OUT: -18.3 LUFS, true peak -3.1 dBTP (+4.5 dB)": what a change to a target made of a file.
std::string ResultLine(const std::string& path, const TargetGain& change) {
    char text[128];
    // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as "-0.0".
    // The path is joined on afterwards, so its length does not count against the buffer.
    std::snprintf(text, sizeof text, ": %.1f LUFS, true peak %.1f dBTP (%+.1f dB)", change.loudness + 0.0,
                  change.truePeakDb + 0.0, change.gainDb + 0.0);
    return path + text;
}

// Measures the whole of each document, with one progress line for all.
std::string MeasureAll(CliEngine& engine, const std::vector<Document*>& documents,
                       const std::vector<std::string>& names, std::vector<LoudnessMeasurement>& out) {
    // Brought to full size before measuring, so that out[i] exists for each document and the
    // elements do not move while they are filled.
    out.assign(documents.size(), LoudnessMeasurement());
    // The returns of the lambda must all have the type std::string, so success gives std::string()
    // and not "". An empty text means that everything was measured.
    return engine.Long([&](IProgress* progress) {
        for (size_t i = 0; i < documents.size(); ++i) {
            Document& d = *documents[i];
            // The first failure ends the measuring, and the entries after it keep their default
            // values. Callers must therefore not use the measurements unless the returned text is
            // empty.
            const std::string why = MeasureFailure(
                MeasureDocument(d, 0, d.GetDuration(), MeasureWhat::kLoudness, MeasureControl(progress), out[i]));
            if (!why.empty()) return "\"" + names[i] + "\": " + why;
            // A file without audio counts as a failure too, so after success each measurement has
            // figures that can be printed or combined.
            if (!out[i].figures.hasAudio) return "\"" + names[i] + "\": " + loudness_text::kNoAudio;
        }
        return std::string();
    });
}

int RunLoudness(const std::vector<std::string>& args) {
    const std::string command = "loudness";
    Arguments a;
    if (!Parse(command, args, {}, false, a)) return kCliUsage;
    if (a.positional.empty()) return CliUsageError(command, "at least one FILE is needed");
    // Nothing is written by this command, so there is no replacement to ask about.
    CliEngine engine(command, true);
    std::vector<Document*> documents;
    for (const std::string& path : a.positional) {
        Document* d = OpenDocument(engine, path);
        if (!d) return kCliFailure;
        documents.push_back(d);
    }
    std::vector<LoudnessMeasurement> measured;
    const std::string failure = MeasureAll(engine, documents, a.positional, measured);
    if (!failure.empty()) return CliFail(command, failure);
    // Pointers into measured, which must not change its size while they are in use.
    std::vector<const LoudnessMeasurement*> parts;
    for (size_t i = 0; i < documents.size(); ++i) {
        std::printf("%s: %s\n", a.positional[i].c_str(), LoudnessText(measured[i].figures).c_str());
        parts.push_back(&measured[i]);
    }
    // Combined from the measurements, not from the printed figures. With a single file the album
    // line would only repeat it.
    if (parts.size() > 1) std::printf("album: %s\n", LoudnessText(LoudnessMeasurement::Combine(parts)).c_str());
    return kCliOk;
}

// normalize FILE... --album --lufs TARGET -o DIR: every file moves by the change
// that brings all of them together to the target, and carries its track and
// the album's ReplayGain values.
int RunAlbumNormalize(const std::string& command, const Arguments& a, const LoudnessTarget& target) {
    // RunGain has parsed the options and filled in the target before it calls this. With --album,
    // -o names a folder and several files are allowed, so the checks of a single file do not
    // apply.
    const std::string* folder = a.Find("-o");
    if (!folder) return CliUsageError(command, "-o DIR is needed");
    if (a.Find("--range")) return CliUsageError(command, "--album normalizes whole files: no --range");
    if (a.positional.empty()) return CliUsageError(command, "at least one FILE is needed");
    if (!IsFolder(*folder)) return CliFail(command, "\"" + *folder + "\" is not a folder");
    std::vector<std::string> outputs;
    // All output paths are worked out before any file is opened. "a/01.mp3 b/01.mp3" would both
    // become DIR/01.mp3, the second replacing the first, and a file that already lies in DIR would
    // be written over itself; both are refused here.
    for (const std::string& input : a.positional) {
        const std::string output = *folder + "/" + FileNameOf(input);
        if (Exists(output) && ResolveTarget(input) == ResolveTarget(output))
            return CliFail(command, "the output \"" + output + "\" is the file \"" + input + "\" itself");
        if (std::find(outputs.begin(), outputs.end(), output) != outputs.end())
            return CliFail(command, "two files would be written to \"" + output + "\"");
        outputs.push_back(output);
    }

    CliEngine engine(command, a.yes);
    std::vector<Document*> documents;
    for (const std::string& input : a.positional) {
        Document* d = OpenDocument(engine, input);
        if (!d) return kCliFailure;
        // One gain is planned for the whole album from the kind of the first file, so all the
        // files must share that kind.
        if (!documents.empty() && d->GetInfo().kind != documents.front()->GetInfo().kind)
            return CliFail(command, loudness_text::kMixedKinds);
        documents.push_back(d);
    }
    const std::string prefix = "Unable to normalize file. ";
    std::vector<LoudnessMeasurement> measured;
    std::string failure = MeasureAll(engine, documents, a.positional, measured);
    if (!failure.empty()) return CliFail(command, prefix + failure);
    std::vector<const LoudnessMeasurement*> parts;
    for (const LoudnessMeasurement& m : measured) parts.push_back(&m);
    const LoudnessFigures album = LoudnessMeasurement::Combine(parts);
    // Planned from the combined figures, so every file moves by the same factor and the
    // differences in level between the tracks remain.
    const TargetGain change = PlanTargetGain(album, documents.front()->GetInfo().kind, target);
    if (!change.failure.empty()) return CliFail(command, prefix + change.failure);
    // All the questions come before the first file is written: a no at any of them ends the
    // command with the folder as it was.
    for (const std::string& output : outputs)
        if (!MayWrite(command, engine, output)) return kCliFailure;

    std::vector<std::string> lines;
    for (size_t i = 0; i < documents.size(); ++i) {
        Document& d = *documents[i];
        const LoudnessFigures& track = measured[i].figures;
        // Starts as a copy of the album's change and keeps its gain; just the two levels are
        // replaced by those of this track. A track at -20.3 LUFS with a gain of +4.5 dB ends at
        // -15.8.
        TargetGain trackChange = change;
        trackChange.loudness = track.integrated + change.gainDb;
        trackChange.truePeakDb = track.TruePeakDb() + change.gainDb;
        // A reference into the document's own info. It has to be filled in before SaveRangeAs,
        // which gets the same document.
        ReplayGainTags& tags = d.GetInfo().replayGain;
        // A silent track has no loudness to describe, so track values it may have brought along
        // are cleared rather than kept. The album values are still set below.
        if (track.Silent()) {
            tags.trackGain.clear();
            tags.trackPeak.clear();
        } else {
            DescribeLoudness(tags, false, trackChange.loudness, trackChange.truePeakDb, target);
        }
        DescribeLoudness(tags, true, change.loudness, change.truePeakDb, target);
        GainPlan plan;
        plan.length = d.GetDuration();
        // Equal ends make the gain constant over the whole length; a fade sets the two apart.
        plan.from = plan.to = change.factor;
        bool saved = engine.Long([&](IProgress* progress) {
            return engine.services.SaveRangeAs(&d, 0, d.GetDuration(), outputs[i], progress, &plan);
        });
        // Looked at before saved, because the plan's own reason says more than the general message
        // about writing.
        if (!plan.failure.empty()) return CliFail(command, prefix + plan.failure);
        if (!saved)
            return engine.prompt.Shown() ? kCliFailure : CliFail(command, "Unable to write \"" + outputs[i] + "\"");
        lines.push_back(ResultLine(outputs[i], trackChange));
    }
    // Printed after the last file is saved, so a failure on the way shows its message without a
    // list of results before it.
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("%s\n", ResultLine("album", change).c_str());
    return kCliOk;
}

// ---------------------------------------------------------------- normalize, fades

enum class GainCommand { kNormalize, kFadeIn, kFadeOut };

int RunGain(GainCommand which, const std::vector<std::string>& args) {
    const std::string command = which == GainCommand::kNormalize ? "normalize"
                                : which == GainCommand::kFadeIn  ? "fade-in"
                                                                 : "fade-out";
    Arguments a;
    std::vector<std::string> valued = {"-o", "--range"};
    // Parse knows these options for normalize alone; given to a fade they are reported as unknown.
    if (which == GainCommand::kNormalize) valued.insert(valued.end(), {"--gain", "--lufs", "--true-peak"});
    if (!Parse(command, args, valued, false, a, {"--album"})) return kCliUsage;
    LoudnessTarget target;
    const bool toTarget = a.Find("--lufs") != nullptr;
    if (which == GainCommand::kNormalize) {
        if (toTarget && a.Find("--gain")) return CliUsageError(command, "give --gain or --lufs, not both");
        if (!toTarget && (a.Find("--true-peak") || a.Has("--album")))
            return CliUsageError(command, "--true-peak and --album go with --lufs");
        // Without --true-peak the limit in target keeps its initial value.
        if (toTarget && !ParseDecibels(*a.Find("--lufs"), -70.0, 0.0, target.lufs))
            return CliUsageError(command, "--lufs takes a loudness in LUFS from -70 to 0");
        if (const std::string* peak = a.Find("--true-peak"))
            if (!ParseDecibels(*peak, -50.0, 0.0, target.truePeakLimit))
                return CliUsageError(command, "--true-peak takes a level in dBTP from -50 to 0");
        // Has to come before the check for exactly one FILE, since an album takes several.
        if (a.Has("--album")) return RunAlbumNormalize(command, a, target);
    }
    if (a.positional.size() != 1) return CliUsageError(command, "one FILE is needed");
    const std::string* output = a.Find("-o");
    if (!output) return CliUsageError(command, "-o OUT is needed");
    const std::string* range = a.Find("--range");
    if (!range && which != GainCommand::kNormalize) return CliUsageError(command, "--range START+LENGTH is needed");
    int64_t start = 0, length = 0;
    if (range && !ParseRange(*range, start, length))
        return CliUsageError(command, "--range takes START+LENGTH in milliseconds");
    // This value stands for "no factor given" and is tested for below. It is replaced by --gain,
    // by the factor found for --lufs or by the measured one.
    double gain = IGain::kAutomatic;
    if (const std::string* g = a.Find("--gain")) {
        char* end = nullptr;
        gain = std::strtod(g->c_str(), &end);
        // Written as !(gain > 0) so that NaN is refused along with zero and negative factors. The
        // upper limit also keeps out infinity, and *end refuses trailing text as in "2x".
        if (g->empty() || *end || !(gain > 0) || gain > 1e6)
            return CliUsageError(command, "--gain takes a factor above 0");
    }

    CliEngine engine(command, a.yes);
    Document* d = OpenDocument(engine, a.positional[0]);
    if (!d) return kCliFailure;
    // start is still 0 without a range, so the two now cover the whole file.
    if (!range) length = d->GetDuration();
    if (start >= d->GetDuration()) return CliFail(command, "the range starts after the end of the file");
    // These checks come before MayWrite, so the question about replacing the output is put only
    // for a range that can be processed.
    if (!DocumentSaver::RangeHoldsAudio(*d, start, length))
        return CliFail(command, (range ? "the range " + *range : std::string("the file")) + " is " +
                                    ShorterThanAFrame(d->GetInfo()));
    if (!MayWrite(command, engine, *output)) return kCliFailure;

    const char* prefix = which == GainCommand::kNormalize ? "Unable to normalize file. "
                         : which == GainCommand::kFadeIn  ? "Unable to fade in fragment. "
                                                          : "Unable to fade out fragment. ";
    // A gain known before anything is written is made on the way to the
    // output: one copy of the file, and no fragment file. A part of an MPEG
    // file goes through a fragment of its own, as in the window, so that its
    // junctions with the rest are mended; so does automatic normalization of a
    // part, which measures that part first.
    const bool wholeFile = start == 0 && length >= d->GetDuration();
    const bool onTheWay = wholeFile || d->GetInfo().kind == kKindWave;
    std::string result;  // what a change to a loudness target did, for the terminal
    GainPlan plan;
    plan.start = start;
    // Besides giving the range, the length chooses the way taken below: above 0 the gain is
    // applied while the output is written, and 0 sends the work through a fragment.
    plan.length = onTheWay ? length : 0;
    if (which == GainCommand::kFadeIn) {
        // Only this end is set; the other keeps the initial value of GainPlan. The fade-out does
        // the same at its far end.
        plan.from = IGain::kFadeInStart;
    } else if (which == GainCommand::kFadeOut) {
        plan.to = IGain::kFadeOutEnd;
    } else if (toTarget) {
        // Measured first; a part of an MPEG file is then changed through a
        // fragment, as in the window, with the factor found here.
        LoudnessFigures measured;
        // The figures leave the lambda through the captured variable, since its return value is
        // needed for the reason of a failure.
        const std::string failure = engine.Long([&](IProgress* progress) {
            LoudnessMeasurement measurement;
            const std::string why = MeasureFailure(
                MeasureDocument(*d, start, length, MeasureWhat::kLoudness, MeasureControl(progress), measurement));
            measured = measurement.figures;
            return why;
        });
        if (!failure.empty()) return CliFail(command, prefix + failure);
        const TargetGain change = PlanTargetGain(measured, d->GetInfo().kind, target);
        if (!change.failure.empty()) return CliFail(command, prefix + change.failure);
        // Kept in gain as well as in the plan, because the way through a fragment does not use the
        // plan and hands gain to Normalize.
        gain = change.factor;
        // Only for the whole file: the loudness of a range would be a wrong ReplayGain value for
        // the track. It must be set before the save that writes the tags.
        if (wholeFile) DescribeLoudness(d->GetInfo().replayGain, false, change.loudness, change.truePeakDb, target);
        result = ResultLine(*output, change);
        plan.from = plan.to = gain;
        if (!onTheWay) plan.length = 0;
    } else if (onTheWay && (gain != IGain::kAutomatic || wholeFile)) {
        // The factor is still automatic here only if the whole file is meant, by the condition
        // above. That is why measuring by path, which knows nothing of a range, gives the right
        // peak.
        if (gain == IGain::kAutomatic) {
            std::unique_ptr<IGain> changer = engine.processor.CreateGain(d);
            auto* measuring = dynamic_cast<GainChanger*>(changer.get());
            // If the changer is not a GainChanger there is nothing to measure with; 0.0 then leads
            // to the same message as a file for which no factor can be found.
            gain = measuring ? measuring->AutomaticFactor(d->GetPath()) : 0.0;
            if (gain == 0.0) return CliFail(command, prefix + std::string(IGain::kInvalidGainValue));
        }
        plan.from = plan.to = gain;
    } else {
        plan.length = 0;  // measured in a fragment below
    }

    std::string failure;
    bool saved = false;
    // The result of Long is not used. What happened is carried out through failure and saved,
    // which are looked at below.
    engine.Long([&](IProgress* progress) {
        if (plan.length > 0) {
            // The range given here is the whole document: everything is written, and the plan
            // decides which stretch of it is changed.
            saved = engine.services.SaveRangeAs(d, 0, d->GetDuration(), *output, progress, &plan);
            if (!plan.failure.empty()) failure = prefix + plan.failure;
            return saved;
        }
        switch (which) {
            case GainCommand::kNormalize:
                // For a part of an MPEG file with --lufs, gain already holds the factor found
                // above; otherwise it is that of --gain or still automatic, to be measured from
                // the part.
                failure = engine.processor.Normalize(d, start, length, gain, progress);
                break;
            case GainCommand::kFadeIn:
                failure = engine.processor.FadeIn(d, start, length, progress);
                break;
            case GainCommand::kFadeOut:
                failure = engine.processor.FadeOut(d, start, length, progress);
                break;
        }
        if (!failure.empty()) failure = prefix + failure;
        // The processed fragment is read through its open source from now on:
        // its name goes at once, so that not even a kill while the output is
        // written leaves the file behind.
        for (const SourcePtr& source : d->GetSources())
            if (failure.empty() && source->GetInfo()->temporary) RemoveTempFile(source->GetInfo()->path);
        // The audio was changed by the processor, so no plan goes along: a second gain would be
        // applied on top. After a failure the save is not tried and the output stays untouched.
        saved = failure.empty() && engine.services.SaveRangeAs(d, 0, d->GetDuration(), *output, progress);
        return saved;
    });
    if (!failure.empty()) return CliFail(command, failure);
    // The saver has said which file failed and why.
    if (!saved) return engine.prompt.Shown() ? kCliFailure : CliFail(command, "Unable to write \"" + *output + "\"");
    // Held back until the save has succeeded, so the line describes a file that is really there.
    if (!result.empty()) std::printf("%s\n", result.c_str());
    return kCliOk;
}

// The command table takes functions of the arguments alone, so these three fix the first
// parameter.
int RunNormalize(const std::vector<std::string>& args) { return RunGain(GainCommand::kNormalize, args); }
int RunFadeIn(const std::vector<std::string>& args) { return RunGain(GainCommand::kFadeIn, args); }
int RunFadeOut(const std::vector<std::string>& args) { return RunGain(GainCommand::kFadeOut, args); }

// ---------------------------------------------------------------- tags

// The fields of the tag panel, by the names the command line uses.
struct TagField {
    const char* name;
    // A pointer to the member, so one table serves both for printing the fields and for setting
    // them.
    std::string FormatInfo::*text;
};
// The order here is the order in which RunTags prints. "disk" stands for partOfSet, which the info
// command prints under that longer name.
const TagField kTagFields[] = {
    {"title", &FormatInfo::title},       {"artist", &FormatInfo::artist},       {"album", &FormatInfo::album},
    {"year", &FormatInfo::year},         {"track", &FormatInfo::track},         {"genre", &FormatInfo::genre},
    {"comment", &FormatInfo::comment},   {"disk", &FormatInfo::partOfSet},      {"bpm", &FormatInfo::bpm},
    {"composer", &FormatInfo::composer}, {"publisher", &FormatInfo::publisher}, {"copyright", &FormatInfo::copyright},
    {"url", &FormatInfo::url},
};

// One line per field: backslashes and line breaks are written as \\, \n and \r.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash itself must be doubled, or a tag with the two characters \n in it would
        // print just like one with a real line break.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// As the tag panel stores them: each text as typed, and the genre's ID3v1 code when it names one.
void SetTagFields(FormatInfo& info, const std::vector<std::pair<const TagField*, std::string>>& changes) {
    for (const auto& change : changes) {
        info.*(change.first->text) = change.second;
        // Both texts belong to the genre and must change together, or the old code would stay
        // beside the new name.
        if (change.first->text == &FormatInfo::genre) info.genreCode = CodedGenre(change.second);
    }
}

int RunTags(const std::vector<std::string>& args) {
    const std::string command = "tags";
    Arguments a;
    if (!Parse(command, args, {}, true, a)) return kCliUsage;
    if (a.positional.size() != 1) return CliUsageError(command, "one FILE is needed");
    std::vector<std::pair<const TagField*, std::string>> changes;
    // The names are all checked before the file is touched, so one wrong name leaves the tags as
    // they were.
    for (const std::string& set : a.sets) {
        // Parse lets in only words with a "=", so the search succeeds. Cutting at the first one
        // allows more in the value: "comment=a=b" sets the comment to "a=b", and "title=" sets an
        // empty title.
        const std::string name = set.substr(0, set.find('='));
        const TagField* field = nullptr;
        for (const TagField& f : kTagFields)
            if (name == f.name) field = &f;
        if (!field) return CliUsageError(command, "unknown tag field \"" + name + "\"");
        changes.emplace_back(field, set.substr(set.find('=') + 1));
    }

    // Tags that fit in the room of the file's ID3v2 tag are written over it:
    // no index of the frames is needed, and the audio is not read at all.
    const std::string& path = a.positional[0];
    struct stat st;
    // Tried only when there is something to set and the file is a regular one detected as MPEG.
    // Anything else goes on to the full open below, which also reports a file that is missing or
    // cannot be read.
    if (!changes.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        SourceRegistry::DetectKind(path) == kKindMpeg) {
        CMP3Info stream;
        // A free-format file is refused by the open below, with its reason.
        if (stream.Probe(path) && stream.GetVersionCode() != 0 && !stream.IsFreeFormatStream()) {
            FormatInfo tags;
            // No source has been opened that would fill this in, so the kind is set by hand.
            tags.kind = kKindMpeg;
            // The existing tags are read first and the changes laid over them. Without this,
            // writing would lose the fields not named on the command line.
            ReadTags(path, tags);
            SetTagFields(tags, changes);
            // In place means done, and a failure ends the command with its reason. With any other
            // status the code falls through to the full save below, which starts again from the
            // opened document.
            const TagWriteResult written = WriteTagsInPlace(path, tags);
            if (written.status == TagWriteResult::kInPlace) return kCliOk;
            if (written.status == TagWriteResult::kFailed)
                return CliFail(command, "Unable to save the tags of \"" + path + "\": " + written.error);
        }
    }

    // Changing FILE itself is what --set asks for, so no question about replacing it is put.
    CliEngine engine(command, true);
    Document* d = OpenDocument(engine, path);
    if (!d) return kCliFailure;
    FormatInfo& info = d->GetInfo();
    // Placed before the test of the kind, so the tags of a WAVE file can be printed though they
    // cannot be set.
    if (changes.empty()) {
        for (const TagField& f : kTagFields) std::printf("%s=%s\n", f.name, Escape(info.*f.text).c_str());
        return kCliOk;
    }
    if (info.kind != kKindMpeg) return CliFail(command, "tags are written to MPEG files only");
    SetTagFields(info, changes);
    // Set before SaveDocument because the fields were changed directly in the info, past the
    // document itself.
    d->SetModified(true);
    if (!engine.Long([&](IProgress* progress) { return engine.services.SaveDocument(d, progress); }))
        return engine.prompt.Shown() ? kCliFailure : CliFail(command, "Unable to save the tags");
    return kCliOk;
}

}  // namespace

std::vector<CliCommand> ProcessCommands() {
    // In effect no upper limit. The counts include the options and their values: join needs at
    // least "FILE -o OUT", which is 3, and a fade "FILE --range START+LENGTH -o OUT", which is 5.
    // They are just a first sieve; whether the right options are there is for each function to
    // check after Parse.
    const int many = 1 << 20;
    return {
        {"split",
         "FILE -d DIR (--at MS,MS,... | --count N | --size MB | --time HH:MM:SS | --silence [--threshold DB] "
         "[--min-length MS] | --cue SHEET | --chapters) [--yes]",
         "write numbered parts of FILE into DIR, cut at the milliseconds given (--at), into N parts of one length "
         "(--count), into parts of MB megabytes (--size) or of a length (--time), in the middle of each silence "
         "between sounds (--silence: no sample reaching DB dBFS, default -48, for MS milliseconds, default 1000), at "
         "the tracks of a cue sheet for FILE (--cue: parts \"NN - Title\" tagged from the sheet) or at FILE's "
         "chapters (--chapters: parts \"NN - Title\" titled by their chapter)",
         3, many, RunSplit},
        {"join", "FILE... -o OUT [--yes]", "write the files one after another into OUT", 3, many, RunJoin},
        {"normalize",
         "FILE [--range START+LENGTH] [--gain FACTOR | --lufs TARGET [--true-peak DB]] -o OUT [--yes], or "
         "FILE... --album --lufs TARGET [--true-peak DB] -o DIR [--yes]",
         "raise the loudest peak (of the range) to full scale, change it by FACTOR, or bring its loudness to TARGET "
         "LUFS in whole 1.5 dB steps (MP3) with the true peak at or below DB dBTP (default -1) and ReplayGain tags "
         "that describe the result; --album moves every file alike and writes them into DIR",
         3, many, RunNormalize},
        {"fade-in", "FILE --range START+LENGTH -o OUT [--yes]", "fade the range in", 5, many, RunFadeIn},
        {"fade-out", "FILE --range START+LENGTH -o OUT [--yes]", "fade the range out", 5, many, RunFadeOut},
        {"loudness", "FILE...",
         "measure integrated loudness, loudness range and true peak of each file (EBU R128), and of all of them "
         "as an album",
         1, many, RunLoudness},
        {"tags", "FILE [--set FIELD=VALUE...]",
         "print the tags (FIELD=VALUE lines), or set fields: title artist album year track genre comment disk bpm "
         "composer publisher copyright url",
         1, many, RunTags},
    };
}
