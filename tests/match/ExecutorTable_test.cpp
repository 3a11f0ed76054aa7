// One table over the unit-affecting command codes: each row is a command and
// the unit it is meant for. Every row is sent three ways: on behalf of
// another player who has the unit selected for viewing (nothing may change),
// with an operand out of range (the stream drops it, nothing changes), and
// by the owner where the row says what the command gives. A new executor
// adds rows here.
#include "match/PlayerCommands.h"
#include "match/UnitCommands.h"
#include "orders/OrderQueue.h"
#include "tests/match/HarnessFixture.h"

#include "objects/UnitCounts.h"

#include <functional>
#include <string>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWorker = 7;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kMineralField = 176;

// Placements of the table's map.
enum Placement : uint32_t {
    kOwnBuilding = 0,
    kOwnWorker = 1,
    kOwnWalker = 2,
    kOtherWalker = 3,
    kOtherBuilding = 4,
    kMinerals = 5,
};

struct Row {
    const char* name;
    Bytes bytes;
    uint32_t placement; // the unit of player 0 the command is meant for
    // What the owner's command gives (empty: not checked here).
    std::function<bool(const CUnit&)> ownerResult = nullptr;
};

Bytes U16(uint8_t code, uint16_t value) {
    return {code, uint8_t(value), uint8_t(value >> 8)};
}

Bytes Point(uint8_t code, int16_t x, int16_t y, Bytes tail = {}) {
    Bytes b = {code, uint8_t(x), uint8_t(uint16_t(x) >> 8), uint8_t(y), uint8_t(uint16_t(y) >> 8)};
    for (uint8_t byte : tail)
        b.push_back(byte);
    return b;
}

bool HasOrder(const CUnit& u, uint8_t order) {
    return u.orderId == order;
}

std::vector<Row> Rows() {
    constexpr uint16_t kNone = kNoUnitType;
    const uint8_t noneLo = uint8_t(kNone), noneHi = uint8_t(kNone >> 8);
    return {
        {"0x0C place building", {kCmdPlaceBuilding, 30, 12, 0, 20, 0, 109, 0}, kOwnWorker},
        {"0x14 right-click", Point(kCmdRightClick, 900, 300, {0, 0, noneLo, noneHi, 0}), kOwnWalker,
         [](const CUnit& u) { return HasOrder(u, kOrderMove); }},
        {"0x15 targeted move", Point(kCmdTargetedOrder, 900, 300, {0, 0, noneLo, noneHi, kOrderMove, 0}),
         kOwnWalker, [](const CUnit& u) { return HasOrder(u, kOrderMove); }},
        {"0x18 cancel in progress", {kCmdCancelInProgress}, kOwnBuilding},
        {"0x19 cancel all in progress", {kCmdCancelAllInProgress}, kOwnBuilding},
        {"0x1A stop", {kCmdStop, 0}, kOwnWalker, [](const CUnit& u) { return HasOrder(u, kOrderStop); }},
        {"0x1B immediate 52", {kCmdImmediate52}, kOwnWalker},
        {"0x1C recall children", {kCmdRecallChildren}, kOwnWalker},
        {"0x1D immediate nothing", {kCmdImmediateNothing}, kOwnWalker},
        {"0x1E return cargo",
         {kCmdReturnCargo, 0},
         kOwnWorker,
         [](const CUnit& u) { return HasOrder(u, kOrderReturnMinerals); }},
        {"0x1F train", U16(kCmdTrain, kWorker), kOwnBuilding,
         [](const CUnit& u) { return u.trainQueue[u.trainQueueSlot % kTrainQueueSlots] == kWorker; }},
        {"0x20 cancel train", U16(kCmdCancelTrain, 254), kOwnBuilding},
        {"0x21 cloak", {0x21}, kOwnWalker},
        {"0x22 decloak", {0x22}, kOwnWalker},
        {"0x23 unit morph", U16(kCmdUnitMorph, 103), kOwnWalker},
        {"0x25 leave the second mode", {0x25, 0}, kOwnWalker},
        {"0x26 enter the second mode", {0x26, 0}, kOwnWalker},
        {"0x27 train children", {0x27}, kOwnBuilding},
        {"0x28 unload all", {0x28, 0}, kOwnWalker},
        {"0x29 unload", U16(kCmdUnload, 0), kOwnWalker},
        {"0x2A pair", {0x2A}, kOwnWalker},
        {"0x2B hold",
         {kCmdHoldPosition, 0},
         kOwnWalker,
         [](const CUnit& u) { return HasOrder(u, kOrderHoldPosition); }},
        {"0x2C burrow", {0x2C, 0}, kOwnWalker},
        {"0x2D unburrow", {0x2D, 0}, kOwnWalker},
        {"0x2E clear link", {0x2E}, kOwnWalker},
        {"0x2F lift", Point(0x2F, 600, 600), kOwnBuilding,
         [](const CUnit& u) { return HasOrder(u, kOrderLiftOff) || HasOrder(u, kOrderRise); }},
        {"0x30 research", {kCmdResearch, 0}, kOwnBuilding},
        {"0x31 cancel research", {kCmdCancelResearch}, kOwnBuilding},
        {"0x32 upgrade", {kCmdUpgrade, 0}, kOwnBuilding},
        {"0x33 cancel upgrade", {kCmdCancelUpgrade}, kOwnBuilding},
        {"0x34 cancel add-on", {kCmdCancelAddon}, kOwnBuilding},
        {"0x35 building morph", U16(kCmdBuildingMorph, 131), kOwnBuilding},
        {"0x36 speed boost", {0x36}, kOwnWalker},
        {"0x5A pair 2", {0x5A}, kOwnWalker},
    };
}

// Commands whose operand names something past its table: the stream drops
// them before any executor indexes anything by the operand.
std::vector<Row> OutOfRangeRows() {
    const uint8_t noneLo = uint8_t(kNoUnitType), noneHi = uint8_t(kNoUnitType >> 8);
    return {
        {"0x0C order 189", {kCmdPlaceBuilding, 189, 12, 0, 20, 0, 109, 0}, kOwnWorker},
        {"0x0C type 228", {kCmdPlaceBuilding, 30, 12, 0, 20, 0, noneLo, noneHi}, kOwnWorker},
        {"0x14 type 229", Point(kCmdRightClick, 900, 300, {0, 0, 229, 0, 0}), kOwnWalker},
        {"0x14 unit past the pool", Point(kCmdRightClick, 900, 300, {0xFF, 0x07, noneLo, noneHi, 0}),
         kOwnWalker},
        {"0x15 order 189", Point(kCmdTargetedOrder, 900, 300, {0, 0, noneLo, noneHi, 189, 0}), kOwnWalker},
        {"0x1F type 228", U16(kCmdTrain, kNoUnitType), kOwnBuilding},
        {"0x1F type 106", U16(kCmdTrain, 106), kOwnBuilding},
        {"0x20 slot 5", U16(kCmdCancelTrain, 5), kOwnBuilding},
        {"0x23 type 228", U16(kCmdUnitMorph, kNoUnitType), kOwnWalker},
        {"0x30 tech 44", {kCmdResearch, 44}, kOwnBuilding},
        {"0x32 upgrade 61", {kCmdUpgrade, 61}, kOwnBuilding},
        {"0x35 type 228", U16(kCmdBuildingMorph, kNoUnitType), kOwnBuilding},
    };
}

class ExecutorTableTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kMainBuilding, 0, 416, 432},
                          {kWorker, 0, 336, 540},
                          {kWalker, 0, 600, 540},
                          {kWalker, 1, 1400, 1400},
                          {kMainBuilding, 1, 1600, 1500},
                          {kMineralField, 11, 320, 240}}));
        Run(2);
        PlayerMinerals[0] = PlayerMinerals[1] = 1000;
        // A worker with minerals in hand, so the owner's cargo return applies.
        Unit(kOwnWorker)->carryFlags = 0x2;
    }
    static uint16_t Id(uint32_t placement) { return match->PlacedId(placement); }
    static void Select(uint8_t player, uint32_t placement) { Send(player, SelectBytes({Id(placement)})); }
    // Sends the command as `player` with the row's unit selected; whether the
    // match state changed.
    static bool Changes(uint8_t player, const Row& row) {
        Select(player, row.placement);
        const uint64_t before = harness::HashMatchState();
        Send(player, row.bytes);
        return harness::HashMatchState() != before;
    }
};

TEST_F(ExecutorTableTest, EveryExecutorIsInstalledByTheMatchStart) {
    for (uint8_t code : std::initializer_list<uint8_t>{
             kCmdCancelInProgress, kCmdCancelAllInProgress, kCmdImmediate52, kCmdRecallChildren,
             kCmdImmediateNothing, kCmdReturnCargo, kCmdCancelAddon, kCmdRestart, kCmdSharedVision,
             kCmdAlliance, kCmdPause, kCmdResume, kCmdCheat, kCmdLatencyStatusOn, kCmdLatencyStatusOff,
             kCmdPlayerLeft, kCmdChat})
        EXPECT_NE(GetCommandExecutor(code), nullptr) << int(code);
}

TEST_F(ExecutorTableTest, CommandsForAnotherPlayersUnitChangeNothing) {
    for (const Row& row : Rows()) {
        ASSERT_NE(Unit(row.placement), nullptr) << row.name;
        EXPECT_FALSE(Changes(1, row)) << row.name << ": player 1 commanded player 0's unit";
        // The viewer's selection still holds the unit, so the refusal was the
        // executor's and not the selection's.
        EXPECT_EQ(PlayerSelections[1][0], Id(row.placement)) << row.name;
    }
}

TEST_F(ExecutorTableTest, OperandsOutOfRangeAreDroppedBeforeAnyExecutor) {
    for (const Row& row : OutOfRangeRows())
        EXPECT_FALSE(Changes(0, row)) << row.name;
}

TEST_F(ExecutorTableTest, TheOwnersCommandGivesWhatTheRowSays) {
    for (const Row& row : Rows()) {
        if (!row.ownerResult)
            continue;
        Start(OpenGround({{kMainBuilding, 0, 416, 432},
                          {kWorker, 0, 336, 540},
                          {kWalker, 0, 600, 540},
                          {kWalker, 1, 1400, 1400},
                          {kMainBuilding, 1, 1600, 1500},
                          {kMineralField, 11, 320, 240}}));
        Run(2);
        PlayerMinerals[0] = 1000;
        Unit(kOwnWorker)->carryFlags = 0x2;
        Select(0, row.placement);
        Send(0, row.bytes);
        EXPECT_TRUE(row.ownerResult(*Unit(row.placement)))
            << row.name << ": order " << int(Unit(row.placement)->orderId);
    }
}

TEST_F(ExecutorTableTest, AddingMoreUnitsThanTheSelectionHoldsDoesNothingAtAll) {
    std::vector<uint16_t> eight;
    Start(OpenGround([] {
        std::vector<harness::UnitPlacement> units;
        for (int16_t i = 0; i < 13; ++i)
            units.push_back({kWalker, 0, int16_t(200 + 40 * (i % 6)), int16_t(200 + 40 * (i / 6))});
        return units;
    }()));
    for (uint32_t i = 0; i < 8; ++i)
        eight.push_back(Id(i));
    Send(0, SelectBytes(eight));
    Bytes add = SelectBytes({Id(8), Id(9), Id(10), Id(11), Id(12)});
    add[0] = kCmdSelectAdd;
    Send(0, add);
    EXPECT_EQ(PlayerSelectionCount(0), 8u) << "8 + 5 > 12: nothing is added";
    add = SelectBytes({Id(8), Id(9), Id(10), Id(11)});
    add[0] = kCmdSelectAdd;
    Send(0, add);
    EXPECT_EQ(PlayerSelectionCount(0), 12u);
}

TEST_F(ExecutorTableTest, AnotherPlayersUnitJoinsNoGroup) {
    // Viewing one's own unit, then adding an enemy unit: refused, because a
    // group holds only the acting player's units.
    Select(0, kOwnWalker);
    Bytes add = SelectBytes({Id(kOtherWalker)});
    add[0] = kCmdSelectAdd;
    Send(0, add);
    EXPECT_EQ(PlayerSelectionCount(0), 1u);
    // With an empty selection the first unit may be anyone's.
    Send(0, {kCmdSelect, 0});
    Send(0, add);
    EXPECT_EQ(PlayerSelectionCount(0), 1u);
    EXPECT_EQ(PlayerSelections[0][0], Id(kOtherWalker));
}

} // namespace
