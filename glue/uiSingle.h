// The single-player campaign flow: the campaign step tables (for each
// edition and race the missions and movies of its campaign in order), the
// start of a race's campaign, the start of a campaign mission as a
// one-player game, and what follows a mission or a movie (the next
// mission, a movie, the epilogue or the campaign selection).
#pragma once
#include <cstdint>

// One step of a campaign: a mission, or a movie that plays before the
// mission of the same id. A mission of 0 ends the table; its race decides
// what follows the campaign.
struct CampaignStep {
    uint16_t historyName; // string of "rez\\gluHist.tbl" the history popup lists it by; 0: never
    uint16_t mission;     // 1..65; 0 ends the table
    uint16_t cinematic;   // 0 for a mission; else the movie that plays first
    uint8_t race;         // 0 Kril, 1 Orvani, 2 Elthari
    uint8_t hidden;       // not counted by FindCampaignStepByNumber
};

constexpr uint32_t kCampaignRaceCount = 3;
constexpr uint32_t kCampaignMissionCount = 65; // ids 0..64 have map names
// The briefing rooms' screens by race (Kril, Orvani, Elthari).
constexpr uint32_t kBriefingRoomScreens[kCampaignRaceCount] = {8, 7, 9};

extern const CampaignStep* CurrentCampaignStep;
extern uint16_t CurrentMission;
// The active game is an expansion game (the game-mode choice sets it).
extern uint8_t ExpansionGame;
// The current single-player game was made from the map list, not the campaign.
extern uint32_t CustomGameMark;
extern uint8_t CustomRacesSet;

// The step table of an edition (0 base game, 1 expansion) and race.
const CampaignStep* CampaignStepTable(uint32_t expansion, uint32_t race);
// The scenario of a mission id in the game's archives ("" past the table).
const char* CampaignMapName(uint32_t mission);

// The player picks the edition in the game-mode popup: 1 when chosen
// (ExpansionGame is set), 0 when cancelled.
uint32_t ChooseGameMode();
// Begins the race's campaign of the active edition: the history popup picks
// the step among those reached; nonzero when it began.
uint32_t StartCampaign(uint32_t race);
// Prepares the one-player game of a campaign mission; nonzero on success.
uint32_t StartCampaignMission(uint16_t mission);
// After a mission (won or lost) or a movie: nonzero normally, 0 when there
// is no continuation (the caller returns to the main menu).
uint32_t CampaignContinue(uint32_t won);
// Raises the local profile's progress to the step's mission.
void RecordCampaignProgress(const CampaignStep* step);

const CampaignStep* FindCampaignStep(uint16_t mission, uint32_t expansion);
const CampaignStep* CurrentCampaignStepLookup();
const CampaignStep* FindCampaignStepByMapFile(const char* name);
uint32_t FindCampaignStepByNumber(const char* text, uint32_t race, uint32_t firstNumber, uint32_t expansion,
                                  uint16_t* mission);

// The campaign state is forgotten (a game that is not a campaign mission starts).
void ForgetCampaign();
// The score screen's Continue in single player: after a campaign mission
// the flow continues (won or lost); 1 when it did, 0 otherwise.
uint32_t CampaignAfterMatch(bool won);
// The mode loop's entry after a campaign movie: CampaignContinue (1); a
// flow without continuation returns to the main menu.
void CampaignContinueAfterMovie(uint32_t won);
