/*
 * Checks how gamma, colour cycling and unit portraits are read from the stored options and how
 * gamma is written back. LoadVideoOptions fills the globals and also arranges the write at exit,
 * so it must run before RunExitCallbacks. The callbacks are global, so they are cleared before and
 * after each test.
 */
#include "ingame/VideoOptions.h"
#include "kavel/core/KReg.h"
#include "shell/appaddex.h"
#include "shell/gds/palette.h"
#include "shell/options.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class VideoOptionsTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { ResetExitCallbacksForTesting(); }
    void TearDown() override {
        ResetExitCallbacksForTesting();
        Gamma = 100;
    }
    static void Store(const char* name, uint32_t value) {
        ASSERT_TRUE(KRegSaveValue(kOptionsKey, name, 0, value));
    }
};

TEST_F(VideoOptionsTest, DefaultsWhenNothingIsStored) {
    Gamma = 77;
    LoadVideoOptions();
    EXPECT_EQ(Gamma, 100);
    EXPECT_EQ(ColourCyclingEnabled, 1u);
    EXPECT_EQ(UnitPortraits, 2u);
}

TEST_F(VideoOptionsTest, StoredValuesAreKeptWithinTheirRanges) {
    struct Case {
        uint32_t gamma, cycle, portraits;
        int32_t expectedGamma;
        uint32_t expectedCycle, expectedPortraits;
    };
    // Gamma 60 and 140 are kept, while 59 and 141 fall back to 100 instead of the nearest limit. A
    // cycle value of 7 becomes 1, and portraits 3 becomes 2.
    const Case cases[] = {
        {60, 0, 0, 60, 0, 0}, {140, 7, 1, 140, 1, 1}, {59, 1, 3, 100, 1, 2}, {141, 0, 2, 100, 0, 2}};
    for (const Case& c : cases) {
        Store("Gamma", c.gamma);
        Store("ColorCycle", c.cycle);
        Store("UnitPortraits", c.portraits);
        LoadVideoOptions();
        EXPECT_EQ(Gamma, c.expectedGamma) << c.gamma;
        EXPECT_EQ(ColourCyclingEnabled, c.expectedCycle) << c.cycle;
        EXPECT_EQ(UnitPortraits, c.expectedPortraits) << c.portraits;
    }
}

TEST_F(VideoOptionsTest, SavedAtANormalExitOnly) {
    LoadVideoOptions();
    Gamma = 120;
    RunExitCallbacks(1);
    uint32_t stored = 0;
    EXPECT_FALSE(KRegLoadValue(kOptionsKey, "Gamma", 0, &stored));
    // Starts afresh after the failed exit; the load below arranges the write again.
    ResetExitCallbacksForTesting();
    LoadVideoOptions();
    Gamma = 120;
    RunExitCallbacks(0);
    ASSERT_TRUE(KRegLoadValue(kOptionsKey, "Gamma", 0, &stored));
    EXPECT_EQ(stored, 120u);
}

} // namespace
