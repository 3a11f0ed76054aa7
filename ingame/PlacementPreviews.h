// While a building is placed, ghosts of it show where it could go besides
// the cursor: a gas building over every neutral geyser, and a parent
// building beside every neutral add-on it could take up where its footprint
// is clear. The ghosts are side images on the units' sprites; they go when
// the placement ends and are rebuilt when units appear or go away.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// The image type of the unit type's sprite (through its flingy and sprite
// types); kImageTypeCount when a table has none.
uint16_t UnitTypeImage(uint16_t type);
// Adds to the unit's sprite a ghost of the placed type's graphic, set off by
// the placed footprint's half less the unit's and less the unit type's
// add-on position; true when an image was added.
bool ShowAddonPreview(uint16_t placedType, CUnit* unit);
// The ghosts of the placement that began (the type placed, the builder).
void BuildPlacementPreviews(uint16_t placedType, const CUnit* builder);
// Every ghost goes.
void ReleasePlacementPreviews();
// A unit passed to the neutral player during placement: a gas building's
// ghost over it.
void PreviewAddonOnUnit(uint16_t placedType, CUnit* unit);
// Whether ghosts are shown.
bool PlacementPreviewsShown();
