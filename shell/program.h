// The program's spine: the mode loop that starts everything up in order and
// then runs, pass after pass, what the mode word asks for (menus, a match,
// movies, credits, quitting), and one match session. The game above the
// shell plugs in through hooks, so that the shell depends on nothing above it.
#pragma once
#include "host/HostWindow.h"
#include "shell/appaddex.h"
#include "shell/cinematic.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern uint32_t MainThreadId;
// The title dialog while it is shown (kept by the title screen's module).
extern _CTRL* TitleDialog;
// Read and cleared by the match start.
extern uint32_t RestartRequested;
// The cinematic of AppMode 10; 28 means none.
extern uint32_t PendingCinematic;

// What the mode loop asks of the game; each may be null (the step is then
// skipped; a missing glue dispatcher leaves the menus at once for quitting).
struct ModeLoopHooks {
    void (*playCinematic)(uint32_t id);
    void (*showTitleScreen)();
    void (*loadImageData)();
    ExitCallback freeImageData;
    ExitCallback saveCpuThrottle;
    void (*glueDispatcher)();
    void (*runCredits)();
    void (*runEpilogue)();
    void (*playCampaignCinematic)(uint32_t id);
    void (*campaignContinue)(uint32_t step);
    // A match: set-up (with the game random generator enabled), the
    // settings kept for the replay once it has started, its run (returns the
    // next AppMode) and its end.
    bool (*startMatch)();
    void (*recordSessionSettings)();
    uint16_t (*runMatch)();
    void (*endMatch)(uint16_t nextMode);
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const ModeLoopHooks& ShellModeHooksInUse();
ModeLoopHooks SetShellModeHooks(const ModeLoopHooks& hooks);

// Start-up, then the loop; ends the process (code 0 for AppMode 2 and
// values of 11 and more).
[[noreturn]] void ModeLoop();
// One pass of the loop's action for the current AppMode; false when the
// program must end.
bool RunModeStep();
// One match for AppMode 3.
void RunGameSession();
// Centres a window on the screen without changing its size.
void CenterWindow(host::WindowHandle window);
// Asks the program to end as a close of its main window does; safe from
// any thread (the stop signals' watcher calls it). Before the window exists
// the request waits until it is created. While a message box waits for a
// user the request ends the program at once, with the settings saved.
void RequestProgramClose();
// The mode loop names its main window as the target of close requests once
// the window exists, and posts a request that came before.
void AttachCloseTarget(host::WindowHandle window);
// Tests: a function run inside RequestProgramClose between noting the
// request and reading the window, to force an order of the two threads.
void SetCloseRequestProbeForTesting(void (*probe)());

// Tests: forget the loop's state and hooks.
void ResetModeLoopForTesting();
