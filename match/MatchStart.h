// What kind of match runs and its seed. The match start fills these before
// the frame loop runs; the loop, the command stream and the turn pipeline
// read them.
//
// The replay flag and the local and acting player ids are the match-wide
// values of state/MatchShared.h; the campaign mission is the scenario
// reader's.
#pragma once
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"

#include <cstdint>

// The seed of the match: given by the game creation, or the time for a
// single-player game, or the replay's.
extern uint32_t SessionSeed;
// The game speed of the game settings (multiplayer games run at it).
extern uint8_t GameSettingsSpeed;

// Seeds the game random generator from `seed`, clears the match module's
// per-match state (frame and turn counts, turn buffer and pipeline, the plain
// speed table), takes the turn size and pipeline depth from the bound
// provider's caps (one turn in transit for single player) and builds the
// turn table.
void ResetMatchModule(uint32_t seed);
