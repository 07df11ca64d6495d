// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/TextUtf8.h"

namespace {
// Shared by both directions: the decoder emits it for bad bytes, the encoder for code points that
// UTF-8 cannot hold.
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    // Each code point uses up at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int length;
        char32_t cp;
        // Smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte with no lead, or F8 to FF.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Checked before the loop below reads ahead. A text ending in E2 82 gives two U+FFFD, one
        // for each byte.
        if (i + static_cast<std::size_t>(length) > size) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char byte = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if (!IsContinuation(byte)) {
                ok = false;
                break;
            }
            // Six payload bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (byte & 0x3F);
        }
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            // Skipping only the lead keeps a valid character behind it: C3 41 gives U+FFFD, then
            // 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

void AppendUtf8(char32_t cp, std::string& out) {
    // Must precede the length choice, whose last branch takes whatever is left as four bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string SanitizeUtf8(const std::string& text) {
    std::string out;
    // Only a hint: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (char32_t cp : DecodeUtf8(text)) AppendUtf8(cp, out);
    return out;
}

std::string Utf8ToLatin1(const std::string& text) {
    std::string out;
    // Malformed input also ends as '?', since its U+FFFD lies above 0xFF.
    for (char32_t cp : DecodeUtf8(text)) out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    return out;
}

std::string Latin1ToUtf8(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
    // Where char is signed, E9 would otherwise widen to a huge value and become U+FFFD; this way
    // it gives C3 A9.
    for (char ch : latin1) AppendUtf8(static_cast<unsigned char>(ch), out);
    return out;
}
