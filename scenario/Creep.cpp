// Creep growth, placement and removal, the edge overlays, and the recede
// lists with their saved form.
#include "scenario/Creep.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KHooks.h"
#include "shell/grpfile.h"
#include "state/CompressedBlock.h"
#include "state/GameRandom.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>

// Keeps creep on the tile map: grows it tile by tile, lays it under buildings, removes it at once
// or lets it recede slowly. Single-tile changes go through ChangeCreepTile, where a callback edits
// the tile and the tileChanged hook then brings flags and display into line. Tiles due to recede
// wait in CreepRecedeLists, sorted by their number of creep neighbours, and CreepRecedeStep takes
// them from the lowest filled list. InitCreep has to set the map size and hooks, and
// InitCreepRecede the free list, before the rest is used. The last part packs the lists into a
// byte image and checks it when loading.
CreepSourceQuery CreepSourcesInBox = nullptr;
void (*CreepUnitFootprint)(uint16_t type, uint32_t& width, uint32_t& height) = nullptr;
std::vector<uint8_t> CreepEdgeMap;
std::vector<uint8_t> CreepEdgeFrames;
std::array<uint8_t, 512> CreepEdgeShapes{};
std::array<uint8_t, 128> CreepEdgeFrameOfShape{};
CreepRecedeState CreepRecedeLists;
uint32_t RecedeRetryDelay = 0;

namespace {

constexpr uint8_t kRandomCreepGrowth = 0x2E;
constexpr uint8_t kRandomCreepRecede = 0x2F;
constexpr uint32_t kCreepSourceCapacity = 1700;
constexpr uint16_t kTypeRecedesOverBuildings = 149;
// Indexed by the number of free nodes / 128: the fewer are free, the shorter the pause between two
// removals, so a long queue drains faster.
constexpr std::array<uint8_t, 9> kRecedeCountdowns = {1, 3, 5, 6, 7, 8, 9, 9, 9};
// Four links of 4 bytes each, then x, y, the list and one filler byte: 16 + 4 = 20.
constexpr uint32_t kSavedNodeBytes = 20;

CreepHooks gHooks;
int32_t Width = 0;
int32_t Height = 0;
bool TablesBuilt = false;

struct Candidate {
    int32_t x, y;
};
std::array<std::array<Candidate, kCreepCandidatesPerList>, kCreepCandidateLists> Candidates;
std::array<uint32_t, kCreepCandidateLists> CandidateCounts;
// Scratch space that each AnyCreepSourceCovers call fills anew; nothing in it outlives the call.
std::array<CreepSource, kCreepSourceCapacity> Sources;

bool Inside(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < Width && y < Height;
}
// Has no range check: x and y must already be on the map, or the index names another tile or runs
// past the arrays.
uint32_t IndexOf(int32_t x, int32_t y) {
    return uint32_t(y) * uint32_t(Width) + uint32_t(x);
}
bool IsCreepTile(int32_t x, int32_t y) {
    // A tile value holds its group in bits 4 to 14 and the variant in the low four bits, so
    // kCreepTileGroup * 16 + variant passes this test for variants 0 to 15.
    return ((MapTiles[IndexOf(x, y)] >> 4) & 0x7FF) == kCreepTileGroup;
}

// Edges follow the creep on display, which can lag behind MapTiles; growth and recede use
// IsCreepTile instead.
bool ShowsCreep(int32_t x, int32_t y) {
    return gHooks.tileShowsCreep ? gHooks.tileShowsCreep(x, y) : IsCreepTile(x, y);
}
bool Hidden(int32_t x, int32_t y) {
    return gHooks.tileHidden && gHooks.tileHidden(x, y);
}

// The tiles creep never grows onto: partly walkable, or marked (as is the
// tile above such a tile).
bool ExcludedFromCreep(int32_t x, int32_t y) {
    if (TileFlags[IndexOf(x, y)] & (kTilePartlyWalkable | kTileBottomEdge))
        return true;
    return y + 1 < Height && (TileFlags[IndexOf(x, y + 1)] & kTileBottomEdge);
}

// A box wholly off the map comes out with right below left or bottom below top, so the inclusive
// loops over it do nothing.
CreepTileBox CutToMap(CreepTileBox box) {
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, Width - 1);
    box.bottom = std::min(box.bottom, Height - 1);
    return box;
}

// Gives the tiles under a unit centred on a pixel position, both ends included. A 128 by 96 unit
// at (320, 240) covers columns 10 - 2 = 8 to 11 and rows 7 - 1 = 6 to 8. Without the footprint
// hook it is one tile.
CreepTileBox FootprintBox(uint16_t type, int32_t x, int32_t y) {
    uint32_t width = 32, height = 32;
    if (CreepUnitFootprint)
        CreepUnitFootprint(type, width, height);
    CreepTileBox box;
    box.left = x / 32 - int32_t(width / 64);
    box.right = box.left + int32_t(width / 32) - 1;
    box.top = y / 32 - int32_t(height / 64);
    box.bottom = box.top + int32_t(height / 32) - 1;
    return CutToMap(box);
}

void UpdateEdgesUnlessHidden(int32_t x, int32_t y) {
    // Tests the changed tile alone; its neighbours are not tested one by one.
    if (!Hidden(x, y))
        UpdateCreepEdgesAround(x, y);
}

// Recede list and hash chain links.
uint32_t HashOf(int32_t x, int32_t y) {
    // The mask works as a remainder only while kCreepHashHeads is a power of two. Tile (3, 2)
    // gives 2 * 17 + 3 = 37 before masking.
    return uint32_t(y * 17 + x) & (kCreepHashHeads - 1);
}

// A node's pair of links in one of its two chains (its list or its hash
// chain) and the head the chain begins at.
struct ChainLinks {
    uint16_t TCREEPNODE::*next;
    uint16_t TCREEPNODE::*prev;
};
constexpr ChainLinks kListLinks{&TCREEPNODE::listNext, &TCREEPNODE::listPrev};
constexpr ChainLinks kHashLinks{&TCREEPNODE::hashNext, &TCREEPNODE::hashPrev};

// The head passed in must belong to the chain the node is on, because it is rewritten when the
// node has no predecessor. A wrong head would cut off another chain.
void ChainUnlink(uint16_t n, ChainLinks links, uint16_t& head) {
    std::array<TCREEPNODE, kCreepRecedeNodes>& nodes = CreepRecedeLists.nodes;
    TCREEPNODE& node = nodes[n];
    if (node.*links.prev != kNoCreepNode)
        nodes[node.*links.prev].*links.next = node.*links.next;
    else
        head = node.*links.next;
    if (node.*links.next != kNoCreepNode)
        nodes[node.*links.next].*links.prev = node.*links.prev;
    node.*links.next = node.*links.prev = kNoCreepNode;
}

// Adds at the front, so a chain runs from the newest node to the oldest. The node must be off this
// chain already, since both its links are overwritten.
void ChainPush(uint16_t n, ChainLinks links, uint16_t& head) {
    std::array<TCREEPNODE, kCreepRecedeNodes>& nodes = CreepRecedeLists.nodes;
    TCREEPNODE& node = nodes[n];
    node.*links.prev = kNoCreepNode;
    node.*links.next = head;
    if (head != kNoCreepNode)
        nodes[head].*links.prev = n;
    head = n;
}

void ListUnlink(uint16_t n) {
    // The list is read from the node itself, so this must run before ListPush writes a new one;
    // otherwise the wrong head and count would change.
    const uint8_t list = CreepRecedeLists.nodes[n].list;
    ChainUnlink(n, kListLinks, CreepRecedeLists.heads[list]);
    --CreepRecedeLists.counts[list];
}

void ListPush(uint16_t n, uint8_t list) {
    CreepRecedeLists.nodes[n].list = list;
    ChainPush(n, kListLinks, CreepRecedeLists.heads[list]);
    ++CreepRecedeLists.counts[list];
}

// The chain is found from the node's tile, so x and y must be set before HashPush and stay the
// same until HashUnlink.
uint16_t& HashHeadOf(uint16_t n) {
    const TCREEPNODE& node = CreepRecedeLists.nodes[n];
    return CreepRecedeLists.hashHeads[HashOf(node.x, node.y)];
}

void HashUnlink(uint16_t n) {
    ChainUnlink(n, kHashLinks, HashHeadOf(n));
}

void HashPush(uint16_t n) {
    ChainPush(n, kHashLinks, HashHeadOf(n));
}

uint16_t FindQueuedNode(int32_t x, int32_t y) {
    const CreepRecedeState& s = CreepRecedeLists;
    for (uint16_t n = s.hashHeads[HashOf(x, y)]; n != kNoCreepNode; n = s.nodes[n].hashNext)
        if (s.nodes[n].x == x && s.nodes[n].y == y)
            return n;
    return kNoCreepNode;
}

// Takes a queued node off its list and chain, back to the free list.
void ReleaseNode(uint16_t n) {
    const TCREEPNODE& node = CreepRecedeLists.nodes[n];
    TileFlags[IndexOf(node.x, node.y)] &= ~kTileCreepReceding;
    ListUnlink(n);
    HashUnlink(n);
    ListPush(n, kCreepFreeList);
}

// A change at one tile alters the creep count of the tiles around it, so queued neighbours may
// belong in another list. Their hash chains depend on position alone and stay as they are.
void ReclassNeighbours(int32_t x, int32_t y) {
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t nx = x + kCreepNeighbourOffsets[i][0], ny = y + kCreepNeighbourOffsets[i][1];
        if (!Inside(nx, ny) || !IsCreepTile(nx, ny) || !(TileFlags[IndexOf(nx, ny)] & kTileCreepReceding))
            continue;
        const uint16_t n = FindQueuedNode(nx, ny);
        if (n == kNoCreepNode)
            continue;
        const uint8_t c = uint8_t(CreepNeighbourClass(nx, ny));
        if (c != CreepRecedeLists.nodes[n].list) {
            ListUnlink(n);
            ListPush(n, c);
        }
    }
}

CreepDisplayHooks gDisplay;

bool IsTileSeenLocally(uint32_t tileIndex) {
    return gDisplay.tileSeenLocally && gDisplay.tileSeenLocally(tileIndex);
}

void RedrawMapRect(const CreepRect& rect) {
    KCallHook(gDisplay, &CreepDisplayHooks::redrawMapRect, rect.left, rect.top, rect.right, rect.bottom);
}

// The game's answer to a changed tile: the displayed tile where the local
// player sees it, the walkability bits as at map load, the recede classes.
uint32_t OnCreepTileChanged(int32_t x, int32_t y, uint32_t kind, uint16_t tile, const CreepRect& rect) {
    const uint32_t i = IndexOf(x, y);
    // An edge change alters the displayed value alone; walkability and recede classes do not
    // depend on it.
    if (kind == kCreepEdgeChanged) {
        MegaTileMap[i] |= 0x8000;
        RedrawMapRect(rect);
        return 1;
    }
    // A tile out of sight keeps its old picture and its kTileCreep bit. That bit therefore says
    // what is on display, while MapTiles holds the real tile.
    if (IsTileSeenLocally(i)) {
        MegaTileMap[i] = uint16_t(MegaTileOfTile(tile) & 0x7FFF);
        if (kind == kCreepAdded)
            TileFlags[i] |= kTileCreep;
        else
            TileFlags[i] &= ~kTileCreep;
        RedrawMapRect(rect);
    }
    constexpr uint32_t kWalkBits = kTileWalkable | kTileUnwalkable | kTileSharedCreep;
    const uint16_t mega = MegaTileOfTile(tile) & 0x7FFF;
    const uint32_t group = (tile >> 4) & 0x7FF;
    const uint32_t megaFlags = mega < MegaTileFlags.size() ? MegaTileFlags[mega] : 0;
    const uint32_t groupFlags = group < TileGroups.size() ? TileGroups[group].words[kTileGroupFlagsWord] : 0;
    // The group's flags go into the upper half beside the mega tile's, with bits 0 and 2 dropped
    // first: a group value of 7 becomes 2 and adds 0x20000 before the walk mask.
    uint32_t bits = (megaFlags | uint32_t(groupFlags & ~0x5u) << 16) & kWalkBits;
    // Walkable wins where both bits are set, and a tile with none of the three bits counts as
    // unwalkable, so no tile is left without a state.
    if (bits & kTileWalkable)
        bits &= ~kTileUnwalkable;
    if (!bits)
        bits = kTileUnwalkable;
    TileFlags[i] = (TileFlags[i] & ~kWalkBits) | bits;
    // Relies on MapTiles already holding the new tile, since the neighbour counts read it;
    // ChangeCreepTile runs its callback before this hook.
    ReclassNeighbours(x, y);
    return 1;
}

bool GameShowsCreep(int32_t x, int32_t y) {
    return (TileFlags[IndexOf(x, y)] & kTileCreep) != 0;
}

} // namespace

const CreepDisplayHooks& CreepDisplayHooksInUse() {
    return gDisplay;
}

CreepDisplayHooks SetCreepDisplayHooks(const CreepDisplayHooks& hooks) {
    return KReplaceHooks(gDisplay, hooks);
}

CreepHooks GameCreepHooks() {
    CreepHooks hooks;
    hooks.tileChanged = OnCreepTileChanged;
    hooks.tileShowsCreep = GameShowsCreep;
    // With no tileSeenLocally hook set, every tile counts as hidden here and the edges are not
    // refreshed.
    hooks.tileHidden = [](int32_t x, int32_t y) { return !IsTileSeenLocally(IndexOf(x, y)); };
    return hooks;
}

// Turns each 9-bit mask of neighbours showing creep into a 7-bit shape, then numbers the shapes
// that occur without gaps, so the edge graphics need frames for those alone. Mask 0x18 sets 0x09
// and 0x24, which make 0x2D; that holds both 0x01 and 0x20, so 0x40 joins and the shape is 0x6D.
void BuildCreepEdgeTables() {
    std::array<bool, 128> occurs{};
    for (uint32_t m = 0; m < 512; ++m) {
        uint8_t shape = 0;
        // Bit 8 overrides the other eight: whatever they say, the shape is 127.
        if (m & 0x100) {
            shape = 127;
        } else {
            if (m & 0x10)
                shape |= 0x09;
            if (m & 0x08)
                shape |= 0x24;
            if (m & 0x40)
                shape |= 0x02;
            if (m & 0x02)
                shape |= 0x10;
            // Pairs of bits are tested as a whole: mask 0x40 alone gives shape 0x02, and 0xC0
            // gives 0x03.
            if ((m & 0xC0) == 0xC0)
                shape |= 0x01;
            if ((m & 0x60) == 0x60)
                shape |= 0x04;
            if ((m & 0x06) == 0x06)
                shape |= 0x08;
            if ((m & 0x03) == 0x03)
                shape |= 0x20;
            if ((shape & 0x21) == 0x21 || (shape & 0x0C) == 0x0C)
                shape |= 0x40;
        }
        CreepEdgeShapes[m] = shape;
        occurs[shape] = true;
    }
    uint8_t below = 0;
    for (uint32_t j = 0; j < 128; ++j) {
        // A shape's frame is the number of occurring shapes below it. Shape 0 gets frame 0; shape
        // 1 does not occur, so shape 2 gets frame 1 and shape 3 frame 2. Shapes that do not occur
        // are given 0.
        CreepEdgeFrameOfShape[j] = occurs[j] ? below : 0;
        if (occurs[j])
            ++below;
    }
}

// False means the edge graphics were missing or failed a check, and CreepEdgeFrames is then empty.
// Hooks, map size and the cleared tile maps are set by that point all the same.
bool InitCreep(const CreepHooks& hooks, uint32_t width, uint32_t height, const uint8_t* frames,
               uint32_t frameBytes) {
    KAVEL_ASSERT(width <= kMaxMapTileSide && height <= kMaxMapTileSide);
    if (!TablesBuilt) {
        BuildCreepEdgeTables();
        TablesBuilt = true;
    }
    gHooks = hooks;
    Width = int32_t(width);
    Height = int32_t(height);
    CreepOriginalTileMap.assign(size_t(width) * height, 0);
    CreepEdgeMap.assign(size_t(width) * height, 0);
    CreepEdgeFrames.clear();
    if (!frames || !GrpCheck(frames, frameBytes, GrpKind::RunLength))
        return false;
    _GRPHEAD head{};
    GrpReadHeader(frames, frameBytes, head);
    for (uint32_t n = 0; n < (head.frameCount & kGrpCountMask); ++n) {
        const _GRPFRAME f = GrpFrameEntry(frames, n);
        if (uint32_t(f.x) + GrpEntryWidth(f) > kTilePixels || uint32_t(f.y) + f.height > kTilePixels)
            return false; // an edge frame is drawn inside one tile
    }
    CreepEdgeFrames.assign(frames, frames + frameBytes);
    return true;
}

bool UnitTypeSpreadsCreep(uint16_t type, bool flag) {
    switch (type) {
        case 132:
        case 133:
        case 144:
        case 146:
            return true;
        case 131:
        case 143:
            // These two spread only with the flag set. The range and recede calls pass the unit's
            // completed state for it, while growth and immediate removal pass true.
            return flag;
        default:
            return false;
    }
}

// The result says how to read the box: true means a bounding box that InCreepEllipse still has to
// narrow, false the unit's exact footprint. Either way the box is cut to the map.
bool CreepAreaBounds(CreepTileBox& box, bool flag, uint16_t type, int32_t x, int32_t y) {
    if (!UnitTypeSpreadsCreep(type, flag)) {
        box = FootprintBox(type, x, y);
        return false;
    }
    box = CutToMap({(x - int32_t(kCreepSpreadHalfWidth)) / 32, (y - int32_t(kCreepSpreadHalfHeight)) / 32,
                    (x + int32_t(kCreepSpreadHalfWidth)) / 32, (y + int32_t(kCreepSpreadHalfHeight)) / 32});
    return true;
}

bool InCreepEllipse(int32_t x, int32_t y, int32_t tileX, int32_t tileY) {
    const int64_t dx = int64_t(tileX) * 32 + 16 - x, dy = int64_t(tileY) * 32 + 16 - y;
    // An ellipse with half axes of 320 and 200 pixels, measured to the tile's centre: 100 * 320 *
    // 320 and 256 * 200 * 200 are both 10240000. For a unit at x 320 and level with the tile's
    // centre, column 19 (dx 304) is inside and column 20 (dx 336) outside. 64-bit terms keep the
    // squares from overflowing.
    return 100 * dx * dx + 256 * dy * dy <= 10240000;
}

// Depends on the position alone, so laying creep on a tile again gives the same variant and uses
// up no game random number.
uint32_t CreepVariantAt(int32_t x, int32_t y) {
    // Two draws of a fixed mix of the position: the common variants 0..5 in
    // 96 of 100 tiles, the rare 6..12 in the rest.
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const uint32_t first = h % 100, second = (h / 100) & 0xFFFF;
    // With first 50 and second 20 the variant is 20 % 6 = 2; with first 2 it is 20 % 7 + 6 = 12.
    return first > 3 ? second % 6 : second % 7 + 6;
}

uint32_t AddCreepCallback(uint16_t& covered, uint8_t&, uint32_t& kind, uint16_t& tile, uint32_t, int32_t x,
                          int32_t y) {
    // Zero stands for "nothing saved". Adding creep over creep must keep the first saved tile, or
    // a later removal would put creep back instead of the ground.
    if (covered == 0)
        covered = tile;
    tile = uint16_t(kCreepTileGroup * 16 + CreepVariantAt(x, y));
    kind = kCreepAdded;
    return 1;
}

uint32_t RemoveCreepCallback(uint16_t& covered, uint8_t&, uint32_t& kind, uint16_t& tile, uint32_t, int32_t,
                             int32_t) {
    // With no ground saved there is nothing to put back; the 0 makes ChangeCreepTile return before
    // the hook runs.
    if (covered == 0)
        return 0;
    tile = covered;
    // Emptied so that the next creep laid here saves the ground again.
    covered = 0;
    kind = kCreepRemoved;
    return 1;
}

uint32_t SetCreepEdgeCallback(uint16_t&, uint8_t& edge, uint32_t& kind, uint16_t&, uint32_t value, int32_t,
                              int32_t) {
    // The mask holds the index within the 512 shapes.
    edge = CreepEdgeFrameOfShape[CreepEdgeShapes[value & 0x1FF]];
    kind = kCreepEdgeChanged;
    return 1;
}

// The callback edits the maps in place through references, and the hook is then told the kind and
// the new tile. A result of 0 can mean off the map, refused by the callback, or no tileChanged
// hook; in the last case the callback's edit has already been made.
uint32_t ChangeCreepTile(int32_t x, int32_t y, CreepTileCallback callback, uint32_t value) {
    if (!Inside(x, y))
        return 0;
    const uint32_t i = IndexOf(x, y);
    uint32_t kind = 0;
    if (!callback(CreepOriginalTileMap[i], CreepEdgeMap[i], kind, MapTiles[i], value, x, y))
        return 0;
    if (!gHooks.tileChanged)
        return 0;
    const CreepRect rect{x * 32, y * 32, x * 32 + 32, y * 32 + 32};
    return gHooks.tileChanged(x, y, kind, MapTiles[i], rect);
}

void UpdateCreepEdge(int32_t x, int32_t y) {
    // A tile that shows creep itself gets no edge; its stored edge value is left as it was.
    if (!Inside(x, y) || ShowsCreep(x, y))
        return;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kCreepNeighbours; ++i) {
        const int32_t nx = x + kCreepNeighbourOffsets[i][0], ny = y + kCreepNeighbourOffsets[i][1];
        // Bit i stands for neighbour i, and places off the map count as bare. Creep shown at
        // neighbours 3 and 4 alone gives mask 0x18.
        if (Inside(nx, ny) && ShowsCreep(nx, ny))
            mask |= 1u << i;
    }
    ChangeCreepTile(x, y, SetCreepEdgeCallback, mask);
}

void UpdateCreepEdgesAround(int32_t x, int32_t y) {
    for (const auto& offset : kCreepNeighbourOffsets)
        UpdateCreepEdge(x + offset[0], y + offset[1]);
}

// Counts 0 to 8 over the first eight offsets, with places off the map counting as bare. It reads
// the real tiles, so the answer does not depend on what the local player sees.
uint32_t CreepNeighbourClass(int32_t x, int32_t y) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t nx = x + kCreepNeighbourOffsets[i][0], ny = y + kCreepNeighbourOffsets[i][1];
        if (Inside(nx, ny) && IsCreepTile(nx, ny))
            ++count;
    }
    return count;
}

// Grows at most one tile around the unit and returns 1 if it did. Otherwise it returns 2 when an
// occupied tile in the box was passed over, or 0 when there was none. Mind the parameter order: y,
// type, x.
uint32_t GrowCreepStep(int32_t y, uint16_t type, int32_t x) {
    CreepTileBox box;
    const bool spreading = CreepAreaBounds(box, true, type, x, y);
    CandidateCounts.fill(0);
    uint32_t nothing = 0;
    for (int32_t ty = box.top; ty <= box.bottom; ++ty) {
        for (int32_t tx = box.left; tx <= box.right; ++tx) {
            if (IsCreepTile(tx, ty) || ExcludedFromCreep(tx, ty))
                continue;
            if (TileFlags[IndexOf(tx, ty)] & kTileOccupied) {
                nothing = 2;
                continue;
            }
            const uint32_t c = CreepNeighbourClass(tx, ty);
            // Creep grows only next to creep, so a tile without a creep neighbour has to wait.
            // Classes 1 and up are stored at index c - 1.
            if (c == 0 || (spreading && !InCreepEllipse(x, y, tx, ty)))
                continue;
            uint32_t& count = CandidateCounts[c - 1];
            // Once a list is full, later tiles are left out of this step; the scan goes row by
            // row, so those are the lower ones.
            if (count < kCreepCandidatesPerList)
                Candidates[c - 1][count++] = {tx, ty};
        }
    }
    // Starts with the tiles that have the most creep neighbours, so gaps fill before the border
    // moves outward.
    for (uint32_t c = kCreepCandidateLists; c >= 1; --c) {
        const uint32_t count = CandidateCounts[c - 1];
        if (count == 0)
            continue;
        const uint32_t r = GameRandom(kRandomCreepGrowth); // 0 while the generator is off
        // A draw of 1000 with 7 candidates picks 62 % 7 = 6, the last one. There is one draw per
        // grown tile and none without a candidate; changing that would shift the generator for
        // whatever draws next.
        const Candidate pick = Candidates[c - 1][(r / 16) % count];
        ChangeCreepTile(pick.x, pick.y, AddCreepCallback, 0);
        UpdateEdgesUnlessHidden(pick.x, pick.y);
        return 1;
    }
    return nothing;
}

void PlaceCreepUnderBuilding(uint16_t type, int32_t x, int32_t y) {
    // The footprint is laid first, occupied or not, because the growth below needs creep to start
    // from.
    const CreepTileBox box = FootprintBox(type, x, y);
    for (int32_t ty = box.top; ty <= box.bottom; ++ty)
        for (int32_t tx = box.left; tx <= box.right; ++tx) {
            if (ExcludedFromCreep(tx, ty))
                continue;
            ChangeCreepTile(tx, ty, AddCreepCallback, 0);
            UpdateEdgesUnlessHidden(tx, ty);
        }
    // Ends because each step that returns 1 turns another tile of a limited box into creep. A
    // result of 2 stops it too, so occupied tiles outside the footprint stay bare.
    while (GrowCreepStep(y, type, x) == 1) {
    }
}

bool SpreadCreepToTile(int32_t x, int32_t y) {
    if (ChangeCreepTile(x, y, AddCreepCallback, 0))
        return true;
    UpdateEdgesUnlessHidden(x, y);
    return false;
}

bool IsTileInCreepRange(uint16_t type, int32_t x, int32_t y, int32_t tileX, int32_t tileY, bool completed) {
    CreepTileBox box;
    const bool spreading = CreepAreaBounds(box, completed, type, x, y);
    if (tileX < box.left || tileX > box.right || tileY < box.top || tileY > box.bottom)
        return false;
    return !spreading || InCreepEllipse(x, y, tileX, tileY);
}

bool AnyCreepSourceCovers(int32_t tileX, int32_t tileY) {
    // With no query set nothing counts as covered, and removal and recede then take every creep
    // tile they would otherwise check.
    if (!CreepSourcesInBox)
        return false;
    const int32_t cx = tileX * 32 + 16, cy = tileY * 32 + 16;
    // Reaches 640 by 400 pixels each way, twice the half axes of the spread ellipse; the exact
    // test per source follows below.
    const CreepRect box{std::max(cx - 640, 0), std::max(cy - 400, 0), std::min(cx + 640, Width * 32),
                        std::min(cy + 400, Height * 32)};
    const uint32_t count =
        std::min(CreepSourcesInBox(box, Sources.data(), kCreepSourceCapacity), kCreepSourceCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const CreepSource& s = Sources[i];
        if (IsTileInCreepRange(s.type, s.x, s.y, tileX, tileY, s.completed))
            return true;
    }
    return false;
}

void RemoveCreepAround(int32_t y, uint16_t type, int32_t x) {
    CreepTileBox box;
    const bool spreading = CreepAreaBounds(box, true, type, x, y);
    for (int32_t ty = box.top; ty <= box.bottom; ++ty)
        for (int32_t tx = box.left; tx <= box.right; ++tx) {
            if (!IsCreepTile(tx, ty) || (spreading && !InCreepEllipse(x, y, tx, ty)))
                continue;
            // Creep that another source reaches stays. The unit being removed must no longer be
            // reported by CreepSourcesInBox, or its own area would count as covered.
            if (AnyCreepSourceCovers(tx, ty))
                continue;
            ChangeCreepTile(tx, ty, RemoveCreepCallback, 0);
            UpdateEdgesUnlessHidden(tx, ty);
        }
}

// The pointer leads into the live vector, so it goes stale when InitCreep or RestoreCreepMaps
// assigns the map anew.
const uint8_t* GetCreepByteMap(uint32_t& size) {
    size = uint32_t(CreepEdgeMap.size());
    return CreepEdgeMap.empty() ? nullptr : CreepEdgeMap.data();
}

const uint8_t* GetCreepOriginalTiles(uint32_t& size) {
    size = uint32_t(CreepOriginalTileMap.size() * 2);
    return CreepOriginalTileMap.empty() ? nullptr
                                        : reinterpret_cast<const uint8_t*>(CreepOriginalTileMap.data());
}

bool RestoreCreepMaps(const uint8_t* edges, uint32_t edgeBytes, const uint8_t* covered,
                      uint32_t coveredBytes) {
    // The sizes must match the map InitCreep set up: one edge byte and two covered bytes per tile.
    const size_t tiles = size_t(std::max(Width, 0)) * size_t(std::max(Height, 0));
    if (!edges || !covered || edgeBytes != tiles || coveredBytes != tiles * 2)
        return false;
    _GRPHEAD head{};
    const uint32_t frames = GrpReadHeader(CreepEdgeFrames.data(), uint32_t(CreepEdgeFrames.size()), head)
                                ? uint32_t(head.frameCount & kGrpCountMask)
                                : 0;
    // Decoded to one side first, so a bad entry halfway through leaves both live maps as they
    // were.
    std::vector<uint16_t> original(tiles);
    KByteReader r(covered, coveredBytes);
    for (size_t i = 0; i < tiles; ++i) {
        r.ReadU16(original[i]);
        if (edges[i] > frames || ((original[i] >> 4) & 0x7FF) >= TileGroups.size())
            return false;
    }
    CreepEdgeMap.assign(edges, edges + edgeBytes);
    CreepOriginalTileMap = std::move(original);
    return true;
}

void InitCreepRecede() {
    CreepRecedeState& s = CreepRecedeLists;
    s = CreepRecedeState{};
    s.heads.fill(kNoCreepNode);
    s.hashHeads.fill(kNoCreepNode);
    // Links the whole pool into the free list in index order: node 0 is the head, and the last
    // node ends the chain.
    for (uint16_t n = 0; n < kCreepRecedeNodes; ++n) {
        s.nodes[n] = TCREEPNODE{};
        s.nodes[n].list = kCreepFreeList;
        s.nodes[n].listPrev = n == 0 ? kNoCreepNode : uint16_t(n - 1);
        s.nodes[n].listNext = n + 1 == kCreepRecedeNodes ? kNoCreepNode : uint16_t(n + 1);
    }
    s.heads[kCreepFreeList] = 0;
    s.counts[kCreepFreeList] = kCreepRecedeNodes;
    RecedeRetryDelay = 0;
}

// Returns 0 when the pool is used up or the tile is off the map. The caller must make sure the
// tile is not queued yet, as a second node for it would break the rule of one node per tile. Mind
// the order: y, then x.
uint32_t QueueRecedeTile(int32_t y, int32_t x) {
    CreepRecedeState& s = CreepRecedeLists;
    if (s.counts[kCreepFreeList] == 0 || !Inside(x, y))
        return 0;
    const uint16_t n = s.heads[kCreepFreeList];
    ListUnlink(n);
    // The position has to be in place before HashPush, which picks the chain from it. It is kept
    // in one byte each way, so coordinates must stay below 256.
    s.nodes[n].x = uint8_t(x);
    s.nodes[n].y = uint8_t(y);
    ListPush(n, uint8_t(CreepNeighbourClass(x, y)));
    HashPush(n);
    TileFlags[IndexOf(x, y)] |= kTileCreepReceding;
    return 1;
}

uint32_t QueueCreepRecedeAt(bool completed, int32_t x, int32_t y, uint16_t type) {
    CreepTileBox box;
    const bool spreading = CreepAreaBounds(box, completed, type, x, y);
    // Type 149 also queues creep on occupied tiles; for other types those tiles are passed over.
    const uint32_t skip =
        type == kTypeRecedesOverBuildings ? kTileCreepReceding : (kTileCreepReceding | kTileOccupied);
    for (int32_t ty = box.top; ty <= box.bottom; ++ty)
        for (int32_t tx = box.left; tx <= box.right; ++tx) {
            if (!IsCreepTile(tx, ty) || (spreading && !InCreepEllipse(x, y, tx, ty)))
                continue;
            if ((TileFlags[IndexOf(tx, ty)] & skip) || AnyCreepSourceCovers(tx, ty))
                continue;
            // The tiles queued so far stay queued. A repeated call passes over them by their
            // receding bit and goes on with the rest.
            if (!QueueRecedeTile(ty, tx))
                return 0;
        }
    RecedeRetryDelay = 0;
    return 1;
}

// Takes the area's tiles out of the queue; the creep on them is not changed.
void CancelCreepRecede(bool completed, int32_t x, int32_t y, uint16_t type) {
    CreepTileBox box;
    const bool spreading = CreepAreaBounds(box, completed, type, x, y);
    for (int32_t ty = box.top; ty <= box.bottom; ++ty)
        for (int32_t tx = box.left; tx <= box.right; ++tx) {
            if (!(TileFlags[IndexOf(tx, ty)] & kTileCreepReceding) ||
                (spreading && !InCreepEllipse(x, y, tx, ty)))
                continue;
            const uint16_t n = FindQueuedNode(tx, ty);
            if (n != kNoCreepNode)
                ReleaseNode(n);
        }
}

void CreepRecedeStep() {
    CreepRecedeState& s = CreepRecedeLists;
    if (s.countdown) {
        --s.countdown;
        return;
    }
    // With 300 nodes free the index is 2 and the countdown 5: five calls are skipped and the sixth
    // acts. From 1024 free nodes on, the index stays at 8. It is set even when nothing is queued.
    s.countdown = kRecedeCountdowns[std::min<uint32_t>(s.counts[kCreepFreeList] / 128, 8)];
    uint32_t list = 0;
    // The lowest filled list holds the tiles with the fewest creep neighbours, so creep wears away
    // from its thin ends first.
    while (list < kCreepFreeList && s.counts[list] == 0)
        ++list;
    if (list == kCreepFreeList)
        return;
    uint16_t n = s.heads[list];
    if (GameRandomEnabled) {
        // Scales the draw to a position in the list: 10 tiles and a draw of 20000 give 200000 >>
        // 15 = 6 steps, the seventh node. The test on listNext stops the walk at the last node.
        // With the generator off the head is taken.
        const uint32_t steps = (uint32_t(s.counts[list]) * GameRandom(kRandomCreepRecede)) >> 15;
        for (uint32_t k = 0; k < steps && s.nodes[n].listNext != kNoCreepNode; ++k)
            n = s.nodes[n].listNext;
    }
    const int32_t x = s.nodes[n].x, y = s.nodes[n].y;
    ReleaseNode(n);
    // The game's tileChanged hook reclasses queued neighbours here, as each has lost a creep
    // neighbour.
    ChangeCreepTile(x, y, RemoveCreepCallback, 0);
    UpdateEdgesUnlessHidden(x, y);
}

namespace {

constexpr uint32_t kNodeBlockBytes = kCreepRecedeNodes * kSavedNodeBytes;
constexpr uint32_t kHashBlockBytes = kCreepHashHeads * 4;
constexpr uint32_t kHeadBlockBytes = kCreepRecedeLists * 4;
constexpr uint32_t kCountBlockBytes = kCreepRecedeLists * 2;
// The order must match the one CreepListsImage writes, because saving and loading cut the image
// into blocks by these sizes.
constexpr std::array<uint32_t, 4> kBlockBytes = {kNodeBlockBytes, kHashBlockBytes, kHeadBlockBytes,
                                                 kCountBlockBytes};
constexpr uint32_t kImageBytes = kNodeBlockBytes + kHashBlockBytes + kHeadBlockBytes + kCountBlockBytes;

// Saved links count from one, with 0 for none: node 0 is saved as 1 and kNoCreepNode as 0.
uint32_t ToSaved(uint16_t link) {
    return link == kNoCreepNode ? 0 : uint32_t(link) + 1;
}

// A saved link back to a node index; false for one past the pool.
bool FromSaved(uint32_t saved, uint16_t& link) {
    // A value equal to the pool size is still good: it names the last node.
    if (saved > kCreepRecedeNodes)
        return false;
    link = saved == 0 ? kNoCreepNode : uint16_t(saved - 1);
    return true;
}

// Every node in exactly one list, each list's links and count consistent,
// every queued node in the chain of its tile and no other, no tile twice.
bool StateHangsTogether(const CreepRecedeState& s) {
    std::array<uint8_t, kCreepRecedeNodes> listed{};
    uint32_t queued = 0;
    for (uint32_t list = 0; list < kCreepRecedeLists; ++list) {
        uint32_t count = 0;
        uint16_t prev = kNoCreepNode;
        for (uint16_t n = s.heads[list]; n != kNoCreepNode; n = s.nodes[n].listNext) {
            const TCREEPNODE& node = s.nodes[n];
            // The listed mark also ends the walk on links that run in a circle, since it would
            // come back to a node already seen.
            if (listed[n] || node.list != list || node.listPrev != prev)
                return false;
            listed[n] = 1;
            if (list != kCreepFreeList && (!Inside(node.x, node.y)))
                return false;
            prev = n;
            ++count;
        }
        if (count != s.counts[list])
            return false;
        if (list != kCreepFreeList)
            queued += count;
    }
    // A node found in no list would be lost to the pool for good.
    if (std::find(listed.begin(), listed.end(), 0) != listed.end())
        return false;
    std::vector<uint8_t> tiles(size_t(std::max(Width, 0)) * size_t(std::max(Height, 0)), 0);
    std::array<uint8_t, kCreepRecedeNodes> chained{};
    uint32_t hashed = 0;
    for (uint32_t key = 0; key < kCreepHashHeads; ++key) {
        uint16_t prev = kNoCreepNode;
        for (uint16_t n = s.hashHeads[key]; n != kNoCreepNode; n = s.nodes[n].hashNext) {
            const TCREEPNODE& node = s.nodes[n];
            if (chained[n] || node.list == kCreepFreeList || node.hashPrev != prev ||
                HashOf(node.x, node.y) != key)
                return false;
            // The index is in range because the first pass has checked that queued nodes lie on
            // the map, and free nodes were turned down just above.
            uint8_t& tile = tiles[IndexOf(node.x, node.y)];
            if (tile)
                return false;
            tile = 1;
            chained[n] = 1;
            prev = n;
            ++hashed;
        }
    }
    // The chained nodes are all different and all queued, so equal totals mean that no queued node
    // lacks its chain.
    return hashed == queued;
}

} // namespace

// Writes nodes, hash heads, list heads and counts in that order. The countdown is not part of the
// image.
std::vector<uint8_t> CreepListsImage() {
    const CreepRecedeState& s = CreepRecedeLists;
    std::vector<uint8_t> image(kImageBytes);
    KByteWriter w(image.data(), image.size());
    for (const TCREEPNODE& node : s.nodes) {
        w.WriteU32(ToSaved(node.listNext));
        w.WriteU32(ToSaved(node.listPrev));
        w.WriteU32(ToSaved(node.hashNext));
        w.WriteU32(ToSaved(node.hashPrev));
        w.WriteU8(node.x);
        w.WriteU8(node.y);
        w.WriteU8(node.list);
        w.WriteU8(0);
    }
    for (uint16_t head : s.hashHeads)
        w.WriteU32(ToSaved(head));
    for (uint16_t head : s.heads)
        w.WriteU32(ToSaved(head));
    for (uint16_t count : s.counts)
        w.WriteU16(count);
    KAVEL_ASSERT(w.Ok() && w.Remaining() == 0);
    return image;
}

bool CreepListsFromImage(const std::vector<uint8_t>& image) {
    if (image.size() != kImageBytes)
        return false;
    CreepRecedeState s;
    KByteReader r(image.data(), image.size());
    bool linksFit = true;
    const auto link = [&](uint16_t& out) {
        uint32_t saved = 0;
        r.ReadU32(saved);
        // FromSaved comes first so that it runs for each link, even after an earlier one has
        // failed.
        linksFit = FromSaved(saved, out) && linksFit;
    };
    for (TCREEPNODE& node : s.nodes) {
        link(node.listNext);
        link(node.listPrev);
        link(node.hashNext);
        link(node.hashPrev);
        uint8_t unused = 0;
        r.ReadU8(node.x);
        r.ReadU8(node.y);
        r.ReadU8(node.list);
        r.ReadU8(unused);
        linksFit = linksFit && node.list < kCreepRecedeLists;
    }
    for (uint16_t& head : s.hashHeads)
        link(head);
    for (uint16_t& head : s.heads)
        link(head);
    for (uint16_t& count : s.counts)
        r.ReadU16(count);
    // The order matters: StateHangsTogether follows links as array indices, so it may run only
    // once they are known to fit the pool. The live lists are replaced after all three tests pass.
    if (!r.Ok() || !linksFit || !StateHangsTogether(s))
        return false;
    CreepRecedeLists = s;
    return true;
}

uint32_t SaveCreepLists(FILE* file) {
    const std::vector<uint8_t> image = CreepListsImage();
    uint32_t offset = 0;
    for (uint32_t bytes : kBlockBytes) {
        // A failed write stops here with the earlier blocks already in the file.
        if (!WriteCompressedBlock(image.data() + offset, bytes, file))
            return 0;
        offset += bytes;
    }
    return 1;
}

// The map size must be set before this, since queued nodes are checked against it. After a failed
// read no further block is read.
uint32_t LoadCreepLists(FILE* file) {
    std::vector<uint8_t> image(kImageBytes);
    uint32_t offset = 0;
    bool ok = true;
    for (uint32_t bytes : kBlockBytes) {
        ok = ok && ReadCompressedBlock(image.data() + offset, bytes, file);
        offset += bytes;
    }
    if (!ok || !CreepListsFromImage(image)) {
        // Leaves an empty queue instead of the lists from before the load.
        InitCreepRecede();
        return 0;
    }
    // At 0, the next CreepRecedeStep acts at once instead of waiting out a pause.
    CreepRecedeLists.countdown = 0;
    RecedeRetryDelay = 0;
    return 1;
}
