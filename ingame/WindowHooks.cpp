// The match's part of the main window's hooks.
#include "ingame/WindowHooks.h"

#include "ingame/InputMode.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/TurnPipeline.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"

namespace {

bool IsMultiplayerGame() {
    return MultiplayerGame;
}

// A lost mouse capture in a match: the game screen's handlers come back.
void RestoreGameScreenInput(uintptr_t) {
    SetDefaultInputMode();
}

const char* NetworkString(uint32_t index) {
    return StringTableEntry(NetworkStringTable, index);
}

} // namespace

void StopMatchForQuit() {
    MatchRunning = false;
    NextAppMode = kAppModeQuit;
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}

void InstallMatchWindowHooks() {
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.stopMatch = StopMatchForQuit;
    windowHooks.multiplayerGame = IsMultiplayerGame;
    windowHooks.networkString = NetworkString;
    windowHooks.setDefaultInputMode = RestoreGameScreenInput;
    SetShellWindowHooks(windowHooks);
}
