// The per-match state record of a saved game: one fixed block of 96000 bytes
// holding the match-wide values of many subsystems (resources, counts,
// supply, alliances, vision, the map's size, tileset, path and title, the
// frame count, research and upgrade bits). It is written and read field by
// field at fixed offsets, checked whole before anything takes it over.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t kGameStateBlockBytes = 96000;

// Offsets the rest of the saved game reads.
enum : uint32_t {
    kStateMapWidth = 228,
    kStateMapHeight = 230,
    kStateTileset = 236,
    kStateCampaignFlag = 243,
    kStateFrameCount = 332,
    kStateElapsedSeconds = 336,
    kStateCampaignMission = 340,
    kStateMapPath = 3148,
    kStateMapTitle = 3408,
    kStateSwitches = 60240,
    kStateLocations = 60272,
    kStateResearching = 65856,
    kStateUpgrading = 66288,
    kStateExpansion = 66384,
    kStateStartInfo = 5300, // u32 local slot, 8 start types, u32, 8 start races, u32
    // Older revisions' places of moved tables.
    kStateOldSwitches = 58892,
    kStateOldLocations = 58960,
    kStateOldResearching = 57204,
    kStateOldUpgrading = 58344,
};

// Fills `out` (kGameStateBlockBytes) from the running match. The map path is
// written relative to the program folder (see SaveMapPath).
void WriteGameStateBlock(uint8_t* out);
// Checks a loaded block: map size, tileset, mission, map path (terminated,
// relative, no "..", no drive or absolute form) and title, the vision and
// alliance values and the locations. False with the reason.
bool CheckGameStateBlock(const uint8_t* block, std::string& why);
// Moves the tables older revisions kept elsewhere to their present places.
void ConvertGameStateRevision(uint8_t* block, uint32_t revision);
// Takes the map's size, tileset, mission, path and title over (before the
// match start builds the match on them).
void ApplyGameStateMap(const uint8_t* block);
// Takes every value over (after the match start reset them), the start
// information of the saved match's beginning included.
void ApplyGameState(const uint8_t* block);
// The start information a block keeps: the saving machine's slot and every
// slot's type and race when the saved match began.
struct OpeningInformation;
OpeningInformation ReadOpeningInfo(const uint8_t* block);

// A map path as a saved game stores it: relative to the program folder, or
// only the file name for a map outside it.
std::string SaveMapPath(const char* path, const std::string& programFolder);
// True for a stored map path that is terminated within `size`, not empty, and
// names a place inside the program folder: no "..", no absolute or drive form.
bool IsSafeStoredMapPath(const char* path, uint32_t size);
