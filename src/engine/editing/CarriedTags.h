// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <vector>

class Document;

// The APEv2 and Lyrics3 blocks that a save of an MPEG document carries to the
// end of its file, before the ID3v1 record, as they stood: those of the file
// the document's tags came from (its own file; for a split part or a join, the
// first source's). Empty when that file has none or cannot be read.
std::vector<uint8_t> CarriedTagBlocks(Document& document);
