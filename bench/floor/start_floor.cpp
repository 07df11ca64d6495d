// SPDX-License-Identifier: GPL-3.0-or-later
// A program that only starts: linked with the libraries the command line is
// linked with, it shows what loading them costs before any command runs.
#include <ebur128.h>
#include <mpg123.h>
#include <taglib/tstring.h>

int main(int argc, char**) {
    // Never taken: it keeps each library a real dependency of the program.
    if (argc > 1000) {
        int major = 0, minor = 0, patch = 0;
        ebur128_get_version(&major, &minor, &patch);
        return static_cast<int>(TagLib::String("x").size()) + (mpg123_plain_strerror(0) != nullptr) + major;
    }
    return 0;
}
