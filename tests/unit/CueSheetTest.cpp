// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/CueSheet.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/Timeline.h"

using testsupport::TempDir;

namespace {

// An hour of audio: long enough for every sheet below.
constexpr int64_t kHour = 3600000;

const char* const kSheet =
    "REM GENRE Rock\n"
    "PERFORMER \"The Band\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"album.mp3\" MP3\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    PERFORMER \"A Guest\"\n"
    "    INDEX 00 03:58:00\n"
    "    INDEX 01 04:00:37\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE Three\n"
    "    INDEX 01 61:02:74\n";

}  // namespace

TEST(CueSheetRead, TracksTitlesAndTimes) {
    CueSheet sheet;
    CueError error;
    ASSERT_TRUE(ReadCueSheet(kSheet, "album.mp3", kHour + 600000, sheet, error)) << error.Text();
    EXPECT_EQ(sheet.title, "The Album");
    EXPECT_EQ(sheet.performer, "The Band");
    EXPECT_EQ(sheet.file, "album.mp3");
    ASSERT_EQ(sheet.tracks.size(), 3u);
    const struct {
        int number;
        int64_t frame, ms;
        const char *title, *performer;
        int line;
    } want[] = {
        {1, 0, 0, "One", "", 7},
        {2, (4 * 60) * 75 + 37, 240493, "Two", "A Guest", 12},  // INDEX 01, not INDEX 00
        {3, (61 * 60 + 2) * 75 + 74, 3662987, "Three", "", 15},
    };
    for (size_t i = 0; i < 3; ++i) {
        const CueTrack& t = sheet.tracks[i];
        EXPECT_EQ(t.number, want[i].number);
        EXPECT_EQ(t.frame, want[i].frame) << i;
        EXPECT_EQ(t.startMs, want[i].ms) << i;
        EXPECT_EQ(t.title, want[i].title);
        EXPECT_EQ(t.performer, want[i].performer);
        EXPECT_EQ(t.line, want[i].line);
    }
    // The parts of a split: the sheet's performer where the track has none, the album, the number.
    const std::vector<CutLine> lines = CutLinesOfCueSheet(sheet);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at, 0);
    EXPECT_EQ(lines[0].tags.artist, "The Band");
    EXPECT_EQ(lines[1].tags.artist, "A Guest");
    EXPECT_EQ(lines[2].tags.album, "The Album");
    EXPECT_EQ(lines[2].tags.track, 3);
}

// Sheets as rippers write them: Windows line ends, a byte-order mark, Latin-1
// text, a FILE for the WAVE file the MP3 was made from, a folder before it.
TEST(CueSheetRead, SheetsFromTheWild) {
    const struct {
        const char* what;
        std::string text;
        const char* firstTitle;
    } cases[] = {
        {"CRLF and a BOM",
         "\xEF\xBB\xBF"
         "FILE \"album.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    TITLE \"Caf\xC3\xA9\"\r\n"
         "    INDEX 01 00:00:00\r\n",
         "Caf\xC3\xA9"},
        {"Latin-1", "FILE \"album.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"Caf\xE9\"\n  INDEX 01 00:00:00\n",
         "Caf\xC3\xA9"},
        {"the WAVE file it came from", "FILE \"Album.wav\" WAVE\nTRACK 1 AUDIO\nTITLE \"A\"\nINDEX 1 00:00:00\n", "A"},
        {"a Windows folder", "FILE \"C:\\Rips\\album.mp3\" MP3\nTRACK 01 AUDIO\nTITLE \"B\"\nINDEX 01 00:01:00\n", "B"},
        {"no newline at the end", "FILE \"album.mp3\" MP3\nTRACK 01 AUDIO\nTITLE \"C\"\nINDEX 01 00:00:00", "C"},
    };
    for (const auto& c : cases) {
        CueSheet sheet;
        CueError error;
        ASSERT_TRUE(ReadCueSheet(c.text, "album.mp3", kHour, sheet, error)) << c.what << ": " << error.Text();
        ASSERT_EQ(sheet.tracks.size(), 1u) << c.what;
        EXPECT_EQ(sheet.tracks[0].title, c.firstTitle) << c.what;
    }
}

// A sheet with an error is refused with the line that holds it.
TEST(CueSheetRead, ErrorsNameTheirLine) {
    const std::string head = "TITLE \"Album\"\nFILE \"album.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const struct {
        const char* what;
        std::string text;
        int64_t duration;
        int line;
        const char* says;
    } cases[] = {
        {"a broken time", head + "  TRACK 02 AUDIO\n    INDEX 01 00:1x:30\n", kHour, 6,
         "not understood: INDEX 01 00:1x:30"},
        {"a line of nonsense", head + "  GARBAGE here\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n", kHour, 5,
         "not understood"},
        {"lower case", head + "  track 02 audio\n", kHour, 5, "not understood"},
        {"another file", head + "FILE \"other.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n", kHour, 5,
         "FILE \"other.mp3\" is not \"album.mp3\""},
        {"the wrong file from the start", "FILE \"b.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", kHour, 1,
         "is not \"album.mp3\""},
        {"past the end", head + "  TRACK 02 AUDIO\n    INDEX 01 05:00:00\n", 299000, 6,
         "INDEX 01 05:00:00 is not before the end of \"album.mp3\" (04:59:00)"},
        {"at the very end", head + "  TRACK 02 AUDIO\n    INDEX 01 05:00:00\n", 300000, 6, "not before the end"},
        {"going back", head + "  TRACK 02 AUDIO\n    INDEX 01 02:00:00\n  TRACK 03 AUDIO\n    INDEX 01 01:00:00\n",
         kHour, 8, "INDEX 01 01:00:00 is not after the track before"},
        {"no INDEX 01", head + "  TRACK 02 AUDIO\n    INDEX 00 01:00:00\n", kHour, 5, "TRACK without INDEX 01"},
        {"a TRACK at the end", head + "  TRACK 02 AUDIO\n", kHour, 5, "TRACK without INDEX 01"},
        {"a TRACK before any FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", kHour, 1, "before any FILE"},
        {"no track", "TITLE \"Album\"\nFILE \"album.mp3\" MP3\n", kHour, 3, "no TRACK"},
        {"empty", "", kHour, 1, "no TRACK"},
        {"not text", std::string("ID3\x03\0\0\0\0\0", 10), kHour, 0, "not a text file"},
    };
    for (const auto& c : cases) {
        CueSheet sheet;
        CueError error;
        EXPECT_FALSE(ReadCueSheet(c.text, "album.mp3", c.duration, sheet, error)) << c.what;
        EXPECT_EQ(error.line, c.line) << c.what << ": " << error.Text();
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.what << ": " << error.Text();
        EXPECT_TRUE(sheet.tracks.empty()) << c.what;
    }
    CueError error;
    error.line = 6;
    error.message = "x";
    EXPECT_EQ(error.Text(), "line 6: x");
}

// Cut lines written as a sheet and read again come back on their cue frames,
// with their titles; quotes in a title do not break the sheet.
TEST(CueSheetWrite, RoundTripToTheCueFrame) {
    TempDir dir;
    std::vector<CutLine> lines;
    const int64_t at[] = {0, 6, 1000, 61234, 599999, 3599987};
    for (size_t i = 0; i < sizeof at / sizeof at[0]; ++i) {
        CutLine line;
        line.at = at[i];
        line.tags.title = "Part \"" + std::to_string(i) + "\"";
        line.tags.artist = i == 2 ? "Guest" : "Band";
        lines.push_back(line);
    }
    // Lines given out of order, and one within the same cue frame as another (6 ms after 0).
    std::swap(lines[1], lines[4]);
    const CueSheet written = CueSheetOfCutLines(lines, "long file.mp3", "Album", "Band");
    const std::string path = dir.File("long file.cue");
    std::string reason;
    ASSERT_TRUE(SaveCueSheet(path, written, reason)) << reason;

    CueSheet read;
    CueError error;
    ASSERT_TRUE(LoadCueSheet(path, "long file.mp3", kHour, read, error)) << error.Text();
    EXPECT_EQ(read.title, "Album");
    EXPECT_EQ(read.performer, "Band");
    const int64_t expected[] = {0, 1000, 61234, 599999, 3599987};  // 6 ms shares track 1's frame
    ASSERT_EQ(read.tracks.size(), 5u);
    for (size_t i = 0; i < read.tracks.size(); ++i) {
        EXPECT_EQ(read.tracks[i].frame, timeline::MsToCueFrame(expected[i])) << i;
        EXPECT_LE(std::abs(read.tracks[i].startMs - expected[i]), 7) << i;
        EXPECT_EQ(read.tracks[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(read.tracks[0].title, "Part '0'");
    EXPECT_EQ(read.tracks[1].title, "Part '2'");
    EXPECT_EQ(read.tracks[1].performer, "Guest");
    EXPECT_EQ(read.tracks[2].performer, "");  // the album's, written once at the top
    // And back to cut lines: the same places, to the frame.
    const std::vector<CutLine> again = CutLinesOfCueSheet(read);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(timeline::MsToCueFrame(again[i].at), timeline::MsToCueFrame(expected[i]));

    // A sheet that cannot be read names why.
    EXPECT_FALSE(LoadCueSheet(dir.File("missing.cue"), "long file.mp3", kHour, read, error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(LoadCueSheet(dir.Path(), "long file.mp3", kHour, read, error));
}

// libcue keeps its state in globals: sheets read on several threads at once
// must each come out whole.
TEST(CueSheetRead, ThreadsReadOneAtATime) {
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 25; ++i) {
                CueSheet sheet;
                CueError error;
                if (ReadCueSheet(kSheet, "album.mp3", kHour + 600000, sheet, error) && sheet.tracks.size() == 3)
                    ++good[static_cast<size_t>(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int g : good) EXPECT_EQ(g, 25);
}
