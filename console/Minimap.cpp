// The minimap picture: scale, terrain colours, fog shading, unit dots,
// ghosts and blink markers, drawn into MinimapBitmap.
#include "console/Minimap.h"

#include "draw/Tileset.h"
#include "draw/TilesetColours.h"
#include "host/HostAssert.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/gds/blit.h"
#include "shell/gds/grp.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>

uint16_t MinimapWidth = kMinimapArea;
uint16_t MinimapHeight = kMinimapArea;
MinimapScale MinimapScaleInUse;
std::vector<uint8_t> MinimapTerrain;
_GDSBITMAP MinimapBitmap = {};
std::array<uint8_t, 256> MinimapPaletteMap{};
std::array<uint8_t, 1024> MinimapShadeTable{};
uint8_t MinimapTerrainDirty = 0;
uint16_t MinimapViewTileX = 0;
uint16_t MinimapViewTileY = 0;
std::array<MinimapBlink, kMinimapBlinkSlots> MinimapBlinks{};
std::array<uint8_t, kBlinkColourBytes> BlinkColourRows{};
std::array<uint8_t, 12> PlayerMinimapColours{};
uint8_t MinimapTerrainHidden = 0;
uint8_t MinimapAllyColourMode = 0;
uint8_t MinimapFlashPhase = 0;
uint8_t MinimapFlashActive = 0;
uint8_t MinimapPreviewMode = 0;
uint32_t MinimapUnitXor = 0;
uint32_t MinimapDotCount = 0;
int16_t MinimapRect[4] = {};

namespace {

constexpr uint32_t kMiniTileSamplePixel = 22; // row 2, column 6 of an 8 x 8 mini-tile
constexpr uint32_t kShadeExplored = 256;
constexpr uint32_t kShadeInSight = 512;
constexpr uint16_t kHiddenUnitType = 105;
constexpr uint16_t kFirstUndrawnType = 202;
constexpr uint16_t kLastUndrawnType = 213;
constexpr uint16_t kFirstUndrawnGhostType = 203;
constexpr uint16_t kResourceTypes[] = {176, 177, 178, 188};
constexpr uint8_t kFirstNeutralPlayer = 8;
constexpr uint8_t kLastNeutralPlayer = 11;

std::vector<uint8_t> MinimapPixels;
const void* BlinkGrp = nullptr;
void (*RedrawRequest)() = nullptr;

uint8_t Ui(uint8_t entry) {
    return UiColours[entry];
}

// The colour of one mini-tile's sample pixel of a map tile; 0 for a
// megatile or image the loaded tileset does not have.
uint8_t MiniTileColour(uint32_t tileIndex, uint32_t miniTile) {
    const uint32_t mega = MegaTileMap[tileIndex] & 0x7FFF;
    if (mega >= MegaTiles.size())
        return 0;
    const uint32_t image = MegaTiles[mega].refs[miniTile] >> 1;
    const size_t offset = size_t(image) * kMiniTileImageBytes + kMiniTileSamplePixel;
    if (offset >= MiniTileImages.size())
        return 0;
    return MinimapPaletteMap[MiniTileImages[offset]];
}

uint8_t& TerrainAt(uint32_t x, uint32_t y) {
    return MinimapTerrain[size_t(y) * MinimapWidth + x];
}

void BuildMinimapTerrainDouble() {
    for (uint32_t y = 0; y < MinimapHeight; ++y)
        for (uint32_t x = 0; x < MinimapWidth; ++x)
            TerrainAt(x, y) = MiniTileColour(MapTileIndex(x / 2, y / 2), (y & 1) * 4 + (x & 1));
}

void BuildMinimapTerrainFull() {
    for (uint32_t y = 0; y < MinimapHeight; ++y)
        for (uint32_t x = 0; x < MinimapWidth; ++x)
            TerrainAt(x, y) = MiniTileColour(MapTileIndex(x, y), 0);
}

void BuildMinimapTerrainHalf() {
    for (uint32_t y = 0; y < MinimapHeight; ++y)
        for (uint32_t x = 0; x < MinimapWidth; ++x)
            TerrainAt(x, y) = MiniTileColour(MapTileIndex(x * 2, y * 2), 0);
}

// The shading: every pixel shows its terrain colour where its tile is in
// sight, the darkened colour where it was explored, and the fog colour
// elsewhere: the three rows the shade table holds (SetMinimapShadeTable).
// The darkened terrain is kept as a picture of its own, made again only
// when the terrain or the darkening changes, so a refresh chooses between
// three colours per pixel, 16 pixels at a time.
std::vector<uint8_t> DarkTerrain;
std::array<uint8_t, 256> DarkTerrainRow{};
uint32_t TerrainGeneration = 1;
uint32_t DarkTerrainGeneration = 0;

void TerrainChanged() {
    ++TerrainGeneration;
}

const uint8_t* DarkTerrainPicture() {
    const uint8_t* row = &MinimapShadeTable[kShadeExplored];
    if (DarkTerrainGeneration != TerrainGeneration || DarkTerrain.size() != MinimapTerrain.size() ||
        !std::equal(DarkTerrainRow.begin(), DarkTerrainRow.end(), row)) {
        std::copy_n(row, DarkTerrainRow.size(), DarkTerrainRow.begin());
        DarkTerrain.resize(MinimapTerrain.size());
        for (size_t i = 0; i < MinimapTerrain.size(); ++i)
            DarkTerrain[i] = row[MinimapTerrain[i]];
        DarkTerrainGeneration = TerrainGeneration;
    }
    return DarkTerrain.data();
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Which tiles are in sight and which were explored, by the rule of the
// picture: a match shows the local player's fog (a tile is seen where none
// of the vision players' hiding bits is set), a replay the sight of the
// players it shows (seen where any of them sees it). Both are one test:
// some bit of the flags, flipped by `flip`, is set under `mask`, or not.
struct FogTest {
    uint32_t flip;
    uint32_t mask;
    bool whenClear;

    bool Holds(uint32_t flags) const { return ((flags ^ flip) & mask) == 0 ? whenClear : !whenClear; }
};

struct Fog {
    FogTest inSight;
    FogTest explored;

    static Fog OfMatch(uint32_t vision) { return {{0, vision, true}, {0, vision << 8, true}}; }
    static Fog OfReplay(uint32_t shown) { return {{~0u, shown, false}, {~0u, shown << 8, false}}; }
};

struct ShadeLayers {
    const uint8_t* terrain;
    const uint8_t* dark;
    uint8_t fog;
};

Bytes16 LoadBytes(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

using Ints4 = int32_t __attribute__((vector_size(16)));
using Shorts8 = int16_t __attribute__((vector_size(16)));
using Chars16 = char __attribute__((vector_size(16)));

// Four 32-bit masks (0 or all ones) narrowed to 16 byte masks in order.
Bytes16 PackMasks(Words4 a, Words4 b, Words4 c, Words4 d) {
#if defined(__x86_64__) || defined(__i386__)
    const Shorts8 low = __builtin_ia32_packssdw128(Ints4(a), Ints4(b));
    const Shorts8 high = __builtin_ia32_packssdw128(Ints4(c), Ints4(d));
    return Bytes16(__builtin_ia32_packsswb128(low, high));
#else
    Bytes16 bytes{};
    const Words4 words[] = {a, b, c, d};
    for (uint32_t i = 0; i < 16; ++i)
        bytes[i] = uint8_t(words[i / 4][i % 4]);
    return bytes;
#endif
}

// The tile words of pixels x .. x + 3 of a row whose tiles start at `flags`:
// a tile is 2 x 2 pixels on the smallest maps (Up 1), one pixel on middle
// ones, and every second tile of every second row is a pixel on the
// largest (Down 1).
template <uint32_t Up, uint32_t Down>
Words4 TileWords(const uint32_t* flags, uint32_t x) {
    if constexpr (Down == 1) {
        Words4 first, second;
        std::memcpy(&first, flags + 2 * x, sizeof first);
        std::memcpy(&second, flags + 2 * x + 4, sizeof second);
        return __builtin_shufflevector(first, second, 0, 2, 4, 6);
    } else if constexpr (Up == 1) {
        const uint32_t tile = x / 2;
        return Words4{flags[tile], flags[tile], flags[tile + 1], flags[tile + 1]};
    } else {
        Words4 words;
        std::memcpy(&words, flags + x, sizeof words);
        return words;
    }
}

// Whether `test` holds for pixels x .. x + 15: 0xFF bytes where it does.
template <uint32_t Up, uint32_t Down>
Bytes16 Holds16(const FogTest& test, const uint32_t* flags, uint32_t x) {
    Words4 set[4];
    for (uint32_t k = 0; k < 4; ++k)
        set[k] = Words4(((TileWords<Up, Down>(flags, x + 4 * k) ^ test.flip) & test.mask) != 0);
    const Bytes16 bytes = PackMasks(set[0], set[1], set[2], set[3]);
    return test.whenClear ? ~bytes : bytes;
}

// Shades picture row y, 16 pixels at a time.
template <uint32_t Up, uint32_t Down>
void ShadeRow(const Fog& fog, const ShadeLayers& layers, uint32_t y) {
    const uint32_t* flags = &TileFlags[MapTileIndex(0, (y << Down) >> Up)];
    const size_t at = size_t(y) * MinimapWidth;
    const Bytes16 fogColour = Bytes16{} + layers.fog;
    uint32_t x = 0;
    for (; x + 16 <= MinimapWidth; x += 16) {
        const Bytes16 sight = Holds16<Up, Down>(fog.inSight, flags, x);
        const Bytes16 explored = Holds16<Up, Down>(fog.explored, flags, x);
        const Bytes16 terrain = LoadBytes(layers.terrain + at + x);
        const Bytes16 dark = LoadBytes(layers.dark + at + x);
        const Bytes16 outside = (dark & explored) | (fogColour & ~explored);
        const Bytes16 pixels = (terrain & sight) | (outside & ~sight);
        std::memcpy(&MinimapPixels[at + x], &pixels, sizeof pixels);
    }
    for (; x < MinimapWidth; ++x) {
        const size_t p = at + x;
        const uint32_t word = flags[(x << Down) >> Up];
        MinimapPixels[p] = fog.inSight.Holds(word)    ? layers.terrain[p]
                           : fog.explored.Holds(word) ? layers.dark[p]
                                                      : layers.fog;
    }
}

template <uint32_t Up, uint32_t Down>
void ShadeMinimapRows(const Fog& fog, const ShadeLayers& layers) {
    for (uint32_t y = 0; y < MinimapHeight; ++y)
        ShadeRow<Up, Down>(fog, layers, y);
}

void ShadeWithScale(const Fog& fog) {
    KAVEL_ASSERT(MinimapScaleInUse.divisor == 1 || MinimapScaleInUse.divisor == 2);
    const ShadeLayers layers{MinimapTerrain.data(), DarkTerrainPicture(), MinimapShadeTable[0]};
    if (MinimapScaleInUse.shift == 1)
        ShadeMinimapRows<1, 0>(fog, layers);
    else if (MinimapScaleInUse.divisor == 2)
        ShadeMinimapRows<0, 1>(fog, layers);
    else
        ShadeMinimapRows<0, 0>(fog, layers);
}

bool IsResourceType(uint16_t type) {
    return std::find(std::begin(kResourceTypes), std::end(kResourceTypes), type) != std::end(kResourceTypes);
}

bool IsResourceGhostSprite(uint16_t spriteType) {
    return spriteType == 275 || (spriteType >= 279 && spriteType <= 281);
}

// A unit's visibility bits: its sprite's, and only the detecting players'
// while it is cloaked.
uint32_t UnitVisibilityBits(const CUnit* unit) {
    uint32_t bits = unit->sprite ? unit->sprite->visibility : 0;
    if (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak))
        bits &= unit->visibilityMask;
    return bits;
}

bool ShownToLocal(uint32_t bits) {
    if (ReplayPlayback)
        return ReplayShowAll || (bits & ReplayVisionMask) != 0;
    return (bits & LocalVisionMask) != 0;
}

uint8_t OtherPlayerColour(uint8_t player) {
    if (MinimapAllyColourMode == 0)
        return PlayerMinimapColours[player % PlayerMinimapColours.size()];
    const bool ally = player < kPlayerCount && AllianceTable[LocalPlayerId % kPlayerCount][player] != 0;
    return Ui(ally ? kUiAllyDot : kUiEnemyDot);
}

// Dots are 2 to 4 pixels a side: written byte by byte, which is cheaper
// than a fill call per row.
void FillDot(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t colour) {
    if (MinimapPixels.empty())
        return;
    const int32_t right = std::min<int32_t>(left + width, MinimapWidth);
    const int32_t bottom = std::min<int32_t>(top + height, MinimapHeight);
    uint8_t* row = MinimapPixels.data() + size_t(top) * MinimapWidth;
    for (int32_t y = top; y < bottom; ++y, row += MinimapWidth)
        for (int32_t x = left; x < right; ++x)
            row[x] = colour;
}

// Map pixels to minimap pixels with the scale in use. The scale's divisor
// is 1 or 2, so it divides by a shift: a refresh converts two coordinates
// for each of up to 1,700 units, and a division by a run-time divisor costs
// more than the rest of a dot.
struct PixelScale {
    uint32_t up = 0;
    uint32_t down = 0;

    static PixelScale InUse() {
        const MinimapScale& s = MinimapScaleInUse;
        KAVEL_ASSERT(s.divisor == 1 || s.divisor == 2);
        return {s.shift, s.divisor == 2 ? 1u : 0u};
    }
    int32_t FromTile(int32_t t) const { return int32_t((uint32_t(t) << up) >> down); }
    int32_t FromMapPixel(int32_t p) const { return FromTile(std::max(p, 0) / int32_t(kTilePixels)); }
};

// A unit type's dot: the half placement box its position is offset by, and
// the dot's size (2 x 2, or a building's box shrunk to 2..4 pixels a side).
struct DotShape {
    uint8_t halfWidth = 0;
    uint8_t halfHeight = 0;
    uint8_t width = 2;
    uint8_t height = 2;
};

DotShape ShapeOfDot(uint16_t type, bool building) {
    const uint32_t w = type < kUnitTypeCount ? uint8_t(UnitTypePlacementBox[2 * type]) : 0;
    const uint32_t h = type < kUnitTypeCount ? uint8_t(UnitTypePlacementBox[2 * type + 1]) : 0;
    DotShape shape{uint8_t(w / 2), uint8_t(h / 2), 2, 2};
    if (building) {
        const MinimapScale& s = MinimapScaleInUse;
        shape.height = uint8_t(std::clamp<int32_t>(int32_t(((h << s.shift) / s.divisor) / 32), 2, 4));
        shape.width = uint8_t(std::clamp<int32_t>(int32_t(((w << s.shift) / s.divisor) / 32), 2, 4));
    }
    return shape;
}

void DrawDotShape(const PixelScale& scale, int32_t x, int32_t y, const DotShape& shape, uint8_t colour) {
    FillDot(scale.FromMapPixel(x - shape.halfWidth), scale.FromMapPixel(y - shape.halfHeight), shape.width,
            shape.height, colour);
}

// What a refresh looks up for every unit, gathered once: the scale, each
// unit type's dot shape, and the sprite position operation.
struct UnitDotPass {
    PixelScale scale = PixelScale::InUse();
    std::array<DotShape, kUnitTypeCount> shapes{};
    std::array<bool, kUnitTypeCount> undrawn{};
    SpritePoint (*position)(const CSprite*) = Sprites().position;

    UnitDotPass() {
        for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
            shapes[type] = ShapeOfDot(type, UnitTypeFlags[type] & kTypeBuilding);
            undrawn[type] = (UnitTypeFlags[type] & kTypeSubunit) || type == kHiddenUnitType ||
                            (type >= kFirstUndrawnType && type <= kLastUndrawnType);
        }
    }
    bool Undrawn(const CUnit* unit) const {
        return unit->unitType < kUnitTypeCount && undrawn[unit->unitType];
    }
    SpritePoint PositionOf(const CUnit* unit) const {
        return unit->sprite && position ? position(unit->sprite) : SpritePoint{unit->x, unit->y};
    }
    void Draw(const CUnit* unit, uint8_t colour) const {
        const SpritePoint at = PositionOf(unit);
        const DotShape shape = unit->unitType < kUnitTypeCount ? shapes[unit->unitType] : DotShape{};
        DrawDotShape(scale, at.x, at.y, shape, colour);
        ++MinimapDotCount;
    }
};

// Walks the player's drawable units, folding each one's bits into the
// fingerprint, and hands the ones to draw with their bits to `draw`.
template <typename DrawFn>
void ForEachDrawableUnit(const UnitDotPass& pass, uint8_t player, DrawFn draw) {
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (pass.Undrawn(unit))
            continue;
        const uint32_t bits = UnitVisibilityBits(unit);
        MinimapUnitXor ^= bits;
        draw(unit, bits);
    }
}

void DrawNeutralPlayerDots(const UnitDotPass& pass, uint8_t player) {
    ForEachDrawableUnit(pass, player, [&pass, player](CUnit* unit, uint32_t bits) {
        if (!MinimapPreviewMode && !ShownToLocal(bits))
            return;
        pass.Draw(unit, IsResourceType(unit->unitType) ? Ui(kUiResourceDot) : OtherPlayerColour(player));
    });
}

void DrawPlayerDots(const UnitDotPass& pass, uint8_t player) {
    ForEachDrawableUnit(pass, player, [&pass, player](CUnit* unit, uint32_t bits) {
        if (MinimapPreviewMode || !ShownToLocal(bits))
            return;
        pass.Draw(unit, OtherPlayerColour(player));
    });
}

void DrawLocalPlayerDots(const UnitDotPass& pass) {
    MinimapFlashActive = 0;
    ForEachDrawableUnit(pass, LocalPlayerId, [&pass](CUnit* unit, uint32_t bits) {
        if (MinimapPreviewMode || !(bits & LocalVisionMask))
            return;
        uint8_t colour = Ui(kUiOwnDot);
        if (unit->blinkTimer > 0) {
            --unit->blinkTimer;
            MinimapFlashActive = 1;
            if (MinimapFlashPhase)
                colour = unit->blinkColor;
        }
        pass.Draw(unit, colour);
    });
}

void DrawGhostDots(const PixelScale& scale) {
    if (MinimapPreviewMode || (ReplayPlayback && ReplayShowAll))
        return;
    for (const CThingy* ghost = RememberedList.head; ghost; ghost = ghost->next) {
        const uint16_t type = uint16_t(ghost->thingyWord);
        if (!ghost->sprite || (type >= kFirstUndrawnGhostType && type <= kLastUndrawnType))
            continue;
        const CSprite& sprite = *ghost->sprite;
        const uint8_t colour =
            IsResourceGhostSprite(sprite.spriteType) ? Ui(kUiResourceDot) : OtherPlayerColour(sprite.player);
        DrawDotShape(scale, sprite.x, sprite.y, ShapeOfDot(type, true), colour);
    }
}

void DrawBlink(const MinimapBlink& blink) {
    const FrameRef frame = GrpFrameRef(BlinkGrp, uint32_t(blink.frame));
    int32_t drawX = 0, drawY = 0;
    FrameClip clip{};
    if (!GrpClipFrame(frame, blink.x + frame.x, blink.y + frame.y, MinimapBitmap, nullptr, drawX, drawY,
                      clip))
        return;
    const uint32_t row = std::min<uint32_t>(blink.colourRow, kBlinkColourRows - 1);
    std::copy_n(BlinkColourRows.begin() + row * 8, 8, ColourRemapTable);
    _GDSBITMAP* const previous = DrawTarget;
    DrawTarget = &MinimapBitmap;
    DrawRleFrame(drawX, drawY, frame, clip);
    DrawTarget = previous;
    for (uint32_t i = 0; i < 8; ++i)
        ColourRemapTable[i] = uint8_t(i);
}

} // namespace

MinimapScale MinimapScaleForSide(uint32_t side) {
    KAVEL_ASSERT(side > 0 && side <= kMaxMapTileSide);
    if (side <= 64)
        return {1, 1, 16};
    if (side <= 128)
        return {0, 1, 32};
    return {0, 2, 64};
}

int32_t MinimapFromMapPixel(int32_t p) {
    return MinimapFromTile(std::max(p, 0) / int32_t(kTilePixels));
}

int32_t MinimapFromTile(int32_t t) {
    return (t << MinimapScaleInUse.shift) / MinimapScaleInUse.divisor;
}

void SetMinimapScale(int32_t& insetX, int32_t& insetY) {
    MinimapScaleInUse = MinimapScaleForSide(std::max(MapTileWidth, MapTileHeight));
    MinimapWidth = uint16_t(std::max(MinimapFromTile(MapTileWidth), 1));
    MinimapHeight = uint16_t(std::max(MinimapFromTile(MapTileHeight), 1));
    insetX = (int32_t(kMinimapArea) - MinimapWidth) / 2;
    insetY = (int32_t(kMinimapArea) - MinimapHeight) / 2;
    AllocMinimapBuffers();
}

void AllocMinimapBuffers() {
    const size_t bytes = size_t(MinimapWidth) * MinimapHeight;
    MinimapTerrain.assign(bytes, 0);
    MinimapPixels.assign(bytes, 0);
    TerrainChanged();
    MinimapBitmap = {MinimapWidth, MinimapHeight, MinimapPixels.data()};
}

void FreeMinimapBuffers() {
    MinimapTerrain = {};
    MinimapPixels = {};
    DarkTerrain = {};
    TerrainChanged();
    MinimapBitmap = {};
    MinimapWidth = MinimapHeight = kMinimapArea;
}

void BuildMinimapPaletteMap() {
    // The lobby's preview shows the map's colours in the screen's palette.
    if (MinimapPreviewMode) {
        for (uint32_t i = 0; i < MinimapPaletteMap.size(); ++i) {
            const PALETTEENTRY& e = TilesetPalette[i];
            MinimapPaletteMap[i] = NearestPaletteColor(Palette, e.peRed | e.peGreen << 8 | e.peBlue << 16);
        }
        return;
    }
    for (uint32_t i = 0; i < MinimapPaletteMap.size(); ++i) {
        MinimapPaletteMap[i] = uint8_t(i);
        if (!IsCycleColour(TilesetIndex, i))
            continue;
        const PALETTEENTRY& e = TilesetPalette[i];
        MinimapPaletteMap[i] = NearestPaletteColor(TilesetPalette, e.peRed | e.peGreen << 8 | e.peBlue << 16);
    }
}

void SetMinimapShadeTable() {
    constexpr uint32_t kExploredRow = 15; // the fog's darkening of explored ground
    for (uint32_t i = 0; i < 256; ++i) {
        MinimapShadeTable[i] = Ui(kUiUnexplored);
        MinimapShadeTable[kShadeExplored + i] = ShadeTable[kExploredRow * 256 + i];
        MinimapShadeTable[kShadeInSight + i] = uint8_t(i);
        MinimapShadeTable[kShadeInSight + 256 + i] = uint8_t(i);
    }
}

void BuildMinimapTerrain() {
    if (MinimapTerrain.size() != size_t(MinimapWidth) * MinimapHeight || MinimapTerrain.empty())
        return;
    TerrainChanged();
    if (MinimapScaleInUse.shift == 1)
        BuildMinimapTerrainDouble();
    else if (MinimapScaleInUse.divisor == 2)
        BuildMinimapTerrainHalf();
    else
        BuildMinimapTerrainFull();
}

void ShadeMinimap() {
    if (MinimapPixels.empty())
        return;
    if (MinimapTerrainHidden && !MinimapPreviewMode) {
        std::fill(MinimapPixels.begin(), MinimapPixels.end(), 0);
        return;
    }
    SetMinimapShadeTable();
    KAVEL_ASSERT(MinimapWidth <= kMinimapArea && MinimapTerrain.size() == MinimapPixels.size());
    if (MinimapPreviewMode || (ReplayPlayback && ReplayShowAll)) {
        std::copy(MinimapTerrain.begin(), MinimapTerrain.end(), MinimapPixels.begin());
        return;
    }
    if (ReplayPlayback) {
        ShadeWithScale(Fog::OfReplay(ReplayVisionMask & 0xFF));
        return;
    }
    ShadeWithScale(Fog::OfMatch(LocalVisionMask));
}

void DrawMinimapUnits() {
    MinimapDotCount = 0;
    MinimapUnitXor = 0;
    const UnitDotPass pass;
    for (uint8_t p = kLastNeutralPlayer + 1; p-- > kFirstNeutralPlayer;)
        DrawNeutralPlayerDots(pass, p);
    for (uint8_t p = kFirstNeutralPlayer; p-- > 0;)
        if (p != LocalPlayerId || ReplayPlayback)
            DrawPlayerDots(pass, p);
    if (!ReplayPlayback)
        DrawLocalPlayerDots(pass);
    DrawGhostDots(pass.scale);
}

void DrawMinimapBlinks() {
    if (!BlinkGrp || MinimapPixels.empty())
        return;
    for (const MinimapBlink& blink : MinimapBlinks)
        if (blink.active)
            DrawBlink(blink);
}

void AddMinimapBlink(int32_t x, int32_t y, uint8_t colourRow) {
    for (MinimapBlink& blink : MinimapBlinks) {
        if (blink.active)
            continue;
        blink = {1, MinimapFromMapPixel(x) - 64, MinimapFromMapPixel(y) - 64, 0, colourRow};
        return;
    }
}

bool StepMinimapBlinks() {
    bool any = false;
    for (MinimapBlink& blink : MinimapBlinks) {
        if (!blink.active)
            continue;
        any = true;
        if (blink.frame >= int16_t(kMinimapBlinkSteps - 1))
            blink.active = 0;
        else
            ++blink.frame;
    }
    return any;
}

void ClearMinimapBlinks() {
    MinimapBlinks = {};
}

void RefreshMinimap() {
    ShadeMinimap();
    DrawMinimapUnits();
    DrawMinimapBlinks();
    if (RedrawRequest)
        RedrawRequest();
}

void MinimapSyncValues(uint32_t& visibilityXor, uint32_t& dotCount) {
    visibilityXor = MinimapUnitXor;
    dotCount = MinimapDotCount;
}

void DrawMinimapViewBox(int32_t originX, int32_t originY, int32_t bottomLimit) {
    const MinimapScale& s = MinimapScaleInUse;
    const int32_t width = int32_t((kMinimapViewTilesWide << s.shift) / s.divisor);
    int32_t height = int32_t((kMinimapViewTilesHigh << s.shift) / s.divisor);
    const int32_t left = originX + MinimapFromTile(MinimapViewTileX);
    const int32_t top = originY + MinimapFromTile(MinimapViewTileY);
    height = std::min(height, bottomLimit - top + 1);
    if (height <= 0 || width <= 0)
        return;
    DrawColour = Ui(kUiViewBox);
    DrawHLine(int16_t(left), int16_t(top), width);
    DrawHLine(int16_t(left), int16_t(top + height - 1), width);
    DrawVLine(int16_t(left), uint16_t(top), uint16_t(height));
    DrawVLine(int16_t(left + width - 1), uint16_t(top), uint16_t(height));
}

void SetMinimapBlinkFrames(const void* grp) {
    BlinkGrp = grp;
}

void SetMinimapRedrawRequest(void (*request)()) {
    RedrawRequest = request;
}
