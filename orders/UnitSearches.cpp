// Depot and mineral-field searches.
#include "orders/UnitSearches.h"

#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SpecialOrders.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Picks targets for workers, healers and attackers, using two kinds of search. Depots, mineral
// fields and the computer's heal targets come from walks over the unit lists, measured with
// PixelDistance. The other searches pass a predicate and its argument to the nearest-unit
// functions of UnitQueries, which measure in their own way. The functions only choose a unit and
// give no orders, and they return null when nothing fits.
constexpr int32_t kMineralSearchRange = 384;
constexpr int32_t kNearbyFieldRange = 256;
constexpr uint32_t kGatherBusyByte = 20;

int32_t PixelDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t dx = std::abs(ax - bx), dy = std::abs(ay - by);
    // The longer axis plus half the shorter approximates the distance without a square root:
    // offsets of 30 and 40 give 40 + 15 = 55 where the true distance is 50. A range of 384
    // therefore reaches only 256 on each axis along a diagonal.
    return std::max(dx, dy) + std::min(dx, dy) / 2;
}

bool ExploredBy(uint8_t player, int32_t x, int32_t y) {
    // Players from 8 up count as having explored everything, even points off the map. For players
    // 0 to 7 a point off the map is unexplored, and returning here keeps the tile index within the
    // map.
    if (player >= 8 || x < 0 || y < 0 || x >= int32_t(MapPixelWidth) || y >= int32_t(MapPixelHeight))
        return player >= 8;
    const uint32_t tile = MapTileIndex(uint32_t(x) / kTilePixels, uint32_t(y) / kTilePixels);
    // The explored bits sit above the low eight, and a set bit means not yet explored; player 3 is
    // tested with 0x800.
    return !(TileFlags[tile] & (0x100u << player));
}

template <typename Accept>
CUnit* NearestOnMap(int32_t x, int32_t y, int32_t range, Accept accept) {
    CUnit* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!accept(unit))
            continue;
        const int32_t d = PixelDistance(x, y, SpriteX(*unit), SpriteY(*unit));
        // The range is inclusive, and the strict comparison leaves ties to the unit earlier in the
        // active list.
        if (d <= range && d < bestDistance) {
            best = unit;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

bool IsMineralFieldType(uint16_t type) {
    return type >= 176 && type <= 178;
}

bool IsGasBuildingType(uint16_t type) {
    return type == 110 || type == 149 || type == 157;
}

int32_t UnitBoxGap(const CUnit* a, const CUnit* b) {
    const UnitBox p = GetUnitBox(a), q = GetUnitBox(b);
    // On each axis at most one difference is positive, and the 0 covers overlapping boxes. The
    // result is the larger axis gap, not a diagonal: gaps of 30 and 10 give 30, and boxes that
    // overlap on both axes give 0.
    const int32_t dx = std::max({q.left - p.right, p.left - q.right, 0});
    const int32_t dy = std::max({q.top - p.bottom, p.top - q.bottom, 0});
    return std::max(dx, dy);
}

CUnit* FindNearestDepot(const CUnit* worker) {
    CUnit* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (CUnit* unit = PlayerUnitList(worker->owner); unit; unit = unit->playerNext) {
        // Unfinished depots are skipped. There is no range limit, so a depot anywhere in the
        // owner's list can be chosen.
        if (!IsResourceDepot(unit) || !(unit->statusFlags & kUnitCompleted))
            continue;
        const int32_t d = PixelDistance(SpriteX(*worker), SpriteY(*worker), SpriteX(*unit), SpriteY(*unit));
        if (d < bestDistance) {
            best = unit;
            bestDistance = d;
        }
    }
    return best;
}

CUnit* FindMineralFieldNear(const CUnit* worker, int32_t x, int32_t y) {
    const uint8_t owner = worker->owner;
    // The search is centred on the given point; the worker supplies only the owner for the
    // exploration test. Fields in use are accepted here, unlike in FindNearbyMineralField.
    return NearestOnMap(x, y, kMineralSearchRange, [owner](const CUnit* unit) {
        return IsMineralFieldType(unit->unitType) && ExploredBy(owner, SpriteX(*unit), SpriteY(*unit));
    });
}

CUnit* FindNearbyMineralField(const CUnit* worker, const CUnit* busyField) {
    return NearestOnMap(SpriteX(*worker), SpriteY(*worker), kNearbyFieldRange,
                        [busyField](const CUnit* unit) {
                            // The field must differ from busyField and have a zero busy byte. A
                            // null busyField excludes nothing, and exploration is not tested.
                            return unit != busyField && IsMineralFieldType(unit->unitType) &&
                                   unit->typeData.Byte(kGatherBusyByte) == 0;
                        });
}

namespace {

constexpr int32_t kArmedEnemyRange = 256;
constexpr int32_t kHealRange = 160;
constexpr uint8_t kHealTech = 34;
constexpr uint16_t kHealerType = 34;
constexpr uint8_t kOrderHealTarget = 176;
constexpr uint8_t kGroundEnemyExcluded = 193;
constexpr uint32_t kUnitMayNotAttack = kUnitHoldingFire; // 0x8000, set under a field unit
constexpr uint16_t kAnyType = kNoUnitType;

UnitRect WholeMap() {
    // The map size must fit in 16 bits; 256 tiles of 32 pixels give 8192.
    return {0, 0, int16_t(MapPixelWidth), int16_t(MapPixelHeight)};
}

struct TypeOf {
    const CUnit* unit;
    uint16_t type;
};

uint32_t EnemyOfType(CUnit* candidate, void* arg) {
    const TypeOf& t = *static_cast<const TypeOf*>(arg);
    return (t.type == kAnyType || candidate->unitType == t.type) && IsEnemyUnit(t.unit, candidate);
}

uint32_t ArmedEnemy(CUnit* candidate, void* arg) {
    const CUnit* unit = static_cast<const CUnit*>(arg);
    return candidate != unit && IsEnemyUnit(unit, candidate) && UnitHasWeapon(candidate);
}

uint32_t DisabledOf(CUnit* candidate, void* arg) {
    // The argument points to the player number itself, which must stay alive until the search
    // returns.
    return candidate->owner == *static_cast<const uint8_t*>(arg) && (candidate->statusFlags & kUnitDisabled);
}

uint32_t GroundEnemy(CUnit* candidate, void* arg) {
    const CUnit* unit = static_cast<const CUnit*>(arg);
    return IsEnemyUnit(unit, candidate) && !(candidate->statusFlags & kUnitUntargetable) &&
           !(candidate->statusFlags & (kUnitGroundedBuilding | kUnitAirborne)) &&
           UnitTypeColumn10[candidate->unitType] != kGroundEnemyExcluded;
}

bool HealableBy(const CUnit* healer, const CUnit* unit) {
    // Both the computer's and the ordinary heal search use this test, so a unit already being
    // healed is passed over by either.
    return !unit->beingHealed && !(unit->statusFlags & kUnitHallucination) && CanHealTarget(healer, unit);
}

uint32_t HealableNear(CUnit* candidate, void* arg) {
    return HealableBy(static_cast<const CUnit*>(arg), candidate);
}

bool IsOnMap(const CUnit* unit) {
    return unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden);
}

bool GoesToHeal(const CUnit* unit) {
    // Only the current order and the head of the queue are looked at; a heal order further back
    // does not count.
    return unit->orderId == kOrderHealTarget ||
           (unit->orderQueueHead && unit->orderQueueHead->orderId == kOrderHealTarget);
}

// A computer's healer looks over its owner's list: the wounded organic units
// on the map, less those a healer after the first one goes for.
CUnit* ComputerHealTarget(CUnit* healer) {
    std::vector<CUnit*> candidates;
    CUnit* firstHealer = nullptr;
    for (CUnit* u = PlayerUnitList(healer->owner); u; u = u->playerNext) {
        if (!IsOnMap(u) || u->orderId == kOrderDie || !(u->statusFlags & kUnitCompleted) ||
            !HealableBy(healer, u))
            continue;
        if (!firstHealer && u->unitType == kHealerType)
            firstHealer = u;
        candidates.push_back(u);
    }
    // The walk continues along the same player list from firstHealer, that unit included. If no
    // healer was among the candidates, firstHealer is null and nothing is removed.
    for (CUnit* u = firstHealer; u; u = u->playerNext) {
        if (!GoesToHeal(u))
            continue;
        // GoesToHeal has just proved that one of the two orders is a heal order, so the queue head
        // exists whenever the current order is a different one.
        const CUnit* target =
            u->orderId == kOrderHealTarget ? u->orderTarget.unit : u->orderQueueHead->target.unit;
        // Removing a target that is not among the candidates has no effect. The remaining units
        // keep their list order, which settles ties in the distance loop below.
        candidates.erase(std::remove(candidates.begin(), candidates.end(), target), candidates.end());
    }
    CUnit* best = nullptr;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (CUnit* u : candidates) {
        const int32_t d = PixelDistance(SpriteX(*healer), SpriteY(*healer), SpriteX(*u), SpriteY(*u));
        if (d < bestDistance) {
            best = u;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

CUnit* FindNearestEnemyOfType(CUnit* unit, uint16_t type) {
    TypeOf t{unit, type};
    return FindNearestUnit(unit, WholeMap(), EnemyOfType, &t);
}

CUnit* FindNearestArmedEnemy(CUnit* unit) {
    return FindNearestUnitInSquare(kArmedEnemyRange, unit, ArmedEnemy, unit);
}

CUnit* FindNearestDisabledUnit(uint8_t player, int32_t x, int32_t y) {
    // The longer map side as radius makes the square cover the whole map from any point on it.
    const int32_t radius = int32_t(std::max(MapPixelWidth, MapPixelHeight));
    return FindNearestUnitAround(radius, x, y, DisabledOf, &player);
}

CUnit* FindAttackableGroundEnemy(CUnit* unit) {
    if (unit->statusFlags & kUnitMayNotAttack)
        return nullptr;
    // The seek range is in tiles, so 7 becomes 224 pixels each way. A range of 0 gives an empty
    // rectangle and finds nothing.
    return FindNearestUnitInSquare(int32_t(UnitTypeSeekRange[unit->unitType]) * 32, unit, GroundEnemy, unit);
}

CUnit* FindHealTarget(CUnit* healer) {
    // Only the answer 1 permits the tech; any other value, nonzero ones included, ends the search.
    if (CanUseTech(healer, kHealTech, healer->owner) != 1)
        return nullptr;
    // Units with an AI record choose from the owner's whole list without a range limit, while
    // others search only 160 pixels each way.
    if (healer->aiRecord)
        return ComputerHealTarget(healer);
    return FindNearestUnitInSquare(kHealRange, healer, HealableNear, healer);
}

bool AreaRuleHolds(uint32_t enemySum, uint32_t allySum) {
    // The enemy sum must be more than twice the allied sum: 101 against 50 holds, 100 against 50
    // does not, and two zeros do not. Widening to 64 bits keeps the doubling from wrapping for
    // allied sums of 0x80000000 and above.
    return uint64_t(allySum) * 2 < enemySum;
}
