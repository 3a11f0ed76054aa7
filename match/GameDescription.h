// What the game hands the network library: the program-info record given
// when a provider is bound, and the short text that describes an advertised
// game (map size, players, speed, game type, creator and map name), written
// by the host and read back by every machine that lists or joins the game.
#pragma once
#include "kavel/net/KNet.h"

#include <cstdint>

// The description of a network game as the game settings hold it.
struct GameDescription {
    uint32_t savedGameId = 0; // 0 for a new game
    uint16_t mapWidth = 256;  // tiles, a multiple of 32
    uint16_t mapHeight = 256;
    uint8_t players = 1;
    uint8_t maxPlayers = 8;
    uint8_t gameSpeed = 4;
    uint8_t leagueCondition = 0;
    uint8_t gameType = 0;
    uint8_t gameSubType = 0;
    uint16_t gameTypeValue = 0;
    uint32_t reserved = 0;
    uint16_t tileset = 0;
    uint8_t replay = 0;
    uint8_t savedComputers = 0; // shown by the lobby, not part of the text
    char creator[25] = {};
    char mapName[32] = {};
};
constexpr uint32_t kGameDescriptionTextSize = 128;

// The joined or created game's description, and the joined game's name.
extern GameDescription NetGameDescription;
constexpr uint32_t kNetGameNameChars = 24;
extern char NetGameName[kNetGameNameChars];

// The program's record for the library: name, version text, product code
// and version, most players, the language.
void FillProgramInfo(PROGRAMDATA& record);
// The program version the library is given (games of another version are
// not joined).
constexpr uint32_t kProgramNetVersion = 211;

// Writes the text form into `text` (at most `size` bytes with its NUL; a
// numeric field that does not fit is written empty). Carriage returns and
// line feeds in the names are written as blanks.
void EncodeGameDescription(char* text, const GameDescription& record, uint32_t size);
// Reads the text form; false (and `record` untouched) when the text is not
// complete and valid.
bool DecodeGameDescription(GameDescription& record, const char* text);

// The description of a new game on the loaded map: its size and tileset,
// the local player as creator, the game speed and the game type's options
// (the map named by its title, else its file, else the game's name).
GameDescription NewGameDescription(const char* creator, const char* gameName);
// Reads the joined game's name and description from the library into the
// game settings; whether the game may be entered (a valid description, and
// outside replays a game not closed to joiners).
bool GetJoinedGameInfo();
