// The program-info record and the game description's text form.
#include "match/GameDescription.h"

#include "kavel/core/KStr.h"
#include "kavel/net/KNetGame.h"
#include "match/CommandStream.h"
#include "match/NetError.h"
#include "scenario/ScenarioReader.h"
#include "shell/init.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <cstdio>
#include <cstring>

GameDescription NetGameDescription;
char NetGameName[kNetGameNameChars] = {};

namespace {

constexpr uint32_t kProductKorvantis = 0x4B4F5256; // "KORV", first letter in the top byte
constexpr uint32_t kProductDuskmoor = 0x4B56444D;  // "KVDM"
// The program carries no language resource: the library gets US English.
constexpr uintptr_t kLanguageEnglishUs = 1033;
constexpr uint32_t kAdvertisementNone = 255;
constexpr uint32_t kMaxTiles = 256;
constexpr uint32_t kTilesPerStep = 32;
constexpr uint32_t kMaxSpeedOrLeague = 6;
constexpr uint32_t kTilesetCount = 8;
constexpr uint32_t kCreatorChars = 24;
constexpr uint32_t kMapNameChars = 31;
constexpr uint32_t kJoinClosedMode = 0x80;
constexpr char kNameEnd = '\r';

// The eleven numeric fields in text order, with their defaults and widths.
enum Field : uint32_t {
    kSavedGame,
    kMapSize,
    kPlayerCounts,
    kSpeed,
    kLeague,
    kType,
    kSubType,
    kTypeValue,
    kReserved,
    kTileset,
    kReplay,
    kFieldCount
};
struct FieldForm {
    uint32_t fallback;
    uint32_t digits; // at most this many hex digits: the field's width
};
constexpr FieldForm kFields[kFieldCount] = {
    {0, 8}, {0x88, 2}, {0x18, 2}, {4, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 4}, {0, 8}, {0, 4}, {0, 2},
};

std::array<uint32_t, kFieldCount> FieldValues(const GameDescription& d) {
    return {d.savedGameId,
            uint32_t((d.mapWidth / kTilesPerStep) << 4 | ((d.mapHeight / kTilesPerStep) & 0xF)),
            uint32_t((d.players & 0xF) << 4 | (d.maxPlayers & 0xF)),
            d.gameSpeed,
            d.leagueCondition,
            d.gameType,
            d.gameSubType,
            d.gameTypeValue,
            d.reserved,
            d.tileset,
            d.replay};
}

// Appends to the text when it fits with its NUL; false when it does not.
bool Append(char* text, uint32_t& used, uint32_t size, const char* piece, uint32_t length) {
    if (used + length + 1 > size)
        return false;
    std::memcpy(text + used, piece, length);
    used += length;
    text[used] = 0;
    return true;
}

// A name with its end mark; a carriage return or line feed inside it would
// end the name early (or be refused by the reader), so it becomes a blank.
void AppendName(char* text, uint32_t& used, uint32_t size, const char* name, uint32_t limit) {
    char piece[kMapNameChars + 2];
    uint32_t length = 0;
    for (; length < limit && name[length]; ++length)
        piece[length] = name[length] == '\r' || name[length] == '\n' ? ' ' : name[length];
    piece[length++] = kNameEnd;
    Append(text, used, size, piece, length);
}

// One numeric field up to its comma; false for any other character, too
// many digits or the end of the text.
bool ReadField(const char*& at, const FieldForm& form, uint32_t& value) {
    if (*at == ',') {
        value = form.fallback;
        ++at;
        return true;
    }
    value = 0;
    uint32_t digits = 0;
    for (; *at != ','; ++at, ++digits) {
        const int32_t digit = KStrDigitValue(*at, 16);
        if (digit < 0 || digits == form.digits)
            return false;
        value = value << 4 | uint32_t(digit);
    }
    ++at;
    return true;
}

// A name up to its end mark, at most `limit` characters.
bool ReadName(const char*& at, char* name, uint32_t limit) {
    uint32_t length = 0;
    for (; at[length] != kNameEnd; ++length)
        if (at[length] == 0 || length == limit)
            return false;
    std::memcpy(name, at, length);
    name[length] = 0;
    at += length + 1;
    return true;
}

bool HasControlCharacter(const char* text) {
    for (; *text; ++text)
        if (uint8_t(*text) < 32)
            return true;
    return false;
}

bool Valid(const GameDescription& d) {
    // A size of 0 is checked first: its nibble would pass every range check.
    return d.mapWidth != 0 && d.mapHeight != 0 && d.mapWidth <= kMaxTiles && d.mapHeight <= kMaxTiles &&
           d.maxPlayers < 9 && d.maxPlayers >= d.players && d.gameSpeed <= kMaxSpeedOrLeague &&
           d.leagueCondition <= kMaxSpeedOrLeague && d.creator[0] && !HasControlCharacter(d.creator) &&
           d.mapName[0] && ValidateNetText(sizeof d.mapName, sizeof d.mapName, true, d.mapName, false) != 0 &&
           d.tileset < kTilesetCount;
}

} // namespace

void FillProgramInfo(PROGRAMDATA& record) {
    record = PROGRAMDATA{};
    record.size = KNET_PROGRAMDATA_SIZE;
    record.programName = ExpansionActive ? "Duskmoor" : "Korvantis";
    record.programDescription = VersionText;
    record.productCode = ExpansionActive ? kProductDuskmoor : kProductKorvantis;
    record.versionNumber = kProgramNetVersion;
    record.maxPlayers = KNET_MAX_PLAYERS;
    record.advertisement = kAdvertisementNone;
    record.word14 = kLanguageEnglishUs;
}

void EncodeGameDescription(char* text, const GameDescription& record, uint32_t size) {
    if (size == 0)
        return;
    text[0] = 0;
    uint32_t used = 0;
    const std::array<uint32_t, kFieldCount> values = FieldValues(record);
    for (uint32_t f = 0; f < kFieldCount; ++f) {
        char piece[12];
        const uint32_t length = values[f] == kFields[f].fallback
                                    ? uint32_t(std::snprintf(piece, sizeof piece, ","))
                                    : uint32_t(std::snprintf(piece, sizeof piece, "%x,", values[f]));
        if (!Append(text, used, size, piece, length))
            Append(text, used, size, ",", 1);
    }
    AppendName(text, used, size, record.creator, kCreatorChars);
    AppendName(text, used, size, record.mapName, kMapNameChars);
}

bool DecodeGameDescription(GameDescription& record, const char* text) {
    if (!text || strnlen(text, kGameDescriptionTextSize) == kGameDescriptionTextSize)
        return false;
    std::array<uint32_t, kFieldCount> values{};
    const char* at = text;
    for (uint32_t f = 0; f < kFieldCount; ++f)
        if (!ReadField(at, kFields[f], values[f]))
            return false;
    GameDescription d;
    if (!ReadName(at, d.creator, kCreatorChars) || !ReadName(at, d.mapName, kMapNameChars) || *at != 0)
        return false;
    d.savedGameId = values[kSavedGame];
    d.mapWidth = uint16_t((values[kMapSize] >> 4) * kTilesPerStep);
    d.mapHeight = uint16_t((values[kMapSize] & 0xF) * kTilesPerStep);
    d.players = uint8_t(values[kPlayerCounts] >> 4);
    d.maxPlayers = uint8_t(values[kPlayerCounts] & 0xF);
    d.gameSpeed = uint8_t(values[kSpeed]);
    d.leagueCondition = uint8_t(values[kLeague]);
    d.gameType = uint8_t(values[kType]);
    d.gameSubType = uint8_t(values[kSubType]);
    d.gameTypeValue = uint16_t(values[kTypeValue]);
    d.reserved = values[kReserved];
    d.tileset = uint16_t(values[kTileset]);
    d.replay = uint8_t(values[kReplay]);
    if (!Valid(d))
        return false;
    record = d;
    return true;
}

GameDescription NewGameDescription(const char* creator, const char* gameName) {
    GameDescription d;
    if (MapTileWidth && MapTileHeight) {
        d.mapWidth = MapTileWidth;
        d.mapHeight = MapTileHeight;
    }
    d.tileset = TilesetIndex;
    d.gameSpeed = uint8_t(GameSpeed <= kMaxSpeedOrLeague ? GameSpeed : 4);
    d.leagueCondition =
        ScenarioSettings.currentLeague <= kMaxSpeedOrLeague ? ScenarioSettings.currentLeague : 0;
    d.gameType = ScenarioSettings.gameOptions[0];
    d.gameSubType = ScenarioSettings.gameOptions[1];
    d.gameTypeValue = uint16_t(ScenarioSettings.gameOptions[2] | ScenarioSettings.gameOptions[3] << 8);
    d.replay = ReplayPlayback ? 1 : 0;
    KStrCopy(d.creator, creator, sizeof d.creator);
    // A map without a title is named by its file; without a map, by the game.
    const char* mapFile = KStrFilePart(CurrentMapPath);
    KStrCopy(d.mapName,
             CurrentMapTitle[0] ? CurrentMapTitle
             : mapFile[0]       ? mapFile
                                : gameName,
             sizeof d.mapName);
    return d;
}

bool GetJoinedGameInfo() {
    char description[kGameDescriptionTextSize] = {};
    if (!KNetGetGameInfo(KNET_INFO_NAME, NetGameName, sizeof NetGameName, nullptr) ||
        !KNetGetGameInfo(KNET_INFO_DESCRIPTION, description, sizeof description, nullptr)) {
        if (!FatalNetErrorShown)
            ReportLastNetError(kNetMsgNetworkFailed, "game info", 0);
        return false;
    }
    // The library copies as much as fits: a name of the buffer's size has no end.
    NetGameName[sizeof NetGameName - 1] = 0;
    GameDescription joined;
    if (!DecodeGameDescription(joined, description))
        return false;
    NetGameDescription = joined;
    ReplayPlayback = joined.replay != 0;
    KStrCopy(CurrentMapTitle, joined.mapName, sizeof CurrentMapTitle);
    if (joined.replay)
        return true;
    uint8_t mode[4] = {};
    if (!KNetGetGameInfo(KNET_INFO_MODE, mode, sizeof mode, nullptr))
        return false;
    return (mode[0] & kJoinClosedMode) == 0;
}
