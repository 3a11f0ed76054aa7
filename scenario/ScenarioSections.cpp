// The scenario's map, player, placement, location and trigger sections.
#include "scenario/ScenarioSections.h"

#include "kavel/core/KErr.h"
#include "objects/PlayerColours.h"
#include "pathing/Mask.h"
#include "scenario/RuleTables.h"
#include "scenario/Triggers.h"
#include "shell/gamedata.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>

// Turns the data of scenario sections into match state: map size, slots, forces, strings, terrain,
// placements, locations, colours and triggers. A handler copies its chunk into a local buffer,
// checks it and then writes the shared arrays, so a rejected section normally leaves them as they
// were; the string table is dropped first, and triggers are handed on one by one. Order matters:
// the map size and the tile groups must be in place before the terrain is read, and the slot types
// before the forces are applied. The placement lists only grow while sections are read, so
// ResetScenarioPlacements has to empty them before a match. Units and sprites go out through
// optional hooks, and without these the placements are still recorded.
std::array<StartLocation, kStartLocationCount> StartLocations{};
std::array<TUNITPROPS, kUnitPropertySlotCount> UnitPropertySlots{};
std::array<TLOCATION, kLocationCount> Locations{};
std::array<uint8_t, 8> PlayerColourSlots{};
std::vector<ScenarioUnitPlacement> ScenarioPlacedUnits;
std::vector<uintptr_t> ScenarioCreatedUnits;
std::vector<ScenarioSpritePlacement> ScenarioPlacedSprites;
std::array<uint16_t, kForceCount> MapForceNames{};
std::array<uint8_t, kForceCount> MapForceFlags{};
std::array<uint8_t, 8> SlotForces{};

namespace {

constexpr uint16_t kExpansionTilesetLimit = 4;
// Map slot types that take the map's force: rescuable, the two computer
// kinds, open and neutral.
constexpr uint8_t kFirstForcedSlotType = 3;
constexpr uint8_t kLastForcedSlotType = 7;
constexpr uint16_t kSpriteFlag = 0x1000;
constexpr uint16_t kDisabledFlag = 0x8000;
constexpr uint32_t kThg2RecordBytes = 10;
constexpr uint32_t kUnitRecordBytes = 36;
constexpr uint32_t kPropsBytes = 20;
constexpr uint32_t kLocationBytes = 20;
constexpr uint16_t kLinkedPairType = 134;
constexpr uint32_t kMadeForSelectableRace = 0x80; // UnitTypeGroupFlags
// Unit types that always belong to the neutral player (THG2).
constexpr uint16_t kFirstNeutralType = 205;
constexpr uint16_t kLastNeutralType = 208;
// With game option byte 12 only these neutral types are made.
constexpr uint16_t kNeutralResourceTypes[] = {89, 90, 93, 94, 95, 96, 176, 177, 178, 188};

std::vector<uint8_t> StringTable; // the STR section, checked whole

// ReadChunkData gets only a pointer and no capacity, so the buffer has to be sized beforehand;
// `size` must be the chunk's own size. On a 0 result `out` holds zeros instead of section data and
// must not be used.
bool CopySection(const ScenarioChunk& chunk, uint32_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    return ReadChunkData(chunk, out.data()) != 0;
}

// Copies a section of exactly `expected` bytes.
bool CopyExact(const ScenarioChunk& chunk, uint32_t size, uint32_t expected, std::vector<uint8_t>& out) {
    // The size is compared first, so a section of the wrong length is refused before a buffer is
    // made for it.
    return size == expected && CopySection(chunk, size, out);
}

// Owners 8 and up have no lobby slot that could be closed, so they count in every match. Owners 0
// to 7 count by the type their slot has in this match (PlayerSlots), not by the type the map gave
// it (MapPlayerSlots).
bool OwnerCountsInMatch(uint8_t owner) {
    if (owner >= 8)
        return true;
    const uint8_t type = PlayerSlots[owner].type;
    return type == kSlotComputer || type == kSlotHuman || type == 3 || type == 4 || type == 7;
}

bool IsNeutralResourceType(uint16_t type) {
    return std::find(std::begin(kNeutralResourceTypes), std::end(kNeutralResourceTypes), type) !=
           std::end(kNeutralResourceTypes);
}

// Asks the unit code about a type. Without that hook a default-built record is the answer, so
// callers need no null check of their own.
ScenarioUnitTypeFacts FactsOf(uint16_t type) {
    return ScenarioUnitHooksInUse().unitTypeFacts ? ScenarioUnitHooksInUse().unitTypeFacts(type)
                                                  : ScenarioUnitTypeFacts{};
}

// Makes a unit through the unit code; 0 when it was not made. Without the
// unit code the placement is only recorded.
uintptr_t CreateScenarioUnit(const ScenarioUnitPlacement& placement) {
    // This test comes before both lists grow. A type refused here leaves no trace in either, which
    // keeps ScenarioPlacedUnits and ScenarioCreatedUnits the same length, entry for entry.
    if (FactsOf(placement.type).expansionOnly && !ScenarioSettings.expansionGame)
        return 0;
    ScenarioPlacedUnits.push_back(placement);
    const uintptr_t unit =
        ScenarioUnitHooksInUse().createUnit ? ScenarioUnitHooksInUse().createUnit(placement) : 0;
    // Recorded even when it is 0, or the two lists would slip against each other from this
    // placement on.
    ScenarioCreatedUnits.push_back(unit);
    return unit;
}

// Uses the maxima the rule tables hold at this moment. A rule change made after the units are
// placed does not alter what was resolved here. The type indexes the columns unchecked, so it must
// have passed ReadUnitRecords.
ResolvedUnitProperties ResolveFor(const TUNITPROPS& props, uint16_t type) {
    const TRuleColumns& c = RuleColumns();
    return ResolveUnitProperties(props, c.unitHitPoints[type], c.unitShields[type]);
}

uint32_t Saturate32(uint64_t value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
}

// A unit that was made and whose record names a partner. `instance` is its own number in the file,
// `linkedInstance` the number it names, and `unit` what the unit code returned for it.
struct PairEntry {
    uint32_t instance;
    uint32_t linkedInstance;
    uintptr_t unit;
};

// Pairs entries from the last made to the first, each with the first
// earlier entry that names it; `pair` gets (entry, partner).
template <typename Pair>
void PairUp(const std::vector<PairEntry>& entries, Pair pair) {
    // Marks entries that are already paired or had their turn, so that no unit is given to `pair`
    // twice. With A (instance 5, linked 9) followed by B (instance 9, linked 5), the walk starts
    // at B, finds that A names 9 and calls pair(B, A); A is then skipped.
    std::vector<bool> dropped(entries.size(), false);
    for (size_t i = entries.size(); i-- > 0;) {
        if (dropped[i])
            continue;
        dropped[i] = true;
        for (size_t j = 0; j < i; ++j) {
            // Only the earlier entry's link is compared; what entry i itself names plays no part.
            // An entry that no earlier one names stays unpaired, without an error.
            if (!dropped[j] && entries[j].linkedInstance == entries[i].instance) {
                pair(entries[i].unit, entries[j].unit);
                dropped[j] = true;
                break;
            }
        }
    }
}

struct UnitRecord {
    uint32_t instance = 0;
    uint16_t x = 0, y = 0, type = 0, relations = 0;
    TUNITPROPS props;
    uint32_t linked = 0;
};

// Decodes the whole section before anything is placed, so one bad record rejects it while no unit
// has been made yet. The record count is rounded down, so the caller must have checked that the
// size is a multiple of 36.
bool ReadUnitRecords(const std::vector<uint8_t>& data, std::vector<UnitRecord>& records) {
    KByteReader r(data.data(), data.size());
    records.resize(data.size() / kUnitRecordBytes);
    for (UnitRecord& u : records) {
        r.ReadU32(u.instance);
        r.ReadU16(u.x);
        r.ReadU16(u.y);
        r.ReadU16(u.type);
        r.ReadU16(u.relations);
        ReadUnitProps(r, u.props);
        r.ReadU32(u.linked);
        // The owner and the type index the player and unit tables.
        if (u.props.owner >= kPlayerSlotCount || u.type >= kUnitTypeCount)
            return false;
    }
    return r.Ok();
}

// Stores the start point and, for one of them, moves the opening view. In a normal match that is
// the local player's. In a replay it is the first one in the file, recognised by ViewTileX still
// being 0xFFFF, the value ResetScenarioPlacements leaves there.
void PlaceStartLocation(const UnitRecord& u) {
    const uint8_t owner = u.props.owner;
    if (owner >= kStartLocationCount)
        return; // no entry for players 8..11
    StartLocations[owner] = {u.x, u.y};
    const bool setsView =
        ScenarioSettings.replayPlayback ? ViewTileX == 0xFFFF : owner == ScenarioSettings.localPlayerId;
    if (!setsView)
        return;
    // The view's corner lies 10 tiles left of and 6 tiles above the start point, stopping at the
    // map's edge: a start in tile column 50 gives 40, one in column 7 gives 0. The subtraction is
    // signed, since an unsigned one would wrap instead of going below 0.
    ViewTileX = uint16_t(std::max(0, int32_t(u.x / kTilePixels) - 10));
    ViewTileY = uint16_t(std::max(0, int32_t(u.y / kTilePixels) - 6));
}

// Steps 2 to 4 of a unit record: whether the unit is made at all.
bool UnitRecordIsMade(const UnitRecord& u) {
    const uint8_t owner = u.props.owner;
    if (!OwnerCountsInMatch(owner))
        return false;
    const auto& options = ScenarioSettings.gameOptions;
    // With option byte 12 set, only the neutral player's resource types get through; every other
    // record is dropped, whoever owns it.
    if (options[12] != 0 && !(owner == kNeutralPlayer && IsNeutralResourceType(u.type)))
        return false;
    const bool selectable = owner < MapRaceSelectable.size() && MapRaceSelectable[owner] != 0;
    // While the map's own rules apply, a player who may choose a race gets only types marked for
    // that case, as the map cannot know which race will be picked. Owners 8 and up have no entry
    // in MapRaceSelectable and count as not selectable.
    return GameTypeReplacesMapRules() || !selectable || (FactsOf(u.type).groupFlags & kMadeForSelectableRace);
}

// `count` must not exceed kLocationCount, the length of Locations. The 64-entry form overwrites
// only entries 0 to 63; the others keep what they held, which is empty after
// ResetScenarioPlacements.
bool ReadLocations(const ScenarioChunk& chunk, uint32_t size, uint32_t count) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, count * kLocationBytes, data))
        return false;
    std::vector<TLOCATION> read(count);
    KByteReader r(data.data(), data.size());
    for (TLOCATION& l : read) {
        // Read as unsigned and then taken as signed, so a stored 0xFFFFFFFF becomes -1, an edge
        // one pixel left of or above the map.
        uint32_t left = 0, top = 0, right = 0, bottom = 0;
        r.ReadU32(left);
        r.ReadU32(top);
        r.ReadU32(right);
        r.ReadU32(bottom);
        r.ReadU16(l.name);
        r.ReadU16(l.elevationFlags);
        // Kept as the map gives it, edges past the map included (maps have
        // locations one pixel past each side); users take LocationOnMap.
        l = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom), l.name, l.elevationFlags};
    }
    if (!r.Ok())
        return false;
    std::copy(read.begin(), read.end(), Locations.begin());
    return true;
}

// Feeds the section's records to `keep` one at a time. Records passed on before a read failure
// stay with the trigger code, although the section is then rejected.
template <typename Keep>
uint32_t ReadTriggerSection(const ScenarioChunk& chunk, uint32_t size, Keep keep) {
    std::vector<uint8_t> data;
    if (size % kTriggerBytes != 0 || !CopySection(chunk, size, data))
        return 0;
    KByteReader r(data.data(), data.size());
    for (uint32_t i = 0; i < size / kTriggerBytes; ++i) {
        TRIGGER t;
        if (!ReadTriggerRecord(r, t))
            return 0;
        // A refusal by `keep` ends the reading but not the phase: the remaining records are
        // ignored and the section still counts as accepted.
        if (!keep(t))
            break;
    }
    return 1;
}

} // namespace

// The reads follow the stored field order and add up to 20 bytes. The result covers the reader's
// whole state, so a caller that reads many blocks may check once at the end.
bool ReadUnitProps(KByteReader& r, TUNITPROPS& p) {
    r.ReadU16(p.validStates);
    r.ReadU16(p.validProperties);
    r.ReadU8(p.owner);
    r.ReadU8(p.hitPointPercent);
    r.ReadU8(p.shieldPercent);
    r.ReadU8(p.energyPercent);
    r.ReadU32(p.resources);
    r.ReadU16(p.hangar);
    r.ReadU16(p.states);
    r.ReadU32(p.unused);
    return r.Ok();
}

// Turns percentages into amounts and merges the block's two validity masks into one. Hit points
// stay in the unit of `maxHitPoints`, while shields come in as whole points and leave in 1/256
// points.
ResolvedUnitProperties ResolveUnitProperties(const TUNITPROPS& p, uint32_t maxHitPoints,
                                             uint32_t maxShields) {
    ResolvedUnitProperties out;
    // A state is set only if the block both declares it valid and turns it on, and only the five
    // lowest bits count.
    const uint32_t states = p.validStates & (p.states & 0xFF) & 0x1F;
    // Property bits 1 to 5 move to bits 17 to 21, above the states. Bit 0, the owner, is masked
    // out: validProperties 0x3F gives 0x3E0000.
    out.valid = (uint32_t(p.validProperties) << 16 & 0x3E0000) | states;
    // In 64 bits: a percentage of a large maximum does not fit 32.
    const uint64_t hitPoints = uint64_t(p.hitPointPercent) * maxHitPoints / 100;
    // A result of 0 is raised to 1, so a placed unit never starts with no hit points. For example,
    // 50 percent of 10240 gives 5120, and 0 percent gives 1.
    out.hitPoints = hitPoints == 0 ? 1 : Saturate32(hitPoints);
    // The division rounds down to whole points before the scaling: 50 percent of 25 is 12 points,
    // stored as 3072. A percentage above 100 is held at the maximum.
    const uint64_t shields = std::min<uint64_t>(uint64_t(p.shieldPercent) * maxShields / 100, maxShields);
    out.shields = Saturate32(shields * 256);
    out.energyPercent = p.energyPercent;
    // The unit's amount is 16 bits: a larger amount saturates, never wraps.
    out.resources = uint16_t(std::min<uint32_t>(p.resources, 0xFFFF));
    // Only the low byte of the count is kept, so 258 becomes 2.
    out.hangarCount = uint8_t(p.hangar & 0xFF);
    return out;
}

// Sets the size that the terrain and mask handlers use for their tile counts, so this section has
// to run before them. A size that SetMapSize refuses rejects the section.
uint32_t ReadDimSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, 4, data))
        return 0;
    const uint32_t width = data[0] | data[1] << 8;
    const uint32_t height = data[2] | data[3] << 8;
    // The terrain arrays hold at most 256 x 256 tiles.
    return SetMapSize(width, height) ? 1 : 0;
}

uint32_t ReadEraSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, 2, data))
        return 0;
    const uint16_t tileset = uint16_t(data[0] | data[1] << 8);
    if (tileset > kExpansionTilesetLimit && !ScenarioSettings.expansionGame)
        return 0;
    // Only the low three bits select the tileset, so in an expansion game a stored 9 selects
    // tileset 1.
    TilesetIndex = tileset & 7;
    return 1;
}

// Stores the map's slot types. ApplyScenarioForces decides by them which slots take a force, so it
// must run after this.
uint32_t ReadOwnrSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, kPlayerSlotCount, data))
        return 0;
    for (uint32_t i = 0; i < kPlayerSlotCount; ++i)
        MapPlayerSlots[i].type = data[i];
    return 1;
}

uint32_t ReadSideSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, kPlayerSlotCount, data))
        return 0;
    // All twelve races are checked before the first is stored, so a bad byte near the end cannot
    // leave the slots half changed.
    for (const uint8_t race : data)
        if (race >= kRaceCount)
            return 0;
    for (uint32_t i = 0; i < kPlayerSlotCount; ++i)
        MapPlayerSlots[i].race = data[i];
    return 1;
}

uint32_t ReadSprpSection(const ScenarioChunk& chunk, uint32_t size, void* context) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, 4, data))
        return 0;
    // The context may be null; the section is then checked for its size and nothing is stored.
    if (auto* info = static_cast<ScenarioInfo*>(context)) {
        info->nameId = uint16_t(data[0] | data[1] << 8);
        info->descriptionId = uint16_t(data[2] | data[3] << 8);
    }
    return 1;
}

// A section shorter than 20 bytes is accepted and the rest counts as 0. With only the 8 slot bytes
// present, for example, all name ids and flags are 0.
uint32_t ReadForcSection(const ScenarioChunk& chunk, uint32_t size, void* context) {
    std::vector<uint8_t> data;
    if (size > kForceDataBytes || !CopySection(chunk, size, data))
        return 0;
    // The players' force bytes index the four forces.
    for (uint32_t i = 0; i < std::min<uint32_t>(size, 8); ++i)
        if (data[i] >= kForceCount)
            return 0;
    if (auto* info = static_cast<ScenarioInfo*>(context)) {
        info->forceData.fill(0);
        std::copy(data.begin(), data.end(), info->forceData.begin());
    }
    return 1;
}

// Strings are checked as a whole table before they are kept, so StringTable is either empty or has
// passed IsValidStringTable. Text pointers taken from the old table must not be used after this
// call.
uint32_t ReadStrSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    // The old table goes first; a section that fails leaves no table at all.
    FreeScenarioStrings();
    std::vector<uint8_t> data;
    if (!CopySection(chunk, size, data) || !IsValidStringTable(data.data(), size))
        return 0;
    StringTable = std::move(data);
    return 1;
}

// Builds the tile ids in a copy, checks each tile of the map against the loaded tile groups and
// only then writes the terrain arrays. The map size and the tileset's tables must therefore be
// loaded first.
uint32_t ReadMtxmSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (size > kMaxTerrainBytes || !CopySection(chunk, size, data))
        return 0;
    // The bytes go over the start of the tile ids as they are: a short
    // section leaves the tiles after it, and an odd last byte is the low byte
    // of its tile, whose high byte stays.
    std::vector<uint16_t> ids(MapTiles.begin(), MapTiles.end());
    for (uint32_t b = 0; b < size; ++b) {
        uint16_t& id = ids[b / 2];
        id = b % 2 == 0 ? uint16_t((id & 0xFF00) | data[b]) : uint16_t((id & 0x00FF) | data[b] << 8);
    }
    // Every tile of the map, covered by the section or not, is taken again.
    const uint32_t mapTiles = uint32_t(MapTileWidth) * MapTileHeight;
    for (uint32_t i = 0; i < mapTiles; ++i) {
        // Bits 4 to 14 of an id choose the group, bits 0 to 3 the tile within it, and bit 15 is a
        // separate flag. Id 0x8123 is group 18, tile 3, with the flag set. Both lookups are
        // checked here because the second loop indexes with the same values unchecked.
        const uint32_t group = (ids[i] >> 4) & 0x7FF;
        if (group >= TileGroups.size())
            return 0;
        const uint16_t mega = TileGroups[group].words[kTileGroupFirstMegaTileWord + (ids[i] & 15)];
        if ((mega & 0x7FFFu) >= MegaTileFlags.size())
            return 0;
    }
    std::copy(ids.begin(), ids.end(), MapTiles.begin());
    for (uint32_t i = 0; i < mapTiles; ++i) {
        const uint16_t id = ids[i];
        const TTILEGROUP& group = TileGroups[(id >> 4) & 0x7FF];
        const uint16_t mega = group.words[kTileGroupFirstMegaTileWord + (id & 15)];
        MegaTileMap[i] = uint16_t(mega | (id & 0x8000));
        uint32_t high = MegaTileFlags[mega & 0x7FFF] | uint32_t(group.words[kTileGroupFlagsWord] & 0xD8FA)
                                                           << 16;
        if (id & 0x8000)
            high |= kTileSharedCreep;
        // Only the upper half is replaced. The lower half belongs to the mask section, so neither
        // handler undoes the other's flags.
        TileFlags[i] = (TileFlags[i] & 0xFFFF) | (high & 0xFFFF0000);
    }
    // The tile flags have just been rewritten, so sight worked out earlier must not be taken as
    // still applied to them.
    ForgetAppliedSight();
    if (MapTileHeight > 0) {
        const uint32_t width = MapTileWidth;
        const uint32_t lastRow = MapTileHeight - 1u;
        for (uint32_t x = 0; x < width; ++x) {
            // The bottom row loses three of the flags just computed and gains the edge flag, so
            // this has to come after the loop that fills TileFlags.
            uint32_t& flags = TileFlags[lastRow * width + x];
            flags = (flags & ~0x20410000u) | kTileBottomEdge;
        }
        // The last two rows also get the edge flag in the five outermost columns on each side: on
        // a map 64 tiles wide, columns 0 to 4 and 59 to 63. A map one tile high has only its
        // single row marked, as the row before it would wrap below 0.
        for (uint32_t row = MapTileHeight >= 2 ? lastRow - 1 : lastRow; row <= lastRow; ++row)
            for (uint32_t x = 0; x < width; ++x)
                if (x < 5 || x + 5 >= width)
                    TileFlags[row * width + x] |= kTileBottomEdge;
    }
    // Runs last because the path regions are to be made from the finished terrain. Unlike the
    // checks above, a failure here rejects the section with the new terrain already stored.
    if (ScenarioUnitHooksInUse().createPathRegions && !ScenarioUnitHooksInUse().createPathRegions())
        return 0;
    return 1;
}

uint32_t ReadMaskSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopySection(chunk, size, data))
        return 0;
    // Bytes beyond the map's tiles are ignored, and tiles beyond a short section keep their old
    // mask.
    const uint32_t tiles = std::min<uint32_t>(size, uint32_t(MapTileWidth) * MapTileHeight);
    // Multiplying by 257 writes the byte into both low bytes of the flags: 0xFE becomes 0xFEFE.
    // The upper half, the terrain's, stays.
    for (uint32_t j = 0; j < tiles; ++j)
        TileFlags[j] = (TileFlags[j] & 0xFFFF0000) | uint32_t(data[j]) * 257;
    ForgetAppliedSight();
    return 1;
}

// Reads and checks all records first, then makes sprites and units in file order. Sprites and
// units share the record layout, and one flag bit tells which table the type indexes.
uint32_t ReadThg2Section(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (size % kThg2RecordBytes != 0 || !CopySection(chunk, size, data))
        return 0;
    struct Record {
        uint16_t type = 0, x = 0, y = 0, flags = 0;
        uint8_t owner = 0, unused = 0;
    };
    std::vector<Record> records(size / kThg2RecordBytes);
    KByteReader r(data.data(), data.size());
    for (Record& t : records) {
        r.ReadU16(t.type);
        r.ReadU16(t.x);
        r.ReadU16(t.y);
        r.ReadU8(t.owner);
        r.ReadU8(t.unused);
        r.ReadU16(t.flags);
        const uint32_t typeCount = (t.flags & kSpriteFlag) ? kSpriteTypeCount : kUnitTypeCount;
        if (t.owner >= kPlayerSlotCount || t.type >= typeCount)
            return 0;
    }
    if (!r.Ok())
        return 0;
    for (Record& t : records) {
        if (t.flags & kSpriteFlag) {
            const ScenarioSpritePlacement sprite{t.type, t.x, t.y, t.owner};
            ScenarioPlacedSprites.push_back(sprite);
            if (ScenarioUnitHooksInUse().createSprite)
                ScenarioUnitHooksInUse().createSprite(sprite);
            continue;
        }
        // The owner is changed before the test below, so these types are still made when the game
        // type drops the units of other owners.
        if (t.type >= kFirstNeutralType && t.type <= kLastNeutralType)
            t.owner = kNeutralPlayer;
        if (GameTypeReplacesMapRules() && t.owner != kNeutralPlayer)
            continue;
        ScenarioUnitPlacement placement;
        placement.x = t.x;
        placement.y = t.y;
        placement.type = t.type;
        placement.owner = t.owner;
        placement.disabled = (t.flags & kDisabledFlag) != 0;
        CreateScenarioUnit(placement);
    }
    return 1;
}

// Places start points and units in file order, then links partners in a second pass, because a
// record may name one that comes later in the file.
uint32_t ReadUnitSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    std::vector<UnitRecord> records;
    if (size % kUnitRecordBytes != 0 || !CopySection(chunk, size, data) || !ReadUnitRecords(data, records))
        return 0;
    StartLocations.fill(StartLocation{});
    std::vector<PairEntry> linked, addons;
    for (const UnitRecord& u : records) {
        // Start points are taken before the test of whether a unit is made, so they are stored
        // even for owners who are not in this match.
        if (u.type == kStartLocationType) {
            PlaceStartLocation(u);
            continue;
        }
        if (!UnitRecordIsMade(u))
            continue;
        ScenarioUnitPlacement placement;
        placement.instance = u.instance;
        placement.linkedInstance = u.linked;
        placement.x = u.x;
        placement.y = u.y;
        placement.type = u.type;
        placement.owner = u.props.owner;
        placement.properties = ResolveFor(u.props, u.type);
        const uintptr_t unit = CreateScenarioUnit(placement);
        // Only units that exist and name a partner can be paired; a linked instance of 0 means
        // none.
        if (unit == 0 || u.linked == 0)
            continue;
        if (u.type == kLinkedPairType)
            linked.push_back({u.instance, u.linked, unit});
        else if (ScenarioUnitHooksInUse().isAddonPairCandidate &&
                 ScenarioUnitHooksInUse().isAddonPairCandidate(unit))
            addons.push_back({u.instance, u.linked, unit});
    }
    // Linking waits until every record has been placed, and the final hook runs after both kinds
    // of pairs are joined, so it sees the complete set.
    if (ScenarioUnitHooksInUse().linkUnits)
        PairUp(linked, ScenarioUnitHooksInUse().linkUnits);
    if (ScenarioUnitHooksInUse().attachAddon)
        PairUp(addons, ScenarioUnitHooksInUse().attachAddon);
    if (ScenarioUnitHooksInUse().afterUnitsPlaced)
        ScenarioUnitHooksInUse().afterUnitsPlaced();
    return 1;
}

// Decodes into a local array and replaces all 64 slots together, so a failed read leaves the
// previous ones whole.
uint32_t ReadUprpSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, kUnitPropertySlotCount * kPropsBytes, data))
        return 0;
    std::array<TUNITPROPS, kUnitPropertySlotCount> slots{};
    KByteReader r(data.data(), data.size());
    for (TUNITPROPS& p : slots)
        ReadUnitProps(r, p);
    if (!r.Ok())
        return 0;
    UnitPropertySlots = slots;
    return 1;
}

uint32_t ReadMrgn64Section(const ScenarioChunk& chunk, uint32_t size, void*) {
    return ReadLocations(chunk, size, kLocationsOfFormat59) ? 1 : 0;
}

uint32_t ReadMrgn255Section(const ScenarioChunk& chunk, uint32_t size, void*) {
    return ReadLocations(chunk, size, kLocationCount) ? 1 : 0;
}

uint32_t ReadColrSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyExact(chunk, size, 8, data))
        return 0;
    // Each byte indexes the colour table, so all eight are checked before the match's colours are
    // touched.
    for (const uint8_t colour : data)
        if (colour >= kColourSlotCount)
            return 0;
    std::copy(data.begin(), data.end(), PlayerColourSlots.begin());
    // The match's colours are set up before the scenario is read: the
    // section reorders them.
    ApplyColorSlotOrder(uint32_t(data.size()), data.data());
    return 1;
}

uint32_t ReadTrigSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    return ReadTriggerSection(chunk, size, [](const TRIGGER& t) { return LoadTriggers(t) != 0; });
}

uint32_t ReadMbrfSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    return ReadTriggerSection(chunk, size, [](const TRIGGER& t) { return AddBriefingTrigger(t) != 0; });
}

// The text may lie inside the table, so it must not be kept across FreeScenarioStrings or a newly
// loaded table.
const char* GetScenarioString(uint32_t id) {
    if (StringTable.empty() || id == 0)
        return nullptr;
    // Trigger texts are 32-bit ids: one past the 16-bit count is past the table.
    if (id > 0xFFFF)
        return "";
    return StringTableEntry(StringTable.data(), id);
}

void FreeScenarioStrings() {
    StringTable.clear();
    StringTable.shrink_to_fit();
}

// The 20 bytes hold one force byte for each of slots 0 to 7, then four 16-bit name ids from byte
// 8, then four flag bytes from byte 16. A stored force 2 becomes 3, which leaves 0 free to mean no
// force.
void ApplyScenarioForces(const ScenarioInfo& info) {
    const auto& f = info.forceData;
    for (uint32_t slot = 0; slot < SlotForces.size(); ++slot) {
        // Bounded again here: the info block may come from a saved game.
        SlotForces[slot] = f[slot] < kForceCount ? uint8_t(f[slot] + 1) : 0;
        const uint8_t type = MapPlayerSlots[slot].type;
        if (type < kFirstForcedSlotType || type > kLastForcedSlotType) {
            SlotForces[slot] = 0;
            continue;
        }
        PlayerSlots[slot].force = SlotForces[slot];
        MapPlayerSlots[slot].force = SlotForces[slot];
    }
    for (uint32_t i = 0; i < kForceCount; ++i) {
        MapForceNames[i] = uint16_t(f[8 + 2 * i] | f[9 + 2 * i] << 8);
        MapForceFlags[i] = f[16 + i];
    }
}

// Works on a copy, so the stored location keeps its original edges. On a map 4096 pixels wide, a
// left edge of -1 becomes 0 and a right edge of 4097 becomes 4096.
TLOCATION LocationOnMap(const TLOCATION& location) {
    const auto bound = [](int32_t v, uint32_t limit) { return std::clamp<int32_t>(v, 0, int32_t(limit)); };
    TLOCATION out = location;
    out.left = bound(location.left, MapPixelWidth);
    out.right = bound(location.right, MapPixelWidth);
    out.top = bound(location.top, MapPixelHeight);
    out.bottom = bound(location.bottom, MapPixelHeight);
    return out;
}

LocationPoint LocationCentre(const TLOCATION& location) {
    const TLOCATION l = LocationOnMap(location);
    // In 64 bits and kept on the map: the centre of an edge on the map's far
    // side is its last pixel.
    const auto centre = [](int32_t a, int32_t b, uint32_t limit) {
        // With a width of 4096, edges 4000 and 4096 give 4048, while a location squeezed onto 4096
        // gives 4095. The inner max keeps the upper bound from falling below 0 when no map size is
        // set, which std::clamp does not allow.
        return std::clamp<int32_t>(int32_t((int64_t(a) + b) / 2), 0,
                                   std::max<int32_t>(int32_t(limit) - 1, 0));
    };
    return {centre(l.left, l.right, MapPixelWidth), centre(l.top, l.bottom, MapPixelHeight)};
}

void ResetScenarioPlacements() {
    Locations.fill(TLOCATION{});
    StartLocations.fill(StartLocation{});
    // 0xFFFF marks the view as not yet set; in a replay PlaceStartLocation relies on it to find
    // the first start point.
    ViewTileX = 0xFFFF;
    ViewTileY = 0xFFFF;
    ScenarioPlacedUnits.clear();
    ScenarioCreatedUnits.clear();
    ScenarioPlacedSprites.clear();
    ClearTriggerLists();
}

const std::vector<uint8_t>& ScenarioStringTableBytes() {
    return StringTable;
}

// Unlike the section handler, this checks before it replaces, so a refused table leaves the
// current strings in use. The empty case is caught first, so the check always gets at least one
// byte.
bool SetScenarioStringTable(std::vector<uint8_t> table) {
    if (table.empty() || !IsValidStringTable(table.data(), uint32_t(table.size())))
        return false;
    StringTable = std::move(table);
    return true;
}
