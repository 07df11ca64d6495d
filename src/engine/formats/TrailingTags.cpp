// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/TrailingTags.h"

#include <algorithm>
#include <cstring>

#include "engine/common/InputFile.h"

namespace {

// Finds the tags stacked behind the audio by walking backwards from the end of the file, and
// copies out those a save keeps. TagEndingAt recognises one tag by the marker at its end, and
// FindTrailingTags calls it again at each found tag's start until nothing matches. ReadCarriedTags
// then reads the APE and Lyrics3 ranges from that list. A short read counts as no match while
// searching, but as failure while copying.
bool ReadExactly(const InputFile& file, int64_t offset, void* out, int64_t size) {
    return offset >= 0 && file.ReadAt(out, size, offset) == size;
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The tag that ends at end (length 0 when none does).
TrailingTag TagEndingAt(const InputFile& file, int64_t end, int64_t floor) {
    // Bytes a tag may occupy; each length read from the file is checked against it, so no tag
    // reaches below floor.
    const int64_t room = end - floor;
    auto found = [&](TrailingTag::Kind kind, int64_t length) {
        TrailingTag tag{kind};
        tag.offset = end - length;
        tag.length = length;
        return tag;
    };
    unsigned char buf[32];
    if (room >= 128 && ReadExactly(file, end - 128, buf, 3) && std::memcmp(buf, "TAG", 3) == 0)
        return found(TrailingTag::kId3v1, 128);
    // APEv2: a 32-byte footer whose size counts the items and the footer, and
    // a 32-byte header before them when flag bit 31 says so.
    if (room >= 32 && ReadExactly(file, end - 32, buf, 32) && std::memcmp(buf, "APETAGEX", 8) == 0) {
        // A size field of 1000 with the header bit set gives 1032 bytes. The check below refuses
        // less than the footer itself.
        const int64_t length = int64_t(Le32(buf + 12)) + ((Le32(buf + 20) & 0x80000000u) ? 32 : 0);
        if (length >= 32 && length <= room) return found(TrailingTag::kApe, length);
    }
    if (room >= 15 && ReadExactly(file, end - 15, buf, 15)) {
        // Lyrics3 v2: the six-digit size of everything from "LYRICSBEGIN" on, then "LYRICS200".
        if (std::memcmp(buf + 6, "LYRICS200", 9) == 0) {
            int64_t length = 0;
            for (int i = 0; i < 6; ++i) {
                // A non-digit gives length 0, which ends the whole search.
                if (buf[i] < '0' || buf[i] > '9') return TrailingTag{TrailingTag::kLyrics3v2};
                length = length * 10 + (buf[i] - '0');
            }
            // The size field leaves out its own six digits and the nine-byte end marker: "000120"
            // means 135 bytes in all.
            length += 15;
            unsigned char begin[11];
            if (length <= room && ReadExactly(file, end - length, begin, 11) &&
                std::memcmp(begin, "LYRICSBEGIN", 11) == 0)
                return found(TrailingTag::kLyrics3v2, length);
        }
        // Lyrics3 v1: "LYRICSBEGIN", at most 5100 bytes of lyrics, "LYRICSEND".
        if (std::memcmp(buf + 6, "LYRICSEND", 9) == 0) {
            const int64_t span = std::min<int64_t>(room, 5100 + 11 + 9);
            std::string text(static_cast<std::size_t>(span), '\0');
            if (ReadExactly(file, end - span, &text[0], span)) {
                // The last marker wins, so the tag is the shortest one ending here: found at 5000
                // in a span of 5120, it gives 120 bytes.
                const std::string::size_type at = text.rfind("LYRICSBEGIN");
                if (at != std::string::npos) return found(TrailingTag::kLyrics3v1, span - static_cast<int64_t>(at));
            }
        }
    }
    // An ID3v2.4 tag appended after the audio ends with a footer "3DI".
    if (room >= 20 && ReadExactly(file, end - 10, buf, 10) && std::memcmp(buf, "3DI", 3) == 0) {
        // Header and footer, ten bytes each, are not counted in the stored size.
        int64_t length = 20;
        // Seven bits per byte, highest first: 0, 0, 2, 1 gives 257, so 277 bytes in all.
        for (int i = 6; i < 10; ++i) length += int64_t(buf[i] & 0x7F) << (7 * (9 - i));
        unsigned char head[3];
        if (length <= room && ReadExactly(file, end - length, head, 3) && std::memcmp(head, "ID3", 3) == 0)
            return found(TrailingTag::kId3v2, length);
    }
    // Length 0 marks "no tag"; the kind means nothing here.
    return TrailingTag{TrailingTag::kId3v1};
}

}  // namespace

std::vector<TrailingTag> FindTrailingTags(const InputFile& file, int64_t size, int64_t floor) {
    std::vector<TrailingTag> tags;
    int64_t end = size;
    // A handful of tags at most; the bound keeps a hostile file from looping long.
    for (int i = 0; i < 16; ++i) {
        const TrailingTag tag = TagEndingAt(file, end, floor);
        if (tag.length <= 0) break;
        tags.push_back(tag);
        // The length is positive, so end moves down each round.
        end = tag.offset;
    }
    // Found last to first; callers rely on front() being the lowest offset.
    std::reverse(tags.begin(), tags.end());
    return tags;
}

int64_t TrailingTagsStart(const InputFile& file, int64_t size, int64_t floor) {
    const std::vector<TrailingTag> tags = FindTrailingTags(file, size, floor);
    return tags.empty() ? size : tags.front().offset;
}

bool ReadCarriedTags(const InputFile& file, const std::vector<TrailingTag>& tags, std::vector<uint8_t>& out) {
    out.clear();
    for (const TrailingTag& tag : tags) {
        if (tag.kind != TrailingTag::kApe && tag.kind != TrailingTag::kLyrics3v1 && tag.kind != TrailingTag::kLyrics3v2)
            continue;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(tag.length));
        if (!ReadExactly(file, tag.offset, out.data() + at, tag.length)) {
            // Drops blocks already copied, so a failure leaves no partial result.
            out.clear();
            return false;
        }
    }
    return true;
}

bool ReadCarriedTags(const std::string& path, int64_t floor, std::vector<uint8_t>& out) {
    out.clear();
    InputFile file;
    if (!file.Open(path)) return false;
    const int64_t size = file.Size();
    if (size < 0) return false;
    // A floor past the end becomes size, which leaves no room and finds no tags.
    return ReadCarriedTags(file, FindTrailingTags(file, size, std::clamp<int64_t>(floor, 0, size)), out);
}
