#include <cstdio>
#include <cstring>

namespace {
const char kUsage[] =
    "usage: corvella-cli COMMAND [ARGS]\n"
    "The Corvella engine from the command line.\n";
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::fprintf(stderr, "corvella-cli: unknown command \"%s\"\n%s", argv[1], kUsage);
    return 2;
}
