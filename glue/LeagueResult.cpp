// The league result text.
#include "glue/LeagueResult.h"

#include "glue/gluScore.h"
#include "kavel/net/KNetGame.h"
#include "match/GameClock.h"
#include "match/NetError.h"
#include "match/ScoreHooks.h"
#include "match/Sha1Digest.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds two element texts and a game id from the local player's score rows, the match's shared
// globals and the time. FormatLeagueResultAt first derives and keeps the id, then writes the
// leading elements and appends one element per score page through Element and LocalRow.
// LastLeagueGameId returns the kept id, so it has to be read after a successful format to match
// the id in the text. InstallScoreHooks hands the entry points to the match code as hooks.
constexpr uint32_t kGameIdTextBytes = 1024;
constexpr uint32_t kElementBytes = 1024;
constexpr uint32_t kRaceStringFirst = 7; // Kril, Orvani, Elthari

uint32_t gLastGameId = 0;

// Appends to a terminated text, cut to the buffer and kept terminated.
void Append(char* buffer, uint32_t size, const char* text) {
    const size_t used = strnlen(buffer, size);
    // Covers a full buffer, one without a terminator (used equals size) and size 0, so the
    // subtraction for the room cannot wrap. With size 8 and used 5, two more characters fit.
    if (used + 1 >= size)
        return;
    const size_t room = size - 1 - used;
    const size_t n = std::min(room, std::strlen(text));
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = 0;
}

// The local player's row of a page (row i is slot i before sorting).
const ScoreRow& LocalRow(uint32_t page) {
    // The rows are one shared table that is filled again for each page, so the returned reference
    // must be read before the next page is asked for.
    FillScoreRows(page);
    return ScoreRows[uint32_t(LocalPlayerId) % kScoreRowCount];
}

std::string Element(uint32_t page) {
    static const char* const kFormats[kScorePages] = {
        "<score overall=\"%u\" units=\"%u\" structures=\"%u\" resources=\"%u\"/>\n",
        "<units score=\"%u\" produced=\"%u\" killed=\"%u\" lost=\"%u\"/>\n",
        "<structures score=\"%u\" constructed=\"%u\" razed=\"%u\" lost=\"%u\"/>\n",
        "<resources score=\"%u\" gas=\"%u\" minerals=\"%u\" spent=\"%u\"/>\n",
    };
    const ScoreRow& row = LocalRow(page);
    char text[kElementBytes] = {};
    // The score is column 3 of the row but the first attribute of the element; columns 0 to 2
    // follow in order. The four formats must therefore keep four "%u" each.
    std::snprintf(text, sizeof text, kFormats[page], row.values[3].value, row.values[0].value,
                  row.values[1].value, row.values[2].value);
    return text;
}

} // namespace

std::string CtimeText(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // localtime returns a pointer to shared storage, so the fields are formatted at once; it is
    // null for a time it cannot convert.
    const std::tm* local = std::localtime(&now);
    if (!local)
        return "??? ??? ?? ??:??:?? ????\n";
    char text[64] = {};
    // The day is padded to three places, which gives "Dec  5" and "Dec 20" as ctime does. Years
    // count from 1900, so 126 prints as 2026.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local->tm_wday % 7],
                  kMonths[local->tm_mon % 12], local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec,
                  local->tm_year + 1900);
    return text;
}

uint32_t LeagueTextGameId(const char* playerName, const char* mapPath, const char* timeText) {
    char text[kGameIdTextBytes] = {};
    std::snprintf(text, sizeof text, "%s%s%s", playerName, mapPath, timeText);
    const Sha1Digest digest = Sha1Of(text, uint32_t(std::strlen(text)));
    uint32_t id = 0;
    // Assembling the words byte by byte gives the same id on any byte order: the bytes 01 02 03 04
    // become 0x04030201.
    for (uint32_t i = 0; i < kSha1DigestBytes; i += 4)
        id ^= uint32_t(digest[i]) | uint32_t(digest[i + 1]) << 8 | uint32_t(digest[i + 2]) << 16 |
              uint32_t(digest[i + 3]) << 24;
    return id;
}

std::string EscapeElementText(const std::string& text) {
    std::string out;
    // One pass over the input, so the '&' of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // The unsigned cast keeps bytes from 0x80 up out of the control range where char
                // is signed; they are copied unchanged. A line feed becomes "&#10;".
                if (uint8_t(c) < 0x20 || c == 0x7F) {
                    char ref[8] = {};
                    std::snprintf(ref, sizeof ref, "&#%u;", uint32_t(uint8_t(c)));
                    out += ref;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

uint32_t FormatLeagueResultAt(std::time_t now, char* mapText, uint32_t mapSize, char* resultText,
                              uint32_t resultSize) {
    if (!mapText || !resultText || mapSize == 0 || resultSize == 0 || !ScoresReady)
        return 0;
    const std::string timeText = CtimeText(now);
    // Kept before the text is written, so that the element and LastLeagueGameId carry the same id.
    gLastGameId = LeagueTextGameId(LocalPlayerName, CurrentMapPath, timeText.c_str());
    uint32_t leagueId = 0;
    KNetProviderGetLeagueId(&leagueId);
    const uint8_t race = PlayerSlots[uint32_t(LocalPlayerId) % kPlayerSlotCount].race;
    // Race 2 takes string 9; a race of 3 or more, or a missing string, leaves the element empty.
    const char* raceText = race < 3 ? GetNetworkString(kRaceStringFirst + race) : nullptr;
    std::snprintf(resultText, resultSize,
                  "<leagueid>%d</leagueid>\n<gameid>0x%08x</gameid>\n<race>%s</race>\n<time>%u</time>\n",
                  int32_t(leagueId), gLastGameId, raceText ? raceText : "", ElapsedGameSeconds());
    // Append cuts at the buffer's end, so a small buffer loses the later pages but stays
    // terminated, and the result is still 1.
    for (uint32_t page = 0; page < kScorePages; ++page) {
        Append(resultText, resultSize, "\n  ");
        Append(resultText, resultSize, Element(page).c_str());
    }
    // The title comes from the map: it goes in as text, never as markup.
    const std::string title(CurrentMapTitle, strnlen(CurrentMapTitle, kMapTitleChars));
    std::snprintf(mapText, mapSize, "<map>%s</map>\n", EscapeElementText(title).c_str());
    return 1;
}

uint32_t FormatLeagueResult(char* mapText, uint32_t mapSize, char* resultText, uint32_t resultSize) {
    return FormatLeagueResultAt(std::time(nullptr), mapText, mapSize, resultText, resultSize);
}

uint32_t LastLeagueGameId() {
    // Zero until a first text has been formatted; a refused call leaves the earlier id in place.
    return gLastGameId;
}

void InstallScoreHooks() {
    ScoreHooks hooks;
    hooks.initScores = InitScores;
    hooks.formatLeagueResult = FormatLeagueResult;
    hooks.leagueGameId = LastLeagueGameId;
    SetScoreHooks(hooks);
}
