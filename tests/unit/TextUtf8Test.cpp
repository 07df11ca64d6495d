// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/TextUtf8.h"

#include <gtest/gtest.h>

TEST(TextUtf8, DecodesAndReplacesMalformedSequences) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string out;
    };
    // Each byte of a malformed sequence becomes its own U+FFFD: the surrogate ED A0 80 gives
    // three, the cut-off E6 97 gives two. Literals are split after an escape where the next letter
    // is a hex digit, since "\x80b" would be read as one escape.
    const std::vector<Case> cases = {
        {"ASCII", "abc", U"abc"},
        {"two, three and four bytes", "\xC3\x86\xE6\x97\xA5\xF0\x9F\x98\x80", U"\u00C6\u65E5\U0001F600"},
        {"stray continuation",
         "a\x80"
         "b",
         U"a\uFFFDb"},
        {"lead byte at the end", "a\xE6\x97", U"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead",
         "\xFF"
         "x",
         U"\uFFFDx"},
        {"embedded NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUtf8(c.in), c.out);
        // Sanitizing gives valid UTF-8 that decodes to the same code points.
        EXPECT_EQ(DecodeUtf8(SanitizeUtf8(c.in)), c.out);
    }
}

TEST(TextUtf8, Latin1BothWays) {
    EXPECT_EQ(Utf8ToLatin1("\xC3\x86r\xC3\xB8sk\xC3\xB8"
                           "bing"),
              "\xC6r\xF8sk\xF8"
              "bing");
    EXPECT_EQ(Utf8ToLatin1("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xF0\x9F\x98\x80!"), "???? ?!");
    EXPECT_EQ(Latin1ToUtf8("\xC6r\xF8"), "\xC3\x86r\xC3\xB8");
    std::string all;
    // Bytes 128 to 255 take two bytes in UTF-8, so these 255 characters pass through 127 + 2 * 128
    // = 383 bytes.
    for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
}
