// Mines and placed units: orders 132, 20, 139 and 140.
#include "orders/MinesAndMissiles.h"

#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SecondaryOrders.h"
#include "orders/SpellCasting.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitSearches.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

constexpr uint16_t kMineType = 13;
constexpr uint16_t kPlacedType33 = 33;
constexpr uint8_t kMineTech = 3;
constexpr uint8_t kPlaceTech = 4;
constexpr uint32_t kMineCountByte = 1;
constexpr uint8_t kMineWaitFrames = 60;
constexpr uint8_t kAnimBurrow = 25;
constexpr uint8_t kAnimUnburrow = 26;
constexpr uint8_t kAnimSpecial = 13;
constexpr uint8_t kSignalAnimationDone = 0x1;
constexpr uint8_t kSignalBurrowDone = 0x4;
constexpr uint16_t kSoundPlaceType33 = 388;

// A new, completed unit of the type for the player at the point (clamped
// for the type); null, with the unit error reported, when none could be made.
CUnit* PlaceCompletedUnit(uint16_t type, uint8_t player, int32_t x, int32_t y) {
    const MapPoint at = ClampUnitPosition(type, {x, y});
    CUnit* unit = CreateUnit(type, int16_t(at.x), int16_t(at.y), player);
    if (!unit) {
        ReportUnitError(player);
        return nullptr;
    }
    if (!CompleteUnitCreation(unit))
        return nullptr;
    return unit;
}

void LayMineHere(CUnit* layer) {
    StopMoving(layer);
    CUnit* mine = PlaceCompletedUnit(kMineType, layer->owner, layer->orderTarget.x, layer->orderTarget.y);
    if (!mine)
        return;
    mine->facing = layer->facing;
    mine->movementDirection = layer->facing;
    if (const uint8_t count = MineCount(layer))
        SetMineCount(layer, uint8_t(count - 1));
}

// State 4 of the wait: the mine is up and runs at its target.
void MineComesUp(CUnit* mine) {
    if (!TakeOrderSignal(mine, kSignalBurrowDone))
        return;
    if (mine->sprite)
        mine->sprite->elevation = UnitTypeElevation[mine->unitType];
    mine->statusFlags &= ~kUnitPassThrough;
    CUnit* target = mine->orderTarget.unit;
    if (!target) {
        mine->orderState = 1;
        return;
    }
    MoveToIntercept(*target, *mine);
    mine->orderState = 5;
}

// State 5: the run at the target; it goes off near it or burrows again.
void MineRuns(CUnit* mine) {
    LeaveBurrowedState(mine);
    CUnit* target = mine->orderTarget.unit;
    if (!target || target->orderId == kOrderDie || UnitBoxGap(mine, target) > kMineChaseRange) {
        StopMoving(mine);
        mine->orderState = 1;
        return;
    }
    MoveToIntercept(*target, *mine);
    if (UnitBoxGap(mine, target) <= kMineStrikeRange) {
        mine->orderTarget.unit = nullptr;
        mine->orderTarget.x = int16_t(SpriteX(*mine));
        mine->orderTarget.y = int16_t(SpriteY(*mine));
        RunUnitAnimation(mine, kAnimSpecial, false);
        mine->orderState = 6;
        return;
    }
    if (IsAtMoveTarget(mine) == 2) {
        StopMoving(mine);
        mine->orderState = 1;
    }
}

} // namespace

uint8_t MineCount(const CUnit* layer) {
    return layer->typeData.Byte(kMineCountByte);
}

void SetMineCount(CUnit* layer, uint8_t count) {
    layer->typeData.Byte(kMineCountByte) = count;
}

void OrderLayMine(CUnit* layer) {
    if (layer->orderState == 0) {
        const bool moving = layer->orderTarget.unit
                                ? MoveToUnit(layer->orderTarget.unit, layer)
                                : MoveToPoint(layer, layer->orderTarget.x, layer->orderTarget.y);
        if (moving)
            layer->orderState = 1;
        return;
    }
    const bool mayGoOn = IsAtMoveTarget(layer) == 0 || !(layer->statusFlags & kUnitMoveTargetReplaced);
    if (CanUseTech(layer, kMineTech, layer->owner) != 1 || !mayGoOn) {
        OrderDone(layer);
        return;
    }
    if (IsWithinDistance(*layer, layer->orderTarget.x, layer->orderTarget.y, kMineLayReach - 1)) {
        LayMineHere(layer);
        OrderDone(layer);
        return;
    }
    // A human player's layer keeps walking; a computer's waits for arrival.
    if (!layer->aiRecord || !IsAtMoveTarget(layer))
        return;
    OrderDone(layer);
}

void OrderMineWait(CUnit* mine) {
    switch (mine->orderState) {
        case 0:
            mine->groundCooldown = kMineWaitFrames;
            mine->orderState = 1;
            return;
        case 1:
            if (mine->groundCooldown)
                return;
            RunUnitAnimation(mine, kAnimBurrow, true);
            mine->statusFlags |= kUnitPassThrough;
            mine->orderState = 2;
            return;
        case 2:
            if (!TakeOrderSignal(mine, kSignalBurrowDone))
                return;
            if (!(mine->statusFlags & kUnitHallucination)) {
                EnterBurrowedState(mine);
                CloakUnitAtOnce(mine);
            }
            mine->orderState = 3;
            return;
        case 3: {
            CUnit* target = (mine->statusFlags & kUnitHoldingFire) ? nullptr : AcquireTarget(mine);
            if (!target)
                return;
            mine->orderTarget.unit = target;
            RunUnitAnimation(mine, kAnimUnburrow, true);
            if (mine->sprite)
                mine->sprite->spriteFlags &= uint8_t(~kSpriteBurrowed);
            SetSecondaryOrder(mine, kOrderNothing);
            mine->orderState = 4;
            return;
        }
        case 4:
            MineComesUp(mine);
            return;
        case 5:
            MineRuns(mine);
            return;
        case 6:
            if (TakeOrderSignal(mine, kSignalAnimationDone))
                KillUnit(mine);
            return;
        default:
            return;
    }
}

void OrderPlaceType33(CUnit* caster) {
    const uint32_t cost = TechEnergy(kPlaceTech);
    if (EndsCastForLackOfEnergy(caster, cost))
        return;
    if (PlaceCompletedUnit(kPlacedType33, caster->owner, caster->orderTarget.x, caster->orderTarget.y)) {
        GamePlaySoundAtUnit(kSoundPlaceType33, caster, 1, 0);
        SpendEnergy(caster, cost);
    }
    OrderDone(caster);
}

void OrderRemoveAtSignal(CUnit* unit) {
    if (TakeOrderSignal(unit, kSignalBurrowDone))
        KillUnit(unit);
}
