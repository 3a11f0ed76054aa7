/*
 * Keeps a spending plan per computer player and decides which request is paid for next.
 * RefreshAiBudget starts a round by emptying the request heap and working out what can be spent;
 * requesters then add prices to the budget and push entries by priority. The top entry has to be
 * charged before it is popped, because charging reads its price from the heap. The budget is what
 * is wanted and the available values are what may be spent, and AiHarvestShares turns the gap
 * between them into worker shares. The same AiPlayers records hold the attack list, the script
 * lists and the clocks handled further down.
 */
#include "ai/AiBanker.h"

#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiStrength.h"
#include "ai/AiTowns.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/TechTypes.h"
#include "objects/UnitCounts.h"
#include "orders/Research.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <utility>

std::array<AiPlayer, kAiPlayerCount> AiPlayers;
// Region 0 doubles as "no target": AiAttackListClear writes it and AiAttackListRepeat gives up on
// it.
std::array<uint16_t, kAiPlayerCount> AiAttackTargetRegion{};
uint32_t AiLevelSetting = 1;

namespace {

constexpr uint8_t kRequestBonusAtRefresh = 9;
// Counted in the seconds of AiElapsedGameTime, like the attack times below.
constexpr uint32_t kRequestBlockSeconds = 30;
constexpr uint8_t kUrgentPriority = 140;
constexpr uint8_t kGuardPriority = 50;
constexpr uint32_t kAttackTimeSeconds = 120;
constexpr uint32_t kScriptedAttackTimeSeconds = 180;
constexpr int32_t kBoostBelow = 500;
constexpr int32_t kBoost = 2000;
constexpr uint32_t kExtraHarvestSupply = 11;
constexpr uint8_t kExtraHarvestLevel = 2;
constexpr uint32_t kAiListLongestAdd = 10;
constexpr uint32_t kMostAttackCopies = 3;

// The range test also protects callers that index AiPlayers by owner afterwards, since there are
// only eight records.
bool IsComputerUnit(const CUnit* unit) {
    return unit->owner < kAiPlayerCount && AiPlayerSlotType(unit->owner) == kSlotComputer;
}

// The available values are stored unsigned but may stand for a debt. With 100 in stock and 150
// held back, the field wraps to 4294967246, and reading it through here gives -50 again.
int32_t Signed(uint32_t value) {
    return int32_t(value);
}

// Requests for these types cost nothing when charged: they are paid by the
// units they are made from.
bool IsMadeFromOthers(uint16_t type) {
    // These are the same five types that AiRequestSpecial splits into parts. The two lists must
    // stay in step, or a type would be charged both for itself and for its parts, or not at all.
    return type == 44 || type == 62 || type == 63 || type == 68 || type == 103;
}

// Upgrades and techs must stay out of this list: their ids are not unit types, so a limit lookup
// would read some unit type's entry. The captain's kinds 3 and 7 pass without a limit check too.
bool RespectsLimits(uint8_t kind) {
    return kind == kAiRequestTown || kind == kAiRequestGuard || kind == kAiRequestWorker ||
           kind == kAiRequestKind8;
}

bool WithinRequestBlock(const AiPlayer& record) {
    // With a block time of 100, requests are held through second 129 and pass again at 130. A
    // block time of 0 counts like any other, so clock readings below 30 are blocked as well.
    return AiElapsedGameTime() < record.requestBlockTime + kRequestBlockSeconds;
}

bool IsBuilderOrder(uint8_t order) {
    return order == kOrderBeginBuild || order == kOrderWorkerMorphAtSite || order == kOrderPlaceBuilding ||
           order == kOrderMorphToBuilding || order == kOrderWorkerBuild;
}

// What the towns' builders on their way to a site will pay.
void HoldBackBuildersCosts(uint8_t player, AiPlayer& record) {
    for (AiLinks* t = AiTownLists[player]; t; t = t->next) {
        const AiTown* town = static_cast<const AiTown*>(t);
        for (const AiLinks* w = town->firstWorker; w; w = w->next) {
            const CUnit* unit = static_cast<const AiWorker*>(w)->unit;
            // A worker record may have no unit, so the pointer is tested before the order is read.
            if (!unit || !IsBuilderOrder(unit->orderId))
                continue;
            // The price is that of the type in the unit's current queue slot; the remainder keeps
            // the index inside the queue.
            const UnitCost cost = GetUnitTypeCost(unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots]);
            // May drop below zero on purpose: the debt then makes Covers refuse further spending
            // until the stock has grown.
            record.firstAvailable = uint32_t(Signed(record.firstAvailable) - cost.minerals);
            record.secondAvailable = uint32_t(Signed(record.secondAvailable) - cost.gas);
        }
    }
}

uint8_t RaceOf(uint8_t player) {
    return player < kPlayerSlotCount ? PlayerSlots[player].race : 0;
}

// Moves an entry toward the root while its parent's priority is strictly lower, so a new entry
// never passes an equal parent. The parent of index 5 is (5 - 1) / 2 = 2.
void SiftUp(AiPlayer& record, uint32_t index) {
    while (index > 0) {
        const uint32_t parent = (index - 1) / 2;
        if (record.requests[parent].priority >= record.requests[index].priority)
            return;
        std::swap(record.requests[parent], record.requests[index]);
        index = parent;
    }
}

// Restores the heap after PopAiRequest has put the last entry at the root. It swaps with the
// higher child, taking the right one on a tie, and stops when neither child is higher.
void SiftDown(AiPlayer& record) {
    uint32_t index = 0;
    for (;;) {
        const uint32_t left = index * 2 + 1, right = left + 1;
        // No left child means no right child either, so the entry is a leaf and the work is done.
        if (left >= record.requestCount)
            return;
        uint32_t child = left;
        if (right < record.requestCount && record.requests[right].priority >= record.requests[left].priority)
            child = right;
        if (record.requests[index].priority >= record.requests[child].priority)
            return;
        std::swap(record.requests[index], record.requests[child]);
        index = child;
    }
}

AiRegion* RegionRecordAt(uint8_t player, int32_t x, int32_t y) {
    if (!PathingData || player >= AiRegionArrays.size())
        return nullptr;
    // RegionAt takes y before x, the reverse of this function's own parameters.
    const uint16_t region = RegionAt(y, x);
    return region < AiRegionArrays[player].size() ? &AiRegionArrays[player][region] : nullptr;
}

// The caller must have set PendingCost for the player first. Both the real stock and the available
// values have to reach the price: with 400 minerals in stock but only 150 available, a price of
// 200 is refused.
bool Covers(uint8_t player, const AiPlayer& record) {
    const PendingPrice& price = PendingCost[player];
    return PlayerMinerals[player] >= price.minerals && PlayerGas[player] >= price.gas &&
           Signed(record.firstAvailable) >= price.minerals && Signed(record.secondAvailable) >= price.gas;
}

} // namespace

void InitAiPlayers() {
    for (uint8_t p = 0; p < kAiPlayerCount; ++p) {
        AiPlayer& player = AiPlayers[p];
        // Resets the whole record, which also drops the tracked unit, the lists and the type
        // limits. The level is set afterwards because its default is 0.
        player = AiPlayer{};
        player.firstAvailable = uint32_t(PlayerMinerals[p]);
        player.secondAvailable = uint32_t(PlayerGas[p]);
        player.level = 1;
    }
    AiAttackTargetRegion.fill(0);
    AiLevelSetting = 1;
}

void AiTrackUnitWhenNone(CUnit* unit) {
    if (unit->unitType != kAiTrackedUnitType || !IsComputerUnit(unit))
        return;
    AiPlayer& record = AiPlayers[unit->owner];
    if (!record.trackedUnit)
        record.trackedUnit = unit;
}

// The departing unit may still be on its player's list, so the search for a replacement skips it
// explicitly.
void AiForgetTrackedUnit(CUnit* unit) {
    if (unit->unitType != kAiTrackedUnitType || unit->owner >= kAiPlayerCount)
        return;
    AiPlayer& record = AiPlayers[unit->owner];
    if (record.trackedUnit != unit)
        return;
    record.trackedUnit = nullptr;
    for (CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        if (other != unit && other->unitType == kAiTrackedUnitType) {
            record.trackedUnit = other;
            return;
        }
    }
}

bool AiIsTrackedUnit(const CUnit* unit) {
    return unit->owner < kAiPlayerCount && AiPlayers[unit->owner].trackedUnit == unit;
}

bool AiTypeLimitReached(uint8_t player, uint16_t type) {
    // Ids out of range count as limited, so a bad type is refused instead of reading past the
    // limits array.
    if (player >= kAiPlayerCount || type >= kUnitTypeCount)
        return true;
    const uint8_t limit = AiPlayers[player].unitTypeLimits[type];
    if (limit == 0)
        return false;
    // The mark 255 needs its own test; as a plain number it would allow up to 254 units before the
    // limit was reached.
    return limit == kAiNoneAllowed || CountPlayerUnits(type, false, player) >= limit;
}

uint16_t AiRaceWorkerType(uint8_t race) {
    return race == 1 ? 7 : race == 2 ? 64 : 41;
}

uint16_t AiRaceSpecialType(uint8_t race) {
    return race == 1 ? 110 : race == 2 ? 157 : 149;
}

// Drops all pending requests, so whoever still wants something has to ask again afterwards. Only
// the count is reset; old entries stay in the array but are not read through AiTopRequest.
void RefreshAiBudget(uint8_t player) {
    KAVEL_ASSERT(player < kAiPlayerCount);
    AiPlayer& record = AiPlayers[player];
    record.flags |= kAiPlayerBudgetRefreshed;
    record.firstBudget = record.secondBudget = record.supplyBudget = 0;
    record.requestCount = 0;
    record.firstAvailable = uint32_t(PlayerMinerals[player]);
    record.secondAvailable = uint32_t(PlayerGas[player]);
    // Has to follow the two lines that copy the stock, because it subtracts from those values.
    HoldBackBuildersCosts(player, record);
    record.requestPriorityBonus = kRequestBonusAtRefresh;
    record.supplyAvailable = uint32_t(GetSupplyFree(player, AiRaceWorkerType(RaceOf(player))));
}

// For upgrades and techs the type is an upgrade or tech id, and an id out of range costs nothing.
// The other kinds are priced as unit types.
AiCost AiRequestCost(uint8_t kind, uint8_t player, uint16_t type) {
    if (kind == kAiRequestUpgrade)
        return type < kUpgradeTypeCount ? AiCost{UpgradeMineralCost(player, uint8_t(type)),
                                                 UpgradeGasCost(player, uint8_t(type)), 0}
                                        : AiCost{};
    if (kind == kAiRequestTech)
        return type < kTechTypeCount ? AiCost{TechMineralCost[type], TechGasCost[type], 0} : AiCost{};
    const UnitCost cost = GetUnitTypeCost(type);
    return {cost.minerals, cost.gas, cost.supply};
}

void AiAddRequestCost(uint16_t type, uint8_t player, uint8_t kind) {
    AiPlayer& record = AiPlayers[player];
    const AiCost cost = AiRequestCost(kind, player, type);
    record.firstBudget += uint32_t(cost.first);
    record.secondBudget += uint32_t(cost.second);
    record.supplyBudget += uint32_t(cost.supply);
}

// The value is a plain pointer to the requesting record and is not owned by the heap. This only
// queues the request; callers add its price to the budget separately through AiAddRequestCost.
void PushAiRequest(uint16_t type, uint8_t player, uint8_t kind, uint8_t priority, void* value) {
    KAVEL_ASSERT(player < kAiPlayerCount);
    if (RespectsLimits(kind) && AiTypeLimitReached(player, type))
        return;
    AiPlayer& record = AiPlayers[player];
    uint32_t index = record.requestCount;
    if (index < kAiRequestSlots)
        ++record.requestCount;
    else
        index = kAiRequestSlots - 1; // full: the last entry is lost
    record.requests[index] = AiRequest{priority, kind, type, value};
    SiftUp(record, index);
}

// Charge the request with AiChargeTopRequest before calling this, since afterwards another request
// is on top.
void PopAiRequest(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    KAVEL_ASSERT(record.requestCount > 0);
    --record.requestCount;
    // The popped entry is left in slot 0 here, so readers must go by requestCount and not by the
    // slot's contents.
    if (record.requestCount == 0)
        return;
    record.requests[0] = record.requests[record.requestCount];
    record.requests[record.requestCount] = AiRequest{};
    SiftDown(record);
}

uint8_t AiTopRequestType(uint8_t player) {
    const AiRequest* top = AiTopRequest(player);
    return top ? top->kind : 0;
}

// The pointer leads into the heap array itself, so a later push or pop can change what it shows.
// Copy the entry if it is needed beyond that.
const AiRequest* AiTopRequest(uint8_t player) {
    if (player >= kAiPlayerCount || AiPlayers[player].requestCount == 0)
        return nullptr;
    return &AiPlayers[player].requests[0];
}

void AiChargeTopRequest(uint8_t player, bool alsoAvailable) {
    const AiRequest* top = AiTopRequest(player);
    if (!top || IsMadeFromOthers(top->type))
        return;
    AiPlayer& record = AiPlayers[player];
    const AiCost cost = AiRequestCost(top->kind, player, top->type);
    // Works in 64 bits so that the difference can go negative before it is cut to 0: a budget of
    // 50 charged with 100 becomes 0 instead of wrapping.
    const auto lower = [](uint32_t& value, int32_t by) {
        value = uint32_t(std::max<int64_t>(int64_t(value) - by, 0));
    };
    lower(record.firstBudget, cost.first);
    lower(record.secondBudget, cost.second);
    lower(record.supplyBudget, cost.supply);
    if (!alsoAvailable)
        return;
    // Unlike the budget, these are not cut at 0, so overspending stays on record as a debt that
    // Covers sees.
    record.firstAvailable = uint32_t(Signed(record.firstAvailable) - cost.first);
    record.secondAvailable = uint32_t(Signed(record.secondAvailable) - cost.second);
    record.supplyAvailable = uint32_t(Signed(record.supplyAvailable) - cost.supply);
}

uint16_t AiRequestUnit(uint8_t player, uint8_t priority, uint16_t type, void* value) {
    const AiPlayer& record = AiPlayers[player];
    // The type is returned even when the request is held back, so the return value does not tell
    // whether anything was queued.
    if (WithinRequestBlock(record) && type != AiRaceSpecialType(RaceOf(player)) &&
        priority != kUrgentPriority)
        return type;
    const uint32_t flags = type < kUnitTypeCount ? UnitTypeFlags[type] : 0;
    const uint8_t kind = (flags & kTypeWorker) ? kAiRequestWorker
                         : (flags & 0x2)       ? kAiRequestFlag2Unit
                                               : kAiRequestUnit;
    AiAddRequestCost(type, player, kind);
    PushAiRequest(type, player, kind, priority, value);
    return type;
}

// Type 68 at priority 80, for example, asks for two units of type 67 at priority 79, which puts
// the parts behind the merged type's own request. Types without parts add nothing.
void AiRequestSpecial(uint16_t type, uint8_t player, void* value, uint8_t priority) {
    uint16_t part = 0;
    uint32_t count = 0;
    switch (type) {
        case 44:
        case 62:
            part = 43, count = 1;
            break;
        case 68:
            part = 67, count = 2;
            break;
        case 63:
            part = 61, count = 2;
            break;
        case 103:
            part = 38, count = 1;
            break;
        default:
            return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        AiAddRequestCost(part, player, kAiRequestTown);
        PushAiRequest(part, player, kAiRequestTown, uint8_t(priority - 1), value);
    }
}

void AiRequestProducer(uint8_t allow, uint8_t player, uint8_t priority, uint16_t type, void* value,
                       bool keepRefreshed) {
    AiPlayer& record = AiPlayers[player];
    if (allow == 0 && (record.flags & kAiPlayerStrongest))
        return;
    // Unless told to keep it, a producer's request takes back the mark set by RefreshAiBudget.
    if (!keepRefreshed)
        record.flags &= ~kAiPlayerBudgetRefreshed;
    record.flags |= kAiPlayerProducerAsked;
    AiAddRequestCost(type, player, kAiRequestTown);
    PushAiRequest(type, player, kAiRequestTown, priority, value);
    AiRequestSpecial(type, player, value, priority);
}

// True means only that the request block did not stop it; PushAiRequest may still drop the request
// at the type limit.
bool AiRequestGuardUnit(AiGuard& guard, uint8_t player) {
    if (WithinRequestBlock(AiPlayers[player]))
        return false;
    // A guard of type 30 is asked for as type 5, the same pairing that AiAttackListTake uses.
    const uint16_t type = guard.unitType == 30 ? 5 : guard.unitType;
    AiAddRequestCost(type, player, kAiRequestGuard);
    PushAiRequest(type, player, kAiRequestGuard, kGuardPriority, &guard);
    // The guard's own request carries the guard, while requests for parts carry the region record
    // of its home, which is null when no region is found there.
    AiRequestSpecial(type, player, RegionRecordAt(player, guard.homeX, guard.homeY), kGuardPriority);
    return true;
}

bool AiCanAffordTech(uint8_t player, uint8_t tech) {
    if (player >= kAiPlayerCount || tech >= kTechTypeCount)
        return false;
    PendingCost[player] = {0, TechGasCost[tech], TechMineralCost[tech]};
    return Covers(player, AiPlayers[player]);
}

bool AiCanAffordUpgrade(uint8_t player, uint8_t upgrade) {
    if (player >= kAiPlayerCount || upgrade >= kUpgradeTypeCount)
        return false;
    // PendingCost is not written here, so CheckUpgradeCost has to run before Covers reads it; keep
    // this order.
    return CheckUpgradeCost(upgrade, player, false) && Covers(player, AiPlayers[player]);
}

bool AiCanAffordUnit(uint16_t type, uint8_t player) {
    if (player >= kAiPlayerCount || type >= kUnitTypeCount)
        return false;
    if (!CheckSupplyForUnit(player, type, false))
        return false;
    PendingCost[player].minerals = UnitTypeMineralCost[type];
    PendingCost[player].gas = UnitTypeGasCost[type];
    // A shortage in the real stock is reported with text and sound. Once both stock tests pass,
    // only the held-back amounts can still make Covers refuse, and that happens silently.
    if (PlayerMinerals[player] < PendingCost[player].minerals) {
        PlayLocalSoundAndText(player, kTextNotEnoughMinerals, kSoundNotEnoughMineralsFirst + RaceOf(player));
        return false;
    }
    if (PlayerGas[player] < PendingCost[player].gas) {
        PlayLocalSoundAndText(player, kTextNotEnoughGas, kSoundNotEnoughGasFirst + RaceOf(player));
        return false;
    }
    return Covers(player, AiPlayers[player]);
}

// Shares are given as {second, first} and add up to 100. A resource nobody has asked for gets no
// workers, and with both budgets 0 all go to the first.
AiShares AiHarvestShares(uint8_t player) {
    const AiPlayer& r = AiPlayers[player];
    if (r.secondBudget == 0)
        return {0, 100};
    if (r.firstBudget == 0)
        return {100, 0};
    // Subtracting a negative available value adds the debt to the need.
    const int64_t need1 = int64_t(r.firstBudget) - Signed(r.firstAvailable);
    const int64_t need2 = int64_t(r.secondBudget) - Signed(r.secondAvailable);
    if (need1 < 1 && need2 > 0)
        return {100, 0};
    if (need1 >= 1 && need2 <= 0)
        return {0, 100};
    // Reached when both resources are short or both are covered, so workers are split by demand.
    // Budgets of 300 and 100 give 100 * 100 / 400 = 25 for the second and 75 for the first.
    const uint32_t second =
        uint32_t(uint64_t(r.secondBudget) * 100 / (uint64_t(r.firstBudget) + r.secondBudget));
    return {second, 100 - second};
}

void AiAttackListAdd(uint32_t n, uint8_t player, uint16_t type) {
    // A count of 63 or more is refused outright, while a smaller count that exceeds the free room
    // is cut off at the end of the list.
    if (type >= kUnitTypeCount || n >= kAiAttackListUsable)
        return;
    std::array<uint16_t, kAiAttackListSlots>& list = AiPlayers[player].attackList;
    uint32_t at = 0;
    while (at < kAiAttackListUsable && list[at] != 0)
        ++at;
    // Entries hold the type plus one, so that type 0 differs from an empty slot. Slot 63 is never
    // filled here, which leaves a 0 behind a full list.
    for (uint32_t i = 0; i < n && at < kAiAttackListUsable; ++i)
        list[at++] = uint16_t(type + 1);
}

void AiAttackListTake(uint16_t type, uint8_t player) {
    const uint16_t wanted = uint16_t((type == 30 ? 5 : type) + 1);
    for (uint16_t& entry : AiPlayers[player].attackList) {
        if (entry == wanted) {
            // A mark is written instead of 0 because a 0 would end the list for the scans that
            // look for its first empty slot.
            entry = kAiAttackEntryTaken;
            return;
        }
    }
}

uint32_t AiPlayerDamageRateSum(uint8_t owner) {
    if (owner >= kPlayerCount)
        return 0;
    uint32_t sum = 0;
    for (const CUnit* unit = PlayerUnitList(owner); unit; unit = unit->playerNext)
        if (unit->sprite && unit->orderId != kOrderDie)
            sum += LargerDamageRate(unit, owner);
    return sum;
}

// The enemy nearest to the target region's centre only selects the owner; the strength is then
// summed over that owner's whole unit list. A sum of 250 against 100 rounds up to 3, giving 2
// copies and one repeat, while 350 gives 3 copies and two repeats.
void AiAttackListRepeat(uint32_t strength, uint8_t player) {
    const uint16_t target = AiAttackTargetRegion[player];
    if (target == 0 || strength == 0 || !PathingData || target >= PathingData->regionCount)
        return;
    int32_t x = 0, y = 0;
    RegionCenter(target, x, y);
    const CUnit* enemy = AiFindNearestEnemy(x, y, player);
    if (!enemy)
        return;
    // ceil(sum / s) - 1 copies, at most 3; with 2 or 3 the list is appended
    // once or twice after itself.
    const uint32_t sum = AiPlayerDamageRateSum(EffectiveOwner(enemy));
    const uint32_t ceiling = uint32_t((uint64_t(sum) + strength - 1) / strength);
    const uint32_t copies = std::min<uint32_t>(ceiling == 0 ? 0 : ceiling - 1, kMostAttackCopies);
    if (copies < 2)
        return;
    std::array<uint16_t, kAiAttackListSlots>& list = AiPlayers[player].attackList;
    uint32_t length = 0;
    // The length is fixed before anything is appended, so each pass repeats the original list and
    // not the copies.
    while (length < kAiAttackListUsable && list[length] != 0)
        ++length;
    uint32_t at = length;
    for (uint32_t copy = 1; copy < copies; ++copy)
        for (uint32_t i = 0; i < length && at < kAiAttackListUsable; ++i)
            list[at++] = list[i];
}

void AiAttackListClear(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    record.attackList.fill(0);
    AiAttackTargetRegion[player] = 0;
    // A time of 0 means no attack clock is running, so AiAttackTimeOver stays false until a new
    // one is set.
    record.attackTime = 0;
}

// Stores the type plus one as the attack list does, but uses all 20 slots. A full list therefore
// has no closing 0, and readers must stop at the slot count.
void AddToAiList(uint8_t player, uint32_t list, uint32_t n, uint16_t type) {
    if (type >= kUnitTypeCount || n > kAiListLongestAdd || list >= kAiScriptLists)
        return;
    std::array<uint16_t, kAiScriptListSlots>& entries = AiPlayers[player].lists[list];
    uint32_t at = 0;
    while (at < kAiScriptListSlots && entries[at] != 0)
        ++at;
    for (uint32_t i = 0; i < n && at < kAiScriptListSlots; ++i)
        entries[at++] = uint16_t(type + 1);
}

void ClearAiLists(uint8_t player, uint32_t pair) {
    // Lists are cleared in pairs four apart, so only 0 to 3 are valid: pair 1 clears lists 1 and
    // 5.
    KAVEL_ASSERT(pair < kAiScriptLists / 2);
    AiPlayers[player].lists[pair].fill(0);
    AiPlayers[player].lists[pair + 4].fill(0);
}

bool AiExtraHarvest(const CUnit* unit) {
    if (!unit->aiRecord || unit->owner >= kAiPlayerCount ||
        AiPlayers[unit->owner].level != kExtraHarvestLevel)
        return false;
    const uint8_t race = SupplyRaceOfType(unit->unitType);
    // The comparison is strict, so a used supply of 11 is not enough and 12 is.
    return race < kSupplyRaces && GetSupplyUsed(race, unit->owner) > int32_t(kExtraHarvestSupply);
}

void AiResourceBoost(uint8_t player) {
    // The two resources are judged separately: 499 becomes 2499, while 500 stays as it is.
    if (PlayerMinerals[player] < kBoostBelow)
        PlayerMinerals[player] += kBoost;
    if (PlayerGas[player] < kBoostBelow)
        PlayerGas[player] += kBoost;
}

void SetAiPlayerArea(const AiArea& area, uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    record.areaLeft = area.left;
    record.areaTop = area.top;
    record.areaRight = area.right;
    record.areaBottom = area.bottom;
}

void AiLowerCountdown(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    // The permission for waves is withdrawn on each call, even when the counter already stands at
    // 0.
    record.flags &= ~kAiPlayerWavesAllowed;
    if (record.meleeWaveCounter != 0)
        --record.meleeWaveCounter;
}

bool AiDelayPassed(uint8_t player) {
    const AiPlayer& record = AiPlayers[player];
    // A mark of 90 with a delay of 2 minutes passes at second 210; a delay of 0 passes at the mark
    // itself.
    return AiElapsedGameTime() >= record.timeMark + uint32_t(record.delayMinutes) * 60;
}

// Not a pure test: the call that returns true also stops the clock, so a second call returns
// false. An attack time of 300 is over at 420, or at 480 in a scripted mission.
bool AiAttackTimeOver(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    const uint32_t span =
        (record.flags & kAiPlayerScriptedMission) ? kScriptedAttackTimeSeconds : kAttackTimeSeconds;
    if (record.attackTime == 0 || AiElapsedGameTime() < record.attackTime + span)
        return false;
    record.attackTime = 0;
    return true;
}

// Only the value 4 raises the flag; any other value lowers it.
void AiSetFlag80(uint8_t player, uint8_t b) {
    AiPlayer& record = AiPlayers[player];
    record.flags =
        b == 4 ? uint16_t(record.flags | kAiPlayerFlag80) : uint16_t(record.flags & ~kAiPlayerFlag80);
}

void LowerAiPlayerTimers(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    if (record.timer1 != 0)
        --record.timer1;
    for (uint8_t& timer : record.timers)
        if (timer != 0)
            --timer;
}
