// The campaign step tables and the single-player campaign flow.
#include "glue/uiSingle.h"

#include "glue/PlayerProfiles.h"
#include "glue/credits.h"
#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "kavel/core/KStr.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the player's place in a single-player campaign and decides what comes after a mission or a
// movie. StartCampaign points CurrentCampaignStep at a row of a constant table; CampaignContinue
// later moves it to the next row, or to the row of the map named in NextScenarioName. The outcome
// is left in shared globals: AppMode, GlueScreenId, PendingCinematic and SinglePlayerStartPending.
// CurrentMission has to agree with the row in CurrentCampaignStep; when it doesn't,
// CurrentCampaignStepLookup searches the tables again by mission id. A custom game bypasses the
// tables and chains from map to map by file name.
const CampaignStep* CurrentCampaignStep = nullptr;
uint16_t CurrentMission = 0;
uint8_t ExpansionGame = 0;
uint32_t CustomGameMark = 0;
uint8_t CustomRacesSet = 0;

namespace {

constexpr uint32_t kNetProfileProblem = 88;
constexpr uint32_t kNetCustomContinueFailed = 106;

constexpr CampaignStep M(uint16_t mission, uint16_t history, uint8_t race, uint8_t hidden = 0) {
    return {history, mission, 0, race, hidden};
}
// A movie row carries the id of the mission row right after it or, before an end row, an id that
// is no mission of the same table. FindCampaignStep passes over movie rows, so such a closing id
// is never taken for a mission of this race.
constexpr CampaignStep Movie(uint16_t cinematic, uint16_t mission, uint16_t history, uint8_t race) {
    return {history, mission, cinematic, race, 0};
}
constexpr CampaignStep End(uint8_t race) {
    return {0, 0, 0, race, 0};
}

// Up to the end row, mission ids never fall from one row to the next in any of the tables, which
// lets a single number in the profile stand for the progress made. The end row has to stay last,
// because the walks over a table stop only at mission 0.
constexpr CampaignStep kBaseKril[] = {
    M(12, 32, 0),         M(13, 33, 0),         M(14, 34, 0), Movie(13, 15, 42, 0), M(15, 35, 0),
    M(16, 36, 0),         Movie(14, 17, 43, 0), M(17, 37, 0), M(18, 38, 0),         M(19, 39, 0),
    Movie(15, 20, 44, 0), M(20, 40, 0),         M(21, 41, 0), Movie(16, 22, 45, 0), End(0),
};
constexpr CampaignStep kBaseOrvani[] = {
    M(1, 1, 1),   M(2, 2, 1),   M(3, 3, 1),          Movie(6, 4, 12, 1),
    M(4, 4, 1),   M(5, 5, 1),   M(6, 6, 1),          Movie(7, 7, 13, 1),
    M(7, 7, 1),   M(8, 8, 1),   M(9, 9, 1),          Movie(8, 10, 14, 1),
    M(10, 10, 1), M(11, 11, 1), Movie(9, 12, 15, 1), End(1),
};
constexpr CampaignStep kBaseElthari[] = {
    M(22, 17, 2), M(23, 18, 2),         M(24, 19, 2), Movie(20, 25, 27, 2), M(25, 20, 2),
    M(26, 21, 2), Movie(21, 27, 28, 2), M(27, 22, 2), M(28, 23, 2),         Movie(22, 29, 29, 2),
    M(29, 24, 2), M(30, 25, 2),         M(31, 26, 2), Movie(23, 32, 30, 2), End(2),
};
constexpr CampaignStep kExpKril[] = {
    M(49, 74, 0),   M(50, 75, 0),   M(51, 76, 0),   M(52, 77, 0), M(53, 0, 0, 1),       M(54, 0, 0, 1),
    M(55, 0, 0, 1), M(56, 0, 0, 1), M(57, 0, 0, 1), M(58, 78, 0), M(59, 79, 0),         M(60, 80, 0),
    M(61, 81, 0),   M(62, 82, 0),   M(63, 0, 0, 1), M(64, 84, 0), Movie(27, 65, 85, 0), End(0),
};
constexpr CampaignStep kExpOrvani[] = {
    M(40, 65, 1), M(41, 66, 1), M(42, 67, 1), M(43, 68, 1),         M(44, 69, 1), M(45, 70, 1, 1),
    M(46, 71, 1), M(47, 72, 1), M(48, 73, 1), Movie(26, 49, 87, 1), End(1),
};
constexpr CampaignStep kExpElthari[] = {
    M(32, 57, 2), M(33, 58, 2), M(34, 59, 2), M(35, 60, 2),         M(36, 61, 2),
    M(37, 62, 2), M(38, 63, 2), M(39, 64, 2), Movie(25, 40, 86, 2), End(2),
};

constexpr const CampaignStep* kTables[2][kCampaignRaceCount] = {
    {kBaseKril, kBaseOrvani, kBaseElthari},
    {kExpKril, kExpOrvani, kExpElthari},
};

// The local player's profile; a missing one is created under the default
// name, and any other problem is reported once (never after a fatal error).
PlayerProfile LocalProfile() {
    PlayerProfile profile;
    if (LoadPlayerProfile(profile, LocalPlayerName))
        return profile;
    const bool created = LocalNameIsDefault() && CreateProfile(profile, LocalPlayerName);
    if (!created && !FatalNetErrorShown)
        ShowNetworkError(0, nullptr, nullptr, kNetProfileProblem);
    return profile;
}

// The reference points into the given profile, so the profile must outlive it, and a change is
// kept only once SaveProfile is called. A race past the last one uses the last race's word, just
// as CampaignStepTable does for the tables.
uint32_t& ProgressWord(PlayerProfile& profile, uint32_t race, bool expansion) {
    const uint32_t r = race < kCampaignRaceCount ? race : kCampaignRaceCount - 1;
    return expansion ? profile.expansionProgress[r] : profile.progress[r];
}

void StartMovie(const CampaignStep& step) {
    PendingCinematic = step.cinematic;
    // With the movie row's id here, CurrentCampaignStepLookup keeps the movie row after the movie,
    // and the row after it is the mission. A fresh search would find the mission row itself, and
    // the flow would then step past that mission unplayed.
    CurrentMission = step.mission;
    AppMode = kAppModeCampaignMovie;
}

uint32_t ReturnToSelection() {
    CurrentCampaignStep = nullptr;
    GlueScreenId = ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
    return 1;
}

uint32_t Epilogue() {
    AppMode = kAppModeEpilogue;
    CurrentCampaignStep = nullptr;
    return 1;
}

// What follows the end row of a table: the epilogue after the last
// campaign of the edition's story, else the campaign selection.
uint32_t AfterCampaign(const CampaignStep& end) {
    if (ExpansionGame)
        return end.race != 0 ? ReturnToSelection() : Epilogue();
    return end.race != 2 ? ReturnToSelection() : Epilogue();
}

uint32_t ContinueCustomScenario() {
    if (!NextScenarioName[0]) {
        GlueScreenId = ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
        return 1;
    }
    // A custom chain names its next map next to the current one: a plain
    // file name only, never a path.
    char name[sizeof NextScenarioName + 1] = {};
    KStrCopy(name, NextScenarioName, sizeof name);
    // Cleared before anything can fail, so a name that doesn't lead to a map isn't tried again
    // after the next game.
    NextScenarioName[0] = 0;
    // The later of the two separators ends the folder part, so paths with mixed slashes work. A
    // path without either leaves no folder to search, and the chain fails.
    const char* cut = std::max(std::strrchr(CurrentMapPath, '\\'), std::strrchr(CurrentMapPath, '/'));
    ScenarioInfo info;
    // The name ".." holds no separator but would still lead to the parent folder, so it needs a
    // test of its own.
    bool ok = cut && !std::strpbrk(name, "\\/:") && std::strcmp(name, "..") != 0;
    char path[kMapPathChars] = {};
    if (ok) {
        const size_t folder = size_t(cut - CurrentMapPath) + 1;
        // Strictly less, to leave room for the terminator: a folder part of 10 characters and a
        // name of 8 need 19 bytes.
        ok = folder + std::strlen(name) < sizeof path;
        if (ok) {
            std::memcpy(path, CurrentMapPath, folder);
            KStrAppend(path, name, sizeof path);
            ok = ReadScenarioHeader(path, &info, false) != 0;
        }
    }
    if (ok) {
        SinglePlayerStartPending = true;
        KStrCopy(SinglePlayerTemplate, kUseMapSettingsTemplate, sizeof SinglePlayerTemplate);
        AppMode = kAppModeStartMatch;
        return 1;
    }
    if (!FatalNetErrorShown)
        ShowNetworkError(0, nullptr, nullptr, kNetCustomContinueFailed);
    GlueScreenId = ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
    return 0;
}

} // namespace

const CampaignStep* CampaignStepTable(uint32_t expansion, uint32_t race) {
    return kTables[expansion ? 1 : 0][race < kCampaignRaceCount ? race : kCampaignRaceCount - 1];
}

const char* CampaignMapName(uint32_t mission) {
    const char* name = mission < kMapDataCount ? MapDataTexts[mission] : nullptr;
    return name ? name : "";
}

uint32_t ChooseGameMode() {
    const int32_t saved = DlgResult;
    const int32_t result = GluPopupGameMode();
    // Whatever the popup leaves in DlgResult is undone, so a dialog that is itself still open
    // keeps its own result.
    DlgResult = saved;
    if (result == kGameModeBase || result == kGameModeExpansion) {
        ExpansionGame = result == kGameModeExpansion ? 1 : 0;
        return 1;
    }
    return 0;
}

uint32_t StartCampaign(uint32_t race) {
    CustomRacesSet = 0;
    CustomGameMark = 0;
    PlayerProfile profile = LocalProfile();
    const CampaignStep* table = CampaignStepTable(ExpansionGame, race);
    uint32_t& progress = ProgressWord(profile, race, ExpansionGame != 0);
    const CampaignStep* step = GluPopupHistory(progress, table);
    if (!step)
        return 0;
    CurrentCampaignStep = step;
    // Replaying an earlier mission leaves the progress alone. With a word of 0, choosing mission
    // 12 stores 12; choosing 12 again later, with 15 stored, saves nothing.
    if (progress < step->mission) {
        progress = step->mission;
        SaveProfile(profile);
    }
    if (step->cinematic != 0) {
        // CampaignContinue prefers a named map to the next row, so a name left from an earlier
        // game would skip the mission this movie introduces.
        NextScenarioName[0] = 0;
        StartMovie(*step);
        return 1;
    }
    return StartCampaignMission(step->mission);
}

uint32_t StartCampaignMission(uint16_t mission) {
    CurrentMission = mission;
    CampaignMission = mission;
    ScenarioSettings.expansionGame = ExpansionGame != 0;
    ScenarioInfo info;
    if (!ReadScenarioHeader(CampaignMapName(mission), &info, true)) {
        // Only CampaignMission is taken back on failure; CurrentMission keeps the new id.
        CampaignMission = 0;
        return 0;
    }
    MultiplayerGame = false;
    KStrCopy(SinglePlayerTemplate, kUseMapSettingsTemplate, sizeof SinglePlayerTemplate);
    SinglePlayerStartPending = true;
    return 1;
}

// Null and the end row are accepted and ignored, so CampaignContinue can call this before it has
// looked at what kind of step it got.
void RecordCampaignProgress(const CampaignStep* step) {
    if (!step || step->mission == 0)
        return;
    PlayerProfile profile = LocalProfile();
    uint32_t& progress = ProgressWord(profile, step->race, ExpansionGame != 0);
    if (progress < step->mission) {
        progress = step->mission;
        SaveProfile(profile);
    }
}

uint32_t CampaignContinue(uint32_t won) {
    AppMode = kAppModeMenus;
    if (CustomGameMark) {
        // The result is dropped on purpose of the flow: even a failed chain has already chosen the
        // campaign selection screen, and returning 0 would make the callers replace it with the
        // main menu. Whether the game was won plays no part here.
        ContinueCustomScenario();
        return 1;
    }
    if (!won) {
        AppMode = kAppModeRestartMatch;
        return 1;
    }
    MissionFinaleText();
    // Has to run before the search by map file, which falls back on CurrentCampaignStep when the
    // name matches no mission; the lookup brings that pointer in line with CurrentMission first.
    const CampaignStep* current = CurrentCampaignStepLookup();
    if (!current || current->mission == 0)
        return 0;
    const CampaignStep* step = nullptr;
    if (NextScenarioName[0]) {
        step = FindCampaignStepByMapFile(NextScenarioName);
        NextScenarioName[0] = 0;
    } else {
        // There is always a next row, since the end row was turned away above. From mission 14
        // this gives the movie row (13, 15), and after that movie the row of mission 15.
        step = current + 1;
    }
    CurrentCampaignStep = step;
    RecordCampaignProgress(step);
    if (!step)
        return 0;
    if (step->mission == 0)
        return AfterCampaign(*step);
    if (step->cinematic != 0) {
        StartMovie(*step);
        return 1;
    }
    if (!StartCampaignMission(step->mission))
        return 0;
    GlueScreenId = kBriefingRoomScreens[step->race < kCampaignRaceCount ? step->race : 2];
    return 1;
}

// Each mission id has just one row without a movie across both editions, so the order of the
// search doesn't affect the result. Mission 32 also stands in a closing movie row of the base
// game, but is found only in the expansion.
const CampaignStep* FindCampaignStep(uint16_t mission, uint32_t expansion) {
    for (uint32_t race = 0; race < kCampaignRaceCount; ++race)
        for (const CampaignStep* s = CampaignStepTable(expansion, race); s->mission != 0; ++s)
            if (s->mission == mission && s->cinematic == 0)
                return s;
    return nullptr;
}

const CampaignStep* CurrentCampaignStepLookup() {
    if (CurrentCampaignStep && CurrentCampaignStep->mission == CurrentMission)
        return CurrentCampaignStep;
    const CampaignStep* step = FindCampaignStep(CurrentMission, 0);
    if (!step)
        step = FindCampaignStep(CurrentMission, 1);
    CurrentCampaignStep = step;
    return step;
}

const CampaignStep* FindCampaignStepByMapFile(const char* name) {
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot)
        return CurrentCampaignStep;
    // The length of 5 takes in the terminator, so only exactly ".kvm" means the base game; any
    // other extension selects the expansion.
    const uint32_t expansion = KStrCompareNoCaseN(dot, ".kvm", 5) == 0 ? 0 : 1;
    const uint32_t stem = uint32_t(dot - name);
    for (uint16_t mission = 0; mission < kCampaignMissionCount; ++mission) {
        // An unused id has an empty map name, which holds no backslash and is skipped. The
        // comparison ends before the dot, so the extension only decides the edition.
        const char* slash = std::strrchr(CampaignMapName(mission), '\\');
        if (!slash || KStrCompareNoCaseN(slash + 1, name, stem) != 0)
            continue;
        if (const CampaignStep* step = FindCampaignStep(mission, expansion))
            return step;
    }
    return CurrentCampaignStep;
}

// Turns text such as "4" or "4b" into a mission id. The number counts visible missions from
// firstNumber, without movies and hidden rows; a letter then steps on into the hidden rows that
// follow. In the expansion table of race 0, with firstNumber 1, "4" gives mission 52, "4b" gives
// 53 and "4f" gives 57.
uint32_t FindCampaignStepByNumber(const char* text, uint32_t race, uint32_t firstNumber, uint32_t expansion,
                                  uint16_t* mission) {
    if (!text || !mission)
        return 0;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    const long n = number - long(firstNumber);
    if (end == text || n < 0)
        return 0;
    const CampaignStep* s = CampaignStepTable(expansion, race);
    long counted = -1;
    for (; s->mission != 0; ++s)
        if (s->cinematic == 0 && !s->hidden && ++counted == n)
            break;
    if (s->mission == 0)
        return 0;
    if (std::isalpha(uint8_t(*end))) {
        const int32_t later = std::tolower(uint8_t(*end)) - 'a';
        // The letter 'a' takes no step and means the visible mission itself. Each further letter
        // must land on a hidden row: "4g" would reach mission 58, which is visible, so it is
        // refused.
        for (int32_t i = 0; i < later; ++i) {
            ++s;
            if (s->mission == 0 || !s->hidden)
                return 0;
        }
    }
    *mission = s->mission;
    return 1;
}

// ExpansionGame and CustomRacesSet keep their values.
void ForgetCampaign() {
    CurrentCampaignStep = nullptr;
    CurrentMission = 0;
    CampaignMission = 0;
    CustomGameMark = 0;
}

uint32_t CampaignAfterMatch(bool won) {
    // With neither a campaign mission nor a custom game, screen and mode stay as the caller left
    // them; only a failed continuation below sends the player to the main menu.
    if (CurrentMission == 0 && !CustomGameMark)
        return 0;
    if (CampaignContinue(won ? 1 : 0))
        return 1;
    GlueScreenId = kGlueMainMenu;
    AppMode = kAppModeMenus;
    return 0;
}

void CampaignContinueAfterMovie(uint32_t won) {
    // A mission that follows a movie goes through its briefing room in the menus.
    if (!CampaignContinue(won)) {
        AppMode = kAppModeMenus;
        GlueScreenId = kGlueMainMenu;
    }
}
