// The tileset and the map layer: at match start the terrain loader reads the
// map's tileset files (palette, mini-tile flags, tile groups, megatiles,
// mini-tile images, creep edge frames, darkness and light tables), derives
// the per-megatile terrain flags and colour tables, prepares the colour
// cycles and sets up the map view as screen layer 5; at match end it frees
// all of it. Every index the files hold is checked against the counts of the
// files it points into when the tileset is loaded, so that drawing and the
// map reader never look past them.
#pragma once
#include "shell/gds/image.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kTilesetCount = 8;
constexpr uint32_t kLightTableCount = 7;
constexpr uint32_t kShadeTableBytes = 8192; // 32 rows of 256 remaps
constexpr uint32_t kTilesetPaletteBytes = 1024;
constexpr uint32_t kMiniTileFlagsBytes = 32; // per megatile
constexpr uint32_t kTileGroupBytes = 52;
constexpr uint32_t kMegaTileBytes = 32;

// The tileset names by TilesetIndex.
extern const char* const kTilesetNames[kTilesetCount];
// The light tables in load order: "ofire", "gfire", "bfire", "bexpl",
// "trans50", "red", "green". Each holds (rows + 1) x 256 bytes: an identity
// row, then the picture's rows.
extern const char* const kLightTableNames[kLightTableCount];
extern std::array<std::vector<uint8_t>, kLightTableCount> LightTables;
extern std::array<uint8_t, kShadeTableBytes> ShadeTable;
// Set while the lobby's preview load runs: no palette and no map layer then.
extern bool LobbyDataLoaded;

// The first and last map row whose sprites the view may show.
extern int32_t SpriteRowFirst;
extern int32_t SpriteRowLast;

// The tileset files as loaded, for InstallTileset.
struct TilesetFiles {
    const uint8_t* palette = nullptr; // ".wpe"
    uint32_t paletteSize = 0;
    const uint8_t* miniTileFlags = nullptr; // ".vf4"
    uint32_t miniTileFlagsSize = 0;
    const uint8_t* tileGroups = nullptr; // ".cv5"
    uint32_t tileGroupsSize = 0;
    const uint8_t* megaTiles = nullptr; // ".vx4"
    uint32_t megaTilesSize = 0;
    const uint8_t* images = nullptr; // ".vr4"
    uint32_t imagesSize = 0;
};
// Which file InstallTileset refused.
enum class TilesetFault : uint8_t { None, Palette, MiniTileFlags, TileGroups, MegaTiles, Images, CreepTiles };

// Checks the files against each other and installs them into the terrain
// arrays: TilesetPalette, MiniTileFlags and MegaTileFlags, TileGroups,
// MegaTiles, MiniTileImages. Refused: a size that is not whole records, no
// megatiles or images, megatile counts of ".vf4" and ".vx4" that differ, a
// group's megatile or a mini-tile reference past its file, or creep tiles
// (group 1, places 0..12) whose TileFlags bits differ; nothing is installed
// then.
TilesetFault InstallTileset(const TilesetFiles& files);
// The TileFlags bits of a megatile from its 16 mini-tile flags.
uint32_t MegaTileFlagsOf(const uint16_t* miniFlags);
// A light table from a decoded picture of any width: (rows + 1) x 256 bytes,
// the first row the identity, each picture row cut or padded (identity) to 256.
std::vector<uint8_t> BuildLightTable(const uint8_t* pixels, uint32_t width, uint32_t height);

// What the map layer's drawing asks of the sprites, the input modes and the
// text lines; null entries are skipped.
struct MapLayerHooks {
    void (*refreshAllImageRects)() = nullptr;
    void (*drawSortedSprites)() = nullptr;
    void (*redrawSpriteRows)(int32_t first, int32_t last) = nullptr;
    void (*collectVisibleSprites)(int32_t first, int32_t last) = nullptr;
    void (*drawTextLines)() = nullptr;
    void (*drawDragBox)() = nullptr;
    void (*drawOrderMarker)() = nullptr;
    void (*clearPlacement)() = nullptr; // building placement type and drag-box flag
};
// The table in use, and the setter that installs a whole one and returns
// the one it replaced.
const MapLayerHooks& MapLayerHooksInUse();
MapLayerHooks SetMapLayerHooks(const MapLayerHooks& hooks);

// At match start (and the lobby's data load), after the scenario's header:
// the terrain arrays, the tileset, palette and colour tables, the fog mask,
// the map layer, the creep layer and the star field. A missing, unreadable
// or damaged file is a fatal error naming it.
void LoadTerrain();
// Frees everything LoadTerrain set up.
void FreeTerrain();
// Places the view at the match's start position.
void InitViewPosition();
// The three stored view positions (set by InitViewPosition).
extern std::array<std::array<int32_t, 2>, 3> StoredViewPositions;
// Marks the whole map view for redraw, once.
void InvalidateMapView();
// Sets up screen layer 5 as the map view and marks the screen dirty.
void InitMapLayer();
// Screen layer 5.
_SCREENLAYER& MapLayerRecord();
// The layer's draw procedure.
void DrawMapLayer(int32_t originX, int32_t originY, uint32_t user, const LayerView* view);
// Copies the dirty 16-pixel cells of the view from the ring, in runs.
void CopyDirtyMapCells();
// The sprite rows the view shows, 4 rows of margin, kept in map tile rows.
void SetSpriteRowRange();
// Fills the match's hook for scrolling with this subsystem's routine (the
// logic frame runs the creep step and the tile refresh itself).
void InstallTerrainMatchHooks();
