// The match start: one fixed table of steps that brings every subsystem into
// the state of the first frame, in the same order on every machine, and the
// kind of match, its seed and the per-match reset of the match module.
//
// Each step is a subsystem's init or install call; subsystems that are not
// built yet are named stand-ins (match/MatchStandIns.h). A step that fails
// shows its one message through the network error path and ends the start;
// EndMatch then releases what the steps before it took.
//
// The replay flag and the local and acting player ids are the match-wide
// values of state/MatchShared.h; the campaign mission is the scenario
// reader's.
#pragma once
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"

#include <cstdint>
#include <span>

// The seed of the match: given by the game creation, or the time for a
// single-player game, or the replay's.
extern uint32_t SessionSeed;
// The game speed of the game settings (multiplayer games run at it).
extern uint8_t GameSettingsSpeed;
// Set by the menus for a single-player game on CurrentMapPath (cleared by
// the start); the restart of a match.
extern bool SinglePlayerStartPending;
// The game template (a ".got" name in "Templates\\") a single-player start
// plays; empty: "Use Map Settings(1)".
constexpr uint32_t kTemplateNameBytes = 32;
extern char SinglePlayerTemplate[kTemplateNameBytes];
constexpr const char* kUseMapSettingsTemplate = "Use Map Settings(1)";
constexpr const char* kMeleeTemplate = "Melee(1)";
extern bool RestartPending;
// A fixed seed for the next single-player start (tests, the harness and the
// determinism check); 0 takes the time in seconds.
extern uint32_t FixedSessionSeed;
// The music track chosen for the match, and the rotation offset (-1 until
// the first match of the run).
extern uint16_t MatchMusicTrack;
extern int32_t MusicTrackOffset;
// Each player's pauses left (3 at the start of a new match).
extern std::array<uint8_t, 8> PauseCounters;

struct MatchStartStep {
    const char* name;
    bool (*run)();
};
// The steps in the order they run.
std::span<const MatchStartStep> MatchStartSteps();

// Starts the match; false when it could not start (its message was shown
// and the menus take over; EndMatch(0) releases what was taken).
bool StartMatch();
// The name of the step the last start failed at; null after a start that
// went through.
const char* MatchStartFailedStep();
// The per-match module set-up of StartMatch, and the lobby's map preview.
bool InitGameData();
bool InitGameDataForLobby();
void InitLocalPlayerIds();
// The slot the local player of a single-player game takes when the match
// starts: the map's first human or open slot; -1 when the map has none.
int32_t SinglePlayerLocalSlot();
void ResetMatchInterface();
bool PrepareMatchStart();

// The start error sequence: leaves the game, shows message n once and, in a
// running match, ends it.
void ShowStartError(uint32_t messageId);

// Makes step `index` fail without running (for the tests of the release of
// a half-started match); -1 for none. Returns the previous setting.
int32_t SetMatchStartFailure(int32_t index);

// The music track of a race (0, 1, 2) for a campaign mission (0: none) and
// the rotation offset; the offset advances outside campaign missions.
uint16_t ChooseMatchMusicTrack(uint8_t race, uint16_t mission, int32_t& offset);

// Seeds the game random generator from `seed`, clears the match module's
// per-match state (frame and turn counts, turn buffer and pipeline, the plain
// speed table), takes the turn size and pipeline depth from the bound
// provider's caps (one turn in transit for single player) and builds the
// turn table.
void ResetMatchModule(uint32_t seed);
