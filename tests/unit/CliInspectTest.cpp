// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli info, frames and peaks, run as the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "engine/common/Progress.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::CliPath;
using testsupport::CommandResult;
using testsupport::HaveTool;
using testsupport::TempDir;

namespace {

// Puts the program's own path in front of the arguments and returns the finished run with exit
// code, stdout and stderr kept apart. The tests below reach the program through this helper, so
// what they check is what a user would see, not a call into the command's code.
CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, 60);
}

using Json = std::map<std::string, std::string>;  // "tags.title" -> value (strings bare, others as JSON)

// Parses JSON with Python's strict parser (an independent check of the escaping)
// and flattens it; a parse failure fails the test.
Json ParseJson(const std::string& text, const TempDir& dir) {
    // The name is fixed, so a second call with the same folder overwrites the first text. A test
    // must not keep a file of its own called out.json there.
    const std::string file = dir.File("out.json");
    testsupport::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    // walk carries the list of keys down to a value and writes keys joined by dots, byte 1F, the
    // value, byte 1E. {"tags":{"title":"A"},"channels":2} becomes "tags.title", 1F, "A", 1E, then
    // "channels", 1F, "2", 1E. A list counts as a value and is written as JSON, and an empty
    // object writes nothing. The doubled backslashes leave the escapes for Python to read.
    // surrogatepass lets a lone surrogate through, where plain UTF-8 encoding would raise an
    // error.
    const char* script =
        "import json,sys\n"
        "def walk(p,v):\n"
        "  if isinstance(v,dict):\n"
        "    for k,x in v.items(): walk(p+[k],x)\n"
        "  else:\n"
        "    s=v if isinstance(v,str) else json.dumps(v)\n"
        "    sys.stdout.buffer.write(('.'.join(p)+'\\x1f'+s+'\\x1e').encode('utf-8','surrogatepass'))\n"
        "walk([],json.load(open(sys.argv[1],encoding='utf-8')))\n";
    auto r = testsupport::Run({"python3", "-c", script, file});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // one. After a failure the map holds whatever was printed, often nothing.
    EXPECT_EQ(r.exitCode, 0) << "not valid JSON: " << r.err << "\n" << text;
    Json json;
    std::istringstream records(r.out);
    std::string record;
    // Records end in 1E and not in a newline because a tag text may hold newlines itself. The last
    // record is ended too, so no empty one follows it.
    while (std::getline(records, record, '\x1e')) {
        // The first 1F is the separator, as the keys hold none. Later ones belong to the value,
        // which the comment text in InfoEscapesEveryTagText relies on.
        auto sep = record.find('\x1f');
        json[record.substr(0, sep)] = record.substr(sep + 1);
    }
    return json;
}

// lame and sox serve to make the files, ffprobe gives frame positions to compare with, and python3
// parses for ParseJson. Tests that need fewer of these ask HaveTool themselves, so they still run
// where the others are absent.
bool HaveMediaTools() { return HaveTool("lame") && HaveTool("sox") && HaveTool("ffprobe") && HaveTool("python3"); }

// A newline at the end adds no empty last line: "1\n2\n" and "1\n2" both give two. A blank line in
// the middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CliInspect, UsageListsEveryCommandAndWrongCommandLinesExitTwo) {
    auto help = Cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* usage : {"info FILE", "frames FILE", "peaks FILE START_MS END_MS COUNT"})
        EXPECT_NE(help.out.find(usage), std::string::npos) << usage;

    struct Case {
        std::vector<std::string> args;
        const char* stderrHas;
    };
    // The rows go from a missing command through the argument count and the form of the numbers to
    // their range. The test makes no x.mp3, so these errors must be found before the file is
    // opened; a failed open exits with 1, not 2. "1e3" must not pass as 1 with something after it,
    // and 99999999999, too large for 32 bits, must be refused as a count and not wrap round to a
    // smaller one.
    const std::vector<Case> cases = {
        {{}, "usage: corvella-cli COMMAND"},
        {{"nonsense"}, "unknown command \"nonsense\""},
        {{"info"}, "usage: corvella-cli info FILE"},
        {{"info", "a", "b"}, "usage: corvella-cli info FILE"},
        {{"frames"}, "usage: corvella-cli frames FILE"},
        {{"peaks", "x.mp3", "0", "1000"}, "usage: corvella-cli peaks FILE START_MS END_MS COUNT"},
        {{"peaks", "x.mp3", "0", "1000", "ten"}, "whole numbers"},
        {{"peaks", "x.mp3", "0", "1e3", "10"}, "whole numbers"},
        {{"peaks", "x.mp3", "500", "100", "10"}, "START_MS < END_MS"},
        {{"peaks", "x.mp3", "-5", "100", "10"}, "START_MS < END_MS"},
        {{"peaks", "x.mp3", "0", "100", "0"}, "COUNT must be"},
        {{"peaks", "x.mp3", "0", "100", "99999999999"}, "COUNT must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2);
        // The message belongs on stderr alone, so that output sent to a file or a pipe stays empty
        // on a wrong command line.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
}

TEST(CliInspect, EachCommandsHelpTheVersionAndLinesThatFitEightyColumns) {
    const auto help = Cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    // size() counts bytes, which equals columns for plain ASCII. A character outside ASCII would
    // count two to four times.
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
    for (const char* name : {"info", "frames", "peaks", "delete", "trim", "export", "split", "join", "normalize",
                             "fade-in", "fade-out", "tags"}) {
        SCOPED_TRACE(name);
        const auto r = Cli({name, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match at the very start or not at all, so this asks whether
        // the text begins with the usage line. The space after the name keeps a longer word from
        // matching.
        EXPECT_EQ(r.out.rfind(std::string("usage: corvella-cli ") + name + " ", 0), 0u) << r.out;
        for (const std::string& line : Lines(r.out)) EXPECT_LE(line.size(), 80u) << line;
        // Two spaces before the name and one after it ask for an indented entry, so a mention
        // inside another word does not count.
        EXPECT_NE(help.out.find(std::string("  ") + name + " "), std::string::npos) << "listed in the usage text";
        const auto wrong = Cli({name});  // too few arguments: the usage line on stderr
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_NE(wrong.err.find(std::string("usage: corvella-cli ") + name), std::string::npos) << wrong.err;
        for (const std::string& line : Lines(wrong.err)) EXPECT_LE(line.size(), 80u) << line;
    }
    const auto version = Cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("corvella-cli ", 0), 0u) << version.out;
    // The literal is 14 characters: name, space and newline. With the start checked above,
    // "corvella-cli 1\n" passes at 15 and a version line with nothing after the name does not.
    EXPECT_GT(version.out.size(), std::string("corvella-cli \n").size());
}

TEST(CliInspect, FilesThatCannotBeOpenedGiveOneLineWithTheReasonAndExitOne) {
    TempDir dir;
    // Returns the path of the file it has just written, so a row of the table below can make its
    // file and name it in one expression.
    auto write = [&](const std::string& name, const std::string& bytes) {
        testsupport::WriteFileBytes(dir.File(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return dir.File(name);
    };
    const std::string noMpeg = "no MPEG Layer III audio found in it";
    std::vector<std::pair<std::string, std::string>> paths = {
        {dir.File("missing.mp3"), "No such file or directory"},
        {write("empty.mp3", ""), "the file is empty"},
        {write("five.mp3", "\xFF\xFB\x90\x00\x00"), noMpeg},
        {write("text.mp3", std::string(4000, 'a')), noMpeg},
        {write("notes.txt", "ID3 is not enough to be a song, but it names one"), noMpeg},
        {write("fake.wav", "RIFF\x10\x00\x00\x00WAVEfmt junk junk junk"), "not a WAVE file of PCM or float samples"},
        {write("words.txt", "neither"), "neither an MP3 nor a WAVE file"},
        {dir.Path(), "it is a folder"},
    };
    // Opening a FIFO for reading blocks until some process opens it for writing, and none does
    // here. The program has to look at the kind of file first, or the run would hang.
    const std::string fifo = dir.File("pipe.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    paths.emplace_back(fifo, "not a regular file");  // must not wait for a writer
    const std::string corpus = testsupport::CorpusDir();
    // The corpus is optional, and without it these rows are left out. An empty reason in a row
    // means that the wording is open but some reason must be printed.
    if (!corpus.empty()) {
        paths.emplace_back(corpus + "/mp3/l2-test32.mp3", noMpeg);  // Layer II
        for (const char* name : {"emptyfile.mp3", "l3-nonstandard-small.mp3"})
            paths.emplace_back(corpus + "/mp3/" + name, "");  // some reason
    }
    for (const auto& [path, reason] : paths) {
        // The arguments given to peaks are valid ones, so the exit code 1 comes from the file and
        // not from a usage error, which would be 2.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"info", path}, {"frames", path}, {"peaks", path, "0", "1000", "10"}}) {
            SCOPED_TRACE(args[0] + " " + path);
            auto r = Cli(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            // The part of the message that is the same for the three commands apart from their
            // name. Comparing the whole of stderr with it and the reason also proves that nothing
            // else was printed.
            const std::string line = "corvella-cli: " + args[0] + ": Unable to open file \"" + path + "\": ";
            EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
            // One character more than the prefix would be just the newline, so a greater size
            // means there is some text for the reason.
            if (reason.empty())
                EXPECT_GT(r.err.size(), line.size() + 1) << r.err;
            else
                EXPECT_EQ(r.err, line + reason + "\n");
        }
    }
}

TEST(CliInspect, InfoOfMpegFiles) {
    if (!HaveMediaTools()) SKIP_MISSING() << "lame, sox, ffprobe and python3 are needed";
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> lameArgs;
        int rate;
        int channels;
        Json expected;
    };
    // A row lists just the keys its encoding is meant to settle. lame picks the MPEG version from
    // the sample rate: 44100 and 48000 give version 1, 22050 gives 2 and 11025 gives 2.5. -b asks
    // for a constant bitrate, -V for a variable one, -p adds the checksum and -m sets the channel
    // mode.
    const std::vector<Case> cases = {
        {"MPEG-1 CBR joint stereo",
         {"-b", "128"},
         44100,
         2,
         {{"kind", "MPEG"},
          {"version", "1"},
          {"layer", "3"},
          {"sampleRate", "44100"},
          {"channelMode", "Join Stereo"},
          {"channels", "2"},
          {"averageBitrate", "128"},
          {"vbr", "false"},
          {"crc", "false"}}},
        {"MPEG-1 VBR", {"-V", "2"}, 44100, 2, {{"version", "1"}, {"vbr", "true"}}},
        {"MPEG-1 CRC stereo",
         {"-b", "192", "-p", "-m", "s"},
         48000,
         2,
         {{"sampleRate", "48000"}, {"channelMode", "Stereo"}, {"crc", "true"}, {"averageBitrate", "192"}}},
        {"MPEG-2 mono",
         {"-b", "64", "-m", "m"},
         22050,
         1,
         {{"version", "2"},
          {"sampleRate", "22050"},
          {"channelMode", "Mono"},
          {"channels", "1"},
          {"averageBitrate", "64"}}},
        {"MPEG-2.5", {"-b", "32", "-m", "m"}, 11025, 1, {{"version", "2.5"}, {"sampleRate", "11025"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("f" + std::to_string(n++) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, c.lameArgs, c.rate, c.channels));
        auto r = Cli({"info", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Json json = ParseJson(r.out, dir);
        // A key that was not printed reads as an empty string here and so fails the comparison.
        // The lookup also adds the key to the map, so a later count() means something only for
        // keys not looked up before.
        for (const auto& [key, value] : c.expected) EXPECT_EQ(json[key], value) << key;
        EXPECT_EQ(json["path"], path);
        EXPECT_EQ(json["fileSize"], std::to_string(testsupport::FileSize(path)));
        // The figures are the engine's own...
        SourceRegistry registry;
        NullProgress progress;
        const SourcePtr mpegHeld = registry.Open(path, &progress);
        // mpeg is a plain pointer to what mpegHeld owns, so mpegHeld has to stay in scope as long
        // as it is used. The cast gives null for another kind of source, and the ASSERT stops
        // before that is followed.
        auto* mpeg = dynamic_cast<Mp3Controller*>(mpegHeld.get());
        ASSERT_NE(mpeg, nullptr);
        const FormatInfo& info = *mpeg->GetInfo();
        EXPECT_EQ(json["frameCount"], std::to_string(mpeg->GetFrameCount()));
        EXPECT_EQ(json["validFrames"], std::to_string(info.validFrameCount));
        EXPECT_EQ(json["durationMs"], std::to_string(info.durationMs));
        EXPECT_EQ(json["dataOffset"], std::to_string(info.dataOffset));
        // Compared as a number because the JSON may write a fraction in other digits than
        // std::to_string does. The equality is exact, so enough digits must be printed to read
        // back the same double. A missing key makes stod throw, which also fails the test.
        EXPECT_EQ(std::stod(json["frameMs"]), info.frameMs);
        // ...and agree with an independent reader.
        const auto positions = testsupport::ProbeFramePositions(path);
        // front() on an empty vector is undefined, so a probe that found nothing has to end the
        // test here.
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(mpeg->GetFrameCount(), static_cast<int64_t>(positions.size()));
        EXPECT_EQ(mpeg->GetFrameOffset(0), positions.front());
        // The duration is what a gapless player plays (lame's delay and padding left out), rounded to ms.
        const int64_t played = static_cast<int64_t>(
            testsupport::DecodeGapless(path, testsupport::Decoder::kMpg123, c.channels).size() / c.channels);
        // Adding half the rate before the whole-number division rounds to the nearest millisecond.
        // At 44100 Hz, 88190 samples per channel are 1999.77 ms: the sum gives 2000, while plain
        // division would cut it to 1999.
        EXPECT_EQ(info.durationMs, (played * 1000 + c.rate / 2) / c.rate);
        // The keys must be there even when their values are empty, so a reader of the JSON can
        // rely on them. None of them was looked up above, so count() reports what was printed.
        for (const char* tag : {"title", "artist", "album", "year", "track", "genre", "genreCode", "comment",
                                "partOfSet", "bpm", "composer", "publisher", "copyright", "url"})
            EXPECT_EQ(json.count(std::string("tags.") + tag), 1u) << tag;
    }
}

TEST(CliInspect, InfoEscapesEveryTagText) {
    if (!HaveMediaTools()) SKIP_MISSING() << "lame, sox, ffprobe and python3 are needed";
    TempDir dir;
    // The quotes in the name put the path itself through the escaping, not just the tags.
    const std::string path = dir.File("quoted \"name\".mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 1.0));
    FormatInfo tags;
    tags.kind = kKindMpeg;
    tags.title = "say \"hi\" \\ back\\slash";
    tags.artist = "Тест 日本語 😀";
    tags.comment = "two\nlines\tand a tab\x01\x1f end";
    tags.url = "http://example.org/?a=1&b=\"2\"";
    tags.composer = "\xE2\x80\xA8 line separator";
    ASSERT_TRUE(WriteTags(path, tags));
    auto r = Cli({"info", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json json = ParseJson(r.out, dir);
    EXPECT_EQ(json["path"], path);
    EXPECT_EQ(json["tags.title"], tags.title);
    EXPECT_EQ(json["tags.artist"], tags.artist);
    EXPECT_EQ(json["tags.comment"], tags.comment);
    EXPECT_EQ(json["tags.url"], tags.url);
    EXPECT_EQ(json["tags.composer"], tags.composer);
}

TEST(CliInspect, InfoOfWaveFiles) {
    if (!HaveTool("sox") || !HaveTool("python3")) SKIP_MISSING() << "sox and python3 are needed";
    TempDir dir;
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.5, 22050, 1, 16));
    auto r = Cli({"info", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json json = ParseJson(r.out, dir);
    EXPECT_EQ(json["kind"], "WAVE");
    EXPECT_EQ(json["sampleRate"], "22050");
    EXPECT_EQ(json["channels"], "1");
    EXPECT_EQ(json["bitsPerSample"], "16");
    EXPECT_EQ(json["durationMs"], "1500");
    // This has to use count(), as json["frameCount"] would add the key and give an empty string
    // whether it was printed or not.
    EXPECT_EQ(json.count("frameCount"), 0u);
    EXPECT_EQ(json["tags.title"], "");
    // A WAVE file has no frames.
    auto frames = Cli({"frames", path});
    // The command line is right and the file opens, yet the command cannot do its work, so the
    // code is 1 and not 2.
    EXPECT_EQ(frames.exitCode, 1);
    EXPECT_EQ(frames.out, "");
    EXPECT_NE(frames.err.find("not an MPEG file"), std::string::npos);
}

TEST(CliInspect, FramesMatchTheOffsetsFfprobeReads) {
    if (!HaveMediaTools()) SKIP_MISSING() << "lame, sox, ffprobe and python3 are needed";
    TempDir dir;
    // Constant frames, frames whose sizes vary, and frames with a checksum, so the offsets cannot
    // come out right by one fixed step alone.
    const std::vector<std::vector<std::string>> encodings = {{"-b", "128"}, {"-V", "4"}, {"-b", "64", "-p"}};
    int n = 0;
    for (const auto& args : encodings) {
        SCOPED_TRACE(testing::PrintToString(args));
        const std::string path = dir.File("f" + std::to_string(n++) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, args));
        FormatInfo tags;
        tags.kind = kKindMpeg;
        tags.title = "a tag before the frames";
        // The tag must be written before both readings, since it moves the frames. The offsets are
        // positions in the whole file, so counting from the first frame would give other numbers.
        ASSERT_TRUE(WriteTags(path, tags));
        auto r = Cli({"frames", path});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> printed = Lines(r.out);
        ASSERT_FALSE(printed.empty());
        std::vector<std::string> expected;
        for (int64_t pos : testsupport::ProbeFramePositions(path)) expected.push_back(std::to_string(pos));
        // Together with the check on printed, this keeps two empty lists from passing as equal.
        ASSERT_FALSE(expected.empty());
        // Comparing the lists as text checks the number of frames, their order and that a line
        // holds the bare decimal number.
        EXPECT_EQ(printed, expected);
    }
}

TEST(CliInspect, PeaksFollowTheSignal) {
    if (!HaveTool("lame") || !HaveTool("sox")) SKIP_MISSING() << "lame and sox are needed";
    TempDir dir;
    // One second of silence, then one second of a loud tone.
    const std::string silence = dir.File("silence.wav"), tone = dir.File("tone.wav"), both = dir.File("both.wav");
    ASSERT_EQ(testsupport::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", silence, "trim", "0", "1"}).exitCode,
              0);
    ASSERT_EQ(testsupport::Run(
                  {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1", "sine", "440", "vol", "0.9"})
                  .exitCode,
              0);
    // sox joins its inputs one after the other by default, which needs the same rate and channels
    // in both. The edge between silence and tone falls at 1000 ms.
    ASSERT_EQ(testsupport::Run({"sox", silence, tone, both}).exitCode, 0);
    const std::string mp3 = dir.File("both.mp3");
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "192", both, mp3}).exitCode, 0);

    for (const std::string& path : {mp3, both}) {
        // Coarse (pre-decoded) and fine (decoded on demand) requests.
        for (int count : {40, 400}) {
            SCOPED_TRACE(path + " " + std::to_string(count));
            auto r = Cli({"peaks", path, "0", "2000", std::to_string(count)});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto lines = Lines(r.out);
            ASSERT_EQ(lines.size(), static_cast<size_t>(count));
            for (size_t i = 0; i < lines.size(); ++i) {
                int low = -1, high = -1;
                ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d", &low, &high), 2) << lines[i];
                ASSERT_LE(low, high);
                // The middle of the span that line i covers. With 40 lines, i = 17 gives 875 ms
                // and is checked as silence, i = 18 to 22 give 925 to 1125 ms and are not checked,
                // and i = 23 gives 1175 ms and is checked as tone. The gap leaves room for the
                // edge, which MP3 coding can smear.
                const double ms = (i + 0.5) * 2000.0 / count;
                if (ms < 900) {
                    // The bounds lie 8 on either side of 128, so silence is expected around that
                    // middle value and not at 0.
                    EXPECT_GE(low, 120) << "silence at " << ms << " ms";
                    EXPECT_LE(high, 136) << "silence at " << ms << " ms";
                } else if (ms > 1150 && ms < 1900) {
                    EXPECT_GT(high - low, 180) << "tone at " << ms << " ms";
                }
            }
        }
    }
}

// What a user runs over a folder of files: nothing on stderr but, for a file
// that is refused or whose tag is damaged, one line that names it.
TEST(CliInspect, InfoIsQuietOnDamagedTagsAndEveryCorpusFile) {
    if (!HaveTool("lame") || !HaveTool("sox")) SKIP_MISSING() << "lame and sox are needed";
    TempDir dir;
    const std::string clean = dir.File("clean.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(clean, 1.0));
    // One good encoding is read once and put behind each damaged head, so the tag is what differs
    // between the cases.
    const std::vector<uint8_t> audio = testsupport::ReadFileBytes(clean);

    // Writes a number as four bytes of seven bits, highest first, with the top bit of each left
    // clear, as an ID3v2 tag header wants it. 300 becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300.
    auto syncsafe = [](uint32_t n) {
        return std::string{static_cast<char>((n >> 21) & 127), static_cast<char>((n >> 14) & 127),
                           static_cast<char>((n >> 7) & 127), static_cast<char>(n & 127)};
    };
    // Builds a ten-byte frame header and its data. The size is passed apart from the data so that
    // a case can state a wrong one. It is written as a plain big-endian number, right for v2.3,
    // while v2.4 wants the seven-bit form.
    auto frame = [](const std::string& id, const std::string& data, uint32_t size, char flags = 0) {
        return id +
               std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                           static_cast<char>(size)} +
               std::string{0, flags} + data;
    };
    // version is the byte value 3 or 4, not a digit character. The size is again the caller's, so
    // a tag can claim more than it holds; sized() below gives the true one.
    auto tag = [&](char version, const std::string& body, uint32_t size) {
        return std::string("ID3") + version + std::string(1, '\0') + std::string(1, '\0') + syncsafe(size) + body;
    };
    auto sized = [&](char version, const std::string& body) {
        return tag(version, body, static_cast<uint32_t>(body.size()));
    };
    // The length 5 is needed because the text starts with a zero byte, the encoding mark, and a
    // plain literal would end there. This good frame follows the damaged one in most cases.
    const std::string artist = frame("TPE1", std::string("\0Band", 5), 5);
    struct Case {
        const char* name;
        std::string head;  // bytes before the audio
    };
    // In the third row the frame claims 4000 bytes and has 5. The COMM literal is split after
    // "\x01" because a hex escape takes in any hex digits that follow, and the "e" of "en" is one.
    const std::vector<Case> cases = {
        {"utf16 text without room for its byte-order mark", sized(3, frame("TIT2", "\x01\xFF", 2) + artist)},
        {"utf16 text of odd length", sized(3, frame("TIT2", std::string("\x01\xFF\xFEx\0y", 6), 6) + artist)},
        {"frame longer than the tag", sized(3, frame("TIT2", std::string("\0Song", 5), 4000) + artist)},
        {"v2.4 frame size not syncsafe", sized(4, frame("TIT2", std::string("\0Song", 5), 0x000000FF) + artist)},
        {"compressed frame of garbage",
         sized(3, frame("TIT2", std::string("\0\0\0\x10garbage!", 12), 12, '\x80') + artist)},
        {"comment frame cut short", sized(3, frame("COMM",
                                                   "\x01"
                                                   "en",
                                                   3) +
                                                 artist)},
        {"tag size past the end of the file", tag(3, frame("TIT2", std::string("\0Song", 5), 5), 50000000)},
        {"unknown frame ids and padding junk", sized(3, frame("XXXX", "\x01\x02\x03", 3) + std::string(7, '\xFF'))},
    };
    std::vector<std::string> paths;
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.File("damaged" + std::to_string(n++) + ".mp3");
        std::vector<uint8_t> bytes(c.head.begin(), c.head.end());
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        testsupport::WriteFileBytes(path, bytes);
        paths.push_back(path);
    }
    const std::string corpus = testsupport::CorpusDir();
    for (const char* folder : {"/mp3", "/wav"})
        if (!corpus.empty())
            for (const std::string& name : testsupport::FilesIn(corpus + folder))
                paths.push_back(corpus + folder + "/" + name);

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto r = Cli({"info", path});
        // A damaged file may be read or refused. What is ruled out is the usage code 2 or any
        // other ending, such as a crash.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
        if (r.exitCode == 0) {
            EXPECT_NE(r.out.find("\"durationMs\""), std::string::npos) << r.out;
        }
        if (r.err.empty()) continue;
        // Counting newlines checks that the message is a single, finished line. Naming the path in
        // it tells the user which file of many is meant.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
}
