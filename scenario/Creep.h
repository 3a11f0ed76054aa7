// Creep: the organic ground that the buildings of one race spread around
// themselves. On the map it is ordinary terrain, a tile of tile group 1, and
// the tile it covered is remembered so that it can come back. The layer owns
// the covered-tile map, the edge overlays of the tiles that border creep, and
// growth, placement and removal; the game side keeps the recede lists, from
// which the creep of a dead source is taken away one tile at a time, the most
// exposed tiles first.
//
// Everything that changes MapTiles or TileFlags here is simulation: it runs
// the same on every machine (the creep variant is chosen from the tile's
// position, never from a local generator). Only the displayed tiles and the
// edges follow the local player's sight.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t kCreepNeighbours = 9; // 8 around and the tile itself
constexpr uint32_t kCreepCandidateLists = 8;
constexpr uint32_t kCreepCandidatesPerList = 240;
constexpr uint32_t kCreepRecedeNodes = 1024;
constexpr uint32_t kCreepRecedeLists = 10; // 0..8 by neighbour count, 9 the free nodes
constexpr uint32_t kCreepFreeList = 9;
constexpr uint32_t kCreepHashHeads = 1024;
constexpr uint32_t kCreepSpreadHalfWidth = 320;
constexpr uint32_t kCreepSpreadHalfHeight = 200;

// Neighbour offsets in the order every walk around a tile uses; bit i of a
// neighbour mask belongs to offset i.
constexpr std::array<std::array<int32_t, 2>, kCreepNeighbours> kCreepNeighbourOffsets = {
    {{1, 1}, {0, 1}, {-1, 1}, {1, 0}, {-1, 0}, {1, -1}, {0, -1}, {-1, -1}, {0, 0}}};

// Change kinds a tile callback reports.
enum : uint32_t { kCreepAdded = 0, kCreepRemoved = 1, kCreepEdgeChanged = 2 };

// A tile's pixel rectangle, right and bottom exclusive.
struct CreepRect {
    int32_t left, top, right, bottom;
};

// What the layer tells and asks the game. Null entries: nothing is told; a
// tile shows creep when its MapTiles group is 1; no tile is hidden.
struct CreepHooks {
    uint32_t (*tileChanged)(int32_t x, int32_t y, uint32_t kind, uint16_t tile,
                            const CreepRect& rect) = nullptr;
    bool (*tileShowsCreep)(int32_t x, int32_t y) = nullptr;
    bool (*tileHidden)(int32_t x, int32_t y) = nullptr;
};

// What the game's answer to a changed tile (GameCreepHooks) asks of the
// local display above the simulation: whether the local view shows a tile
// now, and a map rectangle (pixels) to redraw. The drawing floor installs
// them; unset, no tile is shown and nothing is redrawn.
struct CreepDisplayHooks {
    bool (*tileSeenLocally)(uint32_t tileIndex) = nullptr;
    void (*redrawMapRect)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
};
const CreepDisplayHooks& CreepDisplayHooksInUse();
CreepDisplayHooks SetCreepDisplayHooks(const CreepDisplayHooks& hooks);

// A creep source as the coverage test sees it.
struct CreepSource {
    uint16_t type = 0;
    int32_t x = 0, y = 0;
    bool completed = false;
};
// The creep sources (buildings on the map of the creep race) whose position
// lies in a pixel box; filled in by the unit code. Null: there are none.
using CreepSourceQuery = uint32_t (*)(const CreepRect& box, CreepSource* out, uint32_t capacity);
extern CreepSourceQuery CreepSourcesInBox;
// The placement footprint of a unit type in pixels (width, height); filled in
// by the unit code. Null: 32 x 32.
extern void (*CreepUnitFootprint)(uint16_t type, uint32_t& width, uint32_t& height);

// Fills both from the unit pool and the unit type table.
void InstallUnitCreepSources();
// QueueCreepRecedeAt and CancelCreepRecede for a unit: its type, sprite
// position and completed bit.
struct CUnit;
uint32_t QueueCreepRecede(const CUnit& unit);
void CancelCreepRecedeOf(const CUnit& unit);

// The edge frame numbers (0 none, n = frame n - 1 of the edge frames), a tile
// each; the covered-tile map beside it is one of the terrain arrays
// (CreepOriginalTileMap, state/Terrain.h).
extern std::vector<uint8_t> CreepEdgeMap;
// The tileset's edge frames (a run-length ".grp"), checked at load; empty
// when none were given.
extern std::vector<uint8_t> CreepEdgeFrames;
extern std::array<uint8_t, 512> CreepEdgeShapes;
extern std::array<uint8_t, 128> CreepEdgeFrameOfShape;

// The recede state: a fixed pool of nodes in lists by creep-neighbour count
// and in hash chains by tile. Links are node indices, kNoCreepNode for none.
constexpr uint16_t kNoCreepNode = 0xFFFF;
struct TCREEPNODE {
    uint16_t listNext = kNoCreepNode, listPrev = kNoCreepNode;
    uint16_t hashNext = kNoCreepNode, hashPrev = kNoCreepNode;
    uint8_t x = 0, y = 0, list = 0;
};
struct CreepRecedeState {
    std::array<uint16_t, kCreepRecedeLists> heads{};
    std::array<uint16_t, kCreepRecedeLists> counts{};
    std::array<uint16_t, kCreepHashHeads> hashHeads{};
    std::array<TCREEPNODE, kCreepRecedeNodes> nodes{};
    uint32_t countdown = 0;
};
extern CreepRecedeState CreepRecedeLists;
extern uint32_t RecedeRetryDelay;

// The game's hooks: the displayed tile and TileFlags follow a changed tile
// (walkability as at map load, the creep bit where the local player sees
// it), the recede classes of its neighbours are kept; a tile shows creep by
// its TileFlags bit; a tile the local player does not see is hidden.
CreepHooks GameCreepHooks();
// Sets up the layer for a map: hooks, size, zeroed maps and the edge frames
// (a checked run-length ".grp" image whose frames fit in one tile; false
// when the frames are damaged, the layer then has no edge frames).
bool InitCreep(const CreepHooks& hooks, uint32_t width, uint32_t height, const uint8_t* frames,
               uint32_t frameBytes);
// Builds CreepEdgeShapes and CreepEdgeFrameOfShape.
void BuildCreepEdgeTables();

// Whether a unit type spreads creep; types 131 and 143 only with `flag`.
bool UnitTypeSpreadsCreep(uint16_t type, bool flag);
// Tile box (inclusive, cut to the map) of a source: its spread area for a
// spreading type (returns true), else its footprint (false).
struct CreepTileBox {
    int32_t left, top, right, bottom;
};
bool CreepAreaBounds(CreepTileBox& box, bool flag, uint16_t type, int32_t x, int32_t y);
// Whether a tile's centre lies in the spread ellipse of a source at (x, y).
bool InCreepEllipse(int32_t x, int32_t y, int32_t tileX, int32_t tileY);

// The tile callbacks of ChangeCreepTile: (covered entry, edge byte, kind out,
// map tile, value, tile x, tile y) -> 0 for no change.
using CreepTileCallback = uint32_t (*)(uint16_t& covered, uint8_t& edge, uint32_t& kind, uint16_t& tile,
                                       uint32_t value, int32_t x, int32_t y);
uint32_t AddCreepCallback(uint16_t& covered, uint8_t& edge, uint32_t& kind, uint16_t& tile, uint32_t value,
                          int32_t x, int32_t y);
uint32_t RemoveCreepCallback(uint16_t& covered, uint8_t& edge, uint32_t& kind, uint16_t& tile, uint32_t value,
                             int32_t x, int32_t y);
uint32_t SetCreepEdgeCallback(uint16_t& covered, uint8_t& edge, uint32_t& kind, uint16_t& tile,
                              uint32_t value, int32_t x, int32_t y);
// The one way creep changes a tile; the tile-changed hook's result, or 0.
uint32_t ChangeCreepTile(int32_t x, int32_t y, CreepTileCallback callback, uint32_t value);
// The creep variant (0..12) of a tile: a fixed function of its position.
uint32_t CreepVariantAt(int32_t x, int32_t y);

// The edge byte of a tile from its neighbours that show creep (nothing for a
// tile that shows creep itself), and the same for its eight neighbours.
void UpdateCreepEdge(int32_t x, int32_t y);
void UpdateCreepEdgesAround(int32_t x, int32_t y);
// Creep tiles (MapTiles group 1) among the 8 neighbours inside the map.
uint32_t CreepNeighbourClass(int32_t x, int32_t y);

// 1 one tile added, 0 no candidate, 2 no candidate but an occupied tile was skipped.
uint32_t GrowCreepStep(int32_t y, uint16_t type, int32_t x);
void PlaceCreepUnderBuilding(uint16_t type, int32_t x, int32_t y);
// Creep on one tile laid round a new building: true when the layer's change
// hook reports the tile changed; otherwise its edges are brought up to date.
bool SpreadCreepToTile(int32_t x, int32_t y);
// Removes at once the creep of a source's area that no other source covers.
void RemoveCreepAround(int32_t y, uint16_t type, int32_t x);
bool IsTileInCreepRange(uint16_t type, int32_t x, int32_t y, int32_t tileX, int32_t tileY, bool completed);
bool AnyCreepSourceCovers(int32_t tileX, int32_t tileY);

// The recede lists.
void InitCreepRecede();
// Queues the creep of a removed source; 0 when the nodes ran out.
uint32_t QueueCreepRecedeAt(bool completed, int32_t x, int32_t y, uint16_t type);
uint32_t QueueRecedeTile(int32_t y, int32_t x);
// Takes a new source's area off the recede lists.
void CancelCreepRecede(bool completed, int32_t x, int32_t y, uint16_t type);
// One recession step (once per logic frame).
void CreepRecedeStep();

// The two creep maps as a saved game stores them whole: the edge bytes
// (width x height) and the covered tiles (twice that), or null before a map.
const uint8_t* GetCreepByteMap(uint32_t& size);
const uint8_t* GetCreepOriginalTiles(uint32_t& size);
// Restores both from a saved game; false (nothing changed) when a size is not
// the map's, an edge byte names no frame, or a covered tile's group lies past
// the tileset's groups.
bool RestoreCreepMaps(const uint8_t* edges, uint32_t edgeBytes, const uint8_t* covered,
                      uint32_t coveredBytes);

// The recede state as four compressed blocks, links as 1-based indices.
uint32_t SaveCreepLists(FILE* file);
// Reads it back; 0 (lists emptied) when a block fails or any link, list
// index, count or tile does not fit together.
uint32_t LoadCreepLists(FILE* file);
// The state's saved image and its check, for tests and the loader.
std::vector<uint8_t> CreepListsImage();
bool CreepListsFromImage(const std::vector<uint8_t>& image);
