// The dialer's entry point. Until the main window exists it reports its version.

#include <cstdio>
#include <cstring>

#include "app/Version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: dialer [--version]\n");
        return 0;
    }
    std::printf("dialer %s\n", dialer::app::kVersion);
    return 0;
}
