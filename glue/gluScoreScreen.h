// The score screen ("rez\\gluScore.bin"), shown after every match: the
// outcome, the game time and the score table on four pages chosen by tabs,
// the numbers counting up on the dialog's timer over bars that measure each
// value against the largest of its column, and the button that keeps the
// match's replay under a name. Continue goes on with the campaign, or back
// to the main menu (or the multiplayer screens).
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <string>

// Control ids of the screen.
enum : int16_t {
    kScoreBackgroundId = 1,
    kScoreTitleId = 2,
    kScoreFirstTabId = 3, // tabs 3..6 show pages 0..3
    kScoreContinueId = 7,
    kScoreTimeId = 9,
    kScoreColumnTitleId = 10, // 10..12
    kScoreFirstRowId = 13,    // six controls per row
    kScoreSaveReplayId = 61,
};
constexpr uint16_t kScoreCountTimer = 34;
constexpr uint32_t kScoreVariantCount = 6;

// The screen's variant: 1 after a replay playback, else race x 2 + victory
// (race 0 Kril, 1 Orvani, 2 Elthari; another race counts as 0).
uint32_t ScoreVariant(bool replay, uint8_t race, bool victory);
// The variant's picture folder ("glue\\scoreRv\\" and the others).
const char* ScoreFolder(uint32_t variant);
struct ScoreEntry;
// Colour slot k of an entry: the colours its group's player (a player or a
// team's leader) was drawn in during the match; a group past the eight
// players is its own slot.
uint32_t ScoreColourSlot(const ScoreEntry& entry);
// The frames of colour slot k in "iScore.grp": the bar (6k + 6) and its
// track (6k + 9); false when the file has too few frames for them.
bool ScoreColourFrames(uint32_t k, uint32_t frameCount, uint8_t& bar, uint8_t& track);
// The game time in seconds: the elapsed game time, or after a playback its
// frames times the frame time of its game speed.
uint32_t ScoreGameSeconds(bool replay, uint32_t frames, uint32_t speed, uint32_t elapsedSeconds);
// The game time as the screen shows it: "h:mm:ss" from an hour, else "mm:ss".
std::string ScoreTimeText(uint32_t seconds);
// Whether the save-replay button is enabled: the match recorded a replay and
// was neither a playback nor a campaign mission.
bool ScoreSaveReplayAllowed();

// Loads the variant's "iScore.grp" and colour slots (fatal when missing).
void LoadScoreVariant(uint32_t variant);
void FreeScoreVariant();
// The loaded "iScore.grp"'s frame count (0 when none is loaded).
uint32_t ScoreGrpFrameCount();
// The page shown (0..3).
uint32_t ScorePageShown();
// The victory flag the screen shows.
bool ScoreVictoryShown();

// The dialog's handler.
uint32_t ScoreScreenProc(_CTRL* dialog, _EVENT* event);
// Shows a page as its tab would: the column titles, the rows filled, sorted
// and laid out, the count-up started.
void ScoreShowPage(_CTRL* dialog, uint32_t page);
// One count-up tick of the shown rows (the timer's work); true when done,
// which stops the timer.
bool ScoreScreenTick(_CTRL* dialog);
// The results, the victory flag and the variant of the match that ended.
void PrepareScoreScreen();
// Runs the screen after a match (screens 14..19) and chooses the next one.
void RunScoreScreen();
