// Economy in a real match: workers mine and return minerals, producers
// train, workers build where the placement codes allow, with costs, supply
// and refunds as the rules give.
#include "tests/match/HarnessFixture.h"

#include "objects/SoundHooks.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "orders/Harvesting.h"
#include "orders/Research.h"
#include "orders/WorkerConstruction.h"
#include "scenario/RuleTables.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <vector>

namespace {

using matchtest::HarnessFixture;

constexpr uint16_t kWorker = 7;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kSupplyBuilding = 109;
constexpr uint16_t kField = 176;
constexpr uint8_t kNeutral = 11;
constexpr uint8_t kRace = 1; // the harness maps' race

class EconomyTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        shown.clear();
        SoundHooks hooks = SoundHooksInUse();
        hooks.localSoundAndText = [](uint8_t player, uint32_t text, uint32_t) {
            shown.push_back({player, text});
        };
        previous_ = SetSoundHooks(hooks);
    }
    void TearDown() override { SetSoundHooks(previous_); }

    static void RunTo(uint32_t frame) {
        while (match->Frame() < frame)
            match->RunFrame();
    }
    static std::vector<uint8_t> PlaceBytes(uint16_t tileX, uint16_t tileY, uint16_t type) {
        return {kCmdPlaceBuilding, kOrderPlaceBuilding, uint8_t(tileX), uint8_t(tileX >> 8),
                uint8_t(tileY),    uint8_t(tileY >> 8), uint8_t(type),  uint8_t(type >> 8)};
    }
    // A worker of player 0 at (x, y) with 500 minerals to spend.
    static void StartWithWorker(int16_t x, int16_t y) {
        Start(OpenGround({{kWorker, 0, x, y}, {kMainBuilding, 0, 1200, 1200}}));
        PlayerMinerals[0] = 500;
    }
    struct Shown {
        uint8_t player;
        uint32_t text;
    };
    static inline std::vector<Shown> shown;

  private:
    SoundHooks previous_;
};

TEST_F(EconomyTest, WorkersMineAndReturnMineralsAtBothBases) {
    Start(harness::EconomyScenario());
    RunTo(850);
    EXPECT_GE(PlayerMinerals[0], 100);
    EXPECT_EQ(PlayerMinerals[0] % kFullLoad, 0) << "whole loads of 8";
    EXPECT_EQ(PlayerMinerals[0], GatheredMinerals[0]);
    EXPECT_GT(PlayerMinerals[1], 0);
    EXPECT_EQ(PlayerGas[0], 0);
    for (uint32_t p = 6; p <= 9; ++p)
        EXPECT_LT(ResourceAmount(Unit(p)), 1500u) << "every field of the row is mined: " << p;
}

// Units made without a builder (a trigger's) go through the placement
// codes the match start installs: a building never lands on another one.
TEST_F(EconomyTest, ABuildingMadeWithoutABuilderIsPlacedOnlyWhereTheCodesAllow) {
    StartWithWorker(600, 600);
    EXPECT_EQ(CreateUnitChecked(kSupplyBuilding, 1200, 1200, 0), nullptr) << "on the main building";
    CUnit* open = CreateUnitChecked(kSupplyBuilding, 1600, 600, 0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->unitType, kSupplyBuilding);
}

TEST_F(EconomyTest, TrainingPaysOnceCancellingRefundsAndTheWorkerJoinsTheSupply) {
    Start(harness::EconomyScenario());
    RunTo(1450);
    EXPECT_EQ(OwnedUnitCounts[kWorker][0], 6);
    EXPECT_EQ(CompletedUnitCounts[kWorker][0], 6) << "the trained worker is finished";
    EXPECT_EQ(SupplyTable[kRace].used[0], 12);
    // One worker paid; the second order's price came back when it was
    // cancelled; the type out of range was refused.
    EXPECT_EQ(PlayerMinerals[0], GatheredMinerals[0] - 50);
    const CUnit* building = Unit(0);
    EXPECT_EQ(building->secondaryOrderId, 23) << "the queue ran empty";
    for (uint16_t slot : building->trainQueue)
        EXPECT_EQ(slot, kNoUnitType);
}

// A trained unit is announced with its ready sound; a finished building is not.
TEST_F(EconomyTest, ATrainedWorkerIsAnnouncedAsReady) {
    static std::vector<uint16_t> ready;
    ready.clear();
    SoundHooks hooks = SoundHooksInUse();
    hooks.unitReadySound = [](CUnit* unit) { ready.push_back(unit->unitType); };
    const SoundHooks previous = SetSoundHooks(hooks);
    Start(harness::EconomyScenario());
    RunTo(2400);
    SetSoundHooks(previous);
    EXPECT_EQ(ready, (std::vector<uint16_t>{kWorker})) << "the worker, not the supply building";
}

TEST_F(EconomyTest, AWorkerBuildsASupplyBuildingThatRaisesTheSupply) {
    Start(harness::EconomyScenario());
    RunTo(1520);
    EXPECT_EQ(OwnedUnitCounts[kSupplyBuilding][0], 0) << "still walking to the site";
    RunTo(2400);
    EXPECT_EQ(CompletedUnitCounts[kSupplyBuilding][0], 1);
    EXPECT_EQ(SupplyTable[kRace].provided[0], 20 + 16);
    EXPECT_EQ(PlayerMinerals[0], GatheredMinerals[0] - 50 - 100);
    EXPECT_NE(Unit(5)->orderId, kOrderConstructBuilding) << "the worker left the finished building";
}

// A trained unit is handed to the computer player with the producer that
// made it, a raised building with the worker that built it; neither is
// adopted as a unit of no maker.
TEST_F(EconomyTest, TrainedAndBuiltUnitsReachTheComputerPlayerWithTheirMaker) {
    struct Handed {
        uint16_t unitType;
        uint16_t makerType;
    };
    static std::vector<Handed> taken, joined;
    static uint32_t adopted;
    taken.clear();
    joined.clear();
    adopted = 0;
    Start(harness::EconomyScenario());
    UnitServices services = Services();
    services.aiTakeNewUnit = [](CUnit* unit, CUnit* maker) {
        taken.push_back({unit->unitType, maker->unitType});
    };
    services.aiAddToMakersTown = [](CUnit* unit, CUnit* maker) {
        joined.push_back({unit->unitType, maker->unitType});
    };
    services.aiAdoptUnit = [](CUnit*) { ++adopted; };
    const UnitServices previous = SetUnitServices(services);
    RunTo(2400);
    SetUnitServices(previous);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0].unitType, kWorker);
    EXPECT_EQ(taken[0].makerType, kMainBuilding);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].unitType, kSupplyBuilding);
    EXPECT_EQ(joined[0].makerType, kWorker);
    EXPECT_EQ(adopted, 0u);
}

TEST_F(EconomyTest, AnotherPlayersBuildingTakesNoTrainCommand) {
    Start(harness::EconomyScenario());
    RunTo(20);
    const CUnit* building = Unit(0);
    for (uint16_t slot : building->trainQueue)
        EXPECT_EQ(slot, kNoUnitType);
    EXPECT_EQ(PlayerMinerals[1], GatheredMinerals[1]);
    EXPECT_EQ(OwnedUnitCounts[kWorker][1], 2);
}

// The site is checked when the worker arrives (the placing command
// checks it too): on the main building's tiles the placement codes refuse it and
// nothing is paid; on open ground it is placed, paid and finished.
TEST_F(EconomyTest, BuildingsArePlacedOnlyWhereThePlacementCodesAllow) {
    harness::Scenario scenario = OpenGround({{kWorker, 0, 400, 400}, {kMainBuilding, 0, 1200, 1200}});
    scenario.units.push_back({kField, kNeutral, 656, 656, 500});
    Start(scenario);
    PlayerMinerals[0] = 500;
    for (uint32_t& flags : TileFlags)
        flags &= ~uint32_t(kTileUnexploredMask); // the player has seen the ground
    Send(0, SelectBytes({match->PlacedId(0)}));
    // Over the main building, which the player sees: refused at once.
    Send(0, PlaceBytes(36, 36, kSupplyBuilding));
    EXPECT_NE(Unit(0)->orderId, kOrderPlaceBuilding);
    // Over a mineral field out of sight: refused when the worker gets there.
    Send(0, PlaceBytes(20, 20, kSupplyBuilding));
    EXPECT_EQ(Unit(0)->orderId, kOrderPlaceBuilding);
    RunTo(match->Frame() + 600);
    EXPECT_EQ(OwnedUnitCounts[kSupplyBuilding][0], 0);
    EXPECT_EQ(PlayerMinerals[0], 500);
    bool refused = false;
    for (const Shown& s : shown)
        refused |= s.player == 0 && s.text == 856;
    EXPECT_TRUE(refused) << "refused when the worker arrived";

    Send(0, PlaceBytes(64, 10, kSupplyBuilding)); // past the map: refused at once
    EXPECT_NE(Unit(0)->orderId, kOrderPlaceBuilding);
    Send(0, PlaceBytes(20, 10, kMainBuilding + 200)); // a type past the table
    EXPECT_NE(Unit(0)->orderId, kOrderPlaceBuilding);

    Send(0, PlaceBytes(10, 10, kSupplyBuilding));
    EXPECT_EQ(Unit(0)->orderId, kOrderPlaceBuilding);
    RunTo(match->Frame() + 1200);
    EXPECT_EQ(CompletedUnitCounts[kSupplyBuilding][0], 1);
    EXPECT_EQ(PlayerMinerals[0], 400);
}

TEST_F(EconomyTest, AFieldThatRunsDryIsRemovedAndTheWorkerStops) {
    harness::Scenario s = OpenGround({{kWorker, 0, 500, 500}, {kMainBuilding, 0, 500, 700}});
    s.units.push_back({kField, kNeutral, 500, 300, 20});
    Start(s);
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(500, 300, match->PlacedId(2)));
    RunTo(1500);
    EXPECT_EQ(PlayerMinerals[0], 20) << "8, 8 and the last 4";
    EXPECT_EQ(Unit(2), nullptr) << "the field is gone";
    EXPECT_EQ(Unit(0)->carryFlags, 0);
    EXPECT_EQ(Unit(0)->orderId, UnitTypeIdleOrder[kWorker]);
}

// A worker repairs a damaged vehicle of its race, paying as it goes: one
// mineral and one gas (the tank's price is 150 and 100) per period.
TEST_F(EconomyTest, AWorkerRepairsAVehicleAndPaysAsItGoes) {
    constexpr uint16_t kTank = 5;
    constexpr uint32_t kRepairable = 0x40000000;
    Start(OpenGround({{kWorker, 0, 400, 400}, {kTank, 0, 520, 400}}));
    const uint32_t savedFlags = UnitTypeFlags[kTank];
    UnitTypeFlags[kTank] |= kRepairable; // the install's tank counts as mechanical here
    // A player is its own ally; the match start's forces and alliances, which
    // say so, are not built yet.
    AllianceTable[0][0] = 1;
    PlayerMinerals[0] = 500;
    PlayerGas[0] = 500;
    CUnit* tank = Unit(1);
    const int32_t full = int32_t(UnitTypeHitPoints[kTank]);
    tank->hitPoints = full / 2;
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(520, 400, match->PlacedId(1)));
    EXPECT_EQ(Unit(0)->orderId, kOrderRepair);
    RunTo(match->Frame() + 1500);
    UnitTypeFlags[kTank] = savedFlags;
    EXPECT_EQ(tank->hitPoints, full);
    const int32_t minerals = 500 - PlayerMinerals[0], gas = 500 - PlayerGas[0];
    EXPECT_GT(minerals, 0);
    EXPECT_EQ(minerals, gas);
    EXPECT_LE(minerals, 150 / 3) << "a full repair costs about a third of the price";
    EXPECT_NE(Unit(0)->orderId, kOrderRepair) << "done";
}

// Gas is taken in the player's finished gas building, 8 a trip, and the
// worker goes back with order 81 after each delivery.
TEST_F(EconomyTest, WorkersTakeGasFromTheirGasBuilding) {
    constexpr uint16_t kGasBuilding = 110;
    Start(OpenGround(
        {{kWorker, 0, 500, 520}, {kMainBuilding, 0, 500, 700}, {kGasBuilding, 0, 500, 300, 5000}}));
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(500, 300, match->PlacedId(2)));
    EXPECT_EQ(Unit(0)->orderId, kOrderMoveToGas);
    RunTo(1200);
    EXPECT_GE(PlayerGas[0], 2 * kFullLoad);
    EXPECT_EQ(PlayerGas[0] % kFullLoad, 0);
    EXPECT_EQ(PlayerGas[0], GatheredGas[0]);
    EXPECT_EQ(PlayerMinerals[0], 0);
    EXPECT_EQ(ResourceAmount(Unit(2)), 5000u - uint32_t(PlayerGas[0]) - CarriedAmount(Unit(0)));
}

TEST_F(EconomyTest, TwoRunsGiveTheSameHashesEveryFrame) {
    std::vector<uint64_t> first, second;
    for (std::vector<uint64_t>* hashes : {&first, &second}) {
        Start(harness::EconomyScenario());
        for (uint32_t i = 0; i < 1600; ++i) {
            match->RunFrame();
            hashes->push_back(harness::HashMatchState());
        }
    }
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "frame " << i + 1;
}

} // namespace

// Research in a match: the main building's upgrade and tech have their
// prices and times from the install's upgrades.dat and techdata.dat, and
// their lists from the game's requirement rules.
TEST_F(EconomyTest, TheMainBuildingResearchesAtTheTablesPricesOnceTheListsAllow) {
    constexpr uint8_t kFighterUpgrade = 16;
    constexpr uint8_t kTech = 0;
    StartWithWorker(400, 400);
    PlayerGas[0] = 500;
    Send(0, SelectBytes({match->PlacedId(1)}));
    // The tech wants a supply building: refused, nothing paid.
    Send(0, {kCmdResearch, kTech});
    EXPECT_EQ(PlayerMinerals[0], 500);
    EXPECT_EQ(ResearchTechOf(Unit(1)), kNoTech);

    Send(0, {kCmdUpgrade, kFighterUpgrade});
    EXPECT_EQ(PlayerMinerals[0], 400);
    EXPECT_EQ(PlayerGas[0], 400);
    EXPECT_EQ(ResearchUpgradeOf(Unit(1)), kFighterUpgrade);
    // Busy with it: the second asks for nothing.
    Send(0, {kCmdUpgrade, kFighterUpgrade});
    EXPECT_EQ(PlayerMinerals[0], 400);
    const uint32_t started = match->Frame();
    RunTo(started + 400);
    EXPECT_EQ(GetUpgradeLevel(0, kFighterUpgrade), 0);
    RunTo(started + 520);
    EXPECT_EQ(GetUpgradeLevel(0, kFighterUpgrade), 1);
    EXPECT_EQ(ResearchUpgradeOf(Unit(1)), kNoUpgrade);

    // The next level costs a factor more.
    Send(0, {kCmdUpgrade, kFighterUpgrade});
    EXPECT_EQ(PlayerMinerals[0], 400 - 175);
    EXPECT_EQ(PlayerGas[0], 400 - 175);
}
