// The replay file: how a match started (settings, player slots, colours,
// random seed), the log of its commands and a copy of the map's scenario
// data, so that playback needs neither the map nor the players. Every item is
// a compressed block: the magic 0x53526572, the 633-byte header, the log's
// length and bytes, the scenario data's length and bytes. The match end
// writes "LastReplay" after every match that was not a playback.
#pragma once
#include "state/PlayerSlot.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kReplayMagic = 0x53526572;
constexpr uint32_t kReplayHeaderBytes = 633;
constexpr uint32_t kReplaySettingsBytes = 141;
// The settings record's place in the header's bytes.
constexpr uint32_t kReplayHeaderSettingsOffset = 20;
constexpr uint32_t kReplaySlotBytes = 36;
// A replay's stored scenario data is refused past this size.
constexpr uint32_t kReplayScenarioMaxBytes = 16u << 20;
// Names of replays in the folder are shorter than this.
constexpr uint32_t kReplayNameLimit = 28;
constexpr const char* kLastReplayName = "LastReplay";

// The game's settings record as the header keeps it.
struct ReplayGameSettings {
    uint32_t gameId = 0;
    char gameName[24] = {};
    uint32_t saveId = 0;
    uint16_t mapWidth = 0;
    uint16_t mapHeight = 0;
    uint8_t players = 0;
    uint8_t maxPlayers = 0;
    uint8_t speed = 0;
    uint8_t league = 0;
    uint8_t gameType = 0;
    uint8_t gameSubType = 0;
    uint16_t templateValue = 0;
    uint32_t reserved = 0;
    uint16_t tileset = 0;
    uint8_t replayFlag = 0; // 1 in a saved replay's header
    uint8_t computers = 0;
    char hostName[25] = {};
    char mapTitle[32] = {};
    std::array<uint8_t, 32> options{};
};

struct ReplayHeader {
    uint8_t expansion = 0;
    uint32_t endFrame = 0;
    uint16_t campaignMission = 0;
    std::array<uint8_t, 13> startParameters{}; // u32 session seed at offset 1
    ReplayGameSettings settings;
    std::array<PlayerSlot, kPlayerSlotCount> slots{};
    std::array<uint32_t, 8> colours{};
    std::array<uint8_t, 8> raceSelectable{};
};
// The header of the session: filled for recording at match start, read by
// LoadReplay for playback.
extern ReplayHeader ReplayHeaderRecord;
// The scenario data of the loaded replay (empty when none is loaded).
extern std::vector<uint8_t> ReplayScenarioData;

// The header's bytes, field by field, and back. ParseReplayHeader refuses
// (false) a header whose copies are not those of a game this program can
// start: map size, tileset, speed, slot types, races, forces, colours;
// texts are cut at their last byte.
std::array<uint8_t, kReplayHeaderBytes> SerializeReplayHeader(const ReplayHeader& header);
bool ParseReplayHeader(const uint8_t* bytes, ReplayHeader& out);
uint32_t ReplaySessionSeed(const ReplayHeader& header);

// Fills the header from the match just set up (not a playback).
void FillReplayHeaderForRecording();
// Copies the header's player slots, and its settings, into the match.
void RestoreReplaySlots();
void RestoreReplaySettings();
// The player slots of the live game while a network game plays a replay
// back: kept when its start command runs, before the replay's own slots
// take their place; they name the live players who chat meanwhile.
extern std::array<PlayerSlot, kPlayerSlotCount> LivePlayerSlots;
void KeepLivePlayerSlots();

// Whether a name may be a replay's file name: 1..27 characters, none of
// them a folder separator, a drive colon, a control byte or a wildcard, and
// not "." or "..".
bool IsValidReplayName(const std::string& name);
// The same test for a name of at most `maxLength` characters.
bool IsValidFileName(const std::string& name, size_t maxLength);
// The native path of a named replay in "maps\\replays\\", its folder made
// when missing; empty for an invalid name or a folder that cannot be made.
std::string ReplayPath(const std::string& name);

// Writes the replay of the match that just ended: 1 on success, 0 on failure
// (no partial file is left), -1 when an existing file could not be replaced.
int32_t SaveReplay(const std::string& name, bool replace);
// Writes a replay file at a native path from its parts (the replay tool
// writes one from a command list); no partial file is left on failure.
struct ReplayRecorder;
bool WriteReplayFile(const std::string& path, const ReplayHeader& header, ReplayRecorder* log,
                     const std::vector<uint8_t>& scenario);
// Reads and checks a replay file (a game name or a native path) into the
// header, the log and the scenario data; `expansion` (when given) tells that
// it was recorded with the expansion. False for a wrong magic, a header
// without its replay flag or with settings this program cannot start, an
// expansion replay without the expansion, or any short or damaged block.
bool LoadReplay(const std::string& path, uint8_t* expansion);
// Frees the loaded replay's scenario data.
void FreeReplayScenarioData();
// The names of the replays in "maps\\replays\\" (user folder, then program
// folder), without their extension; names of 28 characters or more are not
// listed.
std::vector<std::string> ListReplayNames();
// Deletes the named replay of the user folder; false when there was none.
bool DeleteReplay(const std::string& name);
// A replay of that name exists where a save would write it.
bool ReplayExists(const std::string& name);
// Copies "LastReplay" to the named replay.
bool CopyLastReplay(const std::string& name);
// Copies a file (native paths) in pieces of 16384 bytes; the target is
// created or truncated.
bool CopyFileInPieces(const std::string& from, const std::string& to);
