// Entering the lobby of a network game: the slots the lobby starts from and,
// for a game resumed from a saved multiplayer game, that saved game. Every
// machine opens its own copy of the save the game's description names (by
// its identifier); the host rebuilds the lobby's slots from the saved ones,
// and each player's join carries where it began the saved match, the slot
// it held when the game was saved and the saved game's seed, which the host
// checks against its own copy before it gives the player its saved place.
#pragma once
#include <array>
#include <cstdint>

// Shown when this machine has no copy of the saved game being resumed.
constexpr uint32_t kNetMsgResumedGameMissing = 95;

// The saved game a resumed lobby plays, as this machine's copy holds it.
struct ResumedLobbyGame {
    bool active = false;
    uint32_t seed = 0;     // the saved game's random state
    uint8_t startSlot = 8; // this machine's slot when the saved match began
    uint8_t savedSlot = 8; // this machine's slot when the game was saved
    std::array<uint8_t, 8> startRaces{};
};
extern ResumedLobbyGame ResumedGame;

// The lobby's opening on this machine, before its state machine starts:
// the saved game the description names is opened (none: the network game is
// left with network message 95 and false), the slots are cleared, and the
// host lays them out (a resumed game's from the saved slots, a new game's
// from the map for its game type).
bool EnterLobbySlots();
// The join request this machine sends (the host runs its own at once).
void QueueLobbyJoin(bool runNow);

// The host's side of a join request's saved-game rules. The refusal reason
// for a join whose start slot, saved slot or seed does not fit the resumed
// game (0 when it fits or no game is resumed).
uint8_t ResumedJoinRefusal(uint8_t startSlot, uint8_t savedSlot, uint32_t seed);
// The slot a joiner is offered by the game's kind (before its own old slot
// is looked for); 8 for none.
uint8_t ChooseJoinSlot(uint8_t startSlot);
// Claims the saved slot for the lobby slot; false when another lobby slot
// has it or the lobby slot has one. Nothing to claim outside a resumed game.
bool ClaimSavedSlot(uint8_t slot, uint8_t savedSlot);
// The race a joiner of a resumed game plays: the one it began the saved
// match with; `race` otherwise.
uint8_t ResumedJoinRace(uint8_t startSlot, uint8_t race);
