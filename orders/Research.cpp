// Research and upgrades: prices, starts, early ends, orders 75 and 76, and
// the upgrades' effects on units.
#include "orders/Research.h"

#include "host/HostAssert.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/FlingyTypes.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "pathing/UnitCollision.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

// Takes payment for techs and upgrades, counts their time down on the building and puts the
// results into effect. A start checks the price, fills the building's typeData fields, pays and
// sets the owner's in-progress bit; the order handlers then run the time out and award the tech or
// level. Cancel and abort read the same fields to work out the refund, and do nothing once the
// fields say none. Prices, levels and bits are reached through gTables, so a match has to install
// it first. Finished upgrades reach units as status bits with recalculated speeds, for the owner's
// whole list or for one unit.
ResearchTables gTables;

constexpr uint32_t kTimeLeftByte = 7;
constexpr uint32_t kTechByte = 9;
constexpr uint32_t kUpgradeByte = 10;
constexpr uint32_t kLevelByte = 14;
constexpr uint8_t kAnimWorking = 19;
constexpr uint8_t kAnimIdle = 20;
constexpr uint8_t kActionFlagDone = 0x01;
// PlayDoneNotice adds the building's race to this number, so a building of race 1 plays sound 124.
constexpr uint8_t kSoundResearchDoneFirst = 123;
constexpr uint8_t kSoundUpgradeDoneFirst = 131;
constexpr uint32_t kSpeedBit = kUnitSpeedUpgrade;
constexpr uint32_t kCooldownBit = kUnitCooldownUpgrade;

// An unset column reads as 0, which makes its prices and times 0. The id is not checked here, so
// callers must have tested it against the column's length.
uint16_t Entry(const uint16_t* column, uint8_t id) {
    return column ? column[id] : 0;
}

uint8_t Level(uint8_t player, uint8_t upgrade) {
    return gTables.upgradeLevel ? gTables.upgradeLevel(player, upgrade) : 0;
}

uint8_t MaxLevel(uint8_t player, uint8_t upgrade) {
    return gTables.upgradeMaxLevel ? gTables.upgradeMaxLevel(player, upgrade) : 0;
}

bool Researched(uint8_t player, uint8_t tech) {
    return gTables.techResearched && gTables.techResearched(player, tech) != 0;
}

bool Expansion() {
    return gTables.expansionActive && gTables.expansionActive();
}

// Bit n sits in byte n / 8 at position n % 8: tech 10 is byte 1, mask 0x04. An unset hook, a
// player out of range or a null byte array makes this a no-op, but n itself is not checked.
void SetBit(uint8_t* (*bits)(uint8_t), uint8_t player, uint32_t n, bool on) {
    if (!bits || player >= kPlayerCount)
        return;
    uint8_t* b = bits(player);
    if (!b)
        return;
    const uint8_t mask = uint8_t(1u << (n % 8));
    b[n / 8] = on ? uint8_t(b[n / 8] | mask) : uint8_t(b[n / 8] & ~mask);
}

// Reads the layout SetBit writes; where SetBit would do nothing, this answers false.
bool GetBit(uint8_t* (*bits)(uint8_t), uint8_t player, uint32_t n) {
    if (!bits || player >= kPlayerCount)
        return false;
    const uint8_t* b = bits(player);
    return b && ((b[n / 8] >> (n % 8)) & 1);
}

void AnimateImages(CUnit* building, uint8_t animation) {
    if (!building->sprite)
        return;
    for (CImage* image = building->sprite->firstImage; image; image = image->next)
        ImageSetAnimation(*image, animation);
}

// The partial refund is three quarters, rounded down: 150 gives 450 >> 2 = 112. Widening to 32
// bits before the multiplication keeps large prices from overflowing. The player indexes the
// arrays unchecked, so callers test it first.
void Refund(uint8_t player, uint16_t minerals, uint16_t gas, bool whole) {
    const int64_t m = whole ? minerals : (uint32_t(minerals) * 3) >> 2;
    const int64_t g = whole ? gas : (uint32_t(gas) * 3) >> 2;
    PlayerMinerals[player] = SaturatingAdd(PlayerMinerals[player], m);
    PlayerGas[player] = SaturatingAdd(PlayerGas[player], g);
}

// Setting the tech byte to kNoTech makes a second cancel or abort fail its range check, so nothing
// is refunded twice. The tech is passed in because its bit must be cleared whatever the field
// holds afterwards.
void EndResearchFields(CUnit* building, uint8_t tech) {
    SetBit(gTables.researchingBits, building->owner, tech, false);
    building->typeData.SetWord16(kTimeLeftByte, 0);
    building->typeData.Byte(kTechByte) = kNoTech;
}

// As for research, but the level byte goes back to 0 too, since it only has meaning while an
// upgrade is under way.
void EndUpgradeFields(CUnit* building, uint8_t upgrade) {
    SetBit(gTables.upgradingBits, building->owner, upgrade, false);
    building->typeData.SetWord16(kTimeLeftByte, 0);
    building->typeData.Byte(kLevelByte) = 0;
    building->typeData.Byte(kUpgradeByte) = kNoUpgrade;
}

// The completion notice: for the local player's units, never in a replay.
void PlayDoneNotice(CUnit* building, uint8_t first) {
    if (building->owner != LocalPlayerId || ReplayPlayback)
        return;
    if (const auto play = SoundHooksInUse().playSoundAtUnit)
        play(uint32_t(first) + GetUnitRace(building), building, 1, 0);
}

// The end of a research order: a computer player's building idles in
// order 156, any other takes its queue or its return-to-idle order.
void EndResearchOrder(CUnit* building) {
    if (building->aiRecord) {
        building->aiActionFlags |= kActionFlagDone;
        QueueOrder(true, building, kOrderComputerIdle, {}, nullptr, kNoUnitType);
        BeginNextOrder(building);
        return;
    }
    // Orders already queued take precedence over idling. The done flag is set here as for a
    // computer player's building, but not when the type's idle order is issued below.
    if (building->orderQueueHead) {
        building->aiActionFlags |= kActionFlagDone;
        BeginNextOrder(building);
        return;
    }
    IssueImmediateOrder(building, UnitTypeIdleOrder[building->unitType]);
}

} // namespace

ResearchTables SetResearchTables(const ResearchTables& tables) {
    return KReplaceHooks(gTables, tables);
}

const ResearchTables& ResearchTablesInUse() {
    return gTables;
}

// The level is read at the time of the call: base 100, factor 50 and level 2 give 200. The result
// therefore changes as soon as the owner's level rises, which matters to the refunds that
// recompute it.
uint16_t UpgradeMineralCost(uint8_t player, uint8_t upgrade) {
    KAVEL_ASSERT(upgrade < kUpgradeTypeCount);
    return uint16_t(Entry(gTables.upgradeMineralBase, upgrade) +
                    Level(player, upgrade) * Entry(gTables.upgradeMineralFactor, upgrade));
}

uint16_t UpgradeGasCost(uint8_t player, uint8_t upgrade) {
    KAVEL_ASSERT(upgrade < kUpgradeTypeCount);
    return uint16_t(Entry(gTables.upgradeGasBase, upgrade) +
                    Level(player, upgrade) * Entry(gTables.upgradeGasFactor, upgrade));
}

// StartUpgrade copies this into the building, so a later change of level does not alter an upgrade
// already counting down.
uint16_t UpgradeTime(uint8_t player, uint8_t upgrade) {
    KAVEL_ASSERT(upgrade < kUpgradeTypeCount);
    return uint16_t(Entry(gTables.upgradeTimeBase, upgrade) +
                    Level(player, upgrade) * Entry(gTables.upgradeTimeFactor, upgrade));
}

bool CheckUpgradeCost(uint8_t upgrade, uint8_t player, bool showMessage) {
    KAVEL_ASSERT(player < kPlayerCount);
    // The pending cost lists gas before minerals, the reverse of Refund's parameters. It has to be
    // stored before CheckResources, which is told only the player, and it stays there for
    // SpendPendingCost.
    PendingCost[player] = {0, int32_t(UpgradeGasCost(player, upgrade)),
                           int32_t(UpgradeMineralCost(player, upgrade))};
    return CheckResources(showMessage, player);
}

bool IsResearching(uint8_t player, uint8_t tech) {
    return tech < kTechTypeCount && GetBit(gTables.researchingBits, player, tech);
}

// The parameters are the other way round from IsResearching. Both are uint8_t, so the compiler
// accepts swapped arguments without a word. The range test comes first because GetBit does not
// check the bit number.
bool IsUpgrading(uint8_t upgrade, uint8_t player) {
    return upgrade < kUpgradeTypeCount && GetBit(gTables.upgradingBits, player, upgrade);
}

uint8_t ResearchTechOf(const CUnit* building) {
    return building->typeData.Byte(kTechByte);
}

uint8_t ResearchUpgradeOf(const CUnit* building) {
    return building->typeData.Byte(kUpgradeByte);
}

uint16_t ResearchTimeLeft(const CUnit* building) {
    return building->typeData.Word16(kTimeLeftByte);
}

// On false the building is unchanged. The range tests stand before the cost check because that one
// asserts a valid player and upgrade; the short circuit keeps bad ids away from it.
bool StartUpgrade(uint8_t upgrade, CUnit* building) {
    const uint8_t owner = building->owner;
    if (upgrade >= kUpgradeTypeCount || owner >= kPlayerCount || !CheckUpgradeCost(upgrade, owner, true))
        return false;
    building->typeData.Byte(kUpgradeByte) = upgrade;
    building->typeData.SetWord16(kTimeLeftByte, UpgradeTime(owner, upgrade));
    // This is the level being bought, one above the owner's: at level 1 it holds 2.
    // OrderResearchUpgrade compares the owner's level with it to see whether the purchase still
    // has something to give.
    building->typeData.Byte(kLevelByte) = uint8_t(Level(owner, upgrade) + 1);
    // Pays the price CheckUpgradeCost left in PendingCost, so nothing that stores another cost for
    // this owner may come between the two.
    SpendPendingCost(owner);
    SetBit(gTables.upgradingBits, owner, upgrade, true);
    AnimateImages(building, kAnimWorking);
    return true;
}

// Techs have one flat price and time, with no level in the sum. Only the ids and the resources are
// tested here; whether the tech is permitted has to be asked beforehand.
bool StartResearch(uint8_t tech, CUnit* building) {
    const uint8_t owner = building->owner;
    if (tech >= kTechTypeCount || owner >= kPlayerCount)
        return false;
    PendingCost[owner] = {0, int32_t(Entry(gTables.techGas, tech)),
                          int32_t(Entry(gTables.techMinerals, tech))};
    if (!CheckResources(true, owner))
        return false;
    building->typeData.Byte(kTechByte) = tech;
    building->typeData.SetWord16(kTimeLeftByte, Entry(gTables.techTime, tech));
    SpendPendingCost(owner);
    SetBit(gTables.researchingBits, owner, tech, true);
    AnimateImages(building, kAnimWorking);
    return true;
}

// Gives back the whole price and returns the building's images to their idle animation. The
// building's current order is not touched.
void CancelResearch(CUnit* building) {
    const uint8_t tech = ResearchTechOf(building);
    if (tech >= kTechTypeCount || building->owner >= kPlayerCount)
        return;
    Refund(building->owner, Entry(gTables.techMinerals, tech), Entry(gTables.techGas, tech), true);
    EndResearchFields(building, tech);
    AnimateImages(building, kAnimIdle);
}

// Differs from CancelResearch in the partial refund and in leaving the images alone. It is the
// service installed for buildings that are being removed.
void AbortResearch(CUnit* building) {
    const uint8_t tech = ResearchTechOf(building);
    if (tech >= kTechTypeCount || building->owner >= kPlayerCount)
        return;
    Refund(building->owner, Entry(gTables.techMinerals, tech), Entry(gTables.techGas, tech), false);
    EndResearchFields(building, tech);
}

void CancelUpgrade(CUnit* building) {
    const uint8_t upgrade = ResearchUpgradeOf(building);
    if (upgrade >= kUpgradeTypeCount || building->owner >= kPlayerCount ||
        !(UnitTypeFlags[building->unitType] & kTypeBuilding))
        return;
    const uint8_t owner = building->owner;
    // The paid price is not stored but recomputed from the owner's level. The level does not rise
    // until completion, so it matches: base 100, factor 50 at level 1 cost 150 and returns 150. A
    // level changed in between would change the refund.
    Refund(owner, UpgradeMineralCost(owner, upgrade), UpgradeGasCost(owner, upgrade), true);
    EndUpgradeFields(building, upgrade);
    AnimateImages(building, kAnimIdle);
}

// Recomputes the price as CancelUpgrade does and returns three quarters, so 150 gives 112. It has
// no test for the building type flag and does not change the animation.
void AbortUpgrade(CUnit* building) {
    const uint8_t upgrade = ResearchUpgradeOf(building);
    if (upgrade >= kUpgradeTypeCount || building->owner >= kPlayerCount)
        return;
    const uint8_t owner = building->owner;
    Refund(owner, UpgradeMineralCost(owner, upgrade), UpgradeGasCost(owner, upgrade), false);
    EndUpgradeFields(building, upgrade);
}

// Each call takes one off the time and returns, until the tech is done. A building without a valid
// tech skips straight to the clean-up, so the order still ends.
void OrderResearchTech(CUnit* building) {
    const uint8_t tech = ResearchTechOf(building);
    const uint8_t owner = building->owner;
    if (tech < kTechTypeCount && owner < kPlayerCount) {
        // Completion comes on the call that finds 0, not on the one that reaches it: a time of 2
        // is counted down by two calls and finishes on the third.
        const uint16_t left = ResearchTimeLeft(building);
        if (left)
            building->typeData.SetWord16(kTimeLeftByte, uint16_t(left - 1));
        // Waiting also stops early when the owner already has the tech or the fast-build cheat is
        // on.
        if (left && !Researched(owner, tech) && !(CheatFlags & kCheatFastBuild))
            return;
        PlayDoneNotice(building, kSoundResearchDoneFirst);
        // Techs from 24 up are recorded only with the expansion active; without it the notice
        // plays and the order ends, but the tech is not granted.
        if ((tech < kFirstExpansionTech || Expansion()) && gTables.setTechResearched)
            gTables.setTechResearched(owner, tech);
        CallService(&UnitServices::invalidateConsole);
    }
    AnimateImages(building, kAnimIdle);
    // Only the tech is tested, because SetBit checks the player itself.
    if (tech < kTechTypeCount)
        SetBit(gTables.researchingBits, owner, tech, false);
    // Cleared before EndResearchOrder, which may begin another order at once; that order must find
    // the building without a tech.
    building->typeData.Byte(kTechByte) = kNoTech;
    EndResearchOrder(building);
}

// Follows the same countdown as OrderResearchTech, with a level as the prize. A building that is
// no longer grounded skips the countdown and the award and goes on to the clean-up below.
void OrderResearchUpgrade(CUnit* building) {
    const uint8_t upgrade = ResearchUpgradeOf(building);
    const uint8_t owner = building->owner;
    const bool underWay = upgrade < kUpgradeTypeCount && owner < kPlayerCount;
    if (underWay && (building->statusFlags & kUnitGroundedBuilding)) {
        const uint16_t left = ResearchTimeLeft(building);
        const uint8_t target = building->typeData.Byte(kLevelByte);
        if (left)
            building->typeData.SetWord16(kTimeLeftByte, uint16_t(left - 1));
        // Reaching the target level by other means ends the wait, as does the cheat.
        if (left && Level(owner, upgrade) < target && !(CheatFlags & kCheatFastBuild))
            return;
        PlayDoneNotice(building, kSoundUpgradeDoneFirst);
        // The level is tested again because the wait may have ended with the target already
        // reached. With target 2, level 1 and maximum 3 the level becomes 2; with level 2 already
        // held, nothing is set or applied.
        if (Level(owner, upgrade) < target && Level(owner, upgrade) < MaxLevel(owner, upgrade)) {
            if ((upgrade < kFirstExpansionUpgrade || Expansion()) && gTables.setUpgradeLevel)
                gTables.setUpgradeLevel(owner, upgrade, target);
            ApplyUpgradeToUnits(upgrade, building);
        }
        CallService(&UnitServices::invalidateConsole);
    }
    AnimateImages(building, kAnimIdle);
    // Uses underWay rather than the grounded test, so the bit is also cleared for a building that
    // left the ground.
    if (underWay)
        SetBit(gTables.upgradingBits, owner, upgrade, false);
    building->typeData.Byte(kUpgradeByte) = kNoUpgrade;
    building->typeData.Byte(kLevelByte) = 0;
    EndResearchOrder(building);
}

// Flingies with a movement control above 1 get their speed from ComputeAnimatedSpeed alone. For
// the others the top speed starts from the flingy's own value, not the unit's current one, so
// repeated calls do not stack. Status bits that affect speed must be set before calling.
void UpdateUnitSpeed(CUnit* unit) {
    const uint8_t flingy = UnitTypeFlingy[unit->unitType];
    if (FlingyMovementControl[flingy] > 1) {
        ComputeAnimatedSpeed(unit);
        return;
    }
    unit->topSpeed = ApplySpeedModifiers(int32_t(FlingyTopSpeed[flingy]), unit);
    unit->acceleration = uint16_t(GetUnitAcceleration(unit));
    unit->turnRate = GetUnitTurnRate(unit);
}

// Finds the one row for the unit's type and adds the bits its rules grant. It clears no bit, and a
// type without a row is left untouched.
void ApplyUnitTypeUpgrades(CUnit* unit) {
    struct Row {
        uint16_t type;
        int16_t speedUpgrade; // -1: never, -2: always, -3: with the expansion
        int16_t cooldownUpgrade;
    };
    // Type 37 takes its speed bit from upgrade 27 and its cooldown bit from 28; type 54 gets both
    // bits without any upgrade.
    static constexpr Row kRows[] = {
        {2, 17, -1},   {19, 17, -1}, {37, 27, 28}, {38, 29, -1}, {39, 53, -1}, {42, 26, -1},
        {48, -3, -1},  {53, -2, -1}, {57, -2, -1}, {77, -2, -1}, {80, -2, -1}, {88, -2, -1},
        {103, -2, -1}, {54, -2, -2}, {65, 34, -1}, {69, 37, -1}, {70, 42, -1}, {84, 39, -1},
    };
    // The negative rules must be settled before the cast, which would turn them into large upgrade
    // ids. For a real id any level above 0 is enough.
    const auto holds = [unit](int16_t rule) {
        if (rule == -1)
            return false;
        if (rule == -2)
            return true;
        if (rule == -3)
            return Expansion();
        return Level(unit->owner, uint8_t(rule)) > 0;
    };
    for (const Row& row : kRows) {
        if (row.type != unit->unitType)
            continue;
        if (holds(row.speedUpgrade)) {
            unit->statusFlags |= kSpeedBit;
            UpdateUnitSpeed(unit);
        }
        if (holds(row.cooldownUpgrade))
            unit->statusFlags |= kCooldownBit;
        // Runs for every matched row, so the speeds are recalculated even when neither rule
        // granted a bit.
        UpdateUnitSpeed(unit);
        return;
    }
}

// The unit only supplies the owner, whose whole unit list is walked. An upgrade without a row here
// sets no bit on any unit.
void ApplyUpgradeToUnits(uint8_t upgrade, const CUnit* unit) {
    struct Row {
        uint8_t upgrade;
        // An upgrade for a single type repeats it in both slots, as 26 does with 42; 53 serves
        // types 39 and 48.
        uint16_t types[2];
        uint32_t bit;
    };
    static constexpr Row kRows[] = {
        {17, {2, 19}, kSpeedBit},     {26, {42, 42}, kSpeedBit}, {27, {37, 37}, kSpeedBit},
        {28, {37, 37}, kCooldownBit}, {29, {38, 38}, kSpeedBit}, {34, {65, 65}, kSpeedBit},
        {37, {69, 69}, kSpeedBit},    {39, {84, 84}, kSpeedBit}, {42, {70, 70}, kSpeedBit},
        {53, {39, 48}, kSpeedBit},
    };
    for (const Row& row : kRows) {
        if (row.upgrade != upgrade)
            continue;
        for (CUnit* u = PlayerUnitList(unit->owner); u; u = u->playerNext) {
            if (u->unitType != row.types[0] && u->unitType != row.types[1])
                continue;
            u->statusFlags |= row.bit;
            // Only the speed bit calls for new speeds; upgrade 28 sets the cooldown bit on type 37
            // and leaves them as they are.
            if (row.bit == kSpeedBit)
                UpdateUnitSpeed(u);
        }
        return;
    }
}

// Starts from a copy of the services in place and replaces four entries, so those set by other
// modules survive.
void InstallResearchServices() {
    UnitServices services = Services();
    services.abortResearch = AbortResearch;
    services.abortUpgrade = AbortUpgrade;
    services.applyUnitTypeUpgrades = ApplyUnitTypeUpgrades;
    services.updateUnitSpeed = UpdateUnitSpeed;
    SetUnitServices(services);
}

namespace {

// One entry of the per-type walks: a unit type and up to five ids, ended by
// the table's none value.
struct TypeIds {
    uint16_t type;
    // Unfilled slots are 0, and 0 is a valid tech id that types 0 and 32 list. A list shorter than
    // five must therefore carry its none value, or the walk would visit tech 0.
    uint8_t ids[5];
};

constexpr TypeIds kUpgradesOfTypes[] = {
    {60, {47, kNoUpgrade}},         {63, {49, kNoUpgrade}},     {34, {51, kNoUpgrade}},
    {39, {53, 52, kNoUpgrade}},     {3, {54, kNoUpgrade}},      {71, {44, kNoUpgrade}},
    {72, {43, kNoUpgrade}},         {70, {41, 42, kNoUpgrade}}, {67, {40, kNoUpgrade}},
    {84, {38, 39, kNoUpgrade}},     {69, {37, kNoUpgrade}},     {83, {35, 36, kNoUpgrade}},
    {65, {34, kNoUpgrade}},         {66, {33, kNoUpgrade}},     {46, {32, kNoUpgrade}},
    {45, {31, kNoUpgrade}},         {38, {29, 30, kNoUpgrade}}, {37, {27, 28, kNoUpgrade}},
    {42, {24, 25, 26, kNoUpgrade}}, {12, {23, kNoUpgrade}},     {8, {22, kNoUpgrade}},
    {1, {20, 21, kNoUpgrade}},      {9, {19, kNoUpgrade}},      {2, {17, kNoUpgrade}},
    {0, {16, kNoUpgrade}},
};

// Type 38 has two entries, so its walk visits tech 32 first and 11 later. Reordering rows changes
// the order callbacks see.
constexpr TypeIds kTechsOfTypes[] = {
    {38, {32, kNoTech}},
    {103, {32, kNoTech}},
    {63, {27, 29, 31, kNoTech}},
    {61, {28, kNoTech}},
    {60, {25, kNoTech}},
    {34, {34, 24, 30, kNoTech}},
    {71, {21, 22, kNoTech}},
    {67, {23, 19, 20, kNoTech}},
    {46, {11, 14, 15, 16, kNoTech}},
    {50, {11, kNoTech}},
    {41, {11, kNoTech}},
    {38, {11, kNoTech}},
    {37, {11, kNoTech}},
    {45, {12, 18, 13, 17, kNoTech}},
    {12, {8, kNoTech}},
    {8, {9, kNoTech}},
    {30, {5, kNoTech}},
    {5, {5, kNoTech}},
    {2, {3, kNoTech}},
    {1, {1, 10, kNoTech}},
    {9, {6, 7, 2, kNoTech}},
    {32, {0, kNoTech}},
    {0, {0, kNoTech}},
};

constexpr uint32_t kErrInvalidArgument = 87;

// Goes through the whole table instead of stopping at the first match, because a type may have
// several entries. Without a value lookup the callback is given 0.
template <size_t N>
int32_t WalkTypeIds(const TypeIds (&table)[N], uint8_t none, CUnit* unit, UnitUpgradeVisitor callback,
                    void* arg, uint8_t (*value)(uint8_t player, uint8_t id)) {
    if (!unit || !callback) {
        KErrSetLastError(kErrInvalidArgument);
        return 0;
    }
    // Stays -1 if no entry matches, which keeps that case apart from a callback that ended the
    // walk with 0.
    int32_t result = -1;
    for (const TypeIds& entry : table) {
        if (entry.type != unit->unitType)
            continue;
        for (uint8_t id : entry.ids) {
            if (id == none)
                break;
            result = callback(unit, id, value ? value(unit->owner, id) : uint8_t(0), arg);
            // Leaves both loops at once, so later entries of the same type are not visited either.
            if (result == 0)
                return 0;
        }
    }
    return result;
}

} // namespace

int32_t ForEachUnitUpgrade(CUnit* unit, UnitUpgradeVisitor callback, void* arg) {
    return WalkTypeIds(kUpgradesOfTypes, kNoUpgrade, unit, callback, arg, ResearchTablesInUse().upgradeLevel);
}

int32_t ForEachUnitTech(CUnit* unit, UnitUpgradeVisitor callback, void* arg) {
    return WalkTypeIds(kTechsOfTypes, kNoTech, unit, callback, arg, ResearchTablesInUse().techResearched);
}
