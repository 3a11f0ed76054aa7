// Rule tables, the scenario's rule sections and the per-player research state.
#include "scenario/RuleTables.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "scenario/ScenarioSections.h"

#include <cstring>
#include <vector>

// Keeps the rule numbers and each player's unit, upgrade and tech state, and lets a scenario or
// saved game replace them. Rule numbers are reached through RuleColumns, which points at the
// module's own arrays or at those given to BindRuleColumns. LoadRuleTables resets the player
// tables, so the section readers must run after it or their changes are lost. A reader copies its
// whole section first and then applies it entry by entry, with use-default flags deciding which
// value counts. Saving and loading walk one list of columns, whose order fixes the layout of the
// saved blocks.
std::array<std::array<uint8_t, kRuleUnitTypes>, kRulePlayers> UnitAvailability{};
std::array<std::array<uint8_t, kUpgradesOfBase>, kRulePlayers> UpgradeMaxLevel{};
// The expansion tables start again at 0: upgrade u is found at u - kUpgradesOfBase. The tech
// tables are split the same way.
std::array<std::array<uint8_t, kUpgradesOfExpansion>, kRulePlayers> UpgradeMaxLevel2{};
std::array<std::array<uint8_t, kUpgradesOfBase>, kRulePlayers> UpgradeLevel{};
std::array<std::array<uint8_t, kUpgradesOfExpansion>, kRulePlayers> UpgradeLevel2{};
std::array<std::array<uint8_t, kTechsOfBase>, kRulePlayers> TechAvailable{};
std::array<std::array<uint8_t, kTechsOfExpansion>, kRulePlayers> TechAvailable2{};
std::array<std::array<uint8_t, kTechsOfBase>, kRulePlayers> TechResearched{};
std::array<std::array<uint8_t, kTechsOfExpansion>, kRulePlayers> TechResearched2{};
std::array<std::array<uint8_t, 8>, kRulePlayers> UpgradingBits{};
std::array<std::array<uint8_t, 6>, kRulePlayers> ResearchingBits{};
char NextScenarioName[32] = {};
// While true, LoadRuleTables runs only the loader and leaves the player state as it is.
bool OpenSaveFile = false;

namespace {

// The module's own columns, used until the data tables bind theirs.
struct OwnColumns {
    std::array<uint32_t, kRuleUnitTypes> hitPoints{};
    std::array<uint16_t, kRuleUnitTypes> shields{};
    std::array<uint8_t, kRuleUnitTypes> armour{};
    std::array<uint16_t, kRuleUnitTypes> buildTime{}, mineralCost{}, gasCost{}, nameString{};
    std::array<uint8_t, kRuleUnitTypes> groundWeapon{}, airWeapon{};
    std::array<uint16_t, kRuleUnitTypes> subunit{};
    std::array<uint16_t, kWeaponCount> damage{}, bonus{};
    std::array<uint16_t, kUpgradeCount> mineralBase{}, mineralFactor{}, gasBase{}, gasFactor{}, timeBase{},
        timeFactor{};
    std::array<uint8_t, kUpgradeCount> maxLevel{};
    std::array<uint16_t, kTechCount> techMinerals{}, techGas{}, techTime{}, techEnergy{};

    // Zero would name weapon 0 and unit type 0, and ApplyUnitSettings would then write weapon
    // values for a unit that has no weapon. These three columns therefore need their explicit none
    // values.
    OwnColumns() {
        groundWeapon.fill(kNoWeapon);
        airWeapon.fill(kNoWeapon);
        subunit.fill(kNoSubunit);
    }
};

// Built on first use, so it is ready even for a call during static initialisation, and the arrays
// keep their addresses for the rest of the run.
OwnColumns& Own() {
    static OwnColumns own;
    return own;
}

// The order must follow the fields of TRuleColumns. Many neighbours have the same pointer type, so
// a swapped pair would compile and mix up two columns.
TRuleColumns OwnView() {
    OwnColumns& o = Own();
    return {o.hitPoints.data(),   o.shields.data(),       o.armour.data(),     o.buildTime.data(),
            o.mineralCost.data(), o.gasCost.data(),       o.nameString.data(), o.groundWeapon.data(),
            o.airWeapon.data(),   o.subunit.data(),       o.damage.data(),     o.bonus.data(),
            o.mineralBase.data(), o.mineralFactor.data(), o.gasBase.data(),    o.gasFactor.data(),
            o.timeBase.data(),    o.timeFactor.data(),    o.maxLevel.data(),   o.techMinerals.data(),
            o.techGas.data(),     o.techTime.data(),      o.techEnergy.data()};
}

// Starts on the module's own columns; binding and unbinding assign through the returned reference.
TRuleColumns& Bound() {
    static TRuleColumns bound = OwnView();
    return bound;
}

RuleTableLoader TableLoader = nullptr;
// Separate from OpenSaveFile: LoadRuleTables does not look at this flag.
bool GameLoadedFromSave = false;

// The common guard of the rule sections: refused (last error 87) while the
// game type replaces the map's rules or when the size is not the section's;
// the whole section is copied before anything is applied.
bool CopyRuleSection(const ScenarioChunk& chunk, uint32_t size, uint32_t expected,
                     std::vector<uint8_t>& out) {
    if (GameTypeReplacesMapRules() || size != expected) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return false;
    }
    out.resize(expected);
    return ReadChunkData(chunk, out.data()) != 0;
}

template <typename T>
bool ReadArray(KByteReader& r, T* out, uint32_t count) {
    // Single reads are not checked; a failure shows in the reader's state after the loop.
    for (uint32_t i = 0; i < count; ++i) {
        if constexpr (sizeof(T) == 1)
            r.ReadU8(out[i]);
        else if constexpr (sizeof(T) == 2)
            r.ReadU16(out[i]);
        else
            r.ReadU32(out[i]);
    }
    return r.Ok();
}

// UNIS and UNIx: unit values, and weapon values for the weapons of every
// overridden unit type (or of its subunit).
bool ApplyUnitSettings(const std::vector<uint8_t>& data, uint32_t weaponCount) {
    // Everything is read into local arrays first, so a section that cannot be read in full changes
    // no column.
    KByteReader r(data.data(), data.size());
    std::array<uint8_t, kRuleUnitTypes> useDefault{}, armour{};
    std::array<uint32_t, kRuleUnitTypes> hitPoints{};
    std::array<uint16_t, kRuleUnitTypes> shields{}, buildTime{}, minerals{}, gas{}, name{};
    std::array<uint16_t, kWeaponCount> damage{}, bonus{};
    ReadArray(r, useDefault.data(), kRuleUnitTypes);
    ReadArray(r, hitPoints.data(), kRuleUnitTypes);
    ReadArray(r, shields.data(), kRuleUnitTypes);
    ReadArray(r, armour.data(), kRuleUnitTypes);
    ReadArray(r, buildTime.data(), kRuleUnitTypes);
    ReadArray(r, minerals.data(), kRuleUnitTypes);
    ReadArray(r, gas.data(), kRuleUnitTypes);
    ReadArray(r, name.data(), kRuleUnitTypes);
    ReadArray(r, damage.data(), weaponCount);
    // Only the last read is checked, which relies on the reader remembering an earlier failure.
    if (!ReadArray(r, bonus.data(), weaponCount))
        return false;
    const TRuleColumns& c = RuleColumns();
    // Counts down to 0 without letting the unsigned index wrap. The order does not affect the
    // result, because units that share a weapon write the same section values to it.
    for (uint32_t u = kRuleUnitTypes; u-- > 0;) {
        if (useDefault[u] != 0)
            continue;
        c.unitHitPoints[u] = hitPoints[u];
        c.unitShields[u] = shields[u];
        c.unitArmour[u] = armour[u];
        c.unitBuildTime[u] = buildTime[u];
        c.unitMineralCost[u] = minerals[u];
        c.unitGasCost[u] = gas[u];
        c.unitNameString[u] = name[u];
        const uint16_t subunit = c.unitSubunit[u];
        // A unit with a subunit takes its weapons from there. Weapon values are shared, so
        // overriding one unit also changes the weapon for other units that use it.
        const uint32_t armed = subunit < kRuleUnitTypes ? subunit : u;
        for (const uint8_t weapon : {c.unitGroundWeapon[armed], c.unitAirWeapon[armed]}) {
            // A weapon the section holds no values for keeps the table's.
            if (weapon == kNoWeapon || weapon >= weaponCount)
                continue;
            c.weaponDamage[weapon] = damage[weapon];
            c.weaponBonus[weapon] = bonus[weapon];
        }
    }
    return true;
}

// Writes an entry only where its use-default flag is 0; the others keep the values of the bound
// columns. Nothing is written until all reads have succeeded.
bool ApplyUpgradeSettings(const std::vector<uint8_t>& data, uint32_t count, bool padded) {
    KByteReader r(data.data(), data.size());
    std::array<uint8_t, kUpgradeCount> useDefault{};
    std::array<std::array<uint16_t, kUpgradeCount>, 6> values{};
    ReadArray(r, useDefault.data(), count);
    // The 61 flags of the larger section are followed by one filler byte, so its 16-bit columns
    // start at offset 62. The 46 flags of the smaller section already end on an even offset.
    if (padded)
        r.Skip(1);
    for (auto& column : values)
        ReadArray(r, column.data(), count);
    if (!r.Ok())
        return false;
    const TRuleColumns& c = RuleColumns();
    // Must list the columns in the order the section stores them, since k indexes both values and
    // targets.
    uint16_t* const targets[6] = {c.upgradeMineralBase, c.upgradeMineralFactor, c.upgradeGasBase,
                                  c.upgradeGasFactor,   c.upgradeTimeBase,      c.upgradeTimeFactor};
    for (uint32_t i = 0; i < count; ++i) {
        if (useDefault[i] != 0)
            continue;
        for (uint32_t k = 0; k < 6; ++k)
            targets[k][i] = values[k][i];
    }
    return true;
}

// Works like ApplyUpgradeSettings with four columns. No filler is skipped, as 24 and 44 flags both
// end on an even offset.
bool ApplyTechSettings(const std::vector<uint8_t>& data, uint32_t count) {
    KByteReader r(data.data(), data.size());
    std::array<uint8_t, kTechCount> useDefault{};
    std::array<std::array<uint16_t, kTechCount>, 4> values{};
    ReadArray(r, useDefault.data(), count);
    for (auto& column : values)
        ReadArray(r, column.data(), count);
    if (!r.Ok())
        return false;
    const TRuleColumns& c = RuleColumns();
    uint16_t* const targets[4] = {c.techMinerals, c.techGas, c.techTime, c.techEnergy};
    for (uint32_t i = 0; i < count; ++i) {
        if (useDefault[i] != 0)
            continue;
        for (uint32_t k = 0; k < 4; ++k)
            targets[k][i] = values[k][i];
    }
    return true;
}

// The per-player layout of UPGR/PUPx and PTEC/PTEx: two player arrays, two
// default arrays and the player use-default array, of `count` entries each.
struct PlayerChoice {
    std::vector<uint8_t> first, second, firstDefault, secondDefault, useDefault;

    // With 12 players an entry takes 12 + 12 + 1 + 1 + 12 = 38 bytes, spread over the five arrays.
    // For depends on the sizes set here, so it may be used only after a successful Read with the
    // same count.
    bool Read(const std::vector<uint8_t>& data, uint32_t count) {
        KByteReader r(data.data(), data.size());
        first.resize(kRulePlayers * count);
        second.resize(kRulePlayers * count);
        firstDefault.resize(count);
        secondDefault.resize(count);
        useDefault.resize(kRulePlayers * count);
        r.ReadBytes(first.data(), first.size());
        r.ReadBytes(second.data(), second.size());
        r.ReadBytes(firstDefault.data(), count);
        r.ReadBytes(secondDefault.data(), count);
        r.ReadBytes(useDefault.data(), useDefault.size());
        return r.Ok();
    }
    // (first, second) chosen for player p and entry i.
    std::pair<uint8_t, uint8_t> For(uint32_t p, uint32_t i, uint32_t count) const {
        // Player rows lie one after another: p = 2 and i = 5 with 46 entries give 2 * 46 + 5 = 97.
        // The defaults hold one value per entry, shared by all players.
        const uint32_t at = p * count + i;
        if (useDefault[at] != 0)
            return {firstDefault[i], secondDefault[i]};
        return {first[at], second[at]};
    }
};

template <size_t N>
using PerPlayer = std::array<std::array<uint8_t, N>, kRulePlayers>;

// UPGR/PUPx (maximum, starting level) and PTEC/PTEx (enabled, researched):
// entries of the base game go to the first tables; of the expansion's, the
// first value always goes to its table, the second only in an expansion game.
template <size_t kBase, size_t kExpansion>
bool ApplyPlayerPairs(const std::vector<uint8_t>& data, uint32_t count, PerPlayer<kBase>& firstBase,
                      PerPlayer<kBase>& secondBase, PerPlayer<kExpansion>& firstExpansion,
                      PerPlayer<kExpansion>& secondExpansion) {
    // Decoding finishes before the first table is touched, so a failed read changes no player
    // state.
    PlayerChoice choice;
    if (!choice.Read(data, count))
        return false;
    for (uint32_t p = 0; p < kRulePlayers; ++p) {
        for (uint32_t i = 0; i < count; ++i) {
            const auto [first, second] = choice.For(p, i, count);
            if (i < kBase) {
                firstBase[p][i] = first;
                secondBase[p][i] = second;
                continue;
            }
            // With 46 base entries, entry 50 lands at index 4. When count equals kBase this part
            // is never reached and the expansion tables keep what they had.
            firstExpansion[p][i - kBase] = first;
            // The game type must be known before the section is read; outside an expansion game
            // the second value is dropped, not kept for later.
            if (ScenarioSettings.expansionGame)
                secondExpansion[p][i - kBase] = second;
        }
    }
    return true;
}

// The first table of each pair takes the maximum, the second the starting level. Both have the
// same type, so swapping them would compile.
bool ApplyUpgradeLevels(const std::vector<uint8_t>& data, uint32_t count) {
    return ApplyPlayerPairs(data, count, UpgradeMaxLevel, UpgradeLevel, UpgradeMaxLevel2, UpgradeLevel2);
}

bool ApplyTechState(const std::vector<uint8_t>& data, uint32_t count) {
    return ApplyPlayerPairs(data, count, TechAvailable, TechResearched, TechAvailable2, TechResearched2);
}

// The 19 saved columns in their order, with their full entry count and the
// count that saved games of revision 2 and older hold.
struct SavedColumn {
    // Untyped, so elementSize must match the real element type; PutElement and GetElement cast by
    // it.
    void* data;
    uint32_t elementSize;
    uint32_t count;
    uint32_t shortCount;
};

// Built anew on each call, so the pointers follow the current binding. A change of order, element
// size or count changes the saved layout for saving, loading and ScenarioSettingsBlockBytes alike.
// Weapon links, subunits and maximum levels are not among the saved columns.
std::vector<SavedColumn> SavedColumns() {
    const TRuleColumns& c = RuleColumns();
    return {
        {c.unitHitPoints, 4, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitShields, 2, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitArmour, 1, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitBuildTime, 2, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitMineralCost, 2, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitGasCost, 2, kRuleUnitTypes, kRuleUnitTypes},
        {c.unitNameString, 2, kRuleUnitTypes, kRuleUnitTypes},
        {c.weaponDamage, 2, kWeaponCount, kWeaponsOfUnis},
        {c.weaponBonus, 2, kWeaponCount, kWeaponsOfUnis},
        {c.upgradeMineralBase, 2, kUpgradeCount, kUpgradesOfBase},
        {c.upgradeMineralFactor, 2, kUpgradeCount, kUpgradesOfBase},
        {c.upgradeGasBase, 2, kUpgradeCount, kUpgradesOfBase},
        {c.upgradeGasFactor, 2, kUpgradeCount, kUpgradesOfBase},
        {c.upgradeTimeBase, 2, kUpgradeCount, kUpgradesOfBase},
        {c.upgradeTimeFactor, 2, kUpgradeCount, kUpgradesOfBase},
        {c.techMinerals, 2, kTechCount, kTechsOfBase},
        {c.techGas, 2, kTechCount, kTechsOfBase},
        {c.techTime, 2, kTechCount, kTechsOfBase},
        {c.techEnergy, 2, kTechCount, kTechsOfBase},
    };
}

// Goes through the writer one element at a time, so the block has the writer's form and not simply
// the memory layout. Sizes other than 1 and 2 are taken as 4.
void PutElement(KByteWriter& w, const SavedColumn& column, uint32_t i) {
    const uint8_t* base = static_cast<const uint8_t*>(column.data);
    if (column.elementSize == 1)
        w.WriteU8(base[i]);
    else if (column.elementSize == 2)
        w.WriteU16(reinterpret_cast<const uint16_t*>(base)[i]);
    else
        w.WriteU32(reinterpret_cast<const uint32_t*>(base)[i]);
}

// The mirror of PutElement; both must treat a size the same way. It stores straight into the bound
// column, before the caller has checked the reader.
void GetElement(KByteReader& r, const SavedColumn& column, uint32_t i) {
    uint8_t* base = static_cast<uint8_t*>(column.data);
    if (column.elementSize == 1)
        r.ReadU8(base[i]);
    else if (column.elementSize == 2)
        r.ReadU16(reinterpret_cast<uint16_t*>(base)[i]);
    else
        r.ReadU32(reinterpret_cast<uint32_t*>(base)[i]);
}

} // namespace

const TRuleColumns& RuleColumns() {
    return Bound();
}

// Keeps pointers only, so the caller's arrays must outlive the binding. Values in the former
// columns are not carried over; bind before reading sections or loading a save.
void BindRuleColumns(const TRuleColumns& columns) {
    Bound() = columns;
}

// The module's own columns come back with the values they last had; they are not reset.
void UnbindRuleColumns() {
    Bound() = OwnView();
}

// A null loader is allowed; LoadRuleTables then goes on with the columns as they are.
void SetRuleTableLoader(RuleTableLoader loader) {
    TableLoader = loader;
}

// Opens all units and techs to each player, with nothing researched and upgrades at level 0.
// Section readers then narrow this down, so a scenario without a given section keeps these
// defaults.
void LoadRuleTables() {
    // Must come first, since the maximum levels below are read from the columns, which the loader
    // may fill or rebind.
    if (TableLoader)
        TableLoader();
    if (OpenSaveFile)
        return;
    for (auto& row : UnitAvailability)
        row.fill(1);
    for (auto& row : TechAvailable)
        row.fill(1);
    for (auto& row : TechAvailable2)
        row.fill(1);
    for (auto& row : TechResearched)
        row.fill(0);
    for (auto& row : TechResearched2)
        row.fill(0);
    for (auto& row : UpgradeLevel)
        row.fill(0);
    for (auto& row : UpgradeLevel2)
        row.fill(0);
    for (auto& row : UpgradingBits)
        row.fill(0);
    for (auto& row : ResearchingBits)
        row.fill(0);
    // One column holds the maximum of all upgrades, base game first. With 46 base entries, upgrade
    // 46 becomes entry 0 of UpgradeMaxLevel2.
    const uint8_t* maxLevel = RuleColumns().upgradeMaxLevel;
    for (uint32_t p = 0; p < kRulePlayers; ++p) {
        std::memcpy(UpgradeMaxLevel[p].data(), maxLevel, kUpgradesOfBase);
        std::memcpy(UpgradeMaxLevel2[p].data(), maxLevel + kUpgradesOfBase, kUpgradesOfExpansion);
    }
    UnitPropertySlots.fill(TUNITPROPS{});
    std::memset(NextScenarioName, 0, sizeof(NextScenarioName));
    PlayerColourSlots.fill(0);
}

// 4048 bytes are 228 unit types at 16 bytes, 3648, plus 100 weapons at 4 bytes. Like the other
// readers it returns 1 when the section was applied and 0 when it was refused or could not be
// read.
uint32_t ReadUnisSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 4048, data) && ApplyUnitSettings(data, kWeaponsOfUnis);
}

// The same layout with 130 weapons: 3648 + 520 = 4168.
uint32_t ReadUnixSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 4168, data) && ApplyUnitSettings(data, kWeaponCount);
}

// 46 entries of 13 bytes, one flag and six 16-bit values, make 598.
uint32_t ReadUpgsSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 598, data) && ApplyUpgradeSettings(data, kUpgradesOfBase, false);
}

// 61 entries of 13 bytes make 793, and the filler byte 794.
uint32_t ReadUpgxSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 794, data) && ApplyUpgradeSettings(data, kUpgradeCount, true);
}

// 24 entries of 9 bytes, one flag and four 16-bit values, make 216.
uint32_t ReadTecsSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 216, data) && ApplyTechSettings(data, kTechsOfBase);
}

// 44 entries of 9 bytes make 396.
uint32_t ReadTecxSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 396, data) && ApplyTechSettings(data, kTechCount);
}

// Holds 12 * 228 player values, 228 defaults and 12 * 228 use-default flags: 2736 + 228 + 2736 =
// 5700 bytes. The exact size check in CopyRuleSection keeps the raw pointers below within the
// data.
uint32_t ReadPuniSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    if (!CopyRuleSection(chunk, size, 5700, data))
        return 0;
    const uint32_t players = kRulePlayers * kRuleUnitTypes;
    const uint8_t* available = data.data();
    const uint8_t* defaults = available + players;
    const uint8_t* useDefault = defaults + kRuleUnitTypes;
    for (uint32_t p = 0; p < kRulePlayers; ++p) {
        for (uint32_t u = 0; u < kRuleUnitTypes; ++u) {
            const uint32_t at = p * kRuleUnitTypes + u;
            UnitAvailability[p][u] = useDefault[at] != 0 ? defaults[u] : available[at];
        }
    }
    return 1;
}

// 46 entries at the 38 bytes of PlayerChoice make 1748.
uint32_t ReadUpgrSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 1748, data) && ApplyUpgradeLevels(data, kUpgradesOfBase);
}

// 61 entries at 38 bytes make 2318.
uint32_t ReadPupxSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 2318, data) && ApplyUpgradeLevels(data, kUpgradeCount);
}

// 24 entries at 38 bytes make 912.
uint32_t ReadPtecSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 912, data) && ApplyTechState(data, kTechsOfBase);
}

// 44 entries at 38 bytes make 1672.
uint32_t ReadPtexSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    std::vector<uint8_t> data;
    return CopyRuleSection(chunk, size, 1672, data) && ApplyTechState(data, kTechCount);
}

// An expansion upgrade is ignored outside an expansion game, the rule ApplyPlayerPairs follows for
// starting levels. Indexes out of range are ignored too, and the level is not compared with the
// maximum.
void SetUpgradeLevel(uint32_t player, uint32_t upgrade, uint8_t level) {
    if (player >= kRulePlayers || upgrade >= kUpgradeCount)
        return;
    if (upgrade < kUpgradesOfBase) {
        UpgradeLevel[player][upgrade] = level;
        return;
    }
    if (ScenarioSettings.expansionGame)
        UpgradeLevel2[player][upgrade - kUpgradesOfBase] = level;
}

// Reads the expansion table whatever the game type. An index out of range gives 0, which a caller
// cannot tell from a real level 0.
uint8_t GetUpgradeLevel(uint32_t player, uint32_t upgrade) {
    if (player >= kRulePlayers || upgrade >= kUpgradeCount)
        return 0;
    return upgrade < kUpgradesOfBase ? UpgradeLevel[player][upgrade]
                                     : UpgradeLevel2[player][upgrade - kUpgradesOfBase];
}

uint8_t GetUpgradeMaxLevel(uint32_t player, uint32_t upgrade) {
    if (player >= kRulePlayers || upgrade >= kUpgradeCount)
        return 0;
    return upgrade < kUpgradesOfBase ? UpgradeMaxLevel[player][upgrade]
                                     : UpgradeMaxLevel2[player][upgrade - kUpgradesOfBase];
}

uint8_t GetTechResearched(uint32_t player, uint32_t tech) {
    if (player >= kRulePlayers || tech >= kTechCount)
        return 0;
    return tech < kTechsOfBase ? TechResearched[player][tech] : TechResearched2[player][tech - kTechsOfBase];
}

// Out of range reads as not available, although LoadRuleTables makes each real entry available.
uint8_t GetTechAvailable(uint32_t player, uint32_t tech) {
    if (player >= kRulePlayers || tech >= kTechCount)
        return 0;
    return tech < kTechsOfBase ? TechAvailable[player][tech] : TechAvailable2[player][tech - kTechsOfBase];
}

// Writes each column as one block at its full count, so the data must be loaded with a revision
// above kLastShortRuleRevision. A failed write returns 0 at once, with the earlier blocks already
// written.
uint32_t SaveScenarioSettings(void* file, SaveBlockWriter write) {
    for (const SavedColumn& column : SavedColumns()) {
        std::vector<uint8_t> block(column.elementSize * column.count);
        KByteWriter w(block.data(), block.size());
        for (uint32_t i = 0; i < column.count; ++i)
            PutElement(w, column, i);
        if (!w.Ok() || !write(file, block.data(), uint32_t(block.size())))
            return 0;
    }
    return 1;
}

// Reads into the columns bound at the time of the call. On failure it returns 0 with the earlier
// columns already replaced, so the tables are then a mix of old and loaded values.
uint32_t LoadScenarioSettings(void* file, uint32_t revision, SaveBlockReader read) {
    const bool shortColumns = revision <= kLastShortRuleRevision;
    for (const SavedColumn& column : SavedColumns()) {
        const uint32_t count = shortColumns ? column.shortCount : column.count;
        // A short block does not reach the tail, so the column is cleared first: of 61 upgrade
        // entries 46 are read and the last 15 stay 0. Unit columns have equal counts and skip
        // this.
        if (count < column.count)
            std::memset(column.data, 0, column.elementSize * column.count);
        std::vector<uint8_t> block(column.elementSize * count);
        if (!read(file, block.data(), uint32_t(block.size())))
            return 0;
        KByteReader r(block.data(), block.size());
        for (uint32_t i = 0; i < count; ++i)
            GetElement(r, column, i);
        if (!r.Ok())
            return 0;
    }
    return 1;
}

bool GetGameLoadedFromSave() {
    return GameLoadedFromSave;
}

void ClearGameLoadedFromSave() {
    GameLoadedFromSave = false;
}

void SetGameLoadedFromSave() {
    GameLoadedFromSave = true;
}

// Gives the block sizes LoadScenarioSettings asks for, in the same order. An upgrade column takes
// 2 * 46 = 92 bytes up to kLastShortRuleRevision and 2 * 61 = 122 after it.
std::vector<uint32_t> ScenarioSettingsBlockBytes(uint32_t revision) {
    std::vector<uint32_t> sizes;
    for (const SavedColumn& column : SavedColumns())
        sizes.push_back(column.elementSize *
                        (revision <= kLastShortRuleRevision ? column.shortCount : column.count));
    return sizes;
}
