// The end of a match: the release order that frees everything a match
// start took, in a fixed order, whatever part of the start ran. Every
// release tests what it frees, so EndMatch may follow a start that failed
// half-way.
#pragma once
#include <cstdint>

// Set for the menus: the match that just ended was a replay playback.
extern bool LastMatchWasReplay;
// Set for the menus: the match that just ended wrote "LastReplay".
extern bool LastMatchRecordedReplay;

// Ends the match; `nextMode` is the AppMode that follows (0 when the match
// never started).
void EndMatch(uint16_t nextMode);
// Frees the map data the lobby loaded for its preview; true.
bool FreeLoadedMap();
// Every player id of the match module and both network-to-player tables
// become 8 (none).
void ResetPlayerIds();

// Asks the running match to end with `mode` as the application mode that
// follows (the in-game menus' way out): the replay being recorded ends at
// this frame unless a replay is being played back.
void EndMatchWithMode(uint16_t mode);
