#include "state/GameRandom.h"

#include <gtest/gtest.h>

namespace {

class GameRandomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGameRandom(0);
        SetGameRandomEnabled(1);
    }
    void TearDown() override { SetGameRandomEnabled(0); }
};

TEST_F(GameRandomTest, FirstDrawsFromStateZero) {
    EXPECT_EQ(GameRandom(1), 0u);
    EXPECT_EQ(GameRandomSeed, 1u);
    EXPECT_EQ(GameRandom(1), 346u);
    EXPECT_EQ(GameRandomSeed, 22695478u);
    EXPECT_EQ(GameRandomCallCounts[1], 2u);
    EXPECT_EQ(GameRandomTotalCalls, 2u);
}

TEST_F(GameRandomTest, ADisabledDrawNeitherAdvancesNorCounts) {
    GameRandomSeed = 777;
    SetGameRandomEnabled(0);
    EXPECT_EQ(GameRandom(5), 0u);
    EXPECT_EQ(GameRandomRange(5, 278, 279), 278u);
    EXPECT_EQ(GameRandomSeed, 777u);
    EXPECT_EQ(GameRandomCallCounts[5], 0u);
    EXPECT_EQ(GameRandomTotalCalls, 0u);
}

TEST_F(GameRandomTest, RangeSplitsTheDrawAtItsMiddle) {
    // Seeds whose next draw is r: r < 16384 gives 278, the rest 279.
    struct Case {
        uint32_t draw;
        uint32_t expected;
    };
    constexpr Case kCases[] = {{0, 278}, {16383, 278}, {16384, 279}, {32767, 279}};
    for (const Case& c : kCases) {
        // state' = state * a + 1 with bits 16..30 = draw: pick state' and invert.
        const uint32_t next = c.draw << 16;
        // 22695477 is odd, so it has an inverse modulo 2^32 (Newton's iteration).
        uint32_t inverse = 22695477u;
        for (int i = 0; i < 5; ++i)
            inverse *= 2u - 22695477u * inverse;
        GameRandomSeed = (next - 1u) * inverse;
        EXPECT_EQ(GameRandomRange(31, 278, 279), c.expected) << c.draw;
        EXPECT_EQ(GameRandomSeed, next);
    }
}

TEST_F(GameRandomTest, WideRangesCoverTheirWholeSpan) {
    // The 32-bit product wraps for spans from 131077 on; the result must still
    // spread over the range rather than land on 0 or 65536.
    uint32_t highest = 0;
    bool aboveSixteenBits = false;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t r = GameRandomRange(2, 0, 0x7FFFFFFF);
        highest = r > highest ? r : highest;
        aboveSixteenBits |= r > 0x10000;
    }
    EXPECT_TRUE(aboveSixteenBits);
    EXPECT_GT(highest, 0x70000000u);
    ResetGameRandom(0);
    GameRandom(0); // state 1
    EXPECT_EQ(GameRandomRange(2, 0, 0xFFFFFFFF), 346u << 17);
    // A narrow range keeps the 32-bit form's exact result.
    ResetGameRandom(1);
    EXPECT_EQ(GameRandomRange(2, 10, 109), 10u + (346u * 100u >> 15));
}

TEST_F(GameRandomTest, TheScopedEnableRestoresThePreviousFlag) {
    SetGameRandomEnabled(0);
    {
        ScopedGameRandom random;
        EXPECT_EQ(GameRandomEnabled, 1u);
    }
    EXPECT_EQ(GameRandomEnabled, 0u);
}

} // namespace
