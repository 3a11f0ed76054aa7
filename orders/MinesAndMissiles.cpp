// Mines, the guided missile and placed units: orders 132, 20, 125, 129,
// 139 and 140.
#include "orders/MinesAndMissiles.h"

#include "kavel/core/KHooks.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SecondaryOrders.h"
#include "orders/SpellCasting.h"
#include "orders/TargetAcquisition.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitSearches.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include "state/OrderIds.h"
#include <algorithm>

namespace {

// Starts with no hooks set. EndGuiding calls through it, and SetMissileHooks replaces its
// contents.
MissileHooks gMissileHooks;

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
// The guided missile and its launcher.
constexpr uint16_t kMissileType = 14;
constexpr uint16_t kSoundMissileLaunch = 84;
constexpr uint16_t kSoundMissileWarningFirst = 127; // plus the local player's race
constexpr uint16_t kTextMissileWarning = 1047;
constexpr uint8_t kMissileClimbFrames = 90;
// Compared with the climb timer, which starts at 90, so the warning comes about halfway through
// the climb.
constexpr uint8_t kMissileWarnBelow = 46;
constexpr uint8_t kAnimMissileDescend = 21;
constexpr uint8_t kAnimGuide = 13;
constexpr uint8_t kAnimGuideEnd = 12;
constexpr uint8_t kAnimMarkerEnd = 1;
constexpr uint8_t kSignalDescend = 0x2;
constexpr uint8_t kOrderFlagQuietDeath = 0x4;
constexpr int16_t kMissileDropHeight = 320;
constexpr int32_t kMissileStrikeReach = 10;
constexpr uint8_t kFacingDown = 128;
constexpr uint16_t kMarkerSprite = 231;
// An index into the launcher's typeData. MarkerOf may cast the word to a thingy only because
// OrderGuideMissile stores nothing else there.
constexpr uint32_t kMarkerWord = 5; // the launcher's target marker thingy

// A new, completed unit of the type for the player at the point (clamped
// for the type); null, with the unit error reported, when none could be made.
CUnit* PlaceCompletedUnit(uint16_t type, uint8_t player, int32_t x, int32_t y) {
    // Clamped before creation, so a point near the map's edge is moved inside instead of being
    // used as given.
    const MapPoint at = ClampUnitPosition(type, {x, y});
    CUnit* unit = CreateUnit(type, int16_t(at.x), int16_t(at.y), player);
    if (!unit) {
        ReportUnitError(player);
        return nullptr;
    }
    // A failure here gives null as well, but without the error report of the case above.
    if (!CompleteUnitCreation(unit))
        return nullptr;
    return unit;
}

// The mine goes to the order's point, not to the layer's own place, which may be some pixels away.
// If no mine could be made, the count stays as it was.
void LayMineHere(CUnit* layer) {
    StopMoving(layer);
    CUnit* mine = PlaceCompletedUnit(kMineType, layer->owner, layer->orderTarget.x, layer->orderTarget.y);
    if (!mine)
        return;
    mine->facing = layer->facing;
    mine->movementDirection = layer->facing;
    // A count of 0 is left alone; taking 1 from it would wrap to 255 mines.
    if (const uint8_t count = MineCount(layer))
        SetMineCount(layer, uint8_t(count - 1));
}

// State 4 of the wait: the mine is up and runs at its target.
void MineComesUp(CUnit* mine) {
    if (!TakeOrderSignal(mine, kSignalBurrowDone))
        return;
    if (mine->sprite)
        mine->sprite->elevation = UnitTypeElevation[mine->unitType];
    // Undoes the flag that state 1 of OrderMineWait set, so the mine blocks other units again once
    // it is up.
    mine->statusFlags &= ~kUnitPassThrough;
    CUnit* target = mine->orderTarget.unit;
    // The target may have gone while the mine was rising. State 1 then burrows it again, without
    // the 60-frame wait of state 0 being set anew.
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
    // The null test has to come first, as the other two read the target. A dying target or one
    // beyond the chase range sends the mine back to burrow.
    if (!target || target->orderId == kOrderDie || UnitBoxGap(mine, target) > kMineChaseRange) {
        StopMoving(mine);
        mine->orderState = 1;
        return;
    }
    // Aimed anew on each call, because the target keeps moving; the strike range is measured
    // straight after.
    MoveToIntercept(*target, *mine);
    if (UnitBoxGap(mine, target) <= kMineStrikeRange) {
        // From here the blast belongs to the mine's own place. Letting go of the target means that
        // its death or flight no longer matters in state 6.
        mine->orderTarget.unit = nullptr;
        mine->orderTarget.x = int16_t(SpriteX(*mine));
        mine->orderTarget.y = int16_t(SpriteY(*mine));
        RunUnitAnimation(mine, kAnimSpecial, false);
        mine->orderState = 6;
        return;
    }
    // Result 2 ends the run although the target is still in chase range. Stopping first lets the
    // mine burrow where it stands.
    if (IsAtMoveTarget(mine) == 2) {
        StopMoving(mine);
        mine->orderState = 1;
    }
}

// The missile and its launcher name each other through their container
// links; the launcher also keeps the marker it paints on the target.
CUnit* LauncherOf(const CUnit* missile) {
    return missile->linkedUnit;
}

CThingy* MarkerOf(const CUnit* launcher) {
    return static_cast<CThingy*>(launcher->typeData.Pointer(kMarkerWord));
}

int16_t MissileLeftEdge() {
    // The table has four entries for each type: for type 14 the left edge is entry 56 and the top
    // edge 57.
    return int16_t(UnitTypeExtents[4 * kMissileType]);
}

int16_t MissileTopEdge() {
    return int16_t(UnitTypeExtents[4 * kMissileType + 1]);
}

void WarnOfMissile() {
    // The player number is checked before it is used as an index; without a slot, race 0 and sound
    // 127 are used. Race 2 gives sound 129.
    const uint8_t race = LocalPlayerId < PlayerSlots.size() ? PlayerSlots[LocalPlayerId].race : 0;
    PlayLocalSoundAndText(LocalPlayerId, kTextMissileWarning, uint32_t(kSoundMissileWarningFirst + race));
}

// State 4 of the flight: above the target, out of sight; it falls from
// 320 pixels above the point (or from the map's top edge) straight down.
void BeginDescent(CUnit* missile) {
    if (!TakeOrderSignal(missile, kSignalDescend))
        return;
    // Both coordinates are held at the type's own edges. A target at y 1000 gives a start at 680;
    // one at y 200 would give -120, so the top edge is used instead.
    const int16_t x = std::max<int16_t>(missile->orderTarget.x, MissileLeftEdge());
    const int16_t y =
        std::max<int16_t>(int16_t(missile->orderTarget.y - kMissileDropHeight), MissileTopEdge());
    SetUnitPosition(x, missile, y);
    // Facing, movement direction and sprite are all turned, so that the missile flies and is drawn
    // the same way.
    missile->facing = kFacingDown;
    missile->movementDirection = kFacingDown;
    if (missile->sprite)
        SetSpriteDirection(missile->sprite, kFacingDown);
    MoveToPoint(missile, missile->orderTarget.x, missile->orderTarget.y);
    // Shown only after it has been moved and turned, so it does not appear for a moment where it
    // was hidden.
    ShowUnit(missile);
    missile->orderState = 5;
}

// The guide's order ends: its card, its animation and the marker go.
void EndGuiding(CUnit* launcher) {
    // Queued before FinishOrder, which would otherwise leave the launcher with nothing to go on
    // to.
    if (!launcher->orderQueueHead)
        QueueBareOrder(UnitTypeIdleOrder[launcher->unitType], launcher, false);
    FinishOrder(launcher);
    launcher->buttonSet = launcher->unitType;
    CallService(&UnitServices::invalidateConsole);
    RunUnitAnimation(launcher, kAnimGuideEnd, false);
    if (CThingy* marker = MarkerOf(launcher); marker && marker->sprite)
        SpriteRunAnimation(*marker->sprite, kAnimMarkerEnd, false);
    // The link is dropped once the end animation has been started, so that no later call reaches
    // for a marker that may be gone.
    launcher->typeData.Pointer(kMarkerWord) = nullptr;
    KCallHook(gMissileHooks, &MissileHooks::aiSendToNearestRegion, launcher);
}

} // namespace

MissileHooks SetMissileHooks(const MissileHooks& hooks) {
    return KReplaceHooks(gMissileHooks, hooks);
}

const MissileHooks& MissileHooksInUse() {
    return gMissileHooks;
}

void OrderMissileFlight(CUnit* missile) {
    // Up to state 4 the missile depends on its launcher and dies without it. From state 5 it falls
    // on its own, which is also when OrderGuideMissile lets the launcher go. The test also covers
    // the use of the launcher in state 2.
    if (missile->orderState <= 4 && !LauncherOf(missile)) {
        KillUnit(missile);
        return;
    }
    switch (missile->orderState) {
        case 0:
            GamePlaySoundAtUnit(kSoundMissileLaunch, missile, 1, 0);
            // It keeps its x and climbs straight towards the top edge. The timer set below ends
            // the climb even if the edge is still far off.
            MoveToPoint(missile, int16_t(SpriteX(*missile)), MissileTopEdge());
            missile->mainTimer = kMissileClimbFrames;
            missile->orderState = 1;
            return;
        case 1:
            // A missile that starts near the top edge can arrive before the timer is low, so
            // arrival gives the warning too.
            if (missile->mainTimer < kMissileWarnBelow || IsAtMoveTarget(missile)) {
                WarnOfMissile();
                missile->orderState = 2;
            }
            return;
        case 2:
            if (missile->mainTimer == 0 || IsAtMoveTarget(missile)) {
                HideUnit(missile);
                // The launcher's link is set again to this missile, as OrderGuideMissile reads it
                // to follow the flight.
                LauncherOf(missile)->linkedUnit = missile;
                StopMoving(missile);
                missile->orderState = 3;
            }
            return;
        case 3:
            // The stop ordered in state 2 takes effect over time; the descent animation waits
            // until the speed is really zero.
            if (missile->currentSpeed == 0) {
                RunUnitAnimation(missile, kAnimMissileDescend, true);
                missile->orderState = 4;
            }
            return;
        case 4:
            BeginDescent(missile);
            return;
        case 5:
            if (IsWithinDistance(*missile, missile->moveTargetX, missile->moveTargetY, kMissileStrikeReach)) {
                // The missile names itself as the target, so the strike is tied to where it came
                // down.
                missile->orderTarget.unit = missile;
                RunUnitAnimation(missile, kAnimSpecial, false);
                missile->orderState = 6;
            }
            return;
        case 6:
            if (TakeOrderSignal(missile, kSignalAnimationDone)) {
                // Set before KillUnit, so that the death is already marked when it is handled.
                missile->orderFlags |= kOrderFlagQuietDeath;
                KillUnit(missile);
            }
            return;
        default:
            return;
    }
}

// The first run starts the animation and paints the marker; later runs only watch the missile. The
// launcher is freed when the missile begins its fall or is no longer linked.
void OrderGuideMissile(CUnit* launcher) {
    CUnit* missile = launcher->linkedUnit;
    if (launcher->orderState == 0) {
        if (launcher->sprite)
            SpriteRunAnimation(*launcher->sprite, kAnimGuide, true);
        // A linked missile's own target is preferred, so the marker lies where the missile will
        // come down.
        const TTARGET aim = missile ? missile->orderTarget : launcher->orderTarget;
        // The marker is stored only if it also has a sprite; otherwise the launcher's link stays
        // as it was, and the guiding goes on without it.
        if (CThingy* marker = CreateThingy(kMarkerSprite, aim.x, aim.y, launcher->owner);
            marker && marker->sprite) {
            if (launcher->sprite)
                marker->sprite->elevation = uint8_t(launcher->sprite->elevation + 1);
            RefreshSpriteVisibility(marker->sprite);
            launcher->typeData.Pointer(kMarkerWord) = marker;
        }
        launcher->orderState = 6;
        return;
    }
    // State 5 is the fall. Earlier states keep the launcher bound, and a missing missile falls
    // through to the end of the order.
    if (missile && missile->orderState != 5)
        return;
    EndGuiding(launcher);
}

// The count lives in one byte of the layer's typeData, so it can hold 0 to 255.
uint8_t MineCount(const CUnit* layer) {
    return layer->typeData.Byte(kMineCountByte);
}

void SetMineCount(CUnit* layer, uint8_t count) {
    layer->typeData.Byte(kMineCountByte) = count;
}

void OrderLayMine(CUnit* layer) {
    if (layer->orderState == 0) {
        // If the move cannot be started, the state stays 0 and the next call tries again.
        const bool moving = layer->orderTarget.unit
                                ? MoveToUnit(layer->orderTarget.unit, layer)
                                : MoveToPoint(layer, layer->orderTarget.x, layer->orderTarget.y);
        if (moving)
            layer->orderState = 1;
        return;
    }
    // False only when the move has come to some end and the move target was also replaced; either
    // of the two alone lets the layer go on.
    const bool mayGoOn = IsAtMoveTarget(layer) == 0 || !(layer->statusFlags & kUnitMoveTargetReplaced);
    // Asked again on every call, since the right to lay a mine may be lost on the way. Only the
    // answer 1 counts as yes.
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
    // Reached by a computer's layer that has arrived but is still out of reach; it gives up
    // without laying a mine.
    OrderDone(layer);
}

// States 0 to 2 wait and burrow, 3 watches for a target, 4 comes up, 5 runs and 6 goes off. A run
// that fails returns to state 1.
void OrderMineWait(CUnit* mine) {
    switch (mine->orderState) {
        case 0:
            // The weapon's cooldown serves as the timer before the first burrowing.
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
            // A hallucinated mine plays the animation but is neither burrowed nor cloaked; it
            // still goes on to watch for targets.
            if (!(mine->statusFlags & kUnitHallucination)) {
                EnterBurrowedState(mine);
                CloakUnitAtOnce(mine);
            }
            mine->orderState = 3;
            return;
        case 3: {
            // While it holds fire the mine does not search at all and stays in this state.
            CUnit* target = (mine->statusFlags & kUnitHoldingFire) ? nullptr : AcquireTarget(mine);
            if (!target)
                return;
            // Kept in the order because states 4 and 5 read it from there; both cope with its
            // being gone by then.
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
    // The energy was only checked above. It is spent once the unit exists, so a failed placement
    // costs nothing, though the order still ends.
    if (PlaceCompletedUnit(kPlacedType33, caster->owner, caster->orderTarget.x, caster->orderTarget.y)) {
        GamePlaySoundAtUnit(kSoundPlaceType33, caster, 1, 0);
        SpendEnergy(caster, cost);
    }
    OrderDone(caster);
}

// Does nothing until signal bit 0x4 arrives, then removes the unit.
void OrderRemoveAtSignal(CUnit* unit) {
    if (TakeOrderSignal(unit, kSignalBurrowDone))
        KillUnit(unit);
}
