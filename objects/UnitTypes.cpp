// Loading and checking the unit and order type tables, the seek-range
// adjustment and the energy cost of orders.
#include "objects/UnitTypes.h"

#include "kavel/core/KHooks.h"

#include "kavel/core/KErr.h"
#include "objects/CUnit.h"
#include "objects/FlingyTypes.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include "host/HostAssert.h"
#include <algorithm>

// Holds the unit and order type columns, fills them from their data files, refuses indices that do
// not fit, and answers questions derived from them. LoadUnitTables drives the load: each table is
// read straight into the global arrays through a list of column descriptors and then checked,
// after which transport capacities are cut and seek ranges widened. Weapon ranges and tech costs
// come through the hook table gRules, so SetUnitRuleHooks has to run before the load; with no
// weapon hook, weapons add nothing to the seek ranges.
Column<uint8_t, kUnitTypeCount> UnitTypeFlingy;
Column<uint16_t, kUnitTypeCount> UnitTypeSubunit;
Column<uint16_t, kUnitTypeCount> UnitTypeSubunit2;
Column<uint16_t, kBuildingTypeSlots> UnitTypeColumn3;
Column<uint32_t, kUnitTypeCount> UnitTypeConstructionImage;
Column<uint8_t, kUnitTypeCount> UnitTypeInitialFacing;
Column<uint8_t, kUnitTypeCount> UnitTypeHasShields;
Column<uint16_t, kUnitTypeCount> UnitTypeShields;
Column<uint32_t, kUnitTypeCount> UnitTypeHitPoints;
Column<uint8_t, kUnitTypeCount> UnitTypeElevation;
Column<uint8_t, kUnitTypeCount> UnitTypeColumn10;
Column<uint8_t, kUnitTypeCount> UnitTypeRank;
Column<uint8_t, kUnitTypeCount> UnitTypeComputerIdleOrder;
Column<uint8_t, kUnitTypeCount> UnitTypeHumanIdleOrder;
Column<uint8_t, kUnitTypeCount> UnitTypeIdleOrder;
Column<uint8_t, kUnitTypeCount> UnitTypeAttackOrder;
Column<uint8_t, kUnitTypeCount> UnitTypeAltOrder;
Column<uint8_t, kUnitTypeCount> UnitTypeGroundWeapon;
Column<uint8_t, kUnitTypeCount> UnitTypeColumn18;
Column<uint8_t, kUnitTypeCount> UnitTypeAirWeapon;
Column<uint8_t, kUnitTypeCount> UnitTypeColumn20;
Column<uint8_t, kUnitTypeCount> UnitTypeAiFlags;
Column<uint32_t, kUnitTypeCount> UnitTypeFlags;
Column<uint8_t, kUnitTypeCount> UnitTypeSeekRange;
Column<uint8_t, kUnitTypeCount> UnitTypeSightRange;
Column<uint8_t, kUnitTypeCount> UnitTypeArmorUpgrade;
Column<uint8_t, kUnitTypeCount> UnitTypeSizeClass;
Column<uint8_t, kUnitTypeCount> UnitTypeArmor;
Column<uint8_t, kUnitTypeCount> UnitTypeRightClickKind;
// Shorter than the columns around it: it ends at type 105, so a type of kUnitTypesWithSounds or
// more must not index it. The repeat and acknowledge sound columns have the same bound.
Column<uint16_t, kUnitTypesWithSounds> UnitTypeReadySound;
Column<uint16_t, kUnitTypeCount> UnitTypeWhatSoundFirst;
Column<uint16_t, kUnitTypeCount> UnitTypeWhatSoundLast;
Column<uint16_t, kUnitTypesWithSounds> UnitTypeRepeatSoundFirst;
Column<uint16_t, kUnitTypesWithSounds> UnitTypeRepeatSoundLast;
Column<uint16_t, kUnitTypesWithSounds> UnitTypeAckSoundFirst;
Column<uint16_t, kUnitTypesWithSounds> UnitTypeAckSoundLast;
Column<uint16_t, 2 * kUnitTypeCount> UnitTypePlacementBox;
// Indexed from the first building type, two entries each: type 107 has its x at (107 - 106) * 2 =
// 2 and its y at 3.
Column<uint16_t, 2 * kBuildingTypeSlots> UnitTypeAddonPosition;
Column<uint16_t, 4 * kUnitTypeCount> UnitTypeExtents;
Column<uint16_t, kUnitTypeCount> UnitTypePortrait;
Column<uint16_t, kUnitTypeCount> UnitTypeMineralCost;
Column<uint16_t, kUnitTypeCount> UnitTypeGasCost;
Column<uint16_t, kUnitTypeCount> UnitTypeBuildTime;
Column<uint16_t, kUnitTypeCount> UnitTypeRequirementIndex;
Column<uint8_t, kUnitTypeCount> UnitTypeGroupFlags;
Column<uint8_t, kUnitTypeCount> UnitTypeSupplyProvided;
Column<uint8_t, kUnitTypeCount> UnitTypeSupplyRequired;
Column<uint8_t, kUnitTypeCount> UnitTypeTransportSize;
Column<uint8_t, kUnitTypeCount> UnitTypeTransportCapacity;
Column<uint16_t, kUnitTypeCount> UnitTypeBuildScore;
Column<uint16_t, kUnitTypeCount> UnitTypeDestroyScore;
Column<uint16_t, kUnitTypeCount> UnitTypeMapString;
Column<uint8_t, kUnitTypeCount> UnitTypeColumn52;
Column<uint16_t, kUnitTypeCount> UnitTypeAvailability;

Column<uint16_t, kOrderTypeCount> OrderTypeColumn0;
Column<uint8_t, kOrderTypeCount> OrderUsesWeapon;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn2;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn3;
Column<uint8_t, kOrderTypeCount> OrderTypeInheritedBySubunit;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn5;
Column<uint8_t, kOrderTypeCount> OrderTypeInterruptible;
Column<uint8_t, kOrderTypeCount> OrderTypeMoveFlag;
Column<uint8_t, kOrderTypeCount> OrderTypeQueueable;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn9;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn10;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn11;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn12;
Column<uint8_t, kOrderTypeCount> OrderTypeWeapon;
Column<uint8_t, kOrderTypeCount> OrderTypeTech;
Column<uint8_t, kOrderTypeCount> OrderTypeColumn15;
Column<uint16_t, kOrderTypeCount> OrderTypeButtonIcon;
Column<uint16_t, kOrderTypeCount> OrderTypeRequirementIndex;
Column<uint8_t, kOrderTypeCount> OrderTypeObscuredOrder;

namespace {

constexpr const char* kUnitsDat = "arr\\units.dat";
constexpr const char* kOrdersDat = "arr\\orders.dat";

// Starts with every entry null, so each use here tests its entry before calling it.
UnitRuleHooks gRules;

// Describes a column by address, entry size and entry count. The count is the array's, not the
// number of types, so a placement box column counts two entries per type. The address stays good
// because the columns are globals.
template <typename T, size_t N>
_DATCOLUMN Col(Column<T, N>& column) {
    return {column.data(), uint32_t(sizeof(T)), uint32_t(N)};
}

// Column lists in file order.
struct UnitColumns {
    // 54 columns and the closing null row; a new column needs this size raised as well.
    std::array<_DATCOLUMN, 55> list;
};

// The order of the rows is the file layout, and sizes come from the arrays, so swapping two rows
// or changing an entry type shifts every later column. The null row ends the list, since
// LoadDatTable is given no count.
UnitColumns UnitTypeColumns() {
    return {{{
        Col(UnitTypeFlingy),
        Col(UnitTypeSubunit),
        Col(UnitTypeSubunit2),
        Col(UnitTypeColumn3),
        Col(UnitTypeConstructionImage),
        Col(UnitTypeInitialFacing),
        Col(UnitTypeHasShields),
        Col(UnitTypeShields),
        Col(UnitTypeHitPoints),
        Col(UnitTypeElevation),
        Col(UnitTypeColumn10),
        Col(UnitTypeRank),
        Col(UnitTypeComputerIdleOrder),
        Col(UnitTypeHumanIdleOrder),
        Col(UnitTypeIdleOrder),
        Col(UnitTypeAttackOrder),
        Col(UnitTypeAltOrder),
        Col(UnitTypeGroundWeapon),
        Col(UnitTypeColumn18),
        Col(UnitTypeAirWeapon),
        Col(UnitTypeColumn20),
        Col(UnitTypeAiFlags),
        Col(UnitTypeFlags),
        Col(UnitTypeSeekRange),
        Col(UnitTypeSightRange),
        Col(UnitTypeArmorUpgrade),
        Col(UnitTypeSizeClass),
        Col(UnitTypeArmor),
        Col(UnitTypeRightClickKind),
        Col(UnitTypeReadySound),
        Col(UnitTypeWhatSoundFirst),
        Col(UnitTypeWhatSoundLast),
        Col(UnitTypeRepeatSoundFirst),
        Col(UnitTypeRepeatSoundLast),
        Col(UnitTypeAckSoundFirst),
        Col(UnitTypeAckSoundLast),
        Col(UnitTypePlacementBox),
        Col(UnitTypeAddonPosition),
        Col(UnitTypeExtents),
        Col(UnitTypePortrait),
        Col(UnitTypeMineralCost),
        Col(UnitTypeGasCost),
        Col(UnitTypeBuildTime),
        Col(UnitTypeRequirementIndex),
        Col(UnitTypeGroupFlags),
        Col(UnitTypeSupplyProvided),
        Col(UnitTypeSupplyRequired),
        Col(UnitTypeTransportSize),
        Col(UnitTypeTransportCapacity),
        Col(UnitTypeBuildScore),
        Col(UnitTypeDestroyScore),
        Col(UnitTypeMapString),
        Col(UnitTypeColumn52),
        Col(UnitTypeAvailability),
        {nullptr, 0, 0},
    }}};
}

// 19 columns and the null row, under the same rule: row order is file order.
std::array<_DATCOLUMN, 20> OrderTypeColumns() {
    return {{
        Col(OrderTypeColumn0),
        Col(OrderUsesWeapon),
        Col(OrderTypeColumn2),
        Col(OrderTypeColumn3),
        Col(OrderTypeInheritedBySubunit),
        Col(OrderTypeColumn5),
        Col(OrderTypeInterruptible),
        Col(OrderTypeMoveFlag),
        Col(OrderTypeQueueable),
        Col(OrderTypeColumn9),
        Col(OrderTypeColumn10),
        Col(OrderTypeColumn11),
        Col(OrderTypeColumn12),
        Col(OrderTypeWeapon),
        Col(OrderTypeTech),
        Col(OrderTypeColumn15),
        Col(OrderTypeButtonIcon),
        Col(OrderTypeRequirementIndex),
        Col(OrderTypeObscuredOrder),
        {nullptr, 0, 0},
    }};
}

// The limit is exclusive. Callers pass the "none" value plus one where an entry may be empty: with
// kNoWeapon at 130 the limit is 131, so 130 passes and 131 fails.
template <typename T, size_t N>
bool AllBelow(const Column<T, N>& column, uint32_t limit) {
    return std::all_of(column.begin(), column.end(), [limit](T v) { return uint32_t(v) < limit; });
}

// The seek range a weapon gives, in tiles; 0 for no weapon.
uint32_t WeaponSeekTiles(uint8_t weapon) {
    // The "none" weapon, 130, is caught here as well, so the hook is only asked about real
    // weapons.
    if (weapon >= kWeaponTypeCount || !gRules.weaponMaxRange)
        return 0;
    // Pixels to whole tiles, rounded down: 160 gives 5 and 100 gives 3.
    return gRules.weaponMaxRange(weapon) / 32;
}

// Every placement box fits the placement grid the checks write.
bool PlacementBoxesFitGrid() {
    for (uint32_t type = 0; type < kUnitTypeCount; ++type) {
        // Division drops the part tile, so a width of 223 pixels counts as 6 columns and passes,
        // while 224 counts as 7 and is refused.
        if (UnitTypePlacementBox[2 * type] / 32 > kLargestPlacementColumns ||
            UnitTypePlacementBox[2 * type + 1] / 32 > kLargestPlacementRows)
            return false;
    }
    return true;
}

} // namespace

// Replaces the whole table: an entry left unset in the new hooks becomes null rather than keeping
// its old function. Keep the returned table to put the former hooks back.
UnitRuleHooks SetUnitRuleHooks(const UnitRuleHooks& hooks) {
    return KReplaceHooks(gRules, hooks);
}

// Refers to the live table, so a reference held across SetUnitRuleHooks shows the new hooks.
const UnitRuleHooks& UnitRules() {
    return gRules;
}

int32_t FirstBadUnitTypeColumn() {
    struct Check {
        int32_t column;
        bool ok;
    };
    // The numbers are zero-based positions in UnitTypeColumns and must move with its rows. All
    // tests run while the array is built; the loop then reports the lowest failing column.
    const Check checks[] = {
        {0, AllBelow(UnitTypeFlingy, kFlingyTypeCount)},
        {1, AllBelow(UnitTypeSubunit, kNoUnitType + 1u)},
        {4, AllBelow(UnitTypeConstructionImage, kImageTypeCount)},
        {12, AllBelow(UnitTypeComputerIdleOrder, kOrderTypeCount)},
        {13, AllBelow(UnitTypeHumanIdleOrder, kOrderTypeCount)},
        {14, AllBelow(UnitTypeIdleOrder, kOrderTypeCount)},
        {15, AllBelow(UnitTypeAttackOrder, kOrderTypeCount)},
        {16, AllBelow(UnitTypeAltOrder, kOrderTypeCount)},
        {17, AllBelow(UnitTypeGroundWeapon, kNoWeapon + 1u)},
        {19, AllBelow(UnitTypeAirWeapon, kNoWeapon + 1u)},
        {26, AllBelow(UnitTypeSizeClass, kUnitSizeClasses)},
        {36, PlacementBoxesFitGrid()},
    };
    for (const Check& c : checks) {
        if (!c.ok)
            return c.column;
    }
    return -1;
}

// Returns zero-based positions in OrderTypeColumns. Each limit is one past the "none" value, so
// orders without a weapon, tech or obscured order pass.
int32_t FirstBadOrderTypeColumn() {
    if (!AllBelow(OrderTypeWeapon, kNoWeapon + 1u))
        return 13;
    // The targeted-order checks index the tech tables by it.
    if (!AllBelow(OrderTypeTech, kNoTech + 1u))
        return 14;
    if (!AllBelow(OrderTypeObscuredOrder, kNoOrder + 1u))
        return 18;
    return -1;
}

void LoadOrderTypes() {
    const auto columns = OrderTypeColumns();
    LoadDatTable(columns.data(), kOrdersDat);
    if (FirstBadOrderTypeColumn() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kOrdersDat);
}

// The check reads the global columns, so it must follow the read. Capacities are cut rather than
// refused, so a large one never makes the table bad.
void LoadUnitTypes() {
    const UnitColumns columns = UnitTypeColumns();
    LoadDatTable(columns.list.data(), kUnitsDat);
    if (FirstBadUnitTypeColumn() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kUnitsDat);
    ClampTransportCapacities();
}

void ClampTransportCapacities() {
    // A unit has 8 passenger slots whatever its table says.
    for (uint8_t& capacity : UnitTypeTransportCapacity)
        capacity = uint8_t(std::min<uint32_t>(capacity, kLoadedUnitSlots));
}

// The seek step must come last because it reads the subunit, weapon and seek columns of the loaded
// unit table. The two loads do not depend on each other: the unit check compares order numbers
// with a constant, not with the order columns.
void LoadUnitTables() {
    LoadOrderTypes();
    LoadUnitTypes();
    AdjustSeekRanges();
}

// Works in place, so a subunit with a lower number has already been widened when its owner reads
// it. The owner still gets the same result, because the maximum already includes that subunit's
// weapons, provided the subunit has no subunit of its own.
void AdjustSeekRanges() {
    for (uint32_t type = 0; type < kUnitTypeCount; ++type) {
        const uint16_t subunit = UnitTypeSubunit[type];
        // With a subunit, the type's own seek range and weapons are ignored. The second test keeps
        // the index inside the columns, since the load check only limits subunits to kNoUnitType.
        const uint32_t source = subunit == kNoUnitType || subunit >= kUnitTypeCount ? type : subunit;
        // A seek range of 3 with a ground weapon reaching 160 pixels and no air weapon gives
        // max(3, 5, 0) = 5.
        const uint32_t range =
            std::max({uint32_t(UnitTypeSeekRange[source]), WeaponSeekTiles(UnitTypeGroundWeapon[source]),
                      WeaponSeekTiles(UnitTypeAirWeapon[source])});
        // Capped before the cast, as a range of 300 tiles would otherwise wrap to 44 in a byte.
        UnitTypeSeekRange[type] = uint8_t(std::min<uint32_t>(range, 255));
    }
}

int32_t OrderEnergyCost(uint8_t order) {
    KAVEL_ASSERT(order < kOrderTypeCount);
    const uint8_t tech = OrderTypeTech[order];
    // Covers the "none" tech, so the hook only sees real tech numbers.
    if (tech >= kTechTypeCount || !gRules.techEnergyCost)
        return 0;
    // Whole points to 1/256 units: a cost of 75 returns 19200.
    return int32_t(gRules.techEnergyCost(tech)) * 256;
}

void ReleaseUnitTables() {}

// Type 2 reads entries 8 to 11. The values widen to signed, so callers can negate or subtract them
// without unsigned wrap.
UnitExtents UnitTypeExtentsOf(uint16_t type) {
    KAVEL_ASSERT(type < kUnitTypeCount);
    const uint16_t* e = &UnitTypeExtents[4 * type];
    return {e[0], e[1], e[2], e[3]};
}
