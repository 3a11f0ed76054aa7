// The install's melee scripts run by computer players through the AI frame:
// the same frames give the same threads and draws on every run. Without a
// match no player owns a unit, so no town is founded and each melee script
// ends at its first opcode (the towns' own tests play them in a match).
#include "AiFixture.h"
#include "ai/AiFrame.h"
#include "ai/AiMelee.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "state/GameRandom.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>

namespace {

// Game clock in seconds handed to the scripts through the elapsedGameTime hook. RunMelee derives
// it from the frame number, so real time never affects a run.
uint32_t gSeconds = 0;
uint32_t gStandIns = 0;

AiHooks MatchHooksForTest() {
    AiHooks h;
    h.playerSlotType = [](uint8_t player) { return uint8_t(player < 3 ? 1 : 2); };
    h.elapsedGameTime = [] { return gSeconds; };
    h.standIn = [](AiScriptThread&, AiOp, const AiOperands&) { ++gStandIns; };
    return h;
}

// Folds the four bytes of value into the hash, lowest first, in FNV-1a fashion: xor the byte, then
// multiply by the prime.
uint32_t Mix(uint32_t hash, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 16777619u;
    return hash;
}

// Threads are hashed in list order, so a changed order shows up as well as a changed field. With
// no active thread, only the random seed counts.
uint32_t FrameHash() {
    uint32_t hash = Mix(2166136261u, GameRandomSeed);
    for (const AiScriptThread* t = FirstActiveAiThread(); t; t = t->next)
        for (uint32_t v : {t->codeOffset, t->wait, t->player, t->flags, t->town})
            hash = Mix(hash, v);
    return hash;
}

std::vector<uint32_t> RunMelee(bool expansion, uint32_t frames) {
    KScopedHooks<AiHooks> hooks(SetAiHooks, MatchHooksForTest());
    gSeconds = 0;
    gStandIns = 0;
    std::string error;
    EXPECT_TRUE(SetAiScriptImages(AssembleOrFail(tools::DatakitAiScriptText(false), false),
                                  AssembleOrFail(tools::DatakitAiScriptText(true), true), error))
        << error;
    // State that outlives a run is reset before the scripts start; otherwise the second run would
    // begin from what the first left behind.
    ResetUnitPool();
    InitAiTowns();
    ResetAiFrameCounters();
    AiScriptReturnSlot = 0;
    ResetGameRandom(0x5EED);
    // The player number doubles as the race, so races 0 to 2 each get a thread, at x 100, 500 and
    // 900.
    for (uint8_t player = 0; player < 3; ++player)
        EXPECT_NE(StartMeleeAiScript(player, player, 100 + 400 * player, 200, expansion), nullptr);
    std::vector<uint32_t> hashes;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        // At 42 ms a frame, integer division keeps frame 23 (966) at second 0 and moves frame 24
        // (1008) to second 1.
        gSeconds = frame * 42 / 1000;
        ScopedGameRandom random;
        AiFrame();
        hashes.push_back(FrameHash());
    }
    return hashes;
}

TEST(AiMatch, MeleeScriptsOfPlayersWithoutUnitsEndAtTheirTownTheSameWayTwice) {
    for (bool expansion : {false, true}) {
        const std::vector<uint32_t> first = RunMelee(expansion, 2000);
        // Checked before the second run, which sets the counter back to zero.
        EXPECT_EQ(gStandIns, 0u) << "no script got past founding its town";
        EXPECT_EQ(ActiveAiThreadCount(), 0u);
        for (uint8_t player = 0; player < 3; ++player)
            EXPECT_EQ(CountTowns(player), 0u);
        const std::vector<uint32_t> second = RunMelee(expansion, 2000);
        EXPECT_EQ(first, second);
    }
}

TEST(AiMatch, RacesWithoutAMeleeScriptStartNone) {
    ASSERT_TRUE(InstallImages(tools::DatakitAiScriptText(false), tools::DatakitAiScriptText(true)));
    EXPECT_EQ(StartMeleeAiScript(0, 3, 10, 10, false), nullptr);
    AiScriptThread* thread = StartMeleeAiScript(0, 1, 10, 20, true);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->flags & kAiThreadExpansion);
    // The area reaches one unit around the centre: 10 - 1 = 9 and 20 + 1 = 21.
    EXPECT_EQ(thread->area.left, 9);
    EXPECT_EQ(thread->area.bottom, 21);
    EXPECT_EQ(thread->centreX, 10);
    EXPECT_EQ(thread->centreY, 20);
}

} // namespace
