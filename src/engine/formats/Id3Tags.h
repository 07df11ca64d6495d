// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "engine/formats/FormatInfo.h"

// ID3 tags of MPEG files, through TagLib.
//
// Fourteen texts of FormatInfo map to ID3 frames: title TIT2, artist TPE1,
// album TALB, comment COMM, genre TCON, track TRCK, year TYER (TDRC in an
// ID3v2.4 tag), partOfSet TPOS, bpm TBPM, composer TCOM, publisher TPUB,
// copyright TCOP, url WXXX; genreCode ("(n)") is only ever written, as the
// genre byte of the ID3v1 record.
//
// The audio of a file is never rewritten in place. A new ID3v2 tag that fits
// in the room of the old one (its padding included) is written over it, and
// the 128-byte ID3v1 record at the end; otherwise the new file is written next
// to the old one and renamed over it, so a failure leaves the original untouched.
//
// A written tag keeps every frame of the old one (or, after a save, of the
// file the texts came from: FormatInfo::tagFile) that is not one of the
// fourteen texts: pictures, user texts, private frames. An ID3v2.4 tag stays
// 2.4; others become 2.3. The ID3v1 genre stays unless the genre text changed.
//
// Chapters (CHAP frames) are read into FormatInfo::chapters. A tag edit keeps
// the file's; a tag written for new audio (after a save) holds info.chapters
// instead, with a top-level ordered table of contents (CTOC).

// Fills info from the file's tags (and sets tagFile): an ID3v2 text wins, the ID3v1 record only
// fills texts that are still empty. title, artist, album, comment, genre, track
// and year are only set while empty; partOfSet, bpm, composer, publisher,
// copyright and url are always replaced (empty when the file lacks the frame).
// Damaged or missing tags are not an error: whatever can be read is taken.
void ReadTags(const std::string& path, FormatInfo& info);

// How a tag write went. error: the reason of a failure (the system's error
// text, or what is wrong with the file).
struct TagWriteResult {
    enum Status { kInPlace, kRewritten, kNotInPlace, kFailed } status = kFailed;
    bool v1Written = false;
    bool v2Written = false;
    std::string error;
};

// Writes the tags of info into the file without moving its audio: kInPlace
// when the new ID3v2 tag fits in the file's old one; kNotInPlace, and nothing
// changed, when it does not (or the file has none); kFailed when a write
// failed (the old tag bytes are put back as far as the system allows).
TagWriteResult WriteTagsInPlace(const std::string& path, const FormatInfo& info);

// The tags of the file set to info's texts: in place when they fit, else the
// file rewritten and renamed over the old one (kRewritten).
TagWriteResult UpdateTags(const std::string& path, const FormatInfo& info);

// UpdateTags (the user saves edited tags). True when either an ID3v1 record
// or an ID3v2 tag was written.
bool WriteTags(const std::string& path, const FormatInfo& info);

// The tag step after a document was saved into path: only for MPEG documents
// (any other kind returns true without touching the file); a missing path is
// false. The ID3v1 record is written when one of its texts is set, the ID3v2
// tag when any text is; the result is false when neither was written.
bool WriteSavedTags(const std::string& path, const FormatInfo& info);

// The tag bytes WriteSavedTags gives a file that has no tags yet: v2 goes
// before the audio and v1 (128 bytes, or empty) after it, so that a saver can
// write the tagged file in one pass. Both are empty for kinds other than MPEG
// and when every text is empty and the tag file has no other frames. A
// length frame (TLEN) far from info.durationMs is set to it.
void RenderSavedTags(const FormatInfo& info, std::string& v2, std::string& v1);
