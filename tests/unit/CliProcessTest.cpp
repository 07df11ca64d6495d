// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli split, join, normalize, fade-in, fade-out and tags, run as a
// user runs them: exit status, output files, messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/editing/Gain.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::CommandResult;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Takes the arguments by value so that the tool's path can go in front of them: callers pass just
// the command and its options. Run waits for the tool and gives back its exit status, stdout and
// stderr apart, which lets tests demand that one of the two stays empty.
CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

// Cuts out the payload of the data chunk, so that tests compare audio and not headers, whose size
// fields differ between a part and its source. Without a data chunk the result is empty; a test
// that indexes into it needs a size check first.
std::vector<uint8_t> WaveData(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t offset = 0, size = 0;
    if (!testsupport::FindWaveData(bytes, offset, size)) return {};
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
}

// Runs the tool with its files limited to a few kilobytes (ulimit -f 16), and
// SIGXFSZ ignored: a write past the limit fails with EFBIG, a real failure of
// the system in the middle of writing, as a full disk would be.
CommandResult CliWithSmallFiles(std::vector<std::string> args) {
    // The second "sh" becomes $0 of the script, so the tool's path and its arguments are $1 onward
    // and "$@" passes them on unsplit, spaces included. An ignored signal stays ignored across
    // exec, and exec puts the tool in the shell's place, so the exit status seen is the tool's
    // own. POSIX counts ulimit -f in blocks of 512 bytes: 16 of them are 8192 bytes, and a test's
    // output must be larger than that to hit the limit.
    std::vector<std::string> argv = {"sh", "-c", "ulimit -f 16 && trap '' XFSZ && exec \"$@\"", "sh",
                                     testsupport::CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

// Counts newline characters, so text after the last newline adds nothing: a message has to end in
// one to count as a line.
size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Reads sample i of 16-bit little-endian data; i counts samples, not bytes. The bytes 0x18 0xFC
// make 0xFC18, which the cast to int16_t turns into -1000. There is no bounds check: 2 * i + 1
// must lie inside the data.
int16_t Sample(const std::vector<uint8_t>& data, size_t i) { return int16_t(data[2 * i] | (data[2 * i + 1] << 8)); }

// Largest absolute value among samples from up to, but not including, to; 0 for an empty range.
// Samples are widened to int first, so -32768 counts as 32768. The samples of all channels would
// be taken as one row, so a position equals a time only in mono data.
int Peak(const std::vector<uint8_t>& data, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(Sample(data, i))));
    return peak;
}

}  // namespace

// Gives each test a fresh folder with one known WAVE file and an empty folder for split parts,
// plus a temporary folder of its own for the tool. Tests put their inputs and outputs in dir;
// whatever is still in tmp at the end fails the test, so the check for leftover temporary files
// applies to each command run here.
class CliProcessTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;  // the tool inherits it
    std::string wave, parts;

    // Tests count on these numbers: 3000 ms are 24000 samples or 48000 data bytes, 16 bytes per
    // millisecond. The file's name matters too, since split names its parts after it. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        // Mono 8 kHz, 16-bit, 3 s, at half scale: 8 samples per millisecond.
        wave = dir.File("tone.wav");
        ASSERT_TRUE(testsupport::MakeWav(wave, 3.0, 8000, 1, 16));
        parts = dir.File("parts");
        std::filesystem::create_directories(parts);
    }
    // Runs after the test body even if an ASSERT or a skip ended it early, so commands that fail
    // must clean up their temporary files as well.
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }
};

TEST_F(CliProcessTest, SplitModes) {
    // The cut times may come unsorted, repeated or outside the file. For "2000,500" the parts are
    // 0-500, 500-2000 and 2000-3000 ms. For "1000,1000,3000,9000" just the line at 1000 counts,
    // which leaves 0-1000 and 1000-3000.
    const struct {
        std::vector<std::string> mode;
        // Number of files expected; 0 means that the command must refuse to split.
        size_t parts;
    } cases[] = {
        {{"--at", "2000,500"}, 3},    {{"--at", "1000,1000,3000,9000"}, 2},  // no parts of no length
        {{"--count", "4"}, 4},        {{"--time", "00:00:01"}, 3},           // a line at the very end adds nothing
        {{"--size", "1"}, 0},                                                // 48 kB: one megabyte holds it all
        {{"--at", "0"}, 0},           {{"--at", "3000"}, 0},                 // no line inside the file
        {{"--at", "0,3000,9000"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode[0] + " " + c.mode[1]);
        // Parts of the case before would count as existing files, which split does not replace
        // without --yes, and they would spoil the file count.
        std::filesystem::remove_all(parts);
        std::filesystem::create_directories(parts);
        std::vector<std::string> args = {"split", wave, "-d", parts};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        const CommandResult r = Cli(args);
        if (c.parts == 0) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err,
                      "corvella-cli: split: no cut line inside the file (0 to 3000 ms): it would stay in one part\n");
            EXPECT_EQ(testsupport::FilesIn(parts).size(), 0u);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testsupport::FilesIn(parts).size(), c.parts);
        // The parts' audio, put together in the order of their numbers, must equal the source: no
        // sample lost, doubled or moved at a cut.
        std::vector<uint8_t> joined;
        std::string listed;
        for (size_t k = 1; k <= c.parts; ++k) {
            // Numbers start at 01 and have two digits here. The fixed zero in this name holds for
            // up to nine parts; the table asks for four at most.
            const std::string part = parts + "/tone-0" + std::to_string(k) + ".wav";
            listed += part + "\n";
            const std::vector<uint8_t> data = WaveData(part);
            joined.insert(joined.end(), data.begin(), data.end());
        }
        // On success stdout is just the list of part paths, one per line in order, so a script can
        // read it.
        EXPECT_EQ(r.out, listed);
        EXPECT_EQ(joined, WaveData(wave));
    }
}

TEST_F(CliProcessTest, SplitOverExistingParts) {
    ASSERT_EQ(Cli({"split", wave, "-d", parts, "--at", "1000"}).exitCode, 0);
    // Kept to show that the refused split below leaves the bytes alone, not merely a file of that
    // name.
    const std::vector<uint8_t> first = ReadFileBytes(parts + "/tone-01.wav");
    // Without a terminal nobody says yes: nothing is replaced, and the command says so.
    CommandResult r = Cli({"split", wave, "-d", parts, "--at", "2000"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The file " + parts + "/tone-01.wav already exists."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 existing part files were not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(parts + "/tone-01.wav"), first);
    r = Cli({"split", wave, "-d", parts, "--at", "2000", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The new first part is 2000 ms of 16 bytes each. The old one, cut at 1000, had 16000 bytes,
    // so the size tells the two apart.
    EXPECT_EQ(WaveData(parts + "/tone-01.wav").size(), 32000u);
}

// No command writes an empty audio file: a range or part that holds no whole
// frame is refused before anything is written, and --count N writes exactly N.
TEST_F(CliProcessTest, NothingEmptyIsWritten) {
    // A frame at 44100 Hz holds 1152 samples, 1152 / 44100 s = 26.1 ms, which is the length the
    // refusal must quote.
    const std::string mp3 = dir.File("tone.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 3.0, {"-b", "128"}));  // 26.1 ms frames
    const std::string out = dir.File("out.mp3");
    // A delete in the middle takes out whole frames: less than half a frame takes out none.
    const std::vector<std::string> refused[] = {
        {"delete", mp3, "--range", "1+1", "-o", out},
        {"delete", mp3, "--range", "990+5", "-o", out},  // both ends nearest to frame edge 39
    };
    for (const auto& args : refused) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const CommandResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("shorter than one frame (26.1 ms)"), std::string::npos) << line << "\n" << r.err;
        EXPECT_FALSE(FileExists(out)) << line;
        EXPECT_EQ(testsupport::FilesIn(parts).size(), 0u) << line;
    }
    // A file's edges are exact: a range shorter than a frame is written, with its samples.
    const struct {
        std::vector<std::string> args;
        int64_t samples;  // in out.mp3; -1: not counted
    } exact[] = {
        {{"trim", mp3, "--range", "1+1", "-o", out}, 44},
        {{"export", mp3, "--range", "1000+10", "-o", out}, 441},
        {{"fade-in", mp3, "--range", "1+1", "-o", out}, -1},
        {{"normalize", mp3, "--range", "1000+10", "--gain", "2", "-o", out}, -1},
        {{"split", mp3, "-d", parts, "--at", "1000,1010"}, -1},
    };
    for (const auto& c : exact) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // All but the split write to the same path, and an existing output is refused without
        // --yes.
        std::filesystem::remove(out);
        const CommandResult r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
        if (c.samples >= 0) {
            // The decoder is asked for two channels and the size counts single values, hence twice
            // the samples per channel.
            EXPECT_EQ(testsupport::DecodeGapless(out, testsupport::Decoder::kMpg123, 2).size(), size_t(2 * c.samples))
                << line;
        }
    }
    // Left by the last case above, the split at 1000 and 1010: parts of 1000, 10 and 1990 ms.
    ASSERT_EQ(testsupport::FilesIn(parts).size(), 3u);
    // Index 1 is the middle part, the 10 ms between the two lines, given that the files are listed
    // by name. It must hold its 441 samples and not a whole frame.
    EXPECT_EQ(testsupport::DecodeGapless(parts + "/" + testsupport::FilesIn(parts)[1], testsupport::Decoder::kMpg123, 2)
                  .size(),
              2u * 441);

    // The count asked for must be met exactly even when the length does not divide evenly. A step
    // of 3000 / 299 = 10 whole milliseconds reaches 2990, and cutting on at that step would make
    // part 300.
    const struct {
        std::string file;
        int count;
    } counts[] = {{wave, 299}, {mp3, 100}, {mp3, 7}};  // 3000 ms in 299 parts leaves 10 ms over: one more step
    for (const auto& c : counts) {
        SCOPED_TRACE(c.file + " --count " + std::to_string(c.count));
        std::filesystem::remove_all(parts);
        std::filesystem::create_directories(parts);
        const CommandResult r = Cli({"split", c.file, "-d", parts, "--count", std::to_string(c.count)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(testsupport::FilesIn(parts).size(), size_t(c.count));
        // A WAVE file of 44 bytes is a header without data, so a part has to be larger than that
        // to hold audio.
        for (const std::string& part : testsupport::FilesIn(parts))
            EXPECT_GT(testsupport::FileSize(parts + "/" + part), c.file == wave ? 44 : 128) << part;
    }
}

// A gain known before anything is written is made on the way to the output:
// the command writes no fragment file, and its output is byte for byte what
// the window's way gives (a fragment saved, changed, and the document saved).
TEST_F(CliProcessTest, GainIsMadeOnTheWayAsAFragmentWouldMakeIt) {
    // lame makes the MPEG inputs and strace shows which files the tool opens; without either there
    // is nothing to compare.
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("strace")) SKIP_MISSING() << "lame or strace missing";
    // The inputs differ in what the gain code has to handle: constant and variable bit rate,
    // stereo and mono, two sample rates, tags around the audio, and WAVE samples of 16 and 8 bits.
    const std::string cbr = dir.File("cbr.mp3"), vbr = dir.File("vbr.mp3"), tagged = dir.File("tagged.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(cbr, 4.0, {"-b", "128", "-p"}));
    ASSERT_TRUE(testsupport::MakeMp3(vbr, 4.0, {"-V", "4"}, 22050, 1));
    ASSERT_TRUE(testsupport::MakeMp3(tagged, 3.0, {"-b", "96", "--tt", "Title", "--add-id3v2"}));
    const std::string loud = dir.File("loud.wav"), low = dir.File("low.wav");
    ASSERT_TRUE(testsupport::MakeWav(loud, 2.0, 22050, 2, 16));
    ASSERT_TRUE(testsupport::MakeWav(low, 2.0, 8000, 1, 8));
    // More frames than the copy reads of the index at a time: the stream of a
    // short file without a VBR frame, end to end 120 times (18000 frames).
    const std::string many = dir.File("many.mp3");
    {
        const std::string piece = dir.File("piece.mp3");
        ASSERT_TRUE(testsupport::MakeMp3(piece, 4.0, {"-b", "128", "-t"}));
        const std::vector<uint8_t> once = ReadFileBytes(piece);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 120; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
        testsupport::WriteFileBytes(many, bytes);
    }
    // Picks both the command name for the tool and the method called on the engine, so that the
    // two runs of a case do the same edit.
    enum Op { kFadeIn, kFadeOut, kNormalize };
    // In the MPEG rows onTheWay is false just where the range leaves out some of the file. A
    // length far past the end, such as 100000 ms in a file of 4 s, stands for "up to the end" and
    // so covers the whole file.
    struct Case {
        std::string file;
        Op op;
        int64_t start, length;  // length -1: the whole file, no --range
        // 0 asks for the automatic gain: --gain is left off for the tool, and the engine gets
        // IGain::kAutomatic.
        double gain;            // normalize only
        bool onTheWay;          // no fragment file (a part of an MPEG file has junctions to mend)
    } cases[] = {
        {cbr, kFadeIn, 1000, 2000, 0, false},
        {vbr, kFadeOut, 500, 3000, 0, false},
        {cbr, kNormalize, 0, -1, 2.0, true},
        {vbr, kNormalize, 0, -1, 0, true},
        {cbr, kFadeIn, 0, 100000, 0, true},
        {vbr, kFadeOut, 0, 100000, 0, true},
        {tagged, kFadeIn, 0, 10000, 0, true},
        {loud, kFadeOut, 200, 1500, 0, true},
        {low, kNormalize, 0, -1, 0.5, true},
        {loud, kNormalize, 0, -1, 0, true},
        {wave, kFadeIn, 0, 3000, 0, true},
        {cbr, kNormalize, 0, -1, 1.02, true},  // no whole step: the frames as they are
        {many, kFadeOut, 0, 10000000, 0, true},
        {many, kNormalize, 0, -1, 0.5, true},
    };
    // Each case is made twice from the same input, by the tool under strace and by the engine in
    // this process, and the two outputs are compared byte for byte.
    for (const Case& c : cases) {
        const char* name = c.op == kFadeIn ? "fade-in" : c.op == kFadeOut ? "fade-out" : "normalize";
        std::vector<std::string> args = {testsupport::CliPath(), name, c.file};
        if (c.length >= 0) {
            args.push_back("--range");
            args.push_back(std::to_string(c.start) + "+" + std::to_string(c.length));
        }
        if (c.gain > 0) {
            args.push_back("--gain");
            // to_string writes six decimals, so 1.02 goes out as "1.020000" and reads back as the
            // same double. A gain with more decimals would reach the tool rounded but the engine
            // in full, and the outputs could differ.
            args.push_back(std::to_string(c.gain));
        }
        const std::string out = dir.File("out");
        // Each case writes to the same path, and a file left there would make the tool refuse.
        std::remove(out.c_str());
        args.push_back("-o");
        args.push_back(out);
        std::string line;
        for (size_t i = 1; i < args.size(); ++i) line += args[i] + " ";
        SCOPED_TRACE(line);
        const std::string trace = dir.File("trace.log");
        // -f follows child processes and threads too, and three system calls are traced because a
        // file can be opened or made through any of them.
        const CommandResult r = testsupport::Run(
            testsupport::UnderStrace({"-f", "-qq", "-o", trace, "-e", "trace=open,openat,creat"}, args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> log = ReadFileBytes(trace);
        const std::string opened(log.begin(), log.end());
        // Guards the check below: an empty or broken trace would also lack fragment names and pass
        // for the wrong reason.
        ASSERT_NE(opened.find(c.file), std::string::npos) << "the trace holds the opening of the input";
        // A row with false makes no claim about fragment files; just its output is compared. The
        // check goes by the start of a fragment's file name, so it has to follow that name if it
        // changes.
        if (c.onTheWay) {
            EXPECT_EQ(opened.find("/QIG"), std::string::npos) << "a fragment file was made";
        }

        // The window's way, in this process.
        FixedPrompt prompt{true};
        // Pre-decoding is off here as it is in the command line, so both ways have to find an
        // automatic gain without a waveform made beforehand.
        Engine engine{prompt, Engine::PreDecoding::kOff};
        Document* d = engine.services.OpenDocument(c.file, nullptr);
        ASSERT_FALSE(d->Segments().empty());
        // Unlike the tool, which takes a missing --range as the whole file, the engine needs a
        // length, so -1 becomes the document's duration.
        const int64_t length = c.length < 0 ? d->GetDuration() : c.length;
        // The methods report failure as text; an empty string means that the edit was made.
        const std::string result =
            c.op == kFadeIn ? engine.processor.FadeIn(d, c.start, length, nullptr)
            : c.op == kFadeOut
                ? engine.processor.FadeOut(d, c.start, length, nullptr)
                : engine.processor.Normalize(d, c.start, length, c.gain > 0 ? c.gain : IGain::kAutomatic, nullptr);
        ASSERT_EQ(result, "");
        const std::string expected = dir.File("expected");
        std::remove(expected.c_str());
        // Saves the whole document, not just the changed range, since the tool's output holds the
        // untouched audio around the range as well.
        ASSERT_TRUE(engine.services.SaveRangeAs(d, 0, d->GetDuration(), expected, nullptr));
        const std::vector<uint8_t> made = ReadFileBytes(out);
        // The sizes are compared first for a readable message; the contents go through EXPECT_TRUE
        // so that a mismatch does not print both files.
        EXPECT_EQ(made.size(), testsupport::FileSize(expected));
        EXPECT_TRUE(made == ReadFileBytes(expected));
        // The gain field of an MPEG Layer 3 frame moves in steps of about 1.5 dB. A factor of 1.02
        // is 0.17 dB, which rounds to no step, so the audio bytes must equal the input's.
        // Comparing doubles with == works because the value is the table's own literal.
        if (c.gain == 1.02) {
            EXPECT_EQ(testsupport::MpegAudioBytes(out), testsupport::MpegAudioBytes(c.file));
        }
        while (engine.documents.Count() > 0) engine.documents.Close(engine.documents.At(0));
    }
    std::remove(dir.File("trace.log").c_str());
}

TEST_F(CliProcessTest, CommandLineMistakes) {
    const std::string out = dir.File("out.wav");
    // In this table status 2 means that the command line itself is wrong, such as a missing option
    // or a value that cannot be read. Status 1 means that it was understood but does not fit the
    // files: a missing input, a range after the end, an output that is also an input.
    const struct {
        std::vector<std::string> args;
        int status;
        // A piece of the message that must appear, mostly the option or value at fault, so the
        // rest of the wording may change.
        const char* says;
    } cases[] = {
        {{"split", wave, "--at", "1000"}, 2, "-d DIR"},
        {{"split", wave, "-d", parts, "--at", "1000", "--count", "2"}, 2, "one of"},
        {{"split", wave, "-d", parts, "--at", "1000,x"}, 2, "--at"},
        {{"split", wave, "-d", parts, "--time", "7"}, 2, "HH:MM:SS"},
        {{"split", wave, "-d", parts, "--time", "00:61:00"}, 2, "HH:MM:SS"},
        {{"split", wave, "-d", parts, "--count", "0"}, 2, "--count"},
        {{"split", wave, "-d", parts, "--at", "10", "--fast"}, 2, "unknown option --fast"},
        {{"split", wave, "-d", wave, "--at", "1000"}, 1, "is not a folder"},
        {{"split", dir.File("none.wav"), "-d", parts, "--at", "1000"}, 1, "Unable to open file"},
        {{"fade-in", wave, "-o", out}, 2, "--range"},
        {{"fade-out", wave, "--range", "100-200", "-o", out}, 2, "START+LENGTH"},
        {{"fade-out", wave, "--range", "100+0", "-o", out}, 2, "START+LENGTH"},
        {{"fade-out", wave, "--range", "5000+100", "-o", out}, 1, "after the end"},
        {{"normalize", wave, "--gain", "-2", "-o", out}, 2, "--gain"},
        {{"normalize", wave, "--range", "0+100"}, 2, "-o OUT"},
        {{"normalize", parts, "-o", out}, 1, "Unable to open file"},
        {{"normalize", wave, "-o", parts}, 1, "is a folder"},
        {{"join", wave, wave}, 2, "-o OUT"},
        {{"join", wave, "-o", wave}, 1, "is one of the files"},
        {{"tags", wave, "--set", "mood=calm"}, 2, "unknown tag field"},
        {{"tags", wave, "--set", "title=x"}, 1, "MPEG files only"},
    };
    for (const auto& c : cases) {
        const CommandResult r = Cli(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exitCode, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
    }
    // Checked once after the loop: a file written by any of the cases would still be there.
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(testsupport::FilesIn(parts).size(), 0u);
}

// WaveData gives bytes while Peak and Sample count samples, so one moment has two numbers: 1000 ms
// is byte 16000 but sample 8000.
TEST_F(CliProcessTest, FadesAndNormalizeOfAWaveFile) {
    const std::vector<uint8_t> source = WaveData(wave);
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav"), norm = dir.File("norm.wav");
    ASSERT_EQ(Cli({"fade-in", wave, "--range", "1000+1000", "-o", in}).exitCode, 0);
    std::vector<uint8_t> data = WaveData(in);
    // Has to come before the comparisons below, which read up to the source's length. A fade also
    // must not change the duration.
    ASSERT_EQ(data.size(), source.size());
    // The fade covers bytes 16000 to 32000; what lies before and after must stay bit for bit as it
    // was.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16000, source.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 32000, data.end(), source.begin() + 32000));
    // 50 ms are 400 samples. The tone peaks at about 16384, half of full scale, so 15000 is over
    // nine tenths of it and 2000 about an eighth.
    EXPECT_LT(Peak(data, 8000, 8400), 2000) << "the first 50 ms of the fade are nearly silent";
    EXPECT_GT(Peak(data, 15600, 16000), 15000) << "its last 50 ms nearly full";

    ASSERT_EQ(Cli({"fade-out", wave, "--range", "2000+1000", "-o", out}).exitCode, 0);
    data = WaveData(out);
    // The fade-out runs from sample 16000 to the end at 24000: its first 400 samples are still
    // loud, its last 400 nearly silent.
    EXPECT_GT(Peak(data, 16000, 16400), 15000);
    EXPECT_LT(Peak(data, 23600, 24000), 1000);

    ASSERT_EQ(Cli({"normalize", wave, "-o", norm}).exitCode, 0);
    // Without --gain the peak is raised from half scale to nearly the 16-bit limit of 32767.
    EXPECT_GT(Peak(WaveData(norm), 0, 24000), 32000);
    // norm exists from the run before, hence --yes.
    ASSERT_EQ(Cli({"normalize", wave, "--range", "0+1000", "--gain", "0.5", "-o", norm, "--yes"}).exitCode, 0);
    data = WaveData(norm);
    // Sample 100 lies inside the first second and is halved, with the fraction dropped toward zero
    // as integer division does. Sample 9000, at 1125 ms, lies outside the range and keeps its
    // value.
    EXPECT_EQ(Sample(data, 100), static_cast<int16_t>(Sample(source, 100) / 2));
    EXPECT_EQ(Sample(data, 9000), Sample(source, 9000));

    // An existing output is kept unless the user agrees.
    const std::vector<uint8_t> kept = ReadFileBytes(out);
    const CommandResult r = Cli({"fade-in", wave, "--range", "0+500", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("was not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(out), kept);
}

// The command line opens its documents without pre-decoding a waveform; the
// automatic gain still finds the peak of the selection it raises.
TEST_F(CliProcessTest, AutomaticNormalizeOfAQuietMpegFile) {
    if (!testsupport::HaveTool("ffmpeg")) SKIP_MISSING() << "ffmpeg is not installed";
    const std::string mp3 = dir.File("quiet.mp3"), out = dir.File("loud.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 2.0, {"-b", "128", "--scale", "0.25"}));
    const CommandResult r = Cli({"normalize", mp3, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    double meanIn = 0, maxIn = 0, meanOut = 0, maxOut = 0;
    ASSERT_TRUE(testsupport::VolumeDetect(mp3, meanIn, maxIn));
    ASSERT_TRUE(testsupport::VolumeDetect(out, meanOut, maxOut));
    // MPEG gain moves in whole steps of about 1.5 dB and the peak is measured on decoded audio, so
    // the test asks for most of the 12 dB and not an exact figure.
    EXPECT_GT(maxOut - maxIn, 9.0) << maxIn << " dB raised to " << maxOut << " dB";  // a quarter is 12 dB down
    // Allows for a slight overshoot from decoding, but not for a gain one step too high.
    EXPECT_LE(maxOut, 0.5);
}

TEST_F(CliProcessTest, MpegGainFailureLeavesNoOutput) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string mp3 = dir.File("free.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 2.0, {"-b", "128"}));
    // Byte positions of the frames in the file. Index 30 exists because 2 s at 26.1 ms per frame
    // give more than 70 frames.
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(mp3);
    std::vector<uint8_t> bytes = ReadFileBytes(mp3);
    // The upper four bits of a frame header's third byte are the bit rate index, and 0 there means
    // free format. The frames before it stay valid, so the file still opens and the gain fails
    // partway, after 30 good frames.
    bytes[offsets[30] + 2] &= 0x0F;  // a free-format frame
    testsupport::WriteFileBytes(mp3, bytes);
    const std::string out = dir.File("out.mp3");
    const CommandResult r = Cli({"normalize", mp3, "--gain", "2", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    // The message comes from normalize and not from opening the file, which shows that the failure
    // happened during the work. What had been written by then must be gone.
    EXPECT_NE(r.err.find("Unable to normalize file. File has free format (not currently supported)."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(out));
}

// A free-format stream (its frames carry no length) is refused by every
// command with its reason, and nothing is written.
TEST_F(CliProcessTest, FreeFormatIsRefusedByEveryCommand) {
    if (!testsupport::HaveTool("lame")) GTEST_SKIP() << "lame missing";
    const std::string free = dir.File("free.mp3");
    // Here the whole stream is free format, unlike a file with one such frame, so opening it
    // already fails and the commands share one message.
    ASSERT_TRUE(testsupport::MakeMp3(free, 2.0, {"--freeformat", "-b", "200"}));
    const std::vector<uint8_t> before = ReadFileBytes(free);
    const std::string out = dir.File("out.mp3");
    const std::vector<std::string> commands[] = {
        {"info", free},
        {"frames", free},
        {"peaks", free, "0", "1000", "10"},
        {"delete", free, "--range", "500+500", "-o", out},
        {"trim", free, "--range", "500+500", "-o", out},
        {"export", free, "--range", "500+500", "-o", out},
        {"split", free, "-d", parts, "--at", "1000"},
        {"join", free, free, "-o", out},
        {"normalize", free, "-o", out},
        {"fade-in", free, "--range", "0+1000", "-o", out},
        {"fade-out", free, "--range", "1000+1000", "-o", out},
        {"tags", free},
        {"tags", free, "--set", "title=Free"},
    };
    for (const auto& args : commands) {
        // Two of the commands have no third argument, so args[2] is read only when it is there.
        const std::string line = args[0] + " " + (args.size() > 2 ? args[2] : "");
        const CommandResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << line;
        // Compares all of stderr, so a second message or a different wording from one command
        // fails.
        EXPECT_EQ(r.err, "corvella-cli: " + args[0] + ": Unable to open file \"" + free +
                             "\": free-format MPEG audio is not supported\n")
            << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_FALSE(FileExists(out)) << line;
        EXPECT_EQ(testsupport::FilesIn(parts).size(), 0u) << line;
    }
    // Matters most for tags --set, which changes the file in place: a refused file must keep its
    // bytes.
    EXPECT_EQ(ReadFileBytes(free), before);
}

TEST_F(CliProcessTest, JoinFiles) {
    const std::string b = dir.File("b.wav"), out = dir.File("joined.wav");
    ASSERT_TRUE(testsupport::MakeWav(b, 1.0, 8000, 1, 16, 1000));
    ASSERT_EQ(Cli({"join", wave, b, "-o", out}).exitCode, 0);
    // The joined audio is the plain concatenation in argument order, with no gap or overlap. want
    // stays as it is to the end, as the reference for the later joins.
    std::vector<uint8_t> want = WaveData(wave);
    const std::vector<uint8_t> second = WaveData(b);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(WaveData(out), want);

    const std::string mp3 = dir.File("c.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 1.0, {"-b", "128"}));
    const std::string other = dir.File("other.wav");
    CommandResult r = Cli({"join", wave, mp3, "-o", other});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot join \"" + mp3 + "\""), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(other));
    // The files are swapped, so a wrongly replaced output would differ from want.
    r = Cli({"join", b, wave, "-o", out});
    EXPECT_EQ(r.exitCode, 1) << "an existing output without --yes";
    EXPECT_EQ(WaveData(out), want);
    EXPECT_EQ(Cli({"join", b, wave, "-o", out, "--yes"}).exitCode, 0);
    // The same two files in the other order give the same length but different audio, which proves
    // both that --yes replaced the file and that the argument order counts.
    EXPECT_EQ(WaveData(out).size(), want.size());
    EXPECT_NE(WaveData(out), want);
}

TEST_F(CliProcessTest, TagsPrintAndSet) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string mp3 = dir.File("t.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 1.0, {"-b", "128", "--tt", "Old", "--ta", "Someone"}));
    CommandResult r = Cli({"tags", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("title=Old\nartist=Someone\n"), std::string::npos) << r.out;
    // The audio without its tags, taken before the change, to show that writing tags leaves the
    // frames alone.
    const std::vector<uint8_t> audio = testsupport::MpegAudioBytes(mp3);

    // One --set takes several fields. Those not named keep their values, so the artist must
    // survive; the title has characters beyond ASCII to test the encoding both ways.
    r = Cli({"tags", mp3, "--set", "title=Neu – Ä", "genre=classic rock", "comment=two\nlines"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::ProbeTag(mp3, "title"), "Neu – Ä");
    EXPECT_EQ(testsupport::ProbeTag(mp3, "artist"), "Someone");
    r = Cli({"tags", mp3});
    EXPECT_NE(r.out.find("title=Neu – Ä\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("genre=classic rock\n"), std::string::npos) << r.out;
    // A line break inside a value is printed as a backslash and an n, so that each field stays on
    // one line of the output.
    EXPECT_NE(r.out.find("comment=two\\nlines\n"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::MpegAudioBytes(mp3), audio) << "the audio frames stay as they were";
    // The ID3v1 record carries the coded genre: Classic Rock is 1.
    const std::vector<uint8_t> bytes = ReadFileBytes(mp3);
    // The ID3v1 record is the last 128 bytes of a file, with "TAG" at its start and the genre as
    // its last byte. The size check must come first, as end() - 128 is not valid in a shorter
    // file.
    ASSERT_GE(bytes.size(), 128u);
    ASSERT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
    EXPECT_EQ(bytes.back(), 1);
}

// A save that fails says which file and why, in one line, for every command
// that writes, and leaves nothing behind.
TEST_F(CliProcessTest, SaveFailuresNameTheFileAndTheSystemsReason) {
    const std::string mp3 = dir.File("song.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 2.0, {"-b", "128", "--tt", "Short"}));
    const std::string out = dir.File("out.wav"), missing = dir.File("missing/out.wav");
    // Taken from the system instead of spelled out, because the wording of these reasons belongs
    // to the C library.
    const std::string tooLarge = std::strerror(EFBIG), noFolder = std::strerror(ENOENT);
    struct Case {
        std::vector<std::string> args;
        bool smallFiles;    // run with files limited to a few kilobytes
        std::string named;  // the file the message names
        std::string reason;
    };
    // Nearly all the rows name the output that was asked for. Split has to name the part that
    // failed, and tags the input itself, since it writes there.
    const Case cases[] = {
        {{"delete", wave, "--range", "0+100", "-o", out}, true, out, tooLarge},
        {{"trim", wave, "--range", "0+2000", "-o", out}, true, out, tooLarge},
        {{"export", wave, "--range", "0+2000", "-o", out}, true, out, tooLarge},
        {{"normalize", wave, "--gain", "2", "-o", out}, true, out, tooLarge},
        {{"fade-in", wave, "--range", "0+1000", "-o", out}, true, out, tooLarge},
        {{"fade-out", wave, "--range", "0+1000", "-o", out}, true, out, tooLarge},
        {{"join", wave, wave, "-o", out}, true, out, tooLarge},
        {{"split", wave, "-d", parts, "--at", "1000"}, true, parts + "/tone-01.wav", tooLarge},
        {{"tags", mp3, "--set", "comment=" + std::string(3000, 'c')}, true, mp3, tooLarge},
        {{"delete", wave, "--range", "0+100", "-o", missing}, false, missing, noFolder},
        {{"normalize", wave, "--gain", "2", "-o", missing}, false, missing, noFolder},
        {{"join", wave, wave, "-o", missing}, false, missing, noFolder},
    };
    // The bytes before any command runs; a failed tags --set must leave the song exactly like
    // this.
    const std::vector<uint8_t> song = ReadFileBytes(mp3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.smallFiles ? " into small files" : " into a missing folder"));
        const CommandResult r = c.smallFiles ? CliWithSmallFiles(c.args) : Cli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        // The newline is searched for along with this text, so nothing may follow the reason on
        // its line.
        const std::string line = "corvella-cli: " + c.args[0] + ": cannot write \"" + c.named + "\": " + c.reason;
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
        // Nothing else but that line, except for the split's count of failed parts.
        if (c.args[0] != "split") {
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        }
        EXPECT_FALSE(FileExists(out));
        EXPECT_TRUE(testsupport::FilesIn(parts).empty());
    }
    EXPECT_EQ(ReadFileBytes(mp3), song);
    // Lists the whole folder, so a partial or temporary file next to an output would show up, and
    // so would a "missing" folder made by the tool.
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), (std::vector<std::string>{"parts", "song.mp3", "tone.wav"}));
}

// Files of different formats are not joined, and the message names the one that differs.
TEST_F(CliProcessTest, JoinNamesTheFileOfAnotherFormat) {
    // Each MPEG file differs from one.mp3 in a single respect that the message can show: MPEG
    // version with its rate, rate alone, or channel count.
    const std::string mpeg1 = dir.File("one.mp3"), mpeg2 = dir.File("two.mp3"), other = dir.File("other.wav");
    const std::string rate48 = dir.File("48k.mp3"), mono = dir.File("mono.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mpeg1, 1.0, {"-b", "128"}));
    ASSERT_TRUE(testsupport::MakeMp3(mpeg2, 1.0, {"-b", "64"}, 22050));
    ASSERT_TRUE(testsupport::MakeMp3(rate48, 1.0, {"-b", "128"}, 48000));
    ASSERT_TRUE(testsupport::MakeMp3(mono, 1.0, {"-b", "64"}, 44100, 1));
    ASSERT_TRUE(testsupport::MakeWav(other, 1.0, 22050, 2, 24));  // another sample format is converted, not refused
    const std::string out = dir.File("joined");
    const std::string one = "MPEG 1 Layer 3, 44100 Hz, stereo";
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    // Frames of another rate or channel count would play at the wrong speed.
    const Case cases[] = {
        {{wave, other, mpeg1}, "cannot join \"" + mpeg1 + "\" (" + one + ") to \"" + wave + "\" (WAVE)"},
        {{mpeg1, mpeg1, wave}, "cannot join \"" + wave + "\" (WAVE) to \"" + mpeg1 + "\" (" + one + ")"},
        {{mpeg1, mpeg2},
         "cannot join \"" + mpeg2 + "\" (MPEG 2 Layer 3, 22050 Hz, stereo) to \"" + mpeg1 + "\" (" + one + ")"},
        {{mpeg1, mpeg1, rate48},
         "cannot join \"" + rate48 + "\" (MPEG 1 Layer 3, 48000 Hz, stereo) to \"" + mpeg1 + "\" (" + one + ")"},
        {{mpeg1, mono},
         "cannot join \"" + mono + "\" (MPEG 1 Layer 3, 44100 Hz, mono) to \"" + mpeg1 + "\" (" + one + ")"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"join"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        args.insert(args.end(), {"-o", out});
        const CommandResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "corvella-cli: join: " + c.message + ": the files must be of one format\n");
        EXPECT_FALSE(FileExists(out));
    }
    // The accepted counterpart: WAVE files of unlike sample formats do join. The name has an
    // extension, so it is not the path used by the refused joins.
    EXPECT_EQ(Cli({"join", wave, other, "-o", out + ".wav"}).exitCode, 0);
}

// Two WAVE files whose data chunks say 2.2 GB each (sparse: nothing is on the
// disk) would join into more than a RIFF file can count: refused before a
// byte is written. The small file limit makes a missing check fail fast.
TEST_F(CliProcessTest, AWaveJoinPastFourGigabytesIsRefusedBeforeWriting) {
    // Each size fits the 32-bit fields of a WAVE header, which end at 4294967295, but two together
    // make 4400000000 and do not.
    const uint32_t dataSize = 2200000000u;
    std::vector<std::string> files;
    for (const char* name : {"long1.wav", "long2.wav"}) {
        files.push_back(dir.File(name));
        // A plain 44-byte header. The RIFF size at offset 4 and the data size at offset 40 start
        // as zero and are filled in below.
        uint8_t header[44] = {'R', 'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                              't', ' ',  16,  0,   0, 0, 1,  0, 2,   0,   0x40, 0x1F, 0,   0,
                              0,   0x7D, 0,   0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
        // The RIFF size counts what follows its own field: 44 header bytes less the first 8, plus
        // the data.
        const uint32_t riff = dataSize + 36;
        // Writes both sizes lowest byte first, as RIFF wants: 2200000000 is 0x83215600 and becomes
        // 00 56 21 83.
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = uint8_t(riff >> (8 * i));
            header[40 + i] = uint8_t(dataSize >> (8 * i));
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is resized.
        std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
        // Lengthens the file to what its header claims; the added part reads as zeros.
        std::filesystem::resize_file(files.back(), sizeof header + uint64_t(dataSize));
    }
    CommandResult r = Cli({"info", files[0]});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Shows that the tool takes the file at its full length: 2200000000 bytes at 32000 per second
    // are 68750 s. Otherwise the join could be refused for another reason.
    ASSERT_NE(r.out.find("\"durationMs\": 68750000"), std::string::npos) << r.out;  // 8000 Hz stereo 16-bit

    const std::string out = dir.File("joined.wav");
    r = CliWithSmallFiles({"join", files[0], files[1], "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    // The exact text tells the early refusal from a write that ran into the file limit, which
    // would say "cannot write" and give the system's reason.
    EXPECT_EQ(r.err, "corvella-cli: join: The result would be larger than 4 GB, more than a WAVE file can hold.\n");
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(testsupport::FilesIn(dir.Path()),
              (std::vector<std::string>{"long1.wav", "long2.wav", "parts", "tone.wav"}));
}
