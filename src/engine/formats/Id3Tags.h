#pragma once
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
// Files are never rewritten in place: the new file is written next to the old
// one and renamed over it, so a failure leaves the original untouched.

// Fills info from the file's tags: an ID3v2 text wins, the ID3v1 record only
// fills texts that are still empty. title, artist, album, comment, genre, track
// and year are only set while empty; partOfSet, bpm, composer, publisher,
// copyright and url are always replaced (empty when the file lacks the frame).
// Damaged or missing tags are not an error: whatever can be read is taken.
void ReadTags(const std::string& path, FormatInfo& info);

// Writes both tags of the file independently (the user saves edited tags).
// True when either an ID3v1 record or an ID3v2 tag was written.
bool WriteTags(const std::string& path, const FormatInfo& info);

// The tag step after a document was saved into path: only for MPEG documents
// (any other kind returns true without touching the file); a missing path is
// false. The ID3v1 record is written when one of its texts is set, the ID3v2
// tag when any text is; the result is false when neither was written.
bool WriteSavedTags(const std::string& path, const FormatInfo& info);

// The tag bytes WriteSavedTags gives a file that has no tags yet: v2 goes
// before the audio and v1 (128 bytes, or empty) after it, so that a saver can
// write the tagged file in one pass. Both are empty for kinds other than MPEG
// and when every text is empty.
void RenderSavedTags(const FormatInfo& info, std::string& v2, std::string& v1);
