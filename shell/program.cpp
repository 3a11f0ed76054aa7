// The mode loop: start-up in its fixed order, then the outer loop of the
// program, and the shutdown through the exit list.
#include "shell/program.h"

#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KReg.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/errlog.h"
#include "shell/gds/vidinimo.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "shell/window.h"

#include <atomic>
#include <cstdlib>

uint32_t MainThreadId = 0;
uint32_t RestartRequested = 0;
uint32_t PendingCinematic = kCinematicNone;
namespace {
ModeLoopHooks gModeHooks = {};
} // namespace

const ModeLoopHooks& ShellModeHooksInUse() {
    return gModeHooks;
}

ModeLoopHooks SetShellModeHooks(const ModeLoopHooks& hooks) {
    return KReplaceHooks(gModeHooks, hooks);
}

namespace {

constexpr int32_t kStartCursorX = 320;
constexpr int32_t kStartCursorY = 240;

// The main window as other threads may read it, and a close asked for
// before it existed.
std::atomic<host::WindowHandle> gCloseTarget{0};
std::atomic<bool> gCloseWaiting{false};
// A close being posted from another thread, and the program ending: the end
// waits for a post in flight, so that the message queue is not torn down
// under it.
std::atomic<int32_t> gClosesInFlight{0};
std::atomic<bool> gEnding{false};
constexpr uint32_t kInFlightWaitMs = 1000;

void Play(uint32_t id) {
    if (gModeHooks.playCinematic)
        gModeHooks.playCinematic(id);
}

bool InstallHoldsExpansionCampaign() {
    return InstallArchive && DataFileExists("rez\\gluexpcmpgn.bin", InstallArchive);
}

// The intro plays once: its option bit is cleared and saved at exit.
void PlayFirstRunMovies() {
    if (InstallHoldsExpansionCampaign()) {
        if (OptionFlags & OPTION_INTRO_EXPANSION) {
            OptionFlags &= ~uint32_t(OPTION_INTRO_EXPANSION);
            Play(kCinematicLogo);
            Play(kCinematicExpansionOpening);
        }
        return;
    }
    if (OptionFlags & OPTION_INTRO) {
        OptionFlags &= ~uint32_t(OPTION_INTRO);
        Play(kCinematicLogo);
        Play(kCinematicOpening);
    }
}

void LoadCpuThrottle() {
    if (gModeHooks.saveCpuThrottle)
        RegisterExitCallback(gModeHooks.saveCpuThrottle);
    uint32_t value = 0;
    if (KRegLoadValue(kOptionsKey, "CPUThrottle", 0, &value))
        CpuThrottle = value ? 1 : 0;
}

void RunMenus() {
    if (gModeHooks.glueDispatcher) {
        gModeHooks.glueDispatcher();
        return;
    }
    AppMode = kAppModeQuit; // nothing to show: the program ends
}

[[noreturn]] void EndProgram() {
    gEnding = true;
    for (uint32_t waited = 0; gClosesInFlight.load() != 0 && waited < kInFlightWaitMs; ++waited)
        host::Sleep(1);
    RunExitCallbacks(0);
    ErrorLogFlush(true);
    std::exit(0);
}

// A stop request that came while a message box waited for a user: the box's
// caller ends the program here, with the settings saved as at any end. A
// fatal error's box ends as its OK button would. The box's own thread is
// still inside the display library, so the process ends without running the
// static destructors.
void EndProgramDuringMessageBox() {
    if (FatalErrorRaised())
        ExitApplication();
    gEnding = true;
    RunExitCallbacks(0);
    ErrorLogFlush(true);
    host::ExitProcess(0);
}

// Test hook: runs between the two steps of a close request.
void (*gCloseRequestProbe)() = nullptr;

} // namespace

// The request is noted first and the window read after; the mode loop
// stores the window first and takes the note after (AttachCloseTarget).
// Whichever of the two comes second sees the other's step, so a request made
// while the window is being attached is never lost; the note is taken by
// exactly one of them.
void RequestProgramClose() {
    ++gClosesInFlight;
    if (!gEnding) {
        if (host::MessageBoxIsUp())
            host::StopMessageBoxes();
        gCloseWaiting = true;
        if (gCloseRequestProbe)
            gCloseRequestProbe();
        if (const host::WindowHandle window = gCloseTarget.load(); window && gCloseWaiting.exchange(false))
            host::PostMessage(window, host::kWmClose, 0, 0);
    }
    --gClosesInFlight;
}

void AttachCloseTarget(host::WindowHandle window) {
    gCloseTarget = window;
    if (window && gCloseWaiting.exchange(false))
        host::PostMessage(window, host::kWmClose, 0, 0);
}

void SetCloseRequestProbeForTesting(void (*probe)()) {
    gCloseRequestProbe = probe;
}

void CenterWindow(host::WindowHandle window) {
    host::Rect rect = {};
    if (!host::GetWindowRect(window, rect))
        return;
    int32_t screenWidth = 0, screenHeight = 0;
    uint32_t bits = 0;
    host::VideoGetDesktopMode(screenWidth, screenHeight, bits);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    host::MoveWindow(window, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height);
}

void RunGameSession() {
    const bool ok = gModeHooks.startMatch && gModeHooks.startMatch();
    if (gModeHooks.recordSessionSettings)
        gModeHooks.recordSessionSettings();
    if (!ok) {
        if (gModeHooks.endMatch)
            gModeHooks.endMatch(0);
        AppMode = kAppModeMenus;
        return;
    }
    const uint16_t next = gModeHooks.runMatch ? gModeHooks.runMatch() : uint16_t(kAppModeMenus);
    if (gModeHooks.endMatch)
        gModeHooks.endMatch(next);
    AppMode = next;
}

bool RunModeStep() {
    switch (AppMode) {
        case kAppModeOpening:
            Play(kCinematicLogo);
            if (AppMode == kAppModeOpening)
                Play(InstallHoldsExpansionCampaign() ? kCinematicExpansionOpening : kCinematicOpening);
            if (AppMode == kAppModeOpening)
                AppMode = kAppModeMenus;
            return true;
        case kAppModeStartMatch:
            AppMode = kAppModeInMatch;
            return true;
        case kAppModeInMatch:
            RunGameSession();
            return true;
        case kAppModeMenus:
        case kAppModeScoreWin:
        case kAppModeScoreLoss:
            RunMenus();
            return true;
        case kAppModeRestartMatch:
            RestartRequested = 1;
            AppMode = kAppModeInMatch;
            return true;
        case kAppModeCredits:
            if (gModeHooks.runCredits)
                gModeHooks.runCredits();
            if (AppMode == kAppModeCredits) {
                AppMode = kAppModeMenus;
                GlueScreenId = 0;
            }
            return true;
        case kAppModeEpilogue:
            if (gModeHooks.runEpilogue)
                gModeHooks.runEpilogue();
            if (AppMode == kAppModeEpilogue) {
                AppMode = kAppModeMenus;
                GlueScreenId = 0;
            }
            return true;
        case kAppModeCampaignMovie:
            if (gModeHooks.playCampaignCinematic)
                gModeHooks.playCampaignCinematic(PendingCinematic);
            PendingCinematic = kCinematicNone;
            if (AppMode == kAppModeCampaignMovie && gModeHooks.campaignContinue)
                gModeHooks.campaignContinue(1);
            return true;
        default: // 2, and 11 and above
            return false;
    }
}

void ModeLoop() {
    MainThreadId = host::CurrentThreadId();
    host::SetMessageBoxStopHandler(EndProgramDuringMessageBox);
    AppMode = kAppModeMenus;
    InitApplication();
    ResetInputProcs(0);
    CreateMainWindow();
    AttachCloseTarget(MainWindow);
    InitVideoAndSound();
    LoadCpuThrottle();
    SetMousePos(kStartCursorX, kStartCursorY);
    MouseX = kStartCursorX;
    MouseY = kStartCursorY;
    PlayFirstRunMovies();
    if (gModeHooks.showTitleScreen)
        gModeHooks.showTitleScreen();
    if (gModeHooks.loadImageData)
        gModeHooks.loadImageData();
    if (gModeHooks.freeImageData)
        RegisterExitCallback(gModeHooks.freeImageData);
    if (AppMode != kAppModeMenus && TitleDialog) {
        DlgClose(TitleDialog);
        TitleDialog = nullptr;
    }
    for (;;) {
        SetCursorKind(kCursorBusy);
        RefreshScreen();
        if (!ExpansionInstalled)
            ExpansionActive = 0;
        if (!RunModeStep())
            EndProgram();
    }
}

void ResetModeLoopForTesting() {
    gModeHooks = {};
    TitleDialog = nullptr;
    RestartRequested = 0;
    PendingCinematic = kCinematicNone;
    gCloseTarget = 0;
    gCloseWaiting = false;
    gEnding = false;
    gCloseRequestProbe = nullptr;
}
