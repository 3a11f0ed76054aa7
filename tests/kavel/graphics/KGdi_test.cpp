#include "kavel/core/KErr.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KGdi.h"

#include <gtest/gtest.h>
#include <vector>

// The target takes the display's geometry: an attached display of the
// initial 640 x 480 x 8 mode.
class KGdiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KGdiDestroy();
        KDrawSetObjects(0, KDRAW_HOST_DISPLAY, 0, 0, 0, 0, 0, 0);
        uint32_t bits = 0;
        KDrawGetScreenSize(&width, &height, &bits);
        ASSERT_EQ(bits, 8u);
    }
    void TearDown() override {
        KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
        KGdiDestroy();
    }
    int32_t width = 0, height = 0;
};

TEST_F(KGdiTest, WithoutATargetNothingIsDrawn) {
    std::vector<uint8_t> buffer(16, 7);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 0, 0, 4, 4, 0x1000003), 0x1000003u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 7));
}

TEST_F(KGdiTest, FillIsClippedToTheTarget) {
    const int32_t pitch = width + 8; // a row wider than the picture
    std::vector<uint8_t> buffer(size_t(pitch) * height, 0);
    ASSERT_EQ(KGdiSetTargetSurface(pitch), 1u);
    EXPECT_EQ(KGdiRectangle(buffer.data(), -5, height - 2, width + 50, height + 50, 0x10000AB), 1u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < pitch; ++x) {
            const bool inside = y >= height - 2 && x < width;
            ASSERT_EQ(buffer[size_t(y) * pitch + x], inside ? 0xAB : 0) << x << "," << y;
        }
    // Empty and inverted rectangles draw nothing.
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 10, 10, 10, 20, 0x1000001), 1u);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 30, 30, 20, 20, 0x1000001), 1u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
}

TEST_F(KGdiTest, BadArgumentsGiveErrorEightySeven) {
    KErrSetLastError(0);
    EXPECT_EQ(KGdiSetTargetSurface(0), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiSetTargetSurface(-4), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiRectangle(nullptr, 0, 0, 1, 1, 0x1000000), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}
