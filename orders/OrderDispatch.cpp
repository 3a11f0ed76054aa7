// Order dispatch: the three stages of a unit on the map, the two kinds of the
// hidden dispatch, and the tables that give each order id its handler.
#include "orders/OrderDispatch.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/UnitDeath.h"
#include "pathing/UnitCollision.h"

#include <array>
#include <initializer_list>

namespace {

OrderDispatchHooks gHooks;

constexpr uint8_t kCallForHelpFrames = 15;
constexpr uint8_t kMorphResumeState = 2;

// Order 32 resumes a worker's morph into a building at its third state.
void OrderResumeMorphToBuilding(CUnit* unit) {
    unit->orderId = kOrderMorphToBuilding;
    unit->orderState = kMorphResumeState;
    EndUnbuiltOrder(unit); // the morph itself is not built yet
}

// A hidden unit that was guarding or about to enter a transport: inside a
// bunker it attacks from there (order 5), anywhere else it waits (order 23).
void HiddenSwitchToWaiting(CUnit* unit) {
    IssueImmediateOrder(unit, (unit->statusFlags & kUnitInBuilding) ? uint8_t(kOrderAttackFromInsideBunker)
                                                                    : uint8_t(kOrderNothing));
}

// Attacking from inside a bunker is not built yet: the unit stays ready.
void HiddenBunkerAttackNotBuilt(CUnit*) {}

// The computer player's handlers, installed from above.
void RunAiHandler(OrderHandler OrderDispatchHooks::*entry, CUnit* unit) {
    const OrderHandler handler = gHooks.*entry;
    (handler ? handler : EndUnbuiltOrder)(unit);
}

void OrderAiRegionEscort(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::aiRegionEscortOrder, unit);
}

void OrderRescuable(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::rescuableUnitOrder, unit);
}

void OrderTurnHostileOnAttack(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::turnHostileOnAttack, unit);
}

struct OrderEntry {
    OrderStage stage = OrderStage::None;
    OrderHandler handler = nullptr;
};
using OrderTable = std::array<OrderEntry, kOrderTypeCount>;

constexpr void Set(OrderTable& table, OrderStage stage, OrderHandler handler,
                   std::initializer_list<uint8_t> ids) {
    for (const uint8_t id : ids)
        table[id] = {stage, handler};
}

// The handlers of DispatchOrder. EndUnbuiltOrder stands for the handlers of
// the subsystems still to come; the comment of each row names them.
constexpr OrderTable BuildOrderTable() {
    OrderTable t{};
    constexpr OrderStage kAlways = OrderStage::Always;
    constexpr OrderStage kEachFrame = OrderStage::EachFrame;
    constexpr OrderStage kTimed = OrderStage::Timed;

    Set(t, kAlways, OrderDie, {0});
    // OrderBuildingMorph 48, OrderGuideMissile 129, OrderEmerge 174.
    Set(t, kAlways, EndUnbuiltOrder, {48, 129, 174});

    Set(t, kEachFrame, RestoreUnitCollision, {151});
    Set(t, kEachFrame, KillUnit, {165});
    // OrderTurretGuard 4, OrderSubunitAttack 22, OrderWorkerMorphAtSite 26,
    // OrderPlaceBuilding 30, OrderMorphToBuilding 31, OrderConstructBuilding
    // 33, OrderRepair 34, OrderFinishHatch 41, OrderUnitMorph 42,
    // OrderBuildingRises 44, OrderMorphProgress 45, OrderChildRunAndBlast 65,
    // OrderRechargeAtBattery 66, OrderLand 71, OrderLiftOff 72,
    // OrderResearchTech 75, OrderResearchUpgrade 76, OrderReleaseResource 88,
    // OrderLeaveGatherLine 89, OrderEndRecharge 91, OrderEnterSecondMode 98,
    // OrderLeaveSecondMode 99, OrderMergeInto68 105, OrderMergeFinish 106,
    // OrderSiloWatchMissile 124, OrderSetFieldCloak 130,
    // OrderLeaveConstruction 150, OrderRelocateAndBeacon 155, OrderWander
    // 166, OrderHealTarget 176, OrderHealMove 177, OrderHealHold 178,
    // OrderHealEnd 179, OrderMergeInto63 183.
    Set(t, kEachFrame, EndUnbuiltOrder,
        {4,  22, 26, 30, 31, 33,  34,  41,  42,  44,  45,  65,  66,  71,  72,  75,  76,
         88, 89, 91, 98, 99, 105, 106, 124, 130, 150, 155, 166, 176, 177, 178, 179, 183});

    Set(t, kTimed, OrderStop, {1});
    Set(t, kTimed, OrderMove, {6, 51});
    Set(t, kTimed, OrderAtFoggedTarget, {9, 28, 35, 54, 60, 80, 114});
    Set(t, kTimed, OrderNothing, {12, 13});
    Set(t, kTimed, OrderStationaryGuard, {18});
    Set(t, kTimed, OrderStayInRange, {21});
    Set(t, kTimed, BeginNextOrder, {23});
    Set(t, kTimed, OrderResumeMorphToBuilding, {32});
    Set(t, kTimed, OrderSeekHealing, {49});
    Set(t, kTimed, OrderHoldTarget, {100});
    Set(t, kTimed, OrderHoldPosition, {107});
    Set(t, kTimed, OrderHalt, {108, 136});
    Set(t, kTimed, OrderTrackStrikeTarget, {127});
    Set(t, kTimed, OrderActAtPointWhenSeen, {133});
    Set(t, kTimed, OrderComputerIdle, {156});
    Set(t, kTimed, OrderComputerGuard, {160});
    Set(t, kTimed, OrderComputerAttackMove, {163});
    // Guards and hangars: OrderChooseGuard 2, OrderGuard 3,
    // OrderRecallChildren 7, OrderBeginBuild 25, OrderPrepareHangarOrder 52,
    // OrderChooseStrikeKind 126, OrderScanForTouches 154.
    Set(t, kTimed, EndUnbuiltOrder, {2, 3, 7, 25, 52, 126, 154});
    // Combat: OrderAttackTarget 10, OrderAttackInPlace 11, OrderAttackMove
    // 14, OrderStationaryAttack 19, OrderCallStrike 128,
    // OrderSelfDestructAtUnit 134, OrderSelfDestructAtPoint 135,
    // OrderPatrol 152, OrderAttackMoveToRegion 157, OrderAiAttackMove 158.
    Set(t, kTimed, EndUnbuiltOrder, {10, 11, 14, 19, 128, 134, 135, 152, 157, 158});
    // Conversion, linked buildings, beacons, items: OrderConvertUnit 15,
    // OrderItemDropped 17, OrderApproachToConvert 27, OrderEnterToConvert 29,
    // OrderEnterLinkedBuilding 47, OrderItemIdle 97, OrderPlaceBeacon 153.
    Set(t, kTimed, EndUnbuiltOrder, {15, 17, 27, 29, 47, 97, 153});
    // Mines, missiles and placed units: OrderMineWait 20, OrderMissileFlight
    // 125, OrderLayMine 132, OrderPlaceType33 139, OrderRemoveAtSignal 140.
    Set(t, kTimed, EndUnbuiltOrder, {20, 125, 132, 139, 140});
    // Building and production: OrderPlaceAddon 36, OrderMorphBuilding 43,
    // OrderPlaceLinkedBuilding 46, OrderWorkerBuild 70, OrderRise 74,
    // OrderInitPowerProvider 164.
    Set(t, kTimed, EndUnbuiltOrder, {36, 43, 46, 70, 74, 164});
    // Hangars: OrderLaunchChildren 50, 56, 57, OrderHangarEngageAll 53,
    // OrderHangarAttackMove 55, OrderLaunchSingleChild 58, 61, 62,
    // OrderHangarEngage 59, OrderChildCircleAttack 64, OrderReturnToHangar 69.
    Set(t, kTimed, EndUnbuiltOrder, {50, 53, 55, 56, 57, 58, 59, 61, 62, 64, 69});
    // Recharge and recall: OrderBatteryCall 67, OrderRecall 137.
    Set(t, kTimed, EndUnbuiltOrder, {67, 137});
    // Harvesting: OrderMoveToGas 79, 81, OrderWaitAtGasBuilding 82,
    // OrderHarvestGasInside 83, OrderReturnCargo 84, 90, OrderMoveToMinerals
    // 85, OrderWaitAtMinerals 86, OrderMineMinerals 87.
    Set(t, kTimed, EndUnbuiltOrder, {79, 81, 82, 83, 84, 85, 86, 87, 90});
    // Transports: OrderEnterTransport 92, OrderTransportIdle 93,
    // OrderPickUpUnit 94, OrderCallIntoCarrier 95, OrderAwaitTransport 96,
    // OrderUnloadAll 111, OrderMoveAndUnload 112.
    Set(t, kTimed, EndUnbuiltOrder, {92, 93, 94, 95, 96, 111, 112});
    // Secondary orders and burrowing: OrderSetSecondary102 101,
    // OrderSetSecondary23 103, OrderBurrow 116, OrderBurrowed 117,
    // OrderUnburrow 118.
    Set(t, kTimed, EndUnbuiltOrder, {101, 103, 116, 117, 118});
    // Spells: OrderCastSpell, OrderCastAbsorbPool 141, OrderHallucinate 148,
    // OrderTakeControl 182, OrderDrainEnergy 184.
    Set(t, kTimed, EndUnbuiltOrder,
        {113, 115, 119, 120, 121, 122, 141, 142, 143, 144, 145, 146, 147, 148, 180, 181, 182, 184, 185, 186});
    // Map features, critters and larvae: OrderLarvaWander 77,
    // OrderTrapWait 167, OrderFeatureOpen 168, OrderFeatureClose 169,
    // OrderTrapAttack 170, OrderTrapReveal 171, OrderFeatureEnable 172,
    // OrderFeatureDisable 173, OrderCritterRoam 187.
    Set(t, kTimed, EndUnbuiltOrder, {77, 167, 168, 169, 170, 171, 172, 173, 187});
    // Second unit modes: OrderHealIdle 175.
    Set(t, kTimed, EndUnbuiltOrder, {175});
    Set(t, kTimed, OrderAiRegionEscort, {kOrderAiRegionEscort});
    Set(t, kTimed, OrderRescuable, {kOrderRescuable});
    Set(t, kTimed, OrderTurnHostileOnAttack, {kOrderTurnHostileOnAttack});
    return t;
}

constexpr OrderTable kOrderTable = BuildOrderTable();

// The hidden dispatch's first kind (ids up to 176): a handler, or the mark
// that the id does nothing at all (not even its timer).
struct HiddenEntry {
    bool present = false;
    OrderHandler handler = nullptr; // null with present: nothing
};
using HiddenTable = std::array<HiddenEntry, kLastHiddenFirstKindOrder + 1>;
using HiddenTimedTable = std::array<OrderHandler, kOrderTypeCount>;

constexpr void SetHidden(HiddenTable& table, OrderHandler handler, std::initializer_list<uint8_t> ids) {
    for (const uint8_t id : ids)
        table[id] = {true, handler};
}

constexpr HiddenTable BuildHiddenTable() {
    HiddenTable t{};
    SetHidden(t, OrderDie, {0});
    SetHidden(t, HiddenSwitchToWaiting, {3, 4, 22, 92});
    SetHidden(t, nullptr, {23, 24, 162, 175, 176});
    SetHidden(t, RestoreUnitCollision, {151});
    // OrderItemDropped 17, OrderEnterToConvert 29, OrderHarvestGasInside 83,
    // OrderItemIdle 97, OrderMissileFlight 125, OrderLeaveConstruction 150.
    SetHidden(t, EndUnbuiltOrder, {17, 29, 83, 97, 125, 150});
    return t;
}

// The timed kind, for ids 5 to 161.
constexpr HiddenTimedTable BuildHiddenTimedTable() {
    HiddenTimedTable t{};
    t[5] = HiddenBunkerAttackNotBuilt;   // AttackFromInsideBunker
    t[156] = HiddenBunkerAttackNotBuilt; // AttackFromInsideBunker while inside a bunker
    t[96] = EndUnbuiltOrder;             // OrderAwaitTransport
    t[kOrderRescuable] = OrderRescuable;
    return t;
}

constexpr HiddenTable kHiddenTable = BuildHiddenTable();
constexpr HiddenTimedTable kHiddenTimedTable = BuildHiddenTimedTable();
constexpr uint8_t kFirstHiddenTimedOrder = 5;
constexpr uint8_t kLastHiddenTimedOrder = 161;

void CallForHelp(CUnit* unit) {
    (gHooks.aiCallForHelp ? gHooks.aiCallForHelp : PaceCallForHelp)(unit);
}

void RunHandler(const OrderEntry& entry, CUnit* unit) {
    if (entry.handler)
        entry.handler(unit);
}

// An id past the table (a record not yet given its first order) has no handler.
const OrderEntry& EntryOf(uint8_t orderId) {
    static constexpr OrderEntry kNone{};
    return orderId < kOrderTypeCount ? kOrderTable[orderId] : kNone;
}

} // namespace

OrderDispatchHooks SetOrderDispatchHooks(const OrderDispatchHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const OrderDispatchHooks& OrderDispatchHooksInUse() {
    return gHooks;
}

OrderStage OrderDispatchStage(uint8_t orderId) {
    return orderId < kOrderTypeCount ? kOrderTable[orderId].stage : OrderStage::None;
}

void PaceCallForHelp(CUnit* unit) {
    if (unit->mainTimer == 0)
        unit->mainTimer = kCallForHelpFrames;
}

void EndUnbuiltOrder(CUnit* unit) {
    const uint8_t idle = unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType];
    if (!unit->orderQueueHead && unit->orderId == idle)
        return;
    FinishOrder(unit);
}

void DispatchOrder(CUnit* unit) {
    const OrderEntry& first = EntryOf(unit->orderId);
    if (first.stage == OrderStage::Always) {
        RunHandler(first, unit);
        return;
    }
    if (IsUnitDisabled(unit)) {
        CallForHelp(unit);
        return;
    }
    if ((unit->statusFlags & kUnitHoldingFire) && !(unit->statusFlags & kUnitFullMovement))
        CallForHelp(unit);
    if (first.stage == OrderStage::EachFrame)
        RunHandler(first, unit);
    if (unit->orderTickTimer != 0) {
        --unit->orderTickTimer;
        return;
    }
    unit->orderTickTimer = kOrderTimerReload;
    if (gHooks.aiOrderTimerHook)
        gHooks.aiOrderTimerHook(unit);
    unit->aiActionFlags = 0;
    // The per-frame handler may have changed the order.
    const OrderEntry& timed = EntryOf(unit->orderId);
    if (timed.stage == OrderStage::Timed)
        RunHandler(timed, unit);
}

void DispatchHiddenOrder(CUnit* unit) {
    const uint8_t orderId = unit->orderId;
    if (orderId <= kLastHiddenFirstKindOrder && kHiddenTable[orderId].present) {
        if (const OrderHandler handler = kHiddenTable[orderId].handler)
            handler(unit);
        return;
    }
    const uint8_t timer = unit->orderTickTimer--;
    if (timer != 0)
        return;
    unit->orderTickTimer = kOrderTimerReload;
    if (orderId < kFirstHiddenTimedOrder || orderId > kLastHiddenTimedOrder)
        return;
    if (const OrderHandler handler = kHiddenTimedTable[orderId])
        handler(unit);
}
