// The menu screens' dispatcher. Until the glue screens are built it runs the
// one screen the install has, the main menu "rez\\gluMain.bin": its palette
// and text colours, the menu skin, the dialog shown modally with the cursor.
// The menu's "Leave Korvantis" item (id 2; shown as a push button until the
// animated items draw) and the keys Escape and Q end the program
// (AppMode 2), as any request to quit does while the menu is open. Until the
// single-player screens are built, the item "Play a melee" (id 12) starts a
// single-player melee on the install's first map this game can
// play.
#pragma once
#include <cstdint>

enum : int16_t { kMainMenuExitId = 2, kMainMenuMeleeId = 12 };

// Runs the menu screens while AppMode is 4, 6 or 7; modes 6 and 7 become 4.
void GlueDispatcher();
// Set once the main menu is up (headless runs print a line then).
extern uint32_t MainMenuShownCount;
