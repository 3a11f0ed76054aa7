// Orders 66, 67 and 91 and the shield transfer.
#include "orders/ShieldRecharge.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/SecondaryOrders.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"

#include <algorithm>

namespace {

constexpr uint8_t kThirdRace = 2; // GetUnitRace of the race with shields to recharge
// Shields are stored in 1/256 points, so 1280 is 5 points a frame. Energy buys shields at two for
// one, hence the limit of 640 below.
constexpr int32_t kMostShieldsPerFrame = 1280;
constexpr int32_t kMostEnergyPerFrame = 640;
constexpr int32_t kBatteryReach = 128;
constexpr int32_t kCallSquare = 128;
constexpr uint16_t kRechargeImageFirst = 368; // + the unit's size class
constexpr uint16_t kRechargeImageLast = 370;
constexpr uint8_t kSecondaryRecharging = 68;
constexpr uint8_t kArrivalShort = 2;

// States of order 66.
enum : uint8_t { kRechargeWalk = 0, kRechargeArrive = 1, kRechargeBegin = 2, kRechargeGive = 3 };

// The type table holds whole points, the unit 1/256 points: a type with 100 shields gives 25600.
int32_t MaxShields(const CUnit* unit) {
    return int32_t(UnitTypeShields[unit->unitType]) * 256;
}

bool BatteryWorks(const CUnit* battery) {
    return battery && battery->sprite && battery->orderId != kOrderDie && battery->energy != 0 &&
           !IsUnitDisabled(battery) && (battery->statusFlags & kUnitCompleted);
}

// Bit 0x1 is set before the next queued order begins. With an empty queue the unit idles, so it is
// never left in the recharge order.
void EndRechargeOrder(CUnit* unit) {
    if (unit->orderQueueHead) {
        unit->orderFlags |= 0x1;
        BeginNextOrder(unit);
        return;
    }
    IssueImmediateOrder(unit,
                        unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType]);
}

void SendToBattery(CUnit* unit, CUnit* battery) {
    if (CanRechargeShields(unit, battery))
        IssueOrderTargetingUnit(battery, unit, kOrderFollow);
}

} // namespace

bool CanRechargeShields(const CUnit* unit, const CUnit* battery) {
    if (!unit || !battery || unit->owner != battery->owner || !UnitTypeHasShields[unit->unitType])
        return false;
    const uint32_t status = unit->statusFlags;
    if (!(status & kUnitCompleted) || !(status & kUnitFullMovement) || (status & kUnitGroundedBuilding) ||
        GetUnitRace(unit) != kThirdRace || unit->shields >= MaxShields(unit) || IsHangarUnit(unit))
        return false;
    if (!(battery->statusFlags & kUnitCompleted) || battery->energy == 0 || IsUnitDisabled(battery))
        return false;
    // A computer player's unit skips the order tests below, so it may be sent again while it is
    // already recharging.
    if (unit->aiRecord)
        return true;
    return unit->orderId != kOrderAwaitTransport && unit->orderId != kOrderRechargeAtBattery &&
           HeadQueuedOrder(unit) != kOrderRechargeAtBattery;
}

// With 3000 missing and ample energy, 1280 shields cost 640 energy. With 501 missing, all 501 are
// given for 250, as the half is rounded down. With 3000 missing and 100 energy left, 200 are given
// and the battery is emptied.
void RechargeShieldsStep(CUnit* unit, CUnit* battery) {
    const int32_t missing = std::max(MaxShields(unit) - unit->shields, 0);
    const int32_t asked = missing < kMostShieldsPerFrame ? missing / 2 : kMostEnergyPerFrame;
    const int32_t energy = battery->energy;
    int32_t gained = 0, spent = 0;
    if (energy < asked) {
        gained = 2 * energy;
        spent = energy;
    } else {
        gained = std::min(missing, kMostShieldsPerFrame);
        spent = asked;
    }
    unit->shields = std::min(unit->shields + gained, MaxShields(unit));
    // spent is at most energy in both branches, so the difference cannot go below zero and wrap in
    // the 16-bit field.
    if (!(CheatFlags & kCheatNoEnergy))
        battery->energy = uint16_t(energy - spent);
}

void OrderRechargeAtBattery(CUnit* unit) {
    CUnit* battery = unit->orderTarget.unit;
    // Tested every frame and in every state, so a battery that dies, runs dry or is disabled also
    // ends a recharge already under way.
    if (!BatteryWorks(battery) || battery->freezeTimer || battery->disableTimer || battery->disableTimer2) {
        EndRechargeOrder(unit);
        return;
    }
    switch (unit->orderState) {
        case kRechargeWalk:
            if (MoveToUnit(battery, unit))
                unit->orderState = kRechargeArrive;
            return;
        case kRechargeArrive: {
            const int32_t arrival = IsAtMoveTarget(unit);
            // Being within 128 of the battery is enough even before the move ends. An arrival
            // value of 2 ends the order, also when the battery is in reach.
            if (!arrival && !UnitWithinRange(unit, kBatteryReach, battery))
                return;
            if (arrival == kArrivalShort) {
                EndRechargeOrder(unit);
                return;
            }
            StopMovingNow(unit);
            unit->orderState = kRechargeBegin;
            return;
        }
        case kRechargeBegin:
            // Several units can use one battery, so the order is not set again when it is already
            // running.
            if (battery->secondaryOrderId != kSecondaryRecharging)
                SetSecondaryOrder(battery, kSecondaryRecharging);
            if (unit->sprite)
                SpriteAddImageBeforePrimary(*unit->sprite,
                                            uint16_t(kRechargeImageFirst + UnitTypeSizeClass[unit->unitType]),
                                            0, 0, 0);
            // Queued now so that however the giving ends, EndRechargeOrder finds this order
            // waiting; it is the one that takes the recharge image off again.
            QueueOrderFront(kOrderEndRecharge, unit);
            unit->orderState = kRechargeGive;
            return;
        default:
            // The battery's target is taken by the first unit served while it is empty. Only that
            // unit clears it below, so a second unit finishing earlier leaves it alone.
            if (!battery->orderTarget.unit)
                battery->orderTarget.unit = unit;
            RechargeShieldsStep(unit, battery);
            if (unit->shields < MaxShields(unit) && battery->energy != 0)
                return;
            if (battery->orderTarget.unit == unit)
                battery->orderTarget.unit = nullptr;
            EndRechargeOrder(unit);
            return;
    }
}

void OrderBatteryCall(CUnit* battery) {
    if (battery->secondaryOrderId != kSecondaryRecharging)
        SetSecondaryOrder(battery, kSecondaryRecharging);
    if (CUnit* target = battery->orderTarget.unit; target && CanRechargeShields(target, battery)) {
        // The unit is told to follow the battery, not to recharge directly.
        IssueOrderTargetingUnit(battery, target, kOrderFollow);
    } else {
        // Also reached when the target cannot be recharged. The square reaches 128 to each side,
        // so x = 1000 covers 872 to 1128, and SendToBattery filters the units found.
        const int16_t x = battery->orderTarget.x, y = battery->orderTarget.y;
        const TRECT16 square{int16_t(x - kCallSquare), int16_t(y - kCallSquare), int16_t(x + kCallSquare),
                             int16_t(y + kCallSquare)};
        const FinderList list(FindUnitsInRect(square));
        for (CUnit* unit : list)
            SendToBattery(unit, battery);
    }
    OrderDone(battery);
}

void OrderEndRecharge(CUnit* unit) {
    if (unit->sprite)
        if (CImage* image = FindImageInRange(*unit->sprite, kRechargeImageFirst, kRechargeImageLast))
            FreePreviewImage(image);
    if (!unit->orderQueueHead)
        QueueBareOrder(UnitTypeIdleOrder[unit->unitType], unit, false);
    FinishOrder(unit);
}

void InstallShieldRecharge() {
    // Starts from the table in use and changes one entry, because installing a fresh table would
    // drop the other hooks.
    GenericOrderHooks hooks = GenericOrderHooksInUse();
    hooks.canRechargeShields = CanRechargeShields;
    SetGenericOrderHooks(hooks);
}
