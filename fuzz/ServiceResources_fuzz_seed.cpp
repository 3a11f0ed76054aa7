// Writes seed resource files of the online service, made by our writer.
#include "fuzz/FuzzSeeds.h"
#include "tools/DatakitService.h"
#include "tools/ServiceResWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Hands WriteSeeds two resource files: the one the data kit makes for an install, and a small one
// with only strings. Ids 1205 and 5 are among those the fuzz target loads.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ServiceResources_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::vector<uint8_t> install = tools::ServiceResourceFile();
    const std::vector<uint8_t> strings =
        WriteServiceResFile(ServiceStringEntries({{1205, "No browser"}, {5, "five"}, {1, "one"}}));
    std::vector<std::string> seeds;
    // Looping over pointers avoids copying both files into the initializer list.
    for (const std::vector<uint8_t>* bytes : {&install, &strings})
        seeds.emplace_back(bytes->begin(), bytes->end());
    return WriteSeeds(argv[1], seeds);
}
