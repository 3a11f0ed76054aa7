// datakit FOLDER: writes the synthetic install (Korvdat.grv and the loose
// files beside it) into FOLDER, so that the game runs without its own data.
// datakit --sheet OUT.png: draws every picture, frame, tile group and movie
// key frame of the install into one PNG for review.
#include "tools/Datakit.h"
#include "tools/DatakitSheet.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const bool sheet = argc == 3 && std::strcmp(argv[1], "--sheet") == 0;
    // An unknown option is not taken for a folder name ("datakit --help"
    // would otherwise write an install into a folder called "--help").
    const bool folder = argc == 2 && std::strncmp(argv[1], "--", 2) != 0;
    if (!folder && !sheet) {
        std::fprintf(stderr, "usage: datakit FOLDER\n       datakit --sheet OUT.png\n");
        return 2;
    }
    std::string error;
    const bool written =
        sheet ? tools::WriteDatakitSheet(argv[2], error) : tools::WriteDatakit(argv[1], error);
    if (!written) {
        std::fprintf(stderr, "datakit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
