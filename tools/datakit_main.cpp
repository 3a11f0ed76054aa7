// datakit FOLDER: writes the synthetic install (Korvdat.grv and the loose
// files beside it) into FOLDER, so that the game runs without its own data.
#include "tools/Datakit.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: datakit FOLDER\n");
        return 2;
    }
    std::string error;
    if (!tools::WriteDatakit(argv[1], error)) {
        std::fprintf(stderr, "datakit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
