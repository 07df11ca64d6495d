// SPDX-License-Identifier: GPL-3.0-or-later
// The genre rules that the tag panel and the command line share.
#include "engine/common/Id3Genres.h"

#include <gtest/gtest.h>

TEST(Id3Genres, TheTableRunsFromBluesToSynthPop) {
    const std::vector<std::string>& names = Id3GenreNames();
    ASSERT_EQ(names.size(), 148u);
    EXPECT_EQ(names[0], "Blues");
    EXPECT_EQ(names[17], "Rock");
    EXPECT_EQ(names[147], "SynthPop");
}

TEST(Id3Genres, DecodeTurnsOnlyANumberInParenthesesIntoItsName) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"(17)", "Rock"},
        {"(0017)", "Rock"},  // leading zeros are still genre 17
        {"(000000000000000000000017)", "Rock"},
        {"(17)Rock", "Rock"},  // a number with its refinement
        {"(0)", "Blues"},
        {"(147)", "SynthPop"},
        {"(148)", "(148)"},  // past the table
        {"(200)", "(200)"},
        {"(99999999999999999999999)", "(99999999999999999999999)"},
        {"(+17)", "(+17)"},  // a sign is not part of a genre number
        {"(-1)", "(-1)"},
        {"( 17)", "( 17)"},
        {"(1 7)", "(1 7)"},
        {"()", "()"},
        {"(", "("},
        {")17(", ")17("},
        {"Rock", "Rock"},
        {"Space Rock (live at 17)", "Space Rock (live at 17)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeGenre(c.text), c.shown) << c.text;
}

TEST(Id3Genres, CodedGenreIsTheNumberOfANameIgnoringCase) {
    struct Case {
        const char* text;
        const char* coded;
    };
    const Case cases[] = {
        {"Classic Rock", "(1)"}, {"rock", "(17)"}, {"ROCK", "(17)"},
        {"SynthPop", "(147)"},   {"Blues", "(0)"}, {"Rockabilly Punk", ""},
        {" rock", ""},           {"(17)", ""},     {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CodedGenre(c.text), c.coded) << c.text;
}
