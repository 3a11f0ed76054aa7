// Writes seed image and sprite sections for the fuzz target: empty pools,
// and worlds of a few sprites made and saved by the game's own code.
#include "fuzz/FuzzSeeds.h"
#include "fuzz/ObjectSectionsFuzz.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "state/Terrain.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Creates worlds of 0, 1, 5 and 40 sprites in the global pools and saves each into a string
// through this callback, which stores blocks uncompressed as the fuzz target expects. Map size,
// graphics and sprite types must be set before the first world is made.
bool Write(void* context, const void* data, uint32_t size) {
    auto& out = *static_cast<std::string*>(context);
    out.append(static_cast<const char*>(data), size);
    return true;
}

std::string World(uint32_t sprites) {
    InitImages();
    ResetSpritePool();
    for (uint32_t i = 0; i < sprites; ++i) {
        // The factors spread the sprites out: number 4 gets type 1, position 248, 394 and
        // direction 4.
        CSprite* s = CreateSprite(uint16_t(i % 3), int16_t(20 + i * 57 % 1900), int16_t(30 + i * 91 % 1900),
                                  uint8_t(i % 8));
        // Odd sprites get a second image; number 3 is the first to use image type 3.
        if (s && i % 2)
            SpriteAddImageFirst(*s, uint16_t(i % 4), 3, -2, uint8_t(i));
    }
    std::string out;
    SaveSink sink;
    sink.context = &out;
    sink.write = Write;
    sink.writeCompressedBlock = Write;
    SaveImages(sink);
    SaveSprites(sink);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ObjectSections_fuzz_seed FOLDER\n");
        return 2;
    }
    SetMapSize(64, 64);
    InstallFuzzGraphics();
    // Covers the three sprite types that World asks for with i % 3.
    for (uint16_t type = 0; type < 3; ++type)
        SpriteTypeImage[type] = type;
    const std::string seeds[] = {World(0), World(1), World(5), World(40)};
    return WriteSeeds(argv[1], seeds);
}
