// The match start and its release order, through the headless match that
// starts its matches the way the program does.
#include "match/MatchStart.h"
#include "match/ReplayCommandLog.h"

#include "draw/Tileset.h"
#include "kavel/core/KMem.h"
#include "match/GameLoop.h"
#include "match/MatchEnd.h"
#include "match/MatchStandIns.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/RuntimeRandom.h"
#include "match/TurnPipeline.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "pathing/PathData.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioSections.h"
#include "scenario/StartUnits.h"
#include "shell/gds/image.h"
#include "shell/modeloop.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"
#include "tests/match/HarnessFixture.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

// Blocks allocated and not yet freed. Only the difference between two readings means anything, as
// the process keeps some blocks for good.
uint32_t LiveBlocks() {
    const KMemCounters c = KMemGetCounters();
    return c.allocations - c.frees;
}

// The hash lines of `frames` frames of a scenario in a process of its own.
std::vector<std::string> FreshProcessLines(uint32_t frames, const char* scenario) {
    std::vector<std::string> lines;
    const std::string command =
        std::string(KORV_MATCH_HARNESS) + " " + std::to_string(frames) + " " + scenario;
    // When the process cannot be started the list stays empty, and the caller's check of the line
    // count reports it.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    // A hash line of frame 1000 has 32 characters, so it fits whole; fgets would split a line of
    // 128 or more into several entries.
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // The line ending goes because HashLine returns its text without one and the two are
        // compared as they stand.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

// Adds a clean record of network errors to the harness, so that a test can count the messages its
// own start produced.
class MatchStartTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        ResetNetErrors();
        ResetNetErrorLog();
    }
    void TearDown() override {
        // -1 means that no step is made to fail. The setting outlives a test, and a failed ASSERT
        // can leave one while a step is still armed.
        SetMatchStartFailure(-1);
        ResetNetErrors();
        ResetNetErrorLog();
    }
    static std::vector<std::string> Lines(const harness::Scenario& s, uint32_t frames) {
        Start(s);
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            // The frame number is read after the frame has run, and the result is compared as text
            // with what the harness program prints.
            lines.push_back(harness::HashLine(match->Frame(), harness::HashMatchState()));
        }
        return lines;
    }
};

TEST_F(MatchStartTest, ASecondMatchOfTheProcessRunsAsAFreshProcessDoes) {
    constexpr uint32_t kFrames = 1000;
    const std::vector<std::string> first = Lines(harness::DefaultScenario(), kFrames);
    // The first match is ended in full before the second starts, which is the way a player goes
    // from one match to the next.
    match->End();
    EXPECT_FALSE(MatchRunning);
    const std::vector<std::string> second = Lines(harness::DefaultScenario(), kFrames);
    const std::vector<std::string> fresh = FreshProcessLines(kFrames, "default");
    // Checked first, so that a process which failed to run is told apart from one that gave other
    // hashes.
    ASSERT_EQ(fresh.size(), size_t(kFrames));
    EXPECT_EQ(second, fresh) << "nothing of the first match leaks into the second";
    EXPECT_EQ(first, fresh);
    EXPECT_EQ(SessionSeed, harness::DefaultScenario().seed);
}

TEST_F(MatchStartTest, TheStartRunsTheSinglePlayerSessionOnItsMap) {
    Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 1, 800, 800}}));
    EXPECT_EQ(LocalPlayerId, 0);
    EXPECT_EQ(PlayerSlots[0].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[1].type, kSlotComputer) << "the opponent slot is an idle computer";
    EXPECT_EQ(PlayerSlots[2].type, kSlotInactive);
    EXPECT_NE(PathingData, nullptr) << "pathing regions built from the loaded terrain";
    EXPECT_EQ(ScenarioCreatedUnits.size(), 2u) << "placements made through unit creation";
    // Compares addresses, not contents: the rules have to read the unit table itself, and a copy
    // with equal values would fail here.
    EXPECT_EQ(RuleColumns().unitHitPoints, UnitTypeHitPoints.data())
        << "rule columns bound to the unit table";
    EXPECT_EQ(NetPlayerToPlayer[0], 0u);
    EXPECT_FALSE(MultiplayerGame);
    for (StandIn s : {StandIn::Console})
        EXPECT_GT(StandInCalls(s), 0u) << StandInName(s);
    ASSERT_NE(CurrentReplayRecorder(), nullptr);
    EXPECT_EQ(CurrentReplayRecorder()->recording, 1u) << "the match records its commands";
}

TEST_F(MatchStartTest, AfterReturningToTheMenuEveryPlayerIdReadsNone) {
    Start(OpenGround({{kWalker, 0, 200, 200}}));
    GlueScreenId = 0;
    match->End();
    EXPECT_EQ(LocalPlayerId, kNoPlayer);
    EXPECT_EQ(ActivePlayerId, kNoPlayer);
    EXPECT_EQ(LocalSelectionId, kNoPlayer);
    EXPECT_EQ(ActiveSelectionId, kNoPlayer);
    EXPECT_EQ(LocalNetPlayerId, int32_t(kNoPlayer));
    EXPECT_EQ(ActiveNetPlayerId, int32_t(kNoPlayer));
    // Both tables are checked for all network players, not only the one who played, since a stale
    // entry would map a later session's player to an old slot.
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
        EXPECT_EQ(NetPlayerToPlayer[n], kNoPlayer) << n;
        EXPECT_EQ(NetPlayerToSelectionPlayer[n], kNoPlayer) << n;
    }
    EXPECT_EQ(PathingData, nullptr) << "the release freed the pathing block";
    EXPECT_EQ(ScreenLayers[kLayerMapView].used, 0);
}

TEST_F(MatchStartTest, EachFailingStepShowsOneMessageAndReleasesWhatItTook) {
    const harness::Scenario s = OpenGround({{kWalker, 0, 200, 200}, {kWalker, 1, 900, 900}});
    const size_t steps = MatchStartSteps().size();
    // The loop below takes its length from the step list, so with an empty list it would check
    // nothing and still pass.
    ASSERT_GT(steps, 10u);
    // A first whole start makes what the process keeps for its lifetime once
    // (the network layer's first session); each failed start after it must
    // give back exactly what it took.
    Start(s);
    for (size_t i = 0; i < steps; ++i) {
        // On the first pass this ends the whole match started above, later the failed start of the
        // pass before. The block count is read only after it, so it holds nothing of a match.
        match->End();
        const uint32_t before = LiveBlocks();
        // An error already shown suppresses the next, so without this reset only the first failing
        // step would count a message.
        ResetNetErrors(); // as the main menu does before the next start
        ResetNetErrorLog();
        // Arms step i to fail, so that over the loop every step is the one that breaks off the
        // start. What the steps before it took must then be given back.
        SetMatchStartFailure(int32_t(i));
        std::string error;
        EXPECT_FALSE(match->Start(s, error)) << MatchStartSteps()[i].name;
        EXPECT_EQ(NetErrorsShown(), 1u) << MatchStartSteps()[i].name;
        EXPECT_EQ(LastNetErrorMessage(), kNetMsgStartFailed) << MatchStartSteps()[i].name;
        // Names the step, which shows that the start broke off at the armed one and not earlier
        // for another reason.
        EXPECT_STREQ(MatchStartFailedStep(), MatchStartSteps()[i].name);
        EXPECT_EQ(LiveBlocks(), before) << "left allocated after failing at " << MatchStartSteps()[i].name;
        EXPECT_EQ(PathingData, nullptr) << MatchStartSteps()[i].name;
    }
    // Disarmed first, or the last step would fail this start as well. Fifty frames then show that
    // the many broken starts left a match that really runs.
    SetMatchStartFailure(-1);
    ResetNetErrors();
    Start(s);
    Run(50);
    EXPECT_NE(Unit(0), nullptr) << "the next start works";
}

TEST_F(MatchStartTest, AMissingMapFailsTheStartOnceWithItsMessage) {
    match->End();
    // Read after the end of any match, so what is compared later is only what the failed start
    // took.
    const uint32_t before = LiveBlocks();
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", "maps\\nowhere.grv");
    SinglePlayerStartPending = true;
    EXPECT_FALSE(StartMatch());
    // The end is called after a failed start too, and the block count is compared only after it.
    EndMatch(0);
    EXPECT_EQ(NetErrorsShown(), 1u);
    EXPECT_EQ(LastNetErrorMessage(), kNetMsgStartFailed);
    EXPECT_EQ(LiveBlocks(), before);
    // A second failure before the menus ran again shows nothing more.
    SinglePlayerStartPending = true;
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", "maps\\nowhere.grv");
    EXPECT_FALSE(StartMatch());
    EndMatch(0);
    // Still 1: ResetNetErrors has not been called between the two attempts, so the second failure
    // stays silent.
    EXPECT_EQ(NetErrorsShown(), 1u);
}

TEST_F(MatchStartTest, TheLobbysMapPreviewIsFreedByFreeLoadedMap) {
    Start(OpenGround({{kWalker, 0, 200, 200}}));
    match->End();
    // Copied from the global path buffer, which keeps the map of the ended match; the preview
    // loads that same map with no match running.
    const std::string map = CurrentMapPath;
    const uint32_t before = LiveBlocks();
    ScenarioInfo info;
    // The header is read before the lobby data is loaded, and its strings are given back on their
    // own below.
    ASSERT_EQ(ReadScenarioHeader(map.c_str(), &info, false), 1u);
    ASSERT_TRUE(InitGameDataForLobby());
    EXPECT_NE(PathingData, nullptr);
    EXPECT_EQ(ScenarioCreatedUnits.size(), 1u);
    EXPECT_FALSE(LobbyDataLoaded);
    EXPECT_TRUE(FreeLoadedMap());
    // Both calls come before the block count is compared: the strings are released by a call
    // separate from FreeLoadedMap.
    FreeScenarioStrings();
    EXPECT_EQ(PathingData, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(MatchStartTest, AMessageThatCannotBeShownIsKeptAndShownOnce) {
    NetErrorDisplay hidden;
    // A display that always refuses, so the error is raised when it cannot be shown and has to be
    // kept.
    hidden.canShow = [] { return false; };
    const NetErrorDisplay previous = SetNetErrorDisplay(hidden);
    ShowNetworkError(0, nullptr, nullptr, kNetMsgTemplateMissing);
    EXPECT_EQ(NetErrorsShown(), 0u);
    SetNetErrorDisplay(previous);
    ShowPendingNetError();
    // The second request must find nothing left, which is why the count below is 1 and not 2.
    ShowPendingNetError();
    EXPECT_EQ(NetErrorsShown(), 1u);
    EXPECT_EQ(LastNetErrorMessage(), kNetMsgTemplateMissing);
}

// Asked again while nothing can show it (the menus ask before their screen
// is up), a kept message stays kept and is shown once the display can.
TEST_F(MatchStartTest, AKeptMessageWaitsUntilTheDisplayCanShowIt) {
    // Static because the callbacks are lambdas without captures, which can still use static
    // locals. Both are set again below since they keep their values if the test is repeated in one
    // process.
    static bool canShow = false;
    static uint32_t shown = 0;
    canShow = false;
    shown = 0;
    NetErrorDisplay display;
    display.canShow = [] { return canShow; };
    display.show = [](uint32_t, const char*, const char*) { ++shown; };
    const NetErrorDisplay previous = SetNetErrorDisplay(display);
    ShowNetworkError(0, nullptr, nullptr, kNetMsgTemplateMissing);
    // Asking too early must neither show the message nor use it up; the count stays 0 until
    // `canShow` turns true.
    ShowPendingNetError();
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(NetErrorsShown(), 0u);
    canShow = true;
    ShowPendingNetError();
    ShowPendingNetError();
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(LastNetErrorMessage(), kNetMsgTemplateMissing);
    SetNetErrorDisplay(previous);
}

TEST_F(MatchStartTest, NetworkStringsByNumber) {
    // The two kinds of missing string differ: number 0 gives null, a number past the end gives an
    // empty string.
    EXPECT_EQ(GetNetworkString(0), nullptr);
    const char* past = GetNetworkString(60000);
    ASSERT_NE(past, nullptr);
    EXPECT_STREQ(past, "");
}

// Start units per slot, from a table of cases, on an open map.
class StartUnitsTest : public MatchStartTest {
  protected:
    void SetUp() override {
        MatchStartTest::SetUp();
        StartEmpty();
    }
    // A fresh match of no units, every slot empty, homes spread out.
    static void StartEmpty() {
        // The match has to be started first, since a start fills in the slots and settings that
        // the lines below clear.
        Start(OpenGround({}));
        for (PlayerSlot& s : PlayerSlots)
            s.type = kSlotInactive;
        ScenarioSettings.gameOptions = {};
        MapRaceSelectable.fill(0);
        // Two rows of four homes, 160 apart across and 600 apart down: slot 3 is at (880, 400) and
        // slot 5 at (560, 1000).
        for (uint32_t p = 0; p < kStartLocationCount; ++p)
            StartLocations[p] = {uint16_t(400 + 160 * (p % 4)), uint16_t(400 + 600 * (p / 4))};
    }
    void TearDown() override {
        // The options are global, so they are cleared again for the tests that follow.
        ScenarioSettings.gameOptions = {};
        MatchStartTest::TearDown();
    }
};

TEST_F(StartUnitsTest, EachSlotGetsWhatItsTypeRaceAndModeGive) {
    // `building` is the type of the expected main building, or 0 for none; `workers` is the number
    // expected of the race's worker type.
    struct Case {
        uint8_t slotType, race, mode;
        bool raceSelectable;
        uint16_t building;
        uint32_t workers;
    };
    const Case kCases[] = {
        {kSlotHuman, 1, 2, false, 106, 4},    // Orvani: main building and workers
        {kSlotComputer, 2, 2, false, 154, 4}, // Elthari, a computer slot
        {kSlotHuman, 2, 1, false, 0, 4},      // workers only
        {kSlotHuman, 1, 0, false, 0, 0},      // the map's own units
        {kSlotHuman, 1, 0, true, 106, 4},     // the map left the race open: a base
        {kSlotInactive, 1, 2, false, 0, 0},   // nobody there
        {3, 1, 2, false, 0, 0},               // other slot types get nothing
        {kSlotLobbyComputer, 1, 2, false, 0, 0},
        {kSlotHuman, 9, 2, false, 0, 0}, // a race without units
    };
    for (const Case& c : kCases) {
        // Units of the case before would still be in the match and would be counted again, so
        // every case has a match of its own.
        StartEmpty();
        PlayerSlots[3].type = c.slotType;
        PlayerSlots[3].race = c.race;
        MapRaceSelectable[3] = c.raceSelectable;
        // Option byte 12 chooses what is given: 2 a main building and workers, 1 workers only, 0
        // the map's own units unless the map left the race open.
        ScenarioSettings.gameOptions[12] = c.mode;
        CreateStartUnits();
        const std::map<uint16_t, uint32_t> owned = OwnedUnits(3);
        const StartUnitTypes types = StartUnitTypesOfRace(c.race);
        const auto count = [&owned](uint16_t type) {
            // Looked up with find because `owned` is const and operator[] would add the missing
            // type.
            const auto it = owned.find(type);
            return it == owned.end() ? 0u : it->second;
        };
        const std::string what = "type " + std::to_string(c.slotType) + " race " + std::to_string(c.race) +
                                 " mode " + std::to_string(c.mode);
        EXPECT_EQ(count(types.worker), c.workers) << what;
        // Without an expected building this compares 0 with 0; a building that should not be there
        // is caught by the total below.
        EXPECT_EQ(c.building ? count(c.building) : 0u, c.building ? 1u : 0u) << what;
        uint32_t total = 0;
        for (const auto& [type, n] : owned)
            total += n;
        // The total rules out extra units of any type. The first case must give 4 + 1 = 5 units,
        // the third exactly 4.
        EXPECT_EQ(total, c.workers + (c.building ? 1u : 0u)) << what;
    }
}

TEST_F(StartUnitsTest, TheKrilBaseComesWithCreepLarvaeAndItsType42) {
    PlayerSlots[2] = PlayerSlot{2, 0, kSlotComputer, 0, 1, {}};
    ScenarioSettings.gameOptions[12] = 2;
    CreateStartUnits();
    // Not const, as operator[] is used below; it adds a type that is missing with a count of 0,
    // which then fails the comparison.
    std::map<uint16_t, uint32_t> owned = OwnedUnits(2);
    EXPECT_EQ(owned[131], 1u);
    EXPECT_EQ(owned[41], 4u);
    EXPECT_EQ(owned[35], 2u) << "two larvae at the building";
    EXPECT_EQ(owned[42], 1u);
    const StartLocation home = StartLocations[2];
    // Slot 2 has its home at (720, 400), which is tile (22, 12). Nothing is masked off after the
    // shift, so the top bit of the tile must be clear as well.
    EXPECT_EQ(MapTiles[MapTileIndex(home.x / 32, home.y / 32)] >> 4, 1u) << "creep under the building";
}

TEST_F(StartUnitsTest, UnitsWhereTheMainBuildingGoesAreKilledFirst) {
    PlayerSlots[0] = PlayerSlot{0, 0, kSlotHuman, 1, 1, {}};
    StartLocations[0] = {600, 600};
    // The walker belongs to player 1 and stands exactly on player 0's home, so the building's
    // place is blocked by another player's unit.
    CUnit* inTheWay = CreateUnit(kWalker, 600, 600, 1);
    ASSERT_NE(inTheWay, nullptr);
    ASSERT_TRUE(CompleteUnitCreation(inTheWay));
    CreateInitialBuilding(1, 0);
    EXPECT_EQ(inTheWay->orderId, 0) << "dying";
    EXPECT_EQ(OwnedUnits(0).count(106), 1u);
}

TEST_F(StartUnitsTest, AHomeAtTheLeftOrTopEdgeKeepsTheBuildingOnTheMap) {
    PlayerSlots[0] = PlayerSlot{0, 0, kSlotHuman, 1, 1, {}};
    // Only 8 from both edges: a building centred there would reach past the edge if its extents to
    // the left or up are larger than that.
    StartLocations[0] = {8, 8};
    CreateInitialBuilding(1, 0);
    // Has to hold before the loop, which would check nothing if no building had been made.
    ASSERT_EQ(OwnedUnits(0).count(106), 1u);
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (u->unitType != 106)
            continue;
        const UnitExtents e = UnitTypeExtentsOf(106);
        EXPECT_GE(u->x - e.left, 0);
        EXPECT_GE(u->y - e.up, 0);
    }
}

TEST(TeamStartUnitsTest, TheWorkerRaceRuleAndTheBoundedTeamCount) {
    struct Position {
        uint32_t first, worker, size, expected;
    };
    // The result is `first` plus the remainder of `worker` by `size`: {0, 5, 4} gives 0 + 1 = 1.
    // The exception is {6, 2, 3}, where the sum would be 8, past the last of the eight positions 0
    // to 7, and 7 is expected. The four workers of that team thus go to 6, 7, 7 and 6.
    for (const Position p :
         {Position{0, 0, 4, 0}, Position{0, 5, 4, 1}, Position{6, 0, 3, 6}, Position{6, 1, 3, 7},
          Position{6, 2, 3, 7}, Position{6, 3, 3, 6}, Position{6, 1, 2, 7}, Position{4, 3, 2, 5}})
        EXPECT_EQ(TeamWorkerPosition(p.first, p.worker, p.size), p.expected)
            << p.first << " " << p.worker << " " << p.size;
    std::array<uint8_t, 32> options{};
    // Only 2, 3 and 4 in byte 16 are team counts; anything else, 255 included, means no teams.
    for (const auto& [byte16, teams] : std::vector<std::pair<uint8_t, uint32_t>>{
             {0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {255, 0}}) {
        options[16] = byte16;
        EXPECT_EQ(TeamCountOfOptions(options), teams) << int(byte16);
    }
    options[0] = 15;
    options[16] = 200;
    // With 15 in byte 0 the count is 2 whatever byte 16 holds, here the otherwise invalid 200.
    EXPECT_EQ(TeamCountOfOptions(options), 2u) << "the two-team game type";
    EXPECT_EQ(TeamSizeOfCount(2), 4);
    EXPECT_EQ(TeamSizeOfCount(3), 3);
    EXPECT_EQ(TeamSizeOfCount(4), 2);
    // A count that is not supported gives size 0, so a caller must not divide by the size without
    // checking it.
    EXPECT_EQ(TeamSizeOfCount(5), 0);
}

TEST(MatchMusicTest, TracksByRaceMissionAndRotation) {
    int32_t offset = 0;
    EXPECT_EQ(ChooseMatchMusicTrack(2, 33, offset), 8) << "mission 33 of race 2: 7 + (33 - 32) mod 3";
    // The remainder has to be brought into 0 to 2: in C++ -7 % 3 is -1, which would give track 0,
    // outside race 0's tracks 1 to 3.
    EXPECT_EQ(ChooseMatchMusicTrack(0, 5, offset), 3) << "a mission below its base: 1 + (-7 mod 3 = 2)";
    EXPECT_EQ(ChooseMatchMusicTrack(1, 1, offset), 4);
    // Outside campaigns the three tracks of a race rotate.
    offset = 0;
    // The offset moves on before it is used: from 0 it goes to 1, giving 4 + 1 = 5, then to 2 for
    // track 6, and then back to 0 for track 4.
    EXPECT_EQ(ChooseMatchMusicTrack(1, 0, offset), 5);
    EXPECT_EQ(ChooseMatchMusicTrack(1, 0, offset), 6);
    EXPECT_EQ(ChooseMatchMusicTrack(1, 0, offset), 4);
    EXPECT_EQ(ChooseMatchMusicTrack(1, 0, offset), 5);
    // A negative offset means that no track has been chosen yet. The first choice is not fixed, so
    // only its range is checked, and the offset must come back as a valid one for the rotation to
    // go on from.
    offset = -1;
    const uint16_t first = ChooseMatchMusicTrack(0, 0, offset);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 3);
    EXPECT_GE(offset, 0);
}

TEST(RuntimeRandomTest, OurOwnFifteenBitGeneratorRepeatsFromItsSeed) {
    SeedRuntimeRandom(1);
    EXPECT_EQ(RuntimeRandom(), 41u); // (1 x 214013 + 2531011) >> 16 & 0x7FFF
    EXPECT_EQ(RuntimeRandom(), 18467u);
    SeedRuntimeRandom(0xDEADBEEF);
    // Eight values are kept and then drawn again after the same seed; each must repeat in order
    // and fit in 15 bits.
    std::vector<uint32_t> first;
    for (int i = 0; i < 8; ++i)
        first.push_back(RuntimeRandom());
    SeedRuntimeRandom(0xDEADBEEF);
    for (uint32_t v : first) {
        EXPECT_EQ(RuntimeRandom(), v);
        EXPECT_LE(v, 0x7FFFu);
    }
}

TEST(NetHousekeepingTest, ResultsAreReportedOnceAndJoinersAreDroppedDuringAMatch) {
    // Static so that the hooks, lambdas without captures, can count in them; set to zero below in
    // case the test runs more than once.
    static uint32_t reports = 0;
    static uint32_t dropped = 0;
    reports = dropped = 0;
    NetHousekeepingHooks hooks;
    hooks.reportResults = [](const std::array<uint32_t, 8>&) { ++reports; };
    // Counts a drop only when its reason is the error one, so a drop for another reason would
    // leave the count short.
    hooks.dropPlayer = [](uint32_t, uint32_t reason) { dropped += reason == kLeaveReasonError; };
    const NetHousekeepingHooks previous = SetNetHousekeepingHooks(hooks);
    ResetNetHousekeeping();
    EXPECT_TRUE(ReportGameResult());
    // The second call returns false and must not reach the hook, so the count stays at 1.
    EXPECT_FALSE(ReportGameResult());
    EXPECT_EQ(reports, 1u);

    const uint16_t mode = AppMode;
    // The mode is global and decides what happens to a joiner, so the old value is put back after
    // the three calls. Only the first has both a match running and a valid id, hence the single
    // drop expected.
    AppMode = kAppModeInMatch;
    EXPECT_TRUE(OnPlayerJoined(3));
    EXPECT_FALSE(OnPlayerJoined(9)) << "ids above 7 are ignored";
    AppMode = kAppModeMenus;
    EXPECT_FALSE(OnPlayerJoined(3)) << "the lobby takes joiners";
    AppMode = mode;
    EXPECT_EQ(dropped, 1u);

    // With the lowest byte first this reads as 0x40000006, the reason a dropped player leaves
    // with.
    const uint8_t reason[4] = {0x06, 0, 0, 0x40};
    OnPlayerLeft(2, reason, 4);
    EXPECT_EQ(PendingLeaveReasons[2], kLeaveReasonDropped);
    // A leave without reason bytes is recorded as an error instead of reading through the null
    // pointer.
    OnPlayerLeft(4, nullptr, 0);
    EXPECT_EQ(PendingLeaveReasons[4], kLeaveReasonError);
    // Id 12 lies past the eight players, so it must not be used as an index into the leave
    // reasons.
    OnPlayerLeft(12, reason, 4);
    ResetNetHousekeeping();
    SetNetHousekeepingHooks(previous);
}

TEST(NetHousekeepingTest, TheGameResultsGiveTheReportCodes) {
    // The test rewrites these globals, so they are saved here and put back at the end.
    const auto netToPlayer = NetPlayerToPlayer;
    const int32_t local = LocalNetPlayerId;
    const bool multiplayer = MultiplayerGame;
    ResetNetHousekeeping();
    NetPlayerToPlayer = {0, 1, 2, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer};
    LocalNetPlayerId = 0;
    MultiplayerGame = true;
    PlayerGameResults[0] = kGameResultVictorious;
    PlayerGameResults[1] = kGameResultDefeated;
    PlayerGameResults[2] = kGameResultLeft;
    std::array<uint32_t, 8> codes{};
    // The return value is the local player's own code, the same as entry 0 here, while the array
    // gets one code for every network player. Entry 3 has no player behind it and reads as none.
    EXPECT_EQ(ComputeGameResults(codes), kResultWin);
    EXPECT_EQ(codes[0], kResultWin);
    EXPECT_EQ(codes[1], kResultLoss);
    EXPECT_EQ(codes[2], kResultDisconnected);
    EXPECT_EQ(codes[3], kResultNone);
    // Without a decision the local player lost; alone in a network game, no decision.
    ResetNetHousekeeping();
    NetPlayerToPlayer = {0, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer, kNoPlayer};
    // The codes depend on the mode too: the same lone, undecided player gets a draw in a network
    // game, and a loss once MultiplayerGame is off.
    EXPECT_EQ(ComputeGameResults(codes), kResultDraw);
    MultiplayerGame = false;
    EXPECT_EQ(ComputeGameResults(codes), kResultLoss);
    NetPlayerToPlayer = netToPlayer;
    LocalNetPlayerId = local;
    MultiplayerGame = multiplayer;
    ResetNetHousekeeping();
}

} // namespace
