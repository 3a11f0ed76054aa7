// The unit and order type tables, "arr\\units.dat" and "arr\\orders.dat":
// column tables whose columns are at once the memory layout and the file
// format (each column one array with an entry per type, no header, no
// padding, little-endian).
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Unit types 0..105 own the sound columns; types 106..201 the add-on column.
constexpr uint32_t kUnitTypesWithSounds = 106;
constexpr uint32_t kFirstBuildingType = 106;
constexpr uint32_t kBuildingTypeSlots = 96;

template <typename T, std::size_t N>
using Column = std::array<T, N>;

extern Column<uint8_t, kUnitTypeCount> UnitTypeFlingy;
extern Column<uint16_t, kUnitTypeCount> UnitTypeSubunit;
extern Column<uint16_t, kUnitTypeCount> UnitTypeSubunit2;
extern Column<uint16_t, kBuildingTypeSlots> UnitTypeColumn3;
extern Column<uint32_t, kUnitTypeCount> UnitTypeConstructionImage;
extern Column<uint8_t, kUnitTypeCount> UnitTypeInitialFacing; // 32 steps; 32 = random
extern Column<uint8_t, kUnitTypeCount> UnitTypeHasShields;
extern Column<uint16_t, kUnitTypeCount> UnitTypeShields;   // whole points
extern Column<uint32_t, kUnitTypeCount> UnitTypeHitPoints; // 1/256 units
extern Column<uint8_t, kUnitTypeCount> UnitTypeElevation;
extern Column<uint8_t, kUnitTypeCount> UnitTypeColumn10; // 193 keeps a unit out of a ground-enemy search
extern Column<uint8_t, kUnitTypeCount> UnitTypeRank;
extern Column<uint8_t, kUnitTypeCount> UnitTypeComputerIdleOrder;
extern Column<uint8_t, kUnitTypeCount> UnitTypeHumanIdleOrder;
extern Column<uint8_t, kUnitTypeCount> UnitTypeIdleOrder;
extern Column<uint8_t, kUnitTypeCount> UnitTypeAttackOrder;
extern Column<uint8_t, kUnitTypeCount> UnitTypeAltOrder;
extern Column<uint8_t, kUnitTypeCount> UnitTypeGroundWeapon;
extern Column<uint8_t, kUnitTypeCount> UnitTypeColumn18;
extern Column<uint8_t, kUnitTypeCount> UnitTypeAirWeapon;
extern Column<uint8_t, kUnitTypeCount> UnitTypeColumn20;
extern Column<uint8_t, kUnitTypeCount> UnitTypeAiFlags;
extern Column<uint32_t, kUnitTypeCount> UnitTypeFlags;
extern Column<uint8_t, kUnitTypeCount> UnitTypeSeekRange; // 32-pixel tiles
extern Column<uint8_t, kUnitTypeCount> UnitTypeSightRange;
extern Column<uint8_t, kUnitTypeCount> UnitTypeArmorUpgrade;
extern Column<uint8_t, kUnitTypeCount> UnitTypeSizeClass;
extern Column<uint8_t, kUnitTypeCount> UnitTypeArmor;
extern Column<uint8_t, kUnitTypeCount> UnitTypeRightClickKind;
extern Column<uint16_t, kUnitTypesWithSounds> UnitTypeReadySound;
extern Column<uint16_t, kUnitTypeCount> UnitTypeWhatSoundFirst;
extern Column<uint16_t, kUnitTypeCount> UnitTypeWhatSoundLast;
extern Column<uint16_t, kUnitTypesWithSounds> UnitTypeRepeatSoundFirst;
extern Column<uint16_t, kUnitTypesWithSounds> UnitTypeRepeatSoundLast;
extern Column<uint16_t, kUnitTypesWithSounds> UnitTypeAckSoundFirst;
extern Column<uint16_t, kUnitTypesWithSounds> UnitTypeAckSoundLast;
extern Column<uint16_t, 2 * kUnitTypeCount> UnitTypePlacementBox;      // width, height per type
extern Column<uint16_t, 2 * kBuildingTypeSlots> UnitTypeAddonPosition; // x, y per type 106..201
extern Column<uint16_t, 4 * kUnitTypeCount> UnitTypeExtents;           // left, up, right, down per type
extern Column<uint16_t, kUnitTypeCount> UnitTypePortrait;
extern Column<uint16_t, kUnitTypeCount> UnitTypeMineralCost;
extern Column<uint16_t, kUnitTypeCount> UnitTypeGasCost;
extern Column<uint16_t, kUnitTypeCount> UnitTypeBuildTime;
extern Column<uint16_t, kUnitTypeCount> UnitTypeRequirementIndex;
extern Column<uint8_t, kUnitTypeCount> UnitTypeGroupFlags;
extern Column<uint8_t, kUnitTypeCount> UnitTypeSupplyProvided;
extern Column<uint8_t, kUnitTypeCount> UnitTypeSupplyRequired;
extern Column<uint8_t, kUnitTypeCount> UnitTypeTransportSize;
extern Column<uint8_t, kUnitTypeCount> UnitTypeTransportCapacity;
extern Column<uint16_t, kUnitTypeCount> UnitTypeBuildScore;
extern Column<uint16_t, kUnitTypeCount> UnitTypeDestroyScore;
extern Column<uint16_t, kUnitTypeCount> UnitTypeMapString; // 0 = the unit-name table
extern Column<uint8_t, kUnitTypeCount> UnitTypeColumn52;
extern Column<uint16_t, kUnitTypeCount> UnitTypeAvailability;

// Unit sizes 0..3 index the damage factors by size.
constexpr uint32_t kUnitSizeClasses = 4;

// The largest placement box, in tiles (the placement grid's size); the
// table check refuses a type whose box is larger.
constexpr uint32_t kLargestPlacementColumns = 6;
constexpr uint32_t kLargestPlacementRows = 8;

// Bits of UnitTypeFlags.
enum : uint32_t {
    kTypeBuilding = 0x1,
    kTypeNeutralWhenChecked = 0x2,
    kTypeAirborne = 0x4,
    kTypeWorker = 0x8,
    kTypeSubunit = 0x10,
    kTypeClearsTargetTiles = 0x20,
    kTypeMoreEnergy = 0x40,
    kTypeSpriteClickTest = 0x100,
    kTypeDoubleSupply = 0x400,
    kTypeKeepsOrigin = 0x800,
    kTypeResourceDepot = 0x1000,
    kTypeResourceContainer = 0x2000,
    kTypeDetector = 0x8000, // detects cloaked units when finished and able
    kTypeCreepUnderFootprint = 0x20000,
    kTypeHasEnergy = 0x200000,
    kTypePermanentlyCloaked = 0x400000,
    kTypeNoSupplyCheck = 0x1000000,
    kTypeFlagClass1 = 0x2000000,
    kTypeFlagClass2 = 0x4000000,
    kTypeFullMovement = 0x8000000, // moves with the whole movement machine (paths, step checks, repulse)
    kTypeTakesTypeFacing = 0x10000000,
    kTypeUntargetable = 0x20000000,
};

// Bits of UnitTypeGroupFlags.
enum : uint8_t {
    kGroupRace0 = 0x1,
    kGroupRace1 = 0x2,
    kGroupRace2 = 0x4,
};

extern Column<uint16_t, kOrderTypeCount> OrderTypeColumn0;
extern Column<uint8_t, kOrderTypeCount> OrderUsesWeapon;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn2;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn3;
extern Column<uint8_t, kOrderTypeCount> OrderTypeInheritedBySubunit;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn5;
extern Column<uint8_t, kOrderTypeCount> OrderTypeInterruptible;
extern Column<uint8_t, kOrderTypeCount>
    OrderTypeMoveFlag; // 0: a queued order of this kind stops the unit at its move target
extern Column<uint8_t, kOrderTypeCount> OrderTypeQueueable;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn9;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn10;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn11;
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn12;
extern Column<uint8_t, kOrderTypeCount> OrderTypeWeapon; // 130 = none
extern Column<uint8_t, kOrderTypeCount> OrderTypeTech;   // 44 = none
extern Column<uint8_t, kOrderTypeCount> OrderTypeColumn15;
extern Column<uint16_t, kOrderTypeCount> OrderTypeButtonIcon; // 0xFFFF = none
extern Column<uint16_t, kOrderTypeCount> OrderTypeRequirementIndex;
extern Column<uint8_t, kOrderTypeCount> OrderTypeObscuredOrder; // 189 = none

constexpr uint32_t kUnitsDatBytes = 19876;
constexpr uint32_t kOrdersDatBytes = 4158;

// What the type tables read of the rule tables and abilities of other
// subsystems; unset entries answer 0.
struct UnitRuleHooks {
    uint32_t (*weaponMaxRange)(uint8_t weapon) = nullptr; // pixels
    uint16_t (*techEnergyCost)(uint8_t tech) = nullptr;   // whole points
    uint8_t (*upgradeLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    uint8_t (*upgradeMaxLevel)(uint8_t player, uint8_t upgrade) = nullptr;
    // The unit's maximum energy in 1/256 units.
    uint32_t (*maxEnergy)(const struct CUnit* unit) = nullptr;
};
// Installs a whole table and returns the one it replaced.
UnitRuleHooks SetUnitRuleHooks(const UnitRuleHooks& hooks);
const UnitRuleHooks& UnitRules();

// Loads "arr\\orders.dat", then "arr\\units.dat", then adjusts the seek
// ranges. A file of the wrong size, or one whose columns name entries past
// the tables they index, is a fatal error naming the file.
void LoadUnitTables();
void LoadOrderTypes();
void LoadUnitTypes();
// The first column of the loaded tables holding an index past the table it
// names (flingy, subunit, construction image, orders, weapons), or -1.
int32_t FirstBadUnitTypeColumn();
int32_t FirstBadOrderTypeColumn();
// Cuts every transport capacity to the passenger slots a unit has (done at load).
void ClampTransportCapacities();
// Each type's seek range becomes the largest of its (or its subunit's) seek
// range and its weapons' maximum ranges in tiles.
void AdjustSeekRanges();
// Energy (1/256 units) the order's tech costs; 0 for an order without tech.
int32_t OrderEnergyCost(uint8_t order);
// Called when a map is unloaded; the columns are fixed arrays, nothing is freed.
void ReleaseUnitTables();

// The type's extents from its position: left, up, right, down.
struct UnitExtents {
    int32_t left;
    int32_t up;
    int32_t right;
    int32_t down;
};
UnitExtents UnitTypeExtentsOf(uint16_t type);
