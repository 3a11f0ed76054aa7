/*
 * Checks which handler stages an order passes through in a frame and what each stage does to the
 * order timer. DispatchOrder runs the dying kind of order first, then the call for help and the
 * check for disabled units, then the per-frame stage and last the timed stage. DispatchHiddenOrder
 * follows shorter rules of its own for hidden units. Recording hooks append a word to one shared
 * string, so a single comparison shows both which hooks ran and in what sequence.
 */
#include "orders/OrderDispatch.h"

#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

#include <string>
#include <utility>

namespace {

using orderstest::kFighter;
using orderstest::kIdleOrder;

// What the computer player's hooks saw, in order.
std::string gCalls;

// The call for help is recorded and then passed on to PaceCallForHelp, because the pacing test
// reads the timer which that function sets.
OrderDispatchHooks RecordingHooks() {
    OrderDispatchHooks hooks;
    hooks.aiCallForHelp = [](CUnit* unit) {
        gCalls += "help ";
        PaceCallForHelp(unit);
    };
    hooks.aiOrderTimerHook = [](CUnit*) { gCalls += "timer "; };
    return hooks;
}

class OrderDispatchTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        gCalls.clear();
        // Hooks are global, so they are installed anew for each test; some tests replace or empty
        // them.
        SetOrderDispatchHooks(RecordingHooks());
        unit = Make(kFighter);
        ASSERT_NE(unit, nullptr);
    }
    CUnit* unit = nullptr;
};

// Two orders whose handlers end them at once on a fighter, so that the unit
// begins its idle order, whose timer starts at 0: order 103 (timed, the
// secondary order stopped) and 179 (each frame, the end of a heal).
constexpr uint8_t kUnbuiltTimed = kOrderStopSecondary;
// Ending at once matters here: the handler leaves a fresh order behind in the middle of a
// dispatch, which is the situation several rows below examine.
constexpr uint8_t kUnbuiltEachFrame = kOrderHealEnd;

// The table samples each stage, including ids past the last order, which have no handler. The
// totals then catch an id that was moved by mistake but is not in the samples.
TEST_F(OrderDispatchTest, EveryOrderIdHasTheStageOfItsHandler) {
    struct Case {
        uint8_t order;
        OrderStage stage;
    };
    constexpr Case kCases[] = {
        {0, OrderStage::Always},      {48, OrderStage::Always},     {129, OrderStage::Always},
        {174, OrderStage::Always},    {4, OrderStage::EachFrame},   {30, OrderStage::EachFrame},
        {151, OrderStage::EachFrame}, {165, OrderStage::EachFrame}, {183, OrderStage::EachFrame},
        {1, OrderStage::Timed},       {6, OrderStage::Timed},       {12, OrderStage::Timed},
        {23, OrderStage::Timed},      {32, OrderStage::Timed},      {114, OrderStage::Timed},
        {156, OrderStage::Timed},     {187, OrderStage::Timed},     {5, OrderStage::None},
        {24, OrderStage::None},       {109, OrderStage::None},      {149, OrderStage::None},
        {188, OrderStage::None},      {189, OrderStage::None},      {255, OrderStage::None},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(OrderDispatchStage(c.order), c.stage) << int(c.order);
    uint32_t counted[uint32_t(OrderStage::Count)] = {};
    for (uint32_t id = 0; id < kOrderTypeCount; ++id)
        ++counted[uint32_t(OrderDispatchStage(uint8_t(id)))];
    // The four totals add up to 189, so an id that slips from one stage to another changes two of
    // them.
    EXPECT_EQ(counted[uint32_t(OrderStage::Always)], 4u);
    EXPECT_EQ(counted[uint32_t(OrderStage::EachFrame)], 36u);
    EXPECT_EQ(counted[uint32_t(OrderStage::None)], 21u);
    EXPECT_EQ(counted[uint32_t(OrderStage::Timed)], 128u);
}

TEST_F(OrderDispatchTest, StagesRunInOrderForEachUnitState) {
    struct Case {
        const char* name;
        uint8_t order;
        uint8_t timer;
        uint32_t status;
        uint8_t lockTimer;
        uint8_t expectedOrder;
        uint8_t expectedTimer;
        const char* expectedCalls;
    };
    // Holding fire alone makes the unit call for help but does not stop its order; with full
    // movement as well, it does not even call.
    constexpr uint32_t kCovered = kUnitHoldingFire;
    constexpr uint32_t kCoveredMobile = kUnitHoldingFire | kUnitFullMovement;
    // A timer above 0 is counted down and the handler waits, so 5 becomes 4. At 0 it is reloaded
    // with 8 and the handler runs, but an order begun by that handler starts at 0 again. Disabled
    // rows keep their timer, since they never reach the timed stage.
    const Case kCases[] = {
        {"timed stage waits for its timer", kUnbuiltTimed, 5, 0, 0, kUnbuiltTimed, 4, ""},
        {"timed stage at 0 reloads and runs", kUnbuiltTimed, 0, 0, 0, kIdleOrder, 0, "timer "},
        {"disabled unit stops after the call for help", kUnbuiltTimed, 0, kUnitDisabled, 0, kUnbuiltTimed, 0,
         "help "},
        {"locked unit is disabled too", kUnbuiltTimed, 3, 0, 4, kUnbuiltTimed, 3, "help "},
        {"covered unit calls for help and goes on", kUnbuiltTimed, 0, kCovered, 0, kIdleOrder, 0,
         "help timer "},
        {"covered mobile unit does not call", kUnbuiltTimed, 2, kCoveredMobile, 0, kUnbuiltTimed, 1, ""},
        {"the order a per-frame handler begins runs its timed stage", kUnbuiltEachFrame, 5, 0, 0, kIdleOrder,
         8, "timer "},
        {"per-frame stage is skipped while disabled", kUnbuiltEachFrame, 5, kUnitDisabled, 0,
         kUnbuiltEachFrame, 5, "help "},
        {"an id without handler counts its timer", 5, 1, 0, 0, 5, 0, ""},
        {"an id without handler still reloads", 5, 0, 0, 0, 5, 8, "timer "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        unit->orderId = c.order;
        unit->orderTickTimer = c.timer;
        unit->statusFlags = kUnitCompleted | c.status;
        // A running lock timer disables the unit just as the status bit does, without that bit
        // being set.
        unit->disableTimer = c.lockTimer;
        // Non-zero flags make the clearing visible: the timed stage sets them to 0 when its timer
        // has run out, and nothing else in a dispatch may touch them.
        unit->aiActionFlags = 0x5;
        DispatchOrder(unit);
        EXPECT_EQ(unit->orderId, c.expectedOrder);
        EXPECT_EQ(unit->orderTickTimer, c.expectedTimer);
        EXPECT_EQ(gCalls, c.expectedCalls);
        // The word left by the timer hook serves as the sign that the timed stage got past its
        // timer.
        const bool timedStageRan = std::string(c.expectedCalls).find("timer") != std::string::npos;
        EXPECT_EQ(unit->aiActionFlags, timedStageRan ? 0 : 0x5);
    }
}

// With the action timer at 0 the call goes out and sets it to 15. With the hooks emptied, the
// value 4 stays, so the dispatch itself neither counts nor resets this timer.
TEST_F(OrderDispatchTest, CallForHelpIsPacedByTheActionTimer) {
    unit->statusFlags |= kUnitDisabled;
    unit->mainTimer = 0;
    DispatchOrder(unit);
    EXPECT_EQ(unit->mainTimer, 15);
    unit->mainTimer = 4;
    SetOrderDispatchHooks({});
    DispatchOrder(unit);
    EXPECT_EQ(unit->mainTimer, 4);
}

TEST_F(OrderDispatchTest, NewOrderFromThePerFrameStageRunsItsTimedHandlerTheSameFrame) {
    // The per-frame handler ends order 179; the queued order 103 begins with
    // its timer at 0, so its timed handler runs (and ends it) at once.
    unit->orderId = kUnbuiltEachFrame;
    unit->orderTickTimer = 5;
    // Queued without replacing the current order, so it begins only when order 179 ends inside the
    // dispatch.
    QueueOrderAtPoint(unit, kUnbuiltTimed, 400, 400, false);
    DispatchOrder(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
    EXPECT_EQ(unit->orderTickTimer, 0); // the idle order just began
    EXPECT_EQ(unit->orderQueueHead, nullptr);
    EXPECT_EQ(gCalls, "timer ");
}

// Thirty frames let the timer reload several times. An unchanged node count shows that an idle
// unit does not queue orders over and over.
TEST_F(OrderDispatchTest, AnIdleUnitWithAnUnbuiltIdleOrderStaysAsItIs) {
    const int32_t nodes = OrderNodesInUse;
    for (int frame = 0; frame < 30; ++frame)
        DispatchOrder(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
    EXPECT_EQ(OrderNodesInUse, nodes);
}

// The dying order belongs to the stage that runs before the check for disabled units. Were it
// behind that check, a disabled unit would never leave the active list.
TEST_F(OrderDispatchTest, ADisabledDyingUnitStillDies) {
    unit->statusFlags |= kUnitDisabled;
    unit->orderId = 0;
    DispatchOrder(unit);
    EXPECT_EQ(unit->orderState, 1);
    EXPECT_FALSE(InList(ActiveUnitList(), unit));
    EXPECT_TRUE(InList(DeadUnitList(), unit));
}

TEST_F(OrderDispatchTest, HiddenDispatch) {
    struct Case {
        const char* name;
        uint8_t order;
        uint8_t timer;
        uint32_t status;
        uint8_t expectedOrder;
        uint8_t expectedTimer;
    };
    // Orders 3 and 92 are replaced according to where the unit is: inside a building by order 5,
    // elsewhere order 3 becomes 23. Order 5 is the one whose timer counts down and reloads with 8;
    // orders 23 and 162 leave theirs alone.
    const Case kCases[] = {
        {"order 23 keeps its timer", 23, 4, 0, 23, 4},
        {"order 162 keeps its timer", 162, 0, 0, 162, 0},
        {"a guard outside a bunker waits", 3, 4, 0, 23, 0},
        {"a guard inside a bunker attacks from there", 3, 4, kUnitInBuilding, 5, 0},
        {"order 92 is switched as well", 92, 4, kUnitInBuilding, 5, 0},
        {"the timed kind counts down", 5, 3, kUnitInBuilding, 5, 2},
        {"the timed kind reloads at 0", 5, 0, kUnitInBuilding, 5, 8},
        {"ids past 176 only count", 180, 0, 0, 180, 8},
        {"ids past 176 only count down", 188, 1, 0, 188, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        unit->orderId = c.order;
        unit->orderTickTimer = c.timer;
        unit->statusFlags = kUnitCompleted | c.status;
        DispatchHiddenOrder(unit);
        EXPECT_EQ(unit->orderId, c.expectedOrder);
        // The timer is compared only if the order stayed the same, so the timer column has no
        // effect in the rows that switch orders.
        if (c.expectedOrder == c.order) {
            EXPECT_EQ(unit->orderTickTimer, c.expectedTimer);
        }
    }
    EXPECT_EQ(gCalls, ""); // the hidden dispatch never calls the computer player
}

// Orders 159, 161 and 162 run the computer player's installed handlers in
// the timed stage (161 also hidden); without them the orders end.
TEST_F(OrderDispatchTest, TheComputerPlayersOrdersRunItsInstalledHandlers) {
    OrderDispatchHooks hooks = RecordingHooks();
    hooks.aiRegionEscortOrder = [](CUnit*) { gCalls += "escort "; };
    hooks.rescuableUnitOrder = [](CUnit*) { gCalls += "rescue "; };
    hooks.turnHostileOnAttack = [](CUnit*) { gCalls += "hostile "; };
    SetOrderDispatchHooks(hooks);
    // Each word follows "timer", so the general timer hook runs before the order's own handler,
    // and the order must still be in place afterwards.
    for (const auto& [order, call] : {std::pair<uint8_t, const char*>{159, "timer escort "},
                                      {161, "timer rescue "},
                                      {162, "timer hostile "}}) {
        gCalls.clear();
        unit->orderId = order;
        unit->orderTickTimer = 0;
        DispatchOrder(unit);
        EXPECT_EQ(gCalls, call);
        EXPECT_EQ(unit->orderId, order);
    }
    gCalls.clear();
    unit->orderId = 161;
    unit->orderTickTimer = 0;
    // Hidden, the handler of order 161 runs without the general timer hook, so its word stands
    // alone.
    DispatchHiddenOrder(unit);
    EXPECT_EQ(gCalls, "rescue ");
    // With no handler installed the order must end by itself, or the unit would be stuck in an
    // order that does nothing.
    SetOrderDispatchHooks({});
    unit->orderId = 161;
    unit->orderTickTimer = 0;
    DispatchOrder(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
}

} // namespace
