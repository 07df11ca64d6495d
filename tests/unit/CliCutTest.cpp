// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli silences, chapters and split by silence, cue sheet and
// chapters, run as a user runs them: output lines, part files and their tags,
// exit status, and nothing written when the cut places cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"

using testsupport::CommandResult;
using testsupport::TempDir;

namespace {

// Checks the cutting commands of a command line program by running it as a child process on MP3
// files whose sound and silence lie at known times. A test makes its own temporary folder, has sox
// and lame build album.mp3 there, runs a command through Cli, which puts the program's path before
// the arguments, and compares exit status, output, part files and tags. Python with mutagen reads
// tags and writes chapters independently of the program under test. A test is skipped when one of
// these tools is missing. Parts go to a folder created beforehand and apart from the input, so
// that a listing of it shows just what the split wrote.
CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

// The same interpreter probes for mutagen and runs the scripts, so a successful probe holds for
// them too.
const char* const kPython = "/usr/bin/python3";

// mutagen is a Python module and not a program, so importing it and looking at the exit status is
// the test for it.
bool HaveTools() {
    return testsupport::HaveTool("sox") && testsupport::HaveTool("lame") &&
           testsupport::Run({kPython, "-c", "import mutagen.id3"}).exitCode == 0;
}

// Tones (1 s each) with silences between them of the given lengths in ms,
// encoded at 128 kbit/s: album.mp3 in dir.
bool MakeAlbum(const TempDir& dir, const std::vector<int>& gaps) {
    std::vector<std::string> join = {"sox"};
    // The bound is inclusive because n gaps lie between n + 1 tones; an empty list gives a single
    // tone and no silence.
    for (size_t i = 0; i <= gaps.size(); ++i) {
        const std::string tone = dir.File("tone" + std::to_string(i) + ".wav");
        // -D turns dithering off, which would otherwise put noise into the samples. The pitch
        // rises by 100 Hz per tone: 300, 400, 500.
        if (testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1", "sine",
                              std::to_string(300 + 100 * i), "vol", "0.5"})
                .exitCode != 0)
            return false;
        join.push_back(tone);
        // The last tone has no gap after it, and gaps[i] would be out of range here.
        if (i == gaps.size()) break;
        const std::string gap = dir.File("gap" + std::to_string(i) + ".wav");
        // The null input delivers silence and trim sets its length in seconds. Dividing by 1000.0
        // keeps the fraction: 700 ms becomes 0.7.
        if (testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", gap, "trim", "0",
                              std::to_string(gaps[i] / 1000.0)})
                .exitCode != 0)
            return false;
        join.push_back(gap);
    }
    // sox takes the last file name as its output and joins the ones before it in order.
    join.push_back(dir.File("album.wav"));
    if (testsupport::Run(join).exitCode != 0) return false;
    return testsupport::Run({"lame", "--quiet", "-b", "128", dir.File("album.wav"), dir.File("album.mp3")}).exitCode ==
           0;
}

// title, artist, album and track of a file, as mutagen reads them: "title|artist|album|track".
std::string TagsOf(const std::string& path) {
    // A missing frame gives an empty field, so the three separators are there in any case. The
    // empty end leaves out the newline, so the result can be compared as it is.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
def text(k):
    f = t.get(k)
    return str(f.text[0]) if f else ""
print("|".join(text(k) for k in ("TIT2", "TPE1", "TALB", "TRCK")), end="")
)";
    const CommandResult r = testsupport::Run({kPython, "-c", script, path});
    // A failure comes back as text that matches no expected tags, so the comparison fails and
    // shows mutagen's message.
    return r.exitCode == 0 ? r.out : "mutagen failed: " + r.err;
}

// A newline at the end adds no empty line, and empty text gives no lines, so the size is the
// number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// command reads it. An existing file is overwritten.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(CliCut, SilencesLinesAndFailures) {
    if (!HaveTools()) SKIP_MISSING() << "sox, lame or python3-mutagen missing";
    TempDir dir;
    // With tones of 1000 ms the gaps lie at 1000 to 2500, 3500 to 4200 and 5200 to 7200 ms.
    ASSERT_TRUE(MakeAlbum(dir, {1500, 700, 2000}));
    const std::string album = dir.File("album.mp3");

    CommandResult r = Cli({"silences", album});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;  // the 700 ms gap is too short
    long a = 0, b = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%ld %ld", &a, &b), 2);
    // The tolerance is less than one MPEG frame, which lasts 1152 / 44100 s, about 26 ms.
    EXPECT_NEAR(a, 1000, 13);
    EXPECT_NEAR(b, 2500, 13);
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "%ld %ld", &a, &b), 2);
    EXPECT_NEAR(a, 5200, 13);
    EXPECT_NEAR(b, 7200, 13);
    EXPECT_TRUE(r.err.empty()) << r.err;

    // 600 ms lets the 700 ms gap in as a third line; 2500 ms is longer than the longest gap, 2000
    // ms, and so finds nothing.
    r = Cli({"silences", album, "--min-length", "600"});
    EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
    r = Cli({"silences", album, "--min-length", "2500"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "corvella-cli: silences: no silence found\n");

    // Wrong usage ends with status 2: a positive threshold, one that is no number, a zero length,
    // an unknown option, no file. A well-formed command that fails, as with the missing file
    // below, ends with 1.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"silences", album, "--threshold", "6"},
             {"silences", album, "--threshold", "loud"},
             {"silences", album, "--min-length", "0"},
             {"silences", album, "--what"},
             {"silences"},
         }) {
        r = Cli(wrong);
        EXPECT_EQ(r.exitCode, 2) << wrong.back() << ": " << r.err;
    }
    r = Cli({"silences", dir.File("missing.mp3")});
    EXPECT_EQ(r.exitCode, 1);
}

// split --silence cuts in the middle of every silence between sounds; no
// silence means no part at all.
TEST(CliCut, SplitBySilence) {
    if (!HaveTools()) SKIP_MISSING() << "sox, lame or python3-mutagen missing";
    TempDir dir;
    ASSERT_TRUE(MakeAlbum(dir, {1500, 2000}));
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    CommandResult r = Cli({"split", dir.File("album.mp3"), "-d", out, "--silence"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(testsupport::FilesIn(out), (std::vector<std::string>{"album-01.mp3", "album-02.mp3", "album-03.mp3"}));
    // The first cut lies in the middle of the first gap: 1000 + 750 ms.
    r = Cli({"info", out + "/album-01.mp3"});
    const size_t at = r.out.find("\"durationMs\": ");
    // Without this stop, a missing field would send the pointer below outside the text.
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of the searched key with its quotes, colon and space; atol stops at the
    // first character after the digits.
    EXPECT_NEAR(std::atol(r.out.c_str() + at + 14), 1750, 40);

    // A file of one tone: nothing found, nothing written.
    const std::string empty = dir.File("empty");
    std::filesystem::create_directories(empty);
    // This replaces the album.mp3 of the first half.
    ASSERT_TRUE(MakeAlbum(dir, {}));
    r = Cli({"split", dir.File("album.mp3"), "-d", empty, "--silence", "--threshold", "-60"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no silence found"), std::string::npos) << r.err;
    EXPECT_TRUE(testsupport::FilesIn(empty).empty());
    r = Cli({"split", dir.File("album.mp3"), "-d", empty, "--count", "2", "--threshold", "-60"});
    EXPECT_EQ(r.exitCode, 2) << r.err;  // a threshold belongs to --silence
}

// split --cue writes one part per track, named and tagged from the sheet; a
// sheet with an error names its line and nothing is written.
TEST(CliCut, SplitByCueSheet) {
    if (!HaveTools()) SKIP_MISSING() << "sox, lame or python3-mutagen missing";
    TempDir dir;
    ASSERT_TRUE(MakeAlbum(dir, {1000, 1000}));
    const std::string sheet = dir.File("album.cue");
    // INDEX times are minutes, seconds and frames of 1/75 s: 00:01:38 is about 1507 ms and
    // 00:03:52 about 3693 ms, both inside the gaps at 1000 to 2000 and 3000 to 4000 ms. FILE names
    // album.wav, yet the sheet is accepted for album.mp3.
    Write(sheet,
          "PERFORMER \"The Band\"\nTITLE \"Live: at Home\"\nFILE \"album.wav\" WAVE\n"
          "  TRACK 01 AUDIO\n    TITLE \"Intro/Start\"\n    INDEX 01 00:00:00\n"
          "  TRACK 02 AUDIO\n    TITLE \"What?\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:01:38\n"
          "  TRACK 03 AUDIO\n    TITLE \"End\"\n    INDEX 01 00:03:52\n");
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    CommandResult r = Cli({"split", dir.File("album.mp3"), "-d", out, "--cue", sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The slash and the question mark become underscores in file names, while the tags below keep
    // the titles unchanged.
    ASSERT_EQ(testsupport::FilesIn(out),
              (std::vector<std::string>{"01 - Intro_Start.mp3", "02 - What_.mp3", "03 - End.mp3"}));
    EXPECT_EQ(TagsOf(out + "/01 - Intro_Start.mp3"), "Intro/Start|The Band|Live: at Home|1");
    // A PERFORMER inside a track takes precedence over the one of the whole sheet, which the other
    // two tracks fall back on.
    EXPECT_EQ(TagsOf(out + "/02 - What_.mp3"), "What?|Guest|Live: at Home|2");
    EXPECT_EQ(TagsOf(out + "/03 - End.mp3"), "End|The Band|Live: at Home|3");

    const std::string bad = dir.File("bad.cue");
    const std::string again = dir.File("again");
    std::filesystem::create_directories(again);
    const struct {
        std::string text;
        const char* says;
    } errors[] = {
        {"FILE \"album.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n",
         "bad.cue: line 5: INDEX 01 00:20:00 is not before the end of \"album.mp3\""},
        {"FILE \"other.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "bad.cue: line 1: FILE \"other.mp3\" is not \"album.mp3\""},
        {"FILE \"album.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 0x:02:00\n",
         "bad.cue: line 5: not understood: INDEX 01 0x:02:00"},
    };
    for (const auto& e : errors) {
        Write(bad, e.text);
        r = Cli({"split", dir.File("album.mp3"), "-d", again, "--cue", bad});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(e.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, libcue's own talk kept out
        EXPECT_TRUE(testsupport::FilesIn(again).empty());
    }
}

// chapters lists them; split --chapters gives a part to each, titled by it.
TEST(CliCut, ChaptersAndSplitByThem) {
    if (!HaveTools()) SKIP_MISSING() << "sox, lame or python3-mutagen missing";
    TempDir dir;
    ASSERT_TRUE(MakeAlbum(dir, {1000, 1000}));
    const std::string album = dir.File("album.mp3");
    // Listing no chapters is a success with empty output, but splitting by them fails, as there is
    // nothing to cut at.
    CommandResult r = Cli({"chapters", album});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.empty());
    r = Cli({"split", album, "-d", dir.Path(), "--chapters"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("has no chapters"), std::string::npos) << r.err;

    // Tags are created if the file has none. The table of contents refers to the chapters by their
    // element ids, and times are in milliseconds; the two chapters together cover the 5 s album.
    const char* script = R"(
import sys
from mutagen.id3 import ID3, CHAP, CTOC, CTOCFlags, TIT2, ID3NoHeaderError
try:
    tags = ID3(sys.argv[1])
except ID3NoHeaderError:
    tags = ID3()
tags.add(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=["a", "b"]))
tags.add(CHAP(element_id="a", start_time=0, end_time=2000, sub_frames=[TIT2(encoding=3, text=["Opening"])]))
tags.add(CHAP(element_id="b", start_time=2000, end_time=5000, sub_frames=[TIT2(encoding=3, text=["Main part"])]))
tags.save(sys.argv[1])
)";
    ASSERT_EQ(testsupport::Run({kPython, "-c", script, album}).exitCode, 0);
    r = Cli({"chapters", album});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0 2000 Opening\n2000 5000 Main part\n");

    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    r = Cli({"split", album, "-d", out, "--chapters"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(testsupport::FilesIn(out), (std::vector<std::string>{"01 - Opening.mp3", "02 - Main part.mp3"}));
    // The title comes from the chapter; artist, album and track stay empty, even though the file
    // name carries a number.
    EXPECT_EQ(TagsOf(out + "/02 - Main part.mp3"), "Main part|||");
    // Each part holds its own chapter, from its start.
    r = Cli({"chapters", out + "/02 - Main part.mp3"});
    // The chapter ran from 2000 to 5000 ms in the album, so moved to the start of its part it runs
    // from 0 to 3000.
    EXPECT_EQ(r.out, "0 3000 Main part\n");
}
