// The console's panels in the match's interface hooks.
#include "console/ConsoleInstall.h"

#include "console/ConsoleFrame.h"
#include "console/Leaderboard.h"
#include "console/MenuButtonPanel.h"
#include "console/MinimapPanel.h"
#include "console/Portrait.h"
#include "console/StatusData.h"
#include "ingame/InputMode.h"
#include "state/MatchHooks.h"

namespace {

void (*PreviousUpdateInterface)() = nullptr;

void UpdateInterfaceWithPanels() {
    CallHook(PreviousUpdateInterface);
    UpdatePortrait();
    RefreshStatusData();
}

} // namespace

void InitConsolePanels() {
    InitLeaderboard();
    InitPortrait();
    InitStatData();
    InitMinimap();
}

void DestroyConsolePanels() {
    DestroyMinimap();
    DestroyStatData();
    DestroyPortrait();
    DestroyLeaderboard();
}

void InstallConsolePanels() {
    MatchHooks hooks = MatchHooksInUse();
    if (hooks.updateInterface == UpdateInterfaceWithPanels)
        return;
    PreviousUpdateInterface = hooks.updateInterface;
    hooks.updateInterface = UpdateInterfaceWithPanels;
    SetMatchHooks(hooks);
    // The console frame builds the panels while its picture's pixels are
    // there, so that they take their backgrounds from it.
    ConsoleHooks console = ConsoleHooksInUse();
    console.createStatusPanel = InitConsolePanels;
    console.destroyStatusPanel = DestroyConsolePanels;
    SetConsoleHooks(console);
    InputModeHooks input = InputModeHooksInUse();
    input.toggleLeaderboard = ToggleLeaderboardRows;
    SetInputModeHooks(input);
    InstallMinimapPanel();
    InstallMenuButtonPanel();
}
