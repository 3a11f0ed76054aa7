// The death of a unit: the handler of order 0, which KillUnit makes current.
// It takes the unit out of the game and leaves only its sprite playing the
// death animation; the dead-unit step releases the record when the sprite
// is gone.
#pragma once
#include "objects/CUnit.h"

// Handler of order 0, run every frame whatever the unit's state (and for
// hidden units). A hallucination leaves a puff instead of a death
// animation. The removal before death that the action flags can ask for and
// the turret's death image are not handled yet: a turret goes at once.
void OrderDie(CUnit* unit);
