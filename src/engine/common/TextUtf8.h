// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// UTF-8 helpers for texts that cross into other encodings (tags, JSON).
// Invalid byte sequences never pass through: they become U+FFFD.

// Decodes UTF-8 into code points; every malformed, overlong or surrogate
// sequence yields one U+FFFD and decoding resumes at the next byte.
std::u32string DecodeUtf8(const std::string& text);
// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values above U+10FFFF).
void AppendUtf8(std::u32string::value_type codePoint, std::string& out);
// The text with every malformed sequence replaced by U+FFFD.
std::string SanitizeUtf8(const std::string& text);
// Latin-1 bytes of the text; characters outside Latin-1 become '?'.
std::string Utf8ToLatin1(const std::string& text);
// UTF-8 form of Latin-1 bytes.
std::string Latin1ToUtf8(const std::string& latin1);
