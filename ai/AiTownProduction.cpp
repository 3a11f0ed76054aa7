/*
 * Turns the towns' build lists into requests and lets producers serve them one at a time.
 * AiTownsStep compares each list with what exists and pushes the difference; AiProducerStep reads
 * the player's top request and passes it by kind to the function that trains, morphs, researches
 * or builds. A request leaves the top when it is started or dropped, and otherwise stays for a
 * later call. What is queued for a guard, region or town is noted beside the training slot, and
 * AssignProducedUnit reads that note when the unit appears. RequirementError carries the reason of
 * a failed check to the code that decides on dropping.
 */
#include "ai/AiTownProduction.h"

#include "ai/AiBanker.h"
#include "ai/AiDefendedArea.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiPlacement.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiSpellCasting.h"
#include "ai/AiTactics.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Research.h"
#include "orders/Training.h"
#include "scenario/RuleTables.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

namespace {

constexpr uint16_t kSupplyUnitType = 42;
constexpr uint16_t kLarvaType = 35;
constexpr uint16_t kPowerType = 156;
constexpr uint16_t kHallType0 = 131;
// Stands for no type in the spare production table, and is the bound from which PassesSpareTest
// refuses a type.
constexpr uint16_t kNoType = 228;
constexpr uint16_t kStrikeCarrierType = 107;
constexpr uint16_t kSiloType = 108;
constexpr uint16_t kMissileType = 14;
constexpr uint16_t kType84 = 84;
// Slot kinds noted for types 14 and 84. AssignProducedUnit returns for both types before it reads
// a slot.
constexpr uint8_t kSlotMissile = 8;
constexpr uint8_t kSlotType84 = 5;
constexpr uint8_t kAddonTypeFlag = 0x2;
constexpr uint8_t kCheapHallPriority = 150;
constexpr int32_t kCheapHallMinerals = 600;
constexpr uint8_t kSpareHighPriority = 160;
constexpr uint8_t kSpareLowPriority = 50;
constexpr int32_t kSpareMoney = 1500;
constexpr int32_t kSpareFirst = 600, kSpareSecond = 300;
constexpr uint8_t kStrikeOrder = 124;

bool HasStatus(const CUnit* unit, uint32_t bit) {
    return (unit->statusFlags & bit) != 0;
}

AiBuilding* BuildingRecord(const CUnit* unit) {
    // The kind is tested before the cast, as the same pointer may lead to a guard or a region's
    // record. Callers must expect null.
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordBuilding
               ? static_cast<AiBuilding*>(unit->aiRecord)
               : nullptr;
}

uint32_t TrainSlotOf(const CUnit* unit, uint32_t position) {
    // The training queue is a ring that starts at trainQueueSlot. When the start is the last
    // index, position 1 wraps round to index 0.
    return (unit->trainQueueSlot + position) % kTrainQueueSlots;
}

// The requirement errors on which a producer drops a request it cannot meet.
bool IsDropError(uint32_t error) {
    // Any other error leaves the request at the top, where another producer or a later step may
    // still meet it.
    return error == 2 || error == 7 || error == 8 || error == 13 || error == 21 || error == 23;
}

void StartTopRequest(uint8_t player) {
    // The charge works on the top request, so it must come before the pop; the other way round it
    // would hit the next one. DropWithoutRetry keeps the same order.
    AiChargeTopRequest(player, true);
    PopAiRequest(player);
}

void DropWithoutRetry(uint8_t player) {
    AiChargeTopRequest(player, false);
    PopAiRequest(player);
}

// Dropped on a drop value, then (unless told not to) the next request.
void DropOnError(CUnit* unit, bool retry) {
    // Reads the error left by the last requirement check, so it must be called right after the
    // check that failed, with no other check in between.
    if (!IsDropError(RequirementError))
        return;
    if (retry)
        AiDropTopRequest(unit);
    else
        DropWithoutRetry(unit->owner);
}

bool CanMake(uint16_t type, const CUnit* unit) {
    // A failed race test stops here with its own error set, and CanMakeUnit does not get to
    // overwrite it.
    return SameRaceAsType(type, unit) && CanMakeUnit(type, unit, unit->owner) == 1;
}

// The entry's count of what the town has.
uint32_t HaveOfEntry(const AiTown& town, const TownBuildEntry& entry) {
    // The result is compared with the entry's count. For units that is a number of units, for
    // upgrades a level, and for techs 0 or 1.
    switch (entry.kind) {
        case kTownEntryUnit:
            return entry.countAll ? AiUnitCount(entry.id, false, town.player)
                                  : CountTownUnits(town, entry.id, false);
        case kTownEntryUpgrade:
            return UpgradeLevelWithProgress(town, uint8_t(entry.id));
        default:
            return TechDoneOrUnderway(town, uint8_t(entry.id)) ? 1 : 0;
    }
}

uint8_t RequestKindOf(const TownBuildEntry& entry) {
    if (entry.kind == kTownEntryUpgrade)
        return kAiRequestUpgrade;
    if (entry.kind == kTownEntryTech)
        return kAiRequestTech;
    const uint32_t flags = entry.id < kUnitTypeCount ? UnitTypeFlags[entry.id] : 0;
    // The worker test comes before the flag test, so a worker type is requested as a worker
    // whatever its other flags. An id outside the type table has no flags and becomes a plain unit
    // request.
    if (flags & kTypeWorker)
        return kAiRequestWorker;
    return (flags & kAddonTypeFlag) ? kAiRequestFlag2Unit : kAiRequestUnit;
}

// In a scripted mission upgrades and techs are ranked by the order in which they are met, through
// the counter k. Otherwise the entry's own priority holds, except for a town hall while minerals
// are short.
uint8_t EntryPriority(AiTown& town, const TownBuildEntry& entry, uint32_t& k) {
    AiPlayer& record = AiPlayers[town.player];
    if (record.flags & kAiPlayerScriptedMission) {
        if (entry.kind == kTownEntryUnit)
            return entry.priority;
        // Each such request ranks one lower than the last: three entries of priority 80 get 80, 79
        // and 78. The test before the subtraction keeps the result from going below zero.
        if (entry.priority >= k)
            return uint8_t(entry.priority - k++);
        // The counter has outrun the priority, so the request gets 0 and the mark that AiTownsStep
        // set at its start is taken back.
        record.flags &= uint16_t(~kAiPlayerBuildListDone);
        return 0;
    }
    // With less than 600 minerals the hall is asked for at 150, whatever the list says.
    if (entry.kind == kTownEntryUnit && entry.id == RaceTownHallType(town.player) &&
        PlayerMinerals[town.player] < kCheapHallMinerals)
        return kCheapHallPriority;
    return entry.priority;
}

void PushEntryRequests(AiTown& town, const TownBuildEntry& entry, uint32_t& k) {
    // A town under attack asks for no units from its list, while its upgrades and techs are still
    // requested.
    if (entry.kind == kTownEntryUnit && town.attacked)
        return;
    uint32_t wanted = entry.count;
    // The list may ask for more workers than the town wants; the smaller number holds.
    if (entry.kind == kTownEntryUnit && entry.id == RaceWorkerType(town.player))
        wanted = std::min<uint32_t>(wanted, town.wantedWorkers);
    const uint32_t have = HaveOfEntry(town, entry);
    // One request per missing piece: 4 wanted and 2 present push two. With enough present the loop
    // does not run, so there is no unsigned difference to go wrong.
    for (uint32_t i = have; i < wanted; ++i) {
        const uint8_t priority = EntryPriority(town, entry, k);
        const uint8_t kind = RequestKindOf(entry);
        // The cost is added for each request pushed, so the two calls must stay paired.
        AiAddRequestCost(entry.id, town.player, kind);
        PushAiRequest(entry.id, town.player, kind, priority, &town);
    }
}

void CancelTownQueueTails(const AiTown& town) {
    for (const AiLinks* b = town.firstBuilding; b; b = b->next) {
        CUnit* unit = static_cast<const AiBuilding*>(b)->unit;
        // A building's record may point to no unit or to one that now belongs to another player,
        // and neither queue is touched.
        if (!unit || unit->owner != town.player)
            continue;
        // Position 0, the unit in work, is left alone.
        for (uint32_t slot = 1; slot < kTrainQueueSlots; ++slot)
            AiCancelTrainSlot(slot, unit);
    }
}

AiTown* LastTownOf(uint8_t player) {
    // Null for a player without towns; AiTownsStep has returned by then and may use the result
    // without a test.
    AiTown* last = FirstAiTown(player);
    while (last && NextAiTown(last))
        last = NextAiTown(last);
    return last;
}

// The morph units of the types that grow out of one unit.
CUnit* FindMorphUnitFor(uint8_t player, uint16_t type) {
    if (type == 62 || type == 44)
        return FindMorphUnit43(player);
    return type == 103 ? FindMorphUnit38(player) : nullptr;
}

// The types two units merge into, with the order that sends each to the other.
bool FindMergePairFor(uint8_t player, uint16_t type, AiUnitPair& pair, uint8_t& order) {
    // True means that the type is made by merging, even if no pair was found. StartMerge deals
    // with an incomplete pair.
    if (type == 68) {
        pair = FindMergePair67(player);
        order = kOrderMergeInto68;
        return true;
    }
    if (type == 63) {
        pair = FindMergePair61(player);
        order = kOrderMergeInto63;
        return true;
    }
    return false;
}

// A merge request: the pair goes to each other and the request is started;
// without a pair it is dropped. The producer itself trains nothing.
uint32_t StartMerge(uint8_t player, const AiUnitPair& pair, uint8_t order) {
    if (!pair.first || !pair.second) {
        DropWithoutRetry(player);
        return 0;
    }
    // Both units need the order, each with the other as its target.
    IssueOrderTargetingUnit(pair.second, pair.first, order);
    IssueOrderTargetingUnit(pair.first, pair.second, order);
    StartTopRequest(player);
    return 0;
}

// A unit morphed on the captain's request leaves its old record for the
// request's: a guard's own unit (kind 2), else a unit of the region record.
void GiveMorphUnitToRequest(CUnit* unit, const AiRequest& request) {
    // The unit must leave its old record before the new link is set, or the release would act on
    // the new one.
    AiReleaseUnit(unit, false);
    if (request.kind == kAiRequestGuard) {
        // The kind decides what the untyped value points to: a guard for this kind, a region
        // record in the other branch. A null value leaves the unit released and without a new
        // record.
        AiGuard* guard = static_cast<AiGuard*>(request.value);
        if (!guard)
            return;
        guard->unit = unit;
        guard->placeX = guard->homeX;
        guard->placeY = guard->homeY;
        unit->aiRecord = guard;
    } else if (AiRegion* record = static_cast<AiRegion*>(request.value)) {
        AttachUnitToAiRegion(*record, unit, false);
    }
}

bool QueueForRequest(CUnit* unit, CUnit* maker, const AiRequest& request) {
    // The request's kind is filed unchanged as the slot kind, which AssignProducedUnit compares
    // with kAiSlotGuard and kAiSlotRegion. The numbering of the two must therefore agree for the
    // kinds that come here.
    if (maker == unit)
        return AddToTrainQueueForAi(unit, request.type, request.kind, request.value);
    // A unit that morphs is itself the product, so it is linked to the request's guard or region
    // at once instead of through a slot note.
    if (!AddToTrainQueue(maker, request.type))
        return false;
    GiveMorphUnitToRequest(maker, request);
    return true;
}

void IssueTrainOrder(CUnit* unit) {
    // A larva turns into the product and needs the morph as its main order. A building trains
    // through its secondary order and keeps its main one.
    if (unit->unitType == kLarvaType)
        IssueImmediateOrder(unit, kOrderUnitMorph);
    else
        SetSecondaryOrder(unit, kOrderTrain);
}

// Serves the top request for a guard or a region's group and returns 1 once training or a morph
// has begun. The unit passed in is the producer asking, but merging units or a morphing unit
// elsewhere may do the work.
uint32_t AiMilitaryProduction(uint8_t player, CUnit* unit, bool noRetry) {
    // Copied, not referenced, because the request is popped on several paths below.
    const AiRequest request = *AiTopRequest(player);
    const uint16_t type = request.type;
    AiUnitPair pair;
    uint8_t mergeOrder = 0;
    if (FindMergePairFor(player, type, pair, mergeOrder))
        return StartMerge(player, pair, mergeOrder);
    CUnit* maker = unit;
    if (type == 62 || type == 44 || type == 103) {
        maker = FindMorphUnitFor(player, type);
        if (!maker) {
            DropWithoutRetry(player);
            return 0;
        }
    }
    // The check is made for the maker, which for types 62, 44 and 103 is the unit found above and
    // not the producer.
    if (!CanMake(type, maker)) {
        if (IsDropError(RequirementError)) {
            DropWithoutRetry(player);
            // Spare production calls with noRetry set. Without it a dropped spare request would
            // lead back to AiProducerStep, which could push the same request again.
            if (!noRetry)
                AiProducerStep(unit);
        }
        return 0;
    }
    if (!AiCanAffordUnit(type, player)) {
        // A scripted mission keeps a request it cannot pay for and waits. Any other player drops
        // it and tries the next.
        if (!(AiPlayers[player].flags & kAiPlayerScriptedMission)) {
            DropWithoutRetry(player);
            if (!noRetry)
                AiProducerStep(unit);
        }
        return 0;
    }
    if (AiTypeLimitReached(player, type)) {
        DropWithoutRetry(player);
        return 0;
    }
    // When the queue takes nothing, the request stays at the top uncharged by this call.
    if (!QueueForRequest(unit, maker, request))
        return 0;
    StartTopRequest(player);
    if (maker->unitType == kLarvaType || maker->unitType == 38 || maker->unitType == 43)
        IssueImmediateOrder(maker, kOrderUnitMorph);
    else
        SetSecondaryOrder(maker, kOrderTrain);
    return 1;
}

void AiTownTrain(CUnit* unit, const AiBuilding& record, uint8_t player) {
    const AiRequest* request = AiTopRequest(player);
    // The request's value is the town that made it, so a producer of another town leaves it alone.
    if (request->value != record.town)
        return;
    const uint16_t type = request->type;
    // Neither a failed requirement nor missing money drops a worker request; it waits at the top.
    // Only the type limit below removes it.
    if (!CanMake(type, unit) || !AiCanAffordUnit(type, player))
        return;
    if (AiTypeLimitReached(player, type)) {
        DropWithoutRetry(player);
        return;
    }
    // Queued without a slot note, unlike the requests that go through AddToTrainQueueForAi.
    if (!AddToTrainQueue(unit, type))
        return;
    IssueTrainOrder(unit);
    StartTopRequest(player);
}

bool IsMorphedBuildingType(uint16_t type) {
    return type == 132 || type == 133 || type == 137 || type == 144 || type == 146;
}

uint32_t AiMorphProducer(uint8_t player, CUnit* unit, const AiBuilding& record) {
    const AiRequest* request = AiTopRequest(player);
    const uint16_t type = request->type;
    if (!AiCanAffordUnit(type, player))
        return 0;
    // Type 42 can come from any larva that has a building record, as the request's town is not
    // compared. The larva's own town is filed in the slot.
    if (type == kSupplyUnitType) {
        if (unit->unitType != kLarvaType || !AddToTrainQueueForAi(unit, type, kAiSlotTown, record.town))
            return 0;
        IssueImmediateOrder(unit, kOrderUnitMorph);
        StartTopRequest(player);
        return 1;
    }
    // The listed building types must morph from a building of the requesting town. Requests for
    // other types stay at the top, untouched.
    if (!IsMorphedBuildingType(type) || request->value != record.town)
        return 0;
    if (!CanMake(type, unit)) {
        // The drop goes on to the next request through AiProducerStep, but that call's result is
        // not passed on: this one returns 0.
        DropOnError(unit, true);
        return 0;
    }
    if (!AddToTrainQueue(unit, type))
        return 0;
    IssueImmediateOrder(unit, kOrderMorphBuilding);
    StartTopRequest(player);
    return 1;
}

void AiBuildAddon(const AiBuilding& record, CUnit* unit, uint8_t player) {
    const AiRequest* request = AiTopRequest(player);
    if (request->value != record.town)
        return;
    const uint16_t type = request->type;
    if (!CanMake(type, unit)) {
        DropOnError(unit, true);
        return;
    }
    if (!AiCanAffordUnit(type, player))
        return;
    int32_t spotX = 0, spotY = 0;
    if (!FindAddonSpot(unit, false, type, spotX, spotY)) {
        const bool scripted = (AiPlayers[player].flags & kAiPlayerScriptedMission) != 0;
        // A scripted mission gets a second search for a spot away from the building, as long as
        // the retry countdown is at zero. Otherwise the request is dropped.
        if (!scripted || AiPlacementRetryCountdown(player) != 0) {
            AiDropTopRequest(unit);
            return;
        }
        const int32_t radius = type == 124 ? kSpotRadiusTurret : kSpotRadiusDefault;
        if (!FindBuildingSpot(unit, type, SpriteX(*unit), SpriteY(*unit), spotX, spotY, radius)) {
            // A non-zero countdown makes the next failure drop at once instead of repeating the
            // wide search.
            AiPlacementRetryCountdown(player) = 1;
            AiDropTopRequest(unit);
            return;
        }
    }
    // The request is popped here, so its pointer must not be read any more; the type was copied
    // above for the lines that follow.
    StartTopRequest(player);
    IssueOrderAtPoint(unit, kOrderPlaceAddon, int16_t(spotX), int16_t(spotY));
    ClearTrainQueue(unit);
    unit->orderUnitType = type;
}

void AiTrainType84(CUnit* unit, uint8_t player) {
    const uint16_t type = AiTopRequest(player)->type;
    // Any other type requested under this kind is left at the top.
    if (type != kType84)
        return;
    if (!CanMake(type, unit)) {
        DropOnError(unit, true);
        return;
    }
    if (!AiCanAffordUnit(type, player))
        return;
    if (AiTypeLimitReached(player, type)) {
        DropWithoutRetry(player);
        return;
    }
    if (!AddToTrainQueueForAi(unit, type, kSlotType84, nullptr))
        return;
    SetSecondaryOrder(unit, kOrderTrain);
    StartTopRequest(player);
}

void AiResearchOrUpgrade(CUnit* unit, uint8_t player, bool research) {
    // Upgrade and tech ids share the request's type field and fit in 8 bits. The flag decides
    // which of the two the number means.
    const uint8_t id = uint8_t(AiTopRequest(player)->type);
    const int32_t allowed = research ? CanResearch(id, player, unit) : CanUpgrade(id, player, unit);
    if (allowed != 1) {
        DropOnError(unit, true);
        return;
    }
    if (research ? !AiCanAffordTech(player, id) : !AiCanAffordUpgrade(player, id))
        return;
    // The order below is issued and the request popped only after the start succeeded, so a failed
    // start leaves the request for another try.
    if (research ? !StartResearch(id, unit) : !StartUpgrade(id, unit))
        return;
    IssueImmediateOrder(unit, research ? kOrderResearchTech : kOrderResearchUpgrade);
    StartTopRequest(player);
}

// Works without a request: nothing is read from the top or popped, and the type limit is tested
// directly.
void AiTrainType14(CUnit* unit) {
    const uint8_t player = unit->owner;
    const uint8_t limit = AiPlayers[player].unitTypeLimits[kMissileType];
    // A limit of 0 means no limit, kAiNoneAllowed forbids the type, and any other value is the
    // number at which training stops.
    if (limit == kAiNoneAllowed || (limit != 0 && AiUnitCount(kMissileType, false, player) >= limit))
        return;
    if (!SameRaceAsType(kMissileType, unit) || CanMakeUnit(kMissileType, unit, player) == 0 ||
        !AiCanAffordUnit(kMissileType, player))
        return;
    if (!AddToTrainQueueForAi(unit, kMissileType, kSlotMissile, nullptr))
        return;
    IssueImmediateOrder(unit, kStrikeOrder);
    SetSecondaryOrder(unit, kOrderTrain);
}

// A type-42 unit that has arrived moves on to a guard spot the captain picks.
void AiMoveType42(CUnit* unit) {
    // The unit has arrived when its move target equals its position. While the two differ it is
    // under way and left alone.
    if (!unit->sprite || unit->moveTargetX != SpriteX(*unit) || unit->moveTargetY != SpriteY(*unit))
        return;
    int16_t x = 0, y = 0;
    AiChooseGuardSpot(unit, x, y);
    // The target is set for the order and the waypoint for the movement, both to the same point.
    SetMoveTarget(x, y, unit);
    SetNextTargetWaypoint(*unit, x, y);
}

// A producer type with the two types it may train in spare time, the first being preferred. Each
// flag chooses the test for its type in PassesSpareTest.
struct SpareChoice {
    uint16_t producer;
    uint16_t first;
    bool firstLimitTest;
    uint16_t second;
    bool secondLimitTest;
};
constexpr SpareChoice kSpareChoices[] = {
    {35, 38, false, 43, false}, {111, 0, true, 1, false},         {113, 3, false, 5, false},
    {114, 8, true, 12, false},  {155, 83, false, kNoType, false}, {160, 66, false, 65, true},
    {167, 70, true, 72, false},
};

bool PassesSpareTest(const CUnit* producer, uint16_t type, bool limitTest) {
    if (type >= kNoType)
        return false;
    // With the flag set only the type limit counts. Without it the producer must also meet the
    // type's requirements now.
    return limitTest ? !AiTypeLimitReached(producer->owner, type) : !CannotTrainType(producer, type);
}

bool HeapHoldsRequest(uint8_t player) {
    return AiPlayers[player].requestCount != 0;
}

} // namespace

bool SameRaceAsType(uint16_t type, const CUnit* unit) {
    const uint8_t group = type < kUnitTypeCount ? UnitTypeGroupFlags[type] : 0;
    // One bit is chosen from the type's group flags: 0x2 before 0x1, and 0x4 when neither is set.
    // A type with 0x3 is therefore matched on 0x2, and an id outside the table on 0x4.
    const uint8_t bit = (group & 0x2) ? 0x2 : (group & 0x1) ? 0x1 : 0x4;
    if (UnitTypeGroupFlags[unit->unitType] & bit)
        return true;
    // Sets the error that CanMake's callers pass to IsDropError, just as a failed CanMakeUnit
    // would.
    RequirementError = kReqErrNotProducer;
    return false;
}

bool AddToTrainQueueForAi(CUnit* unit, uint16_t type, uint8_t slotKind, void* slotTarget) {
    // The free position must be read before the unit is queued, since queueing fills it.
    const uint32_t free = FirstFreeTrainSlot(unit);
    if (!AddToTrainQueue(unit, type))
        return false;
    if (AiBuilding* record = BuildingRecord(unit); record && free < kTrainQueueSlots) {
        // The notes lie at ring indices, the same ones as in the training queue, so the position
        // is converted first. A producer without a building record still trains, just without a
        // note.
        const uint32_t slot = TrainSlotOf(unit, free);
        record->slotKinds[slot] = slotKind;
        record->slotTargets[slot] = slotTarget;
    }
    return true;
}

void AiCancelTrainSlot(uint32_t slot, CUnit* unit) {
    // An empty or impossible slot has no note to move, so only the plain cancel runs.
    if (slot >= kTrainQueueSlots || unit->trainQueue[TrainSlotOf(unit, slot)] >= kUnitTypeCount) {
        CancelTrainSlot(slot, unit);
        return;
    }
    CancelTrainSlot(slot, unit);
    AiBuilding* record = BuildingRecord(unit);
    if (!record)
        return;
    // The notes move up behind the cancelled one so that they keep matching the queue: of A, B, C
    // and D, cancelling position 1 leaves A, C and D. The freed last place is cleared below.
    for (uint32_t n = slot; n + 1 < kTrainQueueSlots; ++n) {
        const uint32_t at = TrainSlotOf(unit, n), next = TrainSlotOf(unit, n + 1);
        record->slotKinds[at] = record->slotKinds[next];
        record->slotTargets[at] = record->slotTargets[next];
    }
    const uint32_t last = TrainSlotOf(unit, kTrainQueueSlots - 1);
    record->slotKinds[last] = kAiSlotNone;
    record->slotTargets[last] = nullptr;
}

// Calls the producer step, which may end up here again. Each round removes one request first, so
// the calls move on through the queue.
void AiDropTopRequest(CUnit* unit) {
    DropWithoutRetry(unit->owner);
    AiProducerStep(unit);
}

uint32_t UpgradeLevelWithProgress(const AiTown& town, uint8_t upgrade) {
    const ResearchTables& tables = ResearchTablesInUse();
    uint32_t level = tables.upgradeLevel ? tables.upgradeLevel(town.player, upgrade) : 0;
    for (const CUnit* unit = PlayerUnitList(town.player); unit; unit = unit->playerNext)
        if (unit->sprite && unit->orderId == kOrderResearchUpgrade && ResearchUpgradeOf(unit) == upgrade)
            ++level;
    return level;
}

bool TechDoneOrUnderway(const AiTown& town, uint8_t tech) {
    // Counts a tech in work as done, for the same reason as with upgrades. The lookup function may
    // be unset, and then only research under way counts.
    const ResearchTables& tables = ResearchTablesInUse();
    if (tables.techResearched && tables.techResearched(town.player, tech))
        return true;
    for (const CUnit* unit = PlayerUnitList(town.player); unit; unit = unit->playerNext)
        if (unit->sprite && unit->orderId == kOrderResearchTech && ResearchTechOf(unit) == tech)
            return true;
    return false;
}

bool CannotTrainType(const CUnit* unit, uint16_t type) {
    if (CanMakeUnit(type, unit, unit->owner) != 1)
        return true;
    return AiTypeLimitReached(unit->owner, type);
}

bool PlayerNeedsPower(uint8_t player) {
    // When the two counts differ, a unit of this type is not finished yet, and no more are asked
    // for until it is.
    if (AiUnitCount(kPowerType, true, player) < AiUnitCount(kPowerType, false, player))
        return false;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        if (unit->sprite && unit->orderId && HasStatus(unit, kUnitDisabled) && AiUnitRegionCalm(unit))
            return true;
    return false;
}

void RequestTownExtractor(AiTown& town) {
    const uint8_t player = town.player;
    // With no share of the harvest for the second resource, a town that still has a mineral field
    // needs no extractor.
    if (AiHarvestShares(player).second == 0 && town.mineralField)
        return;
    uint8_t priority = 90;
    if (FindTownGasSlot(town, 3, 1)) {
        if (!FindTownGasSlot(town, 1, 1))
            return;
        // Below the wanted number of workers the town waits, unless it has at least 15: 12 of 16
        // wait, 15 of 16 go on.
        if (town.workers < town.wantedWorkers && town.workers <= 14)
            return;
        if (PlayerMinerals[player] < 500)
            return;
        priority = 80;
    } else if (!FindTownGasSlot(town, 1, 1)) {
        return;
    }
    AiRequestUnit(player, priority, RaceExtractorType(player), &town);
}

void RequestTownSupply(AiTown& town) {
    const uint8_t player = town.player;
    const uint16_t supply = RaceSupplyType(player);
    const int32_t free = GetSupplyFree(player, RaceWorkerType(player));
    const bool needsPower = PlayerNeedsPower(player);
    uint32_t wanted = 0;
    if (needsPower) {
        wanted = CountPlayerTownUnits(player, supply) + 1;
    } else {
        // More than 12 free supply is enough. This test belongs to the branch without a power
        // need, as power is asked for whatever supply is free.
        if (free > 12)
            return;
        // The 13 is a reserve on top of the supply in use, and one town hall's supply is taken
        // off. With 30 used, a hall giving 10 and 8 for each supply unit, (43 - 10) / 8 + 1 makes
        // 5 wanted.
        const int32_t used = GetSupplyUsed(PlayerSlots[player].race, player) + 13;
        const int32_t hall = UnitTypeSupplyProvided[RaceTownHallType(player)];
        if (used <= hall)
            return;
        // A supply type that provides nothing would divide by zero: ask for one more.
        const int32_t each = UnitTypeSupplyProvided[supply];
        wanted = each > 0 ? uint32_t((used - hall) / each + 1) : CountPlayerTownUnits(player, supply) + 1;
    }
    // With this switch on, supply is requested only once none is free, unless power is needed.
    if (free != 0 && (AiPlayers[player].flags & kAiPlayerSwitch10) && !needsPower)
        return;
    if (CountPlayerTownUnits(player, supply) < wanted)
        AiRequestUnit(player, free <= 8 ? 140 : 120, supply, &town);
}

void AiTownsStep(uint8_t player) {
    // Set before the lists are read; EntryPriority takes it back when its counter passes an
    // entry's priority.
    AiPlayers[player].flags |= kAiPlayerBuildListDone;
    if (!FirstAiTown(player))
        return;
    // One counter for all towns, so entries of later towns rank below those of earlier ones.
    uint32_t k = 0;
    bool surplus = false;
    for (AiTown* town = FirstAiTown(player); town; town = NextAiTown(town)) {
        CancelTownQueueTails(*town);
        if (town->workers && town->wantedWorkers < town->workers)
            surplus = true;
        // A town without workers borrows one, but not while its hall of type 131 is still
        // unfinished.
        if (!town->workers &&
            !(town->hall && town->hall->unitType == kHallType0 && !HasStatus(town->hall, kUnitCompleted)))
            BorrowTownWorkers(*town, 1);
        for (uint32_t i = 0; i < kAiTownBuildEntries; ++i) {
            const TownBuildEntry entry = DecodeTownEntry(town->buildList[i]);
            // The first entry with a zero count ends the list.
            if (entry.count == 0)
                break;
            PushEntryRequests(*town, entry, k);
        }
        if (town->workers >= 2 || (town->workers == 1 && town->hall && PlayerSlots[player].race == 0))
            RequestTownExtractor(*town);
    }
    // A second pass is needed because a town with workers to spare may come after the one that
    // lacks them.
    if (surplus)
        for (AiTown* town = FirstAiTown(player); town; town = NextAiTown(town))
            if (town->hall && HasStatus(town->hall, kUnitCompleted) && town->wantedWorkers > town->workers)
                BorrowTownWorkers(*town, 1);
    AiTown* last = LastTownOf(player);
    // Supply, bunkers and turrets are asked for once per step and only through the last town, so
    // several towns do not request the same thing.
    RequestTownSupply(*last);
    RequestBunkerAndFill(*last, player);
    RequestTurret(*last, player);
}

bool AiSpareProduction(uint8_t player, CUnit* producer, uint8_t priority) {
    if (!HasStatus(producer, kUnitCompleted) || producer->orderId == kOrderLeaveConstruction ||
        producer->orderId == kOrderMergeFinish || producer->secondaryOrderId != kOrderNothing)
        return false;
    AiPlayer& record = AiPlayers[player];
    // The field holds the type plus one, so that 0 can mean no wish and type 0 is stored as 1. It
    // is cleared at once, so a wish is acted on one time.
    if (record.wantedTypePlusOne) {
        const uint16_t type = uint16_t(record.wantedTypePlusOne - 1);
        record.wantedTypePlusOne = 0;
        // If a guard already waits for the type, its rebuild is hurried and the producer goes on
        // to the table below, without the money test of the other branch.
        if (GuardWaitingForType(player, type)) {
            HurryGuardRebuild(player, type);
        } else {
            if (type == kNoType)
                return false;
            AiRequestProducer(1, player, priority, type, AiRegionOfUnit(producer), true);
            // Tells whether there is anything to serve at all, not whether this very request was
            // accepted.
            return HeapHoldsRequest(player);
        }
    } else if (PlayerMinerals[player] < kSpareFirst || PlayerGas[player] < kSpareSecond ||
               (record.flags & kAiPlayerSwitch4)) {
        return false;
    }
    // The row for the producer's type decides alone. If neither of its types passes, nothing is
    // made.
    for (const SpareChoice& choice : kSpareChoices) {
        if (choice.producer != producer->unitType)
            continue;
        uint16_t type = kNoType;
        if (PassesSpareTest(producer, choice.first, choice.firstLimitTest))
            type = choice.first;
        else if (PassesSpareTest(producer, choice.second, choice.secondLimitTest))
            type = choice.second;
        if (type == kNoType)
            return false;
        AiRequestProducer(0, player, priority, type, AiRegionOfUnit(producer), true);
        return HeapHoldsRequest(player);
    }
    return false;
}

// First gives types 42, 107 and 108 their own step, which needs no building record. Then a unit
// with such a record serves the top request by its kind.
uint32_t AiProducerStep(CUnit* unit) {
    if (unit->unitType == kSupplyUnitType)
        AiMoveType42(unit);
    else if (unit->unitType == kStrikeCarrierType)
        AiCastSpells(unit, false);
    else if (unit->unitType == kSiloType)
        AiTrainType14(unit);
    AiBuilding* record = BuildingRecord(unit);
    if (!record)
        return 1;
    const uint8_t player = unit->owner;
    bool spare = false;
    // Above 1500 of both resources an idle producer adds a spare request at priority 160 before
    // the top is read, so it may be served in this same call.
    if (PlayerMinerals[player] > kSpareMoney && PlayerGas[player] > kSpareMoney && !IsUnitBusy(unit))
        spare = AiSpareProduction(player, unit, kSpareHighPriority);
    switch (AiTopRequestType(player)) {
        case 0:
            // With nothing requested the producer makes its own request at priority 50, and a true
            // result means there is now a top to read.
            if (!AiSpareProduction(player, unit, kSpareLowPriority))
                return 1;
            return AiMilitaryProduction(player, unit, true);
        case kAiRequestTown:
        case kAiRequestGuard:
            // The spare flag is passed as noRetry, so a dropped request does not lead straight
            // back here to create another.
            return AiMilitaryProduction(player, unit, spare);
        case kAiRequestUnit:
            return AiMorphProducer(player, unit, *record);
        case kAiRequestWorker:
            AiTownTrain(unit, *record, player);
            return 1;
        case kAiRequestUpgrade:
            AiResearchOrUpgrade(unit, player, false);
            return 1;
        case kAiRequestTech:
            AiResearchOrUpgrade(unit, player, true);
            return 1;
        case kAiRequestFlag2Unit:
            AiBuildAddon(*record, unit, player);
            return 1;
        case kAiRequestKind8:
            AiTrainType84(unit, player);
            return 0;
        default:
            return 1;
    }
}

void AssignProducedUnit(CUnit* unit, CUnit* maker) {
    const uint16_t type = unit->unitType;
    // These two types are morphed from type 43 and got their guard or region in
    // GiveMorphUnitToRequest. A new record here would replace it.
    if (type == 44 || type == 62)
        return;
    if (HasStatus(unit, kUnitHallucination)) {
        // A hallucination joins the group of the region it is in and never takes a guard's place.
        if (AiRegion* region = AiRegionOfUnit(unit))
            AttachUnitToAiRegion(*region, unit, true);
        return;
    }
    if (type == kMissileType || type == 63 || type == 68 || type == kType84 || type == 103)
        return;
    AiBuilding* record = maker ? BuildingRecord(maker) : nullptr;
    // A maker without any AI record means nobody filed the unit, and it is left without a record.
    if (!maker || !maker->aiRecord)
        return;
    uint8_t slotKind = kAiSlotNone;
    void* slotTarget = nullptr;
    if (unit == maker) {
        if (record) {
            // A unit that is its own maker has changed in place. Its slot note must be read before
            // DropOwnRecord, which takes the old record away.
            slotKind = record->slotKinds[0];
            slotTarget = record->slotTargets[0];
        }
        if (!DropOwnRecord(unit))
            unit->aiRecord = nullptr;
    } else if (record) {
        // A product of another type than its maker is looked up at the maker's current ring index,
        // one of the same type at index 0.
        const uint32_t slot = type != maker->unitType ? maker->trainQueueSlot % kTrainQueueSlots : 0;
        slotKind = record->slotKinds[slot];
        slotTarget = record->slotTargets[slot];
    }
    if (slotKind == kAiSlotGuard) {
        AiGuard* guard = static_cast<AiGuard*>(slotTarget);
        // The guard's place may have been filled since the unit was queued. The unit then goes to
        // the group of the region it stands in.
        if (guard && !guard->unit) {
            guard->unit = unit;
            guard->placeX = guard->homeX;
            guard->placeY = guard->homeY;
            unit->aiRecord = guard;
            return;
        }
        slotKind = kAiSlotRegion;
        slotTarget = AiRegionOfUnit(unit);
    }
    if (slotKind == kAiSlotRegion) {
        // Without a region record the unit stays unfiled; it does not fall through to become a
        // guard.
        if (slotTarget)
            AttachUnitToAiRegion(*static_cast<AiRegion*>(slotTarget), unit, false);
        return;
    }
    // Units with no guard or region noted, such as those queued by the plain AddToTrainQueue,
    // become guards of their own.
    AddAiGuard(unit);
}
