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
#include <string>

struct GameTemplate;

// Exit codes of the lobby dialog beside the controls' ids.
enum : int32_t {
    kLobbyResultLeave = 8,
    kLobbyResultStarted = 556,
    kLobbyResultLeftForReason = 557,
};

// The runner of screen 3; sets GlueScreenId for the next screen and leaves
// through GluLeaveScreen.
void RunLobbyScreen();
// Its two halves around the dialog's modal run (the match runner runs the
// dialog's frames itself): the dialog loaded with the slot panel and the
// lobby's hooks to the screen, and after the dialog ended with `result`
// the hooks removed and the next screen chosen.
_CTRL* OpenLobbyScreen();
void EndLobbyScreen(int32_t result);

// Screen state the slot panel, the menus and the lobby's hooks share.
extern _CTRL* LobbyDialog;
extern bool LobbyIsHostView;
extern bool LobbySlotsChanged;
extern bool LobbyPasswordRefresh;
extern bool LobbyLeaveSet;
extern uint32_t LobbyLeaveText;
extern bool MapPreviewEnabled;
extern bool MapPreviewReady;
extern bool LobbyMapPresent;
extern _CTRL* LobbyChatList;
extern _CTRL* LobbyChatEntry;
extern bool SlotMenusLive;
extern bool LobbyDialogClosed;

constexpr uint32_t kLobbyChatLines = 64;
constexpr uint32_t kLobbyChatText = 119;

// The dialog's handler, its set-up (the handler table of ids 5 to 24) and
// the handlers of the chat line, the chat list, the settings values and the
// host-only controls.
uint32_t LobbyScreenProc(_CTRL* dialog, _EVENT* event);
void PrepareLobbyDialog(_CTRL* dialog);
uint32_t LobbyChatEntryProc(_CTRL* field, _EVENT* event);
uint32_t LobbyChatListProc(_CTRL* list, _EVENT* event);
uint32_t LobbyInfoTextProc(_CTRL* control, _EVENT* event);
uint32_t HostOnlyControlProc(_CTRL* control, _EVENT* event);
// A chat line from a network player 0..7, the system (8) or the program
// (-1); other origins are ignored.
void LobbyAddChatLine(int32_t origin, const char* text);
// Adds a text to the chat list, wrapped to its width: continuation lines are
// indented by three spaces; the list keeps at most 64 lines.
void AddWrappedChatLines(const char* text, uint8_t colour);
// The glue string of a leave reason code.
uint32_t LobbyLeaveTextOf(uint32_t code);
void SetLobbyLeaveText(uint32_t code);
void LeaveLobbyWithMessage(uint32_t glueString, int32_t code);
void ShowLobbyCountdown(uint32_t seconds);
void HideLobbyCountdown();
// Asks with glue string 126 formatted with the names; whether OK was chosen.
bool ConfirmKickPlayer(const char* names);
// Start's checks and the start request; true when the start was requested.
bool OnLobbyStart(_CTRL* dialog);
// The glue string with its first "%s" replaced by the text; any other '%'
// stays as it is, so a data file's format never reads outside text.
std::string FormatGlueText(uint32_t glueString, const char* text);
// The text of a template's option value for a game of `players` players:
// type 9 a glue string by the template's count, type 15 glue string 172
// with the count and the players left beside it, others the count.
std::string FormatGameTemplateValue(const GameTemplate& t, uint32_t players);
// One pass of the per-frame callback (the tests run it without the loop).
void LobbyFrameCallback(_CTRL* dialog);
// The lobby preparation of the screen's init: the lobby opened and, on a
// joiner, the game options taken from the game's template. False when the
// lobby cannot run.
bool BeginLobby();
// The lobby step: messages, the lobby turn, the start. 83 when the game has
// started, 75 when the host's force names arrived, else 0.
uint32_t LobbyPoll();
// After the start: the match's slots and map from the lobby; the program
// goes on to the match.
void FinishLobbyForMatch();
// The step after a game was made: a game that begins at once (melee-style,
// a resumed saved game, a replay) sets the match going; a game of the map's
// own rules goes to the briefing room of the local player's race (Kril 8,
// Elthari 9, any other 7).
void StartMatchOrBriefing(bool beginsAtOnce, uint8_t localRace);
// Whether a saved game is being resumed through this lobby.
bool LobbyResumingSavedGame();
// The local player's slot (8 when none).
uint8_t LobbyLocalSlot();

// The map preview over the settings (the minimap's lobby mode), reached
// through hooks the program installs; unset entries do nothing.
struct LobbyPreviewHooks {
    void (*open)() = nullptr;  // loads "rez\\minimappreview.bin" beside the lobby
    void (*close)() = nullptr; // closes it and frees its picture
    void (*showPicture)(bool show) = nullptr;
    bool (*loadMap)() = nullptr; // the match tables for the lobby's map, the picture drawn
};
LobbyPreviewHooks SetLobbyPreviewHooks(const LobbyPreviewHooks& hooks);

// The popups the screen asks with (tests put their own in).
struct LobbyPopups {
    int32_t (*ok)(const char* text) = nullptr;
    int32_t (*okCancel)(const char* text) = nullptr;
};
LobbyPopups SetLobbyPopups(const LobbyPopups& popups);
