// What kind of match runs and its seed. The match start fills these before
// the frame loop runs; the loop, the command stream and the turn pipeline
// read them.
#pragma once
#include <cstdint>

// The seed of the match: given by the game creation, or the time for a
// single-player game, or the replay's.
extern uint32_t SessionSeed;
extern bool MultiplayerGame;
extern bool ReplayPlayback;
// The campaign mission being played, 0 for none.
extern uint32_t CampaignMission;
// The game speed of the game settings (multiplayer games run at it).
extern uint8_t GameSettingsSpeed;

// Seeds the game random generator from `seed`, clears the match module's
// per-match state (frame and turn counts, turn buffer and pipeline, the plain
// speed table), takes the turn size and pipeline depth from the bound
// provider's caps (one turn in transit for single player) and builds the
// turn table.
void ResetMatchModule(uint32_t seed);
