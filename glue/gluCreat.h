// The create-game screen, screen 11 ("rez\\gluCustm.bin" in single player,
// "rez\\gluCreat.bin" in a network game, whose OK hosts the game and goes
// on to the lobby):
// the player picks a scenario from the map folders (sub-folders open in
// place), the game type with its sub-type, the game speed and, in single
// player, the computer opponents and the races; OK creates the game and the
// match begins or, on the map's own rules, its briefing room opens. Cancel
// returns to the campaign selection.
#pragma once
#include "glue/MapList.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>

enum : int16_t {
    kCreateMapListId = 5,
    kCreateFolderId = 6,
    kCreateOkId = 12,
    kCreateCancelId = 13,
    kCreateSubtypeCaptionId = 14,
    kCreateSpeedCaptionId = 15,
    kCreateSpeedBarId = 16,
    kCreateGameTypeId = 17,
    kCreateSubtypeId = 18,
    kCreateOwnSlotId = 20,
    kCreateFirstOpponentId = 21,
    kCreateLastOpponentId = 27,
    kCreateOwnRaceId = 28,
    kCreateLastRaceId = 35,
    kCreateControlCount = 38,
};

// Screen state that other modules and the tests read.
extern uint32_t CreateScreenRunning;
extern uint32_t CreateMapPlayers;
extern uint32_t CreateGameType;
extern uint32_t CreateTemplateValue;
extern uint8_t CreateGameSpeed;
extern char CurrentMapFolder[kMapListPathChars];

// The runner of screens 11 and 12 (replay mode lists "maps\\replays").
void RunCreateScreen(uint32_t replayMode);
// In replay mode the title says the screen lists replays (glue string 179).
void ShowCreateScreenTitle(_CTRL* dialog, uint32_t replayMode);

// The message of a creation code (the glue string), or null for success
// and for a folder.
const char* CreateResultMessage(uint32_t code);
// Whether the single-player game has a computer opponent: on a
// use-map-settings type the scenario's own computer slots, otherwise one of
// the opponent lists of the dialog set to computer.
bool CreateHasOpponent(_CTRL* dialog, const LISTENTRY* entry);
// What a start without an opponent is told: a game on the map's own rules
// that the map has no computer for (the creation's own message), any other
// that no opponent list is set to a computer.
const char* CreateNoOpponentMessage();
// The opponents and races the dialog shows go to the match start.
void CreateApplyRaces(_CTRL* dialog);
// The next screen of the multiplayer form ("rez\\gluCreat.bin"): the lobby
// after OK, back to the provider's own screen on Cancel.
uint32_t CreateScreenMultiplayerExit(int32_t control, uint32_t providerId);
// The next screen of the single-player form after the dialog ended by
// `control`: OK begins a melee-style game or a replay at once and takes a
// game of the map's own rules to the briefing room of the local player's
// race; Cancel returns to the campaign selection (the expansion's in an
// expansion game); anything else to the main menu.
void LeaveCreateScreenSinglePlayer(int32_t control);
// Fills the dialog's sub-type list with the templates of `CreateGameType`
// (for the team split only those that leave a place on the other side of a
// map of `CreateMapPlayers` places); hidden when the type has none.
void RefillSubtypeList(_CTRL* dialog);
// OK: 1 when the game was created and the screen leaves.
uint32_t CreateOnOk(_CTRL* dialog);
