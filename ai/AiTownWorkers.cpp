/*
 * Finds work for the workers of computer players' towns and decides when a player expands.
 * ReviewAiTowns takes one player slot per call and has DistributeTownWorkers write a job into the
 * worker records; no gather order is given there. AiTownUnitOrder later reads that job for a
 * single worker, after trying a repair and then the banker's top build request. The two sides meet
 * in the worker record (job, skip, stalls, last active time) and in the town's gas slots, mineral
 * field and wanted worker count, which BindToBaseLocation must fill before jobs are dealt. Workers
 * idle too long are parked, and their town then borrows from others.
 */
#include "ai/AiTownWorkers.h"

#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiDefendedArea.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiInterpreter.h"
#include "ai/AiPlacement.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiTownProduction.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/Harvesting.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Training.h"
#include "pathing/PathData.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

namespace {

constexpr uint16_t kGeyserType = 188;
constexpr uint16_t kBunkerType = 125;
constexpr uint16_t kTurretType = 124;
constexpr uint16_t kHallType0 = 131;
constexpr uint16_t kAnyTownSupplyType = 109;
constexpr uint8_t kStallLimit = 2;
// Despite the names, the near radius is the larger one: it is used by towns with few workers, the
// 256 one by the rest.
constexpr int32_t kNearFieldRadius = 512;
constexpr int32_t kFarFieldRadius = 256;
constexpr uint32_t kFewWorkers = 12;
constexpr int32_t kRepairReach = 2048;
constexpr uint32_t kIdleSeconds = 59;
constexpr uint8_t kStalledSkip = 10;
constexpr uint32_t kWorkersPerGas = 4;
constexpr int32_t kLowGas = 800;
constexpr uint16_t kBunkerRegionKind = 8189;
constexpr uint16_t kBunkerWantedStrength = 1000;

// Accepts null, so callers can pass links and slots that may be empty.
bool IsAlive(const CUnit* unit) {
    return unit && unit->sprite && unit->orderId != kOrderDie;
}

// The cast checks nothing. AiTownUnitOrder compares the record's kind before using worker fields,
// and AiWorkerBuild relies on its caller having done so.
AiWorker* WorkerRecord(const CUnit* unit) {
    return static_cast<AiWorker*>(unit->aiRecord);
}

// Workers in these states get their last active time renewed by DistributeTownWorkers, so long
// building or transport does not count as idling.
bool IsBusyForDistribution(const CUnit* worker) {
    const uint8_t order = worker->orderId;
    return order == kOrderWorkerMorphAtSite || order == kOrderConstructBuilding ||
           order == kOrderAwaitTransport || (worker->statusFlags & kUnitCarried);
}

// A worker placing a building or in the middle of a harvest stage stays with its town;
// BorrowTownWorkers passes over it and tries the next one.
bool IsBusyForLending(const CUnit* worker) {
    switch (worker->orderId) {
        case kOrderBeginBuild:
        case kOrderWorkerMorphAtSite:
        case kOrderPlaceBuilding:
        case kOrderMorphToBuilding:
        case kOrderConstructBuilding:
        case kOrderWorkerBuild:
        case kOrderHarvestGasInside:
        case kOrderMineMinerals:
        case kOrderReleaseResource:
            return true;
        default:
            return false;
    }
}

// Queued orders off the tail while they may be dropped or are `also`.
void DropTailOrders(CUnit* unit, uint8_t also) {
    if (!unit->orderId)
        return;
    // The tail is read again from the unit on each round because RemoveOrder takes the old one out
    // of the queue. The first order that must be kept ends the loop, so orders ahead of it stay
    // even if they could be dropped.
    for (TORDERNODE* tail = unit->orderQueueTail; tail; tail = unit->orderQueueTail) {
        if (!OrderTypeInterruptible[tail->orderId] && tail->orderId != also)
            break;
        RemoveOrder(tail, unit);
    }
}

// A bare geyser is refused because gas can be gathered only once an extractor stands on it. Null
// gives false, which lets SendWorkerToGather fall through to its alternative.
bool Gatherable(const CUnit* unit) {
    return unit && unit->unitType != kGeyserType && (unit->statusFlags & kUnitCompleted) && IsAlive(unit);
}

// The nearest mineral field within the radius of the worker that nobody
// gathers from now, in the worker's region group; the wide search of a
// computer player's worker also passes over fields claimed by one.
CUnit* NearestMineralField(const CUnit* worker, int32_t radius) {
    const int32_t x = SpriteX(*worker), y = SpriteY(*worker);
    // The radius value doubles as a switch: only a search with exactly 512 skips claimed fields.
    // The 256 search accepts a claimed field as long as it is not busy, so changing either
    // constant can change this rule too.
    const bool wide = radius == kNearFieldRadius;
    return NearestUnit(ActiveUnitList().head, &CUnit::Next, x, y, [&](const CUnit* unit) {
        if (!IsAlive(unit) || !IsMineralField(unit) || ResourceBusy(unit) || (wide && ResourceClaim(unit)))
            return false;
        const int32_t ux = SpriteX(*unit), uy = SpriteY(*unit);
        return ApproxDistance(ux, x, uy, y) <= radius && SameRegionGroupAsPoint(ux, uy, x, y);
    });
}

// The first gas slot with gas left, else the first empty extractor.
CUnit* LiveOrEmptyGasSlot(const AiTown& town) {
    if (CUnit* live = FindTownGasSlot(town, 3, 1))
        return live;
    return FindTownGasSlot(town, 2, 1);
}

// The gas slot of a gas job: the job's extractor among those with gas left.
CUnit* GasSlotForJob(const AiTown& town, uint8_t job) {
    CUnit* found = nullptr;
    if (job == 2) {
        found = FindTownGasSlot(town, 3, 1);
    } else if (job == 3) {
        found = TownGasSlotState(town.gasSlots[1], town.player) == 3 ? town.gasSlots[1] : nullptr;
    } else {
        // The remaining gas job gets the third slot only when all three slots are in state 3. With
        // two such slots and one empty, nothing is found here and LiveOrEmptyGasSlot decides.
        bool all = true;
        for (const CUnit* slot : town.gasSlots)
            all = all && TownGasSlotState(slot, town.player) == 3;
        found = all ? town.gasSlots[2] : nullptr;
    }
    return found ? found : LiveOrEmptyGasSlot(town);
}

// Picks a field in order of preference: the one the worker already harvests, the town's own field
// if unclaimed, the nearest free one, and last the town's field even though it is claimed. Only
// the later choices pass a gas slot as the alternative.
void GatherMinerals(AiTown& town, CUnit* worker) {
    CUnit* harvest = static_cast<CUnit*>(worker->typeData.Pointer(3));
    if (harvest && IsAlive(harvest) && IsMineralField(harvest)) {
        SendWorkerToGather(harvest, worker, nullptr);
        return;
    }
    CUnit* target = nullptr;
    if (town.mineralField && ResourceClaim(town.mineralField) == 0) {
        target = town.mineralField;
    } else {
        // With 12 workers or fewer the search reaches 512 pixels, from 13 on only 256.
        target =
            NearestMineralField(worker, town.workers <= kFewWorkers ? kNearFieldRadius : kFarFieldRadius);
        if (!target)
            target = town.mineralField;
    }
    SendWorkerToGather(target, worker, LiveOrEmptyGasSlot(town));
}

// Damage in whole points of a finished building; the type's whole maximum
// below 1 counts 1 at 0 hit points and is skipped otherwise (-1).
int32_t WholeDamage(const CUnit* unit) {
    const int32_t maximum = GetMaxHitPoints(unit);
    // Hit points are stored in 256ths and rounded up: 2561 is just over 10 points and counts as
    // 11, so a building with a maximum of 40 has a damage of 29.
    const int32_t current = (unit->hitPoints + 255) / 256;
    if (maximum < 1)
        return unit->hitPoints == 0 ? 1 : -1;
    return maximum - current;
}

// An unfinished building without a linked unit wins at once, ahead of damaged ones earlier in the
// list. Otherwise the greatest damage wins, the first building on a tie, and null means that
// nothing needs work.
CUnit* BuildingNeedingRepair(const AiTown& town) {
    CUnit* best = nullptr;
    int32_t bestDamage = 0;
    for (const AiLinks* b = town.firstBuilding; b; b = b->next) {
        CUnit* unit = static_cast<const AiBuilding*>(b)->unit;
        // A linked unit marks a building somebody already attends to; SendWorkerToRepair sets that
        // link.
        if (!IsAlive(unit) || unit->linkedUnit || !AiUnitRegionCalm(unit))
            continue;
        if (!(unit->statusFlags & kUnitCompleted))
            return unit;
        const int32_t damage = WholeDamage(unit);
        if (damage > bestDamage) {
            best = unit;
            bestDamage = damage;
        }
    }
    return best;
}

// A unit of the worker's player (no building, no worker) that waits for
// the worker to repair it, nearest first within 2048 pixels.
CUnit* FindRepairTarget(const CUnit* worker) {
    const int32_t x = SpriteX(*worker), y = SpriteY(*worker);
    return NearestUnit(
        PlayerUnitList(worker->owner), [](const CUnit* u) { return u->playerNext; }, x, y,
        [&](const CUnit* unit) {
            const uint32_t flags = UnitTypeFlags[unit->unitType];
            return IsAlive(unit) && !(flags & (kTypeBuilding | kTypeWorker)) &&
                   unit->orderTarget.unit == worker && RepairCost(unit).step != 0 &&
                   ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y) <= kRepairReach;
        });
}

// While the player's countdown runs, no search is made and the top request is dropped, so a costly
// search that just failed is not repeated at once.
bool TryPlacementCountdown(CUnit* worker) {
    if (AiPlacementRetryCountdown(worker->owner) == 0)
        return true;
    AiDropTopRequest(worker);
    return false;
}

// The search from a point; a failure starts the countdown and drops the request.
bool SearchSpot(CUnit* worker, uint16_t type, int32_t x, int32_t y, int32_t radius, int32_t& spotX,
                int32_t& spotY) {
    if (!TryPlacementCountdown(worker))
        return false;
    if (FindBuildingSpot(worker, type, x, y, spotX, spotY, radius))
        return true;
    AiPlacementRetryCountdown(worker->owner) = 1;
    AiDropTopRequest(worker);
    return false;
}

// RegionAt takes y before x. Without pathing data every point counts as region 0.
uint16_t RegionAtPoint(int32_t x, int32_t y) {
    return PathingData ? RegionAt(y, x) : 0;
}

// A new bunker's region is guarded.
void GuardBunkerRegion(uint8_t player, int32_t x, int32_t y) {
    // Only an idle region is changed; one that already has another state keeps it along with its
    // wanted strength.
    AiRegion* record = AiRegionRecord(player, RegionAtPoint(x, y));
    if (!record || record->state != kAiRegionIdle)
        return;
    SetAiRegionState(kAiRegionGuarded, *record);
    record->flags |= 0x41;
    if (PathingData->regions[record->region].kind != kBunkerRegionKind)
        record->counts[kAiWantedGround] = kBunkerWantedStrength;
}

// Finds the place for a building by its type, starting from the town's centre unless a better
// point is known. False means no place; where SearchSpot failed, the top request has been dropped
// as well.
bool ChooseBuildSpot(AiTown& town, CUnit* worker, uint16_t type, int32_t& spotX, int32_t& spotY) {
    const uint8_t player = town.player;
    int32_t x = town.x, y = town.y;
    if (type == RaceExtractorType(player)) {
        // An extractor goes exactly on a gas slot in state 1, so no search is run and the
        // placement countdown is not consulted.
        const CUnit* geyser = FindTownGasSlot(town, 1, 1);
        if (!geyser)
            return false;
        spotX = SpriteX(*geyser);
        spotY = SpriteY(*geyser);
        return true;
    }
    if (type == kBunkerType) {
        // When no region is waiting, the point is set back to the town's centre before it is used.
        if (!PopBunkerRegion(player, x, y))
            x = town.x, y = town.y;
        FindExpansionEntryRegions(player, RegionAtPoint(x, y), 1);
        if (!SearchSpot(worker, type, x, y, kSpotRadiusDefault, spotX, spotY))
            return false;
        GuardBunkerRegion(player, spotX, spotY);
        return true;
    }
    if (type == kTurretType) {
        if (!PopTurretRegion(player, x, y))
            x = town.x, y = town.y;
        return SearchSpot(worker, type, x, y, kSpotRadiusTurret, spotX, spotY);
    }
    // A town that already has a hall searches from the hall spot of its base location; a town
    // without one uses the general search around its centre.
    if (type == kHallType0 && town.hall && town.baseLocation) {
        BaseLocationHallSpot(town.baseLocation, x, y);
        return SearchSpot(worker, type, x, y, kSpotRadiusDefault, spotX, spotY);
    }
    if (type == 143 || type == 162)
        FindExpansionEntryRegions(player, RegionAtPoint(x, y), 4);
    return SearchSpot(worker, type, x, y, kSpotRadiusDefault, spotX, spotY);
}

// Each worker type starts a building with its own order; 0 stands for a type that has none.
uint8_t BuildOrderOf(uint16_t workerType) {
    switch (workerType) {
        case 7:
            return kOrderPlaceBuilding;
        case 41:
            return kOrderBeginBuild;
        case 64:
            return kOrderMorphToBuilding;
        default:
            return 0;
    }
}

// The gas and mineral jobs of the distribution (step 6).
void ChooseJobs(const AiTown& town, uint8_t& mineralJob, uint8_t& gasJob) {
    // With no usable gas slot both jobs become minerals. With gas but no mineral field both become
    // gas, so the whole town gathers gas.
    mineralJob = kWorkerJobMinerals;
    gasJob = kWorkerJobFirstGas;
    if (LiveOrEmptyGasSlot(town)) {
        if (!town.mineralField)
            mineralJob = kWorkerJobFirstGas;
    } else {
        gasJob = kWorkerJobMinerals;
    }
}

// The town's share of gas workers, rounded down and capped at four per gas unit of the base
// location: 20 workers at a 30 percent share give 6, but one gas unit limits that to 4.
uint32_t GasWorkers(const AiTown& town) {
    uint32_t g = town.workers * AiHarvestShares(town.player).second / 100;
    const uint32_t gasUnits = town.baseLocation ? BaseLocations[town.baseLocation].gasUnits : 0;
    if (g > kWorkersPerGas * gasUnits)
        return kWorkersPerGas * gasUnits;
    if (PlayerGas[town.player] >= kLowGas)
        return g;
    // Below 800 gas a minimum applies that grows with the player's worker count, not the town's:
    // 16 workers with a share of 1 are raised to 3. From 800 gas on the plain share stands.
    const uint32_t w = AiUnitCount(RaceWorkerType(town.player), true, town.player);
    if (w >= 20 && g <= 3)
        g = 4;
    else if (w >= 15 && w <= 19 && g <= 2)
        g = 3;
    else if (w >= 10 && w <= 14 && g <= 1)
        g = 2;
    else if (w >= 5 && w <= 9 && g == 0)
        g = 1;
    return g;
}

void BindToBaseLocation(AiTown& town) {
    // Base location 0 means not bound yet. A new binding sets the refresh flag so that the gas
    // slots are read in the same pass.
    if (!town.baseLocation) {
        town.baseLocation = uint8_t(FindNearestBaseLocation(town.player, town.x, town.y));
        town.refresh = 1;
    }
    if (town.refresh) {
        town.refresh = 0;
        CUnit* gas[3] = {};
        BaseLocationGasUnits(town.baseLocation, gas[0], gas[1], gas[2]);
        for (uint32_t i = 0; i < 3; ++i) {
            town.gasSlots[i] = gas[i];
            if (gas[i])
                DefendUnitRegion(town.player, gas[i]);
        }
    }
    // The mineral field is looked up whenever the link is empty, independent of the refresh flag,
    // so a cleared link is replaced on the next pass.
    if (!town.mineralField) {
        town.mineralField = BaseLocationMineralField(town.baseLocation);
        if (town.mineralField)
            DefendUnitRegion(town.player, town.mineralField);
    }
    town.wantedWorkers = uint8_t(BaseLocationWorkerCapacity(town.baseLocation, town.player));
}

// A worker idle too long is taken off its work and the town asks for help.
void TakeOffStalledWorker(AiWorker& record) {
    IssueImmediateOrder(record.unit, kOrderComputerIdle);
    // For the next ten calls AiTownUnitOrder only counts this down and gives no work. The stall
    // count is not reset here, and above two AiWorkerBuild refuses the worker as a builder.
    record.skip = kStalledSkip;
    ++record.stalls;
    record.lastActive = AiElapsedGameTime();
    BorrowTownWorkers(*record.town, 1);
}

// A lender needs a hall that takes resources and more than one worker. A town with no workers may
// draw on any such lender, others only on a surplus: 14 workers with 12 wanted lend, 12 with 12 do
// not.
bool LendsWorkers(const AiTown& lender, const AiTown& borrower) {
    if (lender.workers <= 1 || !lender.hall || !IsResourceDepot(lender.hall))
        return false;
    return borrower.workers == 0 || lender.workers > lender.wantedWorkers;
}

AiTown* LastTown(uint8_t player) {
    AiTown* last = FirstAiTown(player);
    while (last && NextAiTown(last))
        last = NextAiTown(last);
    return last;
}

AiTown* PreviousTown(const AiTown* town) {
    return static_cast<AiTown*>(town->prev);
}

// Few minerals or gas sources call for expansion, and wealth can do so too. With 18 as the mineral
// count, two towns expand, while a single town does so only when wealthy; from 20 on, several
// towns need at most one gas source between them, or wealth.
bool Expands(uint32_t towns, uint32_t gas, uint32_t minerals, uint8_t player) {
    const auto wealth = [player] {
        return PlayerWealthForExpansion(player) != 0 && PlayerTownMineralFields(player) <= 23;
    };
    if (minerals == 0)
        return (towns > 1 && gas <= 1) || wealth();
    if (minerals <= 15)
        return true;
    if (towns <= 1)
        return wealth();
    if (minerals <= 19)
        return true;
    return gas <= 1 || wealth();
}

// The player's expansion script, when set, starts from its first town; the
// script's offset lies in the main image.
void StartTownExpansion(uint8_t player) {
    const uint16_t code = AiPlayers[player].expansionScript;
    const AiTown* first = FirstAiTown(player);
    if (code != 0 && first)
        StartAiExpansionFromTown(*first, code, false);
}

} // namespace

void SendWorkerToGather(CUnit* target, CUnit* worker, CUnit* alternative) {
    // A carried load is brought home first, and the new target is dropped for now; a later call
    // for the worker can choose again.
    if (worker->carryFlags & kCarriesMineralLoad) {
        worker->orderFlags |= 0x1;
        DropTailOrders(worker, kOrderReturnMinerals);
        QueueBareOrder(kOrderReturnMinerals, worker, false);
        BeginNextOrder(worker);
        return;
    }
    if (worker->carryFlags & kCarriesGasLoad) {
        IssueImmediateOrder(worker, kOrderReturnGas);
        return;
    }
    // When neither unit can be gathered, the worker's present orders are left untouched.
    CUnit* chosen = Gatherable(target) ? target : Gatherable(alternative) ? alternative : nullptr;
    if (!chosen)
        return;
    IssueOrderTargetingUnit(chosen, worker, kOrderHarvest);
    // The claim steers other workers away: GatherMinerals then passes over the town's field at
    // first, and the wide search skips it.
    SetResourceClaim(chosen, 1);
}

// Buildings come first and may be repaired by any worker that gets here. Damaged units are left to
// one worker per town, the repairer, which is the first to find no building in need while the post
// is vacant.
bool SendWorkerToRepair(CUnit* worker, AiTown& town) {
    CUnit* target = BuildingNeedingRepair(town);
    if (!target) {
        if (!town.repairer)
            town.repairer = worker;
        if (town.repairer != worker)
            return false;
        target = FindRepairTarget(worker);
        if (!target)
            return false;
    }
    worker->orderFlags |= 0x1;
    DropTailOrders(worker, kOrderRepair);
    QueueOrderWithTarget(worker, kOrderRepair, {SpriteX(*target), SpriteY(*target)}, target, false);
    BeginNextOrder(worker);
    // The link keeps BuildingNeedingRepair from sending a second worker to the same building.
    target->linkedUnit = worker;
    return true;
}

bool AiWorkerBuild(AiTown& town, CUnit* worker) {
    const uint8_t player = town.player;
    const AiRequest* top = AiTopRequest(player);
    const AiWorker* record = WorkerRecord(worker);
    // The top request must be for a unit, and a worker that has stalled three times is no longer
    // used for building.
    if (!top || top->kind != kAiRequestUnit || record->stalls > kStallLimit)
        return false;
    // A request belongs to the town that made it; only type 109 may be built by a worker of
    // another town.
    if (top->value != &town && top->type != kAnyTownSupplyType)
        return false;
    const uint16_t type = top->type;
    if (!SameRaceAsType(type, worker) || CanMakeUnit(type, worker, player) != 1 ||
        !AiCanAffordUnit(type, player))
        return false;
    int32_t spotX = 0, spotY = 0;
    if (!ChooseBuildSpot(town, worker, type, spotX, spotY))
        return false;
    // Charging works on the top request, so it has to come before the pop.
    AiChargeTopRequest(player, true);
    PopAiRequest(player);
    const uint8_t order = BuildOrderOf(worker->unitType);
    if (!order)
        return false;
    IssueOrderAtPoint(worker, order, int16_t(spotX), int16_t(spotY));
    // The point order carries only the place; the type to build is handed over as the sole entry
    // of the train queue.
    ClearTrainQueue(worker);
    AddToTrainQueue(worker, type);
    return true;
}

void AiTownUnitOrder(CUnit* worker) {
    AiWorker* record = WorkerRecord(worker);
    if (!record || record->kind != kAiRecordWorker)
        return;
    if (record->skip > 0) {
        --record->skip;
        return;
    }
    // Reaching this point counts as activity, so only a worker that stops asking for orders, or is
    // being skipped, can run into the idle limit.
    record->lastActive = AiElapsedGameTime();
    AiTown& town = *record->town;
    const uint8_t group = UnitTypeGroupFlags[worker->unitType];
    if ((group & 0x2) && !(group & 0x5) && SendWorkerToRepair(worker, town))
        return;
    if (AiWorkerBuild(town, worker))
        return;
    // Repairing and building go on without a hall, but gathering needs one that accepts resources.
    if (!town.hall || !IsResourceDepot(town.hall))
        return;
    if (record->job == kWorkerJobMinerals) {
        GatherMinerals(town, worker);
        return;
    }
    SendWorkerToGather(GasSlotForJob(town, record->job), worker, town.mineralField);
}

// Deals a job to each worker in list order: the first ones fill the gas share, the rest get the
// mineral job. Only the records change, and the job takes effect when the worker next comes to
// AiTownUnitOrder.
void DistributeTownWorkers(AiTown& town) {
    if (!town.hasBuildings)
        return;
    BindToBaseLocation(town);
    uint8_t mineralJob = 0, gasJob = 0;
    ChooseJobs(town, mineralJob, gasJob);
    uint32_t g = GasWorkers(town);
    uint32_t k = 0;
    const uint32_t now = AiElapsedGameTime();
    for (AiLinks* w = town.firstWorker; w; w = w->next) {
        AiWorker& record = *static_cast<AiWorker*>(w);
        if (IsBusyForDistribution(record.unit))
            record.lastActive = now;
        else if (now - record.lastActive > kIdleSeconds)
            TakeOffStalledWorker(record);
        uint8_t job = mineralJob;
        if (g > 0) {
            --g;
            job = gasJob;
        }
        record.job = job;
        if (job == kWorkerJobMinerals)
            continue;
        // Every fourth gas worker moves the job on to the next slot: with a share of 8, workers 1
        // to 4 get the first gas job and 5 to 8 the next one. After the last gas job it wraps to
        // the first.
        if (++k > 3) {
            const auto advance = [](uint8_t& j) {
                j = j >= kWorkerJobLastGas ? uint8_t(kWorkerJobFirstGas) : uint8_t(j + 1);
            };
            // The job is kept aside because both jobs can be the same when the town has no mineral
            // field; then both advance together. A mineral job that really means minerals never
            // matches and stays.
            const uint8_t current = job;
            if (gasJob == current)
                advance(gasJob);
            if (mineralJob == current)
                advance(mineralJob);
            k = 0;
        }
    }
}

// Moves up to n workers here from the player's other towns, beginning with the last town. An
// attacked town gets none. A town with workers gets no more than it lacks: 10 of 12 wanted with n
// at 5 takes 2, while an empty town may take all 5.
void BorrowTownWorkers(AiTown& town, uint32_t n) {
    if (town.attacked)
        return;
    if (town.workers) {
        if (town.workers >= town.wantedWorkers)
            return;
        n = std::min<uint32_t>(n, uint32_t(town.wantedWorkers - town.workers));
    }
    for (AiTown* lender = LastTown(town.player); lender && n > 0; lender = PreviousTown(lender)) {
        if (lender == &town || !LendsWorkers(*lender, town))
            continue;
        for (AiLinks* w = lender->firstWorker; w && n > 0;) {
            CUnit* unit = static_cast<AiWorker*>(w)->unit;
            // The next link is read first because moving the unit takes its record out of the
            // lender's list.
            w = w->next;
            if (!(unit->statusFlags & kUnitCompleted) || IsBusyForLending(unit))
                continue;
            RemoveUnitFromTown(unit, false);
            AddUnitToTown(unit, town);
            --n;
        }
    }
}

uint32_t PlayerTownMineralFields(uint8_t player) {
    uint32_t sum = 0;
    for (const AiTown* town = FirstAiTown(player); town; town = NextAiTown(town))
        if (town->baseLocation && town->baseLocation < kBaseLocationSlots)
            sum += BaseLocations[town->baseLocation].mineralFields;
    return sum;
}

// Nonzero only inside both bands, so 5000 minerals give 0 just as 1999 do. Expands tests the
// result only for being nonzero.
uint16_t PlayerWealthForExpansion(uint8_t player) {
    const int32_t first = PlayerMinerals[player], second = PlayerGas[player];
    return first >= 2000 && first <= 4999 && second >= 1000 && second <= 2999 ? kAiPlayerStrongest : 0;
}

void ReviewAiTowns() {
    // The cursor runs from 0 to 7 and wraps, so a player is reviewed on every eighth call.
    AiTownReviewCursor = AiTownReviewCursor >= 7 ? 0 : AiTownReviewCursor + 1;
    const uint8_t player = uint8_t(AiTownReviewCursor);
    if (!FirstAiTown(player))
        return;
    uint32_t towns = 0, gas = 0, minerals = 0;
    bool settled = true;
    for (AiTown* town = FirstAiTown(player); town; town = NextAiTown(town)) {
        ++towns;
        if (FindTownGasSlot(*town, 3, 1) || FindTownGasSlot(*town, 1, 1))
            ++gas;
        // One town without buildings or a finished hall holds back expansion for the whole player.
        if (!town->hasBuildings || !town->hall || !(town->hall->statusFlags & kUnitCompleted))
            settled = false;
        DistributeTownWorkers(*town);
        // Read after the distribution, which is what binds a new town to its base location.
        if (town->baseLocation && town->baseLocation < kBaseLocationSlots)
            minerals += BaseLocationMineralWorkers(town->baseLocation, player);
        // The attack mark fades by one per review of this player; until it reaches 0,
        // BorrowTownWorkers sends the town no help.
        if (town->attacked)
            --town->attacked;
    }
    if (settled && Expands(towns, gas, minerals, player))
        StartTownExpansion(player);
}
