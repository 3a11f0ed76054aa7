// The per-frame unit update: the list walks of a frame, one unit's frame, its
// timers and regeneration, its movement with its turret, its visibility and
// the selection flash of sprites.
#include "orders/UnitUpdate.h"

#include "kavel/core/KHooks.h"

#include "objects/AnimationScripts.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/MovementOps.h"
#include "orders/NoAttackFields.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/SecondaryOrders.h"
#include "orders/UnitQueries.h"
#include "pathing/FinderCells.h"
#include "pathing/Mask.h"
#include "pathing/MovementState.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>

// Advances the units of the match by one frame. UpdateAllUnits walks the dead, active, hidden and
// sight-only lists in a fixed order: active units first all move, then all have their visibility
// refreshed, and then each runs timers, orders and sprite through UpdateUnit. Before a step that
// runs orders or scripts, SetScriptUnit names the unit in the shared IscriptUnit and
// IscriptObject, and code that switches to a subunit sets its parent back. Unset hooks either skip
// their step or fall back to a plain local version. The selection circle and its flash are kept in
// the sprite's flags and counter.
SplashHitLog SplashHitRing;

namespace {

UnitUpdateHooks gHooks;

constexpr uint32_t kTypeCanLiftOff = 0x20;
constexpr uint32_t kTypeRegenerates = 0x80;
// Set on the subunit while its parent moves, so that the walk animation starts once and not on
// each frame.
constexpr uint32_t kUnitParentMoving = 0x1000000;
constexpr uint8_t kSpriteBlinkCircles = 0x06;
constexpr uint16_t kLastSelectionCircleType = 570;
constexpr uint16_t kLastBlinkCircleType = 580;
// One bit of the flash counter: the circle shows at 8 to 15 and 24 to 31 and is off at 0 to 7 and
// 16 to 23.
constexpr uint8_t kFlashShowsCircle = 0x08;
constexpr uint8_t kTurretOverlayKind = 0;
constexpr uint8_t kTurretOverlayEntry = 2;
constexpr uint8_t kDyingOrder = 0;
constexpr uint32_t kDeadUnitSightIndex = 0; // a sight of range 1
constexpr uint8_t kBurningRace = kGroupRace1;
constexpr uint8_t kRaceBits = kGroupRace0 | kGroupRace1 | kGroupRace2;

// In 1/256 points.
int32_t MaxHitPoints(const CUnit* unit) {
    return int32_t(UnitTypeHitPoints[unit->unitType]);
}

bool IsCloaked(const CUnit* unit) {
    return unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak);
}

bool IsSpriteHidden(const CSprite* sprite) {
    return sprite->spriteFlags & kSpriteHidden;
}

// Makes the unit the one whose orders and scripts run now.
void SetScriptUnit(CUnit* unit) {
    IscriptUnit = unit;
    IscriptObject = unit;
}

// Runs `step` for every unit of a list; the next unit is read before the
// step, which may move the unit to another list or release it.
template <typename Step>
void WalkTakingNextBefore(UnitList list, Step step) {
    for (CUnit* unit = list.head; unit;) {
        CUnit* const next = unit->Next();
        step(unit);
        unit = next;
    }
}

// The same, reading the next unit after the step.
template <typename Step>
void WalkTakingNextAfter(UnitList list, Step step) {
    // Fit for steps that leave the unit in its list, because the link is followed after the step.
    // A unit that a step links in behind the current one is visited in the same walk.
    for (CUnit* unit = list.head; unit; unit = unit->Next())
        step(unit);
}

bool SelectionCannotAct() {
    if (gHooks.selectionCannotAct)
        return gHooks.selectionCannotAct();
    // Null entries are skipped, and an empty selection counts as unable to act, since no unit in
    // it passes the test.
    return std::none_of(CurrentSelection.begin(), CurrentSelection.end(),
                        [](const CUnit* unit) { return unit && !IsUnitDisabled(unit); });
}

// Nothing of the local selection can act: the interface leaves building
// placement and target selection.
void LeaveModesOfIdleSelection() {
    if (!SelectionCannotAct())
        return;
    const UnitServices& services = Services();
    // Both placement services must be there: one to ask, one to cancel.
    if (services.placementActive && services.placementActive() && services.cancelPlacement)
        services.cancelPlacement();
    if (OrderTargeting.active)
        EndOrderTargeting();
}

// Spreads the phases of a timer over the units of the active list in list order.
void Restagger(uint32_t& countdown, uint32_t reload, uint8_t phases, uint8_t CUnit::*timer) {
    // The countdown must be at least 1 on entry: 1 reaches zero and spreads the timers now, while
    // 0 would wrap to the largest value.
    if (--countdown != 0)
        return;
    // With 3 phases the units get 0, 1, 2, 0, 1 and so on, so their timers run out on different
    // frames and the work is shared out.
    uint8_t phase = 0;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        unit->*timer = phase;
        phase = uint8_t((phase + 1) % phases);
    }
    countdown = reload;
}

void RemoveBlinkCircle(CSprite& sprite) {
    if (CImage* image = FindImageInRange(sprite, kBlinkCircleImageType, kLastBlinkCircleType))
        FreeCircleImage(image);
}

void StepDeadUnitWithSight(CUnit* unit) {
    SetScriptUnit(unit);
    StepDeadUnit(unit);
    // StepDeadUnit may have given the sprite back, and both sight and visibility need it.
    if (!unit->sprite)
        return;
    // A dead unit of a human player keeps giving sight on the refresh frames.
    if (TileRefreshDue && unit->owner < kPlayerSlotCount && PlayerSlots[unit->owner].type == kSlotHuman) {
        // The shared masks are read for owners 0 to 7; a higher owner gets an empty mask.
        const uint32_t mask = unit->owner < 8 ? SharedVisionMask[unit->owner] : 0;
        ApplySight(kDeadUnitSightIndex, mask, unit->sprite->x, unit->sprite->y,
                   unit->statusFlags & kUnitAirborne);
    }
    RefreshUnitVisibility(unit);
}

void RefreshVisibilityAndDetection(CUnit* unit) {
    RefreshUnitVisibility(unit);
    if (!IsCloaked(unit))
        return;
    // Cleared on each frame for a cloaked unit, before the timer can end the step.
    unit->cloakHold = 0;
    // Detection runs when the timer is found at zero. After a reload to N the next N frames count
    // it down and the one after detects, unless Restagger sets another phase in between.
    if (unit->detectionTimer != 0) {
        --unit->detectionTimer;
        return;
    }
    if (gHooks.updateDetection)
        gHooks.updateDetection(unit);
    unit->detectionTimer = kDetectionTimerPhases;
}

void UpdateHiddenListUnit(CUnit* unit) {
    if (IsCloaked(unit))
        unit->cloakHold = 0;
    SetScriptUnit(unit);
    UpdateHiddenUnit(unit);
}

// Clears the slot it moves to before new hits are written there; the other slots keep their hits
// until the ring comes round to them.
void AdvanceSplashHitRing() {
    SplashHitRing.slot = (SplashHitRing.slot + 1) % kSplashHitSlots;
    for (SplashHit& pair : SplashHitRing.pairs[SplashHitRing.slot])
        pair = SplashHit{};
}

void RegenerateShields(CUnit* unit) {
    if (!UnitTypeHasShields[unit->unitType])
        return;
    // Shields are held in 1/256 points and the table in whole ones: 40 points make a maximum of
    // 10240.
    const int32_t maximum = int32_t(UnitTypeShields[unit->unitType]) * 256;
    if (unit->shields == maximum)
        return;
    // The cap makes the last step land exactly on the maximum, which the equality test above
    // relies on to stop.
    unit->shields = std::min(maximum, unit->shields + kShieldRegeneration);
    if (unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected))
        RedrawHealthBar(*unit->sprite);
}

void SetHitPoints(CUnit* unit, int32_t hitPoints) {
    if (gHooks.setUnitHitPoints) {
        gHooks.setUnitHitPoints(unit, hitPoints);
        return;
    }
    // Without the hook the value is held to the type's maximum, so a caller may add a full step
    // without checking.
    unit->hitPoints = std::min(hitPoints, MaxHitPoints(unit));
}

void RegenerateHitPoints(CUnit* unit) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeRegenerates))
        return;
    // A unit at zero or below is not brought back. The test is for unequal, so hit points above
    // the maximum also reach SetHitPoints, whose local version brings them down to it.
    if (unit->hitPoints > 0 && unit->hitPoints != MaxHitPoints(unit))
        SetHitPoints(unit, unit->hitPoints + kHitPointRegeneration);
}

void Burn(CUnit* unit) {
    if (gHooks.damageUnit) {
        // The damage is put down to the player who last hurt the unit.
        gHooks.damageUnit(unit, kBurnDamage, unit->lastDamagePlayer);
        return;
    }
    unit->hitPoints -= kBurnDamage;
    if (unit->hitPoints <= 0) {
        unit->hitPoints = 0;
        KillUnit(unit);
    }
}

// Buildings of the second race burn down below a third of their hit points.
void BurnLowBuilding(CUnit* unit) {
    // The race bits must equal this one race; a type that carries a second race bit does not burn.
    if ((UnitTypeGroupFlags[unit->unitType] & kRaceBits) != kBurningRace)
        return;
    // A building in the air lacks the grounded flag, so the type's lift-off flag lets it burn
    // there too.
    if (!(unit->statusFlags & kUnitGroundedBuilding) && !(UnitTypeFlags[unit->unitType] & kTypeCanLiftOff))
        return;
    if (IsHealthLow(unit))
        Burn(unit);
}

// Branch-free: most timers of a frame stand at zero while others run, a mix
// no predictor follows.
void CountDown(uint8_t& timer) {
    // Subtracts 1 from a running timer and 0 from a finished one: 5 becomes 4, and 0 stays 0
    // instead of wrapping to 255.
    timer = uint8_t(timer - (timer != 0));
}

void PlayOnImages(CSprite* sprite, uint8_t animation) {
    for (CImage* image = sprite->firstImage; image; image = image->next)
        ImageSetAnimation(*image, animation);
}

// The turret goes where its parent is, turns with it and walks while it walks.
void CarrySubunit(CUnit* unit, uint8_t oldDirection) {
    CUnit* subunit = unit->subunit;
    // The turn is a difference modulo 256: from 250 to 5 it is 11, a small turn across zero and
    // not one of 245 backwards.
    TurnSubunitWithParent(subunit, uint8_t(unit->movementDirection - oldDirection));
    // Stays at 0, 0 when the parent has no image to ask.
    OverlayPoint turret{};
    if (unit->sprite && unit->sprite->primaryImage)
        turret = GetOverlayOffset(*unit->sprite->primaryImage, kTurretOverlayKind, kTurretOverlayEntry);
    // The exact position in 1/256 pixels is copied and the pixel position derived from it: 25728
    // gives 100.
    subunit->exactX = unit->exactX;
    subunit->exactY = unit->exactY;
    subunit->x = int16_t(subunit->exactX >> 8);
    subunit->y = int16_t(subunit->exactY >> 8);
    CSprite* sprite = subunit->sprite;
    if (sprite) {
        // The sprite stands at the parent's own position; the turret's offset goes into its image,
        // so the unit position of the two stays the same.
        MoveSprite(*sprite, subunit->x, subunit->y);
        if (sprite->primaryImage)
            SetImageOffsets(*sprite->primaryImage, turret.x, turret.y);
    }
    SetScriptUnit(subunit);
    const bool animates = !(subunit->movementFlags & kFlingyNoAnimations) && sprite;
    if (unit->movementFlags & kFlingyMoving) {
        if (!(subunit->statusFlags & kUnitParentMoving)) {
            subunit->statusFlags |= kUnitParentMoving;
            if (animates)
                PlayOnImages(sprite, kAnimWalk);
        }
    } else if (subunit->statusFlags & kUnitParentMoving) {
        // The bit is cleared even when no animation can be played, otherwise the next start of the
        // parent would not be noticed.
        subunit->statusFlags &= ~kUnitParentMoving;
        if ((unit->statusFlags & kUnitFullMovement) && animates)
            PlayOnImages(sprite, kAnimWalkToIdle);
    }
    // Goes back into the function that called this one; it ends there because a subunit carries no
    // subunit of its own.
    UpdateUnitMovement(subunit);
    SetScriptUnit(unit);
}

} // namespace

uint8_t RelationColour(uint8_t player) {
    // Tested before the alliance table, so the result for the own player does not depend on its
    // entries.
    if (player == LocalPlayerId)
        return kRelationSelf;
    // Both ids are checked before they index the table; an id outside it counts as an enemy. The
    // row read is the local player's, so its own alliance setting decides.
    const bool allied =
        LocalPlayerId < kPlayerCount && player < kPlayerCount && AllianceTable[LocalPlayerId][player];
    return allied ? kRelationAlly : kRelationEnemy;
}

// The walk installed as the match's selection flash. It takes the relation colour directly,
// whereas UpdateUnit asks CircleColour, which a hook can replace. Subunits and hidden sprites are
// left out.
void TickActiveUnitFlashes() {
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!IsSubunit(unit) && unit->sprite && !IsSpriteHidden(unit->sprite))
            TickSpriteFlash(unit->sprite, RelationColour(unit->owner));
    }
}

UnitUpdateHooks SetUnitUpdateHooks(const UnitUpdateHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const UnitUpdateHooks& UnitUpdateHooksInUse() {
    return gHooks;
}

void InstallUnitUpdate() {
    // The match and movement hooks are read, changed and set back, so their other entries survive.
    // The thingy hooks start from their defaults instead.
    MatchHooks match = MatchHooksInUse();
    match.tickSelectionFlash = TickActiveUnitFlashes;
    SetMatchHooks(match);
    ThingyHooks thingies;
    thingies.tickSpriteFlash = TickSpriteFlash;
    thingies.removeSelectionCircle = RemoveSelectionCircle;
    thingies.relationColour = CircleColour;
    SetThingyHooks(thingies);
    // A dead unit whose sprite is hidden gives the sprite back at once; a
    // selected unit's bar shows its regeneration.
    MovementOpsHooks movement = MovementOpsHooksInUse();
    movement.freeSprite = FreeSprite;
    movement.redrawHealthBar = [](CSprite* sprite) { RedrawHealthBar(*sprite); };
    SetMovementOpsHooks(movement);
    SplashHitRing = SplashHitLog{};
}

void UpdateAllUnits() {
    // The target searches of the orders skip places without enemies.
    GatherFinderCellOwners();
    // Runs before any unit has moved in this frame.
    if (gHooks.aiBeginUnitFrame)
        gHooks.aiBeginUnitFrame();
    LeaveModesOfIdleSelection();
    Restagger(OrderTimerSpreadCountdown, kOrderTimerRestaggerFrames, kOrderTimerPhases,
              &CUnit::orderTickTimer);
    Restagger(DetectionTimerSpreadCountdown, kDetectionRestaggerFrames, kDetectionTimerPhases,
              &CUnit::detectionTimer);
    UpdateNoAttackFields();
    // The movement step re-applies sight on the frames of the full refresh.
    FullSightRefresh = TileRefreshDue ? 1 : 0;
    // Dead units go first, and the next one is read beforehand since a step can release its unit.
    WalkTakingNextBefore(DeadUnitList(), StepDeadUnitWithSight);
    // All active units move before any order runs, so the orders of this frame see the others at
    // their new places.
    WalkTakingNextAfter(ActiveUnitList(), [](CUnit* unit) {
        SetScriptUnit(unit);
        UpdateUnitMovement(unit);
    });
    if (TileRefreshDue)
        WalkTakingNextBefore(SightOnlyUnitList(), [](CUnit* unit) { ApplyUnitSight(unit); });
    // Comes after the movement and sight walks, so visibility is judged from the sight applied in
    // this frame.
    WalkTakingNextAfter(ActiveUnitList(), RefreshVisibilityAndDetection);
    // Orders and timers can kill the unit or move it to another list, hence the next one is taken
    // first.
    WalkTakingNextBefore(ActiveUnitList(), [](CUnit* unit) {
        SetScriptUnit(unit);
        UpdateUnit(unit);
    });
    WalkTakingNextBefore(HiddenUnitList(), UpdateHiddenListUnit);
    if (gHooks.drainCloakEnergy)
        gHooks.drainCloakEnergy();
    if (gHooks.updatePowerFields)
        gHooks.updatePowerFields();
    // The ring moves on after the active and hidden units have acted; the sight-only units below
    // already run with the new slot and a count of zero.
    AdvanceSplashHitRing();
    SplashHitRing.count = 0;
    WalkTakingNextBefore(SightOnlyUnitList(), [](CUnit* unit) {
        SetScriptUnit(unit);
        UpdateUnit(unit);
    });
    // Leaves no unit named as running once the frame is over.
    SetScriptUnit(nullptr);
    // Ends what GatherFinderCellOwners began; the cell owners hold for the searches of this frame.
    DropFinderCellOwners();
}

void UpdateUnit(CUnit* unit) {
    const bool subunit = IsSubunit(unit);
    // Only a flashing sprite has a flash to step: the circle's colour is
    // worked out for those alone.
    if (!subunit && unit->sprite && unit->sprite->flashCounter != 0 && !IsSpriteHidden(unit->sprite))
        TickSpriteFlash(unit->sprite, CircleColour(unit->owner));
    // Timers come before the orders, so a cooldown that reaches zero here is already over for the
    // order of the same frame.
    UpdateUnitTimers(unit);
    DispatchOrder(unit);
    RunSecondaryOrder(unit);
    // A subunit's own subunit field leads back to its parent, so without the second test the two
    // would call each other without end.
    if (unit->subunit && !subunit) {
        SetScriptUnit(unit->subunit);
        UpdateUnit(unit->subunit);
        SetScriptUnit(unit);
    }
    // The sprite steps after the orders, so an animation they set is already in place.
    UpdateUnitSprite(unit);
}

void UpdateUnitSprite(CUnit* unit) {
    if (!unit->sprite)
        return;
    UpdateSprite(*unit->sprite);
    // A sprite without images has ended in UpdateSprite; dropping the pointer keeps later steps,
    // which test it, away from it.
    if (!unit->sprite->firstImage)
        unit->sprite = nullptr;
}

// Runs in three stages: cooldowns and shields for all units, status effects except for hidden
// unfinished ones, and regeneration, energy, life time and burning for completed units.
void UpdateUnitTimers(CUnit* unit) {
    CountDown(unit->mainTimer);
    CountDown(unit->groundCooldown);
    CountDown(unit->airCooldown);
    CountDown(unit->spellCooldown);
    RegenerateShields(unit);
    // For these two types the order timer is held at zero while the ground weapon is ready,
    // whatever phase Restagger gave it.
    if ((unit->unitType == 37 || unit->unitType == 54) && unit->groundCooldown == 0)
        unit->orderTickTimer = 0;
    unit->beingHealed = 0;
    const bool completed = unit->statusFlags & kUnitCompleted;
    if (!completed && unit->sprite && IsSpriteHidden(unit->sprite))
        return;
    // The effects run on every eighth call: the counter goes from 0 to 7 without them, and the
    // next step resets it and calls the hook.
    if (++unit->effectCycle > 7) {
        unit->effectCycle = 0;
        if (gHooks.updateStatusEffects)
            gHooks.updateStatusEffects(unit);
    }
    if (!completed)
        return;
    RegenerateHitPoints(unit);
    StepUnitEnergy(unit);
    CountDown(unit->moveRetryTimer);
    // A life timer of 0 means no limit. One at 1 runs out now, and the return keeps the killed
    // unit from burning as well.
    if (unit->lifeTimer != 0 && --unit->lifeTimer == 0) {
        KillUnit(unit);
        return;
    }
    BurnLowBuilding(unit);
}

void UpdateUnitMovement(CUnit* unit) {
    // Read before RunMovementState turns the unit; CarrySubunit needs the old direction to work
    // out how far the turret turns with it.
    const uint8_t oldDirection = unit->movementDirection;
    RunMovementState(unit);
    // The flag is shared by all units and is tested right after this unit's movement step, before
    // another unit can change it.
    if (UnitSightDirty)
        ApplyUnitSight(unit);
    if ((unit->statusFlags & kUnitCompleted) && unit->subunit && !IsSubunit(unit))
        CarrySubunit(unit, oldDirection);
}

void RefreshUnitVisibility(CUnit* unit) {
    CSprite* sprite = unit->sprite;
    if (!sprite)
        return;
    // The table holds width and height in pairs: type 10 has them at 20 and 21.
    const int32_t width = UnitTypePlacementBox[2 * unit->unitType];
    const int32_t height = UnitTypePlacementBox[2 * unit->unitType + 1];
    const bool lostSight = RefreshSpriteVisibilityBox(height, width, sprite);
    // Done before the early return, so the turret follows its parent's visibility on each refresh
    // and not just when sight is lost.
    if (unit->subunit && unit->subunit->sprite && !IsSpriteHidden(unit->subunit->sprite))
        SetSpriteVisibility(*unit->subunit->sprite, sprite->visibility);
    if (!lostSight)
        return;
    // From here on the local player has lost sight of the unit, so selection, circle and blinking
    // end.
    if (sprite->spriteFlags & kSpriteSelected)
        DeselectUnit(unit);
    RemoveSelectionCircle(sprite);
    if (sprite->spriteFlags & kSpriteBlinkCircles) {
        sprite->spriteFlags &= uint8_t(~kSpriteBlinkCircles);
        RemoveBlinkCircle(*sprite);
    }
    // A building in the last state of dying leaves no thingy behind; otherwise one made from the
    // sprite stays on the map in its place.
    const bool dyingLastState = unit->orderId == kDyingOrder && unit->orderState == 1;
    if (((unit->statusFlags & kUnitGroundedBuilding) || IsUnitType203To213(unit)) && !dyingLastState)
        CreateThingyFromSprite(unit->unitType, *sprite);
}

// Worked through from 17: the counter goes to 16 and the circle is off, from 15 to 8 it is on,
// from 7 to 1 off, and at 0 it is left as the selection wants it.
void TickSpriteFlash(CSprite* sprite, uint8_t colour) {
    if (sprite->flashCounter == 0)
        return;
    --sprite->flashCounter;
    // Out of the local player's sight the flash ends at once and falls through to the final state
    // below.
    if (!(sprite->visibility & LocalVisionMask))
        sprite->flashCounter = 0;
    if (sprite->flashCounter & kFlashShowsCircle) {
        ShowSelectionCircle(*sprite, colour);
        return;
    }
    if (sprite->flashCounter != 0) {
        RemoveSelectionCircle(sprite);
        return;
    }
    if (sprite->spriteFlags & kSpriteSelected)
        ShowSelectionCircle(*sprite, colour);
    else
        RemoveSelectionCircle(sprite);
}

uint8_t CircleColour(uint8_t player) {
    // The hook may replace the colours; without it they follow the relation to the local player.
    return gHooks.selectionCircleColour ? gHooks.selectionCircleColour(player) : RelationColour(player);
}

void ShowSelectionCircle(CSprite& sprite, uint8_t colour) {
    // A circle already shown keeps its colour; to change it, call RemoveSelectionCircle first.
    if (sprite.spriteFlags & kSpriteCircleShown)
        return;
    // The flag is set only when an image was really added, so a failed attempt can be repeated on
    // a later call.
    if (AddCircleImage(sprite, colour, kSelectionCircleImageType))
        sprite.spriteFlags |= kSpriteCircleShown;
}

void RemoveSelectionCircle(CSprite* sprite) {
    // Cleared even when no image is found, so flag and images agree afterwards and the circle can
    // be shown again.
    sprite->spriteFlags &= uint8_t(~kSpriteCircleShown);
    if (CImage* image = FindImageInRange(*sprite, kSelectionCircleImageType, kLastSelectionCircleType))
        FreeCircleImage(image);
}
