// The 32-bit fingerprint of one unit that the desync check folds over the
// active units: shields, type, energy, position and hit points.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

uint32_t UnitStateHash(const CUnit& unit);
// The fold over the active unit list in list order: h = rol3(h ^ unit hash).
uint32_t ActiveUnitsHash();
