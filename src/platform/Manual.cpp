// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Manual.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

// The documentation folder as seen from the folder of the installed program;
// the build derives it from the install layout.
#ifndef CORVELLA_DOC_FROM_BIN
#define CORVELLA_DOC_FROM_BIN "../share/doc/corvella"
#endif

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FindManual(const std::string& executablePath) {
    const std::string::size_type slash = executablePath.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = executablePath.substr(0, slash + 1);
    for (const std::string& candidate : {folder + "manual.html", folder + CORVELLA_DOC_FROM_BIN "/manual.html"}) {
        if (!IsRegularFile(candidate)) continue;
        // Without the "bin/.." the browser shows the address the user expects.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(candidate.c_str(), nullptr), &std::free);
        return real ? std::string(real.get()) : candidate;
    }
    return std::string();
}
