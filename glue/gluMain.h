// The main menu, screen 0 ("rez\\gluMain.bin"): Leave Korvantis (id 2) and
// the keys Escape and Q end the program, the opening films (8) play again,
// the credits (9) are asked for, and "Play a melee" (12) starts a
// single-player melee on the install's first map this game can play. The
// single-player and multiplayer items lead to their screens once those are
// built; until then the menu stays. The version line (10) shows glue string 3
// with the program's version.
#pragma once
#include <cstdint>

enum : int16_t {
    kMainMenuExitId = 2,
    kMainMenuSinglePlayerId = 3,
    kMainMenuMultiplayerId = 4,
    kMainMenuEditorId = 5,
    kMainMenuOpeningId = 8,
    kMainMenuCreditsId = 9,
    kMainMenuVersionId = 10,
    kMainMenuMeleeId = 12,
};

// The runner of screen 0.
void RunMainMenu();
