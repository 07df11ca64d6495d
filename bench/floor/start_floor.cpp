// A program that only starts: linked with the libraries the command line is
// linked with, it shows what loading them costs before any command runs.
#include <mpg123.h>
#include <taglib/tstring.h>

int main(int argc, char**) {
    // Never taken: it keeps each library a real dependency of the program.
    if (argc > 1000) return static_cast<int>(TagLib::String("x").size()) + (mpg123_plain_strerror(0) != nullptr);
    return 0;
}
