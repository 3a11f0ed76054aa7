// Writes seed movies, made by our own movie writer, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "tools/SmkWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Makes three small movies, serializes each and passes them to WriteSeeds, whose result is the
// exit status. All stay within the fuzz target's side limit of 256; the last matches its 96 by 72
// buffer.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: KVidMovie_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    for (const tools::SmkMovie& m :
         {tools::MakeShapesMovie(16, 16, 2, 100, false), tools::MakeShapesMovie(40, 32, 4, -6667, true),
          tools::MakeShapesMovie(96, 72, 3, 100, false)}) {
        const std::vector<uint8_t> bytes = tools::WriteSmk(m);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return WriteSeeds(argv[1], seeds);
}
