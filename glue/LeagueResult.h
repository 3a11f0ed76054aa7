// The league result text the match's result report hands the provider: a
// map text naming the map's title, and a result text with the league id,
// the game id, the local player's race, the game time and the four score
// pages' summaries of the local player, in a fixed element syntax.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

constexpr uint32_t kLeagueMapTextBytes = 1024;
constexpr uint32_t kLeagueResultTextBytes = 2048;

// 1 when both texts were written; 0 (nothing written) without a buffer or
// before the score table of the match was set up.
uint32_t FormatLeagueResult(char* mapText, uint32_t mapSize, char* resultText, uint32_t resultSize);
// The same at a given time (seconds since 1970).
uint32_t FormatLeagueResultAt(std::time_t now, char* mapText, uint32_t mapSize, char* resultText,
                              uint32_t resultSize);
// The game id: the five little-endian words of the SHA-1 digest of the
// player's name, the map's path and the time's text, combined by exclusive
// or. The text is cut to 1023 bytes.
uint32_t LeagueTextGameId(const char* playerName, const char* mapPath, const char* timeText);
// The time's text as ctime() gives it ("Sun Dec 20 04:05:02 2026\n", local time).
std::string CtimeText(std::time_t now);
// The game id of the last formatted text, for the result report.
uint32_t LastLeagueGameId();
// A text as element content: '<', '>', '&' and '"' as entities, control
// characters as numeric references.
std::string EscapeElementText(const std::string& text);
// Fills the score hooks of the match: the table at its start, the texts at
// its result report.
void InstallScoreHooks();
