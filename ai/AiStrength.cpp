// The strength values are 7.58 times a square root, computed in integers as
// the root of 57.4564 times the value, so every compiler and machine
// computes the same numbers.
#include "ai/AiStrength.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiRegions.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/WeaponTypes.h"
#include "orders/GenericOrders.h"
#include "orders/Transports.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>

// Indexed by row, then by unit type. It holds zeros until InitAiStrength has run, and UnitStrength
// reads it without checking.
std::array<std::array<uint32_t, kUnitTypeCount>, 2> StrengthTable{};

namespace {

// 7.58 squared is 57.4564: floor(7.58 x sqrt(v)) = floor(sqrt(floor(57.4564 x v))).
constexpr uint64_t kFactorSquaredTimes10000 = 574564;

uint64_t ScaledBySquaredFactor(uint64_t value) {
    // Splitting the value gives the same floor as multiplying first, without overflowing 64 bits
    // for values above about 3.2e13. For 20001 it is 2 x 574564 + 574564 / 10000 = 1149128 + 57 =
    // 1149185.
    return value / 10000 * kFactorSquaredTimes10000 + value % 10000 * kFactorSquaredTimes10000 / 10000;
}

// The largest r with r * r <= value, bit by bit.
uint64_t IntegerRoot(uint64_t value) {
    uint64_t root = 0;
    // Starting at bit 31 keeps the root below 2^32, so trial * trial always fits 64 bits. For 10
    // the bits 8 and 4 are rejected (64 and 16 are too large), 2 is kept and then 3 (9 fits),
    // giving 3.
    for (uint64_t bit = uint64_t(1) << 31; bit != 0; bit >>= 1) {
        const uint64_t trial = root | bit;
        if (trial * trial <= value)
            root = trial;
    }
    return root;
}

// Types that count for nothing (they never fight).
bool CountsForNothing(uint16_t type) {
    return type == 35 || type == 36 || type == 59 || type == 97;
}

// Types whose threat is 1 whatever they carry.
bool IsThreatOne(uint16_t type) {
    return type == 89 || type == 90 || (type >= 93 && type <= 96);
}

// Works on the type itself, not on its weapon source: type 72 borrows the weapons of 73 and keeps
// their full strength, while 73 itself gets 0. The divisions truncate, so a strength of 15 for
// type 47 becomes 0.
uint32_t ScaledByType(uint16_t type, uint32_t strength) {
    switch (type) {
        case 7:
        case 41:
        case 64:
            return strength / 4;
        case 13:
        case 73:
        case 85:
            return 0;
        case 32:
        case 43:
        case 65:
            return strength * 2;
        case 47:
        case 50:
            return strength / 16;
        case 83:
            return strength / 10;
        default:
            return strength;
    }
}

// The scaled strength of a weapon of the type's source, 1 when it has none.
uint32_t RowStrength(uint16_t type, uint8_t weapon) {
    // A weapon number outside the table means no weapon. The 1 returned for it is the marker
    // InitAiStrength looks for.
    if (weapon >= kWeaponTypeCount)
        return 1;
    return ScaledByType(type, WeaponStrength(StrengthSourceType(type), weapon));
}

// An unhurt hallucination is rated like a real unit; once it has lost any points the callers give
// it no value.
bool IsDamagedHallucination(const CUnit* unit) {
    return (unit->statusFlags & kUnitHallucination) &&
           GetHitPointsAndShields(unit) < GetMaxHitPointsAndShields(unit);
}

// The shield table is read only for types flagged as having shields; for the others its entry is
// ignored.
uint32_t TypeShields(uint16_t type) {
    return UnitTypeHasShields[type] ? UnitTypeShields[type] : 0;
}

constexpr int32_t kThreatReach = 288;
constexpr int32_t kGuardReach = 192;
constexpr uint16_t kTypeHuntsReadyUnits = 8;
constexpr uint32_t kReadyUnitBonus = 1000;

bool ScriptedMission(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

// The kind is checked before the cast because aiRecord may point to other kinds of record. Null
// stands for no record as well as for another kind.
const AiGuard* GuardOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard
               ? static_cast<const AiGuard*>(unit->aiRecord)
               : nullptr;
}

uint16_t RegionUnder(const CUnit* unit) {
    // RegionAt takes y before x.
    return RegionAt(SpriteY(*unit), SpriteX(*unit));
}

// Whether the candidate stands where the unit looks for threats.
bool WithinWatch(const CUnit* unit, const CUnit* candidate, uint16_t region) {
    const AiGuard* guard = GuardOf(unit);
    if (!guard)
        return RegionUnder(candidate) == region || UnitWithinRange(unit, kThreatReach, candidate);
    // The signs are tested before the casts to unsigned, and RegionAt is asked only about a home
    // inside the map.
    const bool homeOnMap = guard->homeX >= 0 && guard->homeY >= 0 && uint32_t(guard->homeX) < MapPixelWidth &&
                           uint32_t(guard->homeY) < MapPixelHeight;
    if (homeOnMap && RegionAt(guard->homeY, guard->homeX) == RegionUnder(candidate))
        return true;
    // Both distances are measured from the home, so a guard that is itself more than 192 pixels
    // away accepts nothing by this test.
    return IsWithinDistance(*unit, guard->homeX, guard->homeY, kGuardReach) &&
           IsWithinDistance(*candidate, guard->homeX, guard->homeY, kGuardReach);
}

// What the unit itself rules out: what it cannot hit, the harmless types in
// a scripted mission, and for a computer player's ground unit the targets
// marked out of its reach.
bool UnitMayAnswer(const CUnit* unit, const CUnit* candidate, uint16_t region) {
    // CanAttackTarget takes the target first and the attacker second.
    if (!CanAttackTarget(candidate, unit, true))
        return false;
    if (IsThreatOne(candidate->unitType) && ScriptedMission(unit->owner))
        return false;
    if (AiTargetMarked(unit, candidate))
        return false;
    return WithinWatch(unit, candidate, region);
}

uint32_t ThreatScore(const CUnit* unit, const CUnit* candidate, uint32_t row) {
    uint32_t score = AiThreatValue(row, candidate);
    // The unit is null when a region's threat is picked for no one in particular; the score is
    // then the plain threat value. With the bonus a candidate worth 40 scores 1040.
    if (unit && unit->unitType == kTypeHuntsReadyUnits && IsReadyFlag8000Unit(candidate) &&
        (candidate->statusFlags & kUnitFullMovement))
        score += kReadyUnitBonus;
    return score;
}

CUnit* RegionThreatOf(const CUnit* unit, bool air) {
    if (!unit->aiRecord)
        return nullptr;
    // Only military records have a region whose stored threats can be read. For a guard or any
    // other kind the surroundings are searched anew on each call.
    if (unit->aiRecord->kind != kAiRecordMilitary)
        return AiRegionEnemyCheck(unit, air ? kStrengthAirRow : kStrengthGroundRow);
    const AiMilitary* node = static_cast<const AiMilitary*>(unit->aiRecord);
    // A node that names another unit is stale, and one without a region has no threat to offer.
    if (node->unit != unit || !node->region || (UnitTypeFlags[unit->unitType] & kTypeBuilding))
        return nullptr;
    return air ? node->region->antiAirThreat : node->region->antiGroundThreat;
}

} // namespace

uint16_t StrengthSourceType(uint16_t type) {
    // These fixed pairs win over the subunit table. Otherwise the subunit supplies the weapons,
    // and a subunit number outside the table means the type uses its own.
    if (type == 72 || type == 82)
        return 73;
    if (type == 81 || type == 83)
        return 85;
    const uint16_t subunit = UnitTypeSubunit[type];
    return subunit < kUnitTypeCount ? subunit : type;
}

// Example: 100 hit points without shields, damage 10, factor 1, cooldown 20 and range 128 give
// part1 = 100 x 1024 / 256 = 400 and part2 = 1280 / 20 = 64. The sum 464 scales to 26659, whose
// root is 163.
uint32_t WeaponStrength(uint16_t type, uint8_t weapon) {
    if (type >= kUnitTypeCount || weapon >= kWeaponTypeCount)
        return 0;
    // Hit points are stored in 1/256 and shields in whole points, so only the former are divided.
    const uint64_t hp = TypeShields(type) + UnitTypeHitPoints[type] / 256;
    if (hp == 0)
        return 0;
    const uint64_t d = uint64_t(WeaponDamage[weapon]) * WeaponDamageFactor[weapon];
    const uint64_t cd = std::max<uint64_t>(WeaponCooldown[weapon], 1);
    // The inner quotient is truncated before it is multiplied by the hit points; another order of
    // these steps would change the rounding and with it the table.
    const uint64_t part1 = hp * ((d * 2048) / cd) / 256;
    const uint64_t part2 = d * WeaponMaxRange[weapon] / cd;
    const uint64_t strength = IntegerRoot(ScaledBySquaredFactor(part1 + part2));
    return strength >= UINT32_MAX ? UINT32_MAX : uint32_t(strength);
}

void InitAiStrength() {
    for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
        if (CountsForNothing(type)) {
            StrengthTable[kStrengthAirRow][type] = StrengthTable[kStrengthGroundRow][type] = 0;
            continue;
        }
        const uint16_t source = StrengthSourceType(type);
        const uint32_t a = RowStrength(type, UnitTypeAirWeapon[source]);
        const uint32_t g = RowStrength(type, UnitTypeGroundWeapon[source]);
        // Turns the marker 1 into the final rows. Air 1 and ground 50 become 0 and 50; air 30 and
        // ground 1 become 30 and 0; 1 and 1 stay as they are, which marks a type without weapons.
        if (a == 1) {
            StrengthTable[kStrengthAirRow][type] = g < 2 ? 1 : 0;
            StrengthTable[kStrengthGroundRow][type] = g;
        } else {
            StrengthTable[kStrengthAirRow][type] = a;
            StrengthTable[kStrengthGroundRow][type] = g == 1 ? 0 : g;
        }
    }
}

uint32_t UnitStrength(uint32_t row, const CUnit* unit) {
    // Type 125 is rated by its load, as the strength of type 0 for each space used, so an empty
    // one starts from 0.
    uint32_t value = unit->unitType == 125 ? StrengthTable[row][0] * UsedTransportSpace(unit)
                                           : StrengthTable[row][unit->unitType];
    if ((UnitTypeFlags[unit->unitType] & kTypeHasEnergy) && !(unit->statusFlags & kUnitHallucination))
        value += (unit->energy / 256) / 2;
    return value;
}

uint32_t StrengthBonus(uint32_t value, uint32_t row, const CUnit* unit) {
    switch (unit->unitType) {
        case 1:
            // Here 1000 replaces the value, whereas the other cases add to it.
            return unit->orderId >= 123 && unit->orderId <= 129 ? 1000 : value;
        case 2:
            return value + 100 * unit->typeData.Byte(1);
        case 11:
        case 42:
        case 57:
        case 69:
            return value + 100 * UsedTransportSpace(unit);
        case 30:
            // Adds a quarter, truncated: 40 becomes 50 and 3 stays 3.
            return value + value / 4;
        case 34:
            return value + StrengthTable[row][0];
        case 84:
            return value + 50;
        default:
            return value;
    }
}

uint32_t EstimateDamageRate(const CUnit* unit, uint8_t player, uint32_t row) {
    (void)player; // the rate is the unit's own; the player only names whose question it is
    if (CountsForNothing(unit->unitType) || IsDamagedHallucination(unit))
        return 0;
    // At least 1, so a type without any points does not divide by zero. Strength 100 with 60 of
    // 120 points left gives a rate of 50.
    const int64_t divisor =
        std::max<int64_t>(int64_t(TypeShields(unit->unitType)) + GetMaxHitPoints(unit), 1);
    const int64_t now = std::max<int32_t>(GetHitPointsAndShields(unit), 0);
    return uint32_t(int64_t(UnitStrength(row, unit)) * now / divisor);
}

uint32_t AiThreatValue(uint32_t row, const CUnit* unit) {
    if (CountsForNothing(unit->unitType) || IsDamagedHallucination(unit))
        return 0;
    if (IsThreatOne(unit->unitType))
        return 1;
    // Dividing by the points left raises the value of weakened units: strength 50 gives 64 with
    // 100 points left and 320 with 20 left. EstimateDamageRate goes the other way and falls with
    // damage.
    const int64_t divisor = std::max<int32_t>(GetHitPointsAndShields(unit), 1);
    const uint32_t value =
        uint32_t(int64_t(StrengthBonus(UnitStrength(row, unit), row, unit)) * 128 / divisor);
    if (value != 0)
        return value;
    // A result that truncates to 0 is lifted to 1 or 2, so 0 comes only from the exclusions at the
    // top.
    return (unit->statusFlags & 0x20000) ? 2 : 1;
}

uint32_t LargerDamageRate(const CUnit* unit, uint8_t player) {
    return std::max(EstimateDamageRate(unit, player, kStrengthAirRow),
                    EstimateDamageRate(unit, player, kStrengthGroundRow));
}

uint32_t RegionThreatSum(uint16_t region, uint8_t player, bool airborne) {
    CUnit** found = FindUnitsInRegion(region);
    if (!found)
        return 0;
    uint32_t sum = 0;
    for (CUnit** at = found; *at; ++at) {
        const CUnit* unit = *at;
        const bool inAir = (unit->statusFlags & kUnitAirborne) != 0;
        // Airborne units pass for either value of the flag; ground units pass only when airborne
        // is false.
        if ((inAir || inAir == airborne) && !IsAlliedWith(player, EffectiveOwner(unit)))
            sum += LargerDamageRate(unit, player);
    }
    // Closes the search opened above. The early return skips it because no list was handed out
    // there.
    FinderPop();
    return sum;
}

uint32_t RegionAirThreatSum(uint16_t region, uint8_t player) {
    return RegionThreatSum(region, player, true);
}

bool AiTargetEligible(uint8_t player, const CUnit* unit) {
    if (!unit->sprite || unit->orderId == kOrderDie || (unit->statusFlags & kUnitUntargetable) ||
        (UnitTypeFlags[unit->unitType] & kTypeUntargetable))
        return false;
    const uint8_t owner = EffectiveOwner(unit);
    // The player's own and allied units are ruled out here, except for the harmless types, which
    // pass whoever owns them.
    if ((owner == player || IsAlliedWith(player, owner)) && !IsThreatOne(unit->unitType))
        return false;
    // A cloaked unit needs the player's bit in its visibility mask; for player 3 that is the value
    // 8.
    if ((unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak)) &&
        !(unit->visibilityMask & (1u << player)))
        return false;
    return !IsDamagedHallucination(unit);
}

CUnit* AiPickThreat(CUnit* const* units, uint8_t player, const CUnit* unit, uint16_t region, uint32_t row) {
    KAVEL_ASSERT(row <= kStrengthGroundRow);
    // Pathing data is demanded only with a unit given, since only then are regions looked up.
    if (!units || (unit && (IsUnitDisabled(unit) || !unit->sprite || !PathingData)))
        return nullptr;
    CUnit* best = nullptr;
    uint32_t bestScore = 0;
    for (CUnit* const* at = units; *at; ++at) {
        CUnit* candidate = *at;
        if (candidate == unit || !AiTargetEligible(player, candidate))
            continue;
        if (unit && !UnitMayAnswer(unit, candidate, region))
            continue;
        const uint32_t score = ThreatScore(unit, candidate, row);
        // The test of best lets a first candidate scoring 0 win, as types that count for nothing
        // do, so such a unit is picked when nothing scores higher. The strict comparison keeps the
        // earlier of two equals.
        if (!best || score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

CUnit* AiRegionThreat(uint16_t region, uint8_t player, uint32_t row) {
    FinderList found(FindUnitsInRegion(region));
    // Without a unit the reach and range tests are skipped and eligibility alone decides.
    return found.Opened() ? AiPickThreat(found.begin(), player, nullptr, region, row) : nullptr;
}

CUnit* AiRegionEnemyCheck(const CUnit* unit, uint32_t row) {
    if (!PathingData || !unit->sprite)
        return nullptr;
    const uint16_t region = RegionUnder(unit);
    // The region number is used as an index below, so one outside the table ends the search.
    if (region >= PathingData->regionCount)
        return nullptr;
    const TREGION& box = PathingData->regions[region];
    // Widening the box can leave the 16-bit range: a right edge of 32700 becomes 32988 and is cut
    // to 32767 instead of wrapping to a negative number.
    const auto clamp = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const TRECT16 around{clamp(box.left - kThreatReach), clamp(box.top - kThreatReach),
                         clamp(box.right + kThreatReach), clamp(box.bottom + kThreatReach)};
    FinderList found(FindUnitsInRect(around));
    return found.Opened() ? AiPickThreat(found.begin(), unit->owner, unit, region, row) : nullptr;
}

CUnit* AiThreatToGround(const CUnit* unit) {
    return RegionThreatOf(unit, false);
}

CUnit* AiThreatToAir(const CUnit* unit) {
    return RegionThreatOf(unit, true);
}
