// Loading and unloading of transports and bunkers: orders 92 to 96, 111, 112.
#include "orders/TransportOrders.h"

#include "host/HostAssert.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/GenericOrders.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/Transports.h"
#include "orders/UnitSearches.h"
#include "orders/Weapons.h"
#include "pathing/Repulse.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"

namespace {

// Moves units into and out of carriers and runs the orders that bring the two together. A loaded
// unit names its carrier in linkedUnit, and the carrier holds the unit's id in a load slot;
// loading sets both sides and leaving clears them. For boarding, the unit's enter order and the
// carrier's pick-up order can each start the other. For unloading, the carrier first moves to a
// point, then puts its passengers down through UnloadUnit. mainTimer spaces out the pick-ups and
// unloads of a mobile carrier, while a bunker unloads without waiting.
constexpr uint16_t kLoadSoundFirst = 40;
constexpr uint16_t kUnloadSoundFirst = 43;
constexpr uint8_t kAnimIdle = 12;
constexpr uint8_t kSpellPauseFrames = 30;
constexpr uint8_t kLongUnloadPauseFrames = 30;
constexpr uint16_t kSlowToLeaveType = 83;
constexpr uint8_t kPickUpPauseFrames = 7;
constexpr int32_t kBoardingReach = 1;
constexpr int32_t kUnloadReachPixels = 16;
constexpr uint32_t kUnitAbleToMove = kUnitFullMovement;
constexpr uint8_t kOrderFlagNext = 0x01;
constexpr uint32_t kBunkerPorts = 8;
constexpr uint32_t kPortOverlayTable = 0; // the script and launch points
constexpr uint16_t kFlashSprite = 377;
constexpr uint16_t kWideFlashSprite = 378;

bool IsBunker(const CUnit* carrier) {
    return carrier->statusFlags & kUnitGroundedBuilding;
}

// 0 for the first race bit, 2 for the third, 1 for the second, else 4.
uint16_t SoundRace(uint16_t type) {
    const uint8_t group = UnitTypeGroupFlags[type];
    // With several bits set, the first one tested wins. The result is added to a first sound: bit
    // 0x4 gives 40 + 2 = 42 for loading and 43 + 2 = 45 for unloading.
    if (group & 0x1)
        return 0;
    if (group & 0x4)
        return 2;
    if (group & 0x2)
        return 1;
    return 4;
}

void PlaySoundAt(uint16_t sound, CUnit* unit) {
    if (const auto play = SoundHooksInUse().playSoundAtUnit)
        play(sound, unit, 1, 0);
}

CUnit* CarrierOf(const CUnit* unit) {
    return unit->linkedUnit;
}

// Compares raw ids instead of using GetLoadedUnit, so a match does not depend on IdToLiveUnit
// accepting the unit.
int32_t SlotHolding(const CUnit* carrier, const CUnit* unit) {
    const uint16_t id = UnitToId(unit);
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        if (carrier->loadedUnits[i] == id)
            return int32_t(i);
    }
    return -1;
}

void FreePath(CUnit* unit) {
    if (unit->path && UnitPoolHooksInUse().freeUnitPath)
        UnitPoolHooksInUse().freeUnitPath(unit);
    // Reset even when there was no path, so no old retry delay is carried over.
    unit->pathByte = 0;
    unit->moveRetryTimer = 0;
}

// A subunit has its own position and must follow, or the two would drift apart.
void PlaceWithSubunit(CUnit* unit, int32_t x, int32_t y) {
    SetUnitPosition(x, unit, y);
    if (unit->subunit && IsSubunit(unit->subunit))
        SetUnitPosition(x, unit->subunit, y);
}

void RefreshElevation(CUnit* unit) {
    RefreshUnitElevationFlags(unit);
    if (unit->subunit)
        RefreshUnitElevationFlags(unit->subunit);
}

void GoIdleAfterUnload(CUnit* unit) {
    IssueImmediateOrder(unit,
                        unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType]);
}

// Keeps a unit that has just been put down from firing or casting at once. A weapon the type lacks
// leaves its cooldown as it was.
void SetFullCooldowns(CUnit* unit) {
    const uint16_t type = unit->unitType;
    if (UnitTypeGroundWeapon[type] != kNoWeapon)
        unit->groundCooldown = uint8_t(WeaponCooldownFor(UnitTypeGroundWeapon[type], unit));
    if (UnitTypeAirWeapon[type] != kNoWeapon)
        unit->airCooldown = uint8_t(WeaponCooldownFor(UnitTypeAirWeapon[type], unit));
    unit->spellCooldown = kSpellPauseFrames;
}

// Removes the interruptible orders and those of `order` from the tail.
void TrimTail(CUnit* unit, uint8_t order) {
    while (unit->orderQueueTail) {
        const uint8_t tail = unit->orderQueueTail->orderId;
        // Stops at the first order that is neither interruptible nor `order`, so whatever stands
        // before it in the queue stays.
        if (!OrderTypeInterruptible[tail] && tail != order)
            break;
        RemoveOrder(unit->orderQueueTail, unit);
    }
}

// The end of an unloading order: the queue goes on, a computer's carrier
// idles as the computer's, any other carrier takes its return-to-idle order.
void EndCarrierOrder(CUnit* carrier) {
    // Orders already waiting take precedence; otherwise one is queued first, so BeginNextOrder has
    // something to begin.
    if (carrier->orderQueueHead) {
        carrier->orderFlags |= kOrderFlagNext;
        BeginNextOrder(carrier);
        return;
    }
    if (carrier->aiRecord) {
        TrimTail(carrier, kOrderComputerIdle);
        QueueBareOrder(kOrderComputerIdle, carrier, false);
    } else {
        QueueOrderFront(UnitTypeIdleOrder[carrier->unitType], carrier);
    }
    BeginNextOrder(carrier);
}

bool CarrierAccepts(const CUnit* carrier, const CUnit* unit) {
    // Null is tested first, so an order target that has gone can be passed in.
    return carrier && !(carrier->statusFlags & kUnitHallucination) && IsTransport(carrier) &&
           CanLoadUnit(carrier, unit);
}

// Boarding needs the two boxes to touch (a bunker's walls keep a unit from
// its centre).
bool WithinReach(const CUnit* a, const CUnit* b) {
    return UnitBoxGap(a, b) <= kBoardingReach;
}

void PutOrderFront(CUnit* unit, uint8_t order, CUnit* target) {
    QueueOrderFrontAtUnit(target, unit, order);
    BeginNextOrder(unit);
}

} // namespace

bool LoadUnitInto(CUnit* carrier, CUnit* unit) {
    KAVEL_ASSERT(carrier && unit);
    // Only a slot is looked for here. Owner, size and space are checked by CanLoadUnit, which both
    // boarding orders run first.
    const int32_t slot = FreeLoadSlot(carrier);
    if (slot < 0)
        return false;
    PlaySoundAt(uint16_t(kLoadSoundFirst + SoundRace(carrier->unitType)), carrier);
    unit->linkedUnit = carrier;
    carrier->loadedUnits[uint32_t(slot)] = UnitToId(unit);
    unit->statusFlags |= kUnitCarried;
    HideUnit(unit);
    if (unit->sprite && Sprites().playAnimation)
        PlaySpriteAnimation(unit->sprite, kAnimIdle);
    CallService(&UnitServices::invalidateConsole);
    // Passengers of a bunker fire from inside it, so they and their subunits take its position.
    // Those of a mobile carrier are not moved here.
    if (IsBunker(carrier)) {
        for (CUnit* u : {unit, unit->subunit}) {
            if (!u || (u != unit && !IsSubunit(u)))
                continue;
            // Swaps the ability to move for the in-building mark; UnloadUnit swaps them back.
            u->statusFlags = (u->statusFlags & ~kUnitAbleToMove) | kUnitInBuilding;
            FreePath(u);
            SetUnitPosition(SpriteX(*carrier), u, SpriteY(*carrier));
        }
    }
    return true;
}

void LeaveTransport(CUnit* unit, bool relocate) {
    // Makes a second call for the same unit do nothing.
    if (!(unit->statusFlags & kUnitCarried))
        return;
    CUnit* carrier = CarrierOf(unit);
    // Without a carrier there is no place to move the unit to, so only its mark goes.
    if (relocate && !carrier) {
        unit->statusFlags &= ~kUnitCarried;
        RefreshElevation(unit);
        return;
    }
    if (carrier) {
        const int32_t slot = SlotHolding(carrier, unit);
        if (relocate)
            RelocateUnit(SpriteX(*carrier), unit, SpriteY(*carrier));
        else {
            PlaySoundAt(uint16_t(kUnloadSoundFirst + SoundRace(carrier->unitType)), carrier);
            ShowUnit(unit);
        }
        // Later slots are not moved down, so gaps are normal and searches must go on past an empty
        // slot.
        if (slot >= 0)
            carrier->loadedUnits[uint32_t(slot)] = 0;
    } else if (!relocate) {
        ShowUnit(unit);
    }
    unit->linkedUnit = nullptr;
    unit->statusFlags &= ~kUnitCarried;
    RefreshElevation(unit);
}

bool FindSpotNearCarrier(const CUnit* carrier, const CUnit* unit, int32_t& x, int32_t& y) {
    return FindFreeSpot(nullptr, unit, SpriteX(*carrier), SpriteY(*carrier), x, y, true);
}

bool UnloadUnit(CUnit* unit) {
    CUnit* carrier = CarrierOf(unit);
    // The timer holds back only a mobile carrier, but a disabled carrier of either kind keeps its
    // passengers.
    if (!carrier || (!IsBunker(carrier) && carrier->mainTimer) || IsUnitDisabled(carrier))
        return false;
    int32_t x = 0, y = 0;
    // The spot is found before anything changes, so on failure the passenger stays loaded and the
    // timer is untouched.
    if (!FindSpotNearCarrier(carrier, unit, x, y))
        return false;
    carrier->mainTimer = kUnloadPauseFrames;
    if (IsBunker(carrier)) {
        for (CUnit* u : {unit, unit->subunit}) {
            if (u && (u == unit || IsSubunit(u)))
                u->statusFlags = (u->statusFlags & ~kUnitInBuilding) |
                                 (UnitTypeFlags[u->unitType] & kTypeFullMovement ? kUnitAbleToMove : 0u);
        }
    }
    // The unit is placed before LeaveTransport shows it, so it appears at the free spot and not
    // where it was hidden.
    PlaceWithSubunit(unit, x, y);
    EndActionAnimation(unit);
    LeaveTransport(unit, false);
    GoIdleAfterUnload(unit);
    CallService(&UnitServices::invalidateConsole);
    if (IsBunker(carrier))
        return true;
    // Type 83 lengthens the carrier's pause from 15 to 30 frames and keeps its own cooldowns.
    // Other types get full cooldowns instead.
    if (unit->unitType == kSlowToLeaveType)
        carrier->mainTimer = kLongUnloadPauseFrames;
    else
        SetFullCooldowns(unit);
    return true;
}

void OrderUnloadAll(CUnit* carrier) {
    const bool bunker = IsBunker(carrier);
    // The order stays in force while the timer runs, and a later run goes on with the unloading.
    if (!bunker && carrier->mainTimer)
        return;
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        CUnit* passenger = GetLoadedUnit(carrier, i);
        if (!passenger)
            continue;
        const bool unloaded = UnloadUnit(passenger);
        // A bunker tries every passenger in this one run. Those without a spot stay inside, and
        // the order ends all the same.
        if (bunker)
            continue;
        // A mobile carrier drops one unit a run.
        if (unloaded && HasLoadedUnits(carrier))
            return;
        const auto unloadFailed = GenericOrderHooksInUse().aiUnloadFailed;
        // The first passenger decides: if it finds no spot, the others are not tried. A computer's
        // carrier hands the failure to the hook if there is one; otherwise the order ends with the
        // rest still aboard.
        if (!unloaded && carrier->aiRecord && unloadFailed) {
            unloadFailed(carrier);
            return;
        }
        break;
    }
    EndCarrierOrder(carrier);
}

void OrderMoveAndUnload(CUnit* carrier) {
    if (carrier->orderState == 0) {
        // The target's position is taken once, on the first run, so the carrier does not follow a
        // unit that moves away.
        if (CUnit* target = carrier->orderTarget.unit) {
            carrier->orderTarget.x = int16_t(SpriteX(*target));
            carrier->orderTarget.y = int16_t(SpriteY(*target));
            carrier->orderTarget.unit = nullptr;
        }
        carrier->orderState = 1;
    }
    const int16_t x = carrier->orderTarget.x, y = carrier->orderTarget.y;
    if (!IsWithinDistance(*carrier, x, y, kUnloadReachPixels)) {
        SetMoveTarget(x, y, carrier);
        return;
    }
    // Unloading goes in front of the waiting orders, so they begin only after it.
    if (carrier->orderQueueHead)
        InsertBareOrderBefore(kOrderUnloadAll, carrier->orderQueueHead, carrier);
    else
        QueueBareOrder(kOrderUnloadAll, carrier, false);
    BeginNextOrder(carrier);
}

void OrderEnterTransport(CUnit* unit) {
    CUnit* carrier = unit->orderTarget.unit;
    // Checked on every run, because the carrier may fill up, be disabled or vanish while the unit
    // is on its way.
    if (!CarrierAccepts(carrier, unit)) {
        OrderDone(unit);
        return;
    }
    if (unit->orderState == 0) {
        // The carrier is asked to come only on the first run, and not if it is already picking up
        // a unit. One that cannot move, such as a bunker, is simply walked to.
        if (carrier->orderId != kOrderPickUpUnit && (carrier->statusFlags & kUnitAbleToMove))
            PutOrderFront(carrier, kOrderPickUpUnit, unit);
        unit->orderState = 1;
    }
    ChaseTargetUnit(carrier, unit);
    if (WithinReach(unit, carrier) && !LoadUnitInto(carrier, unit))
        OrderDone(unit);
}

void OrderPickUpUnit(CUnit* carrier) {
    CUnit* target = carrier->orderTarget.unit;
    if (!target) {
        OrderDone(carrier);
        return;
    }
    // A computer's unit is fetched only while it waits for transport; once it takes another order,
    // the carrier gives up.
    if (target->aiRecord && target->orderId != kOrderAwaitTransport) {
        OrderDone(carrier);
        return;
    }
    // A computer's carrier that has reached its unit waits here. The checks above still run and
    // can end the order.
    if (carrier->orderState == 1)
        return;
    if (!CanLoadUnit(carrier, target)) {
        OrderDone(carrier);
        return;
    }
    if (carrier->mainTimer)
        return;
    // Limits moving and boarding to one try per 7 frames, while the checks above run each time.
    carrier->mainTimer = kPickUpPauseFrames;
    if (!WithinReach(carrier, target)) {
        MoveToUnit(target, carrier);
        return;
    }
    CallService(&UnitServices::stopMoving, carrier);
    // A unit already boarding or waiting keeps its order, since issuing it again would start it
    // over.
    if (target->orderId != kOrderEnterTransport && target->orderId != kOrderAwaitTransport)
        IssueOrderTargetingUnit(carrier, target, kOrderEnterTransport);
    if (carrier->aiRecord) {
        carrier->orderState = 1;
        return;
    }
    // The target goes along, so the idle order can return to this one if the unit has not boarded
    // yet.
    PutOrderFront(carrier, kOrderTransportIdle, target);
}

void OrderTransportIdle(CUnit* carrier) {
    CUnit* target = carrier->orderTarget.unit;
    // This order and the pick-up alternate as long as the target can still be loaded, at the pace
    // of the pick-up's timer.
    if (target && CanLoadUnit(carrier, target)) {
        PutOrderFront(carrier, kOrderPickUpUnit, target);
        return;
    }
    if (!carrier->aiRecord)
        return;
    carrier->orderFlags |= kOrderFlagNext;
    TrimTail(carrier, kOrderComputerIdle);
    QueueBareOrder(kOrderComputerIdle, carrier, false);
    BeginNextOrder(carrier);
}

// Here the carrier holds the order and its target is told to enter. One run ends it, whether or
// not the target fits.
void OrderCallIntoCarrier(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (target && CanLoadUnit(unit, target))
        IssueOrderTargetingUnit(unit, target, kOrderEnterTransport);
    OrderDone(unit);
}

void OrderAwaitTransport(CUnit* unit) {
    if (unit->owner == kNeutralPlayer) {
        unit->orderFlags |= kOrderFlagNext;
        // A carried unit gets an order that does nothing, because the idle order of its type is
        // meant for a unit on the map.
        QueueOrderFront((unit->statusFlags & kUnitCarried) ? uint8_t(kOrderNothing)
                                                           : UnitTypeIdleOrder[unit->unitType],
                        unit);
        BeginNextOrder(unit);
        return;
    }
    if (unit->statusFlags & kUnitCarried)
        return;
    CUnit* carrier = unit->orderTarget.unit;
    // The carrier has turned to another target or can no longer carry. Only the link is dropped,
    // and the next run searches again.
    if (carrier && (!IsTransport(carrier) || carrier->orderTarget.unit != unit)) {
        unit->orderTarget.unit = nullptr;
        return;
    }
    if (!carrier) {
        // False means no transport is worth waiting for, so the unit gives up. True with a null
        // carrier means those found are full or busy, so it keeps waiting.
        if (!FindTransportFor(unit, &carrier)) {
            OrderDone(unit);
            return;
        }
        if (!carrier)
            return;
        unit->orderTarget.unit = carrier;
    }
    if (!CanLoadUnit(carrier, unit)) {
        unit->orderTarget.unit = nullptr;
        return;
    }
    if (WithinReach(unit, carrier)) {
        // The unit's order target also holds the point it wants to reach. It is read before
        // loading and becomes the carrier's unloading point.
        const int16_t x = unit->orderTarget.x, y = unit->orderTarget.y;
        if (LoadUnitInto(carrier, unit))
            IssueOrderAtPoint(carrier, kOrderMoveAndUnload, x, y);
        return;
    }
    // This also makes the unit the carrier's target, which the check at the top of the next run
    // requires.
    if (carrier->orderId != kOrderPickUpUnit || carrier->orderTarget.unit != unit)
        PutOrderFront(carrier, kOrderPickUpUnit, unit);
    ChaseTargetUnit(carrier, unit);
}

void BunkerFiringFlash(CUnit* unit) {
    const CUnit* bunker = CarrierOf(unit);
    if (!bunker || !bunker->sprite || !bunker->sprite->primaryImage || !unit->sprite)
        return;
    // The facing has 256 steps and a port covers 32; adding 16 rounds to the nearest port. Facing
    // 250 gives 266 / 32 = 8, which wraps to port 0.
    const uint32_t port = ((uint32_t(unit->facing) + 16) / 32) % kBunkerPorts;
    const OverlayPoint offset = GetOverlayOffset(*bunker->sprite->primaryImage, kPortOverlayTable, port);
    const bool wideFlash = unit->unitType == 10 || unit->unitType == 32;
    CThingy* flash =
        CreateThingy(wideFlash ? kWideFlashSprite : kFlashSprite, int16_t(SpriteX(*unit) + offset.x),
                     int16_t(SpriteY(*unit) + offset.y), unit->owner);
    if (!flash)
        return;
    flash->sprite->elevation = uint8_t(unit->sprite->elevation + 1);
    // The wide flash turns in 16 directions, the other in the 8 of the ports. Facing 50 gives 16 *
    // 3 = 48 for the wide one and 32 * 2 = 64 for the other.
    const uint32_t direction = wideFlash ? 16 * (((uint32_t(unit->facing) + 8) / 16) % 16) : 32 * port;
    SetSpriteDirection(*flash->sprite, uint8_t(direction));
    RefreshObjectVisibility(*flash);
}

void InstallTransportOrders() {
    UnitServices services = Services();
    services.unloadUnit = UnloadUnit;
    SetUnitServices(services);
}
