// The player slots as a game sets them up: the map's own slots are the
// pattern, the lobby's announced slot types are kept aside, and at the match
// start the table becomes the final list of players: lobby computers become
// computers, unused slots empty, random races are dealt and start positions
// shuffled, all with the game random generator so every machine gets the
// same result.
#pragma once
#include <array>
#include <cstdint>

// The slot types of the map's slots as the lobby offered them.
extern std::array<uint8_t, 12> LobbySlotTypes;

// A slot whose player takes part in the match: a computer, a human or one
// of the map's own kinds 3, 4 and 7.
bool SlotInPlay(uint8_t type);
// A map slot of this type is a start position (3 to 7).
bool SlotTakesStartPosition(uint8_t type);

// Rebuilds both network-player-to-slot tables from the human slots (7 down
// to 0) and makes the slot holding network player `local` the local one
// (none when no slot holds it).
void UpdateNetPlayerSlotMaps(int32_t local);
// The same tables without touching the local ids; the local player's slot,
// or 8 when it holds none.
uint8_t RebuildNetPlayerSlotMaps(int32_t local);
// Copies the map's twelve slots over the live ones.
void RestorePlayerSlots();
// Keeps the map's slot types as the lobby offers them.
void SaveSlotTypes();
// Deals every random race (6): the players of the lobby in rounds of three
// distinct races, shuffled; any other slot a race at once.
void ResolveRandomRaces();
// The final players of a new game: lobby computers become computers, open
// and closed slots empty; a team game arranges its teams, a melee-style game
// shuffles every player's start position (unless the options fix them), a
// game on the map's settings shuffles the forces that ask for it.
void AssignStartLocations();

// The lobby's slot actions (slots 0..7). A slot that is opened, closed or
// made a computer is restored from the map's pattern keeping its race; in a
// team game a team that holds a computer changes as a whole. A human slot
// is not changed here: the host removes its holder first.
constexpr uint8_t kSlotClosed = 8;
void OpenLobbySlot(uint8_t slot, uint8_t requester);
void CloseLobbySlot(uint8_t slot, uint8_t requester);
void SetLobbySlotComputer(uint8_t requester, uint8_t slot);
// The player of `source` moves to `destination`, taking its race and force;
// `source` is restored from the map's pattern.
void MovePlayerToSlot(uint8_t destination, uint8_t source);
// The first open slot (type 6) of the force among 0..7, or 8.
uint8_t FirstOpenSlotInForce(uint8_t force);
// Where a joining player goes: in a team game the first open slot of the
// team ChooseForceForJoin picks (8 when no team has room), otherwise the
// first open slot; 8 when none.
uint8_t FindFreeSlot();
// The teams of a team game: TeamCountOfOptions of the game's options.
uint32_t TeamsOfGame();
// The slots the team layout fills: the teams' slots one after another, at
// most the eight player slots (three teams of three leave the third team two).
uint32_t TeamLayoutSlots();
// The map's player places (slots 0..7 of the map's kinds 3 to 7), its
// computer slots (1 and 5) and the open slots (6) of the live table.
uint8_t CountMapPlayers();
uint8_t CountMapComputerSlots();
uint8_t CountOpenSlots();

// The single-player opponents a person chose on the create-game screen: the
// local player's race and, in slot order, the races of the computers that
// take the map's other player places; the places beyond them stay closed.
// Races are 0..2 or 6 (random); 7 keeps the map's race.
struct CustomSlotChoice {
    bool set = false;
    uint8_t localRace = 7;
    uint8_t opponents = 0;
    std::array<uint8_t, 7> opponentRaces{};
};
extern CustomSlotChoice CustomSlots;
// After the local player claimed a slot of a single-player game: the chosen
// races and the number of computer opponents; the choice is used once.
void ApplyCustomSlotChoice();

// ---- The lobby's slot set-up and the slots of a resumed game ----

// The map's slots as a melee-style lobby offers them: no forces, every
// map-defined player kind and computer slot open.
void OpenMapSlotsForLobby();
// The team layouts of a new game on the map's pattern: in a team game the
// teams of TeamSize() open slots each, with the race of slot 0; game type
// 15 splits the map's player places into two forces by the option value.
// Nothing during a replay's playback.
void SetUpMapSlotsForTeams();
// Whether the map offered slot 0..7, a computer slot on the map, as open
// (MapComputerSlotFlags); false above 7.
bool IsMapOpenSlot(uint32_t slot);
// Whether the slot FindFreeSlot gives was a computer slot on the map.
bool FreeSlotWasComputer();
// The match start of a resumed multiplayer game: lobby computers play,
// open and closed slots empty, each lobby slot's player goes back to the
// slot it had in the saved game (SavedSlotMap; a slot mapped nowhere is
// left out); in a team game every team's leader holds a human again and
// each member commands its leader's units.
void FinalizeSlotsForGame();
// The host's slots when the lobby of a resumed game opens, from the saved
// slots (PlayerSlots as loaded) and their start types and races: a
// melee-style game offers the humans' places open with the computers after
// them; a team or map-settings game rebuilds the slots from the start
// information with the saved computers claiming their places, the players
// who had left closing theirs. MapPlayerSlots then follows the table.
void RebuildResumedSlots(const std::array<uint8_t, 8>& startTypes, const std::array<uint8_t, 8>& startRaces);
