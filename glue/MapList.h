// The map list: the one list of scenario files, multiplayer saved games,
// replays and sub-folders from which a player picks what a new game is made
// of. A screen fills it from a folder (folders first, then the files, in
// name order) or from the "Recent Maps" history, and reads an entry's
// details for display. Every operation runs on the main thread.
#pragma once
#include "match/SavedGame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kMapListPathChars = 260;
constexpr uint32_t kMapListRecentCount = 5;

// Entry kinds; readers mask the kind with kMapKindMask.
enum : uint8_t {
    kMapKindSavedGame = 0x01,
    kMapKindScenario = 0x04,
    kMapKindFolder = 0x08,
    kMapKindRecent = 0x10,
    kMapKindSorted = 0x20,
    kMapKindPassed = 0x40,
    kMapKindReplay = 0x80,
    kMapKindMask = 0x8F,
};

// Flags of BuildMapList.
enum : uint32_t {
    kMapListFolders = 0x08, // also the sub-folders and the parent-folder entry
    kMapListRecent = 0x10,  // the history instead of a folder
    kMapListKindBits = 0x70,
};

// Results of BuildMapList besides a classification.
constexpr uint32_t kMapListNoCandidate = 0;
constexpr uint32_t kMapListEmpty = 255;
constexpr uint32_t kMapListBadArgument = 0x80000006;

// Details read status.
enum : int32_t { kMapInfoReadable = 0, kMapInfoUnreadable = 1, kMapInfoOtherVersion = 2 };

struct LISTENTRY {
    char displayName[65] = {};
    char title[32] = {};
    char description[256] = {};
    char gameTypeLine[32] = {};
    char reserved[28] = {};
    char playersLine[35] = {};
    char computersLine[35] = {};
    char humansLine[35] = {};
    char sizeLine[35] = {};
    char tilesetLine[35] = {};
    int32_t classification = 0;
    uint32_t infoRead = 0;
    int32_t infoStatus = 0;
    uint32_t leagueCondition = 0;
    uint8_t kind = 0;
    char path[kMapListPathChars] = {};
    char fileName[kMapListPathChars] = {};
    uint16_t mapWidth = 0;
    uint16_t mapHeight = 0;
    uint16_t tileset = 0;
    uint8_t playersValue = 0;
    uint8_t maxPlayers = 0;
    uint8_t computerSlots = 0;
    uint8_t openSlots = 0;
    std::array<uint8_t, 12> savedPrefix{};
    std::array<uint8_t, kGameSettingsBytes> gameRecord{};
    char savedName[28] = {};
    std::array<uint8_t, 8> mapComputerSlotFlags{};
};

struct MapEntrySummary {
    uint32_t infoRead = 0;
    uint32_t kind = 0;
    uint32_t computerSlots = 0;
    uint32_t openSlots = 0;
    uint32_t maxPlayers = 0;
    uint32_t isLeague1 = 0;
    uint32_t isLeague2 = 0;
    uint32_t isLeague5 = 0;
    uint32_t isLeague6 = 0;
    std::array<uint8_t, kGameSettingsBytes> gameRecord{};
};

// Called for every entry as (entry, display name, kind, kind); its result is
// the entry's classification (for the screens, the row of their list).
using MapListClassify = int32_t (*)(LISTENTRY* entry, const char* displayName, uint32_t kind, uint32_t kind2);

// The caption of the parent-folder entry (glue string 28, taken once) and the
// folder above which the list never climbs. Both keep their values.
extern char MapListParentCaption[65];
extern char MapListRootFolder[kMapListPathChars];

// The entries in display order.
const std::vector<LISTENTRY*>& MapListEntries();

// Empties the list and fills it from `folder` (a game folder name such as
// "maps\\Duskmoor") or, with kMapListRecent, from the history; classifies
// every entry. The classification of the entry to select: the first whose
// display name begins `select`, else the first scenario; 0 when there is no
// candidate, 255 for an empty list or a null callback.
uint32_t BuildMapList(MapListClassify classify, uint32_t flags, const char* folder, const char* select);
// Frees every entry (the screens call it when their list goes).
void FreeMapList();
// A file entry of `folder` and `name`: inserted in name order when the kind
// has kMapKindSorted, else appended.
LISTENTRY* AddMapListEntry(const char* folder, const char* name, uint8_t kind);
// A folder entry: "." adds nothing; ".." leads to the parent folder (nothing
// at the root folder) and goes to the front; any other name is inserted in
// name order as "[" name "]".
LISTENTRY* AddMapListFolder(const char* name, const char* folder);
LISTENTRY* FindMapListEntryByPath(const char* path);
// A file chosen outside the list: its classification, or 0x80000006 for a
// null argument or a file of no listed kind.
uint32_t ClassifyMapFile(const char* path, MapListClassify classify);
// Negative when `a` is listed before `b`: the parent caption first, folders
// before files, names with ":" as third character after the others, then
// the names without case.
int32_t CompareMapListNames(const char* a, const char* b);
// 0 when the entry is not listed or `out` is null; else fills `out`, 1.
uint32_t GetMapEntryInfo(const LISTENTRY* entry, MapEntrySummary* out);

// The detail lines of a saved game from its summary: the map line (glue
// string 48 with the map's name put in as text), the players line (the
// players in the game) and the size line.
struct SavedGameDetailLines {
    std::string mapLine;
    char playersLine[35] = {};
    char sizeLine[35] = {};
};
SavedGameDetailLines DescribeSavedGame(const SavedGameSummary& summary);

// The details readers; each runs at most once per listed entry.
void ReadMapEntryInfo(LISTENTRY* entry);
void ReadSavedGameEntryInfo(LISTENTRY* entry);
// A replay's: sets ReplayPlayback first, every time (the selection step
// clears it); loads the replay (its header, log and scenario data) and
// reads the stored scenario's header.
void ReadReplayEntryInfo(LISTENTRY* entry);

// The history: the stored maps that still exist, appended (or moved to the
// end) and marked recent.
void AddRecentMaps();
// The chosen map first, then the earlier history without duplicates, at most
// five paths, written back.
void SaveRecentMaps(LISTENTRY* chosen);

// Builds the multi-string of the history from the list: the paths of the
// recent scenarios from the front, at most five, each NUL-terminated, and a
// closing empty string, all within the buffer; the bytes used.
uint32_t PackRecentMaps(char* buffer, uint32_t size);
