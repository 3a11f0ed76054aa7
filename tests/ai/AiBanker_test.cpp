// The banker: the request heap from tables of pushes, the limits by kind,
// the full heap, the budget refresh with its builders' costs held back, the
// captain's held-back requests, the special requests, the attack list and
// the script lists, the harvest shares and the timers.
#include "ai/AiBanker.h"

#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/UnitCounts.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "tests/orders/HandlerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint8_t kP = 2;

// The installed hooks read these two at the moment of the call, so a test moves the clock or the
// owned count by assigning here, without installing hooks again.
uint32_t gElapsed = 0;
uint32_t gOwned = 0;

class AiBankerTest : public orderstest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        ResetPlayerSlots(0);
        PlayerSlots[kP].type = kSlotComputer;
        InitAiPlayers();
        InitAiGuards();
        InitAiTowns();
        gElapsed = 1000;
        gOwned = 0;
        AiHooks hooks;
        hooks.elapsedGameTime = [] { return gElapsed; };
        hooks.unitCount = [](uint16_t, bool, uint8_t) { return gOwned; };
        // SetAiHooks hands back the hooks it replaces; they are kept so that TearDown can restore
        // them and no later test runs on this clock.
        previous_ = SetAiHooks(hooks);
        // A type's cost can be read off its number: type t costs t of the first resource and t / 2
        // of the second, so type 120 costs 120 and 60. The budget checks below rest on this table.
        for (uint32_t t = 0; t < kUnitTypeCount; ++t) {
            UnitTypeMineralCost[t] = uint16_t(t);
            UnitTypeGasCost[t] = uint16_t(t / 2);
        }
    }
    void TearDown() override {
        SetAiHooks(previous_);
        ResetPlayerSlots(0);
        HandlerTest::TearDown();
    }
    // Pops every request: their types in pop order.
    static std::vector<uint16_t> PopAll() {
        std::vector<uint16_t> types;
        // The type is copied out before the pop, since the pop rearranges the heap that top points
        // into. The loop ends when AiTopRequest returns null, so the heap is left empty.
        while (const AiRequest* top = AiTopRequest(kP)) {
            types.push_back(top->type);
            PopAiRequest(kP);
        }
        return types;
    }

  private:
    AiHooks previous_;
};

struct HeapCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint16_t>> pushes; // priority, type
    std::vector<uint16_t> popped;
};

TEST_F(AiBankerTest, TheHeapPopsTheHighestPriorityFirstAndEqualOnesInPushOrder) {
    // In "mixed" the pushes leave the array as types 2, 5, 3, 4, 1. Popping 2 and then 5 moves
    // type 4 to the top, above types 1 and 3 with equal priorities of 50; the right child, 3,
    // rises, so 3 pops before 1. Taking the left child would give 2, 5, 1, 3, 4.
    const HeapCase cases[] = {
        {"one", {{10, 1}}, {1}},
        {"rising", {{10, 1}, {20, 2}, {30, 3}}, {3, 2, 1}},
        {"falling", {{30, 1}, {20, 2}, {10, 3}}, {1, 2, 3}},
        {"equal", {{50, 1}, {50, 2}}, {1, 2}},
        {"equal after a higher", {{50, 1}, {50, 2}, {90, 3}}, {3, 1, 2}},
        // A pop moves the last entry to the top and takes the right child on
        // equal priorities: of three equal requests the last pushed pops second.
        {"three equal", {{50, 1}, {50, 2}, {50, 3}}, {1, 3, 2}},
        {"mixed", {{50, 1}, {80, 2}, {50, 3}, {10, 4}, {80, 5}}, {2, 5, 3, 1, 4}},
    };
    for (const HeapCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefreshAiBudget(kP);
        for (const auto& [priority, type] : c.pushes)
            PushAiRequest(type, kP, kAiRequestUnit, priority, nullptr);
        // AiTopRequestType gives the kind of the top request, not its unit type, and 0 once the
        // heap is empty.
        EXPECT_EQ(AiTopRequestType(kP), kAiRequestUnit);
        EXPECT_EQ(PopAll(), c.popped);
        EXPECT_EQ(AiTopRequestType(kP), 0);
    }
}

// Kinds 1, 2, 4 and 8 respect the type limits; kinds 3, 5, 6, 7 do not.
TEST_F(AiBankerTest, ALimitOf255StopsKinds1248ButNotTheOthers) {
    constexpr uint16_t kType = 40;
    const struct {
        uint8_t kind;
        bool pushed;
    } cases[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}, {7, true}, {8, false}};
    // The owned count is still 0 here, so a refusal comes from the limit value itself and not from
    // having reached a number of units.
    AiPlayers[kP].unitTypeLimits[kType] = kAiNoneAllowed;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        RefreshAiBudget(kP);
        PushAiRequest(kType, kP, c.kind, 10, nullptr);
        EXPECT_EQ(AiPlayers[kP].requestCount, c.pushed ? 1 : 0);
    }
    // A limit of 3 stops once three are owned (type 5 counting type 30 too).
    AiPlayers[kP].unitTypeLimits[kType] = 3;
    gOwned = 2;
    RefreshAiBudget(kP);
    PushAiRequest(kType, kP, kAiRequestTown, 10, nullptr);
    EXPECT_EQ(AiPlayers[kP].requestCount, 1);
    gOwned = 3;
    // There is no refresh since the previous push, so the count that stays at 1 is the request
    // accepted while two were owned.
    PushAiRequest(kType, kP, kAiRequestTown, 10, nullptr);
    EXPECT_EQ(AiPlayers[kP].requestCount, 1);
}

// The rule keeps index 62 for the newest entry when the heap is full: a new
// request of the lowest priority replaces whatever stood there.
TEST_F(AiBankerTest, AFullHeapTakesTheNewEntryAtItsLastIndex) {
    RefreshAiBudget(kP);
    // Priorities rise from 100 with each push, so all of them stand above the priority of 1 pushed
    // later, and the types 1 and up stay clear of type 200.
    for (uint16_t i = 0; i < kAiRequestSlots; ++i)
        PushAiRequest(uint16_t(i + 1), kP, kAiRequestUnit, uint8_t(100 + i), nullptr);
    ASSERT_EQ(AiPlayers[kP].requestCount, kAiRequestSlots);
    // This must be read before the next push, which overwrites the entry. The replaced request is
    // dropped, not moved elsewhere, as the count of 0 among the popped types shows.
    const uint16_t lost = AiPlayers[kP].requests[62].type;
    PushAiRequest(200, kP, kAiRequestUnit, 1, nullptr);
    EXPECT_EQ(AiPlayers[kP].requestCount, kAiRequestSlots);
    EXPECT_EQ(AiPlayers[kP].requests[62].type, 200);
    const std::vector<uint16_t> popped = PopAll();
    ASSERT_EQ(popped.size(), kAiRequestSlots);
    EXPECT_EQ(popped.back(), 200);
    EXPECT_EQ(std::count(popped.begin(), popped.end(), lost), 0);
    // A high new entry sifts up from index 62 and pops first.
    for (uint16_t i = 0; i < kAiRequestSlots + 1; ++i)
        PushAiRequest(uint16_t(i + 1), kP, kAiRequestUnit, uint8_t(i == kAiRequestSlots ? 250 : 10), nullptr);
    // PopAll emptied the heap before this second round, so only the loop's last push meets a full
    // heap. Types are i + 1, so the entry with priority 250 carries kAiRequestSlots + 1.
    EXPECT_EQ(PopAll().front(), kAiRequestSlots + 1);
}

TEST_F(AiBankerTest, TheRefreshEmptiesTheHeapAndHoldsBackWhatBuildersWillPay) {
    PlayerMinerals[kP] = 500;
    PlayerGas[kP] = 300;
    AiPlayer& record = AiPlayers[kP];
    // Leftovers of an earlier round are planted here, so that the zeros after the refresh prove a
    // reset and not just an untouched record.
    record.firstBudget = 77;
    record.requestCount = 5;
    record.requestPriorityBonus = 2;
    AiTown* town = AiTowns.Take(AiTownLists[kP]);
    CUnit* builder = Unit(7, 100, 100, kP);
    builder->orderId = kOrderPlaceBuilding;
    builder->trainQueue[builder->trainQueueSlot] = 120; // costs 120 and 60
    CUnit* idle = Unit(7, 140, 100, kP);
    // This worker has a type in its queue too but no order to place a building, so its 150 and 75
    // must not be held back. Counting both workers would leave 230 and 165 instead of 380 and 240.
    idle->trainQueue[idle->trainQueueSlot] = 150;
    for (CUnit* unit : {builder, idle}) {
        AiWorker* worker = AiWorkers.Take(town->firstWorker);
        worker->unit = unit;
    }
    RefreshAiBudget(kP);
    EXPECT_TRUE(record.flags & kAiPlayerBudgetRefreshed);
    EXPECT_EQ(record.firstBudget, 0u);
    EXPECT_EQ(record.requestCount, 0);
    EXPECT_EQ(record.requestPriorityBonus, 9);
    // The available amounts are stored unsigned but may stand for a debt, so they are compared as
    // signed numbers.
    EXPECT_EQ(int32_t(record.firstAvailable), 500 - 120);
    EXPECT_EQ(int32_t(record.secondAvailable), 300 - 60);
}

TEST_F(AiBankerTest, TheCaptainsRequestsWaitThirtySecondsAfterAnAttackUnlessUrgent) {
    PlayerSlots[kP].race = 1;
    UnitTypeFlags[7] = kTypeWorker;
    UnitTypeFlags[8] = 0x2;
    AiPlayers[kP].requestBlockTime = 990; // attacked 10 seconds ago
    RefreshAiBudget(kP);
    // AiRequestUnit takes the priority before the type, the reverse of PushAiRequest. This call
    // asks for type 40 at priority 60 and is held back, because only 10 seconds have passed since
    // 990.
    AiRequestUnit(kP, 60, 40, nullptr);
    EXPECT_EQ(AiPlayers[kP].requestCount, 0);
    AiRequestUnit(kP, 140, 40, nullptr);                  // urgent
    AiRequestUnit(kP, 60, AiRaceSpecialType(1), nullptr); // the race's special type
    EXPECT_EQ(AiPlayers[kP].requestCount, 2);
    // Only accepted requests add to the budget: type 40 is counted once, for the urgent request,
    // and the refused one left no cost behind.
    EXPECT_EQ(AiPlayers[kP].firstBudget, 40u + AiRaceSpecialType(1));
    // Exactly 30 seconds after 990 the wait is already over.
    gElapsed = 1020;
    RefreshAiBudget(kP);
    AiRequestUnit(kP, 60, 7, nullptr);
    AiRequestUnit(kP, 50, 8, nullptr);
    AiRequestUnit(kP, 40, 40, nullptr);
    // The three were pushed with falling priorities 60, 50 and 40, so none sifted up and the array
    // order is the push order. The kind follows from the type's flags set above: worker, flag 0x2,
    // or neither.
    const uint8_t kinds[] = {AiPlayers[kP].requests[0].kind, AiPlayers[kP].requests[1].kind,
                             AiPlayers[kP].requests[2].kind};
    EXPECT_EQ(kinds[0], kAiRequestWorker);
    EXPECT_EQ(kinds[1], kAiRequestFlag2Unit);
    EXPECT_EQ(kinds[2], kAiRequestUnit);
}

TEST_F(AiBankerTest, MergedAndMorphedTypesAskForWhatTheyAreMadeFrom) {
    const struct {
        uint16_t type;
        std::vector<uint16_t> parts;
    } cases[] = {{44, {43}}, {62, {43}}, {68, {67, 67}}, {63, {61, 61}}, {103, {38}}, {40, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        RefreshAiBudget(kP);
        AiRequestSpecial(c.type, kP, nullptr, 70);
        std::vector<uint16_t> parts;
        for (uint32_t i = 0; i < AiPlayers[kP].requestCount; ++i) {
            // Parts are asked for at one below the given priority, 69 for 70. This lets the type
            // itself pop before its parts, as with 44 and then 43 below.
            EXPECT_EQ(AiPlayers[kP].requests[i].priority, 69);
            EXPECT_EQ(AiPlayers[kP].requests[i].kind, kAiRequestTown);
            parts.push_back(AiPlayers[kP].requests[i].type);
        }
        EXPECT_EQ(parts, c.parts);
    }
    // The producer's request asks for the type and its parts, and is refused
    // to the strongest player unless allowed.
    RefreshAiBudget(kP);
    AiPlayers[kP].flags |= kAiPlayerStrongest;
    AiRequestProducer(0, kP, 80, 44, nullptr, false);
    EXPECT_EQ(AiPlayers[kP].requestCount, 0);
    // The first argument is what lets the strongest player through: the same call with 0 left the
    // heap empty.
    AiRequestProducer(1, kP, 80, 44, nullptr, false);
    EXPECT_EQ(PopAll(), (std::vector<uint16_t>{44, 43}));
    EXPECT_FALSE(AiPlayers[kP].flags & kAiPlayerBudgetRefreshed);
    EXPECT_TRUE(AiPlayers[kP].flags & kAiPlayerProducerAsked);
}

TEST_F(AiBankerTest, ChargingTheTopRequestLowersTheBudgetNotBelowZero) {
    RefreshAiBudget(kP);
    AiPlayers[kP].firstAvailable = 10;
    PushAiRequest(100, kP, kAiRequestUnit, 10, nullptr);
    AiAddRequestCost(20, kP, kAiRequestUnit);
    // Type 100 costs 100 against a budget of 20, which stops at 0, while the available amount has
    // no such floor and falls from 10 to -90.
    AiChargeTopRequest(kP, true);
    EXPECT_EQ(AiPlayers[kP].firstBudget, 0u);
    EXPECT_EQ(int32_t(AiPlayers[kP].firstAvailable), 10 - 100);
    // Types made from others cost nothing here.
    RefreshAiBudget(kP);
    AiAddRequestCost(44, kP, kAiRequestUnit);
    PushAiRequest(44, kP, kAiRequestUnit, 10, nullptr);
    AiChargeTopRequest(kP, false);
    // Adding the cost counted type 44 in full, but charging it took nothing off. The push itself
    // adds no cost either, or the budget would stand at 88.
    EXPECT_EQ(AiPlayers[kP].firstBudget, 44u);
}

TEST_F(AiBankerTest, TheAttackListAddsTakesAndClears) {
    AiAttackListAdd(3, kP, 40);
    AiAttackListAdd(2, kP, 5);
    AiAttackListAdd(63, kP, 41); // n too large: ignored
    AiAttackListAdd(1, kP, 228); // no such type: ignored
    const std::array<uint16_t, kAiAttackListSlots>& list = AiPlayers[kP].attackList;
    // Entries hold the type plus one, so that 0 can mean an empty slot even though type 0 exists:
    // type 40 is stored as 41 and type 5 as 6.
    EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + 6),
              (std::vector<uint16_t>{41, 41, 41, 6, 6, 0}));
    AiAttackListTake(30, kP); // type 30 takes type 5's entry
    EXPECT_EQ(list[3], kAiAttackEntryTaken);
    // Five slots are in use, so sixty more entries overrun the list; the surplus is dropped and
    // index 62 is the last one filled.
    for (uint32_t i = 0; i < 30; ++i)
        AiAttackListAdd(2, kP, 40);
    EXPECT_EQ(list[62], 41);
    EXPECT_EQ(list[63], 0); // the 64th entry is never used
    AiPlayers[kP].attackTime = 5;
    AiAttackTargetRegion[kP] = 3;
    AiAttackListClear(kP);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(AiPlayers[kP].attackTime, 0u);
    EXPECT_EQ(AiAttackTargetRegion[kP], 0);
    // Repeating by a strength of 0 or without a target region does nothing.
    AiAttackListAdd(2, kP, 40);
    AiAttackListRepeat(0, kP);
    // The clear above set the target region to 0, so this strength of 100 has no region to work
    // on. The two entries just added stay alone and index 2 remains empty.
    AiAttackListRepeat(100, kP);
    EXPECT_EQ(list[2], 0);
}

TEST_F(AiBankerTest, ScriptListsAddUpToTwentyAndClearInPairs) {
    AddToAiList(kP, 1, 10, 50);
    AddToAiList(kP, 1, 10, 51);
    AddToAiList(kP, 1, 10, 52); // full
    AddToAiList(kP, 1, 11, 53); // n above 10: ignored
    AddToAiList(kP, 5, 2, 54);
    AddToAiList(kP, 2, 1, 55);
    const auto& lists = AiPlayers[kP].lists;
    EXPECT_EQ(lists[1][0], 51);
    // Index 19 still holds type 51 plus one, so the third add of ten neither replaced the last
    // entry nor ran past the twenty slots.
    EXPECT_EQ(lists[1][19], 52);
    EXPECT_EQ(lists[5][1], 55);
    // Clearing list 1 also clears list 5, its partner, while list 2 keeps its entry.
    ClearAiLists(kP, 1);
    EXPECT_EQ(lists[1][0], 0);
    EXPECT_EQ(lists[5][0], 0);
    EXPECT_EQ(lists[2][0], 56);
}

TEST_F(AiBankerTest, HarvestSharesFollowTheBudget) {
    // A resource with no budget gets no share. If only one budget is covered by what is available,
    // the other resource gets all 100. Otherwise the shares follow the budgets: 300 and 100 give
    // the second 100 * 100 / 400 = 25 and the first 75. The expected columns list the second share
    // before the first.
    const struct {
        uint32_t firstBudget, secondBudget;
        int32_t firstAvailable, secondAvailable;
        uint32_t second, first;
    } cases[] = {
        {100, 0, 0, 0, 0, 100},     {0, 100, 0, 0, 100, 0},   {100, 100, 500, 0, 100, 0},
        {100, 100, 0, 500, 0, 100}, {300, 100, 0, 0, 25, 75}, {100, 300, 500, 500, 75, 25},
    };
    for (const auto& c : cases) {
        AiPlayer& record = AiPlayers[kP];
        record.firstBudget = c.firstBudget;
        record.secondBudget = c.secondBudget;
        record.firstAvailable = uint32_t(c.firstAvailable);
        record.secondAvailable = uint32_t(c.secondAvailable);
        const AiShares shares = AiHarvestShares(kP);
        EXPECT_EQ(shares.second, c.second) << c.firstBudget << " " << c.secondBudget;
        EXPECT_EQ(shares.first, c.first) << c.firstBudget << " " << c.secondBudget;
    }
}

TEST_F(AiBankerTest, TimersDelaysAndTheAttackTime) {
    AiPlayer& record = AiPlayers[kP];
    record.timer1 = 1;
    record.timers = {0, 2, 5};
    // Timers drop by one and stop at 0 instead of wrapping round to 255.
    LowerAiPlayerTimers(kP);
    EXPECT_EQ(record.timer1, 0);
    EXPECT_EQ(record.timers, (std::array<uint8_t, 3>{0, 1, 4}));
    record.timeMark = 900;
    record.delayMinutes = 2;
    EXPECT_FALSE(AiDelayPassed(kP));
    // Two minutes after 900 is 1020, and reaching that second is enough; at 1000 the delay was
    // still running.
    gElapsed = 1020;
    EXPECT_TRUE(AiDelayPassed(kP));
    record.attackTime = 950;
    EXPECT_FALSE(AiAttackTimeOver(kP));
    // The attack began at 950: 70 seconds later it still counted, 120 seconds later it is over,
    // and that answer also resets attackTime. It is therefore set again below before the scripted
    // mission is tried.
    gElapsed = 1070;
    EXPECT_TRUE(AiAttackTimeOver(kP));
    EXPECT_EQ(record.attackTime, 0u);
    record.attackTime = 950;
    record.flags |= kAiPlayerScriptedMission;
    EXPECT_FALSE(AiAttackTimeOver(kP));
    record.meleeWaveCounter = 1;
    record.flags |= kAiPlayerWavesAllowed;
    // The second call starts from a counter of 0, which must stay there and not wrap; by then the
    // waves are no longer allowed.
    AiLowerCountdown(kP);
    AiLowerCountdown(kP);
    EXPECT_EQ(record.meleeWaveCounter, 0);
    EXPECT_FALSE(record.flags & kAiPlayerWavesAllowed);
    // Each resource is judged by itself: 499 is below the threshold and gains 2000, while exactly
    // 500 gains nothing.
    PlayerMinerals[kP] = 499;
    PlayerGas[kP] = 500;
    AiResourceBoost(kP);
    EXPECT_EQ(PlayerMinerals[kP], 2499);
    EXPECT_EQ(PlayerGas[kP], 500);
}

struct ExtraHarvestCase {
    const char* what;
    bool record;
    uint8_t level;
    int32_t supplyUsed;
    bool extra;
};

TEST_F(AiBankerTest, AWorkerCarriesOneMoreAtLevelTwoWithMoreThanElevenSupplyUsed) {
    constexpr uint16_t kWorker = 7;
    // The group flag makes the worker one of race 1, which is why the supply is set in
    // SupplyTable[1].
    UnitTypeGroupFlags[kWorker] = kGroupRace1;
    // Each refused case fails on one condition alone: 11 supply is one short, level 1 has plenty
    // of supply, and the last has both level and supply but no AI record.
    constexpr ExtraHarvestCase kCases[] = {
        {"level 2, 12 used", true, 2, 12, true},
        {"level 2, 11 used", true, 2, 11, false},
        {"level 1", true, 1, 40, false},
        {"no AI record", false, 2, 40, false},
    };
    CUnit* worker = Unit(kWorker, 100, 100, kP);
    for (const ExtraHarvestCase& c : kCases) {
        if (c.record)
            Computer(worker);
        else
            worker->aiRecord = nullptr;
        AiPlayers[kP].level = c.level;
        SupplyTable[1].used[kP] = c.supplyUsed;
        EXPECT_EQ(AiExtraHarvest(worker), c.extra) << c.what;
    }
    // The record and the supply are cleared by hand so that neither outlives the test.
    worker->aiRecord = nullptr;
    SupplyTable[1].used[kP] = 0;
}

} // namespace
