// The per-match state record: a table of the globals it holds and their
// offsets, written and read field by field.
#include "match/GameStateBlock.h"

#include "host/HostPath.h"
#include "kavel/core/KByteStream.h"
#include "match/GameLoop.h"
#include "match/NetHousekeeping.h"
#include "objects/CUnit.h"
#include "objects/PlayerColours.h"
#include "objects/UnitCounts.h"
#include "orders/NewUnitSpots.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "state/MatchShared.h"
#include "state/ObjectCounts.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Upper bounds for CheckGameStateBlock: a tileset must be below 8, a map side may reach 256 tiles,
// and a campaign mission may reach 255.
constexpr uint32_t kTilesets = 8;
constexpr uint32_t kMaxMapSide = 256;
constexpr uint32_t kMaxCampaignMission = 255;
// One stored location: four 32-bit edges (16 bytes), then the 16-bit name and the 16-bit elevation
// flags.
constexpr uint32_t kLocationBytes = 20;
constexpr uint32_t kOldLocationCount = 64;
constexpr uint32_t kOldSwitchBytes = 4;
constexpr uint32_t kSwitchBytes = 32;
constexpr uint32_t kResearchingBytes = 72;
constexpr uint32_t kOldResearchingBytes = 36;
constexpr uint32_t kUpgradingBytes = 96;
constexpr uint32_t kOldUpgradingBytes = 72;

// Places of the values whose layout the file leaves to this program.
enum : uint32_t {
    // Every player row is 12 values of 4 bytes, 48 bytes in all, which is why gas starts at 48.
    // Several tables touch: supply ends at 3536 + 9 x 48 = 3968, where the pending costs start,
    // and those end at 3968 + 12 x 12 = 4112, where the class counts start. Saved blocks depend on
    // these numbers, so moving one makes existing blocks unreadable.
    kPlayerMinerals = 0,
    kPlayerGas = 48,
    kViewTile = 224,
    kNetPlayers = 241,
    kVisionMasks = 252,
    kPlayerColours = 300,
    kGathered = 3440,         // minerals then gas, 12 i32 each
    kSupply = 3536,           // 3 races x (provided, used, maximum) x 12 i32
    kPendingCost = 3968,      // 12 x (supply, gas, minerals)
    kClassCounts = 4112,      // 3 classes x 7 rows x 12 i32 = 1008
    kSpreadCountdowns = 5120, // order timer, detection timer
    kTriggerClock = 5128,     // elapsed game time, second ticker
    kTriggerPass = 5136,      // the trigger pass delay, then each list's wait time
    kGameResults = 58896,
    kTypeCounts = 11400, // owned, completed, killed, lost: 4 x 228 x 12 i32
    kAlliances = 58692,
    kRuleState = 66400,  // availability, upgrade and tech levels of every player
    kTileRefresh = 5328, // frames to the next refresh of the tiles' sight
};
// The hand-placed tables must not run into their neighbours. The type counts take 4 x 228 x 48 =
// 43776 bytes and end at 55176, below the old research bits at 57204; the class counts end exactly
// at 5120, where the spread countdowns begin.
static_assert(kTypeCounts + 4 * kUnitTypeCount * kPlayerCount * 4 <= kStateOldResearching);
static_assert(kClassCounts + 3 * 7 * kPlayerCount * 4 <= kSpreadCountdowns);
static_assert(kTriggerPass + 2 + 4 * kTriggerListCount <= kStateStartInfo);

// A resumed lobby lays its slots out from the start information: every type
// and race must be one a slot may hold (types 0..11, races 0..7).
constexpr uint8_t kStartTypeLimit = 12;
constexpr uint8_t kStartRaceLimit = 8;
// Run by CheckGameStateBlock on the eight lobby slots before anything takes the start information
// over.
bool OpeningInfoFits(const OpeningInformation& info) {
    for (uint32_t k = 0; k < 8; ++k)
        if (info.slotTypes[k] >= kStartTypeLimit || info.slotRaces[k] >= kStartRaceLimit)
            return false;
    return true;
}

// The start information as its record lies: u32 local slot, 8 types, u32,
// 8 races, u32.
void WriteOpeningInfo(KByteWriter& w, const OpeningInformation& info) {
    // The five parts follow one another without gaps, 28 bytes from 5300 to 5327, so the tile
    // refresh countdown at 5328 comes right after. ReadOpeningInfo must read them in the same
    // order.
    w.Seek(kStateStartInfo);
    w.WriteU32(info.localPlayer);
    w.WriteBytes(info.slotTypes.data(), info.slotTypes.size());
    w.WriteU32(info.spare1);
    w.WriteBytes(info.slotRaces.data(), info.slotRaces.size());
    w.WriteU32(info.spare2);
}

// One pass over every field: the same list writes and reads the block.
template <class Visit>
void VisitFields(Visit&& at) {
    // The visitor gets an offset and one row of 12 values. WriteGameStateBlock passes a writer and
    // ApplyGameState a reader, so a row added here is both saved and loaded, and the two sides
    // cannot drift apart.
    at(kPlayerMinerals, PlayerMinerals);
    at(kPlayerGas, PlayerGas);
    at(kGathered, GatheredMinerals);
    at(kGathered + 48, GatheredGas);
    // The offset runs on through the nested loops, so the order of races and of the three rows
    // inside each is the stored layout. Race 1's used row, for example, lies at 3536 + 4 x 48 =
    // 3728.
    uint32_t offset = kSupply;
    for (SupplyRecord& race : SupplyTable) {
        for (PlayerValues* row : {&race.provided, &race.used, &race.maximum}) {
            at(offset, *row);
            offset += 48;
        }
    }
    // Seven rows for each class, 336 bytes, so the second class starts at 4448 and the third at
    // 4784.
    offset = kClassCounts;
    for (ClassCounts* counts : {&ClassACounts, &ClassBCounts, &ClassCCounts}) {
        for (PlayerValues* row : {&counts->existing, &counts->completed, &counts->produced, &counts->lost,
                                  &counts->killed, &counts->buildScore, &counts->killScore}) {
            at(offset, *row);
            offset += 48;
        }
    }
    // Each table holds one row per unit type. With 228 types a table takes 10944 bytes, so the
    // completed counts begin at 11400 + 10944 = 22344.
    offset = kTypeCounts;
    for (TypePlayerValues* table :
         {&OwnedUnitCounts, &CompletedUnitCounts, &KilledUnitCounts, &LostUnitCounts}) {
        for (PlayerValues& row : *table) {
            at(offset, row);
            offset += 48;
        }
    }
}

// Signed values travel as their 32-bit pattern: -1 is stored as 0xFFFFFFFF and ReadI32s casts it
// back to -1.
void WriteI32s(KByteWriter& w, uint32_t offset, const PlayerValues& values) {
    w.Seek(offset);
    for (int32_t v : values)
        w.WriteU32(uint32_t(v));
}

void ReadI32s(KByteReader& r, uint32_t offset, PlayerValues& values) {
    r.Seek(offset);
    for (int32_t& v : values) {
        uint32_t raw = 0;
        r.ReadU32(raw);
        v = int32_t(raw);
    }
}

// Text longer than size - 1 is cut, and the rest of the field is filled with zeros, at least one,
// so the field always ends terminated as Terminated demands on loading. In a field of 32, a text
// of 40 characters keeps 31 and gets one zero. The size must be at least 1.
void WriteText(KByteWriter& w, uint32_t offset, const char* text, uint32_t size) {
    w.Seek(offset);
    const size_t length = std::min<size_t>(std::strlen(text), size - 1);
    w.WriteBytes(text, length);
    w.Fill(0, size - length);
}

// The search stops at the end of the field, so text without a zero is found out without reading
// into the next field.
bool Terminated(const uint8_t* text, uint32_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

// The field order here is repeated in ReadLocations and in the byte offsets of LocationsFit; all
// three must change together.
void WriteLocations(KByteWriter& w) {
    w.Seek(kStateLocations);
    for (const TLOCATION& l : Locations) {
        for (int32_t v : {l.left, l.top, l.right, l.bottom})
            w.WriteU32(uint32_t(v));
        w.WriteU16(l.name);
        w.WriteU16(l.elevationFlags);
    }
}

// The reader covers just the location table, and each location takes 20 bytes from it in the order
// WriteLocations put them.
void ReadLocations(const uint8_t* block) {
    KByteReader r(block + kStateLocations, kLocationCount * kLocationBytes);
    for (TLOCATION& l : Locations) {
        for (int32_t* v : {&l.left, &l.top, &l.right, &l.bottom}) {
            uint32_t raw = 0;
            r.ReadU32(raw);
            *v = int32_t(raw);
        }
        r.ReadU16(l.name);
        r.ReadU16(l.elevationFlags);
    }
}

// The map size comes in tiles of 32 pixels and must have been checked already, since it sets the
// limits. Both limits are included: on a map 128 tiles wide an edge may lie at 4096 but not at
// 4097.
bool LocationsFit(const uint8_t* block, uint32_t mapWidth, uint32_t mapHeight) {
    const int64_t right = int64_t(mapWidth) * 32;
    const int64_t bottom = int64_t(mapHeight) * 32;
    for (uint32_t i = 0; i < kLocationCount; ++i) {
        // The edges are read straight from the block, because nothing may reach the live Locations
        // before the whole block has passed.
        const uint8_t* l = block + kStateLocations + i * kLocationBytes;
        const int32_t left = int32_t(KLoadLE32(l)), top = int32_t(KLoadLE32(l + 4));
        const int32_t r = int32_t(KLoadLE32(l + 8)), b = int32_t(KLoadLE32(l + 12));
        // A location may be given right to left; it still lies on the map.
        for (int64_t x : {int64_t(left), int64_t(r)})
            if (x < 0 || x > right)
                return false;
        for (int64_t y : {int64_t(top), int64_t(b)})
            if (y < 0 || y > bottom)
                return false;
    }
    return true;
}

// Rows are packed one after another with no padding, so row i starts at offset + i * Columns.
// ReadRows relies on the same spacing.
template <size_t Rows, size_t Columns>
void WriteRows(KByteWriter& w, uint32_t offset, const std::array<std::array<uint8_t, Columns>, Rows>& rows) {
    w.Seek(offset);
    for (const auto& row : rows)
        w.WriteBytes(row.data(), Columns);
}

// This copies straight from the block with no bounds check of its own, so the offset and table
// size must lie within kGameStateBlockBytes.
template <size_t Rows, size_t Columns>
void ReadRows(const uint8_t* block, uint32_t offset, std::array<std::array<uint8_t, Columns>, Rows>& rows) {
    for (size_t i = 0; i < Rows; ++i)
        std::memcpy(rows[i].data(), block + offset + i * Columns, Columns);
}

// Looks at whole path parts, split at either slash. "maps\..\a" has a parent step, while "a..b"
// has none because the dots are just part of a name.
bool HasParentStep(const std::string& path) {
    size_t start = 0;
    // The last part has no separator after it, so it is tested before the loop ends: in "maps/.."
    // the second part starts at 5 and is still found.
    while (start <= path.size()) {
        const size_t end = path.find_first_of("\\/", start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// An empty prefix matches nothing. Otherwise an empty program folder would count as the start of
// every path in SaveMapPath.
bool StartsWithoutCase(const std::string& text, const std::string& prefix) {
    if (prefix.empty() || text.size() < prefix.size())
        return false;
    // The cast to an unsigned byte is needed because std::tolower is undefined for negative
    // characters other than EOF.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i])))
            return false;
    return true;
}

// The players' rule state, in one order for writing and reading.
template <class Visit>
void VisitRuleRows(Visit&& at) {
    // The tables are laid end to end from 66400, each starting where the one before it ended.
    // Reordering them or changing a table's size shifts everything after it in saved blocks.
    uint32_t offset = kRuleState;
    const auto rows = [&](auto& table) {
        at(offset, table);
        offset += uint32_t(sizeof(table));
    };
    rows(UnitAvailability);
    rows(UpgradeMaxLevel);
    rows(UpgradeMaxLevel2);
    rows(UpgradeLevel);
    rows(UpgradeLevel2);
    rows(TechAvailable);
    rows(TechAvailable2);
    rows(TechResearched);
    rows(TechResearched2);
    // Catches tables that have grown past the end of the 96000-byte block.
    KAVEL_ASSERT(offset <= kGameStateBlockBytes);
}

} // namespace

// Three outcomes: a path under the program folder loses that prefix, a relative path without ".."
// is kept, and anything else shrinks to its file name. With the folder "C:\Game\",
// "C:\Game\maps\a" becomes "maps\a" and "D:\b\c" becomes "c". A null path counts as empty.
std::string SaveMapPath(const char* path, const std::string& programFolder) {
    const std::string full = path ? path : "";
    if (StartsWithoutCase(full, programFolder))
        return full.substr(programFolder.size());
    if (!host::IsRootedGameName(full) && !HasParentStep(full))
        return full;
    // Either slash ends a folder name; a path without one is already only a file name.
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

// The terminator is looked for first, because building the string below reads up to the first zero
// and would otherwise run past the field.
bool IsSafeStoredMapPath(const char* path, uint32_t size) {
    if (!Terminated(reinterpret_cast<const uint8_t*>(path), size) || !path[0])
        return false;
    const std::string text = path;
    return !host::IsRootedGameName(text) && !HasParentStep(text);
}

void WriteGameStateBlock(uint8_t* out) {
    // Clears the gaps between fields too, so bytes that no field covers are zero and do not carry
    // old memory into the save.
    std::memset(out, 0, kGameStateBlockBytes);
    KByteWriter w(out, kGameStateBlockBytes);
    VisitFields([&w](uint32_t offset, const PlayerValues& values) { WriteI32s(w, offset, values); });
    // Four 16-bit values in a row from 224: the view tile takes 224 to 227, and the map's width
    // and height then land on kStateMapWidth (228) and kStateMapHeight (230).
    w.Seek(kViewTile);
    w.WriteU16(ViewTileX);
    w.WriteU16(ViewTileY);
    w.WriteU16(MapTileWidth);
    w.WriteU16(MapTileHeight);
    w.Seek(kStateTileset);
    w.WriteU16(TilesetIndex);
    w.Seek(kNetPlayers);
    w.WriteU8(NetPlayerCount);
    w.Seek(kVisionMasks);
    // Twelve masks of 4 bytes fill 252 to 299, so the colours that follow without a seek start at
    // kPlayerColours (300).
    for (uint32_t mask : SharedVisionMask)
        w.WriteU32(mask);
    for (uint32_t colour : ColourSlot)
        w.WriteU32(colour);
    // Three values in a row: the frame count at 332, the elapsed time at 336 and the mission at
    // 340. The elapsed time is stored again at kTriggerClock, and that second copy is the one
    // ApplyGameState takes back.
    w.Seek(kStateFrameCount);
    w.WriteU32(FrameCount);
    w.WriteU32(ElapsedGameTime);
    w.WriteU16(CampaignMission);
    // A campaign map's path is stored as it stands, any other goes through SaveMapPath.
    // CheckGameStateBlock holds both to the same path rule when the block is loaded.
    const std::string mapPath =
        CampaignMission ? CurrentMapPath : SaveMapPath(CurrentMapPath, host::ProgramDir());
    WriteText(w, kStateMapPath, mapPath.c_str(), kMapPathChars);
    WriteText(w, kStateMapTitle, CurrentMapTitle, kMapTitleChars);
    w.Seek(kSpreadCountdowns);
    w.WriteU32(OrderTimerSpreadCountdown);
    w.WriteU32(DetectionTimerSpreadCountdown);
    w.WriteU32(ElapsedGameTime);
    w.WriteU16(SecondTicker);
    // The second ticker ends at 5134, so a seek is needed to reach 5136. The wait times then
    // follow the 16-bit delay directly, from 5138 on.
    w.Seek(kTriggerPass);
    w.WriteU16(TriggerPassDelay);
    for (uint32_t wait : TriggerWaitTime)
        w.WriteU32(wait);
    w.Seek(kGameResults);
    w.WriteBytes(PlayerGameResults.data(), PlayerGameResults.size());
    w.Seek(kPendingCost);
    // The stored order is supply, gas, minerals; ApplyGameState reads the three in that order.
    for (const PendingPrice& price : PendingCost) {
        w.WriteU32(uint32_t(price.supply));
        w.WriteU32(uint32_t(price.gas));
        w.WriteU32(uint32_t(price.minerals));
    }
    WriteRows(w, kAlliances, AllianceTable);
    WriteLocations(w);
    WriteRows(w, kStateResearching, ResearchingBits);
    WriteRows(w, kStateUpgrading, UpgradingBits);
    // The rule tables differ in width, so the visitor is generic and WriteRows takes its row sizes
    // from each table's type.
    VisitRuleRows([&w](uint32_t offset, const auto& table) { WriteRows(w, offset, table); });
    w.Seek(kStateExpansion);
    w.WriteU8(ScenarioSettings.expansionGame ? 1 : 0);
    WriteOpeningInfo(w, OpeningInfo);
    // The sight refresh keeps its beat: a loaded match refreshes in the
    // frames the saved one would have.
    w.Seek(kTileRefresh);
    w.WriteU32(TileRefreshCountdown);
    KAVEL_ASSERT(w.Ok());
}

// Only reads the block and stops at the first failure, leaving its reason in `why`. Blocks of
// older revisions must go through ConvertGameStateRevision first, since the locations are looked
// for at their present offset.
bool CheckGameStateBlock(const uint8_t* block, std::string& why) {
    KByteReader r(block, kGameStateBlockBytes);
    uint16_t width = 0, height = 0, tileset = 0, mission = 0;
    r.Seek(kStateMapWidth);
    r.ReadU16(width);
    r.ReadU16(height);
    r.Seek(kStateTileset);
    r.ReadU16(tileset);
    r.Seek(kStateCampaignMission);
    r.ReadU16(mission);
    // Zero needs its own test because 0 % 8 is 0. Sides of 64, 96 or 256 pass; 100 fails as no
    // multiple of 8, and 264 is too large.
    if (width == 0 || height == 0 || width > kMaxMapSide || height > kMaxMapSide || width % 8 || height % 8) {
        why = "the map size is not one of a map";
        return false;
    }
    if (tileset >= kTilesets) {
        why = "the tileset is not one of the game's";
        return false;
    }
    if (mission > kMaxCampaignMission) {
        why = "the campaign mission is not one of the game's";
        return false;
    }
    const char* path = reinterpret_cast<const char*>(block + kStateMapPath);
    if (!IsSafeStoredMapPath(path, kMapPathChars)) {
        why = "the map path is not a map inside the game's folders";
        return false;
    }
    if (!Terminated(block + kStateMapTitle, kMapTitleChars)) {
        why = "the map title is not terminated";
        return false;
    }
    // A mask has one bit for each of the 12 players, so 0xFFF is the largest. The alliance value
    // of player p toward player q lies at p * 12 + q and must be 0, 1 or 2.
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        if (KLoadLE32(block + kVisionMasks + 4 * p) > 0xFFF) {
            why = "a vision mask names players that do not exist";
            return false;
        }
        for (uint32_t q = 0; q < kPlayerCount; ++q) {
            if (block[kAlliances + p * kPlayerCount + q] > 2) {
                why = "an alliance value is not one of the game's";
                return false;
            }
        }
    }
    // Comes after the size test, as the pixel limits are worked out from width and height.
    if (!LocationsFit(block, width, height)) {
        why = "a location lies outside the map";
        return false;
    }
    if (!OpeningInfoFits(ReadOpeningInfo(block))) {
        why = "the start information names a slot type or race no slot has";
        return false;
    }
    return true;
}

// Changes the block in place. Revision 2 moves only the research and upgrade bits, revisions 0 and
// 1 the switches and locations as well, and from 3 on nothing moves.
void ConvertGameStateRevision(uint8_t* block, uint32_t revision) {
    if (revision >= 3)
        return;
    if (revision <= 1) {
        // The old locations end at 58960 + 64 x 20 = 60240, exactly where the new switches begin,
        // so clearing the new places does not damage the old tables before they are copied. Switch
        // bytes and locations the old revision did not have stay zero.
        std::memset(block + kStateSwitches, 0, kSwitchBytes);
        std::memcpy(block + kStateSwitches, block + kStateOldSwitches, kOldSwitchBytes);
        std::memset(block + kStateLocations, 0, kLocationCount * kLocationBytes);
        std::memcpy(block + kStateLocations, block + kStateOldLocations, kOldLocationCount * kLocationBytes);
    }
    std::memset(block + kStateResearching, 0, kResearchingBytes);
    std::memcpy(block + kStateResearching, block + kStateOldResearching, kOldResearchingBytes);
    std::memset(block + kStateUpgrading, 0, kUpgradingBytes);
    std::memcpy(block + kStateUpgrading, block + kStateOldUpgrading, kOldUpgradingBytes);
}

// The block must have passed CheckGameStateBlock: path and title are copied as whole fields, and
// their terminators are relied on from here on.
void ApplyGameStateMap(const uint8_t* block) {
    MapTileWidth = uint16_t(block[kStateMapWidth] | block[kStateMapWidth + 1] << 8);
    MapTileHeight = uint16_t(block[kStateMapHeight] | block[kStateMapHeight + 1] << 8);
    TilesetIndex = uint16_t(block[kStateTileset] | block[kStateTileset + 1] << 8);
    CampaignMission = uint16_t(block[kStateCampaignMission] | block[kStateCampaignMission + 1] << 8);
    std::memcpy(CurrentMapPath, block + kStateMapPath, kMapPathChars);
    std::memcpy(CurrentMapTitle, block + kStateMapTitle, kMapTitleChars);
}

// Overwrites the live values without testing them, so the block must be converted and checked
// beforehand. Calling it before the match start would let the reset wipe out what was loaded.
void ApplyGameState(const uint8_t* block) {
    ApplyGameStateMap(block);
    KByteReader r(block, kGameStateBlockBytes);
    VisitFields([&r](uint32_t offset, PlayerValues& values) { ReadI32s(r, offset, values); });
    r.Seek(kViewTile);
    r.ReadU16(ViewTileX);
    r.ReadU16(ViewTileY);
    r.Seek(kVisionMasks);
    for (uint32_t& mask : SharedVisionMask)
        r.ReadU32(mask);
    for (uint32_t& colour : ColourSlot)
        r.ReadU32(colour);
    // Only the frame count is taken here; the elapsed time comes from its copy after the two
    // spread countdowns.
    r.Seek(kStateFrameCount);
    r.ReadU32(FrameCount);
    r.Seek(kSpreadCountdowns);
    r.ReadU32(OrderTimerSpreadCountdown);
    r.ReadU32(DetectionTimerSpreadCountdown);
    r.ReadU32(ElapsedGameTime);
    r.ReadU16(SecondTicker);
    r.Seek(kTriggerPass);
    r.ReadU16(TriggerPassDelay);
    for (uint32_t& wait : TriggerWaitTime)
        r.ReadU32(wait);
    r.Seek(kGameResults);
    r.ReadBytes(PlayerGameResults.data(), PlayerGameResults.size());
    r.Seek(kPendingCost);
    for (PendingPrice& price : PendingCost) {
        for (int32_t* v : {&price.supply, &price.gas, &price.minerals}) {
            uint32_t raw = 0;
            r.ReadU32(raw);
            *v = int32_t(raw);
        }
    }
    KAVEL_ASSERT(r.Ok());
    // From here on the tables are copied from the block itself, so the reader's position no longer
    // matters.
    ReadRows(block, kAlliances, AllianceTable);
    ReadLocations(block);
    ReadRows(block, kStateResearching, ResearchingBits);
    ReadRows(block, kStateUpgrading, UpgradingBits);
    VisitRuleRows([block](uint32_t offset, auto& table) { ReadRows(block, offset, table); });
    ScenarioSettings.expansionGame = block[kStateExpansion] != 0;
    OpeningInfo = ReadOpeningInfo(block);
    TileRefreshCountdown = KLoadLE32(block + kTileRefresh);
}

// Returns a copy and leaves the live OpeningInfo alone, so CheckGameStateBlock can test the values
// before ApplyGameState assigns them.
OpeningInformation ReadOpeningInfo(const uint8_t* block) {
    OpeningInformation info;
    KByteReader r(block, kGameStateBlockBytes);
    r.Seek(kStateStartInfo);
    r.ReadU32(info.localPlayer);
    r.ReadBytes(info.slotTypes.data(), info.slotTypes.size());
    r.ReadU32(info.spare1);
    r.ReadBytes(info.slotRaces.data(), info.slotRaces.size());
    r.ReadU32(info.spare2);
    KAVEL_ASSERT(r.Ok());
    return info;
}
