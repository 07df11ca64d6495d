// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/ProgramVersion.h"

#ifndef CORVELLA_VERSION
#error "CORVELLA_VERSION is set by CMakeLists.txt"
#endif

const char* ProgramVersion() { return CORVELLA_VERSION; }

std::string VersionText(const std::string& program) {
    // The chain starts from a std::string, so each + joins text. Adjacent literals merge by
    // themselves, but kLicenceId is a variable and needs a + on both sides.
    return program + " " + CORVELLA_VERSION +
           "\nCopyright (C) 2026 the Corvella developers\n"
           "License " +
           kLicenceId +
           ": GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
