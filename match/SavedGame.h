// The saved-game file: a text banner ending in 0x1A, the format number, the
// settings block, the player slots, the per-match state record, the local
// selection id, then every module's section in a fixed order (images,
// sprites, thingies, flingies, units, bullets, order nodes, the creep maps and
// lists, the three terrain maps, the trigger state, the string table, the
// selections, the pathing block, the computer players, the scenario's rules
// and the view position).
//
// A save is written from copies of the running match, which it leaves as it
// was, into a temporary file that replaces the named file whole only when
// every part was written. A load reads and checks the banner, settings,
// slots and state record before anything changes (ReadSavedGameFile); the
// match start then reads the module sections back (LoadGameState).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint16_t kSaveFormatVersion = 105;
constexpr uint16_t kSaveFormatRevision = 3;
constexpr uint32_t kSaveSettingsBytes = 181;
constexpr uint32_t kGameSettingsBytes = 141;
constexpr uint32_t kSaveSlotsBytes = 432;

// What the saved game needs of the floors above the match (the computer
// players write and read their own section). Unset, the section is neither
// written nor read.
struct SavedGameHooks {
    bool (*saveComputerPlayers)(FILE* file) = nullptr;
    bool (*loadComputerPlayers)(FILE* file, uint32_t revision) = nullptr;
    // After a save: the local selection's circles and bars, and the
    // teammates' circles, which the writer took off, show again.
    void (*showSelectionCircles)() = nullptr;
};
SavedGameHooks SetSavedGameHooks(const SavedGameHooks& hooks);
const SavedGameHooks& SavedGameHooksInUse();

// Writes the running match to `path` (a native path): the whole file goes to
// a temporary file beside it, which then replaces `path`; on any failure the
// temporary file is removed and `path` is as it was. `saveId` is the save's
// identifier (the save command's time stamp). The selection circles and
// hit-point bars are taken off first, so the saved sprites hold images of
// the main pool only. False with the reason.
bool WriteSavedGame(const std::string& path, uint32_t saveId, std::string& why);

// Makes the save's n-th write (0 = the banner) fail, for the tests of an
// interrupted save; -1 for none. Returns the previous setting.
int32_t SetSavedGameWriteFailure(int32_t index);

// The part of a saved game read before its match starts.
struct SavedGameHeader {
    std::array<uint8_t, kSaveSettingsBytes> settings{};
    uint16_t revision = 0;
    uint32_t randomSeed = 0;
    uint32_t saveId = 0;
    uint32_t selectionPlayer = 0;
    long sectionsOffset = 0; // where the module sections begin in the file
};

// The results of ReadSavedGameHeader.
enum : uint32_t { kSaveHeaderRead = 0, kSaveHeaderFailed = 1, kSaveHeaderOtherVersion = 2 };
// Reads the banner and the settings of a saved game (for the load list).
uint32_t ReadSavedGameHeader(const std::string& path, std::array<uint8_t, kSaveSettingsBytes>& settings);

// What the lists show of a saved game, from its settings block.
struct SavedGameSummary {
    uint8_t playersInGame = 0;
    uint8_t maxPlayers = 0;
    uint16_t mapWidth = 0;
    uint16_t mapHeight = 0;
    uint16_t tileset = 0;
    std::string gameName; // the game record's game name
    std::string mapTitle;
};
// The settings block's game record begins at this offset.
constexpr uint32_t kSaveGameRecordOffset = 12;
SavedGameSummary SummarizeSavedGame(const std::array<uint8_t, kSaveSettingsBytes>& settings);

// Reads and checks everything before the module sections: banner, format,
// settings (terminated texts, indices in range), slots, the state record.
// Nothing of the program changes. False with the reason.
bool ReadSavedGameFile(const std::string& path, SavedGameHeader& header, std::string& why);

// Makes a checked saved game the one the next match start loads: takes over
// its slots, map, seed and the local player, and sets OpenSaveFile.
void OpenSavedGameForStart(const std::string& path, const SavedGameHeader& header);
// The single-player session of a match start on an open saved game: the
// saved slots and options replace the map's, and the local player is the
// saved game's human slot. Nothing without an open saved game.
void ResumeSavedGameSession();
// The match start's load of the module sections and the state record of the
// open saved game; closes it. False (the start then fails) on any damage.
bool LoadGameState();
// The open saved game's start information (the saving machine's slot and
// every slot's type and race when its match began); false without one.
struct OpeningInformation;
bool OpenSavedGameStartInfo(OpeningInformation& out);
// Forgets an open saved game without loading it.
void CloseSavedGame();
