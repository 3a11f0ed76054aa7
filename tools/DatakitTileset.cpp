// The install's tileset, drawn by the tool: mini-tile pictures in the colour
// ramps of our own tileset palette, megatiles built from them (some mirrored),
// tile groups with flags that agree with the mini-tile flags, creep edge
// frames, darkness and light pictures, and the star field.
#include "tools/DatakitTileset.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/GrpWriter.h"

#include <algorithm>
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

constexpr uint16_t kImagesPerGroup = 4;

// First megatile of each group; void has one megatile, creep 13, the rest 4.
uint16_t FirstMegaTile(uint16_t group) {
    if (group == kKitGroupVoid)
        return 0;
    if (group == kKitGroupCreep)
        return 1;
    return uint16_t(1 + kKitCreepVariants + (group - kKitGroupGround) * kKitVariants);
}
uint16_t VariantsOf(uint16_t group) {
    return group == kKitGroupVoid ? 1 : group == kKitGroupCreep ? kKitCreepVariants : kKitVariants;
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

// Cliff places by the way the face looks: away from the plateau.
enum CliffFace : uint32_t { kFaceSouth, kFaceEast, kFaceWest, kFaceNorth };
constexpr uint16_t kCliffSideImages = 21 + 4; // after the six groups' images

// Whether mini-tile `mini` of a cliff megatile lies on the plateau's side.
bool OnPlateau(uint32_t variant, uint32_t mini) {
    const uint32_t row = mini / 4, column = mini % 4;
    switch (variant % 4) {
        case kFaceSouth:
            return row < 2;
        case kFaceEast:
            return column < 2;
        case kFaceWest:
            return column >= 2;
        default:
            return row >= 2;
    }
}

uint16_t MiniTileFlagsOf(uint16_t group, uint32_t mini, uint32_t variant) {
    switch (group) {
        case kKitGroupCreep:
        case kKitGroupGround:
        case kKitGroupRough:
            return 0x1;
        case kKitGroupHigh:
            return 0x1 | 0x4;
        case kKitGroupCliff:
            return uint16_t(0x2 | (OnPlateau(variant, mini) ? 0x1 : 0)); // the plateau's half walkable
        default:
            return 0;
    }
}

// Pixel (x, y) of image `variant` of a group: grain and features in the
// group's ramp, lit from the upper left. Cliff images 0 and 1 are the
// ground's rim, 2 and 3 the rock face below it.
uint8_t GroundPixel(uint16_t group, uint32_t variant, int32_t x, int32_t y) {
    using art::Ramp;
    const uint32_t grain = art::Hash(uint32_t(x), uint32_t(y), group * 16 + variant) & 7;
    const uint32_t blob = art::Noise(x + int32_t(variant) * 8, y, 3, group);
    switch (group) {
        case kKitGroupGround:
            return art::RampIndex(Ramp::LowGround,
                                  5 + grain / 2 + (blob > 170 ? 2 : 0) - (blob < 60 ? 1 : 0));
        case kKitGroupHigh:
            return art::RampIndex(Ramp::HighGround,
                                  6 + grain / 2 + (blob > 180 ? 2 : 0) - (blob < 50 ? 2 : 0));
        case kKitGroupRough: {
            // Stones: light tops, dark undersides, on darker gravel.
            const uint32_t stone = art::Noise(x + int32_t(variant) * 5, y + int32_t(variant) * 3, 2, 77);
            if (stone > 150)
                return art::RampIndex(Ramp::Rough,
                                      art::Noise(x, y - 1, 2, 77) > 150 ? 8 + grain / 3 : 11 + grain / 4);
            return art::RampIndex(Ramp::Rough, 5 + grain / 2);
        }
        case kKitGroupWater: // diagonal bands, so that the cycling moves the ripples
            return art::WaterIndex(uint32_t(x + 2 * y + int32_t(variant) * 3 + int32_t(grain / 4)) % 13);
        case kKitGroupCliff: {
            // Variants 0..3 see the cliff from the south, 4..7 from the side
            // (the same pictures turned): 0 the rim, 1 the face's lit top,
            // 2 and 3 the face's strata.
            const bool side = variant >= 4;
            const int32_t along = side ? x : y, across = side ? y : x;
            const uint32_t kind = variant % 4;
            if (kind == 0) // the plateau's ground, its brink lit
                return along < 6 ? art::RampIndex(Ramp::HighGround, 6 + grain / 2)
                                 : art::RampIndex(Ramp::HighGround, 13 + (grain & 1));
            if (kind == 1 && along < 3)
                return art::RampIndex(Ramp::Cliff, 7 + grain / 3);
            return art::RampIndex(Ramp::Cliff, ((across + int32_t(kind)) % 4 == 0 ? 3 : 0) + grain / 4 +
                                                   (blob > 170 ? 1 : 0) + (kind == 1 ? 2 : 0));
        }
        case kKitGroupCreep:
            return art::RampIndex(Ramp::Creep, 4 + (blob / 40) + grain / 4);
        default:
            return 0;
    }
}

uint16_t GroupOfImage(uint16_t image) {
    return uint16_t(1 + (image - 1) / kImagesPerGroup);
}

std::vector<uint8_t> MiniTileImages() {
    std::vector<uint8_t> out(size_t(kKitMiniTileImageCount) * 64, 0);
    for (uint16_t image = 1; image < kKitMiniTileImageCount; ++image) {
        const bool side = image >= kCliffSideImages;
        const uint16_t group = side ? uint16_t(kKitGroupCliff) : GroupOfImage(image);
        const uint32_t variant = side ? 4 + (image - kCliffSideImages) : (image - 1) % kImagesPerGroup;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                out[size_t(image) * 64 + size_t(y) * 8 + size_t(x)] = GroundPixel(group, variant, x, y);
    }
    return out;
}

// Image (of the group's four) and mirroring of mini-tile `mini` of a
// megatile: cliffs put the ground's rim in the first column and the rock
// face in the other three.
uint32_t ImageRef(uint16_t group, uint32_t variant, uint32_t mini) {
    if (group == kKitGroupVoid)
        return 0;
    const uint32_t first = FirstImage(group);
    if (group == kKitGroupCliff) {
        // Steps away from the plateau: its lit rim, the face's top, the face.
        const uint32_t row = mini / 4, column = mini % 4;
        const uint32_t face = variant % 4;
        const bool side = face == kFaceEast || face == kFaceWest;
        uint32_t step = side ? column : row;
        if (face == kFaceWest || face == kFaceNorth)
            step = 3 - step;
        const uint32_t mirrored = face == kFaceWest ? 1 : 0;
        const uint32_t kind = step == 0 ? 0 : step == 1 ? 1 : 2 + (mini + variant) % 2;
        return (side ? kCliffSideImages + kind : first + kind) * 2 + mirrored;
    }
    const uint32_t image = first + art::Hash(mini, variant, group) % 4;
    // Mirrored where it does not break the light: every third mini-tile.
    const uint32_t mirrored = (mini + variant) % 3 == 0 && group != kKitGroupWater ? 1 : 0;
    return image * 2 + mirrored;
}

// Per megatile: its 16 mini-tile references (image * 2, bit 0 mirrored) and flags.
std::vector<uint8_t> MegaTileFile(bool flags) {
    std::vector<uint8_t> out;
    for (uint16_t mega = 0; mega < kKitMegaTileCount; ++mega) {
        const uint16_t group = GroupOfMegaTile(mega);
        const uint32_t variant = mega - FirstMegaTile(group);
        for (uint32_t mini = 0; mini < 16; ++mini)
            PutU16(out, flags ? MiniTileFlagsOf(group, mini, variant) : ImageRef(group, variant, mini));
    }
    return out;
}

uint16_t GroupFlagsWord(uint16_t group) {
    switch (group) {
        case kKitGroupCreep:
            return 0x4040; // shows creep (0x4000) and is creep to the units on it (0x40)
        case kKitGroupWater:
            return 0x0080; // no buildings, no creep
        default:
            return 0;
    }
}

std::vector<uint8_t> TileGroupFile() {
    std::vector<uint8_t> out;
    for (uint16_t group = 0; group < kKitGroupCount; ++group) {
        const uint16_t variants = VariantsOf(group);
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

std::vector<uint8_t> PaletteFile(uint32_t tileset) {
    std::vector<uint8_t> out;
    for (const PALETTEENTRY& e : DatakitTilesetPalette(tileset)) {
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
                    ((x + y + k) % 5 == 0) ? 0
                                           : art::RampIndex(art::Ramp::Creep, x < 4 ? 3 : 4 + (x + k) % 7);
        frames.push_back(std::move(f));
    }
    return WriteGrp(32, 32, frames, GrpFormat::RunLength, out, error);
}

// The nearest palette entry to a colour among those a remap may use: not
// the cycling water, not the player slots, not black. Colours are looked up
// at 4 bits a channel, each once per palette.
class NearestColours {
  public:
    explicit NearestColours(const std::vector<PALETTEENTRY>& palette) : palette_(palette), cache_(4096, -1) {}
    uint8_t operator()(double r, double g, double b) {
        const auto q = [](double v) { return uint32_t(std::clamp(v, 0.0, 255.0)) >> 4; };
        int16_t& hit = cache_[(q(r) << 8) | (q(g) << 4) | q(b)];
        if (hit < 0)
            hit = Search((q(r) << 4) + 8.0, (q(g) << 4) + 8.0, (q(b) << 4) + 8.0);
        return uint8_t(hit);
    }

  private:
    int16_t Search(double r, double g, double b) const;
    const std::vector<PALETTEENTRY>& palette_;
    std::vector<int16_t> cache_;
};

int16_t NearestColours::Search(double r, double g, double b) const {
    const std::vector<PALETTEENTRY>& palette = palette_;
    uint32_t best = 0;
    double bestDistance = 1e18;
    for (uint32_t i = 16; i < 256; ++i) {
        if (i >= art::kGlowFirst && i < art::kWhite)
            continue;
        const double dr = palette[i].peRed - r, dg = palette[i].peGreen - g, db = palette[i].peBlue - b;
        const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return int16_t(best);
}

// "dark.pcx": row y maps every colour to itself darkened by y / 31 (row 0
// the identity, row 31 black), so shadows and fog keep their hue.
std::vector<uint8_t> DarknessPixels(const std::vector<PALETTEENTRY>& palette, NearestColours& Nearest) {
    std::vector<uint8_t> pixels(256 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t i = 0; i < 256; ++i) {
            const double f = (31.0 - y) / 31.0;
            const PALETTEENTRY& e = palette[i];
            pixels[y * 256 + i] = y == 0 || i == 0 ? uint8_t(i)
                                  : y == 31        ? 0
                                                   : Nearest(e.peRed * f, e.peGreen * f, e.peBlue * f);
        }
    return pixels;
}

struct LightLook {
    const char* name;
    uint8_t r, g, b; // the light's colour; trans50 blends two palette colours instead
};
constexpr LightLook kLights[] = {{"ofire", 255, 150, 40},  {"gfire", 90, 255, 90}, {"bfire", 90, 150, 255},
                                 {"bexpl", 255, 220, 140}, {"trans50", 0, 0, 0},   {"red", 255, 40, 40},
                                 {"green", 40, 255, 40}};

// A light table: row k adds the light to every colour, more with every row;
// "trans50" has a row per colour, the half-way blend of the row's colour and
// the column's.
std::vector<uint8_t> LightPixels(const std::vector<PALETTEENTRY>& palette, NearestColours& Nearest,
                                 const LightLook& light, uint32_t rows) {
    std::vector<uint8_t> pixels(size_t(256) * rows);
    const bool blend = std::string(light.name) == "trans50";
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = palette[i];
            if (blend) {
                const PALETTEENTRY& o = palette[y];
                pixels[y * 256 + i] = Nearest((e.peRed + o.peRed) / 2.0, (e.peGreen + o.peGreen) / 2.0,
                                              (e.peBlue + o.peBlue) / 2.0);
                continue;
            }
            const double t = double(y + 1) / (rows + 1);
            pixels[y * 256 + i] =
                Nearest(std::min(255.0, e.peRed + light.r * t), std::min(255.0, e.peGreen + light.g * t),
                        std::min(255.0, e.peBlue + light.b * t));
        }
    return pixels;
}

std::vector<uint8_t> Pcx(const std::vector<PALETTEENTRY>& palette, const std::vector<uint8_t>& pixels,
                         uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    kbmp::WritePcx(out, palette.data(), pixels.data(), width, height);
    return out;
}

} // namespace

std::vector<PALETTEENTRY> DatakitTilesetPalette(uint32_t tileset) {
    return art::TilesetPalette(tileset);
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
        {base + ".wpe", PaletteFile(tileset)}, {base + ".vf4", MegaTileFile(true)},
        {base + ".cv5", TileGroupFile()},      {base + ".vx4", MegaTileFile(false)},
        {base + ".vr4", MiniTileImages()},
    };
    std::string error;
    std::vector<uint8_t> edges;
    if (CreepEdgeFile(edges, error))
        files.push_back({base + ".grp", std::move(edges)});
    const std::vector<PALETTEENTRY> palette = DatakitTilesetPalette(tileset);
    NearestColours nearest(palette);
    files.push_back({base + "\\dark.pcx", Pcx(palette, DarknessPixels(palette, nearest), 256, 32)});
    uint32_t salt = 1;
    for (const LightLook& light : kLights) {
        const uint32_t rows = salt == 5 ? 256 : 8 + salt * 4; // trans50 has a row per colour
        files.push_back({base + "\\" + light.name + ".pcx",
                         Pcx(palette, LightPixels(palette, nearest, light, rows), 256, rows)});
        ++salt;
    }
    return files;
}

namespace {

bool IsHighAt(const std::vector<std::string>& rows, int64_t x, int64_t y) {
    if (y < 0 || size_t(y) >= rows.size() || x < 0 || size_t(x) >= rows[size_t(y)].size())
        return false;
    const char c = rows[size_t(y)][size_t(x)];
    return c == 'h' || c == 'H';
}

// The way a cliff at (x, y) faces: away from the high ground beside it.
uint16_t CliffFaceAt(const std::vector<std::string>& rows, size_t x, size_t y) {
    const int64_t ix = int64_t(x), iy = int64_t(y);
    if (IsHighAt(rows, ix, iy - 1))
        return kFaceSouth;
    if (IsHighAt(rows, ix - 1, iy))
        return kFaceEast;
    if (IsHighAt(rows, ix + 1, iy))
        return kFaceWest;
    if (IsHighAt(rows, ix, iy + 1))
        return kFaceNorth;
    if (IsHighAt(rows, ix - 1, iy - 1) || IsHighAt(rows, ix + 1, iy - 1))
        return kFaceSouth;
    if (IsHighAt(rows, ix - 1, iy + 1) || IsHighAt(rows, ix + 1, iy + 1))
        return kFaceNorth;
    return uint16_t((x * 3 + y) % kKitVariants);
}

} // namespace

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
                case 'r':
                    group = kKitGroupRough;
                    break;
                case ' ':
                    group = kKitGroupVoid;
                    break;
                default:
                    break;
            }
            const uint16_t place = group == kKitGroupCliff ? CliffFaceAt(rows, x, y) : variant;
            tiles.push_back(group == kKitGroupVoid ? 0 : KitTile(group, place));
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
