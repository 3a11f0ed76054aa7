// Air-unit repulse: flying units do not collide, but they should not pile up
// on one spot. The map is cut into cells of 48 x 48 pixels that count the
// flying units in them; a flying unit sharing its cell is pushed a little
// every movement step, sideways from its way and away from the map's edges,
// and settles where it is once it comes near its move target.
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

constexpr uint32_t kRepulseCellPixels = 48;
constexpr uint32_t kRepulseGridSide = 171; // cells per row and column (8192 / 48, rounded up)
constexpr uint32_t kRepulseGridCells = kRepulseGridSide * kRepulseGridSide;

// Counters per cell, row-major (row * 171 + column); they stop at 255 and 0.
extern std::array<uint8_t, kRepulseGridCells> RepulseGrid;
// The remap of a unit's offset from its way (256 signed steps).
extern std::array<int8_t, 256> RepulseAngles;

// The four bytes CUnit::repulse: state (countdown in bits 0-2, jitter index
// in bits 4-7), direction, cell column, cell row.
enum : uint32_t { kRepulseState = 0, kRepulseDirection = 1, kRepulseColumn = 2, kRepulseRow = 3 };

// Fills the remap table (unit pool set-up).
void InitRepulseAngles();
// Zeroes every counter (terrain load).
void ClearRepulseGrid();
// True when the unit takes part: a flying type that is no building and no
// hangar child (status bit 0x20000, no type flag 0x1, not type 73).
bool TakesPartInRepulse(const CUnit* unit);
// Counts the unit in the cell of its sprite position.
void AddRepulseUnit(CUnit* unit);
// Uncounts it from the cell stored on it.
void RemoveRepulseUnit(CUnit* unit);
// During the movement step, after the flingy step is in PendingStep: pushes
// the pending position when the unit shares its cell; 1 when it pushed.
uint32_t UpdateRepulse(CUnit* unit);
// After the step is committed: re-files the unit and, when it was pushed
// near its move target, makes the pending position its target.
void MoveRepulseUnit(CUnit* unit, uint32_t pushed);
// Chooses a new repulse direction.
void AimRepulse(CUnit* unit);
// The counter of the cell holding the pixel; 0 outside the grid.
uint8_t RepulseCountAt(int32_t x, int32_t y);
