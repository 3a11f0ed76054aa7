// The terrain loader, the tileset's checked tables and the map layer.
#include "draw/Tileset.h"

#include "kavel/core/KHooks.h"

#include "draw/FogDraw.h"
#include "draw/MapView.h"
#include "draw/StarField.h"
#include "draw/TilesetColours.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "objects/CImage.h"
#include "pathing/Mask.h"
#include "scenario/Creep.h"
#include "scenario/ScenarioSections.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "state/MatchHooks.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Loads a map's tileset, checks it, and draws the map view from it. LoadTerrain reads the files,
// and InstallTileset parses them into local arrays and replaces the shared ones only when all
// checks pass. The colour tables, creep, fog and star field are then set up, and InitMapLayer
// registers DrawMapLayer as the layer's draw procedure. That procedure draws either the whole view
// or just the dirty cells, calling out through gLayerHooks for sprites and text. FreeTerrain
// empties the tables again.
const char* const kTilesetNames[kTilesetCount] = {"badlands", "platform", "install", "AshWorld",
                                                  "Jungle",   "Desert",   "Ice",     "Twilight"};
// The order matters as well as the spelling: each name is also a file name, and its place plus one
// is the remap table id that NameRemapTables gives it.
const char* const kLightTableNames[kLightTableCount] = {"ofire",   "gfire", "bfire", "bexpl",
                                                        "trans50", "red",   "green"};
std::array<std::vector<uint8_t>, kLightTableCount> LightTables;
std::array<uint8_t, kShadeTableBytes> ShadeTable{};
bool LobbyDataLoaded = false;
int32_t SpriteRowFirst = 0;
int32_t SpriteRowLast = 0;
namespace {
MapLayerHooks gLayerHooks;
} // namespace

const MapLayerHooks& MapLayerHooksInUse() {
    return gLayerHooks;
}

// Returning the replaced table lets a caller put it back later.
MapLayerHooks SetMapLayerHooks(const MapLayerHooks& hooks) {
    return KReplaceHooks(gLayerHooks, hooks);
}
std::array<std::array<int32_t, 2>, 3> StoredViewPositions{};

namespace {

constexpr uint32_t kCreepVariantCount = 13;
constexpr uint32_t kLightRowBytes = 256;

// A whole file of the archive chain; a missing or unreadable file is fatal.
struct LoadedFile {
    // Kept with the data so that an error found after loading can still name the file.
    std::string name;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    explicit LoadedFile(std::string fileName) : name(std::move(fileName)) {
        data =
            static_cast<uint8_t*>(LoadWholeFile(&size, 0, name.c_str(), nullptr, false, __FILE__, __LINE__));
    }
    ~LoadedFile() {
        if (data)
            KMemFree(data, __FILE__, __LINE__, 0);
    }
    // The destructor frees the buffer, so a copy would free it twice.
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;
};

// The zero test is needed because 0 divides evenly by any record size and an empty file would
// otherwise pass.
bool WholeRecords(uint32_t size, uint32_t record) {
    return size != 0 && size % record == 0;
}

// Creep tiles must give the simulation the same TileFlags bits whichever
// variant a tile shows.
bool CreepVariantsAgree(const std::vector<TTILEGROUP>& groups, const std::vector<uint32_t>& megaFlags) {
    if (groups.size() <= kCreepTileGroup)
        return false;
    const TTILEGROUP& creep = groups[kCreepTileGroup];
    const uint32_t first = megaFlags[creep.words[kTileGroupFirstMegaTileWord] & 0x7FFF];
    for (uint32_t place = 1; place < kCreepVariantCount; ++place)
        if (megaFlags[creep.words[kTileGroupFirstMegaTileWord + place] & 0x7FFF] != first)
            return false;
    return true;
}

// The pitch is the full screen width while the size is that of the map view, so rows step through
// the screen bitmap but drawing covers the view alone. The pointers refer to live buffers, so the
// target is built afresh for each draw.
FogTarget CurrentFogTarget() {
    FogTarget target;
    target.pixels = ScreenBitmap.bits;
    target.pitch = kScreenWidth;
    target.width = kMapViewWidth;
    target.height = kMapViewHeight;
    target.dirtyCells = DirtyCells;
    target.darknessTable = ShadeTable.data();
    return target;
}

// Serves the hooks without arguments; those that take a row range are tested where they are
// called.
void Call(void (*hook)()) {
    if (hook)
        hook();
}

// The images' remap tables are the light tables, entry 1 on ("ofire" ..
// "green"); entry 0 stays none.
void NameRemapTables() {
    // The entries point straight into the LightTables vectors. This must run again whenever one of
    // them is replaced or cleared, or the list would keep pointing at old storage. An emptied
    // vector can still return a non-null data pointer, hence the explicit test.
    for (uint32_t t = 0; t < kLightTableCount && t + 1 < kRemapTableCount; ++t) {
        RemapTableEntry& entry = RemapTableList[t + 1];
        entry.id = t + 1;
        entry.table = LightTables[t].empty() ? nullptr : LightTables[t].data();
        std::snprintf(entry.name, sizeof entry.name, "%s", kLightTableNames[t]);
    }
}

void LoadLightTables(const std::string& folder) {
    for (uint32_t t = 0; t < kLightTableCount; ++t) {
        const LoadedFile file(folder + kLightTableNames[t] + ".pcx");
        uint32_t width = 0, height = 0, bits = 0;
        // The first decode has no pixel buffer and only fetches the dimensions. If it sets none,
        // they stay 0, the buffer comes out empty and the file is reported as damaged.
        KBmpDecodeImage(KBMP_FORMAT_PCX, file.data, file.size, nullptr, nullptr, 0, &width, &height, &bits);
        std::vector<uint8_t> pixels(size_t(width) * height);
        if (pixels.empty() || !KBmpDecodeImage(KBMP_FORMAT_PCX, file.data, file.size, nullptr, pixels.data(),
                                               uint32_t(pixels.size()), &width, &height, &bits))
            FileErrorDialog(kGameDataBadLength, file.name.c_str());
        LightTables[t] = BuildLightTable(pixels.data(), width, height);
    }
    NameRemapTables();
}

void LoadShadeTable(const std::string& folder) {
    const std::string name = folder + "dark.pcx";
    uint32_t width = 0, height = 0, bits = 0;
    // Cleared first so that bytes a short picture doesn't fill read as 0 and not as the previous
    // tileset's shades.
    ShadeTable.fill(0);
    // The picture is decoded directly into the table, so its width has to be exactly 256 for each
    // picture row to land on one table row. Light tables may have other widths because
    // BuildLightTable lays out their rows again.
    if (!KBmpLoadImage(name.c_str(), nullptr, ShadeTable.data(), kShadeTableBytes, &width, &height, &bits) ||
        width != kLightRowBytes)
        FileErrorDialog(kGameDataBadLength, name.c_str());
    SetShadowFromLightTable(ShadeTable.data(), kShadeTableBytes);
}

} // namespace

// Counts how many of the 16 mini-tiles carry each bit, then applies thresholds. One mini-tile can
// count towards several totals.
uint32_t MegaTileFlagsOf(const uint16_t* mini) {
    uint32_t walkable = 0, high = 0, middle = 0, flag8 = 0;
    for (uint32_t k = 0; k < kMiniTilesPerTile; ++k) {
        walkable += (mini[k] & kMiniTileWalkable) != 0;
        middle += (mini[k] & kMiniTileMiddleGround) != 0;
        high += (mini[k] & kMiniTileHighGround) != 0;
        flag8 += (mini[k] & kMiniTileFlag8) != 0;
    }
    uint32_t flags = 0;
    // All 16 walkable gives the walkable bit alone, 13 to 15 add the partly walkable bit, and 1 to
    // 12 give only the partly walkable bit.
    if (walkable == 16)
        flags = kTileWalkable;
    else if (walkable >= 13)
        flags = kTileWalkable | kTilePartlyWalkable;
    else if (walkable >= 1)
        flags = kTilePartlyWalkable;
    // High ground needs 12 high mini-tiles. Otherwise high and middle are added together, so 8
    // high and 4 middle make middle ground.
    if (high > 11)
        flags |= kTileHighGround;
    else if (high + middle >= 12)
        flags |= kTileMiddleGround;
    if (flag8)
        flags |= kTileHasFlag8;
    // Follows the walkable bit alone, so a megatile with 5 walkable mini-tiles is both partly
    // walkable and unwalkable.
    if (!(flags & kTileWalkable))
        flags |= kTileUnwalkable;
    return flags;
}

// Works in three stages: sizes, then contents read into local arrays, then the hand-over. Each
// refusal returns before the first shared array is written, so the previous tileset stays whole.
TilesetFault InstallTileset(const TilesetFiles& f) {
    if (!f.palette || f.paletteSize < kTilesetPaletteBytes)
        return TilesetFault::Palette;
    if (!f.miniTileFlags || !WholeRecords(f.miniTileFlagsSize, kMiniTileFlagsBytes))
        return TilesetFault::MiniTileFlags;
    if (!f.images || !WholeRecords(f.imagesSize, kMiniTileImageBytes))
        return TilesetFault::Images;
    const uint32_t megaCount = f.miniTileFlagsSize / kMiniTileFlagsBytes;
    const uint32_t imageCount = f.imagesSize / kMiniTileImageBytes;
    // Both files are indexed by the same megatile number, so they must hold equally many records.
    if (!f.megaTiles || f.megaTilesSize != megaCount * kMegaTileBytes)
        return TilesetFault::MegaTiles;
    if (!f.tileGroups || !WholeRecords(f.tileGroupsSize, kTileGroupBytes))
        return TilesetFault::TileGroups;

    std::vector<TMINITILEFLAGS> miniFlags(megaCount);
    std::vector<uint32_t> megaFlags(megaCount);
    KByteReader flagReader(f.miniTileFlags, f.miniTileFlagsSize);
    for (uint32_t m = 0; m < megaCount; ++m) {
        for (uint16_t& word : miniFlags[m].flags)
            flagReader.ReadU16(word);
        megaFlags[m] = MegaTileFlagsOf(miniFlags[m].flags.data());
    }
    std::vector<TMEGATILE> megaTiles(megaCount);
    KByteReader megaReader(f.megaTiles, f.megaTilesSize);
    for (TMEGATILE& mega : megaTiles)
        for (uint16_t& ref : mega.refs) {
            megaReader.ReadU16(ref);
            // The image number is the reference without its lowest bit: a reference of 7 uses
            // image 3. Checking it here lets later code index the images without a test.
            if ((ref >> 1) >= imageCount)
                return TilesetFault::MegaTiles;
        }
    std::vector<TTILEGROUP> groups(f.tileGroupsSize / kTileGroupBytes);
    KByteReader groupReader(f.tileGroups, f.tileGroupsSize);
    for (TTILEGROUP& group : groups)
        for (uint32_t w = 0; w < kTileGroupWords; ++w) {
            groupReader.ReadU16(group.words[w]);
            // Only the words from kTileGroupFirstMegaTileWord on hold megatile numbers, in their
            // low 15 bits. The top bit is masked off before the comparison, and the earlier words
            // are taken as they are.
            if (w >= kTileGroupFirstMegaTileWord && (group.words[w] & 0x7FFF) >= megaCount)
                return TilesetFault::TileGroups;
        }
    // The single reads above ignore their results, so this one test stands for all of them.
    if (!flagReader.Ok() || !megaReader.Ok() || !groupReader.Ok())
        return TilesetFault::TileGroups;
    // Has to follow the group loop, which proves the indices it uses.
    if (!CreepVariantsAgree(groups, megaFlags))
        return TilesetFault::CreepTiles;

    // TilesetPalette is filled in place, so this waits until nothing can be refused any more. Each
    // entry takes 4 bytes, of which the fourth is dropped.
    KByteReader paletteReader(f.palette, f.paletteSize);
    for (PALETTEENTRY& e : TilesetPalette) {
        uint8_t unused = 0;
        paletteReader.ReadU8(e.peRed);
        paletteReader.ReadU8(e.peGreen);
        paletteReader.ReadU8(e.peBlue);
        paletteReader.ReadU8(unused);
        e.peFlags = 0;
    }
    MiniTileFlags = std::move(miniFlags);
    MegaTileFlags = std::move(megaFlags);
    MegaTiles = std::move(megaTiles);
    TileGroups = std::move(groups);
    MiniTileImages.assign(f.images, f.images + f.imagesSize);
    ForgetMegaTilePixels();
    return TilesetFault::None;
}

std::vector<uint8_t> BuildLightTable(const uint8_t* pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> table(size_t(height + 1) * kLightRowBytes);
    // Every row starts as the identity, which gives row 0 its final content and pads narrow
    // pictures. With a width of 200, columns 200 to 255 map to themselves; with 300, the last 44
    // pixels of each row are cut.
    for (uint32_t row = 0; row <= height; ++row)
        for (uint32_t i = 0; i < kLightRowBytes; ++i)
            table[size_t(row) * kLightRowBytes + i] = uint8_t(i);
    const uint32_t copied = std::min(width, kLightRowBytes);
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(&table[size_t(row + 1) * kLightRowBytes], pixels + size_t(row) * width, copied);
    return table;
}

// The map size and TilesetIndex must already be set, as they choose the files and size the creep
// layer. The tile arrays are zeroed first so that nothing of the previous map remains.
void LoadTerrain() {
    Call(gLayerHooks.clearPlacement);
    MapTiles.fill(0);
    MegaTileMap.fill(0);
    TileFlags.fill(0);
    MapViewRing.fill(0);

    const std::string base = std::string("Tileset\\") + kTilesetNames[TilesetIndex & 7];
    {
        // The block bounds the life of the six file buffers. InstallTileset copies what it keeps,
        // so they are released before the colour pictures are loaded.
        const LoadedFile palette(base + ".wpe");
        const LoadedFile miniFlags(base + ".vf4");
        const LoadedFile groups(base + ".cv5");
        const LoadedFile edges(base + ".grp");
        const LoadedFile megaTiles(base + ".vx4");
        const LoadedFile images(base + ".vr4");
        const TilesetFiles files{palette.data, palette.size,   miniFlags.data, miniFlags.size, groups.data,
                                 groups.size,  megaTiles.data, megaTiles.size, images.data,    images.size};
        // The error cases have no break because the error dialog is fatal and doesn't come back.
        switch (InstallTileset(files)) {
            case TilesetFault::None:
                break;
            case TilesetFault::Palette:
                FileErrorDialog(kGameDataBadLength, palette.name.c_str());
            case TilesetFault::MiniTileFlags:
                FileErrorDialog(kGameDataBadLength, miniFlags.name.c_str());
            case TilesetFault::MegaTiles:
                FileErrorDialog(kGameDataBadLength, megaTiles.name.c_str());
            case TilesetFault::Images:
                FileErrorDialog(kGameDataBadLength, images.name.c_str());
            case TilesetFault::TileGroups:
            // Creep faults are reported against the tile group file, because the groups choose
            // which megatiles the creep shows.
            case TilesetFault::CreepTiles:
                FileErrorDialog(kGameDataBadLength, groups.name.c_str());
        }
        if (!InitCreep(GameCreepHooks(), MapTileWidth, MapTileHeight, edges.data, edges.size))
            FileErrorDialog(kGameDataBadLength, edges.name.c_str());
    }
    // The lobby's load leaves the screen palette and the colour cycles as they are. Otherwise the
    // palette goes in first, and the cycle mask is built for the same tileset.
    if (!LobbyDataLoaded) {
        PaletteSetEntries(TilesetPalette, kPaletteSize, 0);
        PrepareTilesetColours(TilesetPalette);
        BuildCycleColourMask(TilesetIndex);
        InitColourCycles(TilesetIndex);
    }
    const std::string folder = base + "\\";
    LoadLightTables(folder);
    LoadShadeTable(folder);
    // Stands outside the condition above, so the lobby's load resets the table too.
    ResetColourRemapTable();
    SetMapViewLimits();
    if (!LobbyDataLoaded) {
        MapLayerRecord().used = 1;
        InitFogMask();
        InitFogDrawing();
        InitMapLayer();
    }
    ClearViewGlide();
    LoadParallaxLayers();
    InitCreepRecede();
}

void FreeTerrain() {
    ForgetMegaTilePixels();
    MiniTileImages.clear();
    MegaTiles.clear();
    TileGroups.clear();
    MiniTileFlags.clear();
    MegaTileFlags.clear();
    FreeFogMask();
    FreeFogDrawing();
    FreeParallaxLayers();
    FreeBltMasks();
    // LoadTerrain builds the mask under the same condition, so the lobby's unload leaves it alone.
    if (!LobbyDataLoaded)
        std::fill(std::begin(CycleColourMask), std::end(CycleColourMask), uint8_t(0));
    for (std::vector<uint8_t>& table : LightTables)
        table.clear();
    // Runs after the tables are cleared, so that the remap entries become null and don't refer to
    // dead tables.
    NameRemapTables();
}

void InitViewPosition() {
    // 0xFFFF in either coordinate means that no start tile is set. The view then goes to the top
    // left corner, unless a glide is active and already decides the position.
    if (ViewTileX == 0xFFFF || ViewTileY == 0xFFFF) {
        if (!ViewGlide.active) {
            ViewTileX = ViewTileY = 0;
            ViewX = ViewY = 0;
            if (DrawnViewX != 0 || DrawnViewY != 0)
                ApplyViewPosition();
        }
    } else {
        SetViewPosition(ViewTileX * int32_t(kTilePixels), ViewTileY * int32_t(kTilePixels));
    }
    // The ring holds the previous map until it is drawn whole for this one.
    RingTileX = ViewTileX;
    RingTileY = ViewTileY;
    RedrawRing();
    InvalidateMapView();
    // Comes last so that the stored positions take the final view position.
    for (auto& stored : StoredViewPositions)
        stored = {ViewX, ViewY};
}

_SCREENLAYER& MapLayerRecord() {
    return ScreenLayers[kLayerMapView];
}

void InvalidateMapView() {
    _SCREENLAYER& layer = MapLayerRecord();
    // A set flag means the area is already marked, so repeated calls before the next draw cost
    // nothing.
    if (layer.flags & kLayerDrawOnceAll)
        return;
    layer.flags |= kLayerDrawOnceAll;
    // The right and bottom edges are inclusive, hence the less 1.
    MarkScreenDirty(layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1);
}

void InitMapLayer() {
    _SCREENLAYER& layer = MapLayerRecord();
    layer.left = 0;
    layer.top = 0;
    layer.width = int16_t(kMapViewWidth);
    layer.height = int16_t(kMapViewHeight);
    layer.flags = 0;
    layer.draw = DrawMapLayer;
    std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(1));
    // The map view's flags were set to 0 above, so this is what makes its first draw a full one.
    // The two placement layers are marked along with it.
    for (uint32_t l : {kLayerPlacement, kLayerPlacementShadow, kLayerMapView}) {
        _SCREENLAYER& marked = ScreenLayers[l];
        marked.flags |= kLayerDrawOnceAll;
        MarkScreenDirty(marked.left, marked.top, marked.left + marked.width - 1,
                        marked.top + marked.height - 1);
    }
    // Starts from the hooks in use, so that the entries not set here survive.
    FogMaskHooks fog = FogMaskHooksInUse();
    fog.mapViewLayerFlags = &layer.flags;
    fog.invalidateMapView = InvalidateMapView;
    fog.markScreenDirty = MarkScreenDirty;
    // Captures nothing, as it has to convert to a plain function pointer; it therefore looks the
    // layer up itself.
    fog.markMapViewLayerDirty = [] {
        const _SCREENLAYER& l = MapLayerRecord();
        MarkScreenDirty(l.left, l.top, l.left + l.width - 1, l.top + l.height - 1);
    };
    SetFogMaskHooks(fog);
}

// Joins neighbouring dirty cells into one copy: if cells 3, 4 and 5 of a row are dirty, one band
// of 48 pixels is copied at x 48. Clean cells are skipped.
void CopyDirtyMapCells() {
    constexpr int32_t kViewCellRows = kMapViewHeight / kDirtyCellSize; // 25
    uint32_t rowOffset = ViewRingOffset();
    for (int32_t row = 0; row < kViewCellRows; ++row) {
        const uint8_t* cells = DirtyCells + row * kDirtyColumns;
        int32_t column = 0;
        while (column < kDirtyColumns) {
            if (!cells[column]) {
                ++column;
                continue;
            }
            int32_t end = column;
            while (end < kDirtyColumns && cells[end])
                ++end;
            CopyRingBand(row * kDirtyCellSize, column * kDirtyCellSize, (end - column) * kDirtyCellSize,
                         (rowOffset + uint32_t(column * kDirtyCellSize)) % kRingBytes);
            column = end;
        }
        // Moves down by 16 ring lines. The view can begin anywhere in the ring, so the offset
        // wraps at its end.
        rowOffset = (rowOffset + uint32_t(kRingWidth) * kDirtyCellSize) % kRingBytes;
    }
}

// Both branches keep the same order: terrain, sprites, stars, fog. Stars need the finished terrain
// and sprites to find the black pixels, and the fog comes after them so that it covers them too.
// Text, drag box and order marker are drawn last, on top of the fog.
void DrawMapLayer(int32_t, int32_t, uint32_t, const LayerView*) {
    const bool fog = FogTileGrid != nullptr && ScreenBitmap.bits != nullptr;
    const FogView view = LocalFogView();
    const bool showStars = TilesetIndex == 1;
    if (MapLayerRecord().flags & kLayerDrawOnceAll) {
        if (fog) {
            ComputeScreenFog(view);
            std::memcpy(FogPrevGrid, FogSmoothGrid, kFogGridBytes);
        }
        Call(gLayerHooks.refreshAllImageRects);
        if (fog)
            InterpolateScreenFog();
        RefreshViewTiles();
        CopyRingToView();
        Call(gLayerHooks.drawSortedSprites);
        if (showStars)
            DrawParallaxLayers();
        if (fog)
            DrawFogOverlay(CurrentFogTarget(), view, true);
    } else {
        if (fog)
            RedrawChangedFog(view);
        // Uses the row range that SetSpriteRowRange last stored.
        if (gLayerHooks.redrawSpriteRows)
            gLayerHooks.redrawSpriteRows(SpriteRowFirst, SpriteRowLast);
        if (fog)
            InterpolateScreenFog();
        RefreshViewTiles();
        CopyDirtyMapCells();
        Call(gLayerHooks.drawSortedSprites);
        if (showStars)
            DrawParallaxLayersDirty();
        if (fog)
            DrawFogOverlay(CurrentFogTarget(), view, false);
    }
    Call(gLayerHooks.drawTextLines);
    Call(gLayerHooks.drawDragBox);
    Call(gLayerHooks.drawOrderMarker);
}

void SetSpriteRowRange() {
    // Rows of tiles: the 13 (or 14) the view shows and 4 more on each side.
    constexpr int32_t kMargin = 4;
    // Clamped to the map: at ViewTileY 2 the first row is 0, and at 50 on a map of 64 rows the
    // range is 46 to 63.
    SpriteRowFirst = std::max(int32_t(ViewTileY) - kMargin, 0);
    SpriteRowLast = std::min(int32_t(ViewTileY) + kRingTileRows - 1 + kMargin, int32_t(MapTileHeight) - 1);
    if (gLayerHooks.collectVisibleSprites)
        gLayerHooks.collectVisibleSprites(SpriteRowFirst, SpriteRowLast);
}

void InstallTerrainMatchHooks() {
    // Changes one entry of a copy and installs the whole table, so the other match hooks are kept.
    MatchHooks hooks = MatchHooksInUse();
    hooks.updateViewScroll = UpdateViewScroll;
    SetMatchHooks(hooks);
}
