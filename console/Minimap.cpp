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
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/gds/blit.h"
#include "shell/gds/grp.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>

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

// The fog state of a tile as the shade table's offset, by the rule of the
// picture: the lobby preview shows everything, a replay the sight of the
// players it shows, a match the local player's.
uint32_t MatchShadeState(uint32_t flags, uint32_t explored, uint32_t vision) {
    return ((flags & explored) == 0 ? kShadeExplored : 0) + ((flags & vision) == 0 ? kShadeInSight : 0);
}

uint32_t ReplayShadeState(uint32_t flags, uint32_t shown) {
    if (~flags & shown)
        return kShadeInSight;
    return (~(flags >> 8) & shown) ? kShadeExplored : 0;
}

// Each shader walks the map tiles a row at a time and writes the pixels
// each tile stands for; `state` gives a tile's fog state from its flags.
template <typename StateFn>
void ShadeMinimapDouble(StateFn state) {
    const uint32_t pitch = MinimapWidth;
    for (uint32_t ty = 0; ty < MinimapHeight / 2u; ++ty) {
        const uint32_t* flags = &TileFlags[MapTileIndex(0, ty)];
        for (uint32_t tx = 0; tx < MinimapWidth / 2u; ++tx) {
            const uint8_t* shade = &MinimapShadeTable[state(flags[tx])];
            const size_t top = size_t(ty) * 2 * pitch + tx * 2;
            for (const size_t p : {top, top + 1, top + pitch, top + pitch + 1})
                MinimapPixels[p] = shade[MinimapTerrain[p]];
        }
    }
}

template <typename StateFn>
void ShadeMinimapFull(StateFn state) {
    for (uint32_t y = 0; y < MinimapHeight; ++y) {
        const size_t row = size_t(y) * MinimapWidth;
        const uint32_t* flags = &TileFlags[MapTileIndex(0, y)];
        for (uint32_t x = 0; x < MinimapWidth; ++x)
            MinimapPixels[row + x] = MinimapShadeTable[state(flags[x]) + MinimapTerrain[row + x]];
    }
}

template <typename StateFn>
void ShadeMinimapHalf(StateFn state) {
    for (uint32_t y = 0; y < MinimapHeight; ++y) {
        const size_t row = size_t(y) * MinimapWidth;
        const uint32_t* flags = &TileFlags[MapTileIndex(0, y * 2)];
        for (uint32_t x = 0; x < MinimapWidth; ++x)
            MinimapPixels[row + x] = MinimapShadeTable[state(flags[x * 2]) + MinimapTerrain[row + x]];
    }
}

template <typename StateFn>
void ShadeWithScale(StateFn state) {
    if (MinimapScaleInUse.shift == 1)
        ShadeMinimapDouble(state);
    else if (MinimapScaleInUse.divisor == 2)
        ShadeMinimapHalf(state);
    else
        ShadeMinimapFull(state);
}

bool IsResourceType(uint16_t type) {
    return std::find(std::begin(kResourceTypes), std::end(kResourceTypes), type) != std::end(kResourceTypes);
}

bool IsResourceGhostSprite(uint16_t spriteType) {
    return spriteType == 275 || (spriteType >= 279 && spriteType <= 281);
}

bool IsUndrawnUnit(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    return IsSubunit(unit) || type == kHiddenUnitType ||
           (type >= kFirstUndrawnType && type <= kLastUndrawnType);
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

void FillDot(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t colour) {
    if (MinimapPixels.empty())
        return;
    const int32_t right = std::min<int32_t>(left + width, MinimapWidth);
    const int32_t bottom = std::min<int32_t>(top + height, MinimapHeight);
    for (int32_t y = top; y < bottom; ++y)
        std::fill(MinimapPixels.begin() + y * MinimapWidth + left,
                  MinimapPixels.begin() + y * MinimapWidth + right, colour);
}

// A dot for a unit of `type` standing at map point (x, y); counted unless
// it is a ghost.
void DrawMinimapDot(int32_t x, int32_t y, uint16_t type, bool building, uint8_t colour, bool counted) {
    const uint32_t w = type < kUnitTypeCount ? uint8_t(UnitTypePlacementBox[2 * type]) : 0;
    const uint32_t h = type < kUnitTypeCount ? uint8_t(UnitTypePlacementBox[2 * type + 1]) : 0;
    const int32_t top = MinimapFromMapPixel(std::max<int32_t>(y - int32_t(h / 2), 0));
    const int32_t left = MinimapFromMapPixel(std::max<int32_t>(x - int32_t(w / 2), 0));
    int32_t height = 2, width = 2;
    if (building) {
        const MinimapScale& s = MinimapScaleInUse;
        height = std::clamp<int32_t>(int32_t(((h << s.shift) / s.divisor) / 32), 2, 4);
        width = std::clamp<int32_t>(int32_t(((w << s.shift) / s.divisor) / 32), 2, 4);
    }
    FillDot(left, top, width, height, colour);
    if (counted)
        ++MinimapDotCount;
}

void DrawUnitDot(const CUnit* unit, uint8_t colour) {
    const bool building = unit->unitType < kUnitTypeCount && (UnitTypeFlags[unit->unitType] & kTypeBuilding);
    DrawMinimapDot(SpriteX(*unit), SpriteY(*unit), unit->unitType, building, colour, true);
}

// Walks the player's drawable units, folding each one's bits into the
// fingerprint, and hands the ones to draw with their bits to `draw`.
template <typename DrawFn>
void ForEachDrawableUnit(uint8_t player, DrawFn draw) {
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (IsUndrawnUnit(unit))
            continue;
        const uint32_t bits = UnitVisibilityBits(unit);
        MinimapUnitXor ^= bits;
        draw(unit, bits);
    }
}

void DrawNeutralPlayerDots(uint8_t player) {
    ForEachDrawableUnit(player, [player](CUnit* unit, uint32_t bits) {
        if (!MinimapPreviewMode && !ShownToLocal(bits))
            return;
        DrawUnitDot(unit, IsResourceType(unit->unitType) ? Ui(kUiResourceDot) : OtherPlayerColour(player));
    });
}

void DrawPlayerDots(uint8_t player) {
    ForEachDrawableUnit(player, [player](CUnit* unit, uint32_t bits) {
        if (MinimapPreviewMode || !ShownToLocal(bits))
            return;
        DrawUnitDot(unit, OtherPlayerColour(player));
    });
}

void DrawLocalPlayerDots() {
    MinimapFlashActive = 0;
    ForEachDrawableUnit(LocalPlayerId, [](CUnit* unit, uint32_t bits) {
        if (MinimapPreviewMode || !(bits & LocalVisionMask))
            return;
        uint8_t colour = Ui(kUiOwnDot);
        if (unit->blinkTimer > 0) {
            --unit->blinkTimer;
            MinimapFlashActive = 1;
            if (MinimapFlashPhase)
                colour = unit->blinkColor;
        }
        DrawUnitDot(unit, colour);
    });
}

void DrawGhostDots() {
    if (MinimapPreviewMode || (ReplayPlayback && ReplayShowAll))
        return;
    for (const CThingy* ghost = RememberedList.head; ghost; ghost = ghost->next) {
        const uint16_t type = uint16_t(ghost->thingyWord);
        if (!ghost->sprite || (type >= kFirstUndrawnGhostType && type <= kLastUndrawnType))
            continue;
        const CSprite& sprite = *ghost->sprite;
        const uint8_t colour =
            IsResourceGhostSprite(sprite.spriteType) ? Ui(kUiResourceDot) : OtherPlayerColour(sprite.player);
        DrawMinimapDot(sprite.x, sprite.y, type, true, colour, false);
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
    MinimapBitmap = {MinimapWidth, MinimapHeight, MinimapPixels.data()};
}

void FreeMinimapBuffers() {
    MinimapTerrain = {};
    MinimapPixels = {};
    MinimapBitmap = {};
    MinimapWidth = MinimapHeight = kMinimapArea;
}

void BuildMinimapPaletteMap() {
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
    if (MinimapPreviewMode || (ReplayPlayback && ReplayShowAll)) {
        ShadeWithScale([](uint32_t) { return kShadeInSight; });
        return;
    }
    if (ReplayPlayback) {
        const uint32_t shown = ReplayVisionMask & 0xFF;
        ShadeWithScale([shown](uint32_t flags) { return ReplayShadeState(flags, shown); });
        return;
    }
    const uint32_t explored = LocalVisionMask << 8, vision = LocalVisionMask;
    ShadeWithScale([explored, vision](uint32_t flags) { return MatchShadeState(flags, explored, vision); });
}

void DrawMinimapUnits() {
    MinimapDotCount = 0;
    MinimapUnitXor = 0;
    for (uint8_t p = kLastNeutralPlayer + 1; p-- > kFirstNeutralPlayer;)
        DrawNeutralPlayerDots(p);
    for (uint8_t p = kFirstNeutralPlayer; p-- > 0;)
        if (p != LocalPlayerId || ReplayPlayback)
            DrawPlayerDots(p);
    if (!ReplayPlayback)
        DrawLocalPlayerDots();
    DrawGhostDots();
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
