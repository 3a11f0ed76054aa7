// The map entry selection, details display and game creation (see the header).
#include "glue/MapEntrySelection.h"

#include "glue/uiSingle.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "match/LobbyStates.h"
#include "match/MatchStart.h"
#include "match/NetSession.h"
#include "match/PlayerForces.h"
#include "match/ReplayFile.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/timer.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// The entry whose details are still to be read. SelectMapEntry sets it and ReadPendingMapEntry
// takes it, either from the timer or directly. The list may change during the delay, so the
// pointer is looked up in the list again before it is dereferenced.
LISTENTRY* PendingMapEntry = nullptr;
// The dialog the details timer runs on. While it is null, SelectMapEntry reads the details at once
// instead of after the delay.
_CTRL* MapDetailsTimerOwner = nullptr;
void (*MapDetailsShownHook)(const LISTENTRY* entry) = nullptr;
// Byte 0 holds the game type, byte 1 the subtype, and bytes 2 and 3 the template value with the
// low byte first.
GameOptionBlock GameOptions{};
GameCreationRecord CreatedGame;

namespace {

// Last errors of a failed network creation the result codes tell apart.
constexpr uint32_t kNetErrorNetworkBusy = 68;
constexpr uint32_t kNetErrorNameExists = 183;
constexpr uint32_t kNetErrorServiceRefused = 0x85100085;

// One display per info line, indexed by line number. Either callback may be null, in which case
// SetLine or ShowLine skips that line.
std::array<MapInfoDisplay, kMapInfoLineCount> gDisplays{};

// The order in which the lines are written.
constexpr uint32_t kLineOrder[] = {kMapInfoTitle,   kMapInfoDescription, kMapInfoGameType,
                                   kMapInfoPlayers, kMapInfoComputers,   kMapInfoHumans,
                                   kMapInfoSize,    kMapInfoReserved,    kMapInfoTileset};
// Kinds whose details have to be read before they can be shown. An entry with none of these bits,
// such as a folder, is displayed immediately.
constexpr uint8_t kKindReadBits = 0x85; // scenario, saved game, replay
constexpr uint8_t kVictoryByte = 8;
constexpr uint8_t kUnitsByte = 12;
constexpr uint8_t kLadderFirst = 17;
constexpr uint8_t kLadderLast = 22;
constexpr uint8_t kServiceType = 0x80;
constexpr uint8_t kOnlineByte = 18;
constexpr uint8_t kMinimumPlayersByte = 16;
constexpr uint16_t kLockedTileset = 2;
constexpr uint8_t kForcedSpeed = 6;
constexpr uint32_t kLeagueOnline = 2;
constexpr uint32_t kLeagueService = 5;
constexpr uint32_t kLeagueLadder = 6;
// When a scenario header fails to read, a version of 60 or above is reported as another version,
// and a lower one as unreadable.
constexpr uint32_t kFirstOtherVersion = 60;
// Fields of a saved game's game record.
enum : uint32_t {
    // These are byte offsets into the record. Multi-byte values there are stored low byte first.
    kRecordSaveId = 28,
    kRecordMaxPlayers = 37,
    kRecordSpeed = 38,
    kRecordGameType = 40,
    kRecordSubType = 41,
    kRecordTemplateValue = 42,
    kRecordOptions = 109,
};

// Compares addresses and does not look inside the entry, so a pointer kept from before a list
// change can be tested. Null counts as not listed.
bool IsListed(const LISTENTRY* entry) {
    const auto& list = MapListEntries();
    return entry && std::find(list.begin(), list.end(), entry) != list.end();
}

void StopDetailsTimer() {
    if (MapDetailsTimerOwner)
        DlgKillTimer(kMapDetailsTimer, MapDetailsTimerOwner);
}

// Acts as a one-shot: ReadPendingMapEntry kills the timer before it does anything else, so the
// details are not read again on a later tick.
void DetailsTimerFired(_CTRL*, uint16_t) {
    ReadPendingMapEntry();
}

void SetLine(uint32_t line, const char* text) {
    const MapInfoDisplay& d = gDisplays[line];
    if (d.setText)
        d.setText(line, d.control, text);
}

void ShowLine(uint32_t line, uint32_t visible) {
    const MapInfoDisplay& d = gDisplays[line];
    if (d.show)
        d.show(line, d.control, visible);
}

// Keeps the printable characters, tab, line feed and carriage return.
void CleanDescription(char* text) {
    // Compacts the text in place. The write position never passes the read position, so no second
    // buffer is needed; "A", byte 1, "B" becomes "AB".
    char* to = text;
    for (const char* from = text; *from; ++from) {
        // Without the unsigned cast, bytes of 128 and above would be negative where char is
        // signed, and accented or multi-byte text would be dropped.
        const auto c = static_cast<unsigned char>(*from);
        if (c > 31 || c == '\t' || c == '\n' || c == '\r')
            *to++ = *from;
    }
    *to = 0;
}

// Lines without a field of their own, such as kMapInfoReserved, yield an empty string, so writing
// them clears what they showed before.
const char* LineText(const LISTENTRY* e, uint32_t line) {
    switch (line) {
        case kMapInfoTitle:
            return e->title;
        case kMapInfoDescription:
            return e->description;
        case kMapInfoGameType:
            return e->gameTypeLine;
        case kMapInfoPlayers:
            return e->playersLine;
        case kMapInfoComputers:
            return e->computersLine;
        case kMapInfoHumans:
            return e->humansLine;
        case kMapInfoSize:
            return e->sizeLine;
        case kMapInfoTileset:
            return e->tilesetLine;
        default:
            return "";
    }
}

// The type line of a saved game or replay: the first name of its template.
void SetGameTypeLine(LISTENTRY* e) {
    // Emptied first, so that a scenario, a folder or an unreadable entry ends with no type line.
    e->gameTypeLine[0] = 0;
    if (e->infoStatus == kMapInfoUnreadable || !(e->kind & (kMapKindSavedGame | kMapKindReplay)))
        return;
    GameOptionBlock options{};
    // The option block is the tail of the game settings at the start of the record, so the copy
    // begins options.size() bytes before kGameSettingsBytes.
    std::copy_n(e->gameRecord.begin() + (kGameSettingsBytes - options.size()), options.size(),
                options.begin());
    // Type 0 means no template is named, and the line stays empty.
    if (options[0] == 0)
        return;
    // The lookup uses a fixed template value of 1 and not the one in the options, since just the
    // name of the type is wanted.
    if (const GameTemplate* t = FindGameTemplate(options[1], 1, options[0]))
        KStrCopy(e->gameTypeLine, t->firstName.data(), sizeof e->gameTypeLine);
}

// A single player needs a place for the local player besides the others.
uint32_t CheckSinglePlayerPlaces(const LISTENTRY* e, uint8_t subType, uint16_t value, uint8_t type) {
    // On the map's own settings the map must supply both a computer slot and an open slot. With
    // other templates a total of two places is enough, so a map with maxPlayers 1 is refused and
    // one with 2 passes.
    if (IsUseMapSettingsTemplate(subType, value, type)) {
        if (e->computerSlots == 0)
            return kCreateNoComputerSlot;
        if (e->openSlots == 0)
            return kCreateNoOpponentPlace;
        return kCreateOk;
    }
    return e->maxPlayers < 2 ? kCreateNoOpponentPlace : kCreateOk;
}

bool LocalPlayerHasPlace() {
    return SinglePlayerLocalSlot() >= 0;
}

// The scenario's header again, so that the slot tables hold this map.
uint32_t RereadScenario(LISTENTRY* e) {
    // An entry not read yet gets the full read, and its new status decides the result below. One
    // already found readable has just its header read again, because the shared slot tables may
    // since have been filled from another map. A status that was already bad is returned without
    // touching the file.
    if (!e->infoRead) {
        ReadMapEntryInfo(e);
    } else if (e->infoStatus == kMapInfoReadable) {
        ScenarioInfo info;
        if (!ReadScenarioHeader(e->path, &info, false))
            return info.version >= kFirstOtherVersion ? kCreateOtherVersion : kCreateUnreadable;
        return kCreateOk;
    }
    if (e->infoStatus == kMapInfoUnreadable)
        return kCreateUnreadable;
    if (e->infoStatus == kMapInfoOtherVersion)
        return kCreateOtherVersion;
    return kCreateOk;
}

// The single-player game the match start plays: the map, the template by
// its file name ("name(value)") and the local player's claim.
uint32_t CreateSinglePlayerGame(const GameCreationRecord& record) {
    ForgetCampaign();
    CustomGameMark = 1;
    CustomRacesSet = 1;
    // Relies on the slot tables of the chosen map, which is why CreateFromScenario rereads the
    // scenario before it gets here.
    if (!LocalPlayerHasPlace())
        return kCreateUnreadable;
    const GameTemplate* t = FindGameTemplate(record.subType, record.templateValue, record.gameType);
    if (!t)
        return kCreateFailed;
    char templateName[kTemplateNameBytes] = {};
    // A name that does not fit would name another template: refused.
    const int written = std::snprintf(templateName, sizeof templateName, "%s(%u)", t->firstName.data(),
                                      unsigned(record.templateValue));
    // snprintf returns the length it wanted to write, without the terminator. "Duel" with value 1
    // gives "Duel(1)", length 7, which needs at least 8 bytes; a result equal to the buffer size
    // is already cut off.
    if (written < 0 || size_t(written) >= sizeof templateName)
        return kCreateFailed;
    KStrCopy(SinglePlayerTemplate, templateName, sizeof SinglePlayerTemplate);
    KStrCopy(CurrentMapPath, record.mapPath, sizeof CurrentMapPath);
    CreatedGame = record;
    MultiplayerGame = false;
    // Set last, after the template name, map path and record are in place, so a refused creation
    // does not request a start.
    SinglePlayerStartPending = true;
    return kCreateOk;
}

// A network game on the created map: the map stays in the game settings
// for the lobby, which the host opens next.
uint32_t CreateMultiplayerGame(const GameCreationRecord& record, const char* password) {
    KStrCopy(CurrentMapPath, record.mapPath, sizeof CurrentMapPath);
    CreatedGame = record;
    // The game's description and the lobby read the chosen template's options.
    ScenarioSettings.gameOptions = record.options;
    // A null password is passed on as an empty one.
    if (CreateNetGame(record.gameName, password ? password : "", record.maxPlayers, record.savedGameId))
        return kCreateOk;
    // The last error has to be read straight after the failed call, before another call can
    // replace it.
    switch (KErrGetLastError()) {
        case kNetErrorNetworkBusy:
            return kCreateNetworkFailed;
        case kNetErrorNameExists:
            return kCreateNameExists;
        case kNetErrorServiceRefused:
            return kCreateServiceRefused;
        default:
            return kCreateFailed;
    }
}

uint32_t CreateFromScenario(LISTENTRY* e, const char* name, const char* password, uint32_t packedType,
                            uint8_t speed, char* outPath) {
    // Has to come first, since the place checks and the record below depend on what the reread
    // leaves in the entry and in the shared scenario state.
    if (const uint32_t r = RereadScenario(e))
        return r;
    LoadForceNames();
    // Without a name the caller only wants the path. CreateGameFromEntry has already made sure
    // that outPath is not null in this case.
    if (!name) {
        KStrCopy(outPath, e->path, kMapListPathChars);
        return kCreateOk;
    }
    // The low byte is the type, the next byte the subtype and the upper 16 bits the template
    // value: 0x00010302 gives type 2, subtype 3 and value 1.
    const auto type = uint8_t(packedType);
    const auto subType = uint8_t(packedType >> 8);
    const auto value = uint16_t(packedType >> 16);
    if (!MultiplayerGame)
        if (const uint32_t r = CheckSinglePlayerPlaces(e, subType, value, type))
            return r;
    GameCreationRecord record;
    KStrCopy(record.gameName, name, sizeof record.gameName);
    KStrCopy(record.mapName, e->title, sizeof record.mapName);
    KStrCopy(record.mapPath, e->path, sizeof record.mapPath);
    record.mapWidth = e->mapWidth;
    record.mapHeight = e->mapHeight;
    record.players = 1;
    record.maxPlayers = e->maxPlayers;
    record.leagueCondition = e->leagueCondition;
    record.gameType = type;
    record.subType = subType;
    record.templateValue = value;
    record.tileset = TilesetIndex;
    // Besides checking, this fills in the record's gameSpeed and options, so it must run before
    // the record is handed to either creation function.
    if (const uint32_t r = CheckGameSettings(record, speed))
        return r;
    if (const uint32_t r =
            MultiplayerGame ? CreateMultiplayerGame(record, password) : CreateSinglePlayerGame(record))
        return r;
    // Reached only after a successful creation, so a refused map does not enter the recent maps.
    SaveRecentMaps(e);
    return kCreateOk;
}

// The code of an entry whose details did not read; kCreateOk when they did.
uint32_t DetailsRefusal(const LISTENTRY* e) {
    if (e->infoStatus == kMapInfoUnreadable)
        return kCreateUnreadable;
    if (e->infoStatus == kMapInfoOtherVersion)
        return kCreateOtherVersion;
    return kCreateOk;
}

// An entry asked for without a game name only hands out its path.
uint32_t HandOutPath(const LISTENTRY* e, char* outPath) {
    KStrCopy(outPath, e->path, kMapListPathChars);
    return kCreateOk;
}

// A replay: read again (which loads it), then, in single player, played
// back as a custom game; the match start takes its slots, settings and
// map from the loaded replay.
uint32_t CreateFromReplay(LISTENTRY* e, const char* name, const char* password, char* outPath) {
    // Clearing infoRead forces a fresh read even if the details were shown before. The fields
    // below come from the shared ReplayHeaderRecord, which may still hold another replay that was
    // selected in between.
    ReplayPlayback = true;
    e->infoRead = 0;
    ReadReplayEntryInfo(e);
    // A refusal wins over a missing name: the path is handed out only if the details did read.
    if (const uint32_t r = DetailsRefusal(e); r != kCreateOk || !name)
        return r == kCreateOk ? HandOutPath(e, outPath) : r;
    // Null means no password was given and is accepted; an empty string is refused with a code of
    // its own.
    if (password && !*password)
        return kCreateEmptyReplayPassword;
    GameCreationRecord record;
    KStrCopy(record.gameName, name, sizeof record.gameName);
    KStrCopy(record.mapName, ReplayHeaderRecord.settings.mapTitle, sizeof record.mapName);
    KStrCopy(record.mapPath, e->path, sizeof record.mapPath);
    record.mapWidth = e->mapWidth;
    record.mapHeight = e->mapHeight;
    record.tileset = e->tileset;
    record.players = 1;
    record.maxPlayers = e->maxPlayers;
    // Speed, type and options come from the recorded settings, not from the caller's choice, so
    // CheckGameSettings is not run here.
    record.gameSpeed = ReplayHeaderRecord.settings.speed;
    record.gameType = ReplayHeaderRecord.settings.gameType;
    record.subType = ReplayHeaderRecord.settings.gameSubType;
    record.templateValue = ReplayHeaderRecord.settings.templateValue;
    record.options = ReplayHeaderRecord.settings.options;
    if (MultiplayerGame)
        return CreateMultiplayerGame(record, password);
    CustomGameMark = 1;
    CreatedGame = record;
    KStrCopy(CurrentMapPath, e->path, sizeof CurrentMapPath);
    SinglePlayerStartPending = true;
    return kCreateOk;
}

// A saved multiplayer game: the game is created from the game record the
// save keeps, under the name given; every player's lobby then opens its own
// copy of the save by the record's identifier.
uint32_t CreateFromSavedGame(LISTENTRY* e, const char* name, const char* password, char* outPath) {
    // Unlike a replay, a save that was already read is not read again, because what is needed is
    // kept in the entry's own gameRecord.
    if (!e->infoRead)
        ReadSavedGameEntryInfo(e);
    if (const uint32_t r = DetailsRefusal(e); r != kCreateOk || !name)
        return r == kCreateOk ? HandOutPath(e, outPath) : r;
    if (password && !*password)
        return kCreateEmptySavePassword;
    const uint8_t* g = e->gameRecord.data();
    GameCreationRecord record;
    KStrCopy(record.gameName, name, sizeof record.gameName);
    KStrCopy(record.mapName, e->title, sizeof record.mapName);
    KStrCopy(record.mapPath, e->path, sizeof record.mapPath);
    record.savedGameId = KLoadLE32(g + kRecordSaveId);
    record.mapWidth = e->mapWidth;
    record.mapHeight = e->mapHeight;
    record.tileset = e->tileset;
    record.players = 1;
    // The player limit is taken from the saved record and not from the entry, as are speed, type
    // and options.
    record.maxPlayers = g[kRecordMaxPlayers];
    record.gameSpeed = g[kRecordSpeed];
    record.gameType = g[kRecordGameType];
    record.subType = g[kRecordSubType];
    // Assembled low byte first: bytes 1 and 2 give 0x0201, which is 513.
    record.templateValue = uint16_t(g[kRecordTemplateValue] | g[kRecordTemplateValue + 1] << 8);
    std::memcpy(record.options.data(), g + kRecordOptions, record.options.size());
    return CreateMultiplayerGame(record, password);
}

} // namespace

void InstallMapInfoDisplay(uint32_t line, const MapInfoDisplay& slot) {
    KAVEL_ASSERT(line < kMapInfoLineCount);
    // The display is copied, so the caller's object need not outlive the call, but the control and
    // callbacks it refers to must stay valid until FreeMapInfoDisplays.
    gDisplays[line] = slot;
}

void FreeMapInfoDisplays() {
    // The timer is stopped while its owner is still known; once MapDetailsTimerOwner is null,
    // StopDetailsTimer does nothing.
    StopDetailsTimer();
    gDisplays = {};
    PendingMapEntry = nullptr;
    MapDetailsTimerOwner = nullptr;
}

// Each new selection restarts the delay, so moving quickly through the list reads just the entry
// the user stops on. Folders and entries already read skip the delay.
void SelectMapEntry(LISTENTRY* entry) {
    StopDetailsTimer();
    if (!IsListed(entry))
        return;
    if (!(entry->kind & kKindReadBits) || entry->infoRead) {
        ShowMapEntryInfo(entry);
        return;
    }
    // Blanks the lines so that the previous entry's details do not stand beside the new selection
    // during the delay.
    ClearMapEntryInfo();
    PendingMapEntry = entry;
    if (MapDetailsTimerOwner)
        DlgSetTimer(kMapDetailsTimer, MapDetailsTimerOwner, kMapDetailsDelayMs, DetailsTimerFired);
    else
        ReadPendingMapEntry();
}

void ReadPendingMapEntry() {
    StopDetailsTimer();
    LISTENTRY* entry = PendingMapEntry;
    // Taken and cleared before the read, so the same request cannot be served twice.
    PendingMapEntry = nullptr;
    if (!IsListed(entry))
        return;
    ReplayPlayback = false;
    if (entry->kind & kMapKindScenario)
        ReadMapEntryInfo(entry);
    else if (entry->kind & kMapKindSavedGame)
        ReadSavedGameEntryInfo(entry);
    else if (entry->kind & kMapKindReplay)
        ReadReplayEntryInfo(entry);
    ShowMapEntryInfo(entry);
}

void ClearMapEntryInfo() {
    for (const uint32_t line : kLineOrder)
        SetLine(line, "");
}

void ShowMapEntryInfo(LISTENTRY* entry) {
    if (!entry)
        return;
    SetGameTypeLine(entry);
    // Asks about the game type currently chosen in GameOptions, not about the entry. Bytes 2 and 3
    // set to 1 and 0 give template value 1.
    const bool mapSettings = IsUseMapSettingsTemplate(
        GameOptions[1], uint16_t(GameOptions[2] | GameOptions[3] << 8), GameOptions[0]);
    // The computers line is shown only for games on the map's own settings, where the map's
    // computer slots count.
    ShowLine(kMapInfoComputers, mapSettings);
    ShowLine(kMapInfoUseMapSettings, mapSettings);
    // Changes the entry's own text. Showing the entry again is harmless, as cleaned text passes
    // through unchanged.
    CleanDescription(entry->description);
    // The map's computer slots that its lobby offers open.
    MapComputerSlotFlags = entry->mapComputerSlotFlags;
    for (const uint32_t line : kLineOrder)
        SetLine(line, LineText(entry, line));
    if (MapDetailsShownHook)
        MapDetailsShownHook(entry);
}

// The templates keep the victory mode in option byte 8, the unit set-up in
// byte 12 and the online-service mark in byte 18; a game on the map's own
// settings has none of them.
bool IsUseMapSettingsTemplate(uint8_t subType, uint16_t value, uint8_t type) {
    const GameTemplate* t = FindGameTemplate(subType, value, type);
    // An unknown template gives false, so callers treat it like a game that does not use the map's
    // settings.
    return t && t->options[kVictoryByte] == 0 && t->options[kUnitsByte] == 0 && t->options[kOnlineByte] == 0;
}

bool TemplateOptionWord8IsOne(uint8_t subType, uint16_t value, uint8_t type) {
    const GameTemplate* t = FindGameTemplate(subType, value, type);
    return t && t->options[kVictoryByte] == 1;
}

// Returns the first refusal that applies. The speed may already be written into the record by
// then, but the options are filled in only on success, so a refused record must not be used to
// create a game.
uint32_t CheckGameSettings(GameCreationRecord& record, uint8_t speed) {
    const GameTemplate* t = FindGameTemplate(record.subType, record.templateValue, record.gameType);
    if (!t)
        return kCreateNoTemplate;
    // The range is inclusive, types 17 to 22, and is tested on the shared GameOptions and not on
    // the record.
    if (GameOptions[0] >= kLadderFirst && GameOptions[0] <= kLadderLast &&
        record.leagueCondition != kLeagueLadder)
        return kCreateNeedsLadderMap;
    if (t->options[kOnlineByte] == 1) {
        // Online templates, and service games with a nonzero subtype, run at speed 6 whatever the
        // caller asked for.
        record.gameSpeed = kForcedSpeed;
        if (record.leagueCondition != kLeagueOnline)
            return kCreateNeedsLeagueMap;
    } else if (record.gameType == kServiceType && record.subType != 0) {
        record.gameSpeed = kForcedSpeed;
        if (!ExpansionGame)
            return kCreateNeedsExpansion;
        if (record.leagueCondition != kLeagueService)
            return kCreateNeedsServiceLeague;
    } else {
        record.gameSpeed = speed;
    }
    // Tileset 2 is accepted only with the map's own settings.
    if (record.tileset == kLockedTileset &&
        !IsUseMapSettingsTemplate(record.subType, record.templateValue, record.gameType))
        return kCreateTilesetNeedsMapSettings;
    // Zero means the template sets no minimum. A minimum of 4 refuses a map for 2 players, with
    // the same code as a template that was not found.
    if (t->options[kMinimumPlayersByte] != 0 && t->options[kMinimumPlayersByte] > record.maxPlayers)
        return kCreateNoTemplate;
    GameSpeed = speed;
    record.options = t->options;
    return kCreateOk;
}

// Without a name, a scenario, replay or multiplayer save only hands out its path; with one, a game
// is created. The unnamed parameter is ignored.
uint32_t CreateGameFromEntry(LISTENTRY* entry, uint32_t, const char* name, const char* password,
                             uint32_t packedType, uint8_t speed, char* outPath) {
    StopDetailsTimer();
    if ((!name && !outPath) || !IsListed(entry))
        return kCreateFailed;
    // Cleared for all kinds; CreateFromReplay sets it again for a replay.
    ReplayPlayback = false;
    switch (entry->kind & kMapKindMask) {
        case kMapKindScenario:
            if (!name && !outPath)
                return kCreateFailed;
            return CreateFromScenario(entry, name, password, packedType, speed, outPath);
        case kMapKindFolder:
            if (!outPath)
                return kCreateFailed;
            KStrCopy(outPath, entry->path, kMapListPathChars);
            // A folder gets its own code instead of kCreateOk, so the caller can tell a path to
            // open from a finished creation.
            return kCreateFolder;
        case kMapKindReplay:
            return CreateFromReplay(entry, name, password, outPath);
        case kMapKindSavedGame:
            // Single-player saved games are continued from the load screen.
            if (!MultiplayerGame)
                return kCreateFailed;
            return CreateFromSavedGame(entry, name, password, outPath);
        default:
            return kCreateFailed;
    }
}
