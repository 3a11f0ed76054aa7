// Status effects, their overlays and countdown, and the cloak list.
#include "orders/StatusEffects.h"

#include "objects/UnitTableSave.h"

#include "kavel/core/KHooks.h"
#include "objects/CBullet.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/AreaEffects.h"
#include "orders/CombatHooks.h"
#include "orders/Damage.h"
#include "orders/Harvesting.h"
#include "orders/MoveTargets.h"
#include "orders/NoAttackFields.h"
#include "orders/OrderQueue.h"
#include "orders/Research.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitUpdate.h"
#include "orders/Weapons.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// Replaced as a whole by SetStatusEffectHooks. AttachPlayerMarker reads it and tests the callback
// for null, so the hooks may stay unset.
StatusEffectHooks gHooks;

constexpr uint32_t kTypeOrganic = 0x10000;
constexpr uint8_t kAnimationEnd = 1;
// Order tick delay that EndEffectOverlays sets whenever a lock, stun or freeze ends.
constexpr uint8_t kOrderTimerAfterDisable = 15;
// Half side of the box AuraTick searches. It is wider than kAuraReach on purpose: the box only
// gathers candidates, and AuraHurt then applies the exact range of 32.
constexpr int32_t kAuraSquare = 160;
constexpr int32_t kAuraReach = 32;
// The area constants are half sides: 64 covers x - 64 to x + 64, and the two 48s cover 96 across.
constexpr int32_t kSlowAreaHalf = 64;
constexpr int32_t kFreezeAreaHalf = 48;
constexpr int32_t kStunAreaHalf = 48;
// Hit points are counted in 256ths, as the weapon damage scaled by 256 below shows, so this cost
// is 10 whole points.
constexpr int32_t kBoostCost = 2560;
constexpr uint16_t kSoundBoostLow = 278;
constexpr uint16_t kSoundBoostHigh = 279;
constexpr uint16_t kSoundMarker = 1019;
constexpr uint16_t kSoundSightMarker = 921;
constexpr uint16_t kSoundAura = 351;
constexpr uint16_t kSoundPurge = 998;
constexpr uint16_t kSoundStunArea = 1064;
constexpr uint16_t kSoundCloak = 273;
constexpr uint16_t kSoundDecloak = 274;
constexpr uint16_t kSpriteSlowArea = 364;
constexpr uint16_t kSpriteFreezeArea = 361;
constexpr uint16_t kSpriteStunArea = 514;
constexpr uint8_t kElevationSlowArea = 19;
// Also the elevation of the stun area's sprite.
constexpr uint8_t kElevationFreezeArea = 17;
constexpr uint16_t kSpawnType = 40;
constexpr uint16_t kSpawnLife = 1800;
constexpr uint16_t kSpawnHallucinationLife = 1350;
constexpr uint16_t kWebType = 202;
constexpr uint16_t kWebLife = 900;
constexpr uint8_t kWebElevation = 11;
constexpr uint8_t kWebOwner = 11;
constexpr uint32_t kNoCollisionStatus = 0x200000;
constexpr uint16_t kKillEnergy = 12800;
constexpr uint8_t kRandomBoostSound = 31; // the id the speed boost's sound pick draws with
// A saved generation must fit in this many bits, so RestoreCloakListHead refuses 32 and above.
constexpr uint32_t kSavedIdGenerationBits = 5;

// Gives 0, 1 or 2, which is added to an overlay's base image id. That is why the lock, stun,
// freeze, pool, aura, slow and drain overlays are removed as ranges of base to base + 2. Class 1
// wins when both flags are set, and a type outside the table counts as 0.
uint16_t SizeClassOfType(uint16_t type) {
    const uint32_t flags = type < kUnitTypeCount ? UnitTypeFlags[type] : 0;
    return (flags & kTypeFlagClass1) ? 1 : (flags & kTypeFlagClass2) ? 2 : 0;
}

bool IsBurrowed(const CUnit* unit) {
    return unit->statusFlags & kUnitBurrowed;
}

bool IsBuilding(const CUnit* unit) {
    return UnitTypeFlags[unit->unitType] & kTypeBuilding;
}

bool IsHallucination(const CUnit* unit) {
    return unit->statusFlags & kUnitHallucination;
}

// The sprite effect overlays go on: the turret's when the unit has one.
CSprite* OverlaySprite(CUnit* unit) {
    if (unit->subunit && unit->subunit->sprite)
        return unit->subunit->sprite;
    return unit->sprite;
}

// The image id is the base plus the size class: base 100 on a unit of class 2 gives image 102.
// Nothing checks for an overlay already there, so callers that must not stack one test their timer
// first.
void AddOverlay(CUnit* unit, uint16_t base) {
    if (CSprite* sprite = OverlaySprite(unit))
        SpriteAddImageFirst(*sprite, uint16_t(base + OverlaySizeClass(unit)), 0, 0, 0);
}

// Frees every image of the ids first..last on the unit's and its turret's sprites.
void RemoveOverlays(CUnit* unit, uint16_t first, uint16_t last) {
    // Both sprites are searched because OverlaySprite picks the turret's sprite only while there
    // is one; an overlay may sit on either.
    for (CSprite* sprite : {unit->sprite, unit->subunit ? unit->subunit->sprite : nullptr}) {
        if (!sprite)
            continue;
        // The search starts again from the sprite after each free, as a freed image can't be used
        // to reach the next one.
        for (CImage* image = FindImageInRange(*sprite, first, last); image;
             image = FindImageInRange(*sprite, first, last))
            FreeImage(image);
    }
}

// Plays the end animation of the overlays of those ids; their scripts free them.
void EndOverlayAnimations(CUnit* unit, uint16_t first, uint16_t last) {
    for (CSprite* sprite : {unit->sprite, unit->subunit ? unit->subunit->sprite : nullptr}) {
        if (!sprite)
            continue;
        for (CImage* image = sprite->firstImage; image; image = image->next) {
            if (image->imageType >= first && image->imageType <= last)
                ImageSetAnimation(*image, kAnimationEnd);
        }
    }
}

bool HasOverlay(CUnit* unit, uint16_t imageType) {
    for (CSprite* sprite : {unit->sprite, unit->subunit ? unit->subunit->sprite : nullptr}) {
        if (sprite && FindImageInRange(*sprite, imageType, imageType))
            return true;
    }
    return false;
}

void RefreshSpeed(CUnit* unit) {
    UpdateUnitSpeed(unit);
}

void MarkConsole() {
    RequestConsoleRefresh();
}

// Lock, freeze and stun can overlap, so a unit is usable again only when all three timers are zero
// and its own disabled flag is clear. The End functions must therefore clear their timer before
// they ask this.
bool CanActAgain(const CUnit* unit) {
    return !(unit->statusFlags & kUnitDisabled) && !unit->disableTimer && !unit->freezeTimer &&
           !unit->disableTimer2;
}

// Undoes the empty button set from DisableUnitForEffect, but only when the last disabling effect
// has gone. With a lock and a stun both running, the end of the lock changes nothing here.
void RestoreButtons(CUnit* unit) {
    if (CanActAgain(unit)) {
        SetUnitButtonSet(unit, unit->unitType);
        MarkConsole();
    }
}

// Common tail of EndLock, EndStun and EndFreeze. The effect's own overlay ends in either case,
// while the turret and the worker resume only if no other disabling effect still holds the unit.
void EndEffectOverlays(uint16_t first, CUnit* unit, uint16_t last) {
    EndOverlayAnimations(unit, first, last);
    if (CanActAgain(unit)) {
        if (CUnit* turret = unit->subunit) {
            // DisableUnitForEffect set this flag on the turret, and the idle order gives the
            // turret something to do again.
            turret->statusFlags &= ~kUnitDisabled;
            IssueImmediateOrder(turret, UnitTypeIdleOrder[turret->unitType]);
        }
        if (UnitTypeFlags[unit->unitType] & kTypeWorker)
            RetryWaitingGatherer(unit);
    }
    // Set even when another effect still holds the unit.
    unit->orderTickTimer = kOrderTimerAfterDisable;
}

// Keeps the longer of the time left and the new duration, so a weaker repeat never shortens an
// effect: 40 left and 30 new stays 40, while 60 new gives 60.
uint8_t SaturatingMax(uint8_t current, uint8_t duration) {
    return std::max(current, duration);
}

void PlayAt(uint16_t sound, CUnit* unit) {
    GamePlaySoundAtUnit(sound, unit, 1, 0);
}

// The timer is cleared before the speed refresh so that the speed is worked out for a unit that is
// no longer slowed.
void EndSlow(CUnit* unit) {
    unit->slowTimer = 0;
    RemoveOverlays(unit, kOverlaySlow, kOverlaySlow + 2);
    RefreshSpeed(unit);
}

void EndDrain(CUnit* unit) {
    unit->effectTimer2 = 0;
    RemoveOverlays(unit, kOverlayDrain, kOverlayDrain + 2);
}

// Besides the timer and overlay, this drops the source pointer and the player, so no later step
// credits damage to an old caster.
void EndAura(CUnit* unit) {
    unit->effectTimer = 0;
    RemoveOverlays(unit, kOverlayAura, kOverlayAura + 2);
    unit->effectSource = nullptr;
    unit->effectPlayer = kNoAuraPlayer;
}

// The acid overlay shown for the current count, replacing any other.
void ShowAcidOverlay(CUnit* unit) {
    const uint16_t wanted = AcidOverlayImage(unit);
    if (HasOverlay(unit, wanted))
        return;
    RemoveOverlays(unit, kOverlayAcid, kOverlayAcidLast);
    if (CSprite* sprite = OverlaySprite(unit))
        SpriteAddImageFirst(*sprite, wanted, 0, 0, 0);
}

// Edges are computed in 32 bits and then clamped to 16, so a point near the limit can't wrap
// round: x = 32750 with r = 64 gives 32814, stored as 32767. Negative edges are kept.
UnitRect SquareAround(int32_t x, int32_t y, int32_t r) {
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    return {clamp16(x - r), clamp16(y - r), clamp16(x + r), clamp16(y + r)};
}

// Also cuts the square to the map. The right and bottom edges stop at the last pixel, so a map
// 4096 wide gives at most 4095.
UnitRect SquareInsideMap(int32_t x, int32_t y, int32_t r) {
    UnitRect rect = SquareAround(x, y, r);
    rect.left = std::max<int16_t>(rect.left, 0);
    rect.top = std::max<int16_t>(rect.top, 0);
    rect.right = int16_t(std::min<int32_t>(rect.right, int32_t(MapPixelWidth) - 1));
    rect.bottom = int16_t(std::min<int32_t>(rect.bottom, int32_t(MapPixelHeight) - 1));
    return rect;
}

// The units whose box meets the rectangle.
template <typename Visit>
void ForUnitsInBox(const UnitRect& rect, Visit visit) {
    ForEachUnitFound(FindUnitInBox, rect, visit);
}

// The filter shared by the slow, freeze and stun areas: it spares the caster, buildings, and
// untargetable or burrowed units. BurnEnergyArea and DrainAreaUnit have their own rules.
bool SparedByArea(const CUnit* unit, const CUnit* except) {
    return unit == except || IsBuilding(unit) || (unit->statusFlags & (kUnitUntargetable | kUnitBurrowed));
}

void CountDeathFor(uint8_t player, CUnit* unit) {
    if (const auto count = CombatHooksInUse().countUnitDeath)
        count(player, unit);
}

// Counts stop at 255. A caster of type 73 also passes the kill to the unit its type data points
// at, if there is one, with the same limit.
void CreditKillTo(CUnit* caster) {
    if (caster->killCount < 255)
        ++caster->killCount;
    if (caster->unitType == 73) {
        if (auto* parent = static_cast<CUnit*>(caster->typeData.Pointer(1));
            parent && parent->killCount < 255)
            ++parent->killCount;
    }
}

// Sets a limit or shortens one, but never extends it; zero means no limit yet. With life 1800, a
// timer of 0 becomes 1800, 2000 becomes 1800, and 600 stays.
void GiveLifeTimer(CUnit* unit, uint16_t life) {
    if (unit->lifeTimer == 0 || unit->lifeTimer > life)
        unit->lifeTimer = life;
}

// A failed creation is reported to the caster's owner. The life timer and the handover to a
// computer player happen only after the creation has been completed, so a unit that fails there
// gets neither.
void SpawnOne(CUnit* caster, int32_t x, int32_t y) {
    CUnit* unit = CreateUnit(kSpawnType, int16_t(x), int16_t(y), caster->owner);
    if (!unit) {
        ReportUnitError(caster->owner);
        return;
    }
    if (!CompleteUnitCreation(unit))
        return;
    GiveLifeTimer(unit, IsHallucination(unit) ? kSpawnHallucinationLife : kSpawnLife);
    if (caster->aiRecord)
        CallService(&UnitServices::aiTakeNewUnit, unit, caster);
}

// One step of aura damage from the carrier to one victim, which may be the carrier itself. The
// kill belongs to the stored source and player, not to the carrier.
void AuraHurt(CUnit* carrier, CUnit* victim) {
    const uint32_t flags = UnitTypeFlags[victim->unitType];
    if (!(flags & kTypeOrganic) || (flags & kTypeBuilding) || victim->unitType == 35 ||
        victim->unitType == 36 || victim->unitType == 97)
        return;
    // Burrowing shelters a unit from other carriers but not from the aura it carries itself.
    if (victim != carrier && IsBurrowed(victim))
        return;
    // Units carried together are hurt without a distance test; AuraTick has already matched their
    // transport.
    const bool carried = carrier->statusFlags & kUnitCarried;
    if (!carried && !UnitWithinRange(carrier, kAuraReach, victim))
        return;
    // The weapon's damage is spread over its cooldown, which is also the length BeginAura gives
    // the timer. Damage 100 with cooldown 50 gives 25600 / 50 = 512 a step, or 25600 after 50
    // steps. The minimum of 1 prevents a division by zero.
    const int32_t cooldown = std::max<int32_t>(WeaponCooldown[kAuraWeapon], 1);
    const int32_t damage = int32_t(WeaponDamage[kAuraWeapon]) * 256 / cooldown;
    WeaponDamageUnit(damage, victim, kAuraWeapon, 1, 0, carrier->effectSource, carrier->effectPlayer);
}

// Each stack has its own timer, and the count drops by one as each runs out. The overlay then
// follows the new count, or goes when no stack is left.
void CountDownAcid(CUnit* unit) {
    if (unit->sporeCount == 0)
        return;
    for (uint8_t& timer : unit->sporeTimers) {
        if (timer == 0)
            continue;
        if (--timer == 0 && unit->sporeCount > 0)
            --unit->sporeCount;
    }
    if (unit->sporeCount == 0)
        RemoveOverlays(unit, kOverlayAcid, kOverlayAcidLast);
    else
        ShowAcidOverlay(unit);
}

void DrainStep(CUnit* unit) {
    if (unit->statusFlags & kUnitUntargetable)
        return;
    // Damage is in 256ths and split over 76 steps: a weapon damage of 76 would give 256 a step.
    // The comparison is strict, so a unit with exactly 256 hit points left would not be hurt.
    const int32_t d = int32_t(WeaponDamage[kDrainWeapon]) * 256 / 76;
    if (d < unit->hitPoints)
        DamageUnit(d, unit, nullptr, -1, true); // the drain never kills
}

// One step of every timed effect on a unit. The pattern "timer && --timer == 0" is true only on
// the step that goes from 1 to 0, so an end function runs once and an idle timer never wraps below
// zero.
void RunEffectStep(CUnit* unit) {
    if (unit->freezeTimer && --unit->freezeTimer == 0)
        EndFreeze(unit);
    if (unit->speedBoostTimer && --unit->speedBoostTimer == 0)
        RefreshSpeed(unit);
    if (unit->slowTimer && --unit->slowTimer == 0)
        EndSlow(unit);
    // Passing the whole remaining amount empties the pool, so expiry goes through the same cleanup
    // as a pool broken by damage.
    if (unit->absorbTimer && --unit->absorbTimer == 0)
        ReduceAbsorbPool(unit, unit->absorbAmount);
    // The aura still hurts on its last step: a timer of 3 gives three ticks. EndAura has to come
    // after the tick, because it clears the source and player that the damage is credited to.
    if (unit->effectTimer) {
        --unit->effectTimer;
        AuraTick(unit);
        if (unit->effectTimer == 0)
            EndAura(unit);
    }
    if (unit->disableTimer && --unit->disableTimer == 0)
        EndLock(unit);
    if (unit->disableTimer2 && --unit->disableTimer2 == 0)
        EndStun(unit);
    // Same order as the aura: count down, hurt, then remove the overlay on the last step.
    if (unit->effectTimer2) {
        --unit->effectTimer2;
        DrainStep(unit);
        if (unit->effectTimer2 == 0)
            RemoveOverlays(unit, kOverlayDrain, kOverlayDrain + 2);
    }
    // Only counted down here; its end triggers nothing in this step.
    if (unit->effectTimer3)
        --unit->effectTimer3;
    CountDownAcid(unit);
}

// Settles one unit of the cloak list and tells whether its state changed, so that RefreshCloakList
// redraws the console once for the whole list. A unit that leaves the list is decloaked; one that
// stays is cloaked if it isn't yet.
bool CloakListVisit(CUnit* unit) {
    if (RemoveFromCloakList(unit)) {
        DecloakUnit(unit, kSoundDecloak);
        return true;
    }
    bool changed = false;
    // A unit running its own cloaking order, with a cloakHold of exactly 1, loses the mark of
    // being cloaked by a field.
    if (!IsBurrowed(unit) && unit->secondaryOrderId == kSecondaryCloaking && unit->cloakHold == 1 &&
        (unit->statusFlags & kUnitFieldCloaked)) {
        unit->statusFlags &= ~kUnitFieldCloaked;
        changed = true;
    }
    if (!(unit->statusFlags & kUnitCloaked)) {
        CloakUnit(unit, kSoundCloak);
        changed = true;
    }
    return changed;
}

} // namespace

uint16_t OverlaySizeClass(const CUnit* unit) {
    return SizeClassOfType(unit->unitType);
}

// ---- The pool ----

void BeginAbsorbPool(CUnit* unit) {
    // A second cast on a running pool refills amount and time without stacking overlays. A
    // burrowed unit gets the pool but no images.
    if (!unit->absorbTimer && !IsBurrowed(unit)) {
        AddOverlay(unit, kOverlayAbsorbFront);
        if (CSprite* sprite = OverlaySprite(unit))
            SpriteAddImageAfterPrimary(*sprite, uint16_t(kOverlayAbsorbBack + OverlaySizeClass(unit)), 0, 0,
                                       0);
    }
    unit->absorbAmount = kAbsorbPoolAmount;
    unit->absorbTimer = kAbsorbPoolSteps;
}

// Takes damage out of the pool. With 100 left, 40 leaves 60 and plays the hit overlay; 100 or more
// ends the pool, clears the timer and removes both the front and back images. The hit overlay
// depends on the timer, so the blow that ends the pool doesn't show one.
void ReduceAbsorbPool(CUnit* unit, uint32_t amount) {
    if (amount < unit->absorbAmount) {
        unit->absorbAmount = uint16_t(unit->absorbAmount - amount);
    } else {
        unit->absorbAmount = 0;
        unit->absorbTimer = 0;
        RemoveOverlays(unit, kOverlayAbsorbFront, kOverlayAbsorbFront + 2);
        RemoveOverlays(unit, kOverlayAbsorbBack, kOverlayAbsorbBack + 2);
    }
    if (unit->absorbTimer && !IsBurrowed(unit))
        AddOverlay(unit, kOverlayAbsorbHit);
}

// ---- Lock, stun, freeze ----

void BeginLock(CUnit* unit, uint8_t duration) {
    // The overlay goes on only when the effect starts. ReapplyStatusEffects relies on this and
    // zeroes the timer to get the overlay drawn again.
    if (unit->disableTimer == 0)
        AddOverlay(unit, kOverlayLock);
    unit->disableTimer = SaturatingMax(unit->disableTimer, duration);
    DisableUnitForEffect(unit);
}

void BeginStun(CUnit* unit, uint8_t duration) {
    if (unit->disableTimer2 == 0)
        AddOverlay(unit, kOverlayStun);
    unit->disableTimer2 = SaturatingMax(unit->disableTimer2, duration);
    DisableUnitForEffect(unit);
}

void BeginFreeze(CUnit* unit, uint8_t duration) {
    if (unit->freezeTimer == 0) {
        AddOverlay(unit, kOverlayFreeze);
        // While frozen the unit can't be targeted; EndFreeze takes the flag off again.
        unit->statusFlags |= kUnitUntargetable;
    }
    unit->freezeTimer = SaturatingMax(unit->freezeTimer, duration);
    DisableUnitForEffect(unit);
}

namespace {

// Counts up to the first empty slot, so it relies on the selection being packed from the front. A
// full selection gives the array's size.
uint32_t LocalSelectionCount() {
    return uint32_t(std::find(CurrentSelection.begin(), CurrentSelection.end(), nullptr) -
                    CurrentSelection.begin());
}

} // namespace

// The shared start of lock, stun and freeze: it stops the unit and strips what it was doing. Only
// the turret gets the disabled flag here; the unit itself is held by its effect timer, which
// callers set beforehand.
void DisableUnitForEffect(CUnit* unit) {
    if (unit->subunit)
        unit->subunit->statusFlags |= kUnitDisabled;
    StopMoving(unit);
    // A guide loses its guided missile.
    if (IsUnitType1_16_99_100_104(unit) && unit->linkedUnit && unit->linkedUnit->unitType == 14) {
        // The link is cleared from both ends, so neither unit keeps a pointer to the other.
        unit->linkedUnit->linkedUnit = nullptr;
        unit->linkedUnit = nullptr;
    }
    if (unit->unitType == 72 || unit->unitType == 82)
        CallService(&UnitServices::releaseHangarChildren, unit);
    // Repair and building go back to their first state, so the order starts over instead of
    // resuming halfway.
    if (unit->orderId == kOrderRepair || unit->orderId == kOrderWorkerBuild)
        unit->orderState = 0;
    // Orders whose type does not keep their target through a disabling lose it.
    if (unit->orderId < kOrderTypeCount && OrderTypeColumn9[unit->orderId] == 0)
        unit->orderTarget.unit = nullptr;
    EndActionAnimation(unit);
    // A disabled unit leaves a selection of several (a lone one stays selected).
    if (unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected) && LocalSelectionCount() > 1)
        DeselectUnit(unit);
    // No unit type means no buttons; RestoreButtons puts the unit's own set back.
    unit->buttonSet = kNoUnitType;
    MarkConsole();
}

// The timer goes to zero first, since both calls after it test whether any disabling effect
// remains.
void EndLock(CUnit* unit) {
    unit->disableTimer = 0;
    RestoreButtons(unit);
    EndEffectOverlays(kOverlayLock, unit, kOverlayLock + 2);
}

void EndStun(CUnit* unit) {
    unit->disableTimer2 = 0;
    RestoreButtons(unit);
    EndEffectOverlays(kOverlayStun, unit, kOverlayStun + 2);
}

void EndFreeze(CUnit* unit) {
    unit->freezeTimer = 0;
    RestoreButtons(unit);
    EndEffectOverlays(kOverlayFreeze, unit, kOverlayFreeze + 2);
    // A type that is untargetable by nature keeps the flag; only units that got it from the freeze
    // lose it.
    if (!(UnitTypeFlags[unit->unitType] & kTypeUntargetable))
        unit->statusFlags &= ~kUnitUntargetable;
}

// ---- Aura ----

void BeginAura(CUnit* unit, CUnit* source, uint8_t player) {
    // A new aura replaces the source and player of a running one and restarts its time, but keeps
    // the overlay already shown.
    if (!unit->effectTimer && !IsBurrowed(unit))
        AddOverlay(unit, kOverlayAura);
    unit->effectSource = source;
    unit->effectPlayer = player;
    unit->effectTimer = WeaponCooldown[kAuraWeapon];
}

// Picks the victims by where the carrier is: burrowed, it hurts only itself; carried, it hurts
// itself and the units in the same transport; otherwise it hurts those AuraHurt accepts near it.
void AuraTick(CUnit* unit) {
    if (IsBurrowed(unit)) {
        AuraHurt(unit, unit);
        return;
    }
    if (unit->statusFlags & kUnitCarried) {
        // The units loaded with it: the carrier's passengers.
        for (CUnit* other = ActiveUnitList().head; other; other = other->Next())
            (void)other; // carried units live on the hidden list
        for (CUnit* other = HiddenUnitList().head; other; other = other->Next()) {
            // Two carried units share a transport when their linkedUnit is the same. The carrier
            // is skipped here and hurt once after the loop.
            if (other != unit && (other->statusFlags & kUnitCarried) && other->linkedUnit == unit->linkedUnit)
                AuraHurt(unit, other);
        }
        AuraHurt(unit, unit);
        return;
    }
    ForUnitsInBox(SquareAround(SpriteX(*unit), SpriteY(*unit), kAuraSquare),
                  [unit](CUnit* other) { AuraHurt(unit, other); });
}

// ---- Slow, drain, acid, boost ----

void BeginSlow(CUnit* unit) {
    // Repeated slows restart the full time and don't add up.
    if (!unit->slowTimer && !IsBurrowed(unit))
        AddOverlay(unit, kOverlaySlow);
    unit->slowTimer = kSlowSteps;
    RefreshSpeed(unit);
}

void BeginDrain(CUnit* unit) {
    if (!unit->effectTimer2 && !IsBurrowed(unit))
        AddOverlay(unit, kOverlayDrain);
    unit->effectTimer2 = kDrainSteps;
}

// At the limit the count stays and the stack closest to its end is renewed instead. With timers 5,
// 9 and 0 the free third slot is used; with 5, 9 and 7 the first one is.
void AddAcidStack(CUnit* unit) {
    if (unit->sporeCount < kAcidMaxStacks)
        ++unit->sporeCount;
    ShowAcidOverlay(unit);
    auto& timers = unit->sporeTimers;
    auto slot = std::find(timers.begin(), timers.end(), uint8_t(0));
    if (slot == timers.end())
        slot = std::min_element(timers.begin(), timers.end());
    *slot = kAcidSteps;
}

// Count and timers are reset together; a timer left running would later take a stack off a newer
// count.
void ClearAcid(CUnit* unit) {
    if (unit->sporeCount == 0)
        return;
    unit->sporeCount = 0;
    unit->sporeTimers = {};
    RemoveOverlays(unit, kOverlayAcid, kOverlayAcidLast);
}

void StartSpeedBoost(CUnit* unit) {
    // A unit with no more than the cost is refused before any sound or damage, so the boost can't
    // use up its last hit points.
    if (unit->hitPoints <= kBoostCost)
        return;
    PlayAt(uint16_t(GameRandomRange(kRandomBoostSound, kSoundBoostLow, kSoundBoostHigh)), unit);
    DamageUnit(kBoostCost, unit, nullptr, -1, true);
    // Using it again restores the full time; a timer already full needs no new speed calculation.
    if (unit->speedBoostTimer <= kBoostSteps - 1) {
        unit->speedBoostTimer = kBoostSteps;
        RefreshSpeed(unit);
    }
}

// ---- Markers and purge ----

void AttachPlayerMarker(CUnit* unit, uint8_t player) {
    // Markers and the purge destroy a hallucination instead of affecting it.
    if (IsHallucination(unit)) {
        KillUnit(unit);
        return;
    }
    // One bit for each of players 0 to 7: player 3 sets 0x08. A higher number leaves the bits
    // alone, though the sound and overlay still come.
    if (player < 8)
        unit->markerBits = uint8_t(unit->markerBits | 1u << player);
    PlayAt(kSoundMarker, unit);
    AddOverlay(unit, kOverlayBlind);
    MarkConsole();
    // The blinded sight applies on the next frame.
    if (gHooks.requestSightRefresh)
        gHooks.requestSightRefresh();
}

void AttachSightMarker(CUnit* unit, uint8_t player) {
    PlayAt(kSoundSightMarker, unit);
    if (player < 8)
        unit->playerMarks = uint8_t(unit->playerMarks | 1u << player);
    MarkConsole();
}

// Clears both kinds of marks, slow, drain, aura, lock, stun and acid. A freeze, the absorbing pool
// and the speed boost are not touched, so a unit that is also frozen stays disabled.
void PurgeStatusEffects(CUnit* unit) {
    if (IsHallucination(unit)) {
        KillUnit(unit);
        return;
    }
    AddOverlay(unit, kOverlayPurge);
    unit->playerMarks = 0;
    unit->markerBits = 0;
    if (unit->slowTimer)
        EndSlow(unit);
    if (unit->effectTimer2)
        EndDrain(unit);
    // The source is tested too, so a leftover pointer is cleared even when the timer has already
    // run out.
    if (unit->effectTimer || unit->effectSource)
        EndAura(unit);
    // With both a lock and a stun, EndLock still finds the stun's timer set and restores nothing;
    // EndStun then gives the buttons back, unless a freeze remains.
    if (unit->disableTimer)
        EndLock(unit);
    if (unit->disableTimer2)
        EndStun(unit);
    ClearAcid(unit);
    MarkConsole();
}

// ---- Areas ----

void SlowArea(int32_t x, int32_t y, CUnit* except) {
    // The sprite is only for show: if it can't be created, the effect on the units still happens.
    if (CThingy* t = CreateThingy(kSpriteSlowArea, int16_t(x), int16_t(y), 0); t && t->sprite)
        t->sprite->elevation = kElevationSlowArea;
    ForUnitsInBox(SquareAround(x, y, kSlowAreaHalf), [except](CUnit* unit) {
        if (!SparedByArea(unit, except))
            BeginSlow(unit);
    });
}

void FreezeArea(int32_t x, int32_t y, CUnit* except) {
    if (CThingy* t = CreateThingy(kSpriteFreezeArea, int16_t(x), int16_t(y), 0); t && t->sprite)
        t->sprite->elevation = kElevationFreezeArea;
    ForUnitsInBox(SquareAround(x, y, kFreezeAreaHalf), [except](CUnit* unit) {
        if (!SparedByArea(unit, except))
            BeginFreeze(unit, kEffectFreezeSteps);
    });
}

void StunArea(int32_t x, int32_t y, CUnit* except) {
    if (CThingy* t = CreateThingy(kSpriteStunArea, int16_t(x), int16_t(y), 0); t && t->sprite)
        t->sprite->elevation = kElevationFreezeArea;
    if (except)
        PlayAt(kSoundStunArea, except);
    ForUnitsInBox(SquareAround(x, y, kStunAreaHalf), [except](CUnit* unit) {
        if (SparedByArea(unit, except))
            return;
        // Hallucinations die whatever their type; of the others only organic units are stunned.
        if (IsHallucination(unit))
            KillUnit(unit);
        else if (UnitTypeFlags[unit->unitType] & kTypeOrganic)
            BeginStun(unit, kEffectStunSteps);
    });
}

// Unlike the other areas this one reaches buildings and burrowed units. It spares the caster and
// its turret, and frozen units keep their energy and shields, though a frozen hallucination still
// dies.
void BurnEnergyArea(int32_t x, int32_t y, CUnit* except) {
    const CUnit* exceptTurret = except ? except->subunit : nullptr;
    ForUnitsInBox(SquareInsideMap(x, y, WeaponInnerSplash[kEnergyBurnWeapon]), [&](CUnit* unit) {
        if (unit == except || unit == exceptTurret)
            return;
        if (IsHallucination(unit)) {
            KillUnit(unit);
            return;
        }
        if (unit->freezeTimer)
            return;
        unit->energy = 0;
        unit->shields = 0;
        if (unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected))
            RedrawHealthBar(*unit->sprite);
    });
}

void KillTargetForEnergy(CUnit* target, CUnit* caster) {
    if (!target || (target->statusFlags & kUnitUntargetable))
        return;
    if (TechTargetError(target, caster->owner, 16) != 0)
        return;
    // Read before the kill, because the target's state can't be relied on afterwards. A
    // hallucination dies but yields no energy.
    const bool hallucination = IsHallucination(target);
    CountDeathFor(caster->owner, target);
    KillUnit(target);
    // The sum is made in 32 bits and capped at the caster's maximum before it is narrowed. With a
    // maximum of 51200, 5000 becomes 17800, while 45000 would reach 57800 and ends at 51200.
    if (!hallucination)
        caster->energy =
            uint16_t(std::min<uint32_t>(uint32_t(caster->energy) + kKillEnergy, MaxEnergy(caster)));
}

void SpawnPairFromTarget(CUnit* caster, CUnit* target) {
    if (!IsHallucination(target)) {
        // Taken while the target still stands. A target at (100, 100) gives units at (98, 98) and
        // (102, 102). A hallucination yields none, but it is still killed and credited.
        const int32_t x = SpriteX(*target) - 2, y = SpriteY(*target) - 2;
        SpawnOne(caster, x, y);
        SpawnOne(caster, x + 4, y + 4);
    }
    CountDeathFor(caster->owner, target);
    KillUnit(target);
    CreditKillTo(caster);
}

// The unit belongs to the fixed owner 11; the player passed in serves only to report a failed
// creation. The position is first clamped for the type, and the life cap can shorten a limit but
// not extend it.
CUnit* CreateEffectUnit(uint16_t type, int32_t x, int32_t y, uint8_t player, uint16_t lifeCap) {
    const MapPoint p = ClampUnitPosition(type, MapPoint{x, y});
    CUnit* unit = CreateUnit(type, int16_t(p.x), int16_t(p.y), kWebOwner);
    if (!unit) {
        ReportUnitError(player);
        return nullptr;
    }
    unit->statusFlags |= kNoCollisionStatus;
    if (unit->sprite)
        unit->sprite->elevation = kWebElevation;
    InitNewUnitState(unit);
    AddUnitToGame(unit);
    GiveLifeTimer(unit, lifeCap);
    return unit;
}

void CreateWebUnit(int32_t x, int32_t y, uint8_t player) {
    CreateEffectUnit(kWebType, x, y, player, kWebLife);
}

// Buildings are drained as well. The victim reacts to the attacker after the effect has begun.
void DrainAreaUnit(CUnit* unit, CUnit* attacker) {
    if (unit == attacker || (unit->statusFlags & (kUnitUntargetable | kUnitBurrowed)))
        return;
    BeginDrain(unit);
    ReactToAttack(unit, attacker, true);
}

void AcidAreaUnit(CUnit* unit, uint8_t player) {
    // Acid lands only on airborne units of other owners that are not buildings and can be
    // targeted.
    if (unit->owner == player || IsBuilding(unit) || !(unit->statusFlags & kUnitAirborne) ||
        (unit->statusFlags & kUnitUntargetable))
        return;
    // A cloaked unit, or one about to cloak, is hit only if the player can see it. The test is
    // skipped for player numbers of 32 and above, which would shift past the mask's width.
    const bool cloaked = unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak);
    if (cloaked && player < 32 && !(unit->visibilityMask & (1u << player)))
        return;
    AddAcidStack(unit);
}

// Turns a bullet's effect number into the effect. Those on a unit need a target that still lives
// when the bullet hits; the freeze and stun areas need a target point, where (0, 0) counts as
// none. The source may be gone, so the cases that use it directly test it first.
void ApplyBulletAbilityEffect(uint8_t effect, CBullet* b) {
    CUnit* target = b->targetUnit;
    CUnit* source = b->sourceUnit;
    const bool alive = target && !IsUnitDead(target);
    const bool pointSet = b->targetX != 0 || b->targetY != 0;
    switch (effect) {
        case 4:
            if (alive)
                BeginLock(target, kEffectLockSteps);
            break;
        case 6:
            if (alive) {
                AttachSightMarker(target, b->player);
                if (source)
                    if (const auto attacked = CombatHooksInUse().aiUnitAttacked)
                        attacked(target, source, 0, 0);
            }
            break;
        case 7:
            if (source && alive) {
                // Reported before the target is killed, while both units can still be handed to
                // the computer player's code.
                if (const auto attacked = CombatHooksInUse().aiUnitAttacked)
                    attacked(target, source, 1, 0);
                SpawnPairFromTarget(source, target);
            }
            break;
        case 8:
            BurnEnergyArea(b->x, b->y, source);
            break;
        case 9:
            if (alive) {
                PlayAt(kSoundAura, target);
                BeginAura(target, source, b->player);
            }
            break;
        case 10:
            SlowArea(b->x, b->y, source);
            break;
        case 12:
            if (pointSet)
                FreezeArea(b->targetX, b->targetY, source);
            break;
        case 13:
            CreateWebUnit(b->targetX, b->targetY, b->player);
            break;
        case 14:
            if (source && alive)
                KillTargetForEnergy(target, source);
            break;
        case 16:
            if (alive) {
                PlayAt(kSoundPurge, target);
                PurgeStatusEffects(target);
            }
            break;
        case 21:
            if (alive)
                AttachPlayerMarker(target, b->player);
            break;
        case 22:
            if (pointSet)
                StunArea(b->targetX, b->targetY, source);
            break;
        case 11:
            // This helper and AirEffectAroundPoint take y before x.
            AreaEffectAroundPoint(b->targetY, b->targetX, source);
            break;
        case 17:
            CreateFieldUnit(b->targetX, b->targetY, b->player);
            break;
        case 18:
            AirEffectAroundPoint(b->y, b->x, b->player);
            break;
        default:
            break;
    }
}

// ---- The step, reapplying and hiding ----

void UpdateStatusEffects(CUnit* unit) {
    RunEffectStep(unit);
}

// Draws the overlays of running effects anew and drops a pool or aura the unit can no longer have.
// Each timer is zeroed first, because the Begin functions add an overlay only to a fresh effect,
// and the time left is then put back. Old images are not removed here, so they must be gone
// already.
void ReapplyStatusEffects(CUnit* unit) {
    if (unit->absorbTimer) {
        // Saved because BeginAbsorbPool refills both amount and time; without this, every redraw
        // would renew the pool.
        const uint16_t amount = unit->absorbAmount;
        const uint8_t timer = unit->absorbTimer;
        const bool keeps =
            !(unit->statusFlags & kUnitUntargetable) && TechTargetError(unit, unit->owner, 6) == 0;
        unit->absorbTimer = 0;
        if (keeps) {
            BeginAbsorbPool(unit);
            unit->absorbAmount = amount;
            unit->absorbTimer = timer;
        } else {
            unit->absorbAmount = 0;
        }
    }
    if (const uint8_t lock = unit->disableTimer) {
        unit->disableTimer = 0;
        // The time left is passed as the duration, and the larger of 0 and that value is the value
        // itself, so nothing has to be restored afterwards.
        BeginLock(unit, lock);
    }
    if (const uint8_t stun = unit->disableTimer2) {
        unit->disableTimer2 = 0;
        BeginStun(unit, stun);
    }
    if (unit->effectTimer) {
        // The aura stays only if its weapon may still target the unit; otherwise it ends without
        // damage or cleanup of images.
        if (WeaponCanTarget(kAuraWeapon, unit, unit->effectSource)) {
            const uint8_t left = unit->effectTimer;
            unit->effectTimer = 0;
            BeginAura(unit, unit->effectSource, unit->effectPlayer);
            unit->effectTimer = left;
        } else {
            unit->effectSource = nullptr;
            unit->effectTimer = 0;
        }
    }
    if (const uint8_t slow = unit->slowTimer) {
        unit->slowTimer = 0;
        BeginSlow(unit);
        unit->slowTimer = slow;
    }
    if (const uint8_t freeze = unit->freezeTimer) {
        unit->freezeTimer = 0;
        BeginFreeze(unit, freeze);
    }
    if (const uint8_t drain = unit->effectTimer2) {
        unit->effectTimer2 = 0;
        BeginDrain(unit);
        unit->effectTimer2 = drain;
    }
    if (unit->sporeCount) {
        if (CSprite* sprite = OverlaySprite(unit))
            SpriteAddImageFirst(*sprite, AcidOverlayImage(unit), 0, 0, 0);
    }
}

// Removes images only: the timers keep running and the effects go on. ReapplyStatusEffects can
// draw them again from those timers.
void HideEffectOverlays(CUnit* unit) {
    if (unit->absorbTimer) {
        RemoveOverlays(unit, kOverlayAbsorbFront, kOverlayAbsorbFront + 2);
        RemoveOverlays(unit, kOverlayAbsorbBack, kOverlayAbsorbBack + 2);
    }
    if (unit->effectTimer)
        RemoveOverlays(unit, kOverlayAura, kOverlayAura + 2);
    if (unit->slowTimer)
        RemoveOverlays(unit, kOverlaySlow, kOverlaySlow + 2);
    if (unit->effectTimer2)
        RemoveOverlays(unit, kOverlayDrain, kOverlayDrain + 2);
}

// ---- The cloak list ----

void RefreshCloakList() {
    bool changed = false;
    for (CUnit* unit = CloakListHead(); unit;) {
        // Read before the visit, which may take the unit off the list.
        CUnit* next = unit->cloakNext;
        changed |= CloakListVisit(unit);
        unit = next;
    }
    if (changed)
        MarkConsole();
}

// Packs the head as a slot number counted from 1 with the generation above it, which leaves 0 free
// to mean an empty list.
uint32_t SavedCloakListHead() {
    const CUnit* head = CloakListHead();
    return head ? UnitIndex(head) | uint32_t(head->generation) << kUnitGenerationShift : 0;
}

// The unit table must be loaded first, since the generation is compared with the unit now in that
// slot. Index 1 is UnitTable[0]. On a refusal the current list head stays as it was.
bool RestoreCloakListHead(uint32_t v) {
    if (v == 0) {
        ClearCloakList();
        return true;
    }
    // A saved head names a pool slot and the generation of the unit there;
    // anything else is a damaged or crafted file.
    const uint32_t index = v & kUnitIndexMask;
    const uint32_t generation = v >> kUnitGenerationShift;
    if (index == 0 || index > kUnitPoolSize || generation >= (1u << kSavedIdGenerationBits))
        return false;
    CUnit* unit = &UnitTable[index - 1];
    if (unit->generation != generation)
        return false;
    SetCloakListHead(unit);
    return true;
}

bool SaveCloakList(const SaveSink& file) {
    const uint32_t v = SavedCloakListHead();
    // Written byte by byte, lowest first, so the file doesn't depend on the machine's byte order:
    // 0x0801 becomes 01 08 00 00.
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return file.write && file.write(file.context, bytes, sizeof(bytes));
}

bool LoadCloakList(const LoadSource& file) {
    uint8_t bytes[4] = {};
    // A missing reader or a short read fails before the list is touched.
    if (!file.read || !file.read(file.context, bytes, sizeof(bytes)))
        return false;
    const uint32_t v =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return RestoreCloakListHead(v);
}

StatusEffectHooks SetStatusEffectHooks(const StatusEffectHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

// Connects this code to the unit update, combat, damage overlays and saving. Where it fills only
// some hooks, it starts from the set in use, so entries installed by others survive.
void InstallStatusEffects() {
    UnitUpdateHooks update = UnitUpdateHooksInUse();
    update.updateStatusEffects = UpdateStatusEffects;
    // The cloak energy hook runs the whole cloak list pass, not the work of a single unit.
    update.drainCloakEnergy = RefreshCloakList;
    SetUnitUpdateHooks(update);

    CombatHooks combat = CombatHooksInUse();
    combat.abilityEffect = ApplyBulletAbilityEffect;
    combat.reduceAbsorbPool = ReduceAbsorbPool;
    combat.shieldFlash = ShowShieldFlash;
    SetCombatHooks(combat);

    // This set is built from scratch and replaces the earlier one entirely.
    DamageOverlayHooks overlays;
    overlays.overlayCount = [](const CUnit* unit) -> uint32_t {
        const CImage* primary = unit->sprite ? unit->sprite->primaryImage : nullptr;
        // A unit without a sprite or main image, or with an image id outside the table, has no
        // damage spots.
        return primary && primary->imageType < kImageTypeCount ? DamageSpotCount[primary->imageType] : 0u;
    };
    overlays.step = [](CUnit* unit, bool add) {
        if (!unit->sprite)
            return;
        if (add)
            AddDamageOverlay(*unit->sprite);
        else
            RemoveDamageOverlay(*unit->sprite);
    };
    SetDamageOverlayHooks(overlays);

    // The saved unit table carries the cloak list's head.
    UnitSaveHooks saved = UnitSaveHooksInUse();
    saved.cloakListHead = SavedCloakListHead;
    saved.setCloakListHead = RestoreCloakListHead;
    SetUnitSaveHooks(saved);
}
