// Where the scenario's placed units and sprites are handed to the unit code:
// the checked placement records and the hooks the unit code installs
// (InstallScenarioUnitCreation). Every hook may be null: then the scenario
// reader only keeps the checked records.
#pragma once
#include <cstdint>

// Valid bits of a unit property block (TUNITPROPS) tested as one word (states low, properties high).
enum : uint32_t {
    kPropCloaked = 0x1,
    kPropBurrowed = 0x2,
    kPropLifted = 0x4,
    kPropHallucination = 0x8,
    kPropInvincible = 0x10,
    kPropHitPoints = 0x20000,
    kPropShields = 0x40000,
    kPropEnergy = 0x80000,
    kPropResources = 0x100000,
    kPropHangar = 0x200000,
};

// The properties of a placement resolved against its unit type: what the
// unit code gives the new unit. Values the block does not mark valid are
// left out of `valid` and keep the new unit's defaults.
struct ResolvedUnitProperties {
    uint32_t valid = 0;     // kProp* bits that apply
    uint32_t hitPoints = 0; // 1/256 points, at least 1
    uint32_t shields = 0;   // 1/256 points
    uint8_t energyPercent = 0;
    uint16_t resources = 0;  // saturated to the unit's 16-bit field
    uint8_t hangarCount = 0; // low byte of the block's count
};

// A checked placement of a UNIT or THG2 record.
struct ScenarioUnitPlacement {
    uint32_t instance = 0;
    uint32_t linkedInstance = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t type = 0;
    uint8_t owner = 0;
    bool disabled = false; // THG2 flag 0x8000
    ResolvedUnitProperties properties;
};

struct ScenarioSpritePlacement {
    uint16_t spriteType = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t owner = 0;
};

// Facts of a unit type that the placement rules read from the unit table.
struct ScenarioUnitTypeFacts {
    uint32_t groupFlags = 0;    // UnitTypeGroupFlags (0x80: made even for a race-selectable owner)
    bool expansionOnly = false; // made only in an expansion game
};

// Where unit creation plugs in. Every hook may be null: then the checked
// records are only kept (ScenarioPlacedUnits, ScenarioPlacedSprites).
struct ScenarioUnitHooks {
    // Makes and places a unit with its properties; returns a nonzero handle,
    // or 0 when it could not be made or placed (the unit code announces it).
    uintptr_t (*createUnit)(const ScenarioUnitPlacement& placement) = nullptr;
    void (*createSprite)(const ScenarioSpritePlacement& placement) = nullptr;
    // Links two type-134 units both ways.
    void (*linkUnits)(uintptr_t first, uintptr_t second) = nullptr;
    // True when the unit is a building standing on the ground that takes an
    // add-on; then `attachAddon` pairs it with its partner.
    bool (*isAddonPairCandidate)(uintptr_t unit) = nullptr;
    void (*attachAddon)(uintptr_t unit, uintptr_t partner) = nullptr;
    ScenarioUnitTypeFacts (*unitTypeFacts)(uint16_t type) = nullptr;
    // After every unit of the UNIT section was made: visibility, power fields.
    void (*afterUnitsPlaced)() = nullptr;
    // Builds the pathing regions for the new terrain; false fails MTXM.
    bool (*createPathRegions)() = nullptr;
};
// The table in use, and the setter that installs a whole one and returns
// the one it replaced.
const ScenarioUnitHooks& ScenarioUnitHooksInUse();
ScenarioUnitHooks SetScenarioUnitHooks(const ScenarioUnitHooks& hooks);

// Energy of a new unit from a percentage of its maximum (1/256 units).
uint32_t EnergyFromPercent(uint8_t percent, uint32_t maxEnergy);
