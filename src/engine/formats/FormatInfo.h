// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/Chapter.h"

// The kind of audio file a source or document holds.
enum FormatKind : int { kKindWave = 0, kKindMpeg = 1, kKindNone = 2 };

// The ReplayGain values of a file's ID3v2 tag (its TXXX frames
// REPLAYGAIN_TRACK_GAIN, ..._TRACK_PEAK, ..._ALBUM_GAIN, ..._ALBUM_PEAK and
// REPLAYGAIN_REFERENCE_LOUDNESS), as the texts stored; empty: no such frame.
struct ReplayGainTags {
    std::string trackGain, trackPeak, albumGain, albumPeak, referenceLoudness;

    bool operator==(const ReplayGainTags& o) const {
        return trackGain == o.trackGain && trackPeak == o.trackPeak && albumGain == o.albumGain &&
               albumPeak == o.albumPeak && referenceLoudness == o.referenceLoudness;
    }
    bool operator!=(const ReplayGainTags& o) const { return !(*this == o); }
    bool Empty() const { return *this == ReplayGainTags(); }
};

// Plain information record of a source or (as a summary) of a document.
// Strings are UTF-8.
struct FormatInfo {
    bool temporary = false;
    FormatKind kind = kKindNone;
    bool streamOpen = false;
    std::string path;
    std::string fileName;
    int64_t fileSize = 0;
    int32_t durationMs = 0;
    int sampleRate = 0;
    int64_t dataOffset = 0;
    std::string album, artist, title, comment, year;
    int averageBitrate = 0;
    std::string channelModeText;
    std::string emphasisText;
    int copyrightBit = 0;
    int originalBit = 0;
    std::string track, genre, genreCode;
    int layer = 0;
    int versionNumber = 0;
    std::string versionText;
    int validFrameCount = 0;
    int scanFlags = 0;
    int protectionBit = 0;
    int vbr = 0;
    int64_t lastFrameOffset = 0;
    bool lsf = false;
    double frameMs = 0.0;
    std::string partOfSet, bpm, composer, publisher, copyright, url;
    // The file the tag texts were read from: a save writes its other ID3v2
    // frames (pictures, ReplayGain values, ...) and its ID3v1 genre along.
    std::string tagFile;
    // The file's ID3v2 chapters (CHAP frames), in order of their starts. A
    // document keeps its own (Document::Chapters); its summary holds none.
    std::vector<Chapter> chapters;
    ReplayGainTags replayGain;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;
    uint32_t fmtChunkSize = 0;
};

// Copies the fourteen tag texts, the ReplayGain values and the file their other frames come from.
inline void CopyTagTexts(FormatInfo& to, const FormatInfo& from) {
    to.album = from.album;
    to.artist = from.artist;
    to.title = from.title;
    to.comment = from.comment;
    to.year = from.year;
    to.track = from.track;
    to.genre = from.genre;
    to.genreCode = from.genreCode;
    to.partOfSet = from.partOfSet;
    to.bpm = from.bpm;
    to.composer = from.composer;
    to.publisher = from.publisher;
    to.copyright = from.copyright;
    to.url = from.url;
    to.tagFile = from.tagFile;
    to.replayGain = from.replayGain;
}
