// The main menu, screen 0 ("rez\\gluMain.bin"): Leave Korvantis (id 2) and
// the keys Escape and Q end the program, the opening films (8) play again,
// the credits (9) are asked for, and the single-player item (3) leads to the
// login, the campaign selection and from there the campaigns or the
// create-game screen. The multiplayer item (4) leads to the connection
// screen. The version line (10) shows glue string 3 with the program's version.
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
    kMainMenuLastId = 11,
};

// The runner of screen 0.
void RunMainMenu();
