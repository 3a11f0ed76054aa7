// Writes seed fonts, made by our font writer, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "tools/FntWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Rasterises DejaVu Sans at heights 8 and 14 and serialises each result to font file bytes. Both
// fonts must succeed before WriteSeeds runs, so a failure in either step returns 1 with no seed
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: FntFont_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    for (uint32_t height : {8u, 14u}) {
        tools::FntFontSource font;
        std::string error;
        if (!tools::RasteriseFont(tools::DejaVuFontPath("DejaVuSans.ttf"), height, height, 1, 127, font,
                                  error))
            return 1;
        std::vector<uint8_t> bytes;
        if (!tools::WriteFnt(font, bytes, error))
            return 1;
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return WriteSeeds(argv[1], seeds);
}
