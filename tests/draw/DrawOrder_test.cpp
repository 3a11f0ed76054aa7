/*
 * Checks the marking of screen cells for redrawing and the order in which sprites are drawn.
 * Rectangles in pixels become marks in a grid of 16-pixel cells, 40 to a row, which the tests read
 * back as cell numbers. Sprites are pushed into a heap and come out by a packed key, the first
 * through PopSpritesInOrder and the rest through NextSpriteInOrder until it returns null. Both
 * halves use global state, so the cells, the map layer's flags and the heap are cleared before
 * each test.
 */
#include "draw/DrawOrder.h"

#include "objects/CSprite.h"
#include "shell/gds/image.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

class DrawOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(DirtyCells, 0, sizeof DirtyCells);
        ScreenLayers[kLayerMapView].flags = 0;
        ResetDrawOrder();
    }
    static std::vector<uint32_t> Marked() {
        std::vector<uint32_t> cells;
        for (uint32_t i = 0; i < uint32_t(kDirtyCellCount); ++i) {
            if (DirtyCells[i])
                cells.push_back(i);
        }
        return cells;
    }
    // Pushes the sprites and returns their indices in drawing order.
    static std::vector<uint16_t> DrawingOrder(std::vector<CSprite>& sprites) {
        // The sprites are pushed by address, so the vector must not grow or move until the last
        // one is out.
        for (CSprite& s : sprites)
            PushSpriteForDrawing(&s);
        std::vector<uint16_t> order;
        for (CSprite* s = PopSpritesInOrder(); s; s = NextSpriteInOrder())
            order.push_back(s->index);
        return order;
    }
    static CSprite At(uint16_t index, uint8_t elevation, int16_t y, uint8_t flags = 0) {
        CSprite s;
        s.index = index;
        s.elevation = elevation;
        s.y = y;
        s.spriteFlags = flags;
        return s;
    }
};

TEST_F(DrawOrderTest, CellRectanglesIncludeTheCellsTheirEdgesTouch) {
    // Edges are inclusive: 16 / 16 = 1 touches the second column and row, giving cells 0, 1, 40
    // and 41.
    MarkGameRectDirty({0, 0, 16, 16});
    EXPECT_EQ(Marked(), (std::vector<uint32_t>{0, 1, 40, 41}));
    // Marking also asks the map view's layer for one redraw.
    EXPECT_EQ(ScreenLayers[kLayerMapView].flags, kLayerDrawOnce);
}

TEST_F(DrawOrderTest, RectanglesAreClippedToTheScreen) {
    struct Case {
        const char* what;
        GameRect rect;
        std::vector<uint32_t> cells;
    };
    const Case kCases[] = {
        {"right edge of 640 stays in its rows", {630, 0, 640, 5}, {39, 79}},
        {"wholly left of the screen", {-40, -40, -1, -1}, {}},
        {"partly left and above", {-5, -20, 0, 0}, {0}},
        {"bottom edge of 480", {0, 470, 0, 480}, {29 * 40}},
        {"wholly below", {0, 480, 10, 500}, {}},
        {"far right", {700, 0, 800, 10}, {}},
        {"inverted", {50, 50, 10, 10}, {}},
    };
    for (const Case& c : kCases) {
        // Marks add up, so the cells of the previous case have to go first.
        std::memset(DirtyCells, 0, sizeof DirtyCells);
        MarkGameRectDirty(c.rect);
        EXPECT_EQ(Marked(), c.cells) << c.what;
    }
}

TEST_F(DrawOrderTest, LowElevationsSortByRowThenFlagThenIndex) {
    // At elevation 4 the row decides, then the late flag, then the index: 3, 8, 5, 7. At elevation
    // 5 the row no longer counts, so 2 at row 300 comes before 9 at row 10.
    std::vector<CSprite> sprites = {
        At(7, 4, 100), At(3, 4, 90), At(9, 5, 10), At(2, 5, 300), At(5, 4, 90, kSpriteDrawLate),
        At(1, 0, 999), At(8, 4, 90)};
    EXPECT_EQ(DrawingOrder(sprites), (std::vector<uint16_t>{1, 3, 8, 5, 7, 2, 9}));
}

TEST_F(DrawOrderTest, TheKeyPacksElevationRowFlagAndIndex) {
    EXPECT_EQ(SpriteDrawKey(At(5, 4, 100)), (4u << 27) | (100u << 14) | 5u);
    // At elevation 6 the row's bits stay zero although y is 100.
    EXPECT_EQ(SpriteDrawKey(At(5, 6, 100, kSpriteDrawLate)), (6u << 27) | (1u << 13) | 5u);
}

TEST_F(DrawOrderTest, AnEmptyHeapDrawsNothing) {
    EXPECT_EQ(PopSpritesInOrder(), nullptr);
    EXPECT_EQ(NextSpriteInOrder(), nullptr);
}

TEST_F(DrawOrderTest, AFullHeapComesOutSorted) {
    std::vector<CSprite> sprites;
    // Rows stay below 8000 and so fit the 13 bits between the flag and the elevation.
    for (uint32_t i = 0; i < kDrawOrderCapacity; ++i)
        sprites.push_back(At(uint16_t(i), uint8_t((i * 7) % 20), int16_t((i * 37) % 8000)));
    const std::vector<uint16_t> order = DrawingOrder(sprites);
    ASSERT_EQ(order.size(), sprites.size());
    // The index is part of the key, so no two keys are equal and the comparison can be strict.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(SpriteDrawKey(sprites[order[i - 1]]), SpriteDrawKey(sprites[order[i]]));
}

} // namespace
