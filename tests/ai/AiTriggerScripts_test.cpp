// Trigger actions 15 and 16 start the computer players' scripts through the
// hook the computer players install: allowed ids only, found in either
// script file, with no area or with the location's rectangle.
#include "ai/AiTriggerScripts.h"

#include "AiFixture.h"
#include "ai/AiFrame.h"
#include "ai/AiHooks.h"
#include "ai/AiOpcodes.h"
#include "ai/AiScripts.h"
#include "kavel/core/KHooks.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/Triggers.h"
#include "state/MatchHooks.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>

namespace {

// Drives both script-starting trigger actions against a pool of script threads, then calls the
// starter directly with ids that must be refused or accepted. After a start it checks the number
// of active threads and what the first one holds. The two script ids share one body, so the
// outcomes turn on the id, the area and the slot type. The hooks and map size are global, so they
// are saved first and put back last.
TEST(AiTriggerScripts, TheActionsStartAllowedScriptsWithOrWithoutTheLocation) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" A\nscript \"RMCu\" A\nA: end\n"));
    // Static so that the captureless lambda below can read it; a later change alters the slot type
    // reported for every player.
    static uint8_t slotType = 1;
    AiHooks ai;
    ai.playerSlotType = [](uint8_t) { return slotType; };
    KScopedHooks<AiHooks> scoped(SetAiHooks, ai);
    const TriggerHooks previousTriggers = TriggerHooksInUse();
    const MatchHooks previousMatch = MatchHooksInUse();
    InstallAiMatchHooks();
    ASSERT_NE(TriggerHooksInUse().runAiScript, nullptr) << "installed with the computer players' entries";
    const uint32_t width = MapPixelWidth, height = MapPixelHeight;
    MapPixelWidth = MapPixelHeight = 2048;
    Locations[0] = TLOCATION{96, 160, 224, 288};
    InitAiScriptThreadPool();
    TriggerPlayer = 3;

    TACTION run;
    run.operand = AiScriptId("RMCu");
    EXPECT_EQ(ActRunAiScript(run), 1u);
    ASSERT_EQ(ActiveAiThreadCount(), 1u);
    EXPECT_EQ(FirstActiveAiThread()->player, 3u);
    EXPECT_EQ(FirstActiveAiThread()->area.right, 0) << "no area";

    // Location numbers count from 1, so this picks Locations[0].
    run.location = 1;
    EXPECT_EQ(ActRunAiScriptAt(run), 1u);
    ASSERT_EQ(ActiveAiThreadCount(), 2u);
    // The newest thread comes first, so this reads the second start, not the one without an area.
    const AiArea& area = FirstActiveAiThread()->area;
    EXPECT_EQ(area.left, 96);
    EXPECT_EQ(area.top, 160);
    EXPECT_EQ(area.right, 224);
    EXPECT_EQ(area.bottom, 288);

    slotType = 2; // a person's slot may run only the scripts any player may
    EXPECT_FALSE(StartTriggerAiScript(3, AiScriptId("RMCu"), nullptr));
    EXPECT_TRUE(StartTriggerAiScript(3, AiScriptId("EnBk"), nullptr));
    EXPECT_FALSE(StartTriggerAiScript(3, AiScriptId("Nope"), nullptr)) << "no script has the id";
    // Two threads from the actions plus the EnBk one; the refused starts add none.
    EXPECT_EQ(ActiveAiThreadCount(), 3u);
    slotType = 1;

    InitAiScriptThreadPool();
    MapPixelWidth = width;
    MapPixelHeight = height;
    SetMatchHooks(previousMatch);
    SetTriggerHooks(previousTriggers);
}

} // namespace
