// The match's answers to the main window: quitting during a match stops it
// for the mode loop and marks the replay's end, but not while a replay plays.
#include "ingame/WindowHooks.h"
#include "kavel/core/KHooks.h"
#include "match/GameLoop.h"
#include "match/TurnPipeline.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchWindowHooks, QuittingDuringAMatchStopsItAndMarksTheReplaysEnd) {
    InstallMatchWindowHooks();
    struct Case {
        bool replay;
        uint32_t expectedEnd;
    };
    constexpr Case kCases[] = {{false, 1234}, {true, 77}};
    for (const Case& c : kCases) {
        AppMode = kAppModeInMatch;
        MatchRunning = true;
        NextAppMode = 4;
        FrameCount = 1234;
        ReplayEndFrame = 77;
        ReplayPlayback = c.replay;
        RequestQuit();
        EXPECT_FALSE(MatchRunning);
        EXPECT_EQ(NextAppMode, kAppModeQuit);
        EXPECT_EQ(AppMode, kAppModeInMatch) << "the match's end sets the mode";
        EXPECT_EQ(ReplayEndFrame, c.expectedEnd) << c.replay;
    }
    ReplayPlayback = false;
    AppMode = kAppModeMenus;
    GlueScreenId = 0;
    SetShellWindowHooks({});
}

TEST(MatchWindowHooks, NetworkStringsComeFromTheLoadedTable) {
    const KScopedHooks<WindowHooks> kept(SetShellWindowHooks, ShellWindowHooksInUse());
    InstallMatchWindowHooks();
    EXPECT_EQ(ShellWindowHooksInUse().networkString(110), nullptr) << "no table loaded";
}

} // namespace
