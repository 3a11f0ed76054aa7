/*
 * Pins the direction arithmetic: the vector table, the slope lookup, the direction from one point
 * to another and the cheap distance estimates. A direction is a byte that splits the circle into
 * 256 steps, with 0 north and 64 east, while y grows southwards. Slopes and vectors are scaled by
 * 256, so a slope of 256 is a 45-degree line.
 */
#include "objects/Directions.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

TEST(Directions, VectorsPointNorthEastSouthWest) {
    struct Case {
        uint8_t direction;
        int32_t x, y;
    };
    // The vectors have length 256: at direction 32, which is 45 degrees, both parts are 256 *
    // 0.7071 = 181.
    constexpr Case kCases[] = {{0, 0, -256},   {32, 181, -181}, {64, 256, 0},  {128, 0, 256},
                               {192, -256, 0}, {1, 6, -256},    {96, 181, 181}};
    for (const Case& c : kCases) {
        EXPECT_EQ(DirectionVectors[c.direction].x, c.x) << int(c.direction);
        EXPECT_EQ(DirectionVectors[c.direction].y, c.y) << int(c.direction);
    }
}

TEST(Directions, ArctanLookupCountsTheSmallerSlopes) {
    struct Case {
        int64_t slope;
        int32_t expected;
    };
    // The count is strict: 7 gives 0 and 8 gives 1, so an entry equal to the slope is not counted.
    constexpr Case kCases[] = {{0, 0},      {7, 0},        {8, 1},
                               {256, 31},   {257, 32},     {20000, 63},
                               {-256, -31}, {-20000, -63}, {int64_t(1) << 40, 63}};
    for (const Case& c : kCases)
        EXPECT_EQ(ArctanLookup(c.slope), c.expected) << c.slope;
}

// Every slope up to the table's steepest entry and beyond, of either sign,
// a sweep on to 33 bits and the slopes around 32 bits: the count of entries below, as a
// search of the table gives it.
TEST(Directions, ArctanLookupAgreesWithASearchOfTheTableForEverySlope) {
    const auto model = [](int64_t slope) {
        const uint64_t magnitude = uint64_t(slope < 0 ? -slope : slope);
        const uint32_t clamped = uint32_t(std::min<uint64_t>(magnitude, 0xFFFFFFFFu));
        // lower_bound finds the first entry not below the value, so its index is the number of
        // smaller entries. This needs the table in ascending order.
        const int32_t below = int32_t(std::lower_bound(ArctanSlopes.begin(), ArctanSlopes.end(), clamped) -
                                      ArctanSlopes.begin());
        return slope < 0 ? -below : below;
    };
    std::vector<int64_t> slopes;
    for (int64_t slope = -20000; slope <= 20000; ++slope)
        slopes.push_back(slope);
    for (int64_t slope = 20000; slope < int64_t(1) << 33; slope += 65521) {
        slopes.push_back(slope);
        slopes.push_back(-slope);
    }
    for (int64_t around : {int64_t(0xFFFFFFFFu), int64_t(1) << 32, int64_t(1) << 40, int64_t(INT64_MAX)}) {
        // The offsets stop at 0 because INT64_MAX + 1 would overflow.
        for (int64_t d = -2; d <= 0; ++d) {
            slopes.push_back(around + d);
            slopes.push_back(-(around + d));
        }
    }
    for (int64_t slope : slopes)
        ASSERT_EQ(ArctanLookup(slope), model(slope)) << slope;
}

TEST(Directions, DirectionToFollowsTheSlopeTable) {
    struct Case {
        int32_t toX, toY;
        uint8_t expected;
    };
    // The values follow dy * 256 / dx, whose lookup is added to 64 for east or 192 for west. (100,
    // -5) has slope -12, which counts one entry: 64 - 1 = 63. (-100, 100) gives 192 - 31 = 161.
    constexpr Case kCases[] = {
        {0, 0, 0},      {0, -10, 0},     {0, 10, 128},     {-10, 0, 192},     {100, -1, 64}, {100, -5, 63},
        {100, 100, 95}, {100, -100, 33}, {-100, 100, 161}, {-100, -100, 223}, {10, 0, 64},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(DirectionTo(0, 0, c.toX, c.toY), c.expected) << c.toX << "," << c.toY;
    EXPECT_EQ(DirectionTo(500, 500, 500, 400), 0);
}

TEST(Directions, DifferenceIsTheShortWayRound) {
    EXPECT_EQ(DirectionDifference(10, 250), 16);
    EXPECT_EQ(DirectionDifference(250, 10), 16);
    EXPECT_EQ(DirectionDifference(0, 128), 128);
    EXPECT_EQ(DirectionDifference(64, 64), 0);
}

TEST(Directions, DistanceApproximations) {
    EXPECT_EQ(ApproxDistance(0, 100, 0, 0), 100);
    EXPECT_EQ(ApproxDistance(0, 100, 0, 100), 131);
    EXPECT_EQ(ApproxDistance(100, 0, 100, 0), 131);
    EXPECT_EQ(ApproxDistance(0, 100, 0, 25), 100) << "min at a quarter of max counts as max";
    // The terms match 100 / 16 = 6, 100 / 64 = 1, 26 * 3 / 8 = 9 and 9 / 32 = 0 in whole numbers,
    // 102 together.
    EXPECT_EQ(ApproxDistance(0, 100, 0, 26), 100 - 6 - 1 + 9 + 0);
    EXPECT_EQ(ApproxDistanceFine(0, 100, 0, 0), 103);
    EXPECT_EQ(ApproxDistanceFine(0, 100, 0, 100), 100 + 37 + 4 + 1);
    // Exact positions in 8.8 fixed point stay exact.
    EXPECT_EQ(ApproxDistance(0, 100 << 8, 0, 0), 25600);
}
