// Force queries and the team game's arrangement of the slots.
#include "match/PlayerForces.h"

#include "match/GameSetupSlots.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <vector>

// Arranges a team game's slots at match start, applies the map's force rules and answers force
// questions for the lobby. AssignForces saves the lobby races here, lifts leaders and members out
// of PlayerSlots, rebuilds that table from MapPlayerSlots and seats the leaders before the
// members. It also fills TeamLeaderSlots, from which network players are mapped to leaders and
// MatchTeams reports the result. ApplyForceAlliances turns map flags into AllianceTable and
// SharedVisionMask entries. The slot counts and searches only read PlayerSlots, so their answers
// hold until a slot changes.
std::array<uint8_t, kTeamPositions> TeamMemberRaces{};

namespace {

constexpr uint8_t kTeamModeByte = 16;
constexpr uint8_t kFixedPositionsByte = 13;
constexpr uint8_t kSlotTypeNine = 9;
// The game random generator's call-site id of the leaders' start positions.
constexpr uint8_t kRandomLeaderPosition = 146;

// A slot whose record goes with its force: a human or a map-defined kind.
bool MovesWithItsForce(uint8_t type) {
    return type == kSlotHuman || type == 3 || type == 4 || type == 7;
}

const std::array<uint8_t, 32>& Options() {
    return ScenarioSettings.gameOptions;
}

// The copied record still carries the id of the slot it came from, so the id is set again to match
// its new place.
void PutRecord(uint8_t slot, const PlayerSlot& record) {
    PlayerSlots[slot] = record;
    PlayerSlots[slot].playerId = slot;
}

// The slot a leader takes: the first start position left with fixed
// positions, else one drawn; kNoTeamLeader when none is left.
uint8_t LeaderPosition() {
    std::array<uint8_t, 8> candidates{};
    uint32_t count = 0;
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (SlotTakesStartPosition(PlayerSlots[slot].type))
            candidates[count++] = slot;
    if (count == 0)
        return kNoTeamLeader;
    // Fixed positions return before the draw, so they do not advance the game random generator.
    if (Options()[kFixedPositionsByte])
        return candidates[0];
    // For a draw below 32768 the shifted product stays under count: 20000 with 3 candidates gives
    // 60000 >> 15 = 1, the second candidate.
    return candidates[(GameRandom(kRandomLeaderPosition) * count) >> 15];
}

uint8_t FirstSlotOutOfPlay() {
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (!SlotInPlay(PlayerSlots[slot].type))
            return slot;
    return kNoTeamLeader;
}

// Forces count from 1 and the table from 0; force 0 or one above kMaxTeams has no leader.
uint8_t LeaderOfSlot(uint32_t slot) {
    const uint8_t force = PlayerSlots[slot].force;
    return force >= 1 && force <= kMaxTeams ? TeamLeaderSlots[force - 1u] : kNoTeamLeader;
}

// Every network player commands its force's leader (a type-9 slot itself).
void MapNetPlayersToLeaders() {
    // Ids that the loop skips, or whose force has no leader, end up as kNoPlayer.
    NetPlayerToPlayer.fill(kNoPlayer);
    for (uint32_t id = KNET_MAX_PLAYERS; id-- > 0;) {
        const uint32_t slot = NetPlayerToSelectionPlayer[id];
        if (slot >= 8)
            continue;
        if (PlayerSlots[slot].type == kSlotHuman) {
            // Several network ids may map to the same leader slot, which is how the humans of a
            // force share one player's units.
            const uint8_t leader = LeaderOfSlot(slot);
            NetPlayerToPlayer[id] = leader < 8 ? leader : kNoPlayer;
        } else if (PlayerSlots[slot].type == kSlotTypeNine) {
            NetPlayerToPlayer[id] = slot;
        }
    }
}

} // namespace

bool IsTeamGame() {
    return MultiplayerGame && Options()[kTeamModeByte] != 0;
}

uint8_t TeamSize() {
    const uint8_t size = TeamSizeOfCount(Options()[kTeamModeByte]);
    if (size == 0)
        NetFatalError(kNetMsgMeleeSetupFailed, nullptr, __FILE__, __LINE__, true);
    return size;
}

uint8_t ForceLeader(uint8_t force) {
    uint8_t leader = kNoTeamLeader;
    for (uint8_t slot = 0; slot < 8; ++slot) {
        const PlayerSlot& s = PlayerSlots[slot];
        if (s.force != force || (s.type != kSlotComputer && s.type != kSlotHuman))
            continue;
        // A computer slot competes by its networkPlayerId just as a human does; the strict
        // comparison keeps the earlier slot on equal ids.
        if (leader == kNoTeamLeader || s.networkPlayerId < PlayerSlots[leader].networkPlayerId)
            leader = slot;
    }
    return leader;
}

void AssignForces() {
    // The lobby's positions, before the records move: team t's races from
    // slot (t - 1) x team size on.
    for (uint32_t p = 0; p < kTeamPositions; ++p)
        TeamMemberRaces[p] = PlayerSlots[p].race;
    // The map's records take the lobby's types first, because they refill the leaders' old slots
    // and then replace the whole of PlayerSlots below.
    for (uint32_t slot = 0; slot < MapPlayerSlots.size(); ++slot)
        MapPlayerSlots[slot].type = LobbySlotTypes[slot];
    std::array<PlayerSlot, kMaxTeams> leaders{};
    std::array<bool, kMaxTeams> hasLeader{};
    for (uint8_t force = 1; force <= kMaxTeams; ++force) {
        const uint8_t leader = ForceLeader(force);
        if (leader == kNoTeamLeader)
            continue;
        leaders[force - 1u] = PlayerSlots[leader];
        hasLeader[force - 1u] = true;
        // The leader's record now lives in leaders, and its slot falls back to the map's record,
        // whose type decides whether the member scan below picks that slot up.
        PlayerSlots[leader] = MapPlayerSlots[leader];
    }
    // Copies are needed because PlayerSlots is overwritten before the members are seated.
    std::vector<PlayerSlot> members;
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (MovesWithItsForce(PlayerSlots[slot].type))
            members.push_back(PlayerSlots[slot]);
    TeamLeaderSlots.fill(kNoTeamLeader);
    PlayerSlots = MapPlayerSlots;
    // Leaders are seated before the other members so that members cannot take the start positions
    // first. A team without a seat keeps kNoTeamLeader.
    for (uint32_t team = 0; team < kMaxTeams; ++team) {
        if (!hasLeader[team])
            continue;
        const uint8_t slot = LeaderPosition();
        if (slot == kNoTeamLeader)
            continue; // a map with fewer start positions than teams
        PutRecord(slot, leaders[team]);
        TeamLeaderSlots[team] = slot;
    }
    // Members take the lowest slots not in play; once none is left, the remaining records are not
    // placed.
    for (const PlayerSlot& member : members) {
        const uint8_t slot = FirstSlotOutOfPlay();
        if (slot != kNoTeamLeader)
            PutRecord(slot, member);
    }
    // Runs after the records have moved, so that the local ids follow the player to the new slot.
    const uint8_t local = RebuildNetPlayerSlotMaps(LocalNetPlayerId);
    if (local < 8) {
        LocalPlayerId = local;
        LocalSelectionId = local;
    }
    // Only now are leftover slots closed, after leaders and members have had their chance at them.
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (!SlotInPlay(PlayerSlots[slot].type))
            PlayerSlots[slot].type = kSlotInactive;
    // The player id moves to the leader while LocalSelectionId stays at the human's own slot, so
    // teammates command one player but keep separate selections.
    if (LocalPlayerId < 8 && PlayerSlots[LocalPlayerId].type == kSlotHuman && LeaderOfSlot(LocalPlayerId) < 8)
        LocalPlayerId = LeaderOfSlot(LocalPlayerId);
    // Comes last, since it reads the final slot types as well as TeamLeaderSlots.
    MapNetPlayersToLeaders();
}

TeamStartInfo MatchTeams() {
    TeamStartInfo teams;
    teams.leaderSlots = TeamLeaderSlots;
    teams.memberRaces = TeamMemberRaces;
    // Does not go through TeamSize and its fatal error, so a size of 0 is passed on to the caller.
    teams.teamSize = TeamSizeOfCount(TeamCountOfOptions(Options()));
    return teams;
}

uint32_t TeamRaceCount(uint32_t team, uint8_t race) {
    const uint32_t size = MatchTeams().teamSize;
    uint32_t count = 0;
    // Team 1 with size 3 covers positions 3, 4 and 5. A size of 0 leaves the range empty, and the
    // last test keeps p inside the table.
    for (uint32_t p = team * size; team < kMaxTeams && p < (team + 1) * size && p < kTeamPositions; ++p)
        count += TeamMemberRaces[p] == race ? 1 : 0;
    return count;
}

namespace {

bool IsForceHuman(uint32_t slot, uint8_t force) {
    return PlayerSlots[slot].type == kSlotHuman && PlayerSlots[slot].force == force;
}

bool IsMapForce(uint8_t force) {
    return force >= 1 && force <= kForceCount;
}

} // namespace

void SetForceAlliance(uint8_t force, uint8_t value) {
    if (!IsMapForce(force))
        return;
    // Visits (i, j) and (j, i) alike, so the relation comes out the same in both directions.
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 8; ++j)
            if (IsForceHuman(i, force) && IsForceHuman(j, force) && (i != j || value != 0))
                AllianceTable[i][j] = value;
}

void SetForceSharedVision(uint8_t force, bool on) {
    if (!IsMapForce(force))
        return;
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 8; ++j) {
            if (i == j || !IsForceHuman(i, force) || !IsForceHuman(j, force))
                continue;
            // Changes only the bit of player j: with j = 2, a mask of 0x01 becomes 0x05 when on
            // and returns to 0x01 when off.
            SharedVisionMask[i] = on ? SharedVisionMask[i] | 1u << j : SharedVisionMask[i] & ~(1u << j);
        }
}

void ApplyForceAlliances() {
    // The tables stay untouched when the game type replaces the map's rules.
    if (GameTypeReplacesMapRules())
        return;
    for (uint8_t force = 1; force <= kForceCount; ++force) {
        const uint8_t flags = MapForceFlags[force - 1u];
        // Allied victory counts only together with the allied flag: flags 0x06 give 2, 0x02 gives
        // 1 and 0x04 alone gives 0.
        const uint8_t alliance = !(flags & kForceAllied) ? 0 : (flags & kForceAlliedVictory) ? 2 : 1;
        // A force without the allied flag is written too, with 0, which clears earlier alliances
        // between its humans.
        SetForceAlliance(force, alliance);
        SetForceSharedVision(force, (flags & kForceSharedVision) != 0);
    }
}

// ---- The lobby's force queries and the force names ----

std::array<std::array<char, kForceNameBytes>, kForceCount> ForceNames{};

namespace {

constexpr uint32_t kFirstDefaultForceName = 23; // network strings 23..26

void CopyForceName(uint32_t force, const char* text) {
    std::array<char, kForceNameBytes>& name = ForceNames[force - 1u];
    // Zeroing first ends the name wherever the copy stops: at most 29 characters are written, so
    // the last byte remains 0. Null text leaves the name empty.
    name.fill(0);
    for (uint32_t i = 0; text && text[i] && i + 1 < kForceNameBytes; ++i)
        name[i] = text[i];
}

uint8_t CountForceOpenSlots(uint8_t force) {
    uint8_t count = 0;
    for (uint32_t s = 0; s < 8; ++s)
        count += PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotOpen ? 1 : 0;
    return count;
}

uint8_t CountForcePlayers(uint8_t force) {
    uint8_t count = 0;
    for (uint32_t s = 0; s < 8; ++s)
        count += PlayerSlots[s].force == force &&
                         (PlayerSlots[s].type == kSlotComputer || PlayerSlots[s].type == kSlotHuman)
                     ? 1
                     : 0;
    return count;
}

} // namespace

void LoadForceNames() {
    for (uint32_t force = kForceCount; force >= 1; --force) {
        const uint16_t id = MapForceNames[force - 1u];
        // A name of the scenario's table, or the default name for index 0.
        const char* scenario = id ? GetScenarioString(id) : nullptr;
        // The default index counts on from 22: force 1 reads string 23 and force 4 string 26.
        CopyForceName(force, scenario ? scenario : GetNetworkString(kFirstDefaultForceName - 1 + force));
    }
}

uint8_t NextOpenSlotInForce(uint8_t slot, uint8_t force) {
    // Step 8 comes back to the starting slot: from slot 6 the order is 7, 0, 1 and so on up to 6.
    for (uint32_t step = 1; step <= 8; ++step) {
        const uint32_t s = (uint32_t(slot) + step) % 8;
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotOpen)
            return uint8_t(s);
    }
    return 8;
}

bool ForceHasLobbyComputer(uint8_t force) {
    for (uint32_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotLobbyComputer)
            return true;
    return false;
}

uint32_t CountForceHumans(uint8_t force) {
    uint32_t count = 0;
    for (uint32_t s = 0; s < 8; ++s)
        count += IsForceHuman(s, force) ? 1 : 0;
    return count;
}

uint8_t ChooseForceForJoin() {
    uint8_t best = 0, most = 0;
    const uint32_t teams = TeamsOfGame(); // at most kMaxTeams
    for (uint8_t force = 1; force <= teams; ++force) {
        const uint8_t open = CountForceOpenSlots(force);
        // The test for best keeps forces without open slots from tying at 0. With 2, 3 and 3 open
        // slots and 1, 2 and 1 humans, force 2 overtakes force 1, then force 3 wins the tie on
        // fewer humans.
        if (best != 0 && open == most && CountForceHumans(force) < CountForceHumans(best))
            best = force;
        if (open > most) {
            best = force;
            most = open;
        }
    }
    return best;
}

uint8_t LargestOpenForce() {
    uint8_t best = 0, most = 0;
    for (uint8_t force = 1; force <= kForceCount; ++force)
        if (const uint8_t open = CountForceOpenSlots(force); open > most) {
            best = force;
            most = open;
        }
    return best;
}

int32_t PickOpenSlotByForce() {
    const uint8_t force = LargestOpenForce();
    return force == 0 ? -1 : int32_t(FirstOpenSlotInForce(force));
}

bool TeamChangeAllowed(uint8_t a, uint8_t b) {
    // Slots above 7 are answered here, before they could index PlayerSlots.
    if (!IsTeamGame() || LobbyState == kLobbyMember || a > 7 || b > 7)
        return true;
    const uint8_t force = PlayerSlots[a].force;
    // Computers count as players, so a human whose only teammate is a computer may leave.
    return force == PlayerSlots[b].force || CountForcePlayers(force) != 1;
}
