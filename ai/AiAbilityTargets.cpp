/*
 * Chooses the unit at which a computer player's ability order is aimed. A FindAiTargetForOrder
 * function picks a reach and passes one Accept predicate to Nearest, which bundles the caster and
 * the answering flag into a Search and has the unit finder return the nearest accepted unit.
 * Predicates against enemies mostly start from PassesAbilityPrefilter, and the area abilities then
 * weigh enemies against allies through AreaRuleAround. Order 137 walks the owner's unit list
 * instead, and the strike searches at the end score a square with StrikeValueAround. No order is
 * issued and nothing is kept between calls; a null result means no target.
 */
#include "ai/AiAbilityTargets.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/GenericOrders.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/UnitSearches.h"
#include "orders/Weapons.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

namespace {

// Owners above this number do not count as players when a filter asks whose unit is being
// attacked.
constexpr uint8_t kLastPlayer = 7;
// Half the side of the search square while answering; it replaces the order's own reach in Nearest
// unless the caller opts out.
constexpr int32_t kAnsweringReach = 288;
constexpr int32_t kAreaReach = 96;
constexpr int32_t kShieldSumReach = 160;
constexpr uint32_t kAreaEnemyMinimum = 250;
// Compared with whole units of shields or energy, after the eight fraction bits have been shifted
// away.
constexpr uint32_t kShieldOrEnergySumMinimum = 200;
constexpr uint32_t kTypeOrganic = 0x10000;
// Either bit is enough to make the visibility mask decide whether a player can pick the unit.
constexpr uint32_t kCloakBits = kUnitCloaked | kUnitRequestedCloak;

// What a predicate needs besides the candidate. It lives on the stack of the searching function
// and goes through the finder as a void pointer, so it must not be kept after the search.
struct Search {
    CUnit* caster;
    bool answering;
};

bool IsOneOf(uint16_t value, std::initializer_list<uint16_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

uint32_t TypeFlagsOf(const CUnit* unit) {
    return UnitTypeFlags[unit->unitType];
}

int32_t WideReach(const CUnit* caster) {
    return AiSearchesWidened(caster) ? 2048 : 1024;
}

// The longer map side used as reach in each direction, so the square covers the map wherever the
// caster stands: a 4096 by 2048 map gives 4096.
int32_t WholeMapReach() {
    return int32_t(std::max(MapPixelWidth, MapPixelHeight));
}

int32_t Value(const CUnit* unit) {
    return GetHitPointsAndShields(unit);
}

bool IsWorker(const CUnit* unit) {
    return TypeFlagsOf(unit) & kTypeWorker;
}

bool IsOrganic(const CUnit* unit) {
    return TypeFlagsOf(unit) & kTypeOrganic;
}

bool MovingWithCargo(const CUnit* unit) {
    return (unit->movementFlags & 0x02) && HasLoadedUnits(unit);
}

// The bound comes first so that an owner number outside the player range counts as not allied
// instead of reaching the alliance lookup.
bool AlliedWithCaster(const CUnit* caster, uint8_t player) {
    return player < kPlayerCount && IsAlliedWith(caster->owner, player);
}

// True when the candidate's current order target belongs to an ally of the caster. A candidate
// without a target unit, or one aimed at a unit of owner 8 or above, fails.
bool AttacksAnAlly(const CUnit* candidate, const CUnit* caster) {
    const CUnit* target = candidate->orderTarget.unit;
    return target && target->owner <= kLastPlayer && AlliedWithCaster(caster, target->owner);
}

// Tests the player's bit in the sprite's visibility, so player 3 looks at bit value 8. Without a
// sprite or an installed visibility hook the unit counts as unseen.
bool SpriteSeenBy(const CUnit* unit, uint8_t player) {
    const auto visibility = UnitQueryHooksInUse().spriteVisibility;
    return unit->sprite && visibility && player < 8 && (visibility(unit->sprite) & (1u << player));
}

// The candidate passes when accept says so; the nearest such unit is returned.
template <uint32_t (*Accept)(const CUnit* candidate, const Search& search)>
uint32_t Filter(CUnit* candidate, void* arg) {
    // The argument must point to a Search, since the cast cannot check it. Taking the predicate as
    // a template argument gives each one a plain function that fits the finder's callback.
    return Accept(candidate, *static_cast<const Search*>(arg));
}

// With takesAnswering false the reach stays the same during an answer, but the predicate still
// sees the flag through the Search. A normal reach of 1024 thus shrinks to 288 for order 142 and
// stays 1024 for order 180.
template <uint32_t (*Accept)(const CUnit* candidate, const Search& search)>
CUnit* Nearest(int32_t normalReach, bool answering, CUnit* caster, bool takesAnswering = true) {
    Search search{caster, answering};
    const int32_t reach = takesAnswering && answering ? kAnsweringReach : normalReach;
    return FindNearestUnitInSquare(reach, caster, Filter<Accept>, &search);
}

struct Sums {
    uint32_t enemy = 0;
    uint32_t ally = 0;
};

// One walk over the square round a unit for both sums of the area rule.
template <typename Counts>
Sums SumAround(const CUnit* centre, int32_t reach, Counts counts) {
    // Nothing is left out here, not even the centre or the caster; the callback has to skip what
    // it does not want counted. The corners are signed because a centre near the map's edge gives
    // negative ones, as x 50 with reach 96 gives -46.
    Sums sums;
    const UnitRect rect{int16_t(SpriteX(*centre) - reach), int16_t(SpriteY(*centre) - reach),
                        int16_t(SpriteX(*centre) + reach), int16_t(SpriteY(*centre) + reach)};
    ForEachUnitFound(FindUnitInRect, rect, [&](const CUnit* unit) { counts(unit, sums); });
    return sums;
}

// The repairer a computer player's town keeps: a worker of the owner whose
// worker record's town names it.
uint32_t Accept49(const CUnit* k, const Search& s) {
    if (k->owner != s.caster->owner || !IsWorker(k) || (k->statusFlags & kUnitCarried) || !k->aiRecord ||
        k->aiRecord->kind != kAiRecordWorker)
        return 0;
    // The cast is valid only because the record's kind was checked above; the other kinds are
    // different types behind the same pointer.
    const AiTown* town = static_cast<const AiWorker*>(k->aiRecord)->town;
    return town && town->repairer == k;
}

// Armed grounded buildings and loaded units of type 125 pass before the value is looked at. Type
// 36 is refused, and the rest need a value from 200 to 450, both ends included, so 199 fails and
// 450 passes.
uint32_t Accept113(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster))
        return 0;
    if (((k->statusFlags & kUnitGroundedBuilding) && UnitHasWeapon(k)) ||
        (k->unitType == 125 && HasLoadedUnits(k)))
        return 1;
    if (k->unitType == 36)
        return 0;
    const int32_t value = Value(k);
    return value >= 200 && value <= 450 && !(TypeFlagsOf(k) & kTypeMoreEnergy);
}

uint32_t Accept115(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !WeaponCanTarget(32, k, s.caster) || IsUnitDisabled(k))
        return 0;
    // Without moving cargo these two types are not refused: they fall through and can still pass
    // by attacking an ally.
    if (IsOneOf(k->unitType, {69, 11}) && MovingWithCargo(k))
        return 1;
    return IsOneOf(k->unitType, {72, 83}) || AttacksAnAlly(k, s.caster);
}

// Accepts an enemy that is attacking an allied ground unit whose weapon has behaviour 5, as long
// as that attacker gets no cover value against it yet. The candidate is the attacker;
// FindAiTargetForOrder119 may swap it for the unit under attack.
uint32_t Accept119(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster))
        return 0;
    const CUnit* p = k->orderTarget.unit;
    if (!p || p->owner > kLastPlayer || !AlliedWithCaster(s.caster, p->owner) || p->subunit ||
        (p->statusFlags & kUnitAirborne))
        return 0;
    // The test for kNoWeapon has to come before WeaponBehaviour is indexed, here and for the
    // attacker below.
    const uint8_t guarded = UnitTypeGroundWeapon[p->unitType];
    if (guarded == kNoWeapon || WeaponBehaviour[guarded] != 5)
        return 0;
    // A unit with a subunit shoots from it, so both the weapon and the cover value are taken from
    // the subunit when there is one.
    const CUnit* turret = k->subunit ? k->subunit : k;
    const uint8_t weapon = UnitTypeGroundWeapon[turret->unitType];
    if (weapon == kNoWeapon || !IsOneOf(WeaponBehaviour[weapon], {0, 1, 2, 4, 7}))
        return 0;
    return TargetCoverValue(p, turret) == 0;
}

bool WorthBlinding(const CUnit* k) {
    return IsReadyFlag8000Unit(k) || IsTransport(k) || (TypeFlagsOf(k) & kTypeHasEnergy) || IsWorker(k) ||
           Value(k) >= 300;
}

// In a widened search a mark of any player rules the unit out and its worth is not asked.
// Otherwise only the mark of the caster's owner does, and the unit must be WorthBlinding. With
// playerMarks 4, set for player 2, a caster of player 1 may still take the unit normally but not
// when widened. The shift stays in range because the prefilter refuses casters of player 8 and
// above.
uint32_t Accept120(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster))
        return 0;
    if (AiSearchesWidened(s.caster)) {
        if (k->playerMarks)
            return 0;
    } else if ((k->playerMarks & (1u << s.caster->owner)) || !WorthBlinding(k)) {
        return 0;
    }
    return WeaponCanTarget(56, k, s.caster);
}

uint32_t Accept121(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !WeaponCanTarget(57, k, s.caster) ||
        (TypeFlagsOf(k) & kTypeMoreEnergy))
        return 0;
    // Answering an attack accepts whatever got this far; otherwise the unit must be worth at least
    // 100, be a worker, or match a listed type or order.
    return s.answering || Value(k) > 99 || IsWorker(k) || IsOneOf(k->unitType, {5, 30, 34}) ||
           (k->orderId >= 123 && k->orderId <= 129);
}

// The candidate needs shields itself, but the decision rests on the sum of enemy shields around
// it. Shields carry eight fraction bits, so 25600 adds 100 and two such units reach the minimum of
// 200.
uint32_t Accept122(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !UnitTypeHasShields[k->unitType] ||
        !WeaponCanTarget(33, k, s.caster))
        return 0;
    const Sums sums = SumAround(k, kShieldSumReach, [&](const CUnit* u, Sums& t) {
        if (IsEnemyUnit(s.caster, u) && !(u->statusFlags & kUnitUntargetable) &&
            UnitTypeHasShields[u->unitType])
            t.enemy += uint32_t(u->shields >> 8);
    });
    return sums.enemy >= kShieldOrEnergySumMinimum;
}

// The second choice for order 122, which sums whole energy instead of shields over the same reach
// and against the same minimum.
uint32_t Accept122Energy(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !UsesEnergy(k) || !WeaponCanTarget(33, k, s.caster))
        return 0;
    const Sums sums = SumAround(k, kShieldSumReach, [&](const CUnit* u, Sums& t) {
        if (IsEnemyUnit(s.caster, u) && UsesEnergy(u))
            t.enemy += u->energy >> 8;
    });
    return sums.enemy >= kShieldOrEnergySumMinimum;
}

// Looks for a hurt ally that is busy with a target, so it goes by alliance and not through the
// prefilter, which accepts enemies only. The effective owner decides the alliance, and
// absorbAmount must be zero, which keeps the ability from being stacked.
uint32_t Accept141(const CUnit* k, const Search& s) {
    if (k->absorbAmount || !AlliedWithCaster(s.caster, EffectiveOwner(k)) || !k->orderTarget.unit ||
        (k->statusFlags & kUnitCloaked))
        return 0;
    // Rounds a started hit point up: 19200 gives 75 and passes the limit below, while 19201 gives
    // 76 and fails.
    const int32_t whole = (k->hitPoints + 255) >> 8;
    return (UnitTypeHitPoints[k->unitType] >> 8) >= 100 && whole <= 75 &&
           !(k->statusFlags & kUnitUntargetable) && TechTargetError(k, s.caster->owner, 6) == 0;
}

// The area rule stands last because it walks the units around each candidate; the cheaper tests
// spare that walk for units that fail anyway. The other area filters keep the same order.
uint32_t Accept142(const CUnit* k, const Search& s) {
    return PassesAbilityPrefilter(k, s.caster) && WeaponCanTarget(84, k, s.caster) &&
           AreaRuleAround(84, k, s.caster, s.answering);
}

uint32_t Accept143(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || k->effectTimer || !WeaponCanTarget(34, k, s.caster) ||
        !IsOrganic(k) || (TypeFlagsOf(k) & kTypeBuilding) || IsOneOf(k->unitType, {35, 36, 97}))
        return 0;
    // Widened searches are pickier here: unless answering, only workers and types 34 and 42 are
    // taken.
    if (!s.answering && AiSearchesWidened(s.caster))
        return IsWorker(k) || IsOneOf(k->unitType, {34, 42});
    return 1;
}

uint32_t Accept144(const CUnit* k, const Search& s) {
    return PassesAbilityPrefilter(k, s.caster) && WeaponCanTarget(60, k, s.caster) && !k->effectTimer2 &&
           !(TypeFlagsOf(k) & kTypeMoreEnergy) && AreaRuleAround(60, k, s.caster, s.answering);
}

// The candidate must be able to move, not be slowed already, and be attacking an ally; only then
// is the crowd around it weighed.
uint32_t Accept146(const CUnit* k, const Search& s) {
    return PassesAbilityPrefilter(k, s.caster) && WeaponCanTarget(58, k, s.caster) && !k->slowTimer &&
           (k->statusFlags & kUnitFullMovement) && AttacksAnAlly(k, s.caster) &&
           AreaRuleAround(58, k, s.caster, s.answering);
}

uint32_t Accept147(const CUnit* k, const Search& s) {
    return PassesAbilityPrefilter(k, s.caster) && WeaponCanTarget(83, k, s.caster) &&
           !(TypeFlagsOf(k) & kTypeBuilding) && AttacksAnAlly(k, s.caster) &&
           AreaRuleAround(83, k, s.caster, s.answering);
}

// Looks among the owner's own units, so the prefilter cannot be used and the target checks are
// made here.
uint32_t Accept148(const CUnit* k, const Search& s) {
    return k->owner == s.caster->owner && !(k->statusFlags & kUnitUntargetable) &&
           TechTargetError(k, s.caster->owner, 20) == 0 && IsOneOf(k->unitType, {68, 70, 71, 72});
}

// A carrier of the caster's owner busy with a target whose shields are
// down to 10 whole units.
uint32_t Accept137(const CUnit* k, const Search& s) {
    // The division drops the fraction, so a raw shield value of 2815 still counts as 10 and
    // passes, while 2816 counts as 11 and fails.
    return k->owner == s.caster->owner && k->orderTarget.unit && IsOneOf(k->unitType, {72, 81, 82, 83}) &&
           k->shields / 256 <= 10;
}

// Order 137 is cast only from a quiet region of the computer's: no call for
// help, not attacked since its last change, and no enemy air or ground
// units counted in it.
bool RegionIsQuietFor137(const CUnit* caster) {
    // A caster without a region record is treated as not quiet, which makes order 137 find
    // nothing.
    const AiRegion* region = AiRegionOfUnit(caster);
    return region && region->state != kAiRegionAsksHelp && !(region->flags & kAiRegionAttacked) &&
           (*region)[kAiEnemyAir] == 0 && (*region)[kAiEnemyGround] == 0;
}

// Own units worth more than 60 that carry at least one of the listed effects; an unaffected unit
// is refused whatever its value.
uint32_t Accept180(const CUnit* k, const Search& s) {
    return k->owner == s.caster->owner && WeaponCanTarget(102, k, s.caster) && Value(k) > 60 &&
           (k->slowTimer || k->effectTimer2 || k->effectTimer || k->disableTimer || k->disableTimer2 ||
            k->sporeCount);
}

// Drops the value limit of Accept180 but reacts to fewer effects: a mark of any player or a
// running disableTimer2.
uint32_t Accept180Wide(const CUnit* k, const Search& s) {
    return k->owner == s.caster->owner && (k->playerMarks || k->disableTimer2) &&
           WeaponCanTarget(102, k, s.caster);
}

// The unit whose safety decides order 181: a loaded shuttle's first
// passenger's target (none: no test), else the candidate's own target.
bool GuardsAnAlliedFlyer(const CUnit* k, const CUnit* caster) {
    const CUnit* p = k->orderTarget.unit;
    if (k->unitType == 125 && HasLoadedUnits(k)) {
        const CUnit* first = FirstLoadedUnit(k);
        p = first ? first->orderTarget.unit : nullptr;
        if (!p)
            return true;
    }
    return p && p->owner <= kLastPlayer && AlliedWithCaster(caster, p->owner) &&
           (p->statusFlags & kUnitAirborne);
}

uint32_t Accept181(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !GuardsAnAlliedFlyer(k, s.caster) ||
        (k->statusFlags & kUnitHoldingFire))
        return 0;
    // A unit on the ground passes by closeness alone, within a box gap of 256. Flyers and units
    // farther away must be one of the four types below.
    if (!(k->statusFlags & kUnitAirborne) && UnitBoxGap(k, s.caster) <= 256)
        return 1;
    return IsOneOf(k->unitType, {124, 125, 144, 162});
}

uint32_t Accept182(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || (TypeFlagsOf(k) & kTypeMoreEnergy))
        return 0;
    if (IsOneOf(k->unitType, {69, 11}) && HasLoadedUnits(k))
        return 1;
    if (IsOneOf(k->unitType, {5, 9, 12, 30, 34, 39, 42, 45, 46, 62, 63, 67, 71, 72, 83, 103}))
        return 1;
    // Both costs must reach those of type 61; a unit dear in minerals but cheap in gas is refused
    // unless an earlier test took it.
    return UnitTypeMineralCost[k->unitType] >= UnitTypeMineralCost[61] &&
           UnitTypeGasCost[k->unitType] >= UnitTypeGasCost[61];
}

// Energy in whole units must at least match hit points and shields: raw energy 38400 is 150, which
// passes against a value of 120 and fails against 160.
uint32_t Accept184(const CUnit* k, const Search& s) {
    return PassesAbilityPrefilter(k, s.caster) && UsesEnergy(k) &&
           !(k->statusFlags & kUnitGroundedBuilding) && !(TypeFlagsOf(k) & kTypeMoreEnergy) &&
           int32_t(k->energy >> 8) >= Value(k);
}

uint32_t Accept185(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || (TypeFlagsOf(k) & kTypeBuilding) || k->markerBits)
        return 0;
    return IsReadyFlag8000Unit(k) || Value(k) > 80;
}

uint32_t Accept186(const CUnit* k, const Search& s) {
    if (!PassesAbilityPrefilter(k, s.caster) || !WeaponCanTarget(108, k, s.caster) || !IsOrganic(k) ||
        k->disableTimer2)
        return 0;
    // Comes before the tests below on purpose of order: a moving, loaded unit of type 42 needs
    // neither to attack an ally nor to satisfy the area rule.
    if (k->unitType == 42 && MovingWithCargo(k))
        return 1;
    if ((TypeFlagsOf(k) & kTypeBuilding) || !AttacksAnAlly(k, s.caster) ||
        IsOneOf(k->unitType, {35, 36, 59, 97}))
        return 0;
    return AreaRuleAround(108, k, s.caster, s.answering);
}

} // namespace

// The sight test also refuses a caster of player 8 or above, so the mask shift below is in range.
// A cloaked candidate passes once visibilityMask holds the bit of the caster's owner.
bool PassesAbilityPrefilter(const CUnit* candidate, const CUnit* caster) {
    const uint8_t player = caster->owner;
    if (!SpriteSeenBy(candidate, player))
        return false;
    if ((candidate->statusFlags & kCloakBits) && player < 8 && !(candidate->visibilityMask & (1u << player)))
        return false;
    if (!IsEnemyUnit(caster, candidate))
        return false;
    return !IsOneOf(candidate->unitType, {13, 73, 85}) && !IsOneOf(candidate->orderId, {81, 82, 83});
}

// With 300 of enemy value, 140 of ally value passes since 280 is below 300, but 150 fails because
// the comparison is strict. That strictness also refuses a square without enemy value when
// answering waives the minimum. The doubling is done in 64 bits so that it cannot wrap.
bool AreaRuleAround(uint8_t weapon, const CUnit* candidate, const CUnit* caster, bool answering) {
    const Sums sums = SumAround(candidate, kAreaReach, [&](const CUnit* u, Sums& t) {
        // The caster is on neither side of the balance, and units that the weapon cannot target
        // add nothing.
        if (u == caster || (u->statusFlags & kUnitUntargetable) || !WeaponCanTarget(weapon, u, caster))
            return;
        const uint32_t value = uint32_t(Value(u));
        if (IsEnemyUnit(caster, u))
            t.enemy += weapon == 60 ? uint32_t(WholeHitPoints(u)) : value;
        else if (AlliedWithCaster(caster, u->owner))
            t.ally += value;
    });
    if (!answering && sums.enemy < kAreaEnemyMinimum)
        return false;
    return uint64_t(sums.ally) * 2 < sums.enemy;
}

CUnit* FindAiTargetForOrder49(CUnit* unit) {
    return Nearest<Accept49>(WholeMapReach(), false, unit, false);
}
// Answering is handled here by a reach of 512 in place of 288, so Nearest is told false.
CUnit* FindAiTargetForOrder113(bool answering, CUnit* caster) {
    return Nearest<Accept113>(answering ? 512 : WholeMapReach(), false, caster, false);
}
CUnit* FindAiTargetForOrder115(bool answering, CUnit* caster) {
    return Nearest<Accept115>(WideReach(caster), answering, caster);
}
CUnit* FindAiTargetForOrder119(bool answering, CUnit* caster) {
    CUnit* found = Nearest<Accept119>(WideReach(caster), answering, caster);
    // The predicate accepted the attacker. When that attacker flies, the unit it attacks is
    // returned instead; this pointer is set because Accept119 requires a target.
    return found && (found->statusFlags & kUnitAirborne) ? found->orderTarget.unit : found;
}
CUnit* FindAiTargetForOrder120(bool answering, CUnit* caster) {
    return Nearest<Accept120>(2048, answering, caster);
}
CUnit* FindAiTargetForOrder121(bool answering, CUnit* caster) {
    return Nearest<Accept121>(2048, answering, caster);
}
CUnit* FindAiTargetForOrder122(bool answering, CUnit* caster) {
    if (CUnit* found = Nearest<Accept122>(2048, answering, caster))
        return found;
    // The energy search runs only if no shield target was found, and not while answering.
    return answering ? nullptr : Nearest<Accept122Energy>(2048, false, caster);
}
CUnit* FindAiTargetForOrder137(bool /*answering*/, CUnit* caster) {
    if (!RegionIsQuietFor137(caster))
        return nullptr;
    // Every candidate is the caster's owner's: the whole map is that
    // player's unit list, the nearest taken, the first on equal distances.
    const Search search{caster, false};
    CUnit* best = nullptr;
    int32_t bestDistance = INT32_MAX;
    for (CUnit* k = PlayerUnitList(caster->owner); k; k = k->playerNext) {
        // The sprite test protects the position reads below, and the caster must not choose
        // itself.
        if (k == caster || !k->sprite || !Accept137(k, search))
            continue;
        const int32_t d = ApproxDistance(SpriteX(*k), SpriteX(*caster), SpriteY(*k), SpriteY(*caster));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}
CUnit* FindAiTargetForOrder141(bool answering, CUnit* caster) {
    return Nearest<Accept141>(2048, answering, caster);
}
CUnit* FindAiTargetForOrder142(bool answering, CUnit* caster) {
    return Nearest<Accept142>(WideReach(caster), answering, caster);
}
CUnit* FindAiTargetForOrder143(bool answering, CUnit* caster) {
    return Nearest<Accept143>(2048, answering, caster);
}
CUnit* FindAiTargetForOrder144(bool answering, CUnit* caster) {
    return Nearest<Accept144>(4096, answering, caster);
}
CUnit* FindAiTargetForOrder146(bool answering, CUnit* caster) {
    return Nearest<Accept146>(WideReach(caster), answering, caster);
}
CUnit* FindAiTargetForOrder147(bool answering, CUnit* caster) {
    return Nearest<Accept147>(WideReach(caster), answering, caster);
}
CUnit* FindAiTargetForOrder148(bool answering, CUnit* caster) {
    return answering ? nullptr : Nearest<Accept148>(1024, false, caster);
}
// The flag has no effect on the result: the reach is fixed at 1024 and Accept180 does not read it.
// Order 182 works the same way.
CUnit* FindAiTargetForOrder180(bool answering, CUnit* caster) {
    return Nearest<Accept180>(1024, answering, caster, false);
}
CUnit* FindAiTargetForOrder180Wide(bool answering, CUnit* caster) {
    return answering ? nullptr : Nearest<Accept180Wide>(WholeMapReach(), false, caster, false);
}
CUnit* FindAiTargetForOrder181(bool answering, CUnit* caster) {
    return Nearest<Accept181>(AiSearchesWidened(caster) ? 4096 : 2048, answering, caster);
}
CUnit* FindAiTargetForOrder182(bool answering, CUnit* caster) {
    return Nearest<Accept182>(1024, answering, caster, false);
}
CUnit* FindAiTargetForOrder184(bool answering, CUnit* caster) {
    return Nearest<Accept184>(WideReach(caster), answering, caster);
}
CUnit* FindAiTargetForOrder185(bool answering, CUnit* caster) {
    return Nearest<Accept185>(1024, answering, caster);
}
CUnit* FindAiTargetForOrder186(bool answering, CUnit* caster) {
    return Nearest<Accept186>(WideReach(caster), answering, caster);
}

// An owner without an entry in AiPlayers counts as not widened, which also keeps the index in
// range.
bool AiSearchesWidened(const CUnit* caster) {
    return caster->owner < AiPlayers.size() && (AiPlayers[caster->owner].flags & kAiPlayerScriptedMission);
}

namespace {

constexpr int32_t kStrikeReach = 192;
constexpr uint32_t kStrikeValue = 800;

bool AlliedWithPlayer(uint8_t player, uint8_t owner) {
    return owner < kPlayerCount && IsAlliedWith(player, owner);
}

// The cloak part of the prefilter as a test of its own. For a player number of 8 or above nothing
// counts as cloaked.
bool CloakedFrom(const CUnit* unit, uint8_t player) {
    return (unit->statusFlags & kCloakBits) && player < 8 && !(unit->visibilityMask & (1u << player));
}

// Does not ask whether the sprite is in sight, unlike the prefilter, so units hidden only by
// distance can be chosen. The value is computed last because it walks a square for each candidate.
uint32_t Accept126(const CUnit* k, const Search& s) {
    const uint8_t player = s.caster->owner;
    return !CloakedFrom(k, player) && !AlliedWithPlayer(player, k->owner) &&
           StrikeValueAround(k, player) >= kStrikeValue;
}

// Carries the bounds into the filter and lastCandidate back out of it, so it has to outlive the
// finder call.
struct AreaSearch {
    uint8_t player;
    int32_t left, top, right, bottom;
    CUnit* lastCandidate;
};

uint32_t AcceptInArea(CUnit* k, void* arg) {
    AreaSearch& area = *static_cast<AreaSearch*>(arg);
    const int32_t x = SpriteX(*k), y = SpriteY(*k);
    if (x < area.left || x > area.right || y < area.top || y > area.bottom ||
        AlliedWithPlayer(area.player, k->owner))
        return 0;
    // Recorded before the value is tested, so that a search in which no square reaches 800 still
    // leaves a unit to fall back on.
    area.lastCandidate = k;
    return StrikeValueAround(k, area.player) >= kStrikeValue;
}

} // namespace

// Units with full movement are skipped unless they are workers, so the sum measures what stays in
// place. The special buildings set the sum to 800 instead of adding to it; values found later
// still add up, so the threshold holds in whatever order the finder reports the units.
uint32_t StrikeValueAround(const CUnit* centre, uint8_t player) {
    uint32_t sum = 0;
    const UnitRect rect{int16_t(SpriteX(*centre) - kStrikeReach), int16_t(SpriteY(*centre) - kStrikeReach),
                        int16_t(SpriteX(*centre) + kStrikeReach), int16_t(SpriteY(*centre) + kStrikeReach)};
    ForEachUnitFound(FindUnitInRect, rect, [&](const CUnit* u) {
        if (AlliedWithPlayer(player, u->owner) || (u->statusFlags & kUnitUntargetable))
            return;
        if (!IsWorker(u) && (u->statusFlags & kUnitFullMovement))
            return;
        // A working detector building, or one of types 103 and 146, makes
        // the square worth a strike by itself.
        if ((TypeFlagsOf(u) & kTypeBuilding) && (IsReadyFlag8000Unit(u) || IsOneOf(u->unitType, {103, 146})))
            sum = kStrikeValue;
        else
            sum += uint32_t(Value(u));
    });
    return sum;
}

CUnit* FindAiTargetForOrder126(CUnit* caster) {
    return Nearest<Accept126>(WholeMapReach(), false, caster, false);
}

CUnit* FindUnitInAiArea(CUnit* unit, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    AreaSearch area{unit->owner, left, top, right, bottom, nullptr};
    if (CUnit* found = FindNearestUnitInSquare(WholeMapReach(), unit, AcceptInArea, &area))
        return found;
    return area.lastCandidate;
}
