// The pause flag, the clock correction and the trigger pause.
#include "scenario/Pause.h"

#include "kavel/core/KHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

// Keeps the game's pause state and reaches the clock, the replay and the input through hooks.
// PauseGame and ResumeGame serve the general pause; the two trigger actions add TriggerPause on
// top and act only in single player. ResumeGame clears GamePaused but leaves TriggerPause set, so
// neither flag can stand for the other.
uint32_t GamePaused = 0;
uint8_t TriggerPause = 0;
uint32_t PauseTick = 0;

namespace {

PauseHooks gHooks;
// During a replay: whether the replay itself was paused when the game pause began.
bool gReplayWasPaused = false;

uint32_t Now() {
    // Without a tick hook both ends of a pause read 0, so its length is 0.
    return gHooks.tickCount ? gHooks.tickCount() : 0;
}

bool NoTriggerPauseFor(uint32_t player) {
    if (player >= 8)
        return true;
    const uint8_t type = PlayerSlots[player].type;
    return type == kSlotComputer || type == 3 || type == 4 || type == 7;
}

void ClearPause() {
    GamePaused = 0;
    if (ReplayPlayback && !gReplayWasPaused)
        KCallHook(gHooks, &PauseHooks::setReplayPaused, false);
}

} // namespace

PauseHooks SetPauseHooks(const PauseHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const PauseHooks& PauseHooksInUse() {
    return gHooks;
}

void PauseGame() {
    // A repeated pause keeps the first PauseTick and the saved replay state; asking the replay
    // again would find the pause made here.
    if (GamePaused)
        return;
    GamePaused = 1;
    KCallHook(gHooks, &PauseHooks::endSelectionDrag);
    PauseTick = Now();
    if (ReplayPlayback) {
        gReplayWasPaused = gHooks.isReplayPaused && gHooks.isReplayPaused();
        KCallHook(gHooks, &PauseHooks::setReplayPaused, true);
    }
}

uint32_t ResumeGame(bool correctClock) {
    if (!GamePaused)
        return 0;
    // The subtraction is unsigned, so the length stays right when the tick count wraps during the
    // pause.
    if (correctClock) {
        // Whole seconds only: a pause of 1.9 s takes off 1.
        const uint32_t seconds = (Now() - PauseTick) / 1000;
        KCallHook(gHooks, &PauseHooks::takeOffGameSeconds, seconds);
    }
    ClearPause();
    return 1;
}

bool IsGamePaused() {
    return GamePaused != 0;
}

bool IsGamePausedLocally() {
    return GamePaused != 0 && !MultiplayerGame;
}

uint32_t ActPauseGame(TACTION&) {
    if (MultiplayerGame || TriggerPause || NoTriggerPauseFor(TriggerPlayer) ||
        (CurrentTrigger && (CurrentTrigger->executionFlags & kTriggerSkipped)))
        return 1;
    KCallHook(gHooks, &PauseHooks::installPauseInput, true);
    PauseGame();
    if (CurrentTrigger)
        CurrentTrigger->executionFlags |= kTriggerPausedGame;
    TriggerPause = 1;
    return 1;
}

uint32_t ActUnpauseGame(TACTION&) {
    if (MultiplayerGame || !TriggerPause || NoTriggerPauseFor(TriggerPlayer))
        return 1;
    if (CurrentTrigger)
        CurrentTrigger->executionFlags &= ~kTriggerPausedGame;
    TriggerPause = 0;
    // ResumeGame may already have ended the pause, and ClearPause is then skipped. Ending it here
    // takes no seconds off the game clock.
    if (GamePaused)
        ClearPause();
    KCallHook(gHooks, &PauseHooks::installPauseInput, false);
    return 1;
}
