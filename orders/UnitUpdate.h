// The per-frame unit update: once per logic frame every unit on the map
// moves, then runs its timers, regeneration and order; hidden, sight-only
// and dead units get their own steps. The walk order of the lists and of the
// steps is part of the simulation and the same on every machine.
#pragma once

// One frame of all units. Called only by the logic step.
void UpdateAllUnits();
