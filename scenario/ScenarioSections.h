// The scenario's sections for the map size and tileset, the map's player
// slots and forces, the string table, the terrain and fog mask, the
// preplaced sprites and units with their properties, the start locations,
// the unit property slots, the locations, the player colours and the trigger
// and briefing records. Every handler checks its section's size and every
// value that indexes a table before it stores anything.
//
// Units are made by the unit code: the handlers turn each placement into a
// checked record (ScenarioUnitPlacement) and hand it to the unit hooks.
#pragma once
#include "kavel/core/KByteStream.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/ObjectCounts.h"
#include "state/ScenarioHooks.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kStartLocationCount = 8;
constexpr uint32_t kUnitPropertySlotCount = 64;
constexpr uint32_t kLocationCount = 255;
constexpr uint32_t kLocationsOfFormat59 = 64;
constexpr uint32_t kColourSlotCount = 12; // entries of the player colour table
constexpr uint32_t kRaceCount = 8;        // race values a slot may hold (5 selectable, 6 random)
constexpr uint32_t kForceCount = 4;
constexpr uint32_t kMaxTerrainBytes = 131072;
constexpr uint16_t kStartLocationType = 214;

// The 20-byte unit property block of UNIT records and UPRP slots.
struct TUNITPROPS {
    uint16_t validStates = 0;     // bit 0 cloaked, 1 burrowed, 2 lifted, 3 hallucination, 4 invincible
    uint16_t validProperties = 0; // bit 0 owner, 1 hit points, 2 shields, 3 energy, 4 resources, 5 hangar
    uint8_t owner = 0;
    uint8_t hitPointPercent = 0;
    uint8_t shieldPercent = 0;
    uint8_t energyPercent = 0;
    uint32_t resources = 0;
    uint16_t hangar = 0;
    uint16_t states = 0;
    uint32_t unused = 0;
};

// A location of the MRGN section (20 bytes), in map pixels.
struct TLOCATION {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint16_t name = 0;           // scenario string id
    uint16_t elevationFlags = 0; // unit levels the location excludes
};

struct StartLocation {
    uint16_t x = 0;
    uint16_t y = 0;
};

// State written by the sections.
extern std::array<StartLocation, kStartLocationCount> StartLocations;
extern std::array<TUNITPROPS, kUnitPropertySlotCount> UnitPropertySlots;
extern std::array<TLOCATION, kLocationCount> Locations;
extern std::array<uint8_t, 8> PlayerColourSlots;
extern std::vector<ScenarioUnitPlacement> ScenarioPlacedUnits;
// What the unit code made of each recorded placement (0: not made), in the
// order of ScenarioPlacedUnits.
extern std::vector<uintptr_t> ScenarioCreatedUnits;
extern std::vector<ScenarioSpritePlacement> ScenarioPlacedSprites;
// The map's force names (scenario string ids, 0 = the default name) and flags.
extern std::array<uint16_t, kForceCount> MapForceNames;
extern std::array<uint8_t, kForceCount> MapForceFlags;
// The force (1..4) of map slots 0..7; 0 for a slot that is not playable.
extern std::array<uint8_t, 8> SlotForces;

// The section handlers.
uint32_t ReadDimSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadEraSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadOwnrSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadSideSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadSprpSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadForcSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadStrSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadMtxmSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadMaskSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadThg2Section(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUnitSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadUprpSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadMrgn64Section(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadMrgn255Section(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadColrSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadTrigSection(const ScenarioChunk& chunk, uint32_t size, void* context);
uint32_t ReadMbrfSection(const ScenarioChunk& chunk, uint32_t size, void* context);

// The scenario's string table: null when there is no table or the id is 0,
// an empty text for an id past the count, else the id's text (1-based).
const char* GetScenarioString(uint32_t id);
// Drops the string table.
void FreeScenarioStrings();

// Takes the map's forces (the stored force plus 1) into SlotForces and keeps
// the force names and flags. Slots 0..7 whose map slot type is 3 to 7 (the
// playable kinds the map offers) get their force in the player slots and the
// map's slots; every other slot keeps the force it had, and its SlotForces
// entry becomes 0.
void ApplyScenarioForces(const ScenarioInfo& info);

// A location as its users take it (counting the units in it, its centre, a
// unit made there): every edge bounded to the map, 0 to the map's pixel width
// or height. A location is kept as the map gives it, and maps have locations
// one pixel past a side.
TLOCATION LocationOnMap(const TLOCATION& location);
// The centre ((left + right) / 2, (top + bottom) / 2) of the bounded
// location, a pixel of the map.
struct LocationPoint {
    int32_t x = 0;
    int32_t y = 0;
};
LocationPoint LocationCentre(const TLOCATION& location);

// Every location and the start information back to the empty state; run at
// every match start before the game phase, so that nothing of a previous
// match survives on one machine and not on another.
void ResetScenarioPlacements();

// The properties of a block resolved for a unit type with `maxHitPoints`
// (1/256) and `maxShields` (whole points). Percentages are taken in 64 bits.
ResolvedUnitProperties ResolveUnitProperties(const TUNITPROPS& props, uint32_t maxHitPoints,
                                             uint32_t maxShields);
// Reads one 20-byte property block.
bool ReadUnitProps(KByteReader& reader, TUNITPROPS& out);

// The string table's bytes as a saved game stores them (empty without one),
// and a saved table taken back; false (the table unchanged) when it is not
// a string table.
const std::vector<uint8_t>& ScenarioStringTableBytes();
bool SetScenarioStringTable(std::vector<uint8_t> table);
