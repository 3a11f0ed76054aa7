/*
 * Keeps the computer players' towns: fixed pools of town, worker and building records, and one
 * linked list of towns per player. A unit points to its record through aiRecord, the record points
 * to its town, and the town lists the record, so joining and leaving must update each side
 * together with the town's worker count, hall, repairer and resource pointers. Units enter through
 * AddUnitToTown, which picks the record kind by unit type, and leave through RemoveUnitFromTown or
 * DropOwnRecord. A town that has lost its real buildings is merged into the nearest one before its
 * record is freed. The rest are build requests packed into 32 bits and queries about a town's
 * units, gas sources and surroundings.
 */
#include "ai/AiTowns.h"

#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiDefendedArea.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiScripts.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/Harvesting.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <vector>

AiPool<AiTown, kAiTownCount> AiTowns;
AiPool<AiWorker, kAiWorkerCount> AiWorkers;
AiPool<AiBuilding, kAiBuildingCount> AiBuildings;
std::array<AiLinks*, 8> AiTownLists{};
uint32_t AiTownReviewCursor = 0;

namespace {

constexpr uint16_t kSupplyUnitType = 42; // the race-0 supply unit, kept in the town as a building
constexpr uint16_t kLarvaType = 35;
constexpr uint16_t kEggType = 36;
constexpr uint16_t kGeyserType = 188;
constexpr uint16_t kBunkerType = 125;
constexpr uint16_t kTurretType = 124;
constexpr uint16_t kHallType0 = 131, kHallType0b = 132, kHallType0c = 133;
constexpr uint8_t kSlotComputerType = 1;
constexpr uint8_t kClaimedLocation = 0x2;
constexpr uint32_t kBunkerGuardAfterSeconds = 60;
constexpr uint16_t kBunkerGuardType = 5;
constexpr uint16_t kTurretGuardType = 1;
constexpr uint32_t kTurretsBeforeGuard = 3;
constexpr uint32_t kMaxCheckedType = 227;
constexpr uint32_t kMaxCheckedCount = 30;
constexpr uint32_t kFirstTownMarkDepth = 5;
constexpr uint32_t kLaterTownMarkDepth = 2;
// Where a resource keeps the computer player's two bytes: the last word of
// its type data, which a resource saves as plain bytes.
constexpr uint32_t kResourceBaseLocationByte = 25;
constexpr uint32_t kResourceClaimByte = 26;

// While this is set, MergeAiTownIntoNearest refuses at once and DeleteAiTown therefore leaves the
// town standing. That keeps a release made in the middle of a merge from starting a second one on
// the lists being emptied.
bool gTownMergeBusy = false;

// The race table: worker, town hall, extractor, supply unit.
struct RaceTypes {
    uint16_t worker, hall, extractor, supply;
};
constexpr RaceTypes kRaceTypes[3] = {{41, 131, 149, 42}, {7, 106, 110, 109}, {64, 154, 157, 156}};

const RaceTypes& RaceTypesOf(uint8_t player) {
    // A player number outside the slots counts as race 2, and so does a race other than 0 or 1.
    // The table index thus stays within its three rows.
    const uint8_t race = player < kPlayerSlotCount ? PlayerSlots[player].race : 2;
    return kRaceTypes[race == 0 ? 0 : race == 1 ? 1 : 2];
}

bool HasStatus(const CUnit* unit, uint32_t bit) {
    return (unit->statusFlags & bit) != 0;
}

bool IsAlive(const CUnit* unit) {
    // Both tests are needed: a unit that is dying can still have its sprite.
    return unit->sprite && unit->orderId != kOrderDie;
}

AiTown* AsTown(AiLinks* links) {
    return static_cast<AiTown*>(links);
}

// Whether a unit takes a building record rather than a worker record.
bool TakesBuildingRecord(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    // The geyser type is refused even if it is flagged as a building. The supply, larva and egg
    // types are let in by number, because the building flag alone would not admit them.
    if (UnitTypeFlags[type] & kTypeBuilding)
        return type != kGeyserType;
    return type == kSupplyUnitType || type == kLarvaType || type == kEggType;
}

AiWorker* WorkerRecordOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordWorker ? static_cast<AiWorker*>(unit->aiRecord)
                                                                     : nullptr;
}

AiBuilding* BuildingRecordOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordBuilding
               ? static_cast<AiBuilding*>(unit->aiRecord)
               : nullptr;
}

bool DefendsOnlyPlacedUnits(uint16_t type) {
    return type == 124 || type == 125 || type == 143 || type == 144 || type == 146 || type == 156 ||
           type == 162;
}

void DefendNewMember(const AiTown& town, const CUnit* unit) {
    // Without the scripted-mission flag each new building record has its region defended. With it
    // only grounded buildings qualify, less the types in DefendsOnlyPlacedUnits: a grounded 131 is
    // defended, a grounded 125 is not.
    if (!(AiPlayers[town.player].flags & kAiPlayerScriptedMission)) {
        DefendUnitRegion(town.player, unit);
        return;
    }
    if (HasStatus(unit, kUnitGroundedBuilding) && !DefendsOnlyPlacedUnits(unit->unitType))
        DefendUnitRegion(town.player, unit);
}

void AddWorkerRecord(CUnit* unit, AiTown& town) {
    // The unit must not hold a record at this point, since aiRecord is overwritten and the old
    // record would stay listed in its town. With the pool used up the unit stays without a record
    // and the worker count is left alone.
    AiWorker* record = AiWorkers.Take(town.firstWorker);
    if (!record)
        return;
    record->kind = kAiRecordWorker;
    // Job 1 is kWorkerJobMinerals, so a new worker starts on minerals.
    record->job = 1;
    record->stalls = 0;
    record->skip = 0;
    record->lastActive = AiElapsedGameTime();
    record->unit = unit;
    record->town = &town;
    unit->typeData.Pointer(3) = nullptr; // the harvest target
    unit->aiRecord = record;
    // This count must match the list of worker records, so each path that frees a worker record
    // lowers it.
    ++town.workers;
}

// The first empty gas slot takes an extractor or geyser.
void TakeGasSlot(CUnit* unit, AiTown& town) {
    // When the slots are full the unit is not stored and no earlier entry is pushed out. The
    // refresh below is requested either way, but only for a town with a base location.
    for (CUnit*& slot : town.gasSlots) {
        if (!slot) {
            slot = unit;
            break;
        }
    }
    if (town.baseLocation)
        town.refresh = 1;
}

void AddBuildingRecord(CUnit* unit, AiTown& town) {
    AiBuilding* record = AiBuildings.Take(town.firstBuilding);
    if (!record)
        return;
    record->kind = kAiRecordBuilding;
    record->slotKinds.fill(kAiSlotNone);
    record->slotTargets.fill(nullptr);
    record->unit = unit;
    record->town = &town;
    unit->aiRecord = record;
    const uint16_t type = unit->unitType;
    // Only a completed hall gets these orders; one still under construction keeps the order it
    // has.
    if (HasStatus(unit, kUnitCompleted) &&
        (type == kHallType0 || type == kHallType0b || type == kHallType0c)) {
        IssueImmediateOrder(unit, kOrderComputerIdle);
        SetSecondaryOrder(unit, kOrderSpreadCreepAndLarvae);
    }
    DefendNewMember(town, unit);
    // The first building record starts the town's resource pointers afresh. This must come before
    // the slot code below: if the first building is an extractor, clearing afterwards would wipe
    // the slot it had just taken.
    if (!town.hasBuildings) {
        town.mineralField = nullptr;
        town.gasSlots.fill(nullptr);
        town.hasBuildings = 1;
    }
    const RaceTypes& race = RaceTypesOf(unit->owner);
    if (type == race.hall || IsResourceDepot(unit)) {
        // The first depot to join stays the hall, and later ones do not replace it. The pointer
        // becomes free again when ForgetUnitReferences clears it.
        if (!town.hall)
            town.hall = unit;
    } else if (type == race.extractor || type == kGeyserType) {
        TakeGasSlot(unit, town);
    }
}

void ForgetUnitReferences(AiTown& town, const CUnit* unit) {
    // These pointers carry no ownership, so they must be cleared when the unit leaves or they
    // would go on naming a unit the town no longer holds.
    if (town.hall == unit)
        town.hall = nullptr;
    if (town.repairer == unit)
        town.repairer = nullptr;
}

AiTown* TownOfRecord(const AiUnitRecord* record) {
    if (!record)
        return nullptr;
    // The kind byte decides which record type the shared base is cast to, so it has to be set as
    // soon as a record is taken. An unknown kind yields no town.
    if (record->kind == kAiRecordWorker)
        return static_cast<const AiWorker*>(record)->town;
    if (record->kind == kAiRecordBuilding)
        return static_cast<const AiBuilding*>(record)->town;
    return nullptr;
}

// A unit that changed type gives its own record back to its pool (a worker
// that became a building holds a worker record, a building that became a
// worker a building record); the town forgets it as hall, repairer and
// resource. Returns the town, null when the unit had none.
AiTown* GiveOwnRecordBack(CUnit* unit) {
    // The town is read before the record is freed, because the list head and the worker count to
    // update belong to it. The pool is then chosen by the record's kind and not by the unit's
    // type, which may already have changed.
    AiTown* town = TownOfRecord(unit->aiRecord);
    if (!town)
        return nullptr;
    TownForgetResource(unit);
    if (AiBuilding* record = BuildingRecordOf(unit)) {
        AiBuildings.Free(*record, town->firstBuilding);
    } else if (AiWorker* worker = WorkerRecordOf(unit)) {
        AiWorkers.Free(*worker, town->firstWorker);
        --town->workers;
    }
    ForgetUnitReferences(*town, unit);
    unit->aiRecord = nullptr;
    return town;
}

uint32_t CountTurretsOfTown(const AiTown& town) {
    uint32_t count = 0;
    const auto add = [&count](const CUnit* unit) {
        if (!unit)
            return;
        // A finished or unfinished turret counts as one, while another unit adds the turrets it
        // has in production.
        count += unit->unitType == kTurretType ? 1 : CountInProduction(unit, kTurretType);
    };
    for (const AiLinks* w = town.firstWorker; w; w = w->next)
        add(static_cast<const AiWorker*>(w)->unit);
    for (const AiLinks* b = town.firstBuilding; b; b = b->next)
        add(static_cast<const AiBuilding*>(b)->unit);
    return count;
}

// The posts a new bunker or turret calls for.
void AddGuardPosts(const CUnit* unit, const AiTown& town) {
    const int16_t x = SpriteX(*unit), y = SpriteY(*unit);
    // A bunker calls for a post only once the elapsed time is above 60. A turret does so from the
    // fourth on: the new turret is already in the town's lists when this runs, so three older ones
    // plus it give 4, which is above 3.
    if (unit->unitType == kBunkerType && AiElapsedGameTime() > kBunkerGuardAfterSeconds)
        AddAiGuardRecord(x, town.player, kBunkerGuardType, y);
    else if (unit->unitType == kTurretType && CountTurretsOfTown(town) > kTurretsBeforeGuard)
        AddAiGuardRecord(x, town.player, kTurretGuardType, y);
}

// The later forms a requested type counts with.
uint32_t AlsoCountedTypes(uint16_t type, uint16_t (&also)[2]) {
    // The relation runs one way: a request for 131 also accepts 132 and 133, a request for 132
    // accepts 133 but not 131, and 133 accepts nothing else. Without it, a building that had moved
    // on to its next form would be requested again.
    switch (type) {
        case 131:
            also[0] = 132, also[1] = 133;
            return 2;
        case 132:
            also[0] = 133;
            return 1;
        case 141:
            also[0] = 137;
            return 1;
        case 143:
            also[0] = 146, also[1] = 144;
            return 2;
        default:
            return 0;
    }
}

uint32_t CountOneUnit(const CUnit* unit, uint16_t type, bool completedOnly) {
    // A unit of the wanted type counts for itself and its production is not looked at. For other
    // units production counts, unless only completed units are asked for.
    if (unit->unitType == type)
        return !completedOnly || HasStatus(unit, kUnitCompleted) ? 1 : 0;
    return completedOnly ? 0 : CountInProduction(unit, type);
}

uint32_t CountMember(const CUnit* unit, uint16_t type, bool completedOnly, bool withLaterForms) {
    if (!unit)
        return 0;
    // With type 131, completedOnly and a completed 132, this first count is 0; the loop below then
    // adds 1 for 132 and 0 for 133, giving 1.
    uint32_t count = CountOneUnit(unit, type, completedOnly);
    if (!withLaterForms)
        return count;
    uint16_t also[2] = {};
    const uint32_t n = AlsoCountedTypes(type, also);
    for (uint32_t i = 0; i < n; ++i)
        count += CountOneUnit(unit, also[i], completedOnly);
    return count;
}

bool IsHallType(uint16_t type) {
    return type == 106 || type == 131 || type == 132 || type == 133 || type == 154;
}

bool IsWorkerType(uint16_t type) {
    return type == 7 || type == 41 || type == 64;
}

} // namespace

void InitAiTowns() {
    // The pools and the list heads have to be reset together, since a head left over would point
    // into a pool that has been started anew.
    AiWorkers.Init();
    AiBuildings.Init();
    AiTowns.Init();
    AiTownLists.fill(nullptr);
    AiTownReviewCursor = 0;
    gTownMergeBusy = false;
}

uint16_t RaceWorkerType(uint8_t player) {
    return RaceTypesOf(player).worker;
}

uint16_t RaceTownHallType(uint8_t player) {
    return RaceTypesOf(player).hall;
}

uint16_t RaceExtractorType(uint8_t player) {
    return RaceTypesOf(player).extractor;
}

uint16_t RaceSupplyType(uint8_t player) {
    return RaceTypesOf(player).supply;
}

AiTown* FirstAiTown(uint8_t player) {
    // An out-of-range player gives null, so loops over a player's towns simply do not run.
    return player < AiTownLists.size() ? AsTown(AiTownLists[player]) : nullptr;
}

AiTown* NextAiTown(const AiTown* town) {
    return AsTown(town->next);
}

uint32_t CountTowns(uint8_t player) {
    uint32_t count = 0;
    for (const AiTown* town = FirstAiTown(player); town; town = NextAiTown(town))
        ++count;
    return count;
}

uint32_t AiTownRef(const AiTown* town) {
    return AiTowns.IndexOf(town);
}

AiTown* AiTownFromRef(uint32_t ref) {
    AiTown* town = AiTowns.At(ref);
    // A freed record is on the free list: its player's list no longer holds it.
    if (!town)
        return nullptr;
    for (AiTown* t = FirstAiTown(town->player); t; t = NextAiTown(t))
        if (t == town)
            return town;
    return nullptr;
}

AiTown* TownOfUnit(const CUnit* unit) {
    return unit ? TownOfRecord(unit->aiRecord) : nullptr;
}

uint8_t ResourceBaseLocation(const CUnit* resource) {
    return resource->typeData.Byte(kResourceBaseLocationByte);
}

void SetResourceBaseLocation(CUnit* resource, uint8_t index) {
    resource->typeData.Byte(kResourceBaseLocationByte) = index;
}

uint8_t ResourceClaim(const CUnit* resource) {
    return resource->typeData.Byte(kResourceClaimByte);
}

void SetResourceClaim(CUnit* resource, uint8_t value) {
    resource->typeData.Byte(kResourceClaimByte) = value;
}

AiTown* NewAiTown(uint8_t player, int16_t x, int16_t y) {
    KAVEL_ASSERT(player < AiTownLists.size());
    AiTown* town = AiTowns.Take(AiTownLists[player]);
    if (!town)
        return nullptr;
    // Take has already linked the record into the player's list. The links are saved around the
    // reset because clearing them would cut the list at this town.
    AiLinks links = *town;
    *town = AiTown{};
    static_cast<AiLinks&>(*town) = links;
    town->player = player;
    town->x = x;
    town->y = y;
    return town;
}

AiTown* CreateAiTown(uint8_t player, int32_t x, int32_t y, uint8_t baseLocation) {
    if (player >= AiTownLists.size() || !PlayerUnitList(player))
        return nullptr;
    // This must be read before NewAiTown, which puts the new town on the list. It also selects the
    // marking depth at the end: 5 for a first town, 2 for later ones.
    const bool firstTown = AiTownLists[player] == nullptr;
    if (firstTown)
        FreeUnheldGuards(player);
    AiTown* town = NewAiTown(player, int16_t(x), int16_t(y));
    if (!town)
        return nullptr;
    if (baseLocation) {
        town->baseLocation = baseLocation;
        town->refresh = 1;
    }
    // The sweep has no distance test: completed units of the player that have no record join this
    // town wherever they stand. Units of existing towns are passed over, so a later town starts
    // only with what no other town holds.
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (!IsAlive(unit) || !HasStatus(unit, kUnitCompleted) || unit->aiRecord)
            continue;
        if (unit->orderId == kOrderLeaveConstruction || unit->orderId == kOrderMergeFinish)
            continue;
        AddUnitToTown(unit, *town);
    }
    if (!(AiPlayers[player].flags & kAiPlayerScriptedMission)) {
        MarkTownRegions(x, y, player, firstTown ? kFirstTownMarkDepth : kLaterTownMarkDepth);
        MarkGuardPaths(player, x, y);
    }
    return town;
}

AiTown* CreateAiTownInArea(uint8_t player, const AiArea& area, uint8_t baseLocation) {
    if (player >= AiTownLists.size())
        return nullptr;
    const TRECT16 box{int16_t(area.left), int16_t(area.top), int16_t(area.right), int16_t(area.bottom)};
    // The player's units are copied out and the finder is closed before any of them is added to a
    // town. If there are none, the function ends before a town record is taken.
    std::vector<CUnit*> listed;
    {
        FinderList found(FindUnitsInRect(box));
        if (!found.Opened())
            return nullptr;
        for (CUnit* unit : found)
            if (unit->owner == player)
                listed.push_back(unit);
    }
    if (listed.empty())
        return nullptr;
    AiTown* town = NewAiTown(player, 0, 0);
    if (!town)
        return nullptr;
    if (baseLocation) {
        town->baseLocation = baseLocation;
        town->refresh = 1;
    }
    const CUnit* hall = nullptr;
    const CUnit* worker = nullptr;
    for (CUnit* unit : listed) {
        // A unit that already belongs to a town is not moved, and it does not affect the position
        // chosen below either. Unlike CreateAiTown, this path also accepts units that are not
        // completed.
        if (unit->aiRecord)
            continue;
        AddUnitToTown(unit, *town);
        if (IsHallType(unit->unitType))
            hall = unit;
        else if (IsWorkerType(unit->unitType) && !worker)
            worker = unit;
    }
    // The last hall found gives the position, else the first worker, else the middle of the area.
    // With left 100 and right 300 the middle is 100 + 200 / 2 = 200.
    const CUnit* at = hall ? hall : worker;
    if (at) {
        town->x = SpriteX(*at);
        town->y = SpriteY(*at);
    } else {
        town->x = int16_t(area.left + (area.right - area.left) / 2);
        town->y = int16_t(area.top + (area.bottom - area.top) / 2);
    }
    return town;
}

bool MergeAiTownIntoNearest(AiTown& town) {
    // True means the town holds nothing more and may be freed; false means it must stay.
    if (gTownMergeBusy)
        return false;
    for (const AiLinks* b = town.firstBuilding; b; b = b->next) {
        const CUnit* unit = static_cast<const AiBuilding*>(b)->unit;
        // One building record whose unit is not of the supply type keeps the town alive. Supply
        // units and workers alone do not, as they can move to another town.
        if (unit && unit->unitType != kSupplyUnitType)
            return false;
    }
    if (!town.firstBuilding && town.workers == 0 && !town.firstWorker)
        return true;
    AiTown* nearest = nullptr;
    int32_t best = 0;
    for (AiTown* other = FirstAiTown(town.player); other; other = NextAiTown(other)) {
        if (other == &town)
            continue;
        const int32_t d = ApproxDistance(town.x, other->x, town.y, other->y);
        // The strict comparison keeps the earlier town in the list when two are equally far.
        if (!nearest || d < best) {
            nearest = other;
            best = d;
        }
    }
    // A player's only town stays as long as it has members, because there is nowhere to send them.
    if (!nearest)
        return false;
    gTownMergeBusy = true;
    // Each pass works on the list head, so the head has to go away each time. If it still names
    // the same unit after the release, it is freed by hand below, or the loop would never end.
    while (town.firstBuilding) {
        CUnit* unit = static_cast<AiBuilding*>(town.firstBuilding)->unit;
        AiReleaseUnit(unit, false);
        if (town.firstBuilding && static_cast<AiBuilding*>(town.firstBuilding)->unit == unit)
            AiBuildings.Free(*static_cast<AiBuilding*>(town.firstBuilding),
                             town.firstBuilding); // a unit whose record was not its own
        AddUnitToTown(unit, *nearest);
    }
    while (town.firstWorker) {
        CUnit* unit = static_cast<AiWorker*>(town.firstWorker)->unit;
        AiReleaseUnit(unit, false);
        if (town.firstWorker && static_cast<AiWorker*>(town.firstWorker)->unit == unit) {
            AiWorkers.Free(*static_cast<AiWorker*>(town.firstWorker), town.firstWorker);
            // Freeing the record directly bypasses RemoveUnitFromTown, so the count is lowered
            // here.
            --town.workers;
        }
        AddUnitToTown(unit, *nearest);
    }
    gTownMergeBusy = false;
    return true;
}

void DeleteAiTown(AiTown& town) {
    // This is a request, not a command: the town survives unless the merge reports it empty.
    // Callers may therefore ask after each loss of a unit.
    if (!MergeAiTownIntoNearest(town))
        return;
    // Scripts are stopped while the ref still means this town. Once the record is freed, a later
    // town can take the same pool slot and with it the same ref.
    KillTownScripts(AiTownRef(&town));
    // The claim is cleared on living resource containers across the whole active list, not just on
    // those this town points to.
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        if (IsAlive(unit) && (UnitTypeFlags[unit->unitType] & kTypeResourceContainer))
            SetResourceClaim(unit, 0);
    // Base location 0 stands for none. Only the claimed bit is dropped and the location's other
    // flags are kept.
    if (town.baseLocation && town.baseLocation < kBaseLocationSlots)
        BaseLocations[town.baseLocation].flags &= uint8_t(~kClaimedLocation);
    AiTowns.Free(town, AiTownLists[town.player]);
}

void AddUnitToTown(CUnit* unit, AiTown& town) {
    // The worker flag is tested first, so it wins over the building rules. A unit that fits
    // neither gets no record and stays outside the town.
    if (UnitTypeFlags[unit->unitType] & kTypeWorker) {
        AddWorkerRecord(unit, town);
        return;
    }
    if (TakesBuildingRecord(unit))
        AddBuildingRecord(unit, town);
}

bool RemoveUnitFromTown(CUnit* unit, bool keepTown) {
    // This runs before the town lookup because a resource can be referenced by towns without
    // having a record of its own.
    TownForgetResource(unit);
    AiTown* town = TownOfRecord(unit->aiRecord);
    if (!town)
        return false;
    // With keepTown set, a building record is freed whatever the unit's type is now. Otherwise the
    // type must still be one that takes such a record, or the call returns false and leaves the
    // record in place.
    if (AiBuilding* building = BuildingRecordOf(unit); building && (keepTown || TakesBuildingRecord(unit))) {
        AiBuildings.Free(*building, town->firstBuilding);
    } else if (AiWorker* worker = WorkerRecordOf(unit)) {
        AiWorkers.Free(*worker, town->firstWorker);
        --town->workers;
    } else {
        return false;
    }
    ForgetUnitReferences(*town, unit);
    unit->aiRecord = nullptr;
    // The town may be freed here, so a caller that passed keepTown as false must not use its
    // pointer to it afterwards.
    if (!keepTown)
        DeleteAiTown(*town);
    return true;
}

AiTown* DropOwnRecord(CUnit* unit) {
    return GiveOwnRecordBack(unit);
}

void ReAddUnitToTown(CUnit* unit) {
    if (unit->owner >= AiTownLists.size() || AiPlayerSlotType(unit->owner) != kSlotComputerType)
        return;
    // Dropping the old record and adding the unit again lets AddUnitToTown choose the record kind
    // from the current type.
    if (AiTown* town = DropOwnRecord(unit))
        AddUnitToTown(unit, *town);
}

void AddUnitToMakersTown(CUnit* unit, CUnit* maker) {
    if (!maker || maker->owner >= AiTownLists.size() || AiPlayerSlotType(maker->owner) != kSlotComputerType)
        return;
    // When the unit is its own maker it has changed form, so its old record goes back first.
    // Otherwise the maker keeps its record and the new unit joins the maker's town.
    AiTown* town = unit == maker ? DropOwnRecord(unit) : TownOfRecord(maker->aiRecord);
    if (!town)
        return;
    AddUnitToTown(unit, *town);
    // This comes after AddUnitToTown so that a new turret is included in the town's turret count.
    AddGuardPosts(unit, *town);
}

void AddWorkerToMakersTown(CUnit* unit, CUnit* maker) {
    if (!maker)
        return;
    // The same choice of town as in AddUnitToMakersTown, but without the check for a computer slot
    // and without guard posts.
    AiTown* town = unit == maker ? DropOwnRecord(unit) : TownOfRecord(maker->aiRecord);
    if (!town)
        return;
    AddUnitToTown(unit, *town);
}

void TownForgetResource(const CUnit* unit) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeResourceContainer))
        return;
    // The towns of all eight players are searched, since more than one may point to the same
    // resource. A refresh is requested for each town with a base location, even if it did not use
    // this one.
    for (uint8_t player = 0; player < AiTownLists.size(); ++player) {
        for (AiTown* town = FirstAiTown(player); town; town = NextAiTown(town)) {
            if (town->mineralField == unit)
                town->mineralField = nullptr;
            for (CUnit*& slot : town->gasSlots)
                if (slot == unit)
                    slot = nullptr;
            if (town->baseLocation)
                town->refresh = 1;
        }
    }
}

TownBuildEntry DecodeTownEntry(uint32_t raw) {
    TownBuildEntry entry;
    // The low byte holds countAll in bit 0, the kind in bits 1 and 2 and the count in bits 3 to 7;
    // the priority is the next byte and the id the top 16 bits. For example 0x00295013 has flags
    // 0x13, which gives countAll true, kind 1 and count 2, then priority 80 and id 41.
    const uint8_t flags = uint8_t(raw);
    entry.countAll = (flags & 0x1) != 0;
    entry.kind = uint8_t((flags >> 1) & 0x3);
    entry.count = uint8_t(flags >> 3);
    entry.priority = uint8_t(raw >> 8);
    entry.id = uint16_t(raw >> 16);
    return entry;
}

void AddTownRequest(AiTown& town, uint8_t kind, uint32_t count, uint16_t id, uint8_t priority,
                    bool countAll) {
    if (AiPlayerSlotType(town.player) != kSlotComputerType)
        return;
    for (uint32_t& entry : town.buildList) {
        // A count of 0 marks a free entry, so a request must have a count from 1 to 31: five bits
        // are stored, and 32 would become 0. When no entry is free the request is dropped without
        // notice.
        if (DecodeTownEntry(entry).count != 0)
            continue;
        const uint8_t flags = uint8_t((countAll ? 1 : 0) | (kind & 0x3) << 1 | (count & 0x1F) << 3);
        entry = uint32_t(flags) | uint32_t(priority) << 8 | uint32_t(id) << 16;
        return;
    }
}

void AddTownRequestChecked(uint32_t count, bool countAll, uint16_t unitType, AiTown& town, uint8_t priority) {
    if (unitType <= kMaxCheckedType && count <= kMaxCheckedCount)
        AddTownRequest(town, kTownEntryUnit, count, unitType, priority, countAll);
}

uint8_t TownGasSlotState(const CUnit* unit, uint8_t player) {
    // The result is 0 for nothing usable, 1 for a bare geyser, 2 for an extractor that has run out
    // and 3 for one with gas left. An extractor counts only if it is the type of the player's own
    // race.
    if (!unit || !unit->sprite || unit->orderId == kOrderDie)
        return 0;
    if (unit->unitType == kGeyserType)
        return 1;
    if (unit->unitType == RaceExtractorType(player))
        return ResourceAmount(unit) != 0 ? 3 : 2;
    return 0;
}

CUnit* FindTownGasSlot(const AiTown& town, uint8_t state, uint32_t n) {
    uint32_t seen = 0;
    // n counts from 1, and states are worked out afresh on each call. With slot states 3, 1, 3,
    // asking for state 3 and n 2 gives the third slot, while n 0 finds nothing.
    for (CUnit* slot : town.gasSlots)
        if (TownGasSlotState(slot, town.player) == state && ++seen == n)
            return slot;
    return nullptr;
}

bool TownSpotPosition(uint32_t what, const AiTown& town, int32_t& x, int32_t& y) {
    const CUnit* at = nullptr;
    if (what == 0) {
        x = town.x;
        y = town.y;
        return true;
    }
    if (what == 1) {
        at = town.mineralField;
    } else if (what == 2) {
        // An extractor with gas left is preferred to one that has run out. If neither exists, x
        // and y are left untouched and the result is false.
        at = FindTownGasSlot(town, 3, 1);
        if (!at)
            at = FindTownGasSlot(town, 2, 1);
    }
    if (!at || !at->sprite)
        return false;
    x = SpriteX(*at);
    y = SpriteY(*at);
    return true;
}

uint32_t CountTownUnits(const AiTown& town, uint16_t type, bool completedOnly) {
    uint32_t count = 0;
    for (const AiLinks* w = town.firstWorker; w; w = w->next)
        count += CountMember(static_cast<const AiWorker*>(w)->unit, type, completedOnly, false);
    // Later forms are counted for building records only, hence the differing last argument in the
    // two loops.
    for (const AiLinks* b = town.firstBuilding; b; b = b->next)
        count += CountMember(static_cast<const AiBuilding*>(b)->unit, type, completedOnly, true);
    return count;
}

uint32_t CountPlayerTownUnits(uint8_t player, uint16_t type) {
    uint32_t count = 0;
    for (const AiTown* town = FirstAiTown(player); town; town = NextAiTown(town))
        count += CountTownUnits(*town, type, false);
    return count;
}

uint8_t TownEnemyRace(uint8_t player, int32_t x, int32_t y) {
    const CUnit* enemy = AiFindNearestEnemy(x, y, player);
    if (!enemy)
        return kNoEnemyRace;
    // The race is that of the effective owner, and an owner outside the slots gives kNoEnemyRace
    // like finding no enemy.
    const uint8_t owner = EffectiveOwner(enemy);
    return owner < PlayerSlots.size() ? PlayerSlots[owner].race : kNoEnemyRace;
}

namespace {

constexpr uint32_t kTownAreaRing = 625;
// The count takes regions again each time they come round, so a ring of
// regions without tiles never reaches the limit: the walk is capped.
constexpr uint32_t kTownAreaSteps = 4 * kTownAreaRing;

} // namespace

uint32_t TownAreaTiles(int32_t x, int32_t y, uint32_t limit) {
    if (!PathingData)
        return 0;
    // The walk spreads from the start region through its neighbours and keeps no note of visited
    // ones, so the sum tells whether the limit is reached and is not a true area. With a region of
    // 40 tiles, its one neighbour of 10 and a limit of 100, the sum goes 40, 50, 90, 100 and the
    // limit is returned. A lone region of 40 empties the ring and returns 40.
    std::array<uint16_t, kTownAreaRing> ring{};
    uint32_t head = 0, tail = 0, sum = 0;
    ring[tail++] = RegionAt(y, x);
    for (uint32_t step = 0; step < kTownAreaSteps && head != tail; ++step) {
        const uint16_t region = ring[head];
        head = (head + 1) % kTownAreaRing;
        // The index is checked before it is used on the region table; such an entry still uses up
        // a step.
        if (region >= PathingData->regionCount)
            continue;
        sum += PathingData->regions[region].tileCount;
        if (sum >= limit)
            return limit;
        const uint16_t* neighbours = RegionNeighbourList(region);
        for (uint32_t i = 0; i < PathingData->regions[region].neighbourCount; ++i) {
            ring[tail] = neighbours[i];
            tail = (tail + 1) % kTownAreaRing;
        }
    }
    return sum;
}

bool EnemyCanReachPoint(int32_t x, int32_t y, uint8_t player) {
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        // Only grounded buildings of players not allied with this one serve as starting points,
        // and one that can reach the point is enough. An enemy with nothing but mobile units
        // therefore gives false.
        if (!IsAlive(unit) || !HasStatus(unit, kUnitGroundedBuilding) ||
            IsAlliedWith(player, EffectiveOwner(unit)))
            continue;
        if (UnitCanReach(unit, x, y))
            return true;
    }
    return false;
}
