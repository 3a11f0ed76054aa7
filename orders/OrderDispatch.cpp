// Order dispatch: the three stages of a unit on the map, the two kinds of the
// hidden dispatch, and the tables that give each order id its handler.
#include "orders/OrderDispatch.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/AddonPlacement.h"
#include "orders/AttackOrders.h"
#include "orders/Beacons.h"
#include "orders/BuildingLiftOff.h"
#include "orders/GenericOrders.h"
#include "orders/Hallucinations.h"
#include "orders/HangarUnits.h"
#include "orders/Harvesting.h"
#include "orders/HeldItems.h"
#include "orders/MapFeatureOrders.h"
#include "orders/MergeAndRecall.h"
#include "orders/MinesAndMissiles.h"
#include "orders/ModesAndHealing.h"
#include "orders/MorphingProduction.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/PowerFields.h"
#include "orders/Research.h"
#include "orders/SecondaryOrders.h"
#include "orders/ShieldRecharge.h"
#include "orders/SiteBuilding.h"
#include "orders/SpecialOrders.h"
#include "orders/SpellCasting.h"
#include "orders/TargetAcquisition.h"
#include "orders/TransportOrders.h"
#include "orders/UnitConversion.h"
#include "orders/UnitDeath.h"
#include "orders/WorkerConstruction.h"
#include "pathing/UnitCollision.h"

#include <array>
#include <initializer_list>

namespace {

// Replaced as a whole by SetOrderDispatchHooks. Entries may be null, so each use below tests its
// entry or falls back to a built-in routine.
OrderDispatchHooks gHooks;

constexpr uint8_t kCallForHelpFrames = 15;
constexpr uint8_t kMorphResumeState = 2;

// Order 32 resumes a worker's morph into a building at its third state.
void OrderResumeMorphToBuilding(CUnit* unit) {
    // The id and state are written directly instead of going through the queue, so the order's
    // target and unit type stay as they were. The handler runs at once; from the next frame the
    // new id is found in the table as a per-frame order.
    unit->orderId = kOrderMorphToBuilding;
    unit->orderState = kMorphResumeState;
    OrderMorphToBuilding(unit);
}

// A hidden unit that was guarding or about to enter a transport: inside a
// bunker it attacks from there (order 5), anywhere else it waits (order 23).
void HiddenSwitchToWaiting(CUnit* unit) {
    // After this the unit's id is either order 5, which the timed hidden table handles, or the
    // waiting order, which the first hidden table marks as doing nothing.
    IssueImmediateOrder(unit, (unit->statusFlags & kUnitInBuilding) ? uint8_t(kOrderAttackFromInsideBunker)
                                                                    : uint8_t(kOrderNothing));
}

// The computer player's handlers, installed from above.
void RunAiHandler(OrderHandler OrderDispatchHooks::*entry, CUnit* unit) {
    // The entry is read at each call, not when the table is built. The order table is a
    // compile-time constant, so hooks installed later can reach it only through wrappers such as
    // the three below.
    const OrderHandler handler = gHooks.*entry;
    (handler ? handler : EndUnbuiltOrder)(unit);
}

void OrderAiRegionMove(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::aiRegionEscortOrder, unit);
}

void OrderRescuable(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::rescuableUnitOrder, unit);
}

void OrderTurnHostileOnAttack(CUnit* unit) {
    RunAiHandler(&OrderDispatchHooks::turnHostileOnAttack, unit);
}

// An id that no Set row names keeps these defaults: DispatchOrder counts its timer down and
// reloads it, but has no handler to run.
struct OrderEntry {
    OrderStage stage = OrderStage::None;
    OrderHandler handler = nullptr;
};
using OrderTable = std::array<OrderEntry, kOrderTypeCount>;

// A later row for the same id silently replaces an earlier one, so each id should be named once.
constexpr void Set(OrderTable& table, OrderStage stage, OrderHandler handler,
                   std::initializer_list<uint8_t> ids) {
    // The tables are evaluated at compile time, so an id beyond the end of the array fails the
    // build instead of writing out of bounds.
    for (const uint8_t id : ids)
        table[id] = {stage, handler};
}

// The handlers of DispatchOrder. EndUnbuiltOrder stands for the handlers of
// the subsystems still to come; each row names its orders by their ids.
constexpr OrderTable BuildOrderTable() {
    OrderTable t{};
    constexpr OrderStage kAlways = OrderStage::Always;
    constexpr OrderStage kEachFrame = OrderStage::EachFrame;
    constexpr OrderStage kTimed = OrderStage::Timed;

    // An order in this stage runs even when the unit is disabled, and DispatchOrder returns right
    // after it without touching the order timer. Death therefore cannot be held up by a disabling
    // effect.
    Set(t, kAlways, OrderDie, {kOrderDie});
    // Self-raising buildings and emerging units; guided missiles.
    Set(t, kAlways, OrderBuildingMorph, {kOrderBuildingMorph});
    Set(t, kAlways, OrderEmerge, {kOrderEmerge});
    Set(t, kAlways, OrderGuideMissile, {kOrderGuideMissile});

    // Orders in this stage run on each frame in which the unit is not disabled. The timer is still
    // counted for them, but its expiry does not run them a second time, because the timed stage
    // accepts only Timed entries.
    Set(t, kEachFrame, RestoreUnitCollision, {kOrderRestoreCollision});
    Set(t, kEachFrame, KillUnit, {kOrderKillUnit});
    Set(t, kEachFrame, OrderPlaceBuilding, {kOrderPlaceBuilding});
    Set(t, kEachFrame, OrderConstructBuilding, {kOrderConstructBuilding});
    Set(t, kEachFrame, OrderRepair, {kOrderRepair});
    Set(t, kEachFrame, OrderBuildingRises, {kOrderBuildingRises});
    Set(t, kEachFrame, OrderResearchTech, {kOrderResearchTech});
    Set(t, kEachFrame, OrderResearchUpgrade, {kOrderResearchUpgrade});
    Set(t, kEachFrame, OrderReleaseResourceStep, {kOrderReleaseResource});
    Set(t, kEachFrame, OrderLeaveGatherLineStep, {kOrderLeaveGatherLine});
    Set(t, kEachFrame, OrderLeaveConstruction, {kOrderLeaveConstruction});
    // A beacon moved to another spot.
    Set(t, kEachFrame, OrderRelocateAndBeacon, {kOrderRelocateAndBeacon});
    // Merging and the field caster's first order.
    Set(t, kEachFrame, OrderMergeInto68, {kOrderMergeInto68});
    Set(t, kEachFrame, OrderMergeInto63, {kOrderMergeInto63});
    Set(t, kEachFrame, OrderMergeFinish, {kOrderMergeFinish});
    Set(t, kEachFrame, OrderSetFieldCloak, {kOrderSetFieldCloak});
    // Morphing production.
    Set(t, kEachFrame, OrderWorkerMorphAtSite, {kOrderWorkerMorphAtSite});
    Set(t, kEachFrame, OrderMorphToBuilding, {kOrderMorphToBuilding});
    // Shield recharge.
    Set(t, kEachFrame, OrderRechargeAtBattery, {kOrderRechargeAtBattery});
    Set(t, kEachFrame, OrderEndRecharge, {kOrderEndRecharge});
    // Timed although its neighbours here run each frame: the stage belongs to the row, not to the
    // group it stands in.
    Set(t, kTimed, OrderBatteryCall, {kOrderBatteryCall});
    Set(t, kEachFrame, OrderFinishHatch, {kOrderFinishHatch});
    Set(t, kEachFrame, OrderUnitMorph, {kOrderUnitMorph});
    Set(t, kEachFrame, OrderMorphProgress, {kOrderMorphProgress});
    Set(t, kTimed, OrderMorphBuilding, {kOrderMorphBuilding});
    Set(t, kTimed, OrderPlaceLinkedBuilding, {kOrderPlaceLinkedBuilding});
    Set(t, kTimed, OrderBeginBuild, {kOrderBeginBuild});
    Set(t, kTimed, OrderWorkerBuild, {kOrderWorkerBuild});
    // Second unit modes and healing.
    Set(t, kEachFrame, OrderEnterSecondMode, {kOrderEnterSecondMode});
    Set(t, kEachFrame, OrderLeaveSecondMode, {kOrderLeaveSecondMode});
    Set(t, kEachFrame, OrderHealTarget, {kOrderHealTarget});
    Set(t, kEachFrame, OrderHealMove, {kOrderHealMove});
    Set(t, kEachFrame, OrderHealHold, {kOrderHealHold});
    Set(t, kEachFrame, OrderHealEnd, {kOrderHealEnd});
    Set(t, kEachFrame, TurretGuardStep, {kOrderTurretGuard});
    Set(t, kEachFrame, OrderSubunitAttack, {kOrderSubunitAttack});
    Set(t, kEachFrame, OrderWander, {kOrderWander});

    Set(t, kTimed, OrderStop, {kOrderStop});
    Set(t, kTimed, OrderMove, {kOrderMove, kOrderMoveSecond});
    // Seven ids share this handler. It receives only the unit, so the unit's own fields are all
    // that can tell it which of the orders it is serving.
    Set(t, kTimed, OrderAtFoggedTarget,
        {kOrderAttackAtFoggedTarget, kOrderConvertAtFoggedTarget, kOrderRepairAtFoggedTarget,
         kOrderHangarAtFoggedTarget, kOrderChildAtFoggedTarget, kOrderHarvestAtFoggedTarget,
         kOrderCastAtFoggedTarget});
    // The inert orders are not the same as kOrderNothing further down: these get OrderNothing,
    // while kOrderNothing gets BeginNextOrder.
    Set(t, kTimed, OrderNothing, {kOrderInert, kOrderInertSecond});
    Set(t, kTimed, OrderStationaryGuard, {kOrderStationaryGuard});
    Set(t, kTimed, OrderStayInRange, {kOrderStayInRange});
    // A waiting unit thus looks at its queue at each timed stage and starts the head order if
    // there is one. With an empty queue BeginNextOrder returns without change and the unit goes on
    // waiting.
    Set(t, kTimed, BeginNextOrder, {kOrderNothing});
    // Timed itself, but its handler switches the unit to kOrderMorphToBuilding, which runs each
    // frame from then on.
    Set(t, kTimed, OrderResumeMorphToBuilding, {kOrderResumeMorphToBuilding});
    Set(t, kTimed, OrderSeekHealing, {kOrderFollow});
    Set(t, kTimed, OrderHoldTarget, {kOrderHoldTarget});
    Set(t, kTimed, OrderHoldPosition, {kOrderHoldPosition});
    Set(t, kTimed, OrderHalt, {kOrderHalt, kOrderHaltSecond});
    Set(t, kTimed, OrderTrackStrikeTarget, {kOrderTrackStrikeTarget});
    Set(t, kTimed, OrderActAtPointWhenSeen, {kOrderActAtPointWhenSeen});
    Set(t, kTimed, OrderComputerIdle, {kOrderComputerIdle});
    Set(t, kTimed, OrderComputerGuard, {kOrderComputerGuard});
    Set(t, kTimed, OrderComputerAttackMove, {kOrderComputerAttackMove});
    // Guards.
    Set(t, kTimed, PickIdleOrder, {kOrderChooseGuard});
    Set(t, kTimed, GuardStep, {kOrderGuard});
    // Hangars and others.
    Set(t, kTimed, OrderChooseStrikeKind, {kOrderChooseStrikeKind});
    Set(t, kTimed, OrderScanForTouches, {kOrderScanForTouches});
    // Combat.
    Set(t, kTimed, OrderAttackTarget, {kOrderAttackTarget});
    Set(t, kTimed, OrderAttackInPlace, {kOrderAttackInPlace});
    Set(t, kTimed, OrderAttackMove, {kOrderAttackMove});
    Set(t, kTimed, OrderStationaryAttack, {kOrderStationaryAttack});
    Set(t, kTimed, OrderSelfDestructAtUnit, {kOrderSelfDestructAtUnit});
    Set(t, kTimed, OrderSelfDestructAtPoint, {kOrderSelfDestructAtPoint});
    Set(t, kTimed, OrderPatrol, {kOrderPatrol});
    Set(t, kTimed, OrderAttackMoveToRegion, {kOrderAttackMoveToRegion});
    Set(t, kTimed, OrderAiAttackMove, {kOrderAiAttackMove});
    Set(t, kTimed, OrderCallStrike, {kOrderCallStrike});
    // Conversion, linked buildings, beacons, items.
    Set(t, kTimed, OrderPlaceBeacon, {kOrderPlaceBeacon});
    Set(t, kTimed, OrderConvertUnit, {kOrderConvertUnit});
    Set(t, kTimed, OrderApproachToConvert, {kOrderApproachToConvert});
    Set(t, kTimed, OrderEnterToConvert, {kOrderEnterToConvert});
    Set(t, kTimed, OrderEnterLinkedBuilding, {kOrderEnterLinkedBuilding});
    Set(t, kTimed, OrderItemDropped, {kOrderItemDropped});
    Set(t, kTimed, OrderItemIdle, {kOrderItemIdle});
    // Mines, missiles and placed units.
    Set(t, kTimed, OrderMissileFlight, {kOrderMissileFlight});
    Set(t, kTimed, OrderLayMine, {kOrderLayMine});
    Set(t, kTimed, OrderMineWait, {kOrderMineWait});
    Set(t, kTimed, OrderPlaceType33, {kOrderPlaceType33});
    Set(t, kTimed, OrderRemoveAtSignal, {kOrderRemoveAtSignal});
    // Building and production.
    Set(t, kTimed, OrderInitPowerProvider, {kOrderInitPowerProvider});
    Set(t, kTimed, OrderRise, {kOrderRise});
    Set(t, kTimed, OrderPlaceAddon, {kOrderPlaceAddon});
    // Hangars.
    Set(t, kTimed, OrderLaunchChildren,
        {kOrderLaunchChildren, kOrderLaunchChildrenToAttack, kOrderLaunchChildrenInPlace});
    Set(t, kTimed, OrderLaunchSingleChild,
        {kOrderLaunchSingleChild, kOrderLaunchSingleChildToAttack, kOrderLaunchSingleChildInPlace});
    Set(t, kTimed, OrderHangarAttackMove, {kOrderHangarAttackMove});
    Set(t, kTimed, OrderHangarEngage, {kOrderHangarEngage});
    Set(t, kTimed, OrderHangarEngageAll, {kOrderHangarEngageAll});
    Set(t, kTimed, OrderChildCircleAttack, {kOrderChildCircleAttack});
    Set(t, kTimed, OrderReturnToHangar, {kOrderReturnToHangar});
    Set(t, kTimed, OrderRecallChildrenAndStop, {kOrderRecallChildren});
    Set(t, kTimed, OrderPrepareHangarAttack, {kOrderPrepareHangarOrder});
    // The only hangar row here that runs each frame; the others wait for the timer.
    Set(t, kEachFrame, OrderChildRunAndBlast, {kOrderChildRunAndBlast});
    // Buildings that fly.
    Set(t, kEachFrame, OrderLiftOff, {kOrderLiftOff});
    Set(t, kEachFrame, OrderLand, {kOrderLand});
    Set(t, kEachFrame, OrderSiloWatchMissile, {kOrderSiloWatchMissile});
    // Recharge and recall.
    Set(t, kTimed, OrderRecall, {kOrderRecall});
    // The general harvest order and the move to gas share one handler; minerals have their own
    // rows below.
    Set(t, kTimed, OrderMoveToGas, {kOrderHarvest, kOrderMoveToGas});
    Set(t, kTimed, OrderWaitAtGasBuilding, {kOrderWaitAtGasBuilding});
    Set(t, kTimed, OrderHarvestGasInside, {kOrderHarvestGasInside});
    Set(t, kTimed, OrderReturnCargo, {kOrderReturnGas, kOrderReturnMinerals});
    Set(t, kTimed, OrderMoveToMinerals, {kOrderMoveToMinerals});
    Set(t, kTimed, OrderWaitAtMinerals, {kOrderWaitAtMinerals});
    Set(t, kTimed, OrderMineMineralsStep, {kOrderMineMinerals});
    // Transports.
    Set(t, kTimed, OrderEnterTransport, {kOrderEnterTransport});
    Set(t, kTimed, OrderTransportIdle, {kOrderTransportIdle});
    Set(t, kTimed, OrderPickUpUnit, {kOrderPickUpUnit});
    Set(t, kTimed, OrderCallIntoCarrier, {kOrderCallIntoCarrier});
    Set(t, kTimed, OrderAwaitTransport, {kOrderAwaitTransport});
    Set(t, kTimed, OrderUnloadAll, {kOrderUnloadAll});
    Set(t, kTimed, OrderMoveAndUnload, {kOrderMoveAndUnload});
    // Secondary orders and burrowing.
    Set(t, kTimed, OrderSetSecondary102, {kOrderStartSpreadingCreep});
    Set(t, kTimed, OrderSetSecondary23, {kOrderStopSecondary});
    Set(t, kTimed, OrderBurrow, {kOrderBurrow});
    Set(t, kTimed, OrderBurrowed, {kOrderBurrowed});
    Set(t, kTimed, OrderUnburrow, {kOrderUnburrow});
    // Spells.
    Set(t, kTimed, OrderCastSpell,
        {kOrderCastTech8, kOrderCastTech1, kOrderCastTech14, kOrderCastTech18, kOrderCastTech13,
         kOrderCastTech2, kOrderCastTech19, kOrderCastTech7, kOrderCastTech15, kOrderCastSpellNoComputerUse,
         kOrderCastTech17, kOrderCastTech22, kOrderCastTech24, kOrderCastTech25, kOrderCastTech30,
         kOrderCastTech31});
    Set(t, kTimed, OrderCastAbsorbPool, {kOrderCastAbsorbPool});
    // Hallucination, taking control and the energy drain.
    Set(t, kTimed, OrderHallucinate, {kOrderHallucinate});
    Set(t, kTimed, OrderTakeControl, {kOrderTakeControl});
    Set(t, kTimed, OrderDrainEnergy, {kOrderDrainEnergy});
    // Map features, critters and larvae.
    Set(t, kTimed, OrderLarvaWander, {kOrderLarvaWander});
    Set(t, kTimed, OrderTrapWait, {kOrderTrapWait});
    Set(t, kTimed, OrderFeatureOpen, {kOrderFeatureOpen});
    Set(t, kTimed, OrderFeatureClose, {kOrderFeatureClose});
    Set(t, kTimed, OrderTrapAttack, {kOrderTrapAttack});
    Set(t, kTimed, OrderTrapReveal, {kOrderTrapReveal});
    Set(t, kTimed, OrderFeatureEnable, {kOrderFeatureEnable});
    Set(t, kTimed, OrderFeatureDisable, {kOrderFeatureDisable});
    Set(t, kTimed, OrderCritterRoam, {kOrderCritterRoam});
    Set(t, kTimed, OrderHealIdle, {kOrderHealIdle});
    // The computer player's orders, through its hooks.
    Set(t, kTimed, OrderAiRegionMove, {kOrderAiRegionMove});
    // This wrapper and the next read the hook when they run, so installing or removing the hooks
    // during a match takes effect at the next timed stage.
    Set(t, kTimed, OrderRescuable, {kOrderRescuable});
    Set(t, kTimed, OrderTurnHostileOnAttack, {kOrderTurnHostileOnAttack});
    return t;
}

// Built by the compiler, so it is ready before any start-up code runs and cannot be changed while
// the program runs.
constexpr OrderTable kOrderTable = BuildOrderTable();

// The hidden dispatch's first kind (ids up to 176): a handler, or the mark
// that the id does nothing at all (not even its timer).
struct HiddenEntry {
    // Needed beside the handler because a null handler has two meanings: with present set the
    // order does nothing, and without it the id goes on to the timed kind.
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
    SetHidden(t, OrderDie, {kOrderDie});
    // These orders make no sense for a unit that is off the map, so they are swapped for a waiting
    // order at the first hidden dispatch.
    SetHidden(t, HiddenSwitchToWaiting,
              {kOrderGuard, kOrderTurretGuard, kOrderSubunitAttack, kOrderEnterTransport});
    // DispatchHiddenOrder returns on these before it counts the timer, so the timer keeps its
    // value for as long as the unit holds one of these orders.
    SetHidden(t, nullptr,
              {kOrderNothing, kOrderTurretHeldForModeChange, kOrderTurnHostileOnAttack, kOrderHealIdle,
               kOrderHealTarget});
    SetHidden(t, RestoreUnitCollision, {kOrderRestoreCollision});
    // Items, conversion, harvesting, missiles and construction.
    SetHidden(t, EndUnbuiltOrder, {kOrderLeaveConstruction});
    // On the map this handler waits for the timer, but here it runs on each hidden dispatch, since
    // the first kind has no timer. The same holds for the conversion, missile flight and item rows
    // below.
    SetHidden(t, OrderHarvestGasInside, {kOrderHarvestGasInside});
    SetHidden(t, OrderEnterToConvert, {kOrderEnterToConvert});
    SetHidden(t, OrderMissileFlight, {kOrderMissileFlight});
    SetHidden(t, OrderItemDropped, {kOrderItemDropped});
    SetHidden(t, OrderItemIdle, {kOrderItemIdle});
    return t;
}

// The timed kind, for ids 5 to 161.
constexpr HiddenTimedTable BuildHiddenTimedTable() {
    // Value-initialised to null: an id from 5 to 161 without a row below only has its timer
    // counted and reloaded.
    HiddenTimedTable t{};
    t[kOrderAttackFromInsideBunker] = AttackFromInsideBunker;
    t[kOrderComputerIdle] = AttackFromInsideBunker; // the computer's idle order inside a bunker
    t[kOrderAwaitTransport] = OrderAwaitTransport;
    t[kOrderRescuable] = OrderRescuable;
    return t;
}

constexpr HiddenTable kHiddenTable = BuildHiddenTable();
constexpr HiddenTimedTable kHiddenTimedTable = BuildHiddenTimedTable();
constexpr uint8_t kFirstHiddenTimedOrder = 5;
// Both limits are inclusive. The upper one also keeps an id past the end of the timed table from
// being used as an index.
constexpr uint8_t kLastHiddenTimedOrder = 161;

// An installed hook takes the place of the pacing and is not added to it, so with a hook the main
// timer is no longer set from here.
void CallForHelp(CUnit* unit) {
    (gHooks.aiCallForHelp ? gHooks.aiCallForHelp : PaceCallForHelp)(unit);
}

void RunHandler(const OrderEntry& entry, CUnit* unit) {
    if (entry.handler)
        entry.handler(unit);
}

// An id past the table (a record not yet given its first order) has no handler.
const OrderEntry& EntryOf(uint8_t orderId) {
    // Static because the function returns a reference, which must stay valid after the call.
    static constexpr OrderEntry kNone{};
    return orderId < kOrderTypeCount ? kOrderTable[orderId] : kNone;
}

} // namespace

OrderDispatchHooks SetOrderDispatchHooks(const OrderDispatchHooks& hooks) {
    // The returned table lets a caller put the former hooks back later.
    return KReplaceHooks(gHooks, hooks);
}

const OrderDispatchHooks& OrderDispatchHooksInUse() {
    return gHooks;
}

OrderStage OrderDispatchStage(uint8_t orderId) {
    return orderId < kOrderTypeCount ? kOrderTable[orderId].stage : OrderStage::None;
}

void PaceCallForHelp(CUnit* unit) {
    // A running timer is left alone: 7 stays 7, while 0 becomes 15. Repeated calls during the wait
    // therefore do not prolong it.
    if (unit->mainTimer == 0)
        unit->mainTimer = kCallForHelpFrames;
}

void EndUnbuiltOrder(CUnit* unit) {
    // The same choice of idle order as in OrderDone; the two must agree, or a settled unit would
    // not be recognised as idle here.
    const uint8_t idle = unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType];
    // Without this test a unit already idle with an empty queue would have its idle order finished
    // again at each run of this handler.
    if (!unit->orderQueueHead && unit->orderId == idle)
        return;
    FinishOrder(unit);
}

void DispatchOrder(CUnit* unit) {
    // The entry describes the order held at the start of the frame. It points into the constant
    // table, so it stays valid, but not current, when a handler changes the order.
    const OrderEntry& first = EntryOf(unit->orderId);
    if (first.stage == OrderStage::Always) {
        RunHandler(first, unit);
        return;
    }
    // The return also skips the timer, so a disabled unit's countdown stands still and goes on
    // from the same value afterwards.
    if (IsUnitDisabled(unit)) {
        CallForHelp(unit);
        return;
    }
    // A covered unit only calls for help in addition; its order still runs below.
    if ((unit->statusFlags & kUnitHoldingFire) && !(unit->statusFlags & kUnitFullMovement))
        CallForHelp(unit);
    if (first.stage == OrderStage::EachFrame)
        RunHandler(first, unit);
    // With the timer reloaded to 8, the next eight frames count it down to 0 and the ninth finds 0
    // and goes on. BeginOrder sets it to 0, so a new order need not wait out the old countdown.
    if (unit->orderTickTimer != 0) {
        --unit->orderTickTimer;
        return;
    }
    // Reloaded before the handler runs, not after: a handler that begins a new order sets the
    // timer to 0, and a later reload would delay that order by eight frames.
    unit->orderTickTimer = kOrderTimerReload;
    if (gHooks.aiOrderTimerHook)
        gHooks.aiOrderTimerHook(unit);
    // Cleared after the hook and before the handler, so the hook still sees the old flags and the
    // handler starts from zero.
    unit->aiActionFlags = 0;
    // The per-frame handler may have changed the order.
    const OrderEntry& timed = EntryOf(unit->orderId);
    // A timed order begun by the per-frame handler or by the hook can run in this same frame. If
    // the order is still a per-frame one, the test stops it from running twice.
    if (timed.stage == OrderStage::Timed)
        RunHandler(timed, unit);
}

void DispatchHiddenOrder(CUnit* unit) {
    // Both lookups use the id held on entry, so a handler that changes the order takes effect at
    // the next dispatch.
    const uint8_t orderId = unit->orderId;
    // The range test must come first: ids above 176 lie outside the first table.
    if (orderId <= kLastHiddenFirstKindOrder && kHiddenTable[orderId].present) {
        if (const OrderHandler handler = kHiddenTable[orderId].handler)
            handler(unit);
        return;
    }
    // The old value is tested. A timer of 3 becomes 2 and the unit waits; a timer of 0 wraps round
    // to 255, but the reload below overwrites it at once.
    const uint8_t timer = unit->orderTickTimer--;
    if (timer != 0)
        return;
    unit->orderTickTimer = kOrderTimerReload;
    // Tested after the reload, so the timers of ids outside the range keep cycling as well.
    if (orderId < kFirstHiddenTimedOrder || orderId > kLastHiddenTimedOrder)
        return;
    if (const OrderHandler handler = kHiddenTimedTable[orderId])
        handler(unit);
}
