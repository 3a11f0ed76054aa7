// A headless match for tests, benchmarks and the determinism check: the
// synthetic install opened as the game opens it, a map that our scenario
// writer makes from a picture and a list of units, started through the
// game's own match start as a single-player game on it, commands fed as
// bytes through the command stream on behalf of their players at given
// frames, and logic frames run through the
// real heartbeat. After each frame the match state can be hashed: a 64-bit
// FNV-1a over the unit pool, the order queues, the selections and the game
// random seed, the bullets, the terrain every machine shares (tile ids, the tiles under
// creep, the tile flags without the local display's creep bit), read field by
// field (pointers as pool indices, never raw
// memory), so equal hashes on two builds mean equal simulations.
#pragma once
#include "kavel/core/KFile.h"
#include "kavel/net/KNetLoopback.h"
#include "objects/CUnit.h"
#include "tools/ScenarioWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

struct UnitPlacement {
    uint16_t type = 0;
    uint8_t player = 0;
    int16_t x = 0;
    int16_t y = 0;
    // A resource's amount (the map's resources property); 0: 1500 for a
    // mineral field, none for other types.
    uint32_t resources = 0;
    // The map's unit states (cloaked 0x1, burrowed 0x2, lifted 0x4,
    // hallucination 0x8, invincible 0x10), given valid and set.
    uint16_t states = 0;
};

// A command of the script. Units are named by their place in the script's
// unit list; the harness turns them into unit ids when the command is due.
// TargetedOrder gives `order` at the point or at the target placement.
enum class CommandKind : uint8_t { Select, RightClick, Stop, Hold, Raw, TargetedOrder };
struct ScriptedCommand {
    uint32_t frame = 0; // runs before logic frame `frame + 1`
    uint8_t player = 0;
    CommandKind kind = CommandKind::Raw;
    std::vector<uint32_t> units; // Select: placements
    int16_t x = 0;               // RightClick: the point
    int16_t y = 0;
    int32_t target = -1;        // RightClick: a placement, or -1 for none
    bool queued = false;        // RightClick, Stop, Hold
    std::vector<uint8_t> bytes; // Raw: the stream bytes as they are
    uint8_t order = 0;          // TargetedOrder
};

// Creep grown and taken back around a point, as a creep building grows it
// and its creep recedes when it dies: one creep tile under the point at frame
// `growFrom`, then a growth step every `growEvery` frames up to `growUntil`;
// at `recedeAt` the creep is queued to recede, which the match's recede step
// then takes away tile by tile.
struct CreepScript {
    bool active = false;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t growFrom = 0;
    uint32_t growUntil = 0;
    uint32_t growEvery = 2;
    uint32_t recedeAt = 0;
};

// Every building of a player razed at one frame, as an attack that wins
// would leave it: the game type's triggers then decide the match.
struct RazeScript {
    bool active = false;
    uint32_t frame = 0;
    uint8_t player = 0;
    uint8_t count = 1; // players razed from `player` on
    uint8_t force = 0; // when not 0: every player of this force instead
};

struct Scenario {
    std::string name;
    std::vector<std::string> picture; // the map, one character per tile (tools/MapBuilder.h)
    uint32_t seed = 1;                // the game random seed
    uint8_t localPlayer = 0;          // whose sight the local display follows
    std::vector<UnitPlacement> units;
    std::vector<ScriptedCommand> commands;
    CreepScript creep;
    // The computer players run as in the program: their match-start steps,
    // their frame and their hooks; the hash then covers their state too.
    bool computerPlayers = false;
    // The game template the match plays ("" for the map's own settings), and
    // the map's start locations (a game type places its start units there).
    std::string gameTemplate;
    std::vector<std::pair<int16_t, int16_t>> startLocations;
    RazeScript raze;
    // The map's own triggers (a map played with its own settings) and the
    // locations they name (location 1 first).
    std::vector<tools::ChkTrigger> triggers;
    std::vector<tools::ChkLocation> locations;
    // The map's player slots are open slots, as a multiplayer map offers
    // them to a lobby, rather than human ones.
    bool openSlots = false;
    // A network match: how many players, and in a team game the players of
    // each team (consecutive players form a team).
    uint32_t netPlayers = 0;
    uint32_t teamSize = 0;
    // Minerals and gas of players 0, 1, ... once the match has started
    // (players past the list keep what the game type gave them).
    std::vector<std::pair<int32_t, int32_t>> resources;
    // The race of players 0, 1, ... (players past the list play race 1).
    std::vector<uint8_t> races;
    // The local player's slot is seated as a computer player too, so that
    // every player of the match is a computer (a match of computers to watch).
    bool allComputers = false;
};

// Two players' groups on a 64 x 64 map with walls: moved, stopped, held,
// moved again with a queued point, and commands that no longer apply.
Scenario DefaultScenario();
// 1,700 units of eight players on a 256 x 256 map of varied terrain: half
// holding, half moving.
Scenario LargeScenario();
// Three players on a 64 x 64 map with a plateau: creep grows over the
// plateau while player 0's units walk across it, and recedes again.
Scenario CreepScenario();
// Two players' bases on a 64 x 64 map: workers mine and return minerals,
// the main building trains a worker once the minerals are in, a slot is
// cancelled, a worker builds a supply building; commands that must be
// refused (another player's building, a type out of range) are sent too.
Scenario EconomyScenario();
// Two players' groups of ten fighters within sight of each other: they
// fight until one side is gone.
Scenario BattleScenario();
// Cloaking, detection and burrowing, then decloaking and coming up.
Scenario AbilitiesScenario();
// Each race's caster casts its spell, and once more without the energy.
Scenario SpellsScenario();
// The second race's morphs: larvae hatch, the main building grows into its
// next form, workers become buildings; one morph of each kind is cancelled.
Scenario MorphsScenario();
// The area effects: a blighter drains an enemy group, a flyer lays a field
// under a fight, and flyers trade acid shots.
Scenario AreasScenario();
// Tanks brace into their second mode and shell an enemy group out of their
// first mode's reach, a medic heals the wounded of a skirmish beside them,
// then the tanks come back out of it.
Scenario ModesScenario();
// A mothership builds two fighters and launches them at a group that comes
// near, and a crawler two charges that it sends at another group, while a
// main building lifts off, flies, lands and begins its silo.
Scenario HangarsScenario();
// A computer player on a 64 x 64 map runs its race's melee script through
// the AI frame beside a human player's walking units.
Scenario ComputerScenario();
// Computer players of the given races (player 1 on, race 1 and 2 for the
// first two, race 0 for the third) each with a main building, four workers,
// a row of mineral fields and a gas vent at a corner of a 96 x 96 map; player 0 watches
// with one worker. Their scripts found towns, train workers, gather and
// build.
Scenario ComputerTownsScenario(uint32_t computers);
// Two computer players of different races (1 and 2) in opposite corners of a
// 96 x 96 melee map, each with mineral fields and a gas vent at its start
// location, and two free bases alike in the other corners to expand to: the
// melee game type gives their halls and workers and decides the match when
// one has lost its buildings.
Scenario ComputerMeleeScenario();
// Eight players' bases (a main building, four workers, mineral fields and
// a gas vent; races 0, 1, 2 in turn) on a 256 x 256 map of
// varied terrain with clusters of mineral fields and gas vents spread
// between them. The players beside the local one (player 0) are computer
// players.
Scenario LargeComputerScenario();
// The same melee between computer players of the two races given, under the
// name given; the Kril one sets Kril (race 0) against Orvani (race 1).
Scenario ComputerMeleeScenario(const std::string& name, std::array<uint8_t, 2> races);
Scenario KrilMeleeScenario();
// Two bases: workers of both sides gather, player 0 builds a supply
// building and trains, then its fighters march on player 1's base and fight
// until one side has no buildings left.
Scenario SkirmishScenario();
// A melee through the install's melee template: two players' start units,
// the second player's buildings razed at frame 300; the melee triggers
// defeat it and give the first the victory.
Scenario VictoryScenario();
// A network match of `players` (2..8), each at a machine of its own, on the
// map's settings: every player has a base, workers that gather and fighters
// that march to the centre and fight; at frame 400 every base but player 0's
// is razed, so the victory triggers give player 0 the match.
Scenario NetworkScenario(uint32_t players);
// A team melee of `players` (4, 6 or 8) in two teams through the install's
// two-team template: the start units go to each team's leader, every member
// commands them; at frame 300 the second team's buildings are razed and the
// first team wins.
Scenario TeamScenario(uint32_t players);
// A location of a scenario's map from its edges, and a unit action of its
// triggers (the count is the action's modifier).
tools::ChkLocation LocationBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
tools::ChkAction UnitAction(const char* name, uint32_t location, uint32_t player, uint16_t type,
                            uint8_t count, uint32_t operand);
// The map's triggers move units between locations, order others on, put
// fighters into a mothership's hangar, move a building and switch a unit
// off and on again.
Scenario TriggersScenario();
// The scenario of a name ("default", "large", "creep", "battle", "computer",
// "computer-towns" (two computer players), "large-computer", "economy", "skirmish", "victory" or
// "triggers"); false for another name.
bool ScenarioByName(const std::string& name, Scenario& out);

// The error of a host whose game could not be made (its discovery port
// taken, mostly): the machines may try again on another port.
inline constexpr char kNetGameNotCreated[] = "the game could not be created";

// A machine's seat at a network match over the UDP provider on 127.0.0.1.
struct NetSeat {
    bool host = false;
    uint16_t discoveryPort = 0; // where the host answers game queries
    uint32_t lossPerMille = 0;  // packets lost on arrival, per thousand
    uint32_t seed = 1;          // of the loss
    uint32_t timeoutMs = 60000; // for the join, the players and each turn
    // Seats the players by playing the lobby: the host sends the game's
    // description, each joiner asks for a slot and its race, the host starts
    // and every machine counts down to the match.
    bool lobby = false;
    // With the lobby: each machine plays it through the lobby screen with a
    // scripted person at it (tools/MatchHarnessLobby.cpp).
    bool lobbyScreen = false;
    // With the lobby: the game resumes the saved multiplayer game of this
    // identifier (not 0), which every machine has in its maps folder: the
    // host names it in the game's description, each machine's lobby opens
    // its copy and the match goes on from it.
    uint32_t resumeSaveId = 0;
};

// The lobby's state and slots as a line (each lobby turn from the start
// on), and the map the lobby leaves every machine to play (name and CRC-32).
std::string LobbyLine();
std::string LobbyMapLine();

class MatchHarness {
  public:
    MatchHarness() = default;
    ~MatchHarness();
    MatchHarness(const MatchHarness&) = delete;
    MatchHarness& operator=(const MatchHarness&) = delete;

    // Writes the synthetic install into `folder`, makes it the program folder
    // (KORVANTIS_HOME) and opens it; once per process. The match maps are
    // written there too.
    bool OpenInstall(const std::string& folder, std::string& error);
    // Ends a running match through the release order and starts a fresh one
    // of the scenario; false when it does not start or a unit was not placed.
    bool Start(const Scenario& scenario, std::string& error);
    // Ends the running match through the release order (for the menus).
    void End() { EndRunningMatch(); }
    // A network match of the scenario at this machine's seat: binds the
    // UDP provider, creates the game (the host) or joins it, waits for every
    // player, seats the players as a lobby would and starts the match through
    // the match start as a multiplayer game; frames then wait for every
    // player's turn. False when any of it fails or times out.
    bool StartNetwork(const Scenario& scenario, const NetSeat& seat, std::string& error);
    // Whether the last network frame could not get its turn in time.
    bool NetworkFailed() const { return netFailed_; }
    // What the lobby showed at each of its turns from the start command on
    // (the state, the countdown, the slots), the same on every machine.
    const std::vector<std::string>& LobbyLines() const { return lobbyLines_; }
    // Saves the running match to `path` (a native path) as the save command
    // does; the match goes on unchanged.
    bool Save(const std::string& path, std::string& error);
    // Loads a saved game of the running scenario through the match start.
    // A save refused by its checks leaves the running match untouched; one
    // whose sections turn out damaged while its match starts gives the
    // running match back from a save of it made just before.
    bool Load(const std::string& path, std::string& error);
    // Runs the commands due at the current frame, then one logic frame.
    void RunFrame();
    uint32_t Frame() const;
    // The unit made for a placement (null when it is gone or was not made).
    CUnit* Placed(uint32_t placement) const;
    uint16_t PlacedId(uint32_t placement) const;

    // Replay playback: ends the running match (which writes "LastReplay")
    // and starts the playback of a replay file (a game name or a native
    // path) through the match start; RunFrame then feeds the recorded
    // commands of each frame. With `computerPlayers` the computer players
    // run as they did in the recorded match (they act without commands).
    // The frame at which the recorded match ended.
    bool StartPlayback(const std::string& replay, std::string& error, bool computerPlayers = false);
    uint32_t PlaybackEndFrame() const;
    // The end of a scripted match as the victory conditions decide it: the
    // first player whose game result is defeat, or -1.
    int32_t DefeatedPlayer() const;
    // The players whose game result is victory (bit per player), 0 while
    // the match goes on.
    uint32_t VictoriousPlayers() const;

  private:
    // The computer players' hooks installed for the match, or none.
    static void UseComputerPlayers(bool install);
    bool WriteScenarioMap(const Scenario& scenario, std::string& file, std::string& error);
    bool SeatNetworkPlayers(const Scenario& scenario, std::string& error);
    bool ReadNetworkMap(const Scenario& scenario, std::string& error);
    bool PlayLobby(const Scenario& scenario, const NetSeat& seat, std::string& error);
    bool PlayLobbyScreen(const Scenario& scenario, const NetSeat& seat, std::string& error);
    void LobbyDriverStep(uint32_t& turnsAllIn, bool& requested);
    std::vector<std::string> lobbyLines_;
    void QueueLocalCommands();
    void WaitForTurn();
    bool MapPlacements(size_t count, std::string& error);
    void SeatPlayersAtOneMachine();
    void RunDueCommands();
    void RunCreepScript();
    void RunRazeScript();
    std::vector<uint8_t> Encode(const ScriptedCommand& command) const;
    void Close();
    void EndRunningMatch();
    bool StartFromSave(const std::string& path, std::string& error);

    // The loopback provider's state is made before the harness, so that it
    // outlives a harness kept to the end of the process, whose release order
    // leaves the loopback game.
    [[maybe_unused]] uint32_t loopbackTurn_ = KNetLoopbackTurnNumber();
    HKARCHIVE archive_ = nullptr;
    std::string folder_;
    bool started_ = false;
    Scenario scenario_;
    std::vector<uint16_t> ids_;
    bool networked_ = false;
    bool netFailed_ = false;
    uint32_t turnTimeoutMs_ = 60000;
};

// The hash of the match state after a frame (see the file comment).
uint64_t HashMatchState();
// The hash of one unit's part of it: its fields, path and order queue.
uint64_t HashUnit(const CUnit& unit);
// "frame N hash XXXXXXXXXXXXXXXX".
std::string HashLine(uint32_t frame, uint64_t hash);

} // namespace harness
