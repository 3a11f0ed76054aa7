// Units come into being in two steps and leave in two. CreateUnit takes a
// record from the pool, fills it for a type, owner and position, links it
// into a map list and adds its subunit; CompleteUnitCreation gives it its
// first state, a free spot and its place in the game (counts, visibility,
// first order). RemoveUnit detaches a dying unit from everything that names
// it and puts it on the dead list; the record is released once its sprite is
// gone.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Installs the full filling of new records and the finder and repulse set-up
// into the pool's hooks (the other pool hooks are kept).
void InstallUnitCreation();
// The pool's filling of a taken record: every field of a new unit, then its
// counts, and for a grounded building its place in the spatial structures.
// False (nothing linked) when the flingy part cannot be set up.
bool InitUnitRecord(uint16_t type, CUnit* unit, int16_t x, int16_t y, uint8_t player);

// The flingy part, the sprite and the fields a unit takes from its type
// (orders reset, typeData words 1 to 4, shields, energy, elevation) for a
// record whose other fields are kept: the filling of a new record and the
// change of a unit's type share it. False when no sprite can be made.
bool InitUnitTypeFields(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player);
// Ends the timed effects on a unit (absorb pool, speed, slow, the disabling
// and effect timers).
void EndStatusTimers(CUnit* unit);
// The status bits a unit takes from its type (grounded building, airborne,
// facing, movement, pathing, pass-through, untargetable).
uint32_t UnitTypeStatusBits(uint16_t type);
// The hit points a unit of the type gains per frame while it is built from a
// tenth of its maximum: the step a new unit takes, and a building a worker
// became.
uint16_t UnitTypeBuildHitPointStep(uint16_t type);

// A new unit with its subunit; null with UnitErrorText set on failure (a
// failed subunit undoes the unit).
CUnit* CreateUnit(uint16_t type, int16_t x, int16_t y, uint8_t player);
// InitNewUnitState, PlaceNewUnit, then AddUnitToGame; false (and no
// AddUnitToGame) when no place was found.
bool CompleteUnitCreation(CUnit* unit);
void InitNewUnitState(CUnit* unit);
// True when the unit stands on the map (already shown, or moved to a free
// spot); false with string 60 reported to its owner.
bool PlaceNewUnit(CUnit* unit);
// Puts a hidden unit back on the map where it stands (the show service when
// one is installed).
void ShowUnitOnMap(CUnit* unit);
void AddUnitToGame(CUnit* unit);
// Creation for scripts and triggers: the type must be creatable, the point
// is kept inside the map and snapped to the grid for buildings, the
// placement checked, and failures are shown as text lines. Null on failure.
CUnit* CreateUnitChecked(uint16_t type, int16_t x, int16_t y, uint8_t player);

// Connects the scenario reader's unit placements to creation: each placed
// unit is created, completed at a free spot near its point and given the
// placement's hit points, shields, energy, resources and invincibility
// (the other properties belong to the abilities that give them).
void InstallScenarioUnitCreation();
// The scenario hook itself: the unit as a handle, or 0 when it was not made
// or found no place (a failure to place is shown and the unit killed).
struct ScenarioUnitPlacement;
uintptr_t CreatePlacedUnit(const ScenarioUnitPlacement& placement);

// Detaches a dying unit and puts it on the dead list (a gas building turns
// back into its resource instead).
void RemoveUnit(CUnit* unit);
// Tells the computer players that the unit is gone (its regions, its town, a
// guard's record, the unit they track) and drops its record reference.
void ForgetUnitInComputerPlayers(CUnit* unit);
// Removes the unit (its subunit first) and frees its sprite at once.
void RemoveUnitNow(CUnit* unit);
// Clears what `unit` (and its subunit) holds of `target`.
void ClearUnitReferences(CUnit* unit, CUnit* target);
// ClearUnitReferences over the active units, and with `full` over the hidden
// ones too, forgetting the portrait that shows the target.
void ClearReferencesToUnit(CUnit* target, bool full);
// ClearUnitReferences over the units of the players in the mask (bits 0..11).
void ClearReferencesFromPlayers(uint32_t playerMask, CUnit* target);
// Takes the unit out of the local selection.
void DeselectUnit(CUnit* unit);
// Takes a carried unit out of its carrier and puts it at the carrier.
void LeaveCarrier(CUnit* unit);
// The slots of a carrier type that can hold passengers: its transport space,
// at most the 8 slots a unit has.
uint32_t TransportSlots(uint16_t type);
// Formats a creation failure as the network string's format does, reading
// only one text and two numbers: %s takes the name, %d, %i and %u the
// coordinates, %% gives a percent sign and any other directive is copied as
// it stands. The result is cut at 255 characters.
void FormatCreateFailure(char* out, uint32_t size, const char* format, const char* name, int32_t x,
                         int32_t y);
