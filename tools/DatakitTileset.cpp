// The install's tileset, drawn by the tool: mini-tile pictures in the colour
// ramps of our own tileset palette, megatiles built from them (some mirrored),
// tile groups with flags that agree with the mini-tile flags, creep edge
// frames, darkness and light pictures, and the star field.
#include "tools/DatakitTileset.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/GrpWriter.h"

#include <array>

namespace tools {

const char* const kKitTilesetNames[8] = {"badlands", "platform", "install", "AshWorld",
                                         "Jungle",   "Desert",   "Ice",     "Twilight"};

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// The colour ramp of each group's pictures (first palette index, 16 wide).
// Water uses the cycling colours 1..13.
constexpr std::array<uint8_t, kKitGroupCount> kGroupColours = {0, 96, 32, 64, 1, 160};
constexpr uint8_t kCreepEdgeColour = 128;

// First megatile of each group; void has one megatile, creep 13, the rest 4.
uint16_t FirstMegaTile(uint16_t group) {
    if (group == kKitGroupVoid)
        return 0;
    if (group == kKitGroupCreep)
        return 1;
    return uint16_t(1 + kKitCreepVariants + (group - kKitGroupGround) * kKitVariants);
}
uint16_t GroupOfMegaTile(uint16_t mega) {
    for (uint16_t g = kKitGroupCount - 1; g > 0; --g)
        if (mega >= FirstMegaTile(g))
            return g;
    return kKitGroupVoid;
}
// Mini-tile images: 0 is black; each group from creep on has 4.
uint16_t FirstImage(uint16_t group) {
    return group == kKitGroupVoid ? 0 : uint16_t(1 + (group - 1) * 4);
}

uint16_t MiniTileFlagsOf(uint16_t group, uint32_t mini) {
    switch (group) {
        case kKitGroupCreep:
        case kKitGroupGround:
            return 0x1;
        case kKitGroupHigh:
            return 0x1 | 0x4;
        case kKitGroupCliff:
            return uint16_t(0x2 | ((mini % 4) < 2 ? 0x1 : 0)); // the left half walkable
        default:
            return 0;
    }
}

std::vector<uint8_t> MiniTileImages() {
    std::vector<uint8_t> out(size_t(kKitMiniTileImageCount) * 64, 0);
    for (uint16_t image = 1; image < kKitMiniTileImageCount; ++image) {
        const uint16_t group = uint16_t(1 + (image - 1) / 4);
        const uint32_t variant = (image - 1) % 4;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // Not symmetric in x, so that a mirrored reference shows.
                uint32_t shade = (x * 2 + y + variant * 3) % (group == kKitGroupWater ? 13 : 16);
                if (x == 0 && y == variant)
                    shade = 0; // a black pixel for the star field to show through
                out[size_t(image) * 64 + y * 8 + x] =
                    uint8_t(shade == 0 && group != kKitGroupWater ? 0 : kGroupColours[group] + shade);
            }
    }
    return out;
}

// Per megatile: its 16 mini-tile references (image * 2, bit 0 mirrored) and flags.
std::vector<uint8_t> MegaTileFile(bool flags) {
    std::vector<uint8_t> out;
    for (uint16_t mega = 0; mega < kKitMegaTileCount; ++mega) {
        const uint16_t group = GroupOfMegaTile(mega);
        const uint32_t variant = mega - FirstMegaTile(group);
        for (uint32_t mini = 0; mini < 16; ++mini) {
            if (flags) {
                PutU16(out, MiniTileFlagsOf(group, mini));
                continue;
            }
            const uint32_t image = group == kKitGroupVoid ? 0 : FirstImage(group) + (mini + variant) % 4;
            const uint32_t mirrored = (mini + variant) % 3 == 0 ? 1 : 0;
            PutU16(out, image * 2 + mirrored);
        }
    }
    return out;
}

uint16_t GroupFlagsWord(uint16_t group) {
    switch (group) {
        case kKitGroupCreep:
            return 0x4000; // shows creep
        case kKitGroupWater:
            return 0x0080; // no buildings, no creep
        default:
            return 0;
    }
}

std::vector<uint8_t> TileGroupFile() {
    std::vector<uint8_t> out;
    for (uint16_t group = 0; group < kKitGroupCount; ++group) {
        const uint16_t variants = group == kKitGroupVoid    ? 1
                                  : group == kKitGroupCreep ? kKitCreepVariants
                                                            : kKitVariants;
        for (uint32_t word = 0; word < 26; ++word) {
            uint32_t value = 0;
            if (word == 1)
                value = GroupFlagsWord(group);
            else if (word >= 10)
                value = FirstMegaTile(group) + (word - 10) % variants;
            PutU16(out, value);
        }
    }
    return out;
}

std::vector<uint8_t> PaletteFile() {
    std::vector<uint8_t> out;
    for (const PALETTEENTRY& e : DatakitTilesetPalette()) {
        out.push_back(e.peRed);
        out.push_back(e.peGreen);
        out.push_back(e.peBlue);
        out.push_back(0);
    }
    return out;
}

// Frame k of the creep edges: a band of edge colour with transparent holes,
// its size and place varying with k, always inside one 32 x 32 tile.
bool CreepEdgeFile(std::vector<uint8_t>& out, std::string& error) {
    std::vector<GrpFrameSource> frames;
    for (uint32_t k = 0; k < kKitCreepEdgeFrames; ++k) {
        GrpFrameSource f;
        f.width = 8 + k % 16;
        f.height = 4 + k % 8;
        f.x = uint8_t((32 - f.width) * (k % 3) / 2);
        f.y = uint8_t((32 - f.height) * (k % 5) / 4);
        f.pixels.resize(size_t(f.width) * f.height);
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x)
                f.pixels[size_t(y) * f.width + x] =
                    ((x + y + k) % 5 == 0) ? 0 : uint8_t(kCreepEdgeColour + (x < 4 ? 3 : (x + k) % 16));
        frames.push_back(std::move(f));
    }
    return WriteGrp(32, 32, frames, GrpFormat::RunLength, out, error);
}

std::vector<uint8_t> Picture(uint32_t width, uint32_t height, uint32_t salt) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = uint8_t(salt == 0 ? x * (31 - y % 32) / 31 : x + y * salt);
    std::vector<uint8_t> out;
    const std::vector<PALETTEENTRY> palette = DatakitTilesetPalette();
    kbmp::WritePcx(out, palette.data(), pixels.data(), width, height);
    return out;
}

} // namespace

std::vector<PALETTEENTRY> DatakitTilesetPalette() {
    std::vector<PALETTEENTRY> p(256);
    for (uint32_t i = 0; i < 256; ++i) // a grey ramp under everything else
        p[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    p[0] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t level = uint8_t(80 + i * 10);
        if (i >= 1 && i <= 13)
            p[i] = {0, uint8_t(level / 3), level, 0};                       // water blues (cycling)
        p[32 + i] = {level, uint8_t(level * 2 / 3), uint8_t(level / 3), 0}; // ground browns
        p[64 + i] = {uint8_t(level - 20), uint8_t(level - 20), level, 0};   // high ground
        p[96 + i] = {uint8_t(level * 3 / 4), uint8_t(level / 4), level, 0}; // creep purples
        p[128 + i] = {level, uint8_t(level / 5), uint8_t(level / 2), 0};    // creep edges
        p[160 + i] = {uint8_t(level / 2), level, uint8_t(level / 3), 0};    // cliff greens
    }
    for (uint32_t i = 248; i <= 254; ++i)
        p[i] = {255, uint8_t((i - 248) * 40), 0, 0}; // glowing lava (cycling)
    p[255] = {255, 255, 255, 0};
    return p;
}

std::vector<uint8_t> DatakitStarFile() {
    constexpr uint16_t kCounts[5] = {2, 3, 4, 5, 6};
    std::vector<uint8_t> out;
    PutU16(out, 5);
    uint32_t total = 0;
    for (uint16_t c : kCounts) {
        PutU16(out, c);
        total += c;
    }
    // Images: 1 x 1, 2 x 2 and 3 x 2, the last with a hole.
    struct Image {
        uint16_t w, h;
        std::vector<uint8_t> pixels;
    };
    const Image images[] = {
        {1, 1, {255}}, {2, 2, {250, 251, 252, 253}}, {3, 2, {200, 0, 201, 202, 203, 204}}};
    std::vector<uint32_t> imageOffsets;
    uint32_t offset = 2 + 2 * 5 + 8 * total;
    for (const Image& im : images) {
        imageOffsets.push_back(offset);
        offset += 4 + uint32_t(im.pixels.size());
    }
    for (uint32_t s = 0; s < total; ++s) {
        PutU16(out, (s * 97 + 13) % 648);
        PutU16(out, (s * 53 + 29) % 488);
        PutU32(out, imageOffsets[s % 3]);
    }
    for (const Image& im : images) {
        PutU16(out, im.w);
        PutU16(out, im.h);
        out.insert(out.end(), im.pixels.begin(), im.pixels.end());
    }
    return out;
}

std::vector<DatakitFile> DatakitTilesetFiles(uint32_t tileset) {
    const std::string name = kKitTilesetNames[tileset & 7];
    const std::string base = "Tileset\\" + name;
    std::vector<DatakitFile> files = {
        {base + ".wpe", PaletteFile()},    {base + ".vf4", MegaTileFile(true)},
        {base + ".cv5", TileGroupFile()},  {base + ".vx4", MegaTileFile(false)},
        {base + ".vr4", MiniTileImages()},
    };
    std::string error;
    std::vector<uint8_t> edges;
    if (CreepEdgeFile(edges, error))
        files.push_back({base + ".grp", std::move(edges)});
    files.push_back({base + "\\dark.pcx", Picture(256, 32, 0)});
    constexpr const char* kLights[] = {"ofire", "gfire", "bfire", "bexpl", "trans50", "red", "green"};
    uint32_t salt = 1;
    for (const char* light : kLights) {
        const uint32_t rows = salt == 5 ? 256 : 8 + salt * 4; // trans50 has a row per colour
        files.push_back({base + "\\" + light + ".pcx", Picture(256, rows, salt)});
        ++salt;
    }
    return files;
}

std::vector<uint16_t> DatakitTilesFromPicture(const std::vector<std::string>& rows) {
    std::vector<uint16_t> tiles;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const uint16_t variant = uint16_t((x * 3 + y) % kKitVariants);
            uint16_t group = kKitGroupGround;
            switch (rows[y][x]) {
                case 'h':
                case 'H':
                    group = kKitGroupHigh;
                    break;
                case '#':
                    group = kKitGroupWater;
                    break;
                case 'm':
                case 'M':
                    group = kKitGroupCliff;
                    break;
                case 'c':
                    group = kKitGroupCreep;
                    break;
                case ' ':
                    group = kKitGroupVoid;
                    break;
                default:
                    break;
            }
            tiles.push_back(group == kKitGroupVoid ? 0 : KitTile(group, variant));
        }
    return tiles;
}

bool DatakitAddTileset(DatakitInstall& install, std::string& error) {
    for (uint32_t tileset = 0; tileset < 8; ++tileset) {
        std::vector<DatakitFile> files = DatakitTilesetFiles(tileset);
        if (files.size() != 14) {
            error = "the creep edge frames cannot be written";
            return false;
        }
        for (DatakitFile& f : files)
            install.AddArchiveFile(std::move(f.name), std::move(f.bytes));
    }
    install.AddArchiveFile("parallax\\star.spk", DatakitStarFile());
    return true;
}

} // namespace tools
