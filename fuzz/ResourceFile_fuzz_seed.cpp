// Writes seed resource files, made by our resource compiler, into a folder.
#include "host/HostFile.h"
#include "tools/ResourceBuilder.h"

#include <cstdio>
#include <string>

// Compiles three text descriptions in memory with BuildResourceFile and writes the results as
// seed0.res to seed2.res in the folder named by the only argument. The third description is two
// adjacent literals that the language joins, so it holds a dialog, accelerators and a string
// together. The first failure ends the run with 1 and leaves the files written before it; a wrong
// argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ResourceFile_fuzz_seed FOLDER\n");
        return 2;
    }
    const char* descriptions[] = {
        "string 3 \"409\"\n",
        "dialog 106\n caption \"C\"\n icon stop\n text \"a\"\n text \"b\"\n ok \"OK\"\nend\n",
        "dialog 108\n caption \"Q\"\n icon question\n text \"?\"\n ok \"OK\"\n cancel \"Cancel\"\nend\n"
        "accelerators 103\n Alt+M 40038\n Alt+S 40039\nend\nstring 3 \"40c\"\n",
    };
    int index = 0;
    for (const char* description : descriptions) {
        const ResourceBuildResult built = BuildResourceFile(description);
        if (!built.ok)
            return 1;
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++) + ".res";
        if (!host::WriteWholeFile(path, built.bytes.data(), built.bytes.size()))
            return 1;
    }
    return 0;
}
