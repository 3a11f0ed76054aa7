// The match's network session over any provider of the library's table:
// binding the provider with the program's records and checking its caps,
// listing, creating and joining a multiplayer game on it, and ending the
// session. The single-player game keeps its loopback session
// (match/MatchStart); the menus, the lobby and the match runner's
// multiplayer start come through here.
#pragma once
#include "kavel/net/KNet.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNoNetProvider = 0xFFFFFFFF;
// The bound provider's id, kNoNetProvider while none is bound.
extern uint32_t NetProviderId;

// Messages of the network string table the session reports with.
enum : uint32_t {
    kNetMsgLocalProviderFailed = 82,
    kNetMsgProviderFailed = 83,
    kNetMsgProviderCaps = 85,
    kNetMsgJoinFailed = 89,
    kNetMsgJoinOtherVersion = 90,
    kNetMsgCreateFailed = 92,
};

// The callbacks record the game hands every provider it binds (the online
// service's screens ask the game through its words); filled at start-up.
INTERFACEDATA& NetProviderCallbacks();

// The device step of a provider's start-up (the choice of a modem line and
// the start of the provider on it), run once the provider is bound; false
// gives the provider up (the step has said why). Installed at start-up.
using NetDeviceStepFn = bool (*)(const PROGRAMDATA& program, const PLAYERDATA& player,
                                 const INTERFACEDATA& callbacks, uint32_t providerId);
void SetNetDeviceStep(NetDeviceStepFn step);

// Binds and initialises the provider; true on success. A failure shows its
// message (fatal for the local provider) and leaves no provider bound. A
// provider whose largest message is below 128 bytes is refused. The turn
// size and the turns in transit come from its caps.
bool InitNetProvider(uint32_t providerId);

// A game the bound provider lists.
struct ListedNetGame {
    uint32_t id = 0;
    std::string name;
    uint32_t currentPlayers = 0;
    uint32_t maxPlayers = 0;
    std::string description; // the host's game description text
};
// The provider's games sorted by name without regard to letter case; false
// when the provider could not list them.
bool EnumNetGames(std::vector<ListedNetGame>& games);

// Creates (hosts) a multiplayer game on the bound provider under the local
// player's name; true on success. This machine becomes the game's host. A
// game resumed from a saved game names the save's identifier, by which
// every player's lobby finds its copy.
bool CreateNetGame(const char* name, const char* password, uint32_t maxPlayers, uint32_t savedGameId = 0);
// Joins the game of the id (or, for id 0, of the name) and reads its
// description; true on success. A failure shows message 90 for a game of
// another product or version, else 89; a game whose description is not
// valid, or that is closed to joiners, is left again (false).
bool JoinNetGame(uint32_t gameId, const char* name, const char* password);
// Takes a game the library has joined (a dial's worker joins by number) as
// the session's: reads its description; an invalid or closed game is left
// again (false).
bool AdoptJoinedGame(uint32_t netPlayer);
// The players of the game so far (the local one included).
uint32_t NetGamePlayerCount();
// Leaves the game; the provider stays bound. Nothing without a game.
void EndNetSession();
