// The selection of a map list entry and what follows from it: the details
// of a newly selected entry are read a little later (one read per 100 ms of
// quiet, so scrolling over rows reads only the row the player stops on) and
// handed to the display slots a screen installed; a confirmed entry is
// checked against the game templates and becomes a game. Every operation
// runs on the main thread.
#pragma once
#include "glue/MapList.h"
#include "scenario/GameTemplates.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kMapInfoLineCount = 10;
constexpr uint32_t kMapDetailsDelayMs = 100;
constexpr uint16_t kMapDetailsTimer = 12;

// Detail lines by id.
enum : uint32_t {
    kMapInfoTitle = 0,
    kMapInfoDescription = 1,
    kMapInfoReserved = 2,
    kMapInfoGameType = 3,
    kMapInfoPlayers = 4,
    kMapInfoSize = 5,
    kMapInfoComputers = 6,
    kMapInfoHumans = 7,
    kMapInfoTileset = 8,
    kMapInfoUseMapSettings = 9, // no text; its show operation gets the flag
};

// Results of the game creation; 0 is success.
enum : uint32_t {
    kCreateOk = 0,
    kCreateOtherVersion = 0x80000001,
    kCreateTilesetNeedsMapSettings = 0x80000002,
    kCreateNeedsLeagueMap = 0x80000003,
    kCreateNameExists = 0x80000004,
    kCreateNetworkFailed = 0x80000005,
    kCreateFailed = 0x80000006,
    kCreateUnreadable = 0x80000007,
    kCreateNoTemplate = 0x80000008,
    kCreateEmptySavePassword = 0x80000009,
    kCreateEmptyReplayPassword = 0x8000000A,
    kCreateFolder = 0x8000000B,
    kCreateNoComputerSlot = 0x8000000C,
    kCreateNoOpponentPlace = 0x8000000D,
    kCreateNeedsServiceLeague = 0x8000000E,
    kCreateServiceRefused = 0x8000000F,
    kCreateNeedsExpansion = 0x80000011,
    kCreateNeedsLadderMap = 0x80000012,
};

using MapInfoSetTextFn = void (*)(uint32_t line, _CTRL* control, const char* text);
using MapInfoShowFn = void (*)(uint32_t line, _CTRL* control, uint32_t visible);
struct MapInfoDisplay {
    MapInfoSetTextFn setText = nullptr;
    MapInfoShowFn show = nullptr;
    _CTRL* control = nullptr;
};

// The game a confirmed entry becomes: the fields of the game record that
// the settings check and the game's start read.
struct GameCreationRecord {
    char gameName[25] = {};
    char mapName[33] = {};
    char mapPath[kMapListPathChars] = {};
    uint16_t mapWidth = 0;
    uint16_t mapHeight = 0;
    uint16_t tileset = 0;
    uint8_t players = 0;
    uint8_t maxPlayers = 0;
    uint32_t leagueCondition = 0;
    uint8_t gameType = 0;
    uint8_t subType = 0;
    uint16_t templateValue = 0;
    uint8_t gameSpeed = 0;
    GameOptionBlock options{};
    uint32_t savedGameId = 0; // a resumed saved game's identifier; 0 for a new game
};

// The packed game type of the creation calls: byte 0 type, byte 1 sub-type,
// bytes 2-3 the template value.
constexpr uint32_t PackGameType(uint8_t type, uint8_t subType, uint16_t value) {
    return uint32_t(type) | uint32_t(subType) << 8 | uint32_t(value) << 16;
}

// The entry whose details the timer reads next; null after it ran.
extern LISTENTRY* PendingMapEntry;
// The control that owns the details timer (the screen's list); null reads
// the details at once.
extern _CTRL* MapDetailsTimerOwner;
// Called after the details were shown (the create-game screen's player
// count and replay controls); null for none.
extern void (*MapDetailsShownHook)(const LISTENTRY* entry);
// The option block of the game type chosen now (the current type byte is
// byte 0).
extern GameOptionBlock GameOptions;
// The last single-player game created from the list.
extern GameCreationRecord CreatedGame;

// The slots: one per line id; an empty slot is skipped.
void InstallMapInfoDisplay(uint32_t line, const MapInfoDisplay& slot);
void FreeMapInfoDisplays();

void SelectMapEntry(LISTENTRY* entry);
// The details timer's work: reads the pending entry and shows it.
void ReadPendingMapEntry();
void ClearMapEntryInfo();
void ShowMapEntryInfo(LISTENTRY* entry);

// Template queries by (sub-type, value, type).
bool IsUseMapSettingsTemplate(uint8_t subType, uint16_t value, uint8_t type);
bool TemplateOptionWord8IsOne(uint8_t subType, uint16_t value, uint8_t type);

// The record against the templates; 0 (the record takes the template's
// options and its speed) or a settings-check code.
uint32_t CheckGameSettings(GameCreationRecord& record, uint8_t speed);
// A confirmed entry: a folder's path goes to `outPath` (kCreateFolder), a
// scenario becomes the single-player game CreatedGame, which the match
// start plays. Saved games and replays are loaded from their own screens.
uint32_t CreateGameFromEntry(LISTENTRY* entry, uint32_t unused, const char* name, const char* password,
                             uint32_t packedType, uint8_t speed, char* outPath);
