// The lobby screen, screen 3 ("rez\\gluChat.bin"): the room in which the
// players of one multiplayer game meet before it starts. It shows the slot
// panel on the left, the chat box with its entry line, the game's settings
// and, over the settings, a preview of the map; the host has a Start button.
// The lobby's protocol and state are the match's (match/Lobby*); this screen
// shows them, turns the user's actions into lobby commands and leaves with a
// result that chooses the next screen.
//
// Entry: the connection, join and create screens bind a provider
// (InitNetProvider), create (CreateNetGame) or join (JoinNetGame) a game and
// then enter screen 3 (GlueScreenId = kGlueLobby and leave, or call
// RunLobbyScreen directly from the dispatcher's loop). The host must have
// its map loaded into the game settings (CurrentMapPath, the map's slots and
// game options) as the create screen leaves them; a joiner gets them from
// the host. The screen opens the lobby itself.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// Exit codes of the lobby dialog beside the controls' ids.
enum : int32_t {
    kLobbyResultLeave = 8,
    kLobbyResultStarted = 556,
    kLobbyResultLeftForReason = 557,
};

// The runner of screen 3; sets GlueScreenId for the next screen and leaves
// through GluLeaveScreen.
void RunLobbyScreen();
