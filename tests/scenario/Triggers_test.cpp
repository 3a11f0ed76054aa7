// The trigger clocks: one game second every 16 logic steps while the game
// runs, none while it is paused, and a new match starting again at 0.
#include "scenario/Triggers.h"

#include "scenario/Pause.h"

#include <gtest/gtest.h>

namespace {

TEST(TriggerClocks, AGameSecondPassesEvery16StepsUnlessPaused) {
    ResumeGame(false);
    ResetTriggerClocks(true);
    for (uint32_t step = 1; step <= 16 * 3; ++step) {
        UpdateTriggerTimers(42);
        EXPECT_EQ(ElapsedGameTime, step / 16) << step;
    }
    PauseGame();
    for (uint32_t step = 0; step < 100; ++step)
        UpdateTriggerTimers(42);
    EXPECT_EQ(ElapsedGameTime, 3u);
    EXPECT_EQ(SecondTicker, kSecondTickerStart);
    ResumeGame(false);
    for (uint32_t step = 0; step < 10; ++step)
        UpdateTriggerTimers(42);
    ResetTriggerClocks(false); // a loaded game keeps its seconds, the ticker starts again
    EXPECT_EQ(ElapsedGameTime, 3u);
    EXPECT_EQ(SecondTicker, kSecondTickerStart);
    ResetTriggerClocks(true);
    EXPECT_EQ(ElapsedGameTime, 0u);
}

} // namespace
