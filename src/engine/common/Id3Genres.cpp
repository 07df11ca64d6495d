// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/Id3Genres.h"

#include <cctype>

// Translates between genre names and the parenthesised numbers that ID3 tags use for them. A
// name's index in this table is its number, so "Blues" is 0, "Rock" is 17 and "SynthPop", the
// last, is 147. CodedGenre searches the table by name and DecodeGenre indexes it by number.
// Inserting, removing or reordering entries would therefore change the meaning of numbers already
// stored in files; only appending leaves them intact. The table is built on the first call and
// shared by reference afterwards.
const std::vector<std::string>& Id3GenreNames() {
    // clang-format off: the table reads as the standard lists it, many names a line
    static const std::vector<std::string> names{"Blues",
                                                "Classic Rock",
                                                "Country",
                                                "Dance",
                                                "Disco",
                                                "Funk",
                                                "Grunge",
                                                "Hip-Hop",
                                                "Jazz",
                                                "Metal",
                                                "New Age",
                                                "Oldies",
                                                "Other",
                                                "Pop",
                                                "R&B",
                                                "Rap",
                                                "Reggae",
                                                "Rock",
                                                "Techno",
                                                "Industrial",
                                                "Alternative",
                                                "Ska",
                                                "Death Metal",
                                                "Pranks",
                                                "Soundtrack",
                                                "Euro-Techno",
                                                "Ambient",
                                                "Trip-Hop",
                                                "Vocal",
                                                "Jazz+Funk",
                                                "Fusion",
                                                "Trance",
                                                "Classical",
                                                "Instrumental",
                                                "Acid",
                                                "House",
                                                "Game",
                                                "Sound Clip",
                                                "Gospel",
                                                "Noise",
                                                "AlternRock",
                                                "Bass",
                                                "Soul",
                                                "Punk",
                                                "Space",
                                                "Meditative",
                                                "Instrumental Pop",
                                                "Instrumental Rock",
                                                "Ethnic",
                                                "Gothic",
                                                "Darkwave",
                                                "Techno-Industrial",
                                                "Electronic",
                                                "Pop-Folk",
                                                "Eurodance",
                                                "Dream",
                                                "Southern Rock",
                                                "Comedy",
                                                "Cult",
                                                "Gangsta",
                                                "Top 40",
                                                "Christian Rap",
                                                "Pop/Funk",
                                                "Jungle",
                                                "Native American",
                                                "Cabaret",
                                                "New Wave",
                                                "Psychadelic",
                                                "Rave",
                                                "Showtunes",
                                                "Trailer",
                                                "Lo-Fi",
                                                "Tribal",
                                                "Acid Punk",
                                                "Acid Jazz",
                                                "Polka",
                                                "Retro",
                                                "Musical",
                                                "Rock & Roll",
                                                "Hard Rock",
                                                "Folk",
                                                "Folk-Rock",
                                                "National Folk",
                                                "Swing",
                                                "Fast Fusion",
                                                "Bebob",
                                                "Latin",
                                                "Revival",
                                                "Celtic",
                                                "Bluegrass",
                                                "Avantgarde",
                                                "Gothic Rock",
                                                "Progressive Rock",
                                                "Psychedelic Rock",
                                                "Symphonic Rock",
                                                "Slow Rock",
                                                "Big Band",
                                                "Chorus",
                                                "Easy Listening",
                                                "Acoustic",
                                                "Humour",
                                                "Speech",
                                                "Chanson",
                                                "Opera",
                                                "Chamber Music",
                                                "Sonata",
                                                "Symphony",
                                                "Booty Bass",
                                                "Primus",
                                                "Porn Groove",
                                                "Satire",
                                                "Slow Jam",
                                                "Club",
                                                "Tango",
                                                "Samba",
                                                "Folklore",
                                                "Ballad",
                                                "Power Ballad",
                                                "Rhythmic Soul",
                                                "Freestyle",
                                                "Duet",
                                                "Punk Rock",
                                                "Drum Solo",
                                                "A capella",
                                                "Euro-House",
                                                "Dance Hall",
                                                "Goa",
                                                "Drum & Bass",
                                                "Club-House",
                                                "Hardcore",
                                                "Terror",
                                                "Indie",
                                                "Britpop",
                                                "Negerpunk",
                                                "Polsk Punk",
                                                "Beat",
                                                "Christian Gangsta Rap",
                                                "Heavy Metal",
                                                "Black Metal",
                                                "Crossover",
                                                "Contemporary Christian",
                                                "Christian Rock",
                                                "Merengue",
                                                "Salsa",
                                                "Thrash Metal",
                                                "Anime",
                                                "JPop",
                                                "SynthPop"};
    // clang-format on
    return names;
}

namespace {
// Makes the lower-case copy that CodedGenre compares by. It works byte by byte, which is enough
// for the table because its names are plain ASCII. In the default "C" locale only A to Z change,
// and the bytes of a multi-byte UTF-8 letter stay as they are.
std::string Lower(const std::string& text) {
    std::string out = text;
    // std::tolower is defined only for EOF and values that fit an unsigned char. Without the inner
    // cast, a byte of 0x80 or above would arrive as a negative number where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

// Gives the "(n)" form of a genre name, ignoring letter case: "rock" and "ROCK" both give "(17)".
// The whole name has to match, so "Metal" gives "(9)" and is not confused with "Death Metal", and
// a leading or trailing space prevents a match. Feeding the result to DecodeGenre returns the name
// in the table's own spelling.
std::string CodedGenre(const std::string& text) {
    // Lowered once here, since it stays the same for the whole search; the table names are lowered
    // one by one as they are compared.
    const std::string wanted = Lower(text);
    const std::vector<std::string>& names = Id3GenreNames();
    // A linear search over 148 short names. The loop index is itself the genre number, so it must
    // run over the table in its stored order.
    for (size_t i = 0; i < names.size(); ++i)
        if (Lower(names[i]) == wanted) return "(" + std::to_string(i) + ")";
    // An empty result means that the table has no such name, which callers must tell apart from a
    // code. Text that is already coded, such as "(17)", ends here too, because it is compared as a
    // name.
    return std::string();
}

// Turns a coded genre into its name and hands back any text it cannot decode unchanged, so a
// free-text genre passes straight through. Only the part between the parentheses counts:
// "(4)Disco" gives "Disco" because of the 4, and whatever stands before or after the parentheses
// is dropped once the number is valid.
std::string DecodeGenre(const std::string& text) {
    const std::string::size_type open = text.find('(');
    // Searching from the end pairs the first '(' with the last ')'. With two codes, as in
    // "(4)(17)", the part between is "4)(17", which fails the digit test below, so the text comes
    // back whole.
    const std::string::size_type close = text.rfind(')');
    // The npos tests must come first: npos is the largest value of its type, so open + 1 would
    // wrap to 0 and the last test would let a lone ')' through. That last test turns away "()" and
    // a ')' that stands before the '('.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return text;
    // Digits only: "(0017)" is genre 17, while a sign or a space makes it text of its own.
    size_t n = 0;
    for (std::string::size_type i = open + 1; i < close; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // One character that is not a digit makes the whole text a plain name, so "Pop (live)" is
        // returned as it is.
        if (!std::isdigit(c)) return text;
        // Stopping at the table size also keeps a long row of digits from overflowing n. The
        // largest value it can reach is 147 * 10 + 9 = 1479. For "(1480)" it goes 1, 14, 148 and
        // then stays at 148, which is out of range.
        if (n < Id3GenreNames().size()) n = n * 10 + (c - '0');  // once past the table it stays past
    }
    // Numbers 0 to 147 have a name; from 148 on, the original text is returned with its
    // parentheses, so an unknown code is kept and not lost. At least one digit has been read by
    // now, so a 0 here was really written and means "Blues".
    return n < Id3GenreNames().size() ? Id3GenreNames()[n] : text;
}
