// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

// The ID3v1 genre table with the Winamp extensions, "Blues" (0) to
// "SynthPop" (147), and the two ways tag texts refer to it.

const std::vector<std::string>& Id3GenreNames();
// "(n)" for the genre whose name equals text ignoring ASCII letter case, else "".
std::string CodedGenre(const std::string& text);
// A text holding '(' and a later ')' with only decimal digits between them (the first '('
// and the last ')'), their value n below 148, becomes genre name n: "(17)", "(0017)" and
// "(17)Rock" give "Rock". Anything else stays as it is ("(+17)", "( 17)", "(200)", "Rock").
std::string DecodeGenre(const std::string& text);
