// The score table's two services the menus above the match provide: the
// table set up when a match begins, and the league result texts the result
// report hands the provider. Empty hooks leave the table to its stand-in and
// the texts empty.
#pragma once
#include <cstdint>

struct ScoreHooks {
    void (*initScores)() = nullptr;
    // Writes the map and result texts into their buffers; 1 when it did.
    uint32_t (*formatLeagueResult)(char* mapText, uint32_t mapSize, char* resultText,
                                   uint32_t resultSize) = nullptr;
    // The game id of the texts formatted last.
    uint32_t (*leagueGameId)() = nullptr;
};

// Returns the hooks it replaced.
ScoreHooks SetScoreHooks(const ScoreHooks& hooks);
const ScoreHooks& ScoreHooksInUse();
