/*
 * Gives beacons to the slots that take part and finds each a place on the map. PlaceFlagBeacons
 * chooses the slots, through the team leaders or one by one, and PlaceFlagBeacon searches, creates
 * and registers the unit for one player. The start units must stand before it runs, because the
 * spot search works from a worker in the player's unit list.
 */
#include "ai/AiFlagBeacons.h"

#include "ai/AiPlacement.h"
#include "objects/CUnit.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "scenario/ActivePlayers.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/StartUnits.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>

namespace {

constexpr uint8_t kBeaconRaces = 3;

CUnit* FirstWorker(uint8_t player) {
    for (CUnit* u = PlayerUnitList(player); u; u = u->playerNext)
        if (UnitTypeFlags[u->unitType] & kTypeWorker)
            return u;
    return nullptr;
}

bool Plays(uint8_t type) {
    return type == kSlotComputer || type == kSlotHuman;
}

// Whether a slot of the force is a person, else whether one is a computer.
bool ForceIsPlayed(uint8_t force) {
    bool computer = false;
    for (int32_t slot = 7; slot >= 0; --slot) {
        const PlayerSlot& s = PlayerSlots[size_t(slot)];
        if (s.force != force)
            continue;
        if (s.type == kSlotHuman)
            return true;
        computer |= s.type == kSlotComputer || s.type == kSlotLobbyComputer;
    }
    return computer;
}

} // namespace

CUnit* PlaceFlagBeacon(uint8_t player) {
    const uint8_t race = PlayerSlots[player].race;
    const CUnit* builder = FirstWorker(player);
    // Races 0 to 2 give types 197 to 199, and a higher race has no beacon. The player bound guards
    // the StartLocations lookup below.
    if (race >= kBeaconRaces || !builder || player >= kStartLocationCount)
        return nullptr;
    const uint16_t type = uint16_t(kFirstBeaconType + race);
    const StartLocation& at = StartLocations[player];
    int32_t x = 0, y = 0;
    if (!FindBuildingSpot(builder, type, at.x, at.y, x, y, kSpotRadiusDefault))
        return nullptr;
    CUnit* beacon = CreateUnit(type, int16_t(x), int16_t(y), player);
    if (!beacon)
        return nullptr;
    InitNewUnitState(beacon);
    AddUnitToGame(beacon);
    return beacon;
}

void PlaceFlagBeacons() {
    const uint32_t teams = TeamCountOfOptions(ScenarioSettings.gameOptions);
    if (MultiplayerGame && teams != 0) {
        // The test comes before the decrement, so 2 teams visit index 1, then 0, and the unsigned
        // counter ends the loop without indexing. Force numbers lie one above the index: team 0 is
        // force 1.
        for (uint32_t team = std::min<uint32_t>(teams, kMaxTeams); team-- > 0;) {
            const uint8_t leader = TeamLeaderSlots[team];
            if (leader != kNoTeamLeader && ForceIsPlayed(uint8_t(team + 1)))
                PlaceFlagBeacon(leader);
        }
        return;
    }
    for (int32_t slot = 7; slot >= 0; --slot)
        if (Plays(PlayerSlots[size_t(slot)].type))
            PlaceFlagBeacon(uint8_t(slot));
}

void InstallFlagBeaconPlacement() {
    // The hooks in use are copied and one entry replaced, so the other entries keep their values.
    TriggerHooks hooks = TriggerHooksInUse();
    hooks.placeFlagBeacons = PlaceFlagBeacons;
    SetTriggerHooks(hooks);
}
