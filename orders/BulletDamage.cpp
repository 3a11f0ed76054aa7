// The effect table of a bullet's hit, splash rings, chained hits and the
// bounce filter.
#include "orders/BulletDamage.h"

#include "objects/CBullet.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/Damage.h"
#include "orders/UnitQueries.h"
#include "orders/UnitUpdate.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "shell/appexi.h"
#include "state/GameRandom.h"
#include "state/RandomCallerIds.h"

#include <algorithm>
#include <array>

namespace {

// A weapon with this id may hit its own source, and marks each unit it hits so that the unit is
// not hit again while the mark stands.
constexpr uint8_t kWeaponHitsOnce = 84;
constexpr uint16_t kHangarChildType = 73;
// Half the side in pixels: the next bounce target is sought in a 192-pixel square centred on the
// bullet.
constexpr int32_t kBounceHalf = 96;

// Effect numbers that BulletDamage handles itself; other known effects go to the ability hook.
enum : uint8_t {
    kEffectNone = 0,
    kEffectDirect = 1,
    kEffectSplashRadial = 2,
    kEffectSplashEnemy = 3,
    kEffectSplashAir = 5,
    kEffectDirectOnly = 15,
    kEffectDirectWithArea = 18,
    kEffectChain = 24,
};

// Scratch list shared by ChainedHit and its search callback. Only the first gChainCount entries
// are valid; older pointers stay behind them after a reset.
std::array<CUnit*, kUnitPoolSize> gChainCandidates{};
uint32_t gChainCount = 0;

bool TargetAlive(const CUnit* target) {
    return target && !IsUnitDead(target);
}

// Edges are clamped to 16 bits so that a box near the limit doesn't wrap to the far side: x 32700
// with r 100 gives a right edge of 32767, not a negative number.
UnitRect SquareAround(int32_t x, int32_t y, int32_t r) {
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    return {clamp16(x - r), clamp16(y - r), clamp16(x + r), clamp16(y + r)};
}

bool OfBulletPlayerButNotTarget(const CBullet* b, const CUnit* unit) {
    return unit->owner == b->player && unit != b->targetUnit;
}

void DirectHit(CBullet* b) {
    CUnit* target = b->targetUnit;
    if (!target)
        return;
    // A miss deals no damage, but a target with an AI record still reacts to the shooter, provided
    // the shooter still exists.
    if (b->bulletFlags & kBulletMissed) {
        if (target->aiRecord && b->sourceUnit)
            ReactToAttack(target, b->sourceUnit, true);
        return;
    }
    BulletHitUnit(target, b, DirectHitDivisor(b));
}

struct SplashArg {
    CBullet* bullet;
    bool direct;
};

uint32_t SplashVisit(CUnit* unit, void* arg) {
    const SplashArg& a = *static_cast<const SplashArg*>(arg);
    if (a.bullet->weaponType == kAirSplashWeapon)
        AirSplashHitUnit(unit, a.bullet);
    else
        SplashHitUnit(a.bullet, unit, a.direct);
    return 0;
}

// The box is only a coarse search by the outer radius; the visitor then tests each unit's real
// distance. With direct false, no unit gets full damage for being in the inner ring.
void Splash(CBullet* b, bool direct) {
    SplashArg arg{b, direct};
    FindUnitInBox(SquareAround(SpriteX(*b), SpriteY(*b), WeaponOuterSplash[b->weaponType]), SplashVisit,
                  &arg);
}

uint32_t CollectChainCandidate(CUnit* unit, void* arg) {
    CBullet* b = static_cast<CBullet*>(arg);
    const uint8_t w = b->weaponType;
    if (unit == b->sourceUnit || OfBulletPlayerButNotTarget(b, unit))
        return 0;
    if (!WeaponCanTarget(w, unit, b->sourceUnit) || !IsInSplashRadius(unit, b, WeaponOuterSplash[w]))
        return 0;
    // Earlier candidates are dropped by writing the target to entry 0 and setting the count to 1.
    // A target that is only in the outer ring competes with the others like any unit.
    if (unit == b->targetUnit && IsInSplashRadius(unit, b, WeaponInnerSplash[w])) {
        gChainCandidates[0] = unit;
        gChainCount = 1;
        return 1; // the target in the inner ring is the only candidate
    }
    if (gChainCount < gChainCandidates.size())
        gChainCandidates[gChainCount++] = unit;
    return 0;
}

void ChainedHit(CBullet* b) {
    gChainCount = 0;
    const UnitRect rect = SquareAround(SpriteX(*b), SpriteY(*b), WeaponOuterSplash[b->weaponType]);
    FindUnitInBox(rect, CollectChainCandidate, b);
    if (gChainCount > 0) {
        // A random number is drawn only when there is a real choice, so a lone candidate leaves
        // the game's random sequence untouched.
        const uint32_t pick = gChainCount == 1 ? 0 : GameRandom(kRandomChainPick) % gChainCount;
        BulletHitUnit(gChainCandidates[pick], b, 1);
    }
    // The ring damage follows the chained hit and runs even if there was no candidate. The unit
    // just picked can be hit again here, unless it is the bullet's target, which this pass skips.
    Splash(b, false);
}

void AbilityEffect(uint8_t effect, CBullet* b) {
    if (const auto ability = CombatHooksInUse().abilityEffect)
        ability(effect, b);
}

bool SplashPairLogged(const CUnit* source, const CUnit* unit) {
    for (const auto& row : SplashHitRing.pairs)
        for (const SplashHit& hit : row)
            if (hit.attacker == source && hit.target == unit)
                return true;
    return false;
}

struct BounceArg {
    CUnit* source;
    CUnit* target;
    CUnit* previous;
};

bool BounceSourceCanFire(const CUnit* s) {
    return !((s->statusFlags & kUnitDisabled) || s->disableTimer || s->freezeTimer || s->disableTimer2);
}

// Accepts a unit as the next bounce target by returning 1. The source must still be able to fire,
// and the unit must be something it could attack itself, so a bounce follows the source's
// targeting limits.
uint32_t PassesBounceFilter(CUnit* unit, void* arg) {
    const BounceArg& a = *static_cast<const BounceArg*>(arg);
    const CUnit* s = a.source;
    if (!BounceSourceCanFire(s))
        return 0;
    if ((unit->statusFlags & kUnitUntargetable) || !unit->sprite ||
        (unit->sprite->spriteFlags & kSpriteHidden) || IsCloakedFrom(unit, s))
        return 0;
    const bool airborne = (unit->statusFlags & kUnitAirborne) != 0;
    if (s->unitType == 81 || s->unitType == 83) {
        if (airborne || !SameRegionGroup(SpriteX(*s), SpriteY(*s), SpriteX(*unit), SpriteY(*unit)))
            return 0;
    } else if (s->unitType == 45 || s->unitType == 49) {
        if (!IsType106BelowHalf(unit))
            return 0;
    } else if (s->unitType != 72 && s->unitType != 82) {
        if (s->unitType == 71 && s->aiRecord)
            return 0;
        // A unit with a subunit is judged by the subunit's weapons, since those do the firing.
        // Having no weapon for the unit's layer, air or ground, rules the unit out.
        const CUnit* armed = s->subunit && IsSubunit(s->subunit) ? s->subunit : s;
        if ((airborne ? UnitTypeAirWeapon[armed->unitType] : GroundWeapon(armed)) == kNoWeapon)
            return 0;
    }
    // A cloaked unit, or one about to cloak, counts only if the bit of the source's owner is set
    // in its visibility mask.
    if ((unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak)) &&
        !(unit->visibilityMask & (1u << s->owner)))
        return 0;
    // Leaving out both the current and the previous target keeps the bullet from bouncing straight
    // back between two units.
    return !UnitsAllied(s, unit) && unit != a.target && unit != a.previous ? 1 : 0;
}

} // namespace

// Measures from the bullet to the nearest edge of the unit's box, not to its centre, so large
// units are caught sooner. The right and bottom edges lie one pixel past the extent: with the unit
// at x 100, right extent 10 and the bullet at 120, dx is 120 - 111 = 9. Inside the box both
// distances are 0.
bool IsInSplashRadius(const CUnit* unit, const CBullet* bullet, int32_t radius) {
    const int16_t bx = SpriteX(*bullet), by = SpriteY(*bullet);
    const int16_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    int16_t dx = 0;
    if (bx >= int16_t(ux + e.right + 1))
        dx = int16_t(bx - (ux + e.right + 1));
    else if (int16_t(ux - e.left) < bx)
        dx = 0;
    else
        dx = int16_t((ux - e.left) - bx);
    int16_t dy = 0;
    if (int16_t(by - (uy + e.down + 1)) >= 0)
        dy = int16_t(by - (uy + e.down + 1));
    else if (int16_t((uy - e.up) - by) >= 0)
        dy = int16_t((uy - e.up) - by);
    return radius >= ApproxDistance(0, dx, 0, dy);
}

uint32_t DirectHitDivisor(const CBullet* b) {
    if (WeaponBehaviour[b->weaponType] != kBehaviourBounce)
        return 1;
    // 3^(2 - bounces left): the first hit (2 left after the first arrival)
    // whole, then a third, then a ninth; other counts are clamped to those.
    const uint32_t left = std::min<uint32_t>(b->bouncesRemaining, 2);
    static constexpr uint32_t kPowers[] = {9, 3, 1};
    return kPowers[left];
}

void SplashHitUnit(CBullet* b, CUnit* unit, bool direct) {
    const uint8_t w = b->weaponType;
    if (unit == b->sourceUnit && w != kWeaponHitsOnce)
        return;
    const uint8_t effect = WeaponEffect[w];
    // These two effects spare the bullet player's own units, except one that was targeted on
    // purpose. Radial splash has no such exemption.
    if ((effect == kEffectSplashEnemy || effect == kEffectChain) && OfBulletPlayerButNotTarget(b, unit))
        return;
    if (!WeaponCanTarget(w, unit, b->sourceUnit) || !IsInSplashRadius(unit, b, WeaponOuterSplash[w]))
        return;
    // The mark is set before any damage and only after the range test, so units out of reach are
    // not marked.
    if (w == kWeaponHitsOnce) {
        if (unit->effectTimer3)
            return;
        unit->effectTimer3 = 1;
    }
    if (direct && IsInSplashRadius(unit, b, WeaponInnerSplash[w])) {
        BulletHitUnit(unit, b, 1);
        return;
    }
    // Coming after the inner ring test, this means a burrowed unit is hurt only by direct splash
    // in the inner ring.
    if (unit->statusFlags & kUnitBurrowed)
        return;
    if (!direct && (unit == b->targetUnit || unit->unitType == kHangarChildType))
        return;
    // Half damage inside the medium radius, a quarter from there to the outer one.
    BulletHitUnit(unit, b, IsInSplashRadius(unit, b, WeaponMediumSplash[w]) ? 2 : 4);
}

void AirSplashHitUnit(CUnit* unit, CBullet* b) {
    const uint8_t w = b->weaponType;
    if (unit == b->sourceUnit || OfBulletPlayerButNotTarget(b, unit))
        return;
    // Though the search box uses the outer radius, only units within the inner one are hit, and at
    // full damage with no falloff.
    if (!WeaponCanTarget(w, unit, b->sourceUnit) || !IsInSplashRadius(unit, b, WeaponInnerSplash[w]))
        return;
    // The log keeps bullets of one source from hitting the same unit twice while the pair is still
    // in the ring. When the current slot is full the hit still lands but isn't recorded; bullets
    // without a source skip the log.
    if (b->sourceUnit) {
        if (SplashPairLogged(b->sourceUnit, unit))
            return;
        if (SplashHitRing.count < kSplashHitPairs)
            SplashHitRing.pairs[SplashHitRing.slot][SplashHitRing.count++] = {b->sourceUnit, unit};
    }
    BulletHitUnit(unit, b, 1);
}

// The result is in 1/256ths of a hit point. Base 10 with a bonus of 1 at upgrade level 2 gives 12
// * 256 = 3072.
int32_t GetWeaponDamage(const CUnit* unit, const CBullet* b) {
    const uint8_t w = b->weaponType;
    if (WeaponEffect[w] != kEffectSplashAir) {
        const int32_t level = PlayerUpgradeLevel(b->player, WeaponUpgrade[w]);
        return (int32_t(WeaponDamage[w]) + level * int32_t(WeaponDamageBonus[w])) * 256;
    }
    const uint32_t maxHp = UnitTypeHitPoints[unit->unitType];
    // Hit points are rounded up to whole points and are at least 1. A type with more than 255
    // maximum points uses that maximum instead of the unit's current points.
    const int32_t m = maxHp >> 8 > 255 ? int32_t(maxHp >> 8) : std::max((unit->hitPoints + 255) / 256, 1);
    const int32_t v =
        UnitTypeHasShields[unit->unitType] ? ((m + UnitTypeShields[unit->unitType]) * 2) / 3 : (m * 2) / 3;
    // Two thirds of the total, but at least 500: 1500 points without shields give 1000, while 600
    // would give 400 and is raised to 500.
    return std::max(v, 500) * 256;
}

void BulletDamage(CBullet* b) {
    const uint8_t effect = WeaponEffect[b->weaponType];
    CUnit* target = b->targetUnit;
    switch (effect) {
        case kEffectNone:
            return;
        case kEffectDirect:
            DirectHit(b);
            return;
        case kEffectSplashRadial:
        case kEffectSplashEnemy:
        case kEffectSplashAir:
            Splash(b, true);
            return;
        case kEffectDirectOnly:
            if (target)
                BulletHitUnit(target, b, 1);
            return;
        case kEffectDirectWithArea:
            if (target && !(b->bulletFlags & kBulletMissed))
                BulletHitUnit(target, b, 1);
            // The area part runs even on a miss or without a target, but not for a bullet from a
            // hallucination.
            if (!(b->bulletFlags & kBulletFromHallucination))
                AbilityEffect(effect, b);
            return;
        case kEffectChain:
            ChainedHit(b);
            return;
        default:
            break;
    }
    if (!IsKnownWeaponEffect(effect)) {
        // The loader refuses these; a saved game cannot bring one in either.
        FatalError("CBullet: Damage");
    }
    // The ability effects: timers, drains, fields and spawned units.
    if (TargetAlive(target) || effect == 8 || effect == 10 || effect == 11 || effect == 12 || effect == 13 ||
        effect == 17 || effect == 22)
        AbilityEffect(effect, b);
}

CUnit* FindBounceTarget(CBullet* b) {
    // The filter reads the source's state, owner and weapons, so a bullet whose source is gone
    // finds no further target.
    if (!b->sourceUnit)
        return nullptr;
    BounceArg arg{b->sourceUnit, b->targetUnit, b->previousBounceTarget};
    return FindUnitInRect(SquareAround(SpriteX(*b), SpriteY(*b), kBounceHalf), PassesBounceFilter, &arg);
}
