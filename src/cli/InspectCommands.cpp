// SPDX-License-Identifier: GPL-3.0-or-later
// info, frames, peaks: what the engine makes of a file.
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliCommand.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// Rendered JSON values by key, printed in order.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

// The values go in as they are, already rendered, and only the keys are quoted here, so an object
// made by an earlier call can serve as a value. The indent is the column of the closing brace:
// with 2, the members get four spaces and the brace two. The opening brace gets no padding, as it
// follows a key on the same line.
std::string RenderObject(const JsonFields& fields, int indent) {
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += pad + JsonQuote(fields[i].first) + ": " + fields[i].second;
    }
    return out + "\n" + std::string(static_cast<size_t>(indent), ' ') + "}";
}

// A plain int fits this overload and the double one equally well and would not compile, which is
// why the callers write int64_t{...}.
std::string Number(int64_t value) { return std::to_string(value); }

// Seventeen significant digits are enough to read the same double back. The longest such text,
// with sign, point and a three-digit exponent, takes 24 characters and fits the buffer.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

const char* KindName(FormatKind kind) {
    switch (kind) {
        case kKindWave:
            return "WAVE";
        case kKindMpeg:
            return "MPEG";
        default:
            return "none";
    }
}

// These keys are not quite those of the tags command: partOfSet is called disk there, and
// genreCode cannot be set there by name.
JsonFields TagFields(const FormatInfo& info) {
    return {
        {"title", JsonQuote(info.title)},         {"artist", JsonQuote(info.artist)},
        {"album", JsonQuote(info.album)},         {"year", JsonQuote(info.year)},
        {"track", JsonQuote(info.track)},         {"genre", JsonQuote(info.genre)},
        {"genreCode", JsonQuote(info.genreCode)}, {"comment", JsonQuote(info.comment)},
        {"partOfSet", JsonQuote(info.partOfSet)}, {"bpm", JsonQuote(info.bpm)},
        {"composer", JsonQuote(info.composer)},   {"publisher", JsonQuote(info.publisher)},
        {"copyright", JsonQuote(info.copyright)}, {"url", JsonQuote(info.url)},
    };
}

int RunInfo(const std::vector<std::string>& args) {
    CliRegistry registry;
    const SourcePtr source = OpenSource(registry, args[0], "info");
    if (!source) return kCliFailure;
    // The reference points into the source, which stays held until the function returns.
    const FormatInfo& info = *source->GetInfo();
    JsonFields fields = {
        {"path", JsonQuote(info.path)},
        {"fileName", JsonQuote(info.fileName)},
        {"kind", JsonQuote(KindName(info.kind))},
        {"fileSize", Number(info.fileSize)},
        {"durationMs", Number(int64_t{info.durationMs})},
        {"sampleRate", Number(int64_t{info.sampleRate})},
        {"channels", Number(int64_t{info.channels})},
        {"dataOffset", Number(int64_t{info.dataOffset})},
    };
    // A source with a frame index gets the MPEG fields, a WAVE source without one gets its own,
    // and anything else is left with the common fields. The added fields go at the end, so they
    // print after the common ones. "crc" is true for a protection bit of 0, because a zero in the
    // MPEG frame header means that a checksum follows.
    if (const CMP3Info* index = source->FrameIndex()) {
        const JsonFields more = {
            {"version", JsonQuote(info.versionText)},
            {"layer", Number(int64_t{info.layer})},
            {"channelMode", JsonQuote(info.channelModeText)},
            {"emphasis", JsonQuote(info.emphasisText)},
            {"averageBitrate", Number(int64_t{info.averageBitrate})},
            {"vbr", Bool(info.vbr != 0)},
            {"frameCount", Number(index->GetFrameCount())},
            {"validFrames", Number(int64_t{info.validFrameCount})},
            {"frameMs", Number(info.frameMs)},
            {"lastFrameOffset", Number(int64_t{info.lastFrameOffset})},
            {"crc", Bool(info.protectionBit == 0)},
            {"copyrightBit", Number(int64_t{info.copyrightBit})},
            {"originalBit", Number(int64_t{info.originalBit})},
        };
        fields.insert(fields.end(), more.begin(), more.end());
    } else if (info.kind == kKindWave) {
        const JsonFields more = {
            {"formatTag", Number(int64_t{info.formatTag})},   {"bitsPerSample", Number(int64_t{info.bitsPerSample})},
            {"blockAlign", Number(int64_t{info.blockAlign})}, {"avgBytesPerSec", Number(int64_t{info.avgBytesPerSec})},
            {"dataSize", Number(int64_t{info.dataSize})},
        };
        fields.insert(fields.end(), more.begin(), more.end());
    }
    // Indent 2 matches the column of the "tags" key in the outer object, so the closing brace
    // lines up beneath it.
    fields.push_back({"tags", RenderObject(TagFields(info), 2)});
    std::printf("%s\n", RenderObject(fields, 0).c_str());
    return kCliOk;
}

int RunFrames(const std::vector<std::string>& args) {
    CliRegistry registry;
    const SourcePtr source = OpenSource(registry, args[0], "frames");
    if (!source) return kCliFailure;
    const CMP3Info* index = source->FrameIndex();
    if (!index) return CliFail("frames", "\"" + args[0] + "\" is not an MPEG file");
    // An hour holds some 140 000 frames: formatted into one buffer and written
    // in large pieces, the list costs little next to reading the file.
    const int64_t count = index->GetFrameCount();
    // A file with an index but no frames skips the loop, prints nothing and still succeeds.
    std::string out;
    out.reserve(1 << 16);
    char number[24];
    for (int64_t i = 0; i < count; ++i) {
        // to_chars adds no terminator and returns where it stopped. An int64_t needs at most 20
        // characters, so with one byte held back there is room for the line break.
        char* end = std::to_chars(number, number + sizeof number - 1, index->GetFrameOffset(i)).ptr;
        *end++ = '\n';
        out.append(number, end);
        // The limit is 65536 - 24 = 65512 bytes. Below it one more line still fits the reserved
        // space, so the buffer does not grow; the last frame flushes what is left.
        if (out.size() >= (1 << 16) - sizeof number || i + 1 == count) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    return kCliOk;
}

// Enough for any screen many times over; keeps a typo from asking for gigabytes.
constexpr int64_t kMaxPoints = 10000000;

int RunPeaks(const std::vector<std::string>& args) {
    // The numbers are checked before the file is opened, so a mistyped range costs no decoding.
    int64_t start = 0, end = 0, count = 0;
    if (!ParseInt64(args[1], start) || !ParseInt64(args[2], end) || !ParseInt64(args[3], count))
        return CliUsageError("peaks", "START_MS, END_MS and COUNT must be whole numbers");
    if (start < 0 || end <= start) return CliUsageError("peaks", "need 0 <= START_MS < END_MS");
    if (count < 1 || count > kMaxPoints)
        return CliUsageError("peaks", "COUNT must be between 1 and " + std::to_string(kMaxPoints));
    CliRegistry registry;
    // This has to precede OpenSource, which opens the file through this registry.
    registry.SetPreDecoding(true);  // the points the window draws at this zoom
    const SourcePtr source = OpenSource(registry, args[0], "peaks");
    if (!source) return kCliFailure;
    GraphPointList points;
    // Divided as doubles, since a point may cover less than a millisecond: 0 to 60000 with 600
    // points gives 100 ms each, 0 to 1000 with 3000 points about 0.33 ms.
    const double msPerPoint = static_cast<double>(end - start) / static_cast<double>(count);
    if (!source->GetGraphData(start, end, points, count, msPerPoint))
        return CliFail("peaks", "no waveform points for that range");
    std::string out;
    // The longest line for values up to 255 is "255 255" and its line break, 8 characters.
    out.reserve(points.size() * 8);
    for (const GraphPoint& p : points) out += std::to_string(p.low) + " " + std::to_string(p.high) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kCliOk;
}

}  // namespace

std::vector<CliCommand> InspectCommands() {
    // The two numbers before each function are the least and the greatest count of arguments. The
    // functions index args without testing its size, so the numbers must cover the highest index
    // used: RunPeaks reads up to args[3] and needs 4.
    return {
        {"info", "FILE", "the file's format and tags as JSON", 1, 1, RunInfo},
        {"frames", "FILE", "the file offset of every MPEG frame, one per line", 1, 1, RunFrames},
        {"peaks", "FILE START_MS END_MS COUNT", "COUNT waveform points \"low high\" (0-255, 128 silence)", 4, 4,
         RunPeaks},
    };
}
