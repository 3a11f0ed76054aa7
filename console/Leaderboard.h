// The leaderboard: a small panel over the map's top left listing up to eight
// players with their colour and a number the scenario's triggers choose (a
// ranking, titled by the set-up's string or kind), or each player's two
// resources. It refreshes once a second; a key folds it to its first row.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* LeaderboardDialog;
// The controls shown: 0 none, 1 the ranking, 2 the resources.
extern uint8_t LeaderboardLayout;
// 1 shows every row, 0 only the first.
extern uint32_t LeaderboardShowAll;

// Leaderboard set-up kind of the resources layout.
constexpr uint8_t kLeaderboardResourcesKind = 40;

// Control ids of "rez\\statlb.bin".
enum : int16_t {
    kLeaderboardSwatchFirst = -10, // -10..-17 the rows' colours
    kLeaderboardValueFirst = -20,  // -20..-27 the ranking's numbers
    kLeaderboardTitle = -28,
    kLeaderboardMineralsFirst = -30, // -30..-37
    kLeaderboardGasFirst = -40,      // -40..-47
    kLeaderboardMineralsIcon = -48,
    kLeaderboardGasIcon = -49,
};

// Creates the panel, unless a multiplayer game's options leave it out.
void InitLeaderboard();
void DestroyLeaderboard();
// The once-a-second refresh (also for the tests).
void RefreshLeaderboard();
// Flips between every row and the first only, refreshing at once.
void ToggleLeaderboardRows();
// Hides every control while a layout shows.
void HideLeaderboard();
// The text a control of the panel shows (null: none), for the tests.
const char* LeaderboardText(int16_t id);
