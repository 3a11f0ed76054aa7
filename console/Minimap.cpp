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

struct FogBytes {
    Bytes16 inSight;
    Bytes16 explored;
};

// Both fog tests for pixels x .. x + 15 from one read of their tile words:
// 0xFF bytes where a test holds. A match's tests hold where the bits are
// clear; a replay's hold where some flipped bit is set, so its lanes are
// turned over once for all 16 pixels. Which of the two is known when the
// code is made, and the function is inlined into the row loop, so the words
// and masks stay in registers.
template <uint32_t Up, uint32_t Down, bool Replay>
[[gnu::always_inline]] inline FogBytes Fog16(Words4 sightMask, Words4 exploredMask, const uint32_t* flags,
                                             uint32_t x) {
    Words4 sightClear[4], exploredClear[4];
    for (uint32_t k = 0; k < 4; ++k) {
        Words4 words = TileWords<Up, Down>(flags, x + 4 * k);
        if constexpr (Replay)
            words = ~words;
        sightClear[k] = Words4((words & sightMask) == 0);
        exploredClear[k] = Words4((words & exploredMask) == 0);
    }
    const Bytes16 sight = PackMasks(sightClear[0], sightClear[1], sightClear[2], sightClear[3]);
    const Bytes16 explored =
        PackMasks(exploredClear[0], exploredClear[1], exploredClear[2], exploredClear[3]);
    if constexpr (Replay)
        return {~sight, ~explored};
    return {sight, explored};
}

// Shades picture row y, 16 pixels at a time.
template <uint32_t Up, uint32_t Down, bool Replay>
void ShadeRow(const Fog& fog, const ShadeLayers& layers, uint32_t y) {
    const uint32_t* flags = &TileFlags[MapTileIndex(0, (y << Down) >> Up)];
    // Everything the loop reads in locals: each picture byte written may
    // alias a global or the fog record, which would be read again per chunk.
    const uint32_t width = MinimapWidth;
    uint8_t* const out = MinimapPixels.data();
    const size_t at = size_t(y) * width;
    const Bytes16 fogColour = Bytes16{} + layers.fog;
    const Words4 sightMask = Words4{} + fog.inSight.mask;
    const Words4 exploredMask = Words4{} + fog.explored.mask;
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const auto [sight, explored] = Fog16<Up, Down, Replay>(sightMask, exploredMask, flags, x);
        const Bytes16 terrain = LoadBytes(layers.terrain + at + x);
        const Bytes16 dark = LoadBytes(layers.dark + at + x);
        const Bytes16 outside = (dark & explored) | (fogColour & ~explored);
        const Bytes16 pixels = (terrain & sight) | (outside & ~sight);
        std::memcpy(out + at + x, &pixels, sizeof pixels);
    }
    for (; x < MinimapWidth; ++x) {
        const size_t p = at + x;
        const uint32_t word = flags[(x << Down) >> Up];
        MinimapPixels[p] = fog.inSight.Holds(word)    ? layers.terrain[p]
                           : fog.explored.Holds(word) ? layers.dark[p]
                                                      : layers.fog;
    }
}

template <uint32_t Up, uint32_t Down, bool Replay>
void ShadeMinimapRows(const Fog& fog, const ShadeLayers& layers) {
    for (uint32_t y = 0; y < MinimapHeight; ++y)
        ShadeRow<Up, Down, Replay>(fog, layers, y);
}

template <bool Replay>
void ShadeWithScale(const Fog& fog) {
    KAVEL_ASSERT(MinimapScaleInUse.divisor == 1 || MinimapScaleInUse.divisor == 2);
    KAVEL_ASSERT(fog.inSight.flip == (Replay ? ~0u : 0u) && fog.explored.flip == fog.inSight.flip);
    KAVEL_ASSERT(fog.inSight.whenClear == !Replay && fog.explored.whenClear == !Replay);
    const ShadeLayers layers{MinimapTerrain.data(), DarkTerrainPicture(), MinimapShadeTable[0]};
    if (MinimapScaleInUse.shift == 1)
        ShadeMinimapRows<1, 0, Replay>(fog, layers);
    else if (MinimapScaleInUse.divisor == 2)
        ShadeMinimapRows<0, 1, Replay>(fog, layers);
    else
        ShadeMinimapRows<0, 0, Replay>(fog, layers);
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

// Which visibility bits show a unit to the local player: its own sight in a
// match, the shown players' in a replay (or every unit).
struct LocalSight {
    uint32_t bits = 0;
    bool all = false;

    static LocalSight InUse() {
        if (ReplayPlayback)
            return {ReplayVisionMask, ReplayShowAll};
        return {LocalVisionMask, false};
    }
    bool Shows(uint32_t visibility) const { return all || (visibility & bits) != 0; }
};

uint8_t OtherPlayerColour(uint8_t player) {
    if (MinimapAllyColourMode == 0)
        return PlayerMinimapColours[player % PlayerMinimapColours.size()];
    const bool ally = player < kPlayerCount && AllianceTable[LocalPlayerId % kPlayerCount][player] != 0;
    return Ui(ally ? kUiAllyDot : kUiEnemyDot);
}

[[maybe_unused]] constexpr int32_t kMaxDotSide = 4; // asserted only

// One row of a dot, at most 4 pixels, written by one or two stores: a loop
// becomes a memset call per row, which costs more than the whole dot.
void FillDotRow(uint8_t* row, int32_t count, uint8_t colour) {
    const uint32_t four = colour * 0x01010101u;
    const uint16_t two = uint16_t(four);
    switch (count) {
        case 4:
            std::memcpy(row, &four, 4);
            break;
        case 3:
            std::memcpy(row, &two, 2);
            row[2] = colour;
            break;
        case 2:
            std::memcpy(row, &two, 2);
            break;
        case 1:
            row[0] = colour;
            break;
        default:
            break;
    }
}

// Dots are 2 to 4 pixels a side, cut at the picture's right and bottom.
[[gnu::always_inline]] inline void FillDot(int32_t left, int32_t top, int32_t width, int32_t height,
                                           uint8_t colour) {
    KAVEL_ASSERT(left >= 0 && top >= 0 && width <= kMaxDotSide && height <= kMaxDotSide);
    if (MinimapPixels.empty())
        return;
    // The picture's size in locals: every byte written may alias a global.
    const int32_t pictureWidth = MinimapWidth;
    const int32_t count = std::min<int32_t>(left + width, pictureWidth) - left;
    const int32_t bottom = std::min<int32_t>(top + height, MinimapHeight);
    uint8_t* row = MinimapPixels.data() + size_t(top) * size_t(pictureWidth) + size_t(left);
    for (int32_t y = top; y < bottom; ++y, row += pictureWidth)
        FillDotRow(row, count, colour);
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

[[gnu::always_inline]] inline void DrawDotShape(const PixelScale& scale, int32_t x, int32_t y,
                                                const DotShape& shape, uint8_t colour) {
    FillDot(scale.FromMapPixel(x - shape.halfWidth), scale.FromMapPixel(y - shape.halfHeight), shape.width,
            shape.height, colour);
}

// Each unit type's dot shape and whether its units get no dot, for the
// scale in use. Kept between refreshes and made again only when the scale
// or the type columns it was made from differ: comparing the columns costs
// far less than remaking the shapes for every type.
struct TypeDotTable {
    MinimapScale scale{};
    decltype(UnitTypeFlags) flags{};
    decltype(UnitTypePlacementBox) boxes{};
    std::array<DotShape, kUnitTypeCount> shapes{};
    std::array<bool, kUnitTypeCount> undrawn{};
    std::array<bool, kUnitTypeCount> resource{};
    bool made = false;
};
TypeDotTable TypeDots;

bool SameScale(const MinimapScale& a, const MinimapScale& b) {
    return a.shift == b.shift && a.divisor == b.divisor && a.pixelSize == b.pixelSize;
}

const TypeDotTable& TypeDotsInUse() {
    TypeDotTable& t = TypeDots;
    if (t.made && SameScale(t.scale, MinimapScaleInUse) && t.flags == UnitTypeFlags &&
        t.boxes == UnitTypePlacementBox)
        return t;
    t.scale = MinimapScaleInUse;
    t.flags = UnitTypeFlags;
    t.boxes = UnitTypePlacementBox;
    for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
        t.shapes[type] = ShapeOfDot(type, UnitTypeFlags[type] & kTypeBuilding);
        t.undrawn[type] = (UnitTypeFlags[type] & kTypeSubunit) || type == kHiddenUnitType ||
                          (type >= kFirstUndrawnType && type <= kLastUndrawnType);
        t.resource[type] = IsResourceType(type);
    }
    t.made = true;
    return t;
}

// What a refresh looks up for every unit, gathered once: the scale, the
// unit types' dot table and the sight that shows units to the local player.
struct UnitDotPass {
    PixelScale scale = PixelScale::InUse();
    const TypeDotTable& types = TypeDotsInUse();
    const LocalSight sight = LocalSight::InUse();
    // The fingerprints, kept here while the pass runs: a global would be
    // read and written back for every unit, as each dot byte written may
    // alias it.
    uint32_t unitXor = 0;
    uint32_t dotCount = 0;

    bool IsResource(const CUnit* unit) const {
        return unit->unitType < kUnitTypeCount && types.resource[unit->unitType];
    }
    bool Undrawn(const CUnit* unit) const {
        return unit->unitType < kUnitTypeCount && types.undrawn[unit->unitType];
    }
    SpritePoint PositionOf(const CUnit* unit) const {
        // The sprite's own fields, read as the ghosts' dots read them rather
        // than through a call of the sprite operations for every unit.
        return unit->sprite ? SpritePoint{unit->sprite->x, unit->sprite->y} : SpritePoint{unit->x, unit->y};
    }
    [[gnu::always_inline]] void Draw(const CUnit* unit, uint8_t colour) {
        const SpritePoint at = PositionOf(unit);
        const DotShape shape = unit->unitType < kUnitTypeCount ? types.shapes[unit->unitType] : DotShape{};
        DrawDotShape(scale, at.x, at.y, shape, colour);
        ++dotCount;
    }
};

// Walks the player's drawable units, folding each one's bits into the
// fingerprint, and hands the ones to draw with their bits to `draw`.
template <typename DrawFn>
void ForEachDrawableUnit(UnitDotPass& pass, uint8_t player, DrawFn draw) {
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (pass.Undrawn(unit))
            continue;
        const uint32_t bits = UnitVisibilityBits(unit);
        pass.unitXor ^= bits;
        draw(unit, bits);
    }
}

// The passes take the settings they test into locals before the walk: a
// global would be read again for every unit, as each dot byte written may
// alias it.
void DrawNeutralPlayerDots(UnitDotPass& pass, uint8_t player) {
    const bool always = MinimapPreviewMode;
    const LocalSight sight = pass.sight;
    const uint8_t colour = OtherPlayerColour(player), resourceColour = Ui(kUiResourceDot);
    ForEachDrawableUnit(pass, player,
                        [&pass, always, sight, colour, resourceColour](CUnit* unit, uint32_t bits) {
                            if (!always && !sight.Shows(bits))
                                return;
                            pass.Draw(unit, pass.IsResource(unit) ? resourceColour : colour);
                        });
}

void DrawPlayerDots(UnitDotPass& pass, uint8_t player) {
    if (MinimapPreviewMode) {
        ForEachDrawableUnit(pass, player, [](CUnit*, uint32_t) {});
        return;
    }
    const LocalSight sight = pass.sight;
    const uint8_t colour = OtherPlayerColour(player);
    ForEachDrawableUnit(pass, player, [&pass, sight, colour](CUnit* unit, uint32_t bits) {
        if (sight.Shows(bits))
            pass.Draw(unit, colour);
    });
}

void DrawLocalPlayerDots(UnitDotPass& pass) {
    MinimapFlashActive = 0;
    if (MinimapPreviewMode) {
        ForEachDrawableUnit(pass, LocalPlayerId, [](CUnit*, uint32_t) {});
        return;
    }
    const uint32_t vision = LocalVisionMask;
    const uint8_t ownColour = Ui(kUiOwnDot);
    const bool flashPhase = MinimapFlashPhase;
    ForEachDrawableUnit(pass, LocalPlayerId,
                        [&pass, vision, ownColour, flashPhase](CUnit* unit, uint32_t bits) {
                            if (!(bits & vision))
                                return;
                            uint8_t colour = ownColour;
                            if (unit->blinkTimer > 0) {
                                --unit->blinkTimer;
                                MinimapFlashActive = 1;
                                if (flashPhase)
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
        // A building is remembered as soon as it leaves the local view, and
        // every building leaves it on its first refresh (a sprite begins
        // seen by all): the ground it stands on must have been explored.
        if (RememberedBoxHidden(1, *ghost))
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
    constexpr std::array<uint8_t, 256> kIdentity = [] {
        std::array<uint8_t, 256> row{};
        for (uint32_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i);
        return row;
    }();
    // Whole rows at a time: the table is made again at every refresh.
    uint8_t* const table = MinimapShadeTable.data();
    std::fill_n(table, 256, Ui(kUiUnexplored));
    std::copy_n(ShadeTable.begin() + kExploredRow * 256, 256, table + kShadeExplored);
    std::copy(kIdentity.begin(), kIdentity.end(), table + kShadeInSight);
    std::copy(kIdentity.begin(), kIdentity.end(), table + kShadeInSight + 256);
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
        ShadeWithScale<true>(Fog::OfReplay(ReplayVisionMask & 0xFF));
        return;
    }
    ShadeWithScale<false>(Fog::OfMatch(LocalVisionMask));
}

void DrawMinimapUnits() {
    UnitDotPass pass;
    for (uint8_t p = kLastNeutralPlayer + 1; p-- > kFirstNeutralPlayer;)
        DrawNeutralPlayerDots(pass, p);
    for (uint8_t p = kFirstNeutralPlayer; p-- > 0;)
        if (p != LocalPlayerId || ReplayPlayback)
            DrawPlayerDots(pass, p);
    if (!ReplayPlayback)
        DrawLocalPlayerDots(pass);
    MinimapUnitXor = pass.unitXor;
    MinimapDotCount = pass.dotCount;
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
