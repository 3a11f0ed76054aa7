// A unit keeps its record, its id and its place in the lists when it becomes
// another unit type (a morph, a finished add-on, a gas building raised on a
// vent or falling back to it) or passes to another player (map actions, a
// player leaving, an add-on joining its building, the computer player). The
// type change renews the sprite and everything the type gives; the change of
// owner moves lists, counts, colours and the upgrades the unit relies on.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// What the change asks of the layers above the orders. Unset: the console
// selection counts one unit (nobody leaves it) and the computer player is
// not told of the release.
struct UnitTypeChangeHooks {
    uint32_t (*consoleSelectionCount)() = nullptr;
    void (*aiReleaseUnit)(CUnit* unit) = nullptr;
};
UnitTypeChangeHooks SetUnitTypeChangeHooks(const UnitTypeChangeHooks& hooks);
const UnitTypeChangeHooks& UnitTypeChangeHooksInUse();

// The full change: the unit leaves the finder, tiles and repulse for its old
// shape, takes the new type and enters them again; its subunit follows.
// False, with nothing changed, when no sprite can be had for the new type.
bool ChangeUnitType(CUnit* unit, uint16_t newType);
// The core wrapped in the care for counts, the selection circle and cloak.
bool ReplaceUnitTypeKeepSprite(CUnit* unit, uint16_t newType);
// The common core, also used for subunits: a new sprite and the type's
// fields; order, target, hit points (rescaled to the new maximum), owner
// colour and position kept. False (nothing changed) when the free sprite and
// image records with those the old sprite gives back cannot hold the new
// sprite.
bool ReplaceUnitTypeCore(CUnit* unit, uint16_t newType);
void ChangeSubunitType(CUnit* subunit, uint16_t newType);
// The hit points after a change from a type of `oldMax` to one of `newMax`
// (all in 1/256 points): whole points scaled by the whole maxima, 256 when
// the old maximum is below one point, 1 when the scaled value is 0.
int32_t ScaledHitPoints(int32_t hitPoints, uint32_t oldMax, uint32_t newMax);

// Moves the unit and its subunit to the player's list with their counts and
// selection circle; the computer player releases and adopts it. Nothing when
// the player already owns it.
void SetUnitOwner(CUnit* unit, uint8_t player, bool keepCredit);
// The player's colour for the sprites of the unit and its subunit chain.
void SetUnitSpriteOwner(CUnit* unit, uint8_t player);
// The full change of owner: the new owner receives the techs and upgrade
// levels the unit's type uses, the building's work is cancelled with a full
// refund and the unit takes the idle order of the new owner's slot type.
void ChangeOwner(CUnit* unit, uint8_t player);
// ChangeOwner to the neutral player, dropping an add-on in progress and the
// secondary order.
void GiveUnitToNeutral(CUnit* unit);

// Fills the unit services' type and owner entries with the operations above.
void InstallUnitTypeChange();
