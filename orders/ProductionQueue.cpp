// The train queue, build progress, building and repair payments, rally points.
#include "orders/ProductionQueue.h"

#include "host/HostAssert.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/OrderQueue.h"
#include "state/MatchShared.h"

#include <algorithm>

namespace {

// Runs production from a ring of queued types, whose front slot names what a producer or worker
// makes next. Queuing checks the price and pays at once, except for building types, which are paid
// for when the worker reaches the site. These payments go through the player's shared PendingCost
// entry, which is filled, checked and then spent, while repairs take their price straight from the
// player's stock. Other functions read the orders and the queue to tell what is being made and how
// far it has come, and finished units are sent on to the rally target.
constexpr uint16_t kTypeCocoonA = 59;
constexpr uint16_t kTypeEgg = 36;
constexpr uint16_t kTypeCocoonB = 97;
constexpr uint16_t kTextCannotBuildHere = 856;
constexpr uint32_t kSoundCannotBuildFirst = 162;
constexpr uint32_t kRepairStepByte = 13;
constexpr uint16_t kFastBuildFrames = 16;

bool IsEggOrCocoon(uint16_t type) {
    return type == kTypeCocoonA || type == kTypeEgg || type == kTypeCocoonB;
}

uint16_t FrontType(const CUnit* unit) {
    // The modulo keeps the index inside the array even if the slot number is out of range.
    return unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
}

bool IsConstructing(const CUnit* unit) {
    return unit->orderId == kOrderPlaceBuilding || unit->orderId == kOrderConstructBuilding ||
           unit->orderId == kOrderRepair;
}

bool IsMakingUnit(const CUnit* worker) {
    if (IsConstructing(worker) || IsBuildingAddon(worker) || IsTrainingUnit(worker))
        return true;
    const uint8_t secondary = worker->secondaryOrderId;
    // A secondary training order alone is not enough; the unit being made must exist too.
    return (secondary == kSecondaryTrainChild || secondary == kSecondaryTrain) && worker->buildUnit;
}

} // namespace

uint32_t FirstFreeTrainSlot(const CUnit* unit) {
    for (uint32_t n = 0; n < kTrainQueueSlots; ++n) {
        // Walks from the front and wraps: with the front at 3 and slots 3 and 4 taken, the next
        // one looked at is 0.
        const uint32_t slot = (unit->trainQueueSlot + n) % kTrainQueueSlots;
        if (unit->trainQueue[slot] == kNoUnitType)
            return slot;
    }
    return kQueueFull;
}

bool AddToTrainQueue(CUnit* unit, uint16_t unitType) {
    KAVEL_ASSERT(unitType < kUnitTypeCount && unit->owner < kPlayerCount);
    const uint32_t slot = FirstFreeTrainSlot(unit);
    if (slot == kQueueFull)
        return false;
    // The last argument is true when the free slot is the front itself, so the type would start at
    // once and supply matters.
    if (!CheckUnitTypeCost(unitType, unit->owner, true, slot == unit->trainQueueSlot % kTrainQueueSlots))
        return false;
    unit->trainQueue[slot] = unitType;
    // A building type stays unpaid here; PayForBuilding charges for it at the site.
    if (!(UnitTypeFlags[unitType] & kTypeBuilding))
        SpendPendingCost(unit->owner);
    return true;
}

uint32_t CountInProduction(const CUnit* unit, uint16_t unitType) {
    if (UnitTypeFlags[unit->unitType] & kTypeWorker) {
        // A worker whose product is already under way counts as 0, even if its front slot still
        // names the type.
        if (IsMakingUnit(unit))
            return 0;
        const uint8_t order = unit->orderId;
        const bool building = order == kOrderBeginBuild || order == kOrderWorkerMorphAtSite ||
                              order == kOrderPlaceBuilding || order == kOrderMorphToBuilding ||
                              order == kOrderWorkerBuild;
        return building && FrontType(unit) == unitType ? 1 : 0;
    }
    if (IsEggOrCocoon(unit->unitType) || unit->orderId == kOrderMorphBuilding ||
        unit->orderId == kOrderMorphProgress)
        return FrontType(unit) == unitType ? 1 : 0;
    // An ordinary producer counts each queued copy, so a type queued three times gives 3.
    uint32_t count = 0;
    for (const uint16_t queued : unit->trainQueue)
        count += queued == unitType ? 1 : 0;
    return count;
}

bool IsTrainingUnit(const CUnit* unit) {
    // Looks at the secondary order and buildUnit, while IsBuildingAddon looks at the main order
    // and its target.
    return unit->secondaryOrderId == kSecondaryBuildAddon && (unit->statusFlags & kUnitGroundedBuilding) &&
           unit->buildUnit && !(unit->buildUnit->statusFlags & kUnitCompleted);
}

bool IsBuildingAddon(const CUnit* unit) {
    const CUnit* addon = unit->orderTarget.unit;
    return unit->orderId == kOrderMorphToBuilding && (unit->statusFlags & kUnitGroundedBuilding) && addon &&
           !(addon->statusFlags & kUnitCompleted);
}

CUnit* GetUnitInProduction(const CUnit* unit) {
    // The main order is tested first and its target wins over buildUnit. The result can be null
    // even while constructing, if the target is not set.
    if (IsConstructing(unit) || IsBuildingAddon(unit))
        return unit->orderTarget.unit;
    const uint8_t secondary = unit->secondaryOrderId;
    if (secondary == kSecondaryTrainChild || secondary == kSecondaryTrain || IsTrainingUnit(unit))
        return unit->buildUnit;
    return nullptr;
}

uint32_t BuildProgressPercent(const CUnit* unit) {
    uint16_t type = unit->unitType;
    // A morphing unit does not yet have the type it is turning into, so the build time comes from
    // the front slot.
    if (IsEggOrCocoon(type) || IsMorphingBuilding(unit))
        type = FrontType(unit);
    if (type >= kUnitTypeCount)
        return 0;
    const uint32_t total = UnitTypeBuildTime[type];
    if (total == 0)
        return 100;
    // The cap keeps the unsigned subtraction below from wrapping when the time left exceeds the
    // total. With 75 of 300 left the result is 75.
    const uint32_t left = std::min<uint32_t>(unit->remainingBuildTime, total);
    return (total - left) * 100 / total;
}

bool StepBuildTimer(CUnit* unit) {
    // The end is reported one call late: a timer of 1 drops to 0 and returns false, and the next
    // call returns true.
    if (unit->remainingBuildTime == 0)
        return true;
    const uint16_t step = (CheatFlags & kCheatFastBuild) ? kFastBuildFrames : 1;
    // Stops at 0 instead of wrapping, for instance with 10 left and a step of 16.
    unit->remainingBuildTime =
        unit->remainingBuildTime > step ? uint16_t(unit->remainingBuildTime - step) : 0;
    return false;
}

bool CanAfford(int32_t minerals, uint8_t player, int32_t gas) {
    KAVEL_ASSERT(player < kPlayerCount);
    // CheckResources reads the shared entry, so the price is put there for the test and the old
    // one restored, which keeps a pending purchase intact.
    const PendingPrice saved = PendingCost[player];
    PendingCost[player].minerals = minerals;
    PendingCost[player].gas = gas;
    const bool affordable = CheckResources(true, player);
    PendingCost[player] = saved;
    return affordable;
}

bool PayForBuilding(CUnit* worker) {
    const uint16_t type = FrontType(worker);
    const uint8_t owner = worker->owner;
    if (type >= kUnitTypeCount || owner >= kPlayerCount)
        return false;
    PendingCost[owner].minerals = UnitTypeMineralCost[type];
    PendingCost[owner].gas = UnitTypeGasCost[type];
    if (!CheckSupplyForUnit(owner, type, true) || !CheckResources(true, owner))
        return false;
    const int32_t width = UnitTypePlacementBox[2 * type], height = UnitTypePlacementBox[2 * type + 1];
    // The order target is the building's centre, so half the size is taken off to find the left
    // tile: x = 320 with a width of 128 gives tile 8.
    const int32_t tileX = (worker->orderTarget.x - width / 2) / 32;
    const int32_t tileY = (worker->orderTarget.y - height / 2) / 32;
    if (CheckPlacement(worker, owner, tileX, tileY, type, 0, false, true, false) != kPlacementOk) {
        const uint8_t race = GetUnitRace(worker);
        PlayLocalSoundAndText(owner, kTextCannotBuildHere, kSoundCannotBuildFirst + race);
        return false;
    }
    // Reached after all checks have passed, so a refused site costs nothing.
    SpendPendingCost(owner);
    return true;
}

RepairPrice RepairCost(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    const int64_t m = UnitTypeMineralCost[type];
    const int64_t g = UnitTypeGasCost[type];
    const int64_t h = UnitTypeHitPoints[type];
    const uint16_t s =
        uint16_t((CheatFlags & kCheatFastBuild) ? unit->buildHitPointStep * 16u : unit->buildHitPointStep);
    // A free type is repaired at no cost, with the largest step count a 16-bit value can hold.
    if (m == 0 && g == 0)
        return {0, 0, 0xFFFF};
    // Both divisions below need a step and a maximum: without them there is
    // no repair.
    if (s == 0 || h == 0)
        return {0, 0, 0};
    // The cheaper price that is not 0 sets the unit of payment, which also keeps the divisor below
    // from being 0.
    const int64_t d = (m && g) ? std::min(m, g) : (m ? m : g);
    // A full repair costs about a third of the price. With m = 100, g = 50, h = 200 and s = 2, n
    // is 600 / 100 = 6, so 2 minerals and 1 gas buy 6 steps.
    const uint16_t n = uint16_t((3 * h) / (d * s));
    if (n != 0) {
        if (d == m)
            return {1, int32_t(g / m), n};
        return {int32_t(m / g), 1, n};
    }
    // One unit does not cover a whole step here, so each step is paid alone. With m = 400, h = 40
    // and s = 1 that is 400 / 120 = 3 minerals. The minimum of 1 keeps rounding from making a
    // priced resource free.
    const int32_t minerals = m == 0 ? 0 : int32_t(std::max<int64_t>(1, (m * s) / (3 * h)));
    const int32_t gas = g == 0 ? 0 : int32_t(std::max<int64_t>(1, (g * s) / (3 * h)));
    return {minerals, gas, 1};
}

uint16_t RepairStepOf(const CUnit* worker) {
    return worker->typeData.Word16(kRepairStepByte);
}

bool PayRepair(CUnit* repairer, const CUnit* unit) {
    const RepairPrice price = RepairCost(unit);
    // The price is checked before anything is written, so a refusal leaves the stock and the
    // worker's stored step count as they were.
    if (price.step == 0 || !CanAfford(price.minerals, repairer->owner, price.gas))
        return false;
    repairer->typeData.SetWord16(kRepairStepByte, price.step);
    PlayerMinerals[repairer->owner] =
        SaturatingAdd(PlayerMinerals[repairer->owner], -int64_t(price.minerals));
    PlayerGas[repairer->owner] = SaturatingAdd(PlayerGas[repairer->owner], -int64_t(price.gas));
    return true;
}

void SetRallyPoint(CUnit* building, int16_t x, int16_t y) {
    // Clearing the unit makes SendToRally use the point. The power provider list uses the same
    // field as its next link, so calling this on a listed provider would cut the list.
    building->rallyUnit = nullptr;
    building->rallyX = x;
    building->rallyY = y;
}

void SetRallyUnit(CUnit* target, CUnit* building) {
    // Without a target the building becomes its own rally unit, which SendToRally takes as no
    // rally at all.
    building->rallyUnit = target ? target : building;
    building->rallyX = SpriteX(*building->rallyUnit);
    building->rallyY = SpriteY(*building->rallyUnit);
}

void SendToRally(CUnit* newUnit, const CUnit* building) {
    // An x of 0 counts as not set, whatever y holds.
    if (!building || !HasRallyPoint(building) || building->rallyUnit == building || building->rallyX == 0)
        return;
    // A rally unit that now has another owner is not followed; the new unit moves to the stored
    // point, where the rally unit stood when it was chosen.
    if (building->rallyUnit && building->rallyUnit->owner == newUnit->owner) {
        IssueOrderTargetingUnit(building->rallyUnit, newUnit, kOrderFollow);
        return;
    }
    IssueOrderAtPoint(newUnit, kOrderMove, building->rallyX, building->rallyY);
}

bool TrainQueueIsValid(const CUnit* unit) {
    if (unit->trainQueueSlot >= kTrainQueueSlots)
        return false;
    // The empty marker is the highest value allowed, so one comparison accepts both real types and
    // empty slots.
    return std::all_of(unit->trainQueue.begin(), unit->trainQueue.end(),
                       [](uint16_t type) { return type <= kNoUnitType; });
}
