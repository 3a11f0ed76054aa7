// Writes seed star files, the install's and two small ones, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "tools/DatakitTileset.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: StarField_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::vector<uint8_t> kit = tools::DatakitStarFile();
    std::vector<std::string> seeds = {std::string(kit.begin(), kit.end())};
    // Five groups, one star of 2 x 1 at the field's far corner.
    const uint8_t corner[] = {5, 0,    1, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0x87,
                              2, 0xE7, 1, 20, 0, 0, 0, 2, 0, 1, 0, 9, 0};
    seeds.emplace_back(reinterpret_cast<const char*>(corner), sizeof(corner));
    seeds.emplace_back(std::string("\x05\x00", 2) + std::string(10, '\0'));
    return WriteSeeds(argv[1], seeds);
}
