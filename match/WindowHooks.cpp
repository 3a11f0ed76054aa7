// The match's part of the main window's hooks.
#include "match/WindowHooks.h"

#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/TurnPipeline.h"
#include "objects/MatchShared.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "shell/window.h"

namespace {

bool IsMultiplayerGame() {
    return MultiplayerGame;
}

const char* NetworkString(uint32_t index) {
    return StringTableEntry(NetworkStringTable, index);
}

} // namespace

void StopMatchForQuit() {
    MatchRunning = false;
    NextAppMode = kAppModeQuit;
    // The current frame becomes the replay's end frame, since the match stops here. During
    // playback ReplayEndFrame already holds the end of the replay being watched, and writing the
    // current frame over it would cut that replay short.
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}

void InstallMatchWindowHooks() {
    ShellWindowHooks.stopMatch = StopMatchForQuit;
    ShellWindowHooks.multiplayerGame = IsMultiplayerGame;
    ShellWindowHooks.networkString = NetworkString;
}
