// The console's panels in the match's interface hooks.
#include "console/ConsoleInstall.h"

#include "console/MinimapPanel.h"
#include "console/Portrait.h"
#include "console/StatusData.h"
#include "host/HostThread.h"
#include "state/MatchHooks.h"

namespace {

// What the panels chain onto in the match's hooks.
void (*PreviousAfterWarmUp)() = nullptr;
void (*PreviousEndMatchInterface)() = nullptr;
void (*PreviousUpdateInterface)() = nullptr;

void AfterWarmUpWithPanels() {
    CallHook(PreviousAfterWarmUp);
    InitConsolePanels();
}

void EndMatchInterfaceWithPanels() {
    DestroyConsolePanels();
    CallHook(PreviousEndMatchInterface);
}

void UpdateInterfaceWithPanels() {
    CallHook(PreviousUpdateInterface);
    UpdatePortrait(host::GetTickCount());
    RefreshStatusData();
}

} // namespace

void InitConsolePanels() {
    InitPortrait();
    InitStatData();
    InitMinimap();
}

void DestroyConsolePanels() {
    DestroyMinimap();
    DestroyStatData();
}

void InstallConsolePanels() {
    MatchHooks hooks = MatchHooksInUse();
    if (hooks.afterWarmUp == AfterWarmUpWithPanels)
        return;
    PreviousAfterWarmUp = hooks.afterWarmUp;
    PreviousEndMatchInterface = hooks.endMatchInterface;
    PreviousUpdateInterface = hooks.updateInterface;
    hooks.afterWarmUp = AfterWarmUpWithPanels;
    hooks.endMatchInterface = EndMatchInterfaceWithPanels;
    hooks.updateInterface = UpdateInterfaceWithPanels;
    SetMatchHooks(hooks);
    InstallMinimapPanel();
}
