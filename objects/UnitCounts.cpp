// Unit counts, supply, costs and refunds.
#include "objects/UnitCounts.h"

#include "host/HostAssert.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>

// Keeps the players' books for a match: units existing, finished, lost and killed by type and
// class, the supply they use and provide, and the stock of minerals and gas. AdjustUnitCounts and
// AdjustCompletedCounts take signed changes, and InstallUnitCounting makes them reachable through
// the unit services. CheckUnitTypeCost writes a price into PendingCost and compares it with the
// stock; SpendPendingCost takes whatever that entry holds, so the check has to come first. Changes
// to the counters are added with saturation and stop at the 32-bit limits instead of wrapping.
std::array<SupplyRecord, kSupplyRaces> SupplyTable{};
ClassCounts ClassACounts{};
ClassCounts ClassBCounts{};
ClassCounts ClassCCounts{};
TypePlayerValues OwnedUnitCounts{};
TypePlayerValues CompletedUnitCounts{};
TypePlayerValues KilledUnitCounts{};
TypePlayerValues LostUnitCounts{};
PlayerValues PlayerMinerals{};
PlayerValues PlayerGas{};
PlayerValues GatheredMinerals{};
PlayerValues GatheredGas{};
std::array<PendingPrice, kPlayerCount> PendingCost{};

namespace {

constexpr uint16_t kTypeCocoonA = 59;
constexpr uint16_t kTypeEgg = 36;
constexpr uint16_t kTypeCocoonB = 97;
constexpr uint16_t kTypeLarva = 35;
constexpr uint16_t kTypeNeedsOnlyExtraSupply = 103;
constexpr uint16_t kTypeItsBase = 38;
constexpr uint8_t kFirstNonPlayer = 8;

// Class A types that are finished without counting as produced, and the
// class B ones.
constexpr uint16_t kUnproducedA[] = {44, 62, 63, 68, 103};
// The same five types as in IsMorphBuildingType: they count as completed, but not as another
// building produced.
constexpr uint16_t kUnproducedB[] = {132, 133, 137, 144, 146};

bool IsOneOf(uint16_t type, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

template <size_t N>
bool IsIn(uint16_t type, const uint16_t (&types)[N]) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

bool IsEggOrCocoon(uint16_t type) {
    return IsOneOf(type, {kTypeCocoonA, kTypeEgg, kTypeCocoonB});
}

// The answer must be the same when a unit is added and when it is taken away, or the counts drift
// apart.
bool NotCounted(const CUnit* unit) {
    return (unit->statusFlags & kUnitHallucination) || (UnitTypeFlags[unit->unitType] & kTypeSubunit);
}

void Add(int32_t& counter, int64_t delta) {
    counter = SaturatingAdd(counter, delta);
}

int32_t SupplyCostOfType(uint16_t type, bool doubledWhenFlagged) {
    const int32_t cost = UnitTypeSupplyRequired[type];
    return doubledWhenFlagged && (UnitTypeFlags[type] & kTypeDoubleSupply) ? 2 * cost : cost;
}

// The supply a unit uses: an egg or cocoon uses that of the type it grows
// into; a race-0 type with the double flag counts double until finished.
int32_t SupplyUsedBy(const CUnit* unit, uint8_t race) {
    const uint16_t type = unit->unitType;
    if (race != 0)
        return UnitTypeSupplyRequired[type];
    if (IsEggOrCocoon(type)) {
        // The egg's own table entry is not used. An empty queue slot fails the range test and
        // makes the egg use no supply.
        const uint16_t queued = unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
        return queued < kUnitTypeCount ? SupplyCostOfType(queued, true) : 0;
    }
    // A flagged type with cost 1 uses 2 until it is completed and 1 afterwards. The old amount
    // therefore has to be subtracted before the completed flag, the type or the queue changes, and
    // the new one added after it.
    return SupplyCostOfType(type, !(unit->statusFlags & kUnitCompleted));
}

uint8_t LocalPlayerRace() {
    return LocalPlayerId < PlayerSlots.size() ? PlayerSlots[LocalPlayerId].race : 0;
}

bool PlayerStillInGame(uint8_t player) {
    const uint8_t type = PlayerSlots[player].type;
    return type != kSlotInactive && type != kSlotOpen;
}

} // namespace

// The sum is formed in 64 bits and then limited: 2147483647 plus 1 stays 2147483647.
int32_t SaturatingAdd(int32_t a, int64_t b) {
    const int64_t sum = int64_t(a) + b;
    return int32_t(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ResetUnitCounts() {
    SupplyTable = {};
    ClassACounts = {};
    ClassBCounts = {};
    ClassCCounts = {};
    OwnedUnitCounts = {};
    CompletedUnitCounts = {};
    KilledUnitCounts = {};
    LostUnitCounts = {};
    PendingCost = {};
    // Has to follow the clearing above, which also set the maxima to 0. Minerals and gas are not
    // touched here; SetStartingResources sets them.
    for (SupplyRecord& race : SupplyTable)
        race.maximum.fill(kDefaultSupplyMax);
}

void SetTeamSupplyMaxima(std::span<const TeamSupply> teams) {
    for (SupplyRecord& race : SupplyTable)
        race.maximum.fill(0);
    for (const TeamSupply& team : teams) {
        if (team.leader >= kPlayerCount)
            continue;
        for (uint32_t r = 0; r < kSupplyRaces; ++r) {
            const int32_t players = team.playersOfRace[r];
            // Only the leader's entry is filled, and the other players keep a maximum of 0. Two
            // players of a race give twice the default, while a race nobody in the team plays
            // still gets it once.
            SupplyTable[r].maximum[team.leader] = kDefaultSupplyMax * std::max(players, 1);
        }
    }
}

uint8_t SupplyRaceOfType(uint16_t type) {
    return GetUnitTypeRace(type);
}

void AdjustUnitCounts(CUnit* unit, int32_t delta) {
    KAVEL_ASSERT(unit->unitType < kUnitTypeCount && unit->owner < kPlayerCount);
    if (NotCounted(unit))
        return;
    const uint16_t type = unit->unitType;
    const uint8_t owner = unit->owner;
    Add(OwnedUnitCounts[type][owner], delta);
    const uint8_t race = SupplyRaceOfType(type);
    // The delta is scaled by what the unit uses at this moment, so a delta of -1 gives back its
    // present cost and not the one it was added with.
    if (race < kSupplyRaces)
        Add(SupplyTable[race].used[owner], int64_t(delta) * SupplyUsedBy(unit, race));
    const uint8_t group = UnitTypeGroupFlags[type];
    // Class C is counted besides the others, while A excludes B. An egg or cocoon without either
    // bit still counts as class A.
    if (group & kCountClassC)
        Add(ClassCCounts.existing[owner], delta);
    if (group & kCountClassA)
        Add(ClassACounts.existing[owner], delta);
    else if (group & kCountClassB)
        Add(ClassBCounts.existing[owner], delta);
    else if (IsEggOrCocoon(type))
        Add(ClassACounts.existing[owner], delta);
    // Only the count by type is held at 0 or above; the class counts and the supply may go below
    // it.
    OwnedUnitCounts[type][owner] = std::max(OwnedUnitCounts[type][owner], 0);
}

void AdjustCompletedCounts(int32_t delta, CUnit* unit, bool credit) {
    KAVEL_ASSERT(unit->unitType < kUnitTypeCount && unit->owner < kPlayerCount);
    if (NotCounted(unit))
        return;
    const uint16_t type = unit->unitType;
    const uint8_t owner = unit->owner;
    Add(CompletedUnitCounts[type][owner], delta);
    const uint8_t race = SupplyRaceOfType(type);
    if (race < kSupplyRaces)
        Add(SupplyTable[race].provided[owner], int64_t(delta) * UnitTypeSupplyProvided[type]);
    const uint8_t group = UnitTypeGroupFlags[type];
    if (group & kCountClassC)
        Add(ClassCCounts.completed[owner], delta);
    ClassCounts* counted = (group & kCountClassA)   ? &ClassACounts
                           : (group & kCountClassB) ? &ClassBCounts
                                                    : nullptr;
    if (counted)
        Add(counted->completed[owner], delta);
    // Without credit only the completed counts and the provided supply move. With it, a type on
    // the unproduced lists still earns its build score but does not raise the produced count.
    if (credit && counted && owner != kNeutralPlayer) {
        const bool unproduced =
            counted == &ClassACounts ? IsIn(type, kUnproducedA) : IsIn(type, kUnproducedB);
        if (!unproduced)
            Add(counted->produced[owner], delta);
        Add(counted->buildScore[owner], int64_t(delta) * UnitTypeBuildScore[type]);
    }
    CompletedUnitCounts[type][owner] = std::max(CompletedUnitCounts[type][owner], 0);
}

void CountUnitDeath(uint8_t killer, const CUnit* unit) {
    KAVEL_ASSERT(unit->unitType < kUnitTypeCount && unit->owner < kPlayerCount);
    if (NotCounted(unit))
        return;
    const uint16_t type = unit->unitType;
    const uint8_t owner = unit->owner;
    const uint8_t group = UnitTypeGroupFlags[type];
    if (group & kCountClassA)
        Add(ClassACounts.lost[owner], 1);
    else if (group & kCountClassB)
        Add(ClassBCounts.lost[owner], 1);
    if (group & kCountClassC)
        Add(ClassCCounts.lost[owner], 1);
    Add(LostUnitCounts[type][owner], 1);
    // The loss is booked before this test, so it counts even when nobody earns the kill: a killer
    // past the eight players, the owner itself, or a player whose slot is inactive or open.
    if (killer >= kFirstNonPlayer || killer == owner || !PlayerStillInGame(killer))
        return;
    // Larvae and eggs count as class A kills even without the class bit, although their loss above
    // follows the bit alone.
    if ((group & kCountClassA) || type == kTypeLarva || type == kTypeEgg) {
        Add(ClassACounts.killed[killer], 1);
        Add(ClassACounts.killScore[killer], UnitTypeDestroyScore[type]);
    } else if (group & kCountClassB) {
        Add(ClassBCounts.killed[killer], 1);
        Add(ClassBCounts.killScore[killer], UnitTypeDestroyScore[type]);
    }
    if (group & kCountClassC)
        Add(ClassCCounts.killed[killer], 1);
    Add(KilledUnitCounts[type][killer], 1);
}

int32_t GetSupplyUsed(uint8_t race, uint8_t player) {
    return race < kSupplyRaces && player < kPlayerCount ? SupplyTable[race].used[player] : 0;
}

int32_t GetSupplyAvailable(uint8_t player, uint8_t race) {
    if (race >= kSupplyRaces || player >= kPlayerCount)
        return 0;
    return std::min(SupplyTable[race].provided[player], SupplyTable[race].maximum[player]);
}

int32_t GetSupplyMaxForType(uint16_t type, uint8_t player) {
    const uint8_t race = SupplyRaceOfType(type);
    return race < kSupplyRaces && player < kPlayerCount ? SupplyTable[race].maximum[player] : 0;
}

int32_t GetSupplyFree(uint8_t player, uint16_t type) {
    const uint8_t race = SupplyRaceOfType(type);
    if (race >= kSupplyRaces || player >= kPlayerCount)
        return 0;
    const SupplyRecord& s = SupplyTable[race];
    // The cheat puts the maximum in place of the provided supply, so the ceiling still holds. The
    // result can be negative: 20 available and 24 used leave -4.
    const int32_t limit =
        (CheatFlags & kCheatNoSupply) ? s.maximum[player] : GetSupplyAvailable(player, race);
    return SaturatingAdd(limit, -int64_t(s.used[player]));
}

bool CheckSupplyForUnit(uint8_t player, uint16_t type, bool showMessage) {
    KAVEL_ASSERT(player < kPlayerCount && type < kUnitTypeCount);
    int32_t cost = SupplyCostOfType(type, true);
    // Stores the full cost, before the reduction for type 103 below.
    PendingCost[player].supply = cost;
    if (cost == 0 || (UnitTypeFlags[type] & kTypeNoSupplyCheck))
        return true;
    // The supply of type 38 is taken off, so only the amount beyond it has to be free.
    if (type == kTypeNeedsOnlyExtraSupply)
        cost -= UnitTypeSupplyRequired[kTypeItsBase];
    const uint8_t race = SupplyRaceOfType(type);
    // A type of no race finds no supply: refused, with the messages of race 4.
    const int64_t used = race < kSupplyRaces ? SupplyTable[race].used[player] : 0;
    const int64_t maximum = race < kSupplyRaces ? SupplyTable[race].maximum[player] : 0;
    // The ceiling comes first and has its own message. With 18 used, 18 provided, a maximum of 100
    // and a cost of 2, this test passes and the next one refuses, because 0 - 2 is negative.
    if (used + cost > maximum) {
        if (showMessage)
            PlayLocalSoundAndText(player, uint16_t(kTextSupplyMaxFirst + race), kSoundSupplyMaxFirst + race);
        return false;
    }
    if (int64_t(GetSupplyFree(player, type)) - cost < 0) {
        if (showMessage)
            PlayLocalSoundAndText(player, uint16_t(kTextSupplyShortFirst + race),
                                  kSoundSupplyShortFirst + race);
        return false;
    }
    return true;
}

bool CheckResources(bool showMessage, uint8_t player) {
    KAVEL_ASSERT(player < kPlayerCount);
    // Minerals are tested before gas, so a player short of both hears only about minerals. A stock
    // equal to the price is enough.
    if (PlayerMinerals[player] < PendingCost[player].minerals) {
        if (showMessage)
            PlayLocalSoundAndText(player, kTextNotEnoughMinerals,
                                  kSoundNotEnoughMineralsFirst + LocalPlayerRace());
        return false;
    }
    if (PlayerGas[player] < PendingCost[player].gas) {
        if (showMessage)
            PlayLocalSoundAndText(player, kTextNotEnoughGas, kSoundNotEnoughGasFirst + LocalPlayerRace());
        return false;
    }
    return true;
}

bool CheckUnitTypeCost(uint16_t type, uint8_t player, bool showMessage, bool checkSupply) {
    KAVEL_ASSERT(player < kPlayerCount && type < kUnitTypeCount);
    // The price is written even if the check then fails. Without checkSupply the supply field
    // keeps its earlier value.
    PendingCost[player].minerals = UnitTypeMineralCost[type];
    PendingCost[player].gas = UnitTypeGasCost[type];
    if (checkSupply && !CheckSupplyForUnit(player, type, showMessage))
        return false;
    return CheckResources(showMessage, player);
}

// The stock is not compared again, and supply is not taken here; it moves with AdjustUnitCounts.
void SpendPendingCost(uint8_t player) {
    KAVEL_ASSERT(player < kPlayerCount);
    Add(PlayerMinerals[player], -int64_t(PendingCost[player].minerals));
    Add(PlayerGas[player], -int64_t(PendingCost[player].gas));
}

UnitCost GetUnitTypeCost(uint16_t type) {
    if (type >= kUnitTypeCount)
        return {};
    return {UnitTypeMineralCost[type], UnitTypeGasCost[type], SupplyCostOfType(type, true)};
}

// Reads the price from the type tables and not from PendingCost, which another check may have
// overwritten since.
void RefundUnitCost(uint8_t player, uint16_t type) {
    KAVEL_ASSERT(player < kPlayerCount && type < kUnitTypeCount);
    Add(PlayerMinerals[player], UnitTypeMineralCost[type]);
    Add(PlayerGas[player], UnitTypeGasCost[type]);
}

void RefundUnitCostPartly(uint16_t type, uint8_t player) {
    KAVEL_ASSERT(player < kPlayerCount && type < kUnitTypeCount);
    // Three quarters, rounded down: a price of 50 returns 150 >> 2 = 37.
    Add(PlayerMinerals[player], (int32_t(UnitTypeMineralCost[type]) * 3) >> 2);
    Add(PlayerGas[player], (int32_t(UnitTypeGasCost[type]) * 3) >> 2);
}

void PlayLocalSoundAndText(uint8_t player, uint16_t stringId, uint32_t soundId) {
    if (const auto show = SoundHooksInUse().localSoundAndText)
        show(player, stringId, soundId);
}

namespace {

void AdjustCompletedCountsWithCredit(CUnit* unit, int32_t delta) {
    // Credit goes only with a positive delta, so losing a finished unit lowers the completed count
    // but leaves produced units and build score standing.
    AdjustCompletedCounts(delta, unit, delta > 0);
}

} // namespace

void InstallUnitCounting() {
    // Works on a copy of the current services, so the entries not set here survive when it is
    // stored back.
    UnitServices services = Services();
    services.adjustUnitCounts = AdjustUnitCounts;
    services.adjustCompletedCounts = AdjustCompletedCountsWithCredit;
    SetUnitServices(services);
}

void SetStartingResources(const std::array<uint8_t, kGameOptionBytes>& options) {
    constexpr uint32_t kStartingResourcesByte = 9;
    constexpr uint32_t kStartingMineralsOffset = 23;
    int32_t minerals = 0;
    if (options[kStartingResourcesByte] == 1) {
        uint32_t amount = 0;
        // Puts the amount together from four bytes, lowest first: 50, 0, 0, 0 make 50 and 0, 1, 0,
        // 0 make 256.
        for (uint32_t i = 0; i < 4; ++i)
            amount |= uint32_t(options[kStartingMineralsOffset + i]) << (8 * i);
        // An amount above the signed range is cut to its maximum; a plain cast would turn it into
        // a negative stock.
        minerals = int32_t(std::min<uint32_t>(amount, uint32_t(std::numeric_limits<int32_t>::max())));
    }
    PlayerMinerals.fill(minerals);
    // The gathered total starts at the same amount, so it includes the starting minerals.
    GatheredMinerals.fill(minerals);
    PlayerGas.fill(0);
    GatheredGas.fill(0);
}
