// The set-up of the player slots: the maps from network players to slots,
// the random races and the start positions of a new game.
#include "match/GameSetupSlots.h"

#include "match/LobbyStates.h"
#include "match/PlayerForces.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/StartUnits.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <utility>

// Decides which player sits in which slot, from the lobby to the start of a new or resumed match.
// PlayerSlots is the working table and MapPlayerSlots the pattern its slots are reset from; slots
// 0 to 7 are handed out, and the slot searches return 8 for none. Lobby calls open, close, fill or
// move places, then races and start positions are settled. For a resumed game, RebuildResumedSlots
// notes in SavedSlotMap which saved slot stands behind a place, and FinalizeSlotsForGame moves the
// players accordingly. When humans change slots the network player maps must be rebuilt, or they
// point at the old slots.
std::array<uint8_t, 12> LobbySlotTypes{};

namespace {

constexpr uint8_t kRaceRandom = 6;
constexpr uint8_t kRandomRaces = 3;
constexpr uint8_t kFixedPositionsByte = 13;
constexpr uint32_t kRaceListSwaps = 16;
// The game random generator's call-site ids: the races, the start positions.
constexpr uint8_t kRandomRace = 144;
constexpr uint8_t kRandomStartPosition = 145;
// A force whose flags ask for random start positions.
constexpr uint8_t kForceRandomStart = 0x01;

using SlotMask = std::array<bool, 8>;

bool IsLobbyPlayer(uint8_t type) {
    return type == kSlotHuman || type == kSlotLobbyComputer;
}

// Deals races in rounds of three distinct ones.
class RacePicker {
  public:
    // Race i of n dealt to the lobby's players.
    uint8_t Pick(uint32_t i, uint32_t n) {
        // With one race left in the round nothing needs drawing. The round is reset before the
        // exception below, so a race drawn afresh there is not marked as used in the new round.
        if (left_ == 1) {
            // The last of a round: the race not dealt yet, and a new round.
            uint8_t race = LowestUnused();
            used_ = {};
            left_ = kRandomRaces;
            // With exactly three or six players the last race would follow from the others, so it
            // is drawn freely and may repeat one.
            if ((n == 3 && i == 2) || (n == 6 && i == 5))
                race = Uniform();
            return race;
        }
        uint8_t race = 0;
        if (left_ == kRandomRaces) {
            race = Uniform();
        } else {
            // Two races are left: 0 picks the lower one, 1 the higher. If race 1 is used, the
            // choice is 0 or 2; if race 0 is used, it is 1 or 2.
            const uint32_t r = GameRandomRange(kRandomRace, 0, 1);
            race = r == 0 ? (used_[0] ? 1 : 0) : (used_[2] ? 1 : 2);
            // Now and then a pair of players gets a race drawn afresh.
            if (n == 2 && i == 1 && GameRandomRange(kRandomRace, 0, 7) == 4)
                race = Uniform();
        }
        // In the second draw of a pair the fresh race may be one already marked. That does no
        // harm, as a pair needs no third draw.
        used_[race] = true;
        --left_;
        return race;
    }

  private:
    static uint8_t Uniform() { return uint8_t(GameRandomRange(kRandomRace, 0, kRandomRaces - 1)); }
    uint8_t LowestUnused() const {
        for (uint8_t race = 0; race < kRandomRaces; ++race)
            if (!used_[race])
                return race;
        return 0;
    }
    uint32_t left_ = kRandomRaces;
    std::array<bool, kRandomRaces> used_{};
};

// A team's computer gives its race to every slot of its team.
void ShareRaceWithForce(uint32_t slot) {
    const PlayerSlot& from = PlayerSlots[slot];
    if (from.force == 0)
        return; // in no team
    for (uint32_t other = 0; other < 8; ++other)
        if (PlayerSlots[other].force == from.force)
            PlayerSlots[other].race = from.race;
}

void ShuffleRaceList(std::array<uint8_t, 8>& list, uint32_t n) {
    // Both numbers are drawn even when n is 0, so the generator advances by 32 draws whatever the
    // number of players.
    for (uint32_t swap = 0; swap < kRaceListSwaps; ++swap) {
        // Scales a 15-bit draw to an index below n: with n = 3, a draw of 20000 gives 60000 >> 15
        // = 1.
        const uint32_t a = (n * GameRandom(kRandomRace)) >> 15;
        const uint32_t b = (n * GameRandom(kRandomRace)) >> 15;
        if (n != 0)
            std::swap(list[a], list[b]);
    }
}

// Where a player goes when the map has fewer start positions than players:
// its own slot when no other player took it, else the first masked slot
// left (each player came from a masked slot, so one is always left).
uint8_t SlotLeftFor(const PlayerSlot& player, const SlotMask& mask, const SlotMask& taken) {
    // An id of 8 or more fails the range test before it can index the masks.
    const uint32_t own = player.playerId;
    if (own < 8 && mask[own] && !taken[own])
        return uint8_t(own);
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (mask[slot] && !taken[slot])
            return slot;
    KAVEL_ASSERT(false && "more players than masked slots");
    return 0;
}

// The players of the masked slots are dealt out again over the masked slots
// that take a start position on the map, from the last player to the first.
void ShuffleStartSlots(const SlotMask& mask) {
    // The players are copied out first, because the next loop overwrites their slots with the
    // map's pattern. That pattern then tells which slots take a start position.
    std::array<PlayerSlot, 8> players{};
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (mask[slot] && SlotInPlay(PlayerSlots[slot].type))
            players[count++] = PlayerSlots[slot];
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (mask[slot])
            PlayerSlots[slot] = MapPlayerSlots[slot];
    // A slot that received a player is no candidate again, also when the
    // player's own kind is one that takes a start position.
    SlotMask taken{};
    // Each round draws among the slots still free, so the list shrinks as players are placed. With
    // candidates 1, 4 and 6, a draw of 20000 picks index 1, slot 4. When no candidate is left, no
    // number is drawn.
    for (uint32_t i = count; i-- > 0;) {
        std::array<uint8_t, 8> candidates{};
        uint32_t c = 0;
        for (uint8_t slot = 0; slot < 8; ++slot)
            if (mask[slot] && !taken[slot] && SlotTakesStartPosition(PlayerSlots[slot].type))
                candidates[c++] = slot;
        const uint8_t slot = c ? candidates[(c * GameRandom(kRandomStartPosition)) >> 15]
                               : SlotLeftFor(players[i], mask, taken);
        PlayerSlots[slot] = players[i];
        // The copied record still carries the id of its former slot.
        PlayerSlots[slot].playerId = slot;
        taken[slot] = true;
    }
    // This sweep covers all eight slots, not just the masked ones: a place that holds nobody in
    // play is made inactive.
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (!SlotInPlay(PlayerSlots[slot].type))
            PlayerSlots[slot].type = kSlotInactive;
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
}

// Each force that asks for random start positions shuffles its players
// among its own slots: the map's computer slots among themselves, the
// others among themselves.
void ShuffleForceStartSlots() {
    for (uint8_t force = 1; force <= kForceCount; ++force) {
        if (!(MapForceFlags[force - 1u] & kForceRandomStart))
            continue;
        // Two masks keep the groups apart, so a player from a computer slot cannot land on another
        // group's position. Map slots of other kinds enter neither mask and keep their players.
        SlotMask computers{}, others{};
        bool any = false;
        for (uint32_t slot = 0; slot < 8; ++slot) {
            const PlayerSlot& map = MapPlayerSlots[slot];
            if (map.force != force)
                continue;
            if (map.type == kSlotLobbyComputer) {
                computers[slot] = any = true;
            } else if (map.type == kSlotComputer || map.type == kSlotHuman || map.type == kSlotOpen) {
                others[slot] = any = true;
            }
        }
        if (!any)
            continue;
        // One of the masks may be empty. That call then deals nobody and draws nothing.
        ShuffleStartSlots(computers);
        ShuffleStartSlots(others);
    }
}

} // namespace

// kSlotLobbyComputer is not listed, so lobby types must be turned into their game types before
// this test is used to keep players.
bool SlotInPlay(uint8_t type) {
    return type == kSlotComputer || type == kSlotHuman || type == 3 || type == 4 || type == 7;
}

bool SlotTakesStartPosition(uint8_t type) {
    return type >= 3 && type <= 7;
}

uint8_t RebuildNetPlayerSlotMaps(int32_t local) {
    NetPlayerToPlayer.fill(kNoPlayer);
    NetPlayerToSelectionPlayer.fill(kNoPlayer);
    uint8_t localSlot = uint8_t(kNoPlayer);
    // Slots are visited from 7 down to 0, so if two humans carry the same network id, the lowest
    // slot wins.
    for (uint8_t slot = 8; slot-- > 0;) {
        const PlayerSlot& s = PlayerSlots[slot];
        // The range test also drops the id 0xFFFFFFFF that RestoreSlot and RenumberSlots write
        // into slots without a network player.
        if (s.type != kSlotHuman || s.networkPlayerId >= KNET_MAX_PLAYERS)
            continue;
        NetPlayerToPlayer[s.networkPlayerId] = slot;
        NetPlayerToSelectionPlayer[s.networkPlayerId] = slot;
        if (int32_t(s.networkPlayerId) == local)
            localSlot = slot;
    }
    return localSlot;
}

// The rebuild only returns the local slot; here it is stored as both the commanding and the
// selecting player. FinalizeResumedTeams later lets the two differ.
void UpdateNetPlayerSlotMaps(int32_t local) {
    const uint8_t slot = RebuildNetPlayerSlotMaps(local);
    LocalPlayerId = slot;
    LocalSelectionId = slot;
}

void RestorePlayerSlots() {
    PlayerSlots = MapPlayerSlots;
}

void SaveSlotTypes() {
    for (uint32_t slot = 0; slot < LobbySlotTypes.size(); ++slot)
        LobbySlotTypes[slot] = MapPlayerSlots[slot].type;
}

void ResolveRandomRaces() {
    RacePicker picker;
    uint32_t n = 0;
    // The total is needed before the first draw, because RacePicker treats the last draw of two,
    // three or six players specially.
    for (uint32_t slot = 0; slot < 8; ++slot)
        n += PlayerSlots[slot].race == kRaceRandom && IsLobbyPlayer(PlayerSlots[slot].type);
    std::array<uint8_t, 8> dealt{};
    uint32_t drawn = 0;
    // Slots are visited from 7 down to 0, and the order is part of the result: each draw advances
    // the shared game generator, so another order gives other races.
    for (uint32_t slot = 8; slot-- > 0;) {
        PlayerSlot& s = PlayerSlots[slot];
        if (s.race != kRaceRandom)
            continue;
        if (IsLobbyPlayer(s.type)) {
            // The race is only noted here. The slot stays random, which is how the last loop finds
            // it again after the shuffle.
            dealt[drawn] = picker.Pick(drawn, n);
            ++drawn;
        } else {
            s.race = uint8_t(GameRandomRange(kRandomRace, 0, kRandomRaces - 1));
        }
        if (IsTeamGame() && (s.type == kSlotComputer || s.type == kSlotLobbyComputer))
            ShareRaceWithForce(slot);
    }
    ShuffleRaceList(dealt, n);
    uint32_t next = 0;
    for (uint32_t slot = 8; slot-- > 0;) {
        PlayerSlot& s = PlayerSlots[slot];
        if (s.race == kRaceRandom && IsLobbyPlayer(s.type) && next < n)
            s.race = dealt[next++];
    }
}

void AssignStartLocations() {
    // The types are converted first, because SlotInPlay does not know kSlotLobbyComputer and the
    // shuffles below would drop those computers. ResolveRandomRaces has to run before this, since
    // it deals races to slots of that lobby type.
    for (PlayerSlot& s : PlayerSlots) {
        if (s.type == kSlotLobbyComputer)
            s.type = kSlotComputer;
        else if (s.type == kSlotOpen || s.type == kSlotClosed)
            s.type = kSlotInactive;
    }
    if (IsTeamGame()) {
        AssignForces();
    } else if (GameTypeReplacesMapRules()) {
        // With fixed positions nobody moves, but the network maps still have to be brought up to
        // date. The shuffle does that itself.
        if (ScenarioSettings.gameOptions[kFixedPositionsByte])
            UpdateNetPlayerSlotMaps(LocalNetPlayerId);
        else
            ShuffleStartSlots(SlotMask{true, true, true, true, true, true, true, true});
    } else {
        ShuffleForceStartSlots();
    }
}

namespace {

// Both computer types count, so the test holds in the lobby and after the types have been
// converted for the game.
bool TeamHoldsComputer(uint8_t force) {
    for (uint32_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force &&
            (PlayerSlots[s].type == kSlotComputer || PlayerSlots[s].type == kSlotLobbyComputer))
            return true;
    return false;
}

void RestoreSlot(uint8_t slot, uint8_t type, bool keepRace) {
    // The race is read before the map's record overwrites it. The force comes from the map's
    // record, so a caller that wants to keep the slot's own force must put it back, as
    // MovePlayerToSlot does.
    const uint8_t race = PlayerSlots[slot].race;
    PlayerSlots[slot] = MapPlayerSlots[slot];
    PlayerSlots[slot].playerId = slot;
    PlayerSlots[slot].networkPlayerId = 0xFFFFFFFF;
    if (keepRace)
        PlayerSlots[slot].race = race;
    PlayerSlots[slot].type = type;
}

void SetLobbySlotType(uint8_t slot, uint8_t requester, uint8_t type) {
    // A requester cannot open or close the slot it sits in, and asking for the type a slot already
    // has changes nothing.
    if (slot > 7 || PlayerSlots[slot].type == type || slot == requester)
        return;
    // A computer holds its team as a whole, so opening or closing one of its slots does the same
    // to all slots of that team.
    if (IsTeamGame() && TeamHoldsComputer(PlayerSlots[slot].force)) {
        const uint8_t team = PlayerSlots[slot].force;
        for (uint8_t s = 0; s < 8; ++s)
            if (PlayerSlots[s].force == team)
                RestoreSlot(s, type, true);
        return;
    }
    // A human is not pushed out by this call.
    if (PlayerSlots[slot].type != kSlotHuman)
        RestoreSlot(slot, type, true);
}

uint8_t CountSlots(const std::array<PlayerSlot, kPlayerSlotCount>& slots, bool (*counted)(uint8_t type)) {
    uint8_t count = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        count += counted(slots[slot].type) ? 1 : 0;
    return count;
}

} // namespace

void OpenLobbySlot(uint8_t slot, uint8_t requester) {
    SetLobbySlotType(slot, requester, kSlotOpen);
}

void CloseLobbySlot(uint8_t slot, uint8_t requester) {
    SetLobbySlotType(slot, requester, kSlotClosed);
}

// The requester comes first here, while OpenLobbySlot and CloseLobbySlot take the slot first. Both
// are uint8_t, so the compiler does not notice a swap.
void SetLobbySlotComputer(uint8_t requester, uint8_t slot) {
    if (slot > 7)
        return;
    const uint8_t type = PlayerSlots[slot].type;
    if (type == 3 || type == 4 || type == kSlotLobbyComputer || type == 7)
        return;
    // A computer takes over a whole team, and only one that is not the requester's and has no
    // human in it. The slots get the map's race back, unlike when they are opened or closed.
    if (IsTeamGame()) {
        const uint8_t team = PlayerSlots[slot].force;
        if (requester <= 7 && PlayerSlots[requester].force == team)
            return;
        for (uint8_t s = 0; s < 8; ++s)
            if (PlayerSlots[s].force == team && PlayerSlots[s].type == kSlotHuman)
                return;
        for (uint8_t s = 0; s < 8; ++s)
            if (PlayerSlots[s].force == team)
                RestoreSlot(s, kSlotLobbyComputer, false);
        return;
    }
    if (slot != requester && type != kSlotHuman)
        RestoreSlot(slot, kSlotLobbyComputer, false);
}

void MovePlayerToSlot(uint8_t destination, uint8_t source) {
    if (destination > 7 || source > 7 || destination == source)
        return;
    // Race and force belong to the place, not to the player. A player moving from slot 2 in force
    // 1 to slot 5 in force 2 joins force 2, and slot 2 keeps force 1. Whatever held the
    // destination is overwritten.
    const uint8_t race = PlayerSlots[destination].race, force = PlayerSlots[destination].force;
    PlayerSlots[destination] = PlayerSlots[source];
    PlayerSlots[destination].playerId = destination;
    PlayerSlots[destination].race = race;
    PlayerSlots[destination].force = force;
    const uint8_t sourceRace = PlayerSlots[source].race, sourceForce = PlayerSlots[source].force;
    RestoreSlot(source, MapPlayerSlots[source].type, true);
    // RestoreSlot has brought back the map's force, so the force the place had in the lobby is
    // written again.
    PlayerSlots[source].race = sourceRace;
    PlayerSlots[source].force = sourceForce;
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
}

uint8_t FirstOpenSlotInForce(uint8_t force) {
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotOpen)
            return s;
    return 8;
}

uint32_t TeamsOfGame() {
    return TeamCountOfOptions(ScenarioSettings.gameOptions);
}

uint32_t TeamLayoutSlots() {
    const uint32_t teams = TeamsOfGame();
    // The product is capped at the eight playable slots: three teams of three would need 9 and
    // count as 8.
    return std::min<uint32_t>(teams * TeamSizeOfCount(teams), 8);
}

uint8_t FindFreeSlot() {
    if (IsTeamGame()) {
        // Force 0 means that no team can be joined, which is reported as 8, the same as having no
        // open slot.
        const uint8_t force = ChooseForceForJoin();
        return force == 0 ? 8 : FirstOpenSlotInForce(force);
    }
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].type == kSlotOpen)
            return s;
    return 8;
}

uint8_t CountMapPlayers() {
    return CountSlots(MapPlayerSlots, SlotTakesStartPosition);
}

uint8_t CountMapComputerSlots() {
    return CountSlots(MapPlayerSlots,
                      [](uint8_t type) { return type == kSlotComputer || type == kSlotLobbyComputer; });
}

uint8_t CountOpenSlots() {
    return CountSlots(PlayerSlots, [](uint8_t type) { return type == kSlotOpen; });
}

CustomSlotChoice CustomSlots;

namespace {

constexpr uint8_t kKeepMapRace = 7;

// Any other value leaves the slot's race as it was.
void TakeRace(PlayerSlot& slot, uint8_t race) {
    if (race <= 2 || race == kRaceRandom)
        slot.race = race;
}

} // namespace

void ApplyCustomSlotChoice() {
    if (!CustomSlots.set)
        return;
    // Taking the choice also clears it, so it applies to one game and a second call does nothing.
    const CustomSlotChoice choice = std::exchange(CustomSlots, CustomSlotChoice{});
    uint32_t opponent = 0;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        PlayerSlot& s = PlayerSlots[slot];
        if (slot == LocalPlayerId) {
            if (choice.localRace != kKeepMapRace)
                TakeRace(s, choice.localRace);
            continue;
        }
        if (s.type != kSlotLobbyComputer)
            continue;
        // Lobby computers are served in slot order. With two opponents and computers in slots 1, 2
        // and 3, slots 1 and 2 take the two races and slot 3 is closed.
        if (opponent < choice.opponents && opponent < choice.opponentRaces.size())
            TakeRace(s, choice.opponentRaces[opponent++]);
        else
            s.type = kSlotClosed;
    }
}

// ---- The lobby's slot set-up and the slots of a resumed game ----

namespace {

constexpr uint8_t kSlotLeftGame = 10;
constexpr uint8_t kSlotLeftForce = 11;

bool IsMapPlayerKind(uint8_t type) {
    return type == 3 || type == 4 || type == kSlotLobbyComputer || type == 7;
}

uint16_t OptionValue() {
    // The low byte comes first: bytes 4 and 0 give 4, bytes 0 and 1 give 256.
    return uint16_t(ScenarioSettings.gameOptions[2] | ScenarioSettings.gameOptions[3] << 8);
}

void LayOutTeams() {
    const uint32_t teams = TeamsOfGame();
    const uint32_t size = TeamSize();
    // The slot number runs on across the teams: with two teams of four, slots 0 to 3 get force 1
    // and slots 4 to 7 force 2. Slots past the last team keep what the map gave them.
    uint32_t slot = 0;
    for (uint32_t team = 1; team <= teams; ++team)
        for (uint32_t n = 0; n < size; ++n, ++slot)
            if (slot < 8) {
                MapPlayerSlots[slot].type = kSlotOpen;
                MapPlayerSlots[slot].force = uint8_t(team);
                MapPlayerSlots[slot].race = MapPlayerSlots[0].race;
            }
}

// The first `value` player places take force 1, the later ones force 2;
// every used slot then is open with the race of slot 0.
void SplitIntoTwoForces(uint16_t value) {
    // The forces are worked out before any type changes, because the second loop opens the slots
    // and would spoil the test. With a value of 3 and players in slots 0 to 5, slots 0 to 2 get
    // force 1 and 3 to 5 force 2. A used slot that takes no start position gets force 0.
    std::array<uint8_t, 8> marked{};
    uint32_t counted = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (SlotTakesStartPosition(MapPlayerSlots[slot].type))
            marked[slot] = counted++ < value ? 1 : 2;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        PlayerSlot& s = MapPlayerSlots[slot];
        if (s.type == 0)
            continue;
        s.type = kSlotOpen;
        s.race = MapPlayerSlots[0].race;
        s.force = marked[slot];
    }
}

void RenumberSlots(std::array<PlayerSlot, kPlayerSlotCount>& slots, bool clearHumansIds) {
    for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        slots[slot].playerId = slot;
        if (clearHumansIds || slots[slot].type != kSlotHuman)
            slots[slot].networkPlayerId = 0xFFFFFFFF;
    }
}

uint8_t FirstHumanOfForce(uint8_t force) {
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotHuman)
            return s;
    return 8;
}

// A resumed team game: each team without a computer whose leader's slot
// lost its human takes the force's leader there; every member commands
// the leader's units and the local player is its team's leader.
void FinalizeResumedTeams() {
    for (uint8_t team = 1; team <= kMaxTeams; ++team) {
        // A team held by a computer or left without humans needs no new leader.
        if (TeamHoldsComputer(team) || FirstHumanOfForce(team) == 8)
            continue;
        const uint8_t leaderSlot = TeamLeaderSlots[team - 1u];
        if (leaderSlot >= 8 || PlayerSlots[leaderSlot].type == kSlotHuman)
            continue;
        const uint8_t leader = ForceLeader(team);
        if (leader >= 8)
            continue;
        // The whole records change places, so each must get the id of its new slot.
        std::swap(PlayerSlots[leaderSlot], PlayerSlots[leader]);
        PlayerSlots[leaderSlot].playerId = leaderSlot;
        PlayerSlots[leader].playerId = leader;
    }
    // This sets the local player to its own slot. The lines below then redirect LocalPlayerId to
    // the leader's slot, while LocalSelectionId keeps the own one.
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    if (LocalPlayerId < 8 && PlayerSlots[LocalPlayerId].type == kSlotHuman) {
        const uint8_t force = PlayerSlots[LocalPlayerId].force;
        if (force >= 1 && force <= kMaxTeams && TeamLeaderSlots[force - 1u] < 8)
            LocalPlayerId = TeamLeaderSlots[force - 1u];
    }
    // Commands follow the leader and selections stay personal. With humans in slots 1 and 2 and
    // the leader in slot 1, both network ids map to player 1 here but keep selection players 1 and
    // 2.
    NetPlayerToPlayer.fill(kNoPlayer);
    for (uint32_t id = 0; id < KNET_MAX_PLAYERS; ++id) {
        const uint32_t slot = NetPlayerToSelectionPlayer[id];
        if (slot >= 8 || PlayerSlots[slot].type != kSlotHuman)
            continue;
        const uint8_t force = PlayerSlots[slot].force;
        if (force >= 1 && force <= kMaxTeams && TeamLeaderSlots[force - 1u] < 8)
            NetPlayerToPlayer[id] = TeamLeaderSlots[force - 1u];
    }
}

// The map's pattern follows the rebuilt table: types, races and forces.
void MapSlotsFollowTable() {
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        PlayerSlot& m = MapPlayerSlots[slot];
        m = PlayerSlot{};
        m.type = PlayerSlots[slot].type;
        m.race = PlayerSlots[slot].race;
        m.force = PlayerSlots[slot].force;
        m.playerId = slot;
        m.networkPlayerId = 0xFFFFFFFF;
    }
}

// Melee-style: the humans' places open first, the computers and the map's
// own kinds after them, each remembered as the saved slot it came from.
void RebuildResumedMelee() {
    // The table is rebuilt from a copy, as the places are packed from 0 upwards. Humans in saved
    // slots 0 and 3 and a computer in slot 1 become open places 0 and 1 and a lobby computer in
    // place 2, with SavedSlotMap[2] = 1. Entries for the open places are not written here.
    const std::array<PlayerSlot, kPlayerSlotCount> saved = PlayerSlots;
    PlayerSlots = {};
    uint32_t next = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (saved[slot].type == kSlotHuman) {
            PlayerSlots[next] = saved[slot];
            PlayerSlots[next++].type = kSlotOpen;
        }
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (saved[slot].type == kSlotComputer || IsMapPlayerKind(saved[slot].type)) {
            PlayerSlots[next] = saved[slot];
            if (saved[slot].type == kSlotComputer)
                PlayerSlots[next].type = kSlotLobbyComputer;
            SavedSlotMap[next++] = uint8_t(slot);
        }
    for (PlayerSlot& s : PlayerSlots)
        s.force = 0;
    RenumberSlots(PlayerSlots, true);
}

void RebuildResumedByStart(const std::array<uint8_t, 8>& startTypes,
                           const std::array<uint8_t, 8>& startRaces) {
    const std::array<PlayerSlot, kPlayerSlotCount> saved = PlayerSlots;
    const bool team = IsTeamGame();
    PlayerSlots = {};
    for (uint32_t k = 0; k < 8; ++k) {
        const uint8_t type = startTypes[k];
        // A place a human held at the start opens for a returning player, and one that was still
        // open then is closed.
        PlayerSlots[k].type = type == kSlotHuman  ? uint8_t(kSlotOpen)
                              : type == kSlotOpen ? kSlotClosed
                                                  : type;
        PlayerSlots[k].race = startRaces[k];
    }
    RenumberSlots(PlayerSlots, true);
    // Team t holds the t-th run of TeamSize() slots; otherwise the forces
    // are the scenario's.
    const uint32_t teams = team ? TeamsOfGame() : 0;
    const uint32_t size = team ? TeamSize() : 0;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        // With two teams of three, slots 0 to 2 get team 1 and 3 to 5 team 2; slot 6 works out as
        // 3, above the team count, and gets force 0.
        const uint32_t t = size ? slot / size + 1 : 0;
        PlayerSlots[slot].force = team ? uint8_t(t <= teams ? t : 0) : MapPlayerSlots[slot].force;
    }
    // This pass compares the new forces with the saved ones, so it has to come after the forces
    // are set.
    for (uint32_t k = 0; k < 8; ++k) {
        const PlayerSlot& was = saved[k];
        // A player who had left closes the place: in a team game the whole
        // team's, otherwise its own.
        if (was.type == kSlotLeftForce && team) {
            for (uint32_t slot = 0; slot < 8; ++slot)
                if (PlayerSlots[slot].force == was.force)
                    PlayerSlots[slot].type = kSlotClosed;
        } else if ((was.type == kSlotLeftForce || was.type == kSlotLeftGame) && !team) {
            PlayerSlots[k].type = kSlotClosed;
        }
        if (was.type != kSlotComputer && was.type != 3 && was.type != 4 && was.type != 7)
            continue;
        if (!team) {
            SavedSlotMap[k] = uint8_t(k);
            continue;
        }
        // All places of the team point to this saved slot. If the team had several such slots, the
        // last one stays.
        for (uint32_t slot = 0; slot < 8; ++slot)
            if (PlayerSlots[slot].force == was.force)
                SavedSlotMap[slot] = uint8_t(k);
    }
}

} // namespace

void OpenMapSlotsForLobby() {
    for (PlayerSlot& s : MapPlayerSlots) {
        s.force = 0;
        if (IsMapPlayerKind(s.type))
            s.type = kSlotOpen;
    }
}

void SetUpMapSlotsForTeams() {
    // In a replay the map's pattern is left as it is.
    if (ReplayPlayback)
        return;
    const bool split = ScenarioSettings.gameOptions[0] == kTwoTeamGameType;
    if (IsTeamGame()) {
        LayOutTeams();
        if (!split)
            return;
    }
    // A team game of this type is laid out first and then split, so the split's forces replace the
    // layout's.
    if (split)
        SplitIntoTwoForces(OptionValue());
}

bool IsMapOpenSlot(uint32_t slot) {
    // Slot 8, which FindFreeSlot returns for none, gives false and does not reach the array.
    return slot < 8 && MapComputerSlotFlags[slot] != 0;
}

bool FreeSlotWasComputer() {
    return IsMapOpenSlot(FindFreeSlot());
}

void FinalizeSlotsForGame() {
    for (PlayerSlot& s : PlayerSlots) {
        if (s.type == kSlotLobbyComputer)
            s.type = kSlotComputer;
        else if (s.type == kSlotOpen || s.type == kSlotClosed)
            s.type = kSlotInactive;
    }
    // The table is emptied before players are put in their saved slots, so old and new places
    // cannot mix. A player whose entry in SavedSlotMap is 8 or more is dropped. Where several
    // places of a team share one saved slot, the later ones overwrite the earlier and a single
    // player remains.
    const std::array<PlayerSlot, kPlayerSlotCount> lobby = PlayerSlots;
    PlayerSlots = {};
    for (uint32_t k = 0; k < 8; ++k)
        if (SlotInPlay(lobby[k].type) && SavedSlotMap[k] < 8)
            PlayerSlots[SavedSlotMap[k]] = lobby[k];
    // Humans keep their network ids here, because the maps built on the next line depend on them.
    RenumberSlots(PlayerSlots, false);
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    if (IsTeamGame())
        FinalizeResumedTeams();
}

void RebuildResumedSlots(const std::array<uint8_t, 8>& startTypes, const std::array<uint8_t, 8>& startRaces) {
    if (!MultiplayerGame)
        return;
    if (GameTypeReplacesMapRules() && !IsTeamGame())
        RebuildResumedMelee();
    else
        RebuildResumedByStart(startTypes, startRaces);
    // This comes last, because RebuildResumedByStart still reads the scenario's forces from the
    // map's pattern, which is overwritten here.
    MapSlotsFollowTable();
}
