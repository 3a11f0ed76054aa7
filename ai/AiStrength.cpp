// The strength values are 7.58 times a square root, computed in integers as
// the root of 57.4564 times the value, so every compiler and machine
// computes the same numbers.
#include "ai/AiStrength.h"

#include "ai/AiGameHooks.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/WeaponTypes.h"
#include "orders/Transports.h"
#include "pathing/UnitFinder.h"

#include <algorithm>

std::array<std::array<uint32_t, kUnitTypeCount>, 2> StrengthTable{};

namespace {

// 7.58 squared is 57.4564: floor(7.58 x sqrt(v)) = floor(sqrt(floor(57.4564 x v))).
constexpr uint64_t kFactorSquaredTimes10000 = 574564;

uint64_t ScaledBySquaredFactor(uint64_t value) {
    return value / 10000 * kFactorSquaredTimes10000 + value % 10000 * kFactorSquaredTimes10000 / 10000;
}

// The largest r with r * r <= value, bit by bit.
uint64_t IntegerRoot(uint64_t value) {
    uint64_t root = 0;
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
    if (weapon >= kWeaponTypeCount)
        return 1;
    return ScaledByType(type, WeaponStrength(StrengthSourceType(type), weapon));
}

bool IsDamagedHallucination(const CUnit* unit) {
    return (unit->statusFlags & kUnitHallucination) &&
           GetHitPointsAndShields(unit) < GetMaxHitPointsAndShields(unit);
}

uint32_t TypeShields(uint16_t type) {
    return UnitTypeHasShields[type] ? UnitTypeShields[type] : 0;
}

} // namespace

uint16_t StrengthSourceType(uint16_t type) {
    if (type == 72 || type == 82)
        return 73;
    if (type == 81 || type == 83)
        return 85;
    const uint16_t subunit = UnitTypeSubunit[type];
    return subunit < kUnitTypeCount ? subunit : type;
}

uint32_t WeaponStrength(uint16_t type, uint8_t weapon) {
    if (type >= kUnitTypeCount || weapon >= kWeaponTypeCount)
        return 0;
    const uint64_t hp = TypeShields(type) + UnitTypeHitPoints[type] / 256;
    if (hp == 0)
        return 0;
    const uint64_t d = uint64_t(WeaponDamage[weapon]) * WeaponDamageFactor[weapon];
    const uint64_t cd = std::max<uint64_t>(WeaponCooldown[weapon], 1);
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
    uint32_t value = unit->unitType == 125 ? StrengthTable[row][0] * UsedTransportSpace(unit)
                                           : StrengthTable[row][unit->unitType];
    if ((UnitTypeFlags[unit->unitType] & kTypeHasEnergy) && !(unit->statusFlags & kUnitHallucination))
        value += (unit->energy / 256) / 2;
    return value;
}

uint32_t StrengthBonus(uint32_t value, uint32_t row, const CUnit* unit) {
    switch (unit->unitType) {
        case 1:
            return unit->orderId >= 123 && unit->orderId <= 129 ? 1000 : value;
        case 2:
            return value + 100 * unit->typeData.Byte(1);
        case 11:
        case 42:
        case 57:
        case 69:
            return value + 100 * UsedTransportSpace(unit);
        case 30:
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
    const int64_t divisor = std::max<int32_t>(GetHitPointsAndShields(unit), 1);
    const uint32_t value =
        uint32_t(int64_t(StrengthBonus(UnitStrength(row, unit), row, unit)) * 128 / divisor);
    if (value != 0)
        return value;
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
        if ((inAir || inAir == airborne) && !IsAlliedWith(player, EffectiveOwner(unit)))
            sum += LargerDamageRate(unit, player);
    }
    FinderPop();
    return sum;
}

uint32_t RegionAirThreatSum(uint16_t region, uint8_t player) {
    return RegionThreatSum(region, player, true);
}
