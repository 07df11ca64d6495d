// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Cue sheets: the text files that list the tracks of one long audio file
// (TRACK, with its TITLE, PERFORMER and INDEX 01 start). Read through libcue;
// a sheet is written as a few lines of text.

struct CueTrack {
    int number = 0;       // the TRACK number
    int64_t frame = 0;    // INDEX 01, in cue frames (1/75 s)
    int64_t startMs = 0;  // the same in milliseconds of the file
    std::string title, performer;
    int line = 0;  // where its INDEX 01 stands
};

struct CueSheet {
    std::string title, performer;  // the album's (before the first TRACK)
    std::string file;              // the FILE the tracks are in
    std::vector<CueTrack> tracks;  // in order, each after the one before
};

// What is wrong with a sheet, and on which line (0: not about one line).
struct CueError {
    int line = 0;
    std::string message;
    // "LINE: message", or the message alone.
    std::string Text() const;
};

// Reads the text of a sheet for the audio file named audioName (a file name,
// no folder) of durationMs. False, with the line and what is wrong, when a
// line is not understood, a track has no INDEX 01 or starts before the one
// before it or at or after the end, a FILE names another file (the same name
// with another extension counts as the same file: sheets made for a WAVE
// rip often name it), or there is no track. Text that is not UTF-8 is read as
// Latin-1.
bool ReadCueSheet(const std::string& text, const std::string& audioName, int64_t durationMs, CueSheet& out,
                  CueError& error);
// The same for a file (at most a megabyte); a file that cannot be read gives
// the system's reason.
bool LoadCueSheet(const std::string& path, const std::string& audioName, int64_t durationMs, CueSheet& out,
                  CueError& error);

// The text of a sheet: the album's TITLE and PERFORMER, FILE (type MP3, or
// WAVE for a .wav file) and each track with its TITLE, PERFORMER and INDEX 01.
// Double quotes in texts become single ones; line breaks become spaces.
std::string RenderCueSheet(const CueSheet& sheet);
// Writes the text to path through a temporary file that replaces it whole;
// false with the system's reason.
bool SaveCueSheet(const std::string& path, const CueSheet& sheet, std::string& reason);
