// League support: while the online service names a league, a match's
// replay is copied into the league's folder and its result described in a
// text for the provider; a game may carry a league condition its map must
// meet; the league's picture can be shown.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kLeagueNameBytes = 30;
constexpr uint32_t kLeagueResultBytes = 3072;
constexpr uint32_t kLeaguePictureBytes = 54000;
// The league picture is the profile card of a league: 270 x 200 pixels.
constexpr int32_t kLeaguePictureWidth = 270, kLeaguePictureHeight = 200;
// The buffers of the score table's map and result texts.
constexpr uint32_t kLeagueMapTextSize = 1024;
constexpr uint32_t kLeagueScoreTextSize = 2048;

// The named league, empty when none.
extern std::string LeagueName;

// The provider names the league; a name that could not be a file name
// (separators, "..", a drive colon, control bytes) names none. 1 always.
uint32_t SetLeagueName(const char* text);
// Whether the map may be played under the game's league condition.
bool MapMatchesLeagueCondition(bool onlineService, uint32_t saveId, uint8_t condition, bool playback,
                               int32_t mapLeagueValue);
// Whether the current map (CurrentMapPath) may be played under the league
// condition of the network game (NetGameDescription) on the provider in use.
bool CurrentMapMeetsLeagueCondition();
// The result text: the eight codes, the eight names ("(nonplayer)" for none)
// and two texts, cut to 3072 bytes.
std::string LeagueResultText(const std::array<uint32_t, 8>& codes, const std::array<const char*, 8>& names,
                             const char* first, const char* second);
// The game id of a league result: the five words of the SHA-1 digest of the
// local player's name, the map path and the time, combined by exclusive or.
uint32_t LeagueGameId(const std::string& localName, const std::string& mapPath, uint32_t time);
// After the match's result was reported: with a league named, the league
// result text of the codes and the network players' names, and the game id,
// kept for the end of the match. Nothing without a league.
void PrepareLeagueReport(const std::array<uint32_t, 8>& codes);
// The end of a league match after "LastReplay" was written: the league copy
// of the replay, then its path, the game id and the result text (none when
// empty) handed to the provider. Forgets the prepared report.
void ReportLeagueGame();
// Copies "LastReplay" into the league's folder (which must exist, below the
// program folder) as league_MMDDYY_HHMMSS.rep; the copy's path, or empty.
std::string CopyLeagueReplay();
// The league picture's pixels from a picture file's bytes: none when it does
// not decode or holds more than 54,000 pixels.
std::vector<uint8_t> LeaguePictureFromPcx(const uint8_t* data, uint32_t size);
// The picture "profile.pcx" of the league archive, or none.
std::vector<uint8_t> LoadLeaguePicture();
