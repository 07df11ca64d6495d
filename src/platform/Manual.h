// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// Where the user manual (manual.html) of the program at executablePath is:
// beside the program (the build tree, a copy unpacked anywhere), else in the
// documentation folder of the prefix it is installed in (P/bin/corvella reads
// P/share/doc/corvella/manual.html). The path is made canonical; empty when
// neither holds the manual.
std::string FindManual(const std::string& executablePath);
