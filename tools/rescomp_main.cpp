// rescomp DESCRIPTION OUTPUT: builds the game's resource file from its text
// description.
#include "host/HostFile.h"
#include "tools/ResourceBuilder.h"

#include <cstdio>
#include <string>

// Reads the whole description into memory, builds the resource bytes from it and writes them out
// in one go. The output path is touched only after a successful build, so an error in the
// description leaves an existing file as it was.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rescomp DESCRIPTION OUTPUT\n");
        return 2;
    }
    std::string description;
    if (!host::ReadWholeFile(argv[1], description)) {
        std::fprintf(stderr, "rescomp: cannot read %s\n", argv[1]);
        return 1;
    }
    const ResourceBuildResult result = BuildResourceFile(description);
    if (!result.ok) {
        // Build errors are prefixed with the description's path instead of the tool's name, since
        // they concern its content.
        std::fprintf(stderr, "%s: %s\n", argv[1], result.error.c_str());
        return 1;
    }
    if (!host::WriteWholeFile(argv[2], result.bytes.data(), result.bytes.size())) {
        std::fprintf(stderr, "rescomp: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
