/*
 * Checks that SetMapSize refuses sides of 0 or 257 tiles and that an accepted size starts the map
 * afresh.
 */
#include "state/Terrain.h"

#include <gtest/gtest.h>

TEST(Terrain, MapSizeIsBoundedAndClearsTheArrays) {
    struct Case {
        uint32_t width, height;
        bool ok;
    };
    constexpr Case kCases[] = {
        {64, 64, true}, {256, 256, true}, {0, 64, false}, {64, 0, false}, {257, 16, false}};
    for (const Case& c : kCases) {
        EXPECT_EQ(SetMapSize(c.width, c.height), c.ok) << c.width << "x" << c.height;
    }
    ASSERT_TRUE(SetMapSize(20, 12));
    TileFlags[MapTileIndex(19, 11)] = kTileCreep;
    // Setting the same size again must still clear the flag.
    ASSERT_TRUE(SetMapSize(20, 12));
    EXPECT_EQ(TileFlags[MapTileIndex(19, 11)], 0u);
    // 20 x 12 tiles of 32 pixels.
    EXPECT_EQ(MapPixelWidth, 640u);
    EXPECT_EQ(MapPixelHeight, 384u);
    EXPECT_TRUE(IsInsideMap(19, 11));
    EXPECT_FALSE(IsInsideMap(20, 0));
    EXPECT_FALSE(IsInsideMap(0, -1));
}
