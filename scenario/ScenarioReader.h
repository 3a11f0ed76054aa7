// The scenario file reader: "korvedit\\scenario.chk" is a run of tagged
// chunks (four-letter tag, u32 size, data). The reader splits a file buffer
// into chunks, finds the format version and runs one fixed section list per
// load phase: the header phase for the menus and the lobby, the briefing
// phase for the briefing room and the game phase at match start.
//
// Maps come from other players, so the walk is strict: it only moves forward
// inside the file, a chunk whose data runs past the end ends it with an
// error, and the number of chunks is bounded.
#pragma once
#include "kavel/core/KFile.h"
#include "state/PlayerSlot.h"

#include <array>
#include <cstdint>
#include <vector>

// A tag as it is stored: the four letters in reading order, the first in
// the low byte. Three-letter tags end in a space ("VER ").
constexpr uint32_t ScenarioTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr char kScenarioFileName[] = "korvedit\\scenario.chk";
constexpr uint32_t kChunkHeadBytes = 8;
// More chunks than any map needs; a file that lists more is refused.
constexpr uint32_t kMaxScenarioChunks = 4096;
constexpr uint32_t kMapPathChars = 260;
constexpr uint32_t kMapTitleChars = 32;
constexpr uint32_t kForceDataBytes = 20;
constexpr uint32_t kScenarioInfoBytes = 32;

// One listed chunk: the data pointer and its size as the file states it.
// `end` is the end of the file buffer, so that a handler can tell whether
// the data lies inside it.
struct ScenarioChunk {
    const uint8_t* end = nullptr;
    const uint8_t* data = nullptr;
    uint32_t tag = 0;
    uint32_t size = 0;
};

// A section handler: nonzero accepts the section, 0 rejects it (and with it
// the phase). The context is the caller's (the header phase's ScenarioInfo).
using SectionHandler = uint32_t (*)(const ScenarioChunk& chunk, uint32_t size, void* context);

struct TSECTIONDEF {
    uint32_t tag;
    SectionHandler handler;
    uint32_t required;
};

// The summary the header phase fills for the menus and the lobby (32 bytes
// in saved games and replays).
struct ScenarioInfo {
    uint16_t nameId = 0;        // scenario string of the map's name
    uint16_t descriptionId = 0; // scenario string of its description
    std::array<uint8_t, kForceDataBytes> forceData{};
    uint16_t version = 0;
    uint16_t unused = 0;
    uint32_t leagueCondition = 0; // 0 = none
};

// The format records: versions 59, 63 and 205 (the last only in an
// expansion game).
enum : uint32_t { kFormat59 = 0, kFormat63 = 1, kFormat205 = 2, kFormatCount = 3 };
enum : uint16_t { kVersion59 = 59, kVersion63 = 63, kVersion205 = 205 };

enum : uint32_t { kPhaseHeader = 1, kPhaseGame = 2 };

// What the match and the lobby tell the reader about the game it loads for.
struct ScenarioMatchSettings {
    bool expansionGame = false;
    std::array<uint8_t, 32> gameOptions{}; // the chosen template's option block
    uint8_t localPlayerId = 0;
    bool replayPlayback = false;
    std::vector<uint8_t> replayMapData; // the replay's stored scenario file
    uint8_t currentLeague = 0;
};
extern ScenarioMatchSettings ScenarioSettings;

// True when game option byte 8, 12 or 18 is set: the game type replaces the
// map's own rules, triggers and most preplaced units.
bool GameTypeReplacesMapRules();

// Globals of the reader.
extern char CurrentMapPath[kMapPathChars];
extern char CurrentMapTitle[kMapTitleChars];
extern HKARCHIVE MapArchive;
extern std::array<PlayerSlot, kPlayerSlotCount> MapPlayerSlots;
extern std::array<uint8_t, 8> MapRaceSelectable;
extern bool ScenarioHeaderRead;
extern uint16_t CampaignMission;

// Lists the chunks and runs the list's handlers in list order (each over its
// chunks in file order). 1 when every required section is present and every
// handler accepted; 0 otherwise (last error 38 for a chunk past the end or too
// many chunks).
uint32_t ParseChunks(uint32_t rowCount, uint32_t bufferSize, const TSECTIONDEF* list, const uint8_t* buffer,
                     void* context);
// Copies the chunk's data to `destination` and returns 1; 0 without copying
// when the data runs past the end of the file buffer.
uint32_t ReadChunkData(const ScenarioChunk& chunk, void* destination);
// Finds the file's format (index 0, 1 or 2 into `formatIndex`); 0 when no
// format fits or the expansion format is read outside an expansion game.
uint32_t CheckScenarioVersion(ScenarioInfo* info, const uint8_t* buffer, uint32_t* formatIndex,
                              uint32_t size);
// Runs the header list (phase 1, with the context) or the game list (phase 2)
// of the file's format; any other phase gives 0.
uint32_t RunScenarioPhase(const uint8_t* buffer, uint32_t size, uint32_t phase, void* context);
// The briefing list over a buffer: 1 when it ran through.
uint32_t RunBriefingPhase(const uint8_t* buffer, uint32_t size);

// The header phase for the menus and the lobby: fills `info`, the map's slots
// and the player slots, CurrentMapPath and CurrentMapTitle. 1/0.
uint32_t ReadScenarioHeader(const char* mapPath, ScenarioInfo* info, bool keepCampaign);
// Locates and reads the scenario of a map and runs the header list. 1/0.
uint32_t ReadScenarioHeaderFile(const char* mapPath, ScenarioInfo* info);
// The briefing phase for CurrentMapPath; leaves the map archive open.
uint32_t LoadBriefingSections();
// The game phase at match start (or over the replay's scenario data).
uint32_t LoadScenarioGame();
// Locates and reads the scenario of a map and runs its game list. 1/0.
uint32_t LoadScenarioFromArchive(const char* mapPath);
// The whole scenario file of a map into `out`; false when it cannot be read.
bool ReadScenarioData(const char* mapPath, std::vector<uint8_t>& out);
