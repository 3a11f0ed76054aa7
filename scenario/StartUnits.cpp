// Start units of a match, per slot or per team.
#include "scenario/StartUnits.h"

#include "objects/CUnit.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/Larvae.h"
#include "orders/MoveTargets.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/Creep.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

namespace {

constexpr uint16_t kType42 = 42;
constexpr uint16_t kKrilMainBuilding = 131;
constexpr uint8_t kRaceKril = 0;
constexpr uint32_t kLarvaeOfMainBuilding = 2;
// A killed unit's action flag: it died to make room, not in combat.
constexpr uint8_t kOrderFlagMadeRoom = 0x04;

constexpr StartUnitTypes kStartUnits[] = {
    {kKrilMainBuilding, 41}, // Kril
    {106, 7},                // Orvani
    {154, 64},               // Elthari
};

enum : uint8_t { kModeNothing = 0, kModeWorkers = 1, kModeBase = 2 };

bool InGame(uint8_t type) {
    return type == kSlotComputer || type == kSlotHuman;
}

const std::array<uint8_t, 32>& Options() {
    return ScenarioSettings.gameOptions;
}

// A unit is made, given its first state and put at the nearest free spot;
// one that cannot be made or placed is simply missing.
CUnit* MakeUnit(uint16_t type, int32_t x, int32_t y, uint8_t player) {
    if (type >= kUnitTypeCount || player >= kPlayerCount)
        return nullptr;
    CUnit* unit = CreateUnit(type, int16_t(x), int16_t(y), player);
    if (!unit)
        return nullptr;
    InitNewUnitState(unit);
    if (!PlaceNewUnit(unit))
        return nullptr;
    AddUnitToGame(unit);
    return unit;
}

StartLocation Home(uint8_t player) {
    return player < kStartLocationCount ? StartLocations[player] : StartLocation{};
}

void MakeWorkers(uint8_t race, uint8_t player) {
    const StartLocation home = Home(player);
    for (uint32_t i = 0; i < kStartWorkers; ++i)
        MakeUnit(StartUnitTypesOfRace(race).worker, home.x, home.y, player);
}

// A larva at the spot the building's spawner would choose, registered with
// the building as its parent: without the link the larva would not count
// among the building's larvae and, off the creep, would die.
void CreateAttachedLarva(CUnit* building) {
    MapPoint point{};
    if (FindLarvaSpawnPoint(building, point))
        CreateBuildingLarva(building, point);
}

void KillUnitsUnder(int32_t left, int32_t top, int32_t width, int32_t height) {
    const TRECT16 rect{int16_t(left), int16_t(top), int16_t(left + width - 1), int16_t(top + height - 1)};
    const FinderList found(FindUnitsInRectByEdges(rect));
    if (!found.Opened())
        return;
    for (CUnit* unit : found) {
        unit->orderFlags |= kOrderFlagMadeRoom;
        KillUnit(unit);
    }
}

// Bytes 8, 12 and 18 all clear: the map's own settings.
bool UsesMapSettings() {
    return Options()[8] == 0 && Options()[12] == 0 && Options()[18] == 0;
}

uint8_t SlotStartMode(uint32_t slot) {
    if (UsesMapSettings() && slot < MapRaceSelectable.size() && MapRaceSelectable[slot])
        return kModeBase;
    return Options()[12];
}

// The team's leader: its first human slot of the force from slot 7 down,
// else its first computer slot; 8 when the team has nobody.
uint8_t TeamLeader(uint32_t force) {
    for (uint8_t slot = 8; slot-- > 0;)
        if (PlayerSlots[slot].force == force && PlayerSlots[slot].type == kSlotHuman)
            return slot;
    for (uint8_t slot = 8; slot-- > 0;) {
        const uint8_t type = PlayerSlots[slot].type;
        if (PlayerSlots[slot].force == force && (type == kSlotComputer || type == kSlotLobbyComputer))
            return slot;
    }
    return 8;
}

} // namespace

StartUnitTypes StartUnitTypesOfRace(uint8_t race) {
    if (race < std::size(kStartUnits))
        return kStartUnits[race];
    return {kNoUnitType, kNoUnitType};
}

uint32_t TeamCountOfOptions(const std::array<uint8_t, 32>& options) {
    if (options[0] == kTwoTeamGameType)
        return 2;
    const uint8_t teams = options[16];
    return teams >= 2 && teams <= kMaxTeams ? teams : 0;
}

uint8_t TeamSizeOfCount(uint32_t teams) {
    switch (teams) {
        case 2:
            return 4;
        case 3:
            return 3;
        case 4:
            return 2;
        default:
            return 0;
    }
}

uint32_t TeamWorkerPosition(uint32_t firstPosition, uint32_t worker, uint32_t teamSize) {
    KAVEL_ASSERT(teamSize > 0);
    const uint32_t position = firstPosition + worker % teamSize;
    return position >= kTeamPositions ? firstPosition + 1 : position;
}

void CreateInitialType42(uint8_t player) {
    const StartLocation home = Home(player);
    const UnitExtents box = UnitTypeExtentsOf(kKrilMainBuilding);
    const int32_t dx = box.left + box.right + 1, dy = box.up + box.down + 1;
    const int32_t x = home.x < int32_t(MapTileWidth) * 16 ? home.x + dx : home.x - dx;
    const int32_t y = home.y < int32_t(MapTileHeight) * 16 ? home.y + dy : home.y - dy;
    MakeUnit(kType42, x, y, player);
}

void CreateInitialBuilding(uint8_t race, uint8_t player) {
    const uint16_t type = StartUnitTypesOfRace(race).mainBuilding;
    if (type >= kUnitTypeCount)
        return;
    const StartLocation home = Home(player);
    const int32_t width = UnitTypePlacementBox[2 * type], height = UnitTypePlacementBox[2 * type + 1];
    // Rounded down to whole tiles, and kept on the map: a home near the left
    // or top edge would otherwise put the building's corner off it.
    const int32_t left = std::max(0, (int32_t(home.x) - width / 2) & ~31);
    const int32_t top = std::max(0, (int32_t(home.y) - height / 2) & ~31);
    KillUnitsUnder(left, top, width, height);
    CUnit* building = MakeUnit(type, left + width / 2, top + height / 2, player);
    if (!building)
        return;
    if (UnitTypeSpreadsCreep(type, true) || (UnitTypeFlags[type] & kTypeCreepUnderFootprint)) {
        PlaceCreepUnderBuilding(type, building->x, building->y);
        for (uint32_t i = 0; i < kLarvaeOfMainBuilding; ++i)
            CreateAttachedLarva(building);
    }
}

void CreateStartUnits() {
    for (uint8_t slot = 8; slot-- > 0;) {
        const PlayerSlot& s = PlayerSlots[slot];
        if (!InGame(s.type))
            continue;
        const uint8_t mode = SlotStartMode(slot);
        if (mode == kModeBase) {
            CreateInitialBuilding(s.race, slot);
            if (s.race == kRaceKril)
                CreateInitialType42(slot);
        }
        if (mode == kModeWorkers || mode == kModeBase)
            MakeWorkers(s.race, slot);
    }
}

void CreateTeamStartUnits(const TeamStartInfo& teams) {
    const uint32_t count = TeamCountOfOptions(Options());
    const uint32_t size = teams.teamSize;
    if (count == 0 || size == 0)
        return;
    const uint8_t mode = Options()[12];
    for (uint32_t team = 1; team <= count; ++team) {
        if (TeamLeader(team) >= 8)
            continue;
        const uint8_t leader = teams.leaderSlots[team - 1];
        if (leader >= 8)
            continue;
        // Three teams of three have nine positions in eight slots: the last
        // team's positions run past the table, its workers fall back on
        // its second position.
        const uint32_t first = (team - 1) * size;
        if (first >= kTeamPositions)
            continue;
        const uint8_t leaderRace = teams.memberRaces[first];
        if (mode == kModeBase) {
            CreateInitialBuilding(leaderRace, leader);
            if (leaderRace == kRaceKril)
                CreateInitialType42(leader);
        }
        if (mode != kModeWorkers && mode != kModeBase)
            continue;
        const StartLocation home = Home(leader);
        for (uint32_t i = 0; i < kStartWorkers; ++i) {
            const uint8_t race = teams.memberRaces[TeamWorkerPosition(first, i, size)];
            MakeUnit(StartUnitTypesOfRace(race).worker, home.x, home.y, leader);
        }
    }
}
