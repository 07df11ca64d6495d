// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// The licence of Corvella as SPDX names it; the About box and --version show it.
inline constexpr const char* kLicenceId = "GPL-3.0-or-later";

// The version the build was made as (the project's version in CMakeLists.txt).
const char* ProgramVersion();

// What `PROGRAM --version` prints: the program and its version, then the licence
// and the warranty lines that the GNU GPL asks a program to show.
std::string VersionText(const std::string& program);
