// The set-up of the player slots at the match start: random races, shuffled
// start positions, the teams of a team game with their start units, and the
// library's join and leave events, through the real match start.
#include "match/GameSetupSlots.h"

#include "kavel/net/KNet.h"
#include "kavel/net/KNetLoopback.h"
#include "match/LobbyStates.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/PlayerForces.h"
#include "match/TurnPipeline.h"
#include "objects/CUnit.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "shell/modeloop.h"
#include "state/GameRandom.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"
#include "tools/DatakitTileset.h"
#include "tools/ScenarioWriter.h"

#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

using matchtest::HarnessFixture;

constexpr uint8_t kRandomRace = 6;
constexpr uint16_t kStartLocationUnit = 214;

// A 64 x 64 map of open ground whose slots are `types`, with `forces`
// (0-based), force flags and a start location per slot.
tools::ScenarioDescription MapOf(const std::array<uint8_t, 8>& types, const std::array<uint8_t, 8>& forces,
                                 const std::array<uint8_t, 4>& forceFlags) {
    tools::ScenarioDescription d;
    d.tileset = 0;
    d.strings = {"Setup", "Slots."};
    for (uint32_t slot = 0; slot < 8; ++slot) {
        d.slotTypes[slot] = types[slot];
        d.races[slot] = 5;
        d.forces[slot] = forces[slot];
    }
    d.slotTypes[11] = 7;
    d.forceFlags = forceFlags;
    d.tiles = tools::DatakitTilesFromPicture(FilledPicture(64, 64, '.'));
    for (uint8_t slot = 0; slot < 8; ++slot)
        d.units.push_back(tools::ChkUnit{uint32_t(slot + 1), uint16_t(256 + 448 * (slot % 4)),
                                         uint16_t(320 + 1280 * (slot / 4)), kStartLocationUnit, slot});
    return d;
}

class GameSetupSlotsTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        match->End();
        ResetNetErrors();
    }
    void TearDown() override {
        EndMatch(kAppModeMenus);
        MultiplayerGame = false;
        ScenarioSettings.gameOptions = {};
        SetNetHousekeepingHooks({});
        ResetNetErrors();
    }
    // Writes the map into the install's folder and names it the current map.
    static std::string WriteMap(const tools::ScenarioDescription& d) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(tools::BuildMapArchive(tools::BuildScenarioChk(d), {}, image, error)) << error;
        const std::string file = "setup.grv";
        std::ofstream(home->Path() + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return file;
    }
    // A single-player game on the map, started as the menu starts one.
    static bool StartSinglePlayer(const tools::ScenarioDescription& d, uint32_t seed) {
        EndMatch(kAppModeMenus);
        ResetNetErrors();
        std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", WriteMap(d).c_str());
        SinglePlayerStartPending = true;
        FixedSessionSeed = seed;
        const bool ok = StartMatch();
        FixedSessionSeed = 0;
        return ok;
    }
    static const CUnit* FirstOfType(uint8_t player, uint16_t type) {
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == player && u->unitType == type)
                return u;
        return nullptr;
    }
    // Slots as a lobby leaves them: each {type, race, force, network id}.
    struct Lobby {
        uint8_t type, race, force;
        uint32_t netId;
    };
    static void SetSlots(const std::array<Lobby, 8>& lobby) {
        for (uint8_t slot = 0; slot < 8; ++slot) {
            PlayerSlots[slot] = PlayerSlot{
                slot, lobby[slot].netId, lobby[slot].type, lobby[slot].race, lobby[slot].force, {}};
            MapPlayerSlots[slot] =
                PlayerSlot{slot, 0xFFFFFFFF, kSlotOpen, kRandomRace, lobby[slot].force, {}};
        }
    }
};

TEST_F(GameSetupSlotsTest, RandomRacesAreDealtInRoundsOfThreeDistinctRaces) {
    const ScopedGameRandom random;
    uint32_t pairsApart = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        ResetGameRandom(seed * 2654435761u); // seeds spread over the state
        SetSlots({Lobby{kSlotHuman, kRandomRace, 0, 0}, Lobby{kSlotLobbyComputer, kRandomRace, 0, 0xFFFFFFFF},
                  Lobby{kSlotComputer, kRandomRace, 0, 0xFFFFFFFF}, Lobby{kSlotHuman, 1, 0, 1}, Lobby{},
                  Lobby{}, Lobby{}, Lobby{}});
        ResolveRandomRaces();
        for (uint32_t slot = 0; slot < 3; ++slot)
            ASSERT_LT(PlayerSlots[slot].race, 3) << "every random race is dealt, seed " << seed;
        EXPECT_EQ(PlayerSlots[3].race, 1) << "a chosen race stays";
        pairsApart += PlayerSlots[0].race != PlayerSlots[1].race;
    }
    // Two lobby players get different races except when one in eight draws
    // the second afresh (which then matches a third of the time).
    EXPECT_GT(pairsApart, 400u * 9 / 10);
    EXPECT_LT(pairsApart, 400u);
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        ResetGameRandom(seed * 2654435761u); // seeds spread over the state
        std::array<Lobby, 8> six{};
        for (uint32_t slot = 0; slot < 6; ++slot)
            six[slot] = Lobby{kSlotHuman, kRandomRace, 0, slot};
        SetSlots(six);
        ResolveRandomRaces();
        std::set<uint8_t> races;
        for (uint32_t slot = 0; slot < 6; ++slot)
            races.insert(PlayerSlots[slot].race);
        EXPECT_EQ(races.size(), 3u) << "six random players draw every race, seed " << seed;
    }
}

TEST_F(GameSetupSlotsTest, AMeleeShufflesStartPositionsUnlessTheyAreFixed) {
    const ScopedGameRandom random;
    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[8] = 1; // melee victory
    ScenarioSettings.gameOptions[12] = 2;
    LocalNetPlayerId = 0;
    std::set<uint8_t> localSlots;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        ResetGameRandom(seed * 2654435761u); // seeds spread over the state
        SetSlots({Lobby{kSlotHuman, 1, 0, 0}, Lobby{kSlotLobbyComputer, 2, 0, 0xFFFFFFFF},
                  Lobby{kSlotOpen, 0, 0, 0}, Lobby{kSlotOpen, 0, 0, 0}, Lobby{8, 0, 0, 0}, Lobby{}, Lobby{},
                  Lobby{}});
        for (uint32_t slot = 4; slot < 8; ++slot)
            MapPlayerSlots[slot].type = kSlotInactive; // the map has four start positions
        AssignStartLocations();
        uint32_t humans = 0, computers = 0;
        for (uint8_t slot = 0; slot < 8; ++slot) {
            humans += PlayerSlots[slot].type == kSlotHuman;
            computers += PlayerSlots[slot].type == kSlotComputer;
            if (PlayerSlots[slot].type == kSlotHuman) {
                EXPECT_EQ(LocalPlayerId, slot) << "the local ids follow the local player";
                EXPECT_EQ(NetPlayerToPlayer[0], slot);
                EXPECT_EQ(PlayerSlots[slot].race, 1) << "the record moves whole";
                EXPECT_EQ(PlayerSlots[slot].playerId, slot);
            }
            if (PlayerSlots[slot].type != kSlotHuman && PlayerSlots[slot].type != kSlotComputer) {
                EXPECT_EQ(PlayerSlots[slot].type, kSlotInactive) << "open and closed slots are empty";
            }
        }
        EXPECT_EQ(humans, 1u);
        EXPECT_EQ(computers, 1u) << "the lobby computer plays";
        localSlots.insert(LocalPlayerId);
    }
    EXPECT_GE(localSlots.size(), 3u) << "the local player starts at different positions";
    for (uint8_t s : localSlots)
        EXPECT_LT(s, 4) << "only the map's start positions among the players' slots";
    ScenarioSettings.gameOptions[13] = 1; // fixed start positions
    SetSlots({Lobby{kSlotHuman, 1, 0, 0}, Lobby{kSlotLobbyComputer, 2, 0, 0xFFFFFFFF},
              Lobby{kSlotOpen, 0, 0, 0}, Lobby{kSlotOpen, 0, 0, 0}, Lobby{}, Lobby{}, Lobby{}, Lobby{}});
    AssignStartLocations();
    EXPECT_EQ(PlayerSlots[0].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[1].type, kSlotComputer);
    EXPECT_EQ(LocalPlayerId, 0);
}

// A map with fewer start positions than players loses nobody: the players
// left over keep a slot of their own.
TEST_F(GameSetupSlotsTest, PlayersBeyondTheMapsStartPositionsKeepASlot) {
    const ScopedGameRandom random;
    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[8] = 1;
    ScenarioSettings.gameOptions[12] = 2;
    LocalNetPlayerId = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        ResetGameRandom(seed * 2654435761u);
        SetSlots({Lobby{kSlotHuman, 1, 0, 0}, Lobby{kSlotLobbyComputer, 2, 0, 0xFFFFFFFF}, Lobby{}, Lobby{},
                  Lobby{}, Lobby{}, Lobby{}, Lobby{}});
        MapPlayerSlots[1].type = kSlotHuman; // no start position
        for (uint32_t slot = 2; slot < 8; ++slot)
            MapPlayerSlots[slot].type = kSlotInactive;
        AssignStartLocations();
        uint32_t humans = 0, computers = 0;
        for (uint8_t slot = 0; slot < 8; ++slot) {
            humans += PlayerSlots[slot].type == kSlotHuman && PlayerSlots[slot].networkPlayerId == 0;
            computers += PlayerSlots[slot].type == kSlotComputer;
        }
        EXPECT_EQ(humans, 1u) << seed;
        EXPECT_EQ(computers, 1u) << seed;
        ASSERT_LT(LocalPlayerId, 2);
        EXPECT_EQ(PlayerSlots[LocalPlayerId].race, 1);
    }
}

// The install's melee: two open slots of a force that starts at random
// positions; each start puts the local player at one of the two, with its
// main building there.
TEST_F(GameSetupSlotsTest, TheRealStartPutsThePlayersAtRandomStartsOfTheirForce) {
    const tools::ScenarioDescription d =
        MapOf({kSlotOpen, kSlotOpen, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0});
    std::set<uint8_t> localSlots;
    std::set<uint8_t> races;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        ASSERT_TRUE(StartSinglePlayer(d, seed)) << seed;
        ASSERT_LT(LocalPlayerId, 2);
        const uint8_t other = uint8_t(1 - LocalPlayerId);
        EXPECT_EQ(PlayerSlots[LocalPlayerId].type, kSlotHuman);
        EXPECT_EQ(PlayerSlots[other].type, kSlotComputer);
        EXPECT_EQ(ScenarioSettings.localPlayerId, LocalPlayerId);
        localSlots.insert(LocalPlayerId);
        const uint8_t race = PlayerSlots[LocalPlayerId].race;
        ASSERT_LT(race, 3);
        races.insert(race);
        const uint16_t base = StartUnitTypesOfRace(race).mainBuilding;
        const CUnit* building = FirstOfType(LocalPlayerId, base);
        ASSERT_NE(building, nullptr) << "the local player's base, seed " << seed;
        const StartLocation home = StartLocations[LocalPlayerId];
        EXPECT_LT(std::abs(building->x - home.x), 64) << "at its slot's start location";
        EXPECT_LT(std::abs(building->y - home.y), 64);
        EXPECT_EQ(OwnedUnits(other)[StartUnitTypesOfRace(PlayerSlots[other].race).worker], 4u);
    }
    EXPECT_EQ(localSlots.size(), 2u) << "both start positions are drawn";
    EXPECT_GE(races.size(), 2u) << "random races";
    // The same seed gives the same set-up.
    ASSERT_TRUE(StartSinglePlayer(d, 5));
    const uint8_t local = LocalPlayerId, race = PlayerSlots[local].race;
    ASSERT_TRUE(StartSinglePlayer(d, 5));
    EXPECT_EQ(LocalPlayerId, local);
    EXPECT_EQ(PlayerSlots[local].race, race);
}

// The match start turns the map's force flags into alliances: the local
// human's entry for itself takes the allied-victory value, the computer of
// its force stays an enemy (forces ally their humans only).
TEST_F(GameSetupSlotsTest, TheRealStartAppliesTheForceFlags) {
    const tools::ScenarioDescription d = MapOf({kSlotOpen, kSlotOpen, 0, 0, 0, 0, 0, 0},
                                               {0, 0, 0, 0, 0, 0, 0, 0}, {0x02 | 0x04 | 0x08, 0, 0, 0});
    ASSERT_TRUE(StartSinglePlayer(d, 3));
    ASSERT_LT(LocalPlayerId, 2);
    const uint8_t other = uint8_t(1 - LocalPlayerId);
    EXPECT_EQ(AllianceTable[LocalPlayerId][LocalPlayerId], 2);
    EXPECT_EQ(AllianceTable[LocalPlayerId][other], 0);
    EXPECT_EQ(SharedVisionMask[LocalPlayerId], 1u << LocalPlayerId);
}

// A two-team network game on the loopback provider: team 1 two humans (the
// local one with network id 0) and two open positions, team 2 computers.
// Each team's leader takes a start position and gets the team's units there:
// its building by the first position's race, the workers by the positions'
// races; every human of team 1 commands the leader.
TEST_F(GameSetupSlotsTest, ATeamGameStartsWithEachTeamsUnitsAtItsLeadersHome) {
    const tools::ScenarioDescription d =
        MapOf({kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen},
              {0, 0, 0, 0, 1, 1, 1, 1}, {});
    ScenarioInfo info;
    const std::string file = WriteMap(d);
    ScenarioSettings.expansionGame = ExpansionInstalled != 0; // as the lobby reads its map
    ASSERT_EQ(ReadScenarioHeader(file.c_str(), &info, false), 1u);
    SaveSlotTypes(); // as the lobby opens
    constexpr uint32_t kNone = 0xFFFFFFFF;
    SetSlots({Lobby{kSlotHuman, 1, 1, 0}, Lobby{kSlotHuman, 2, 1, 1}, Lobby{kSlotOpen, 0, 1, kNone},
              Lobby{kSlotOpen, 1, 1, kNone}, Lobby{kSlotLobbyComputer, 0, 2, kNone},
              Lobby{kSlotLobbyComputer, 0, 2, kNone}, Lobby{kSlotLobbyComputer, 0, 2, kNone},
              Lobby{kSlotLobbyComputer, 0, 2, kNone}});
    for (uint8_t slot = 0; slot < 8; ++slot)
        MapPlayerSlots[slot] = PlayerSlot{slot, kNone, kSlotOpen, kRandomRace, PlayerSlots[slot].force, {}};
    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[8] = 1;
    ScenarioSettings.gameOptions[12] = 2;
    ScenarioSettings.gameOptions[16] = 2;
    KNetLoopbackSettings net;
    net.localPlayer = 0;
    ASSERT_EQ(KNetLoopbackStart(net), 1u);
    MultiplayerGame = true;
    LocalNetPlayerId = 0;
    SessionSeed = 77;
    SinglePlayerStartPending = false;
    ASSERT_TRUE(StartMatch()) << (MatchStartFailedStep() ? MatchStartFailedStep() : "");

    const uint8_t first = TeamLeaderSlots[0], second = TeamLeaderSlots[1];
    ASSERT_LT(first, 8);
    ASSERT_LT(second, 8);
    EXPECT_NE(first, second);
    EXPECT_EQ(TeamLeaderSlots[2], kNoTeamLeader);
    EXPECT_EQ(TeamMemberRaces, (std::array<uint8_t, 8>{1, 2, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(LocalPlayerId, first) << "the local human commands its team's leader";
    EXPECT_EQ(NetPlayerToPlayer[0], first);
    EXPECT_EQ(NetPlayerToPlayer[1], first) << "so does the other human of the team";
    // Team 1: an Orvani base and a worker of each position's race.
    std::map<uint16_t, uint32_t> team1 = OwnedUnits(first);
    EXPECT_EQ(team1[106], 1u);
    EXPECT_EQ(team1[7], 2u) << "Orvani workers of positions 0 and 3";
    EXPECT_EQ(team1[64], 1u) << "the Elthari worker of position 1";
    EXPECT_EQ(team1[41], 1u) << "the Kril worker of position 2";
    const CUnit* base = FirstOfType(first, 106);
    ASSERT_NE(base, nullptr);
    EXPECT_LT(std::abs(base->x - StartLocations[first].x), 64) << "at the leader's home";
    EXPECT_LT(std::abs(base->y - StartLocations[first].y), 64);
    // Team 2: the Kril base with its larvae and four Kril workers.
    std::map<uint16_t, uint32_t> team2 = OwnedUnits(second);
    EXPECT_EQ(team2[131], 1u);
    EXPECT_EQ(team2[41], 4u);
    EXPECT_EQ(team2[35], 2u);
    for (uint8_t slot = 0; slot < 8; ++slot)
        if (slot != first && slot != second) {
            EXPECT_EQ(OwnedUnits(slot).size(), 0u)
                << "the members' own slots make nothing, slot " << int(slot);
        }
    // Supply maxima by team: 400 for each of the team's players of a race
    // (400 for a race it lacks), held by the leader alone.
    const std::array<int32_t, 3> firstMaxima = {400, 800, 400};
    const std::array<int32_t, 3> secondMaxima = {1600, 400, 400};
    for (uint32_t race = 0; race < 3; ++race) {
        EXPECT_EQ(SupplyTable[race].maximum[first], firstMaxima[race]) << "race " << race;
        EXPECT_EQ(SupplyTable[race].maximum[second], secondMaxima[race]) << "race " << race;
        for (uint8_t slot = 0; slot < kPlayerCount; ++slot) {
            if (slot != first && slot != second) {
                EXPECT_EQ(SupplyTable[race].maximum[slot], 0) << "slot " << int(slot);
            }
        }
    }
}

// Three teams of three fill the eight slots with the third team two short;
// every team's leader still gets the team's workers at its home.
TEST_F(GameSetupSlotsTest, ThreeTeamsOfThreeEachStartWithTheirWorkers) {
    const tools::ScenarioDescription d =
        MapOf({kSlotOpen, kSlotOpen, kSlotOpen, kSlotOpen, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {});
    ScenarioInfo info;
    const std::string file = WriteMap(d);
    ScenarioSettings.expansionGame = ExpansionInstalled != 0;
    ASSERT_EQ(ReadScenarioHeader(file.c_str(), &info, false), 1u);
    SaveSlotTypes();
    constexpr uint32_t kNone = 0xFFFFFFFF;
    constexpr uint8_t kOrvani = 1, kOrvaniWorker = 7;
    SetSlots({Lobby{kSlotHuman, kOrvani, 1, 0}, Lobby{kSlotOpen, kOrvani, 1, kNone},
              Lobby{kSlotOpen, kOrvani, 1, kNone}, Lobby{kSlotLobbyComputer, kOrvani, 2, kNone},
              Lobby{kSlotLobbyComputer, kOrvani, 2, kNone}, Lobby{kSlotLobbyComputer, kOrvani, 2, kNone},
              Lobby{kSlotLobbyComputer, kOrvani, 3, kNone}, Lobby{kSlotLobbyComputer, kOrvani, 3, kNone}});
    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[8] = 1;
    ScenarioSettings.gameOptions[12] = 1; // workers only
    ScenarioSettings.gameOptions[16] = 3;
    KNetLoopbackSettings net;
    net.localPlayer = 0;
    ASSERT_EQ(KNetLoopbackStart(net), 1u);
    MultiplayerGame = true;
    LocalNetPlayerId = 0;
    SessionSeed = 78;
    SinglePlayerStartPending = false;
    ASSERT_TRUE(StartMatch()) << (MatchStartFailedStep() ? MatchStartFailedStep() : "");
    for (uint32_t team = 0; team < 3; ++team) {
        const uint8_t leader = TeamLeaderSlots[team];
        ASSERT_LT(leader, 8) << "team " << team + 1;
        EXPECT_EQ(OwnedUnits(leader)[kOrvaniWorker], 4u) << "team " << team + 1;
    }
    EXPECT_EQ(LocalPlayerId, TeamLeaderSlots[0]);
}

// The library's events reach the housekeeping once per event, also after a
// second start: a leave keeps its reason, a joiner during the match is dropped.
TEST_F(GameSetupSlotsTest, JoinAndLeaveEventsFromTheLibraryReachTheHousekeeping) {
    static uint32_t drops = 0;
    drops = 0;
    NetHousekeepingHooks hooks;
    hooks.dropPlayer = [](uint32_t netPlayer, uint32_t reason) { drops += netPlayer == 5 && reason == 3; };
    SetNetHousekeepingHooks(hooks);
    const tools::ScenarioDescription d =
        MapOf({kSlotOpen, kSlotOpen, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {});
    for (uint32_t round = 0; round < 2; ++round) {
        ASSERT_TRUE(StartSinglePlayer(d, 9));
        const uint16_t mode = AppMode;
        AppMode = kAppModeInMatch;
        const uint32_t reason = kLeaveReasonDropped;
        ASSERT_EQ(KNetPostEvent(3, 2, &reason, sizeof reason), 1u);
        ASSERT_EQ(KNetPostEvent(2, 5, nullptr, 0), 1u);
        NetworkStep(); // the turn step takes the library's events
        AppMode = mode;
        EXPECT_EQ(PendingLeaveReasons[2], kLeaveReasonDropped) << "round " << round;
        EXPECT_EQ(drops, round + 1) << "one drop per join event, round " << round;
    }
}

} // namespace

namespace {

// The lobby's slot set-up and a resumed game's slots, on the tables alone.
class LobbySlotSetUpTest : public ::testing::Test {
  protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        PlayerSlots = {};
        MapPlayerSlots = {};
        MapComputerSlotFlags = {};
        SavedSlotMap.fill(8);
        ScenarioSettings.gameOptions = {};
        MultiplayerGame = false;
        ReplayPlayback = false;
        LocalNetPlayerId = 0;
    }
    static void Human(uint32_t slot, uint32_t netId) {
        PlayerSlots[slot].type = kSlotHuman;
        PlayerSlots[slot].networkPlayerId = netId;
    }
};

TEST_F(LobbySlotSetUpTest, TheMapsComputerSlotsAreOfferedOpenAndKnownAsSuch) {
    MapPlayerSlots[0].type = kSlotOpen;
    MapPlayerSlots[2].type = kSlotLobbyComputer;
    MapPlayerSlots[3].type = 3;
    MapPlayerSlots[5].type = kSlotLobbyComputer;
    MapPlayerSlots[5].force = 2;
    MapComputerSlotFlags = {0, 0, 1, 0, 0, 1, 0, 0};
    OpenMapSlotsForLobby();
    for (uint32_t slot : {0u, 2u, 3u, 5u})
        EXPECT_EQ(MapPlayerSlots[slot].type, kSlotOpen) << slot;
    EXPECT_EQ(MapPlayerSlots[5].force, 0);
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(IsMapOpenSlot(slot), slot == 2 || slot == 5) << slot;
    RestorePlayerSlots();
    EXPECT_FALSE(FreeSlotWasComputer()) << "the first free slot, 0, was no computer's";
    PlayerSlots[0].type = kSlotHuman;
    EXPECT_TRUE(FreeSlotWasComputer()) << "then slot 2";
}

TEST_F(LobbySlotSetUpTest, TypeFifteenSplitsThePlacesAndATeamGameLaysOutItsTeams) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
        MapPlayerSlots[slot].type = kSlotOpen;
        MapPlayerSlots[slot].race = uint8_t(slot);
    }
    ScenarioSettings.gameOptions[0] = 15;
    ScenarioSettings.gameOptions[2] = 1; // one player against the rest
    SetUpMapSlotsForTeams();
    EXPECT_EQ(MapPlayerSlots[0].force, 1);
    for (uint32_t slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(MapPlayerSlots[slot].force, 2) << slot;
        EXPECT_EQ(MapPlayerSlots[slot].race, 0) << "the race of slot 0";
    }
    EXPECT_EQ(MapPlayerSlots[4].type, 0) << "an unused slot stays";
    MapPlayerSlots = {};
    ScenarioSettings.gameOptions = {};
    MultiplayerGame = true;
    ScenarioSettings.gameOptions[16] = 2; // two teams of four
    SetUpMapSlotsForTeams();
    for (uint32_t slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(MapPlayerSlots[slot].type, kSlotOpen) << slot;
        EXPECT_EQ(MapPlayerSlots[slot].force, slot < 4 ? 1 : 2) << slot;
    }
    MapPlayerSlots = {};
    ReplayPlayback = true;
    SetUpMapSlotsForTeams();
    EXPECT_EQ(MapPlayerSlots[0].type, 0) << "nothing during a playback";
}

// A joiner of a team game goes to the team with the most open slots, on a
// tie to the one with fewer humans, else the earlier; outside team games to
// the first open slot.
TEST_F(LobbySlotSetUpTest, AJoinerLandsInTheTeamWithTheMostRoom) {
    struct Case {
        const char* what;
        uint8_t teamMode;
        const char* slots; // per slot 0..7: o open, h human, c lobby computer, x closed, - empty
        const char* forces;
        uint8_t expected;
    };
    const Case cases[] = {
        {"two open each, team 2 fewer humans", 2, "hhoohoo-", "11112222", 5},
        {"two open each, equal humans: the earlier team", 2, "hhoohhoo", "11112222", 2},
        {"team 2 has more room", 2, "hhoohooo", "11112222", 5},
        {"three teams: the third has the most room", 3, "hohhoxoo", "11122233", 6},
        {"four teams: all full but team 4", 4, "hhhhhxoo", "11223344", 6},
        {"no open slot in any team", 2, "hhhhhxxx", "11112222", 8},
        {"a force beyond the game's teams is no team", 2, "hhhhhhoo", "11112233", 8},
        {"not a team game: the first open slot", 0, "hxhoooo-", "11112222", 3},
    };
    for (const Case& c : cases) {
        Clear();
        MultiplayerGame = true;
        ScenarioSettings.gameOptions[16] = c.teamMode;
        for (uint32_t s = 0; s < 8; ++s) {
            const char k = c.slots[s];
            PlayerSlots[s].type = k == 'o'   ? kSlotOpen
                                  : k == 'h' ? kSlotHuman
                                  : k == 'c' ? kSlotLobbyComputer
                                  : k == 'x' ? kSlotClosed
                                             : 0;
            PlayerSlots[s].force = uint8_t(c.forces[s] - '0');
        }
        EXPECT_EQ(FindFreeSlot(), c.expected) << c.what;
    }
}

TEST_F(LobbySlotSetUpTest, AResumedGamesPlayersGoBackToTheirSavedSlots) {
    MultiplayerGame = true;
    Human(0, 0);
    Human(1, 1);
    PlayerSlots[2].type = kSlotLobbyComputer;
    PlayerSlots[3].type = kSlotOpen;
    PlayerSlots[4].type = kSlotComputer; // mapped nowhere: left out
    SavedSlotMap = {5, 2, 7, 1, 8, 8, 8, 8};
    FinalizeSlotsForGame();
    EXPECT_EQ(PlayerSlots[5].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[5].networkPlayerId, 0u);
    EXPECT_EQ(PlayerSlots[2].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[2].networkPlayerId, 1u);
    EXPECT_EQ(PlayerSlots[7].type, kSlotComputer) << "the lobby computer plays";
    EXPECT_EQ(PlayerSlots[7].networkPlayerId, 0xFFFFFFFFu);
    EXPECT_EQ(PlayerSlots[1].type, 0) << "an open slot is no player";
    for (uint32_t slot = 0; slot < 12; ++slot)
        EXPECT_EQ(PlayerSlots[slot].playerId, slot);
    EXPECT_EQ(LocalPlayerId, 5);
    EXPECT_EQ(NetPlayerToPlayer[1], 2u);
}

TEST_F(LobbySlotSetUpTest, AResumedMeleeOffersTheHumansPlacesThenTheComputers) {
    MultiplayerGame = true;
    ScenarioSettings.gameOptions[8] = 1; // melee-style
    PlayerSlots[0].type = kSlotComputer;
    PlayerSlots[0].race = 2;
    Human(1, 3);
    Human(2, 4);
    PlayerSlots[3].type = 3;
    PlayerSlots[3].force = 2;
    RebuildResumedSlots({}, {});
    EXPECT_EQ(PlayerSlots[0].type, kSlotOpen);
    EXPECT_EQ(PlayerSlots[1].type, kSlotOpen);
    EXPECT_EQ(PlayerSlots[2].type, kSlotLobbyComputer);
    EXPECT_EQ(PlayerSlots[2].race, 2);
    EXPECT_EQ(PlayerSlots[3].type, 3);
    EXPECT_EQ(SavedSlotMap[2], 0) << "the computer came from saved slot 0";
    EXPECT_EQ(SavedSlotMap[3], 3);
    EXPECT_EQ(SavedSlotMap[0], 8) << "human places are claimed by who joins";
    for (uint32_t slot = 0; slot < 12; ++slot) {
        EXPECT_EQ(PlayerSlots[slot].networkPlayerId, 0xFFFFFFFFu) << slot;
        EXPECT_EQ(PlayerSlots[slot].force, 0) << slot;
        EXPECT_EQ(MapPlayerSlots[slot].type, PlayerSlots[slot].type) << "the pattern follows";
    }
}

TEST_F(LobbySlotSetUpTest, AResumedMapSettingsGameRebuildsFromTheStartAndClosesWhoLeft) {
    MultiplayerGame = true;
    for (uint32_t slot = 0; slot < 4; ++slot)
        MapPlayerSlots[slot].force = uint8_t(slot / 2 + 1);
    Human(0, 0);
    PlayerSlots[1].type = 10; // had left the game
    PlayerSlots[2].type = kSlotComputer;
    Human(3, 1);
    RebuildResumedSlots({kSlotHuman, kSlotHuman, kSlotComputer, kSlotOpen}, {1, 2, 0, 1});
    EXPECT_EQ(PlayerSlots[0].type, kSlotOpen) << "a human's start place opens";
    EXPECT_EQ(PlayerSlots[1].type, kSlotClosed) << "the player who left closes it";
    EXPECT_EQ(PlayerSlots[2].type, kSlotComputer);
    EXPECT_EQ(PlayerSlots[3].type, kSlotClosed) << "an open start place closes";
    EXPECT_EQ(PlayerSlots[2].race, 0);
    EXPECT_EQ(PlayerSlots[3].force, 2) << "the scenario's forces";
    EXPECT_EQ(SavedSlotMap[2], 2);
    EXPECT_EQ(SavedSlotMap[0], 8);
}

} // namespace
