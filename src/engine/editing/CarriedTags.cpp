// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/CarriedTags.h"

#include "document/Document.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/TrailingTags.h"

std::vector<uint8_t> CarriedTagBlocks(Document& document) {
    std::vector<uint8_t> blocks;
    const std::string from = document.GetInfo().tagFile;
    if (document.GetInfo().kind != kKindMpeg || from.empty()) return blocks;
    // A source of the document reads that file already and knows where its audio ends.
    for (const Segment& s : document.Segments()) {
        Mp3Controller* mpeg = s.source ? s.source->Mpeg() : nullptr;
        if (mpeg && mpeg->GetInfo()->path == from) {
            if (!mpeg->CarriedTags(blocks)) blocks.clear();
            return blocks;
        }
    }
    // Not among the sources (a fade of all of it replaced them): the file itself.
    if (!ReadCarriedTags(from, 0, blocks)) blocks.clear();
    return blocks;
}
