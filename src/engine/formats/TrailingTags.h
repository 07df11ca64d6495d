// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class InputFile;

// The tags that may follow the audio of an MPEG file: ID3v1 records, APEv2
// and Lyrics3 tags, and ID3v2 tags with a footer, in any order.

struct TrailingTag {
    enum Kind { kId3v1, kApe, kLyrics3v1, kLyrics3v2, kId3v2 } kind;
    int64_t offset = 0, length = 0;
};

// The tags that end at the end of the file's first size bytes, in file order,
// none starting below floor (the end of the last audio frame).
std::vector<TrailingTag> FindTrailingTags(const InputFile& file, int64_t size, int64_t floor);

// Where those tags begin: size when there are none.
int64_t TrailingTagsStart(const InputFile& file, int64_t size, int64_t floor);

// What a save carries over from the file its tags came from: the bytes of its
// APEv2 and Lyrics3 blocks as they stand, in file order (the save writes its own
// ID3 tags). tags: FindTrailingTags of the file.
bool ReadCarriedTags(const InputFile& file, const std::vector<TrailingTag>& tags, std::vector<uint8_t>& out);

// The same for the file at path, whose last audio frame ends at floor or later
// (0: not known; the tags are then known by their own structure only). False
// when the file cannot be read; no blocks is not a failure.
bool ReadCarriedTags(const std::string& path, int64_t floor, std::vector<uint8_t>& out);
