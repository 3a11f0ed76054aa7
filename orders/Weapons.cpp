// Weapon choice, ranges, target tests, the attack step and cooldowns, the
// kill credit, the status panel's damage values, and aim and cover.
#include "orders/Weapons.h"

#include "host/HostAssert.h"
#include "objects/CBullet.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/TransportOrders.h"
#include "orders/UnitQueries.h"
#include "pathing/Contours.h"
#include "pathing/Mask.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "shell/init.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// TypeRangeBonus, SeekRange and CanAttackTarget use bare type numbers in the same way; this one is
// named because several functions treat it apart.
constexpr uint16_t kBurrowingType = 103; // has its ground weapon only while burrowed
constexpr uint32_t kTileCoverFlag = 0x00100000;
constexpr uint8_t kCoverHighGround = 119;
constexpr uint8_t kCoverFull = 255;
constexpr uint16_t kCoverUnitType = 202;
// Bounds of the computed cooldown before the random spread. BeginAttackAnimation adds -1 to 2, so
// the stored values run from 4 to 252 and still fit a byte without wrapping or reaching 0.
constexpr uint8_t kCooldownMin = 5;
constexpr uint8_t kCooldownMax = 250;

bool Is103WithoutBurrow(const CUnit* unit) {
    return unit->unitType == kBurrowingType && !(unit->statusFlags & kUnitBurrowed);
}

// The link alone is not enough: the linked unit's type must carry the subunit flag. A unit linked
// to something else counts as having none, so TurretOf returns the unit itself.
bool HasSubunit(const CUnit* unit) {
    return unit->subunit && (UnitTypeFlags[unit->subunit->unitType] & kTypeSubunit);
}

bool IsAirborne(const CUnit* unit) {
    return (unit->statusFlags & kUnitAirborne) != 0;
}

bool TypeIs(const CUnit* unit, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), unit->unitType) != types.end();
}

// Hangar counts in the type data of hangar owners: children inside, outside.
uint8_t ChildrenInside(const CUnit* unit) {
    return unit->typeData.Byte(9);
}
uint8_t ChildrenOutside(const CUnit* unit) {
    return unit->typeData.Byte(10);
}

// The same bonus in two units, 32 pixels to a tile: WeaponRange adds the pixels to a firing range,
// SeekRange adds the tiles to a search range. Change both together.
struct RangeBonus {
    uint32_t pixels;
    int32_t tiles;
};

// The range bonus of the table of unit types with upgrades or the expansion.
RangeBonus TypeRangeBonus(const CUnit* unit, uint8_t weapon) {
    const uint8_t owner = unit->owner;
    switch (unit->unitType) {
        case 0:
            return PlayerUpgradeLevel(owner, 16) ? RangeBonus{32, 1} : RangeBonus{0, 0};
        case 3:
        case 4:
            if (!PlayerUpgradeLevel(owner, 54))
                return {0, 0};
            // The pixels go to weapon 8 alone, while the tiles are given whatever the weapon.
            // SeekRange passes kNoWeapon and so still gets its 3 tiles. The case for types 17 and
            // 18 works the same way with weapon 10.
            return {weapon == 8 ? 96u : 0u, 3};
        case 17:
        case 18:
            if (!ExpansionActive)
                return {0, 0};
            return {weapon == 10 ? 96u : 0u, 3};
        case 38:
            return PlayerUpgradeLevel(owner, 30) ? RangeBonus{32, 1} : RangeBonus{0, 0};
        case 66:
            return PlayerUpgradeLevel(owner, 33) ? RangeBonus{64, 2} : RangeBonus{0, 0};
        case 78:
            return ExpansionActive ? RangeBonus{64, 2} : RangeBonus{0, 0};
        default:
            return {0, 0};
    }
}

bool TypeHasFlag(const CUnit* unit, uint32_t flag) {
    return (UnitTypeFlags[unit->unitType] & flag) != 0;
}

// Without the hook, the player's unit list is walked and units not yet completed are left out.
uint32_t UnitCountOf(uint8_t player, uint16_t type) {
    if (const auto count = CombatHooksInUse().completedUnitCount)
        return count(player, type);
    uint32_t n = 0;
    for (const CUnit* u = PlayerUnitList(player); u; u = u->playerNext)
        if (u->unitType == type && (u->statusFlags & kUnitCompleted))
            ++n;
    return n;
}

// Filter for FindUnitInBox: nonzero accepts the candidate.
uint32_t IsCoverUnit(CUnit* candidate, void*) {
    return candidate->unitType == kCoverUnitType ? 1 : 0;
}

// Multiplies both the base and the upgrade damage, so the two stay in proportion. The types listed
// here override the weapon's own factor from the table.
uint32_t HitsFactor(const CUnit* unit, uint8_t weapon) {
    if (unit->unitType == 58)
        return 1;
    if (TypeIs(unit, {10, 32, 65, 77}))
        return 2;
    return WeaponDamageFactor[weapon];
}

} // namespace

// Level 0 stands for no rule installed and for an upgrade number out of range, so callers may pass
// a table entry without testing it first.
uint8_t PlayerUpgradeLevel(uint8_t player, uint8_t upgrade) {
    const auto level = UnitRules().upgradeLevel;
    return level && upgrade < kUpgradeTypeCount ? level(player, upgrade) : 0;
}

bool UnitsAllied(const CUnit* a, const CUnit* b) {
    return !IsEnemyUnit(a, b);
}

// The unit's own ground weapon only; UnitGroundWeapon also looks at the subunit.
uint8_t GroundWeapon(const CUnit* unit) {
    return Is103WithoutBurrow(unit) ? kNoWeapon : UnitTypeGroundWeapon[unit->unitType];
}

// The unit's own weapon wins and the subunit's is used only when it has none. An unburrowed 103
// stops before that fallback.
uint8_t UnitGroundWeapon(const CUnit* unit) {
    if (Is103WithoutBurrow(unit))
        return kNoWeapon;
    const uint8_t own = UnitTypeGroundWeapon[unit->unitType];
    if (own != kNoWeapon || !unit->subunit)
        return own;
    return UnitTypeGroundWeapon[unit->subunit->unitType];
}

uint8_t UnitAirWeapon(const CUnit* unit) {
    const uint8_t own = UnitTypeAirWeapon[unit->unitType];
    if (own != kNoWeapon || !unit->subunit)
        return own;
    return UnitTypeAirWeapon[unit->subunit->unitType];
}

// Broader than a table lookup: units that fight through their children count as armed while they
// have some. Types 72 and 82 count children inside or outside, types 81 and 83 only those still
// inside.
bool UnitHasWeapon(const CUnit* unit) {
    const uint8_t ground = unit->unitType == kBurrowingType && !(unit->statusFlags & kUnitBurrowed)
                               ? kNoWeapon
                               : UnitTypeGroundWeapon[unit->unitType];
    if (ground != kNoWeapon || UnitTypeAirWeapon[unit->unitType] != kNoWeapon)
        return true;
    if (TypeIs(unit, {72, 82}) && (ChildrenInside(unit) || ChildrenOutside(unit)))
        return true;
    if (TypeIs(unit, {81, 83}) && ChildrenInside(unit))
        return true;
    if (!unit->subunit)
        return false;
    return GroundWeapon(unit->subunit) != kNoWeapon ||
           UnitTypeAirWeapon[unit->subunit->unitType] != kNoWeapon;
}

// Asks about a target type rather than a unit, so owner, cloak and range play no part. The four
// types listed pass without a ground weapon of their own.
bool CanAttackUnitType(uint16_t type, const CUnit* unit) {
    if (type >= kUnitTypeCount || (UnitTypeFlags[type] & kTypeUntargetable))
        return false;
    return TypeIs(unit, {72, 81, 82, 83}) || UnitGroundWeapon(unit) != kNoWeapon;
}

// Reads the type table directly, so the burrowed state of a 103 does not matter. A type without a
// valid ground weapon answers true; only type 47 and weapons whose flingy is 0 answer false.
bool GroundWeaponHasFlingy(const CUnit* unit) {
    if (unit->unitType == 47)
        return false;
    const uint8_t weapon = UnitTypeGroundWeapon[unit->unitType];
    return weapon >= kWeaponTypeCount || WeaponFlingy[weapon] != 0;
}

bool IsUnitDead(const CUnit* unit) {
    return !unit->sprite || unit->orderId == 0;
}

// The part that aims and fires: the subunit where there is one, otherwise the unit itself, so the
// result is never null for a valid unit.
const CUnit* TurretOf(const CUnit* unit) {
    return HasSubunit(unit) ? unit->subunit : unit;
}

CUnit* TurretOf(CUnit* unit) {
    return HasSubunit(unit) ? unit->subunit : unit;
}

// The target's airborne flag picks the table and the turret supplies the weapon. The result may be
// kNoWeapon, which callers must test before indexing weapon tables.
uint8_t WeaponForTarget(const CUnit* unit, const CUnit* target) {
    const CUnit* turret = TurretOf(unit);
    return IsAirborne(target) ? UnitTypeAirWeapon[turret->unitType] : GroundWeapon(turret);
}

// In pixels. The building and upgrade bonuses come from the unit passed in, and callers here pass
// the main unit even when the turret's weapon is meant. For example, a type 0 unit in a building
// with upgrade 16 and a weapon range of 128 reaches 128 + 64 + 32 = 224.
uint32_t WeaponRange(const CUnit* unit, uint8_t weapon) {
    if (weapon >= kWeaponTypeCount)
        return 0;
    uint32_t range = WeaponMaxRange[weapon];
    if (unit->statusFlags & kUnitInBuilding)
        range += 64;
    return range + TypeRangeBonus(unit, weapon).pixels;
}

// In tiles. The five listed types seek nothing while cloaked or about to cloak, so they do not
// pick targets by themselves, except under the hold position order.
int8_t SeekRange(const CUnit* unit) {
    if (TypeIs(unit, {1, 16, 99, 100, 104}) && (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak)) &&
        unit->orderId != kOrderHoldPosition)
        return 0;
    return int8_t(UnitTypeSeekRange[unit->unitType] + TypeRangeBonus(unit, kNoWeapon).tiles);
}

// The weapon's restrictions add up: a target must pass each one its flags switch on. A null target
// asks whether the weapon may be aimed at a bare point. The attacker is read only for the
// own-units restriction.
bool WeaponCanTarget(uint8_t weapon, const CUnit* target, const CUnit* attacker) {
    if (weapon >= kWeaponTypeCount)
        return false;
    const uint16_t flags = WeaponTargetFlags[weapon];
    if (!target)
        return (flags & kWeaponTargetsPoint) != 0;
    if (target->statusFlags & kUnitUntargetable)
        return false;
    if (!(flags & (IsAirborne(target) ? kWeaponTargetsAir : kWeaponTargetsGround)))
        return false;
    if ((flags & kWeaponOnlyFlag40000000) && !TypeHasFlag(target, 0x40000000))
        return false;
    if ((flags & kWeaponOnlyFlag10000) && !TypeHasFlag(target, 0x10000))
        return false;
    if ((flags & kWeaponNoBuildings) && TypeHasFlag(target, kTypeBuilding))
        return false;
    if ((flags & kWeaponNoFlag4000) && TypeHasFlag(target, 0x4000))
        return false;
    // TypeHasFlag is true when any of the bits given is set, so either flag is enough here.
    if ((flags & kWeaponOnlyFlag10000Or40000000) && !TypeHasFlag(target, 0x10000 | 0x40000000))
        return false;
    if ((flags & kWeaponOnlyOwnUnits) && target->owner != attacker->owner)
        return false;
    return true;
}

// Tells whether the attacker could attack the target at all, leaving distance to the range tests.
// Types with rules of their own are settled first; the rest need a turret weapon that fits the
// target's airborne state.
bool CanAttackTarget(const CUnit* target, const CUnit* attacker, bool checkCloak) {
    if (IsUnitDisabled(attacker) || !target)
        return false;
    if ((target->statusFlags & kUnitUntargetable) || !target->sprite ||
        (target->sprite->spriteFlags & kSpriteHidden))
        return false;
    if (checkCloak && IsCloakedFrom(target, attacker))
        return false;
    if (TypeIs(attacker, {72, 82}))
        return true;
    // These attack only ground targets, and only where the target's region belongs to the same
    // group as their own.
    if (TypeIs(attacker, {81, 83}))
        return !IsAirborne(target) &&
               SameRegionGroup(SpriteX(*attacker), SpriteY(*attacker), SpriteX(*target), SpriteY(*target));
    if (TypeIs(attacker, {45, 49}))
        return target->unitType == 106 && (target->statusFlags & kUnitCompleted) &&
               IsType106BelowHalf(target);
    if (attacker->unitType == 71 && attacker->aiRecord)
        return false;
    const CUnit* turret = TurretOf(attacker);
    if (IsAirborne(target))
        return UnitTypeAirWeapon[turret->unitType] != kNoWeapon;
    return GroundWeapon(turret) != kNoWeapon;
}

// A threat test: the roles are swapped in the calls below, so it asks whether the enemy can attack
// this unit and has it in reach. A null enemy means the unit's order target.
bool CanAttackEnemy(const CUnit* enemy, const CUnit* unit) {
    if (!enemy)
        enemy = unit->orderTarget.unit;
    if (!enemy || UnitsAllied(unit, enemy))
        return false;
    // A hallucination that has lost any hit points or shields is no longer counted as a threat.
    if ((enemy->statusFlags & kUnitHallucination) &&
        GetHitPointsAndShields(enemy) < GetMaxHitPointsAndShields(enemy))
        return false;
    if (CanAttackTarget(unit, enemy, true))
        return !TargetOutOfReach(enemy, unit);
    // Type 125 counts by its first loaded unit when the attack test fails, and at whatever
    // distance.
    return enemy->unitType == 125 && enemy->loadedUnits[0] != 0;
}

bool IsTargetWithinRange(const CUnit* target, uint32_t range, const CUnit* unit) {
    if (!target)
        target = unit->orderTarget.unit;
    if (!target)
        return false;
    // A moving unit needs room to stop, so its halting distance, held in 1/256 pixels, widens the
    // range: 2560 adds 10 pixels. When the target moves too, within 32 direction steps of the same
    // heading, nothing is added.
    if (unit->movementFlags & kFlingyMoving) {
        const bool together = (target->movementFlags & kFlingyMoving) &&
                              DirectionDifference(unit->movementDirection, target->movementDirection) <= 32;
        if (!together)
            range += uint32_t(HaltDistance(*unit) >> 8);
    }
    return UnitWithinRange(unit, int32_t(range), target) != 0;
}

// A null order target counts as in range. Otherwise the target must be visible to the owner,
// beyond the minimum range and within the maximum, both measured from the turret.
bool TargetInWeaponRange(const CUnit* target, const CUnit* unit) {
    if (!target)
        target = unit->orderTarget.unit;
    if (!target)
        return true;
    if (!IsTargetVisibleToOwner(target, unit))
        return false;
    const uint8_t weapon = WeaponForTarget(unit, target);
    if (weapon == kNoWeapon)
        return false;
    const CUnit* turret = TurretOf(unit);
    if (WeaponMinRange[weapon] && UnitWithinRange(turret, int32_t(WeaponMinRange[weapon]), target))
        return false;
    return IsTargetWithinRange(target, WeaponRange(unit, weapon), turret);
}

// Not the opposite of TargetInWeaponRange: a unit without a fitting weapon gets false from both,
// and the minimum range is not looked at here. CanAttackEnemy relies on the former for units that
// attack without a weapon.
bool TargetOutOfReach(const CUnit* unit, const CUnit* target) {
    if (!IsTargetVisibleToOwner(target, unit))
        return true;
    const uint8_t weapon = WeaponForTarget(unit, target);
    if (weapon == kNoWeapon)
        return false;
    return !IsTargetWithinRange(target, WeaponRange(unit, weapon), TurretOf(unit));
}

bool TargetInsideMinRange(const CUnit* unit, const CUnit* target) {
    const uint8_t weapon = WeaponForTarget(unit, target);
    if (weapon == kNoWeapon || WeaponMinRange[weapon] == 0)
        return false;
    return UnitWithinRange(TurretOf(unit), int32_t(WeaponMinRange[weapon]), target) != 0;
}

// The point is passed y first, and a swapped pair would still compile. A 103 is turned to the
// point at once and always passes, so for that type the call changes the unit.
bool IsFacingPoint(int32_t y, int32_t x, CUnit* unit, uint8_t weapon) {
    const uint8_t direction = DirectionTo(SpriteX(*unit), SpriteY(*unit), x, y);
    if (unit->unitType == kBurrowingType) {
        unit->facing = direction;
        return true;
    }
    // A unit without the weapon asked about (an air-only searcher asked for
    // its ground weapon) faces by its other weapon, or always when it has none.
    if (weapon >= kWeaponTypeCount)
        weapon = UnitTypeAirWeapon[unit->unitType];
    if (weapon >= kWeaponTypeCount)
        return true;
    return DirectionDifference(unit->facing, direction) <= WeaponAttackAngle[weapon];
}

// The weapon indexes the tables unchecked, so it must be valid on entry; TryFireWeapon sees to
// that. Distances run from the unit's box to the target's, or to the order's point when there is
// no target unit.
bool CanFireNow(CUnit* unit, uint8_t weapon) {
    if (unit->movementFlags & kFlingyNoAnimations)
        return false;
    const CUnit* target = unit->orderTarget.unit;
    const int32_t distance = target ? UnitBoxDistance(unit, target)
                                    : UnitBoxDistanceToPoint(unit, unit->orderTarget.x, unit->orderTarget.y);
    if (WeaponMinRange[weapon] && distance < int32_t(WeaponMinRange[weapon]))
        return false;
    if (distance > int32_t(WeaponRange(unit, weapon)) || (unit->pathingFlags & 0x02))
        return false;
    // Standing exactly on the waypoint leaves no direction to compare, so facing is not tested.
    if (unit->x == unit->nextTargetWaypointX && unit->y == unit->nextTargetWaypointY)
        return true;
    if (IsFacingPoint(unit->nextTargetWaypointY, unit->nextTargetWaypointX, unit, weapon))
        return true;
    // Only the facing is missing, so the order timer is cleared and the next try need not wait for
    // it to run out.
    unit->orderTickTimer = 0;
    return false;
}

// Returns 1 only when an attack was started. Slot 1 goes by the ground cooldown, any other value
// by the air cooldown.
uint32_t TryFireWeapon(CUnit* unit, uint8_t weapon, uint8_t slot, uint8_t animation) {
    if (weapon >= kWeaponTypeCount)
        return 0;
    const uint8_t cooldown = slot == 1 ? unit->groundCooldown : unit->airCooldown;
    if (cooldown) {
        // Shortens a longer order timer so the order does not sleep past the end of the cooldown:
        // with 5 frames left, a timer of 7 becomes 4, while one of 3 stays.
        if (unit->orderTickTimer > cooldown - 1)
            unit->orderTickTimer = uint8_t(cooldown - 1);
        return 0;
    }
    if (!CanFireNow(unit, weapon))
        return 0;
    BeginAttackAnimation(unit, weapon, animation);
    return 1;
}

void BeginAttackAnimation(CUnit* unit, uint8_t weapon, uint8_t animation) {
    if (unit->statusFlags & kUnitInBuilding)
        BunkerFiringFlash(unit);
    // Blocks further shots through CanFireNow until EndActionAnimation clears it, so one attack
    // animation cannot start over another.
    unit->movementFlags |= kFlingyNoAnimations;
    // The spread of -1 to 2 frames keeps units from firing in step. It takes one draw from the
    // game's random sequence per attack, so adding or skipping a draw shifts the later ones.
    const int32_t next =
        int32_t(WeaponCooldownFor(weapon, unit)) + int32_t(GameRandom(kRandomWeaponCooldown) & 3) - 1;
    // Both cooldowns get the same value, so firing at the ground also holds back the air weapon
    // and the reverse.
    unit->groundCooldown = uint8_t(next);
    unit->airCooldown = uint8_t(next);
    if (unit->sprite)
        SpriteRunAnimation(*unit->sprite, animation, false);
}

void AttackStep(CUnit* unit, uint8_t animation) {
    ForgetLaunchSpin();
    if (unit->statusFlags & kUnitHoldingFire)
        return;
    const CUnit* target = unit->orderTarget.unit;
    // The air attack animation is taken as the one right after the ground animation passed in. An
    // order on a bare point uses the ground weapon.
    if (target && IsAirborne(target))
        TryFireWeapon(unit, UnitTypeAirWeapon[unit->unitType], 2, uint8_t(animation + 1));
    else
        TryFireWeapon(unit, GroundWeapon(unit), 1, animation);
}

uint32_t WeaponCooldownFor(uint8_t weapon, const CUnit* unit) {
    KAVEL_ASSERT(weapon < kWeaponTypeCount);
    const uint32_t base = WeaponCooldown[weapon];
    int32_t value = int32_t(base);
    // Each spore adds an eighth of the base cooldown, but at least 3 frames: with a base of 22 and
    // 2 spores, 22 >> 3 is 2, so 3 is used and the value becomes 28.
    if (unit->sporeCount)
        value += int32_t(unit->sporeCount) * int32_t(std::max<uint32_t>(base >> 3, 3));
    // Effects are netted, not stacked. One speed-up and a slowdown cancel out, and two speed-ups
    // halve just once, even against a slowdown. From 28, slowed gives 35 and sped up gives 14.
    const int32_t net = (unit->speedBoostTimer ? 1 : 0) +
                        ((unit->statusFlags & kUnitCooldownUpgrade) ? 1 : 0) - (unit->slowTimer ? 1 : 0);
    if (net < 0)
        value += value >> 2;
    else if (net > 0)
        value >>= 1;
    return uint32_t(std::clamp<int32_t>(value, kCooldownMin, kCooldownMax));
}

// Counterpart of BeginAttackAnimation: it clears the flag that kept CanFireNow from passing, also
// on a unit that has no sprite.
void EndActionAnimation(CUnit* unit) {
    unit->statusFlags &= ~kUnitActionAnimation;
    if (unit->sprite) {
        unit->sprite->spriteFlags &= uint8_t(~kSpriteAnimationLocked);
        // The sprite's script acts on IscriptUnit, so this unit is put there for the call. The
        // former value is restored because the call may come from within another unit's script.
        CUnit* const previous = IscriptUnit;
        IscriptUnit = unit;
        SpriteEndActionAnimation(*unit->sprite);
        IscriptUnit = previous;
    }
    unit->movementFlags &= uint8_t(~kFlingyNoAnimations);
}

// Returns the count of the last unit credited, so a kill by a type 73 child yields its parent's
// count, or its own if the parent link is null. Counts stop at 255 instead of wrapping.
uint8_t CreditKill(CUnit* unit) {
    uint8_t count = 0;
    // Hangar children credit their parent too, up the chain.
    for (CUnit* u = unit; u;) {
        if (u->killCount != 255)
            ++u->killCount;
        count = u->killCount;
        if (u->unitType != 73)
            break;
        u = static_cast<CUnit*>(u->typeData.Pointer(1));
    }
    return count;
}

uint32_t WeaponBaseDamage(const CUnit* unit, uint8_t weapon) {
    return weapon < kWeaponTypeCount ? HitsFactor(unit, weapon) * WeaponDamage[weapon] : 0;
}

// The bonus part alone, to be added to WeaponBaseDamage. With level 2, a bonus of 1 per level and
// a factor of 2 it gives 4. Mind the argument order, which differs from that function's.
uint32_t WeaponUpgradeDamage(uint8_t weapon, const CUnit* unit) {
    return weapon < kWeaponTypeCount ? HitsFactor(unit, weapon) * WeaponBonusDamage(unit, weapon) : 0;
}

uint32_t WeaponBonusDamage(const CUnit* unit, uint8_t weapon) {
    if (weapon >= kWeaponTypeCount)
        return 0;
    return uint32_t(PlayerUpgradeLevel(unit->owner, WeaponUpgrade[weapon])) * WeaponDamageBonus[weapon];
}

void WeaponImpactPoint(const CUnit* unit, int32_t& outX, int32_t& outY) {
    const CUnit* target = unit->orderTarget.unit;
    if (!target) {
        outX = unit->orderTarget.x;
        outY = unit->orderTarget.y;
        return;
    }
    const int32_t x = SpriteX(*target), y = SpriteY(*target);
    const UnitExtents e = UnitTypeExtentsOf(target->unitType);
    int32_t left = x - e.left, right = x + e.right, top = y - e.up, bottom = y + e.down;
    // Takes a quarter off each side, leaving the middle half of the target's box. A box from 80 to
    // 120 has q = 10 and shrinks to 90 to 110, with its centre at 100.
    const int32_t q = (right - left) >> 2;
    left += q;
    right -= q;
    const int32_t r = int32_t(uint16_t(bottom - top) >> 2);
    top += r;
    bottom -= r;
    const int32_t cx = left + (right - left) / 2, cy = top + (bottom - top) / 2;
    TPOINT16 centre{int16_t(cx), int16_t(cy)};
    TPOINT16 shooter{SpriteX(*unit), SpriteY(*unit)};
    const TRECT16 box{int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
    // When the line between shooter and centre meets the box, the impact point is read from
    // shooter after the call; otherwise the centre is used.
    if (SegmentHitsRect(centre, shooter, box)) {
        outX = shooter.x;
        outY = shooter.y;
        return;
    }
    outX = cx;
    outY = cy;
}

// Gives 0, 119 or 255. Airborne targets have no cover, and a cover unit over the target's box
// outranks the tile flag.
uint8_t TileCoverValue(const CUnit* target) {
    if (IsAirborne(target))
        return 0;
    // The count comes first so that the box search is skipped when the neutral player has no
    // completed cover unit. Buildings take cover from the tile alone.
    if (!TypeHasFlag(target, kTypeBuilding) && UnitCountOf(kNeutralPlayer, kCoverUnitType) > 0) {
        const UnitBox b = GetUnitBox(target);
        const UnitRect rect{int16_t(b.left), int16_t(b.top), int16_t(b.right), int16_t(b.bottom)};
        if (FindUnitInBox(rect, IsCoverUnit, nullptr))
            return kCoverFull;
    }
    const int32_t column = SpriteX(*target) / int32_t(kTilePixels);
    const int32_t row = SpriteY(*target) / int32_t(kTilePixels);
    if (column < 0 || row < 0 || column >= MapTileWidth || row >= MapTileHeight)
        return 0;
    return (TileFlags[MapTileIndex(uint32_t(column), uint32_t(row))] & kTileCoverFlag) ? kCoverHighGround : 0;
}

// Adds the height difference to the tile's cover: a ground shooter standing lower than a ground
// target raises the value to at least 119. Taking the maximum leaves full cover at 255, and two
// reasons for 119 do not add up.
uint8_t TargetCoverValue(const CUnit* target, const CUnit* shooter) {
    uint8_t value = TileCoverValue(target);
    if (!IsAirborne(target) && !IsAirborne(shooter) &&
        GroundHeightAt(SpriteY(*shooter), SpriteX(*shooter)) <
            GroundHeightAt(SpriteY(*target), SpriteX(*target)))
        value = std::max(value, kCoverHighGround);
    return value;
}
