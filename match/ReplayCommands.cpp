// The replay chat commands over the trigger leaderboard's set-up record.
#include "match/ReplayCommands.h"

#include "scenario/PlayerTallies.h"

#include <cstring>

namespace {

// Turns a typed line into a change of the leaderboard. ParseReplayCommand strips the prefix, finds
// the command word in a table and passes the remaining text to its handler. The handlers rewrite
// the shared LeaderboardSetup record and then call LeaderboardRanking. A handler's answer is
// returned unchanged, so an unknown statistic gives 0 just like a line that is no replay command.
constexpr char kPrefix[] = "/replay ";
// The array's size includes the terminating zero, hence the subtraction: 8 characters are
// compared, the trailing space among them.
constexpr uint32_t kPrefixLength = sizeof kPrefix - 1;

struct ReplayCommand {
    char name[12];
    uint32_t (*handler)(const char* argument);
};
constexpr ReplayCommand kReplayCommands[] = {{"show", ReplayCmdShow}, {"hide", ReplayCmdHide}};

// Leaderboard kinds of the set-up record, and their parameters.
enum : uint8_t { kBoardResources = 19, kBoardKills = 20, kBoardScore = 21 };
enum : uint16_t { kOre = 0, kGas = 1, kOreAndGas = 2 };
enum : uint16_t { kScoreTotal = 0, kScoreUnits = 1, kScoreBuildings = 2, kScoreKills = 4, kScoreRazings = 5 };
enum : uint16_t { kScoreKillsAndRazings = 6, kScoreCustom = 7 };

struct Statistic {
    const char* name;
    uint8_t kind;
    uint16_t parameter;
};
constexpr Statistic kStatistics[] = {
    {"kills", kBoardKills, kUnitAny},
    {"razings", kBoardKills, kUnitBuildings},
    {"slaughter", kBoardScore, kScoreKillsAndRazings},
    {"resources", kBoardResources, kOreAndGas},
    {"minerals", kBoardResources, kOre},
    {"gas", kBoardResources, kGas},
    {"score", kBoardScore, kScoreTotal},
    {"score units", kBoardScore, kScoreUnits},
    {"score buildings", kBoardScore, kScoreBuildings},
    {"score kills", kBoardScore, kScoreKills},
    {"score razings", kBoardScore, kScoreRazings},
    {"score user", kBoardScore, kScoreCustom},
};

} // namespace

uint32_t ReplayCmdShow(const char* argument) {
    for (const Statistic& s : kStatistics)
        if (std::strcmp(argument, s.name) == 0) {
            // Clearing first keeps fields set for an earlier leaderboard from leaking into this
            // one.
            LeaderboardSetup = {};
            LeaderboardSetup.kind = s.kind;
            LeaderboardSetup.parameter = s.parameter;
            LeaderboardRanking();
            return 1;
        }
    return 0;
}

uint32_t ReplayCmdHide(const char*) {
    LeaderboardSetup = {};
    LeaderboardRanking();
    return 1;
}

uint32_t ParseReplayCommand(const char* text) {
    if (!text || std::strncmp(text, kPrefix, kPrefixLength) != 0)
        return 0;
    const char* rest = text + kPrefixLength;
    for (const ReplayCommand& command : kReplayCommands) {
        const size_t length = std::strlen(command.name);
        if (std::strncmp(rest, command.name, length) != 0)
            continue;
        // The word must end here: "show kills" leaves a space and passes on "kills", while "shown"
        // leaves an n and is refused. A bare "show" passes an empty argument, which matches no
        // statistic and gives 0.
        const char after = rest[length];
        if (after != 0 && after != ' ')
            return 0; // no later command is tried
        return command.handler(after == 0 ? rest + length : rest + length + 1);
    }
    return 0;
}
