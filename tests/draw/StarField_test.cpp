#include "tests/scenario/TerrainFixture.h"

#include <random>
#include <vector>

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A star file with one star per group at the given x, y; every star's image
// is `w` x `h` pixels of colour 9 with its first pixel 0.
std::vector<uint8_t> StarFile(const std::vector<std::array<uint16_t, 2>>& stars, uint16_t w = 3,
                              uint16_t h = 2, uint16_t groups = 5) {
    std::vector<uint8_t> out;
    PutU16(out, groups);
    for (uint32_t g = 0; g < uint32_t(groups); ++g)
        PutU16(out, g + 1 == uint32_t(groups) ? uint16_t(stars.size()) : 0u); // every star in group 0
    const uint32_t image = 2 + 2 * groups + 8 * uint32_t(stars.size());
    for (const auto& s : stars) {
        PutU16(out, s[0]);
        PutU16(out, s[1]);
        PutU16(out, image & 0xFFFF);
        PutU16(out, image >> 16);
    }
    PutU16(out, w);
    PutU16(out, h);
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i)
        out.push_back(i == 0 ? 0 : 9);
    return out;
}

class StarFieldTest : public terraintest::TerrainTest {
  protected:
    void SetUp() override {
        TerrainTest::SetUp();
        for (auto& o : ParallaxOffsets)
            o = {0, 0};
        std::fill(screen.begin(), screen.end(), 0);
    }
    uint8_t At(int32_t x, int32_t y) const { return screen[size_t(y) * kScreenWidth + x]; }
};

TEST_F(StarFieldTest, GroupsDriftAtTheirOwnSpeeds) {
    ScrollParallax(8, 0);
    EXPECT_EQ(ParallaxOffsets[0][0], kParallaxWrapX - 8 * 16); // half a pixel left, wrapped
    EXPECT_EQ(ParallaxOffsets[4][0], kParallaxWrapX - 8 * 36); // 1.125 pixels
    EXPECT_EQ(ParallaxOffsets[0][1], 0);
    for (auto& o : ParallaxOffsets)
        o = {0, 0};
    JumpParallax(-100, 50);
    EXPECT_EQ(ParallaxOffsets[2][0], 100 * 26);
    EXPECT_EQ(ParallaxOffsets[2][1], -50 * 26); // a jump keeps the sign
    JumpParallax(-10000, 0);
    EXPECT_EQ(ParallaxOffsets[0][0], (100 * 16 + 10000 * 16) % kParallaxWrapX);
}

TEST_F(StarFieldTest, StarsAreClippedToTheViewAndFillOnlyBlack) {
    // x 0: drawn from column -8, so cut; x 647: its first column at 639;
    // x 648: at left 640, not drawn; y 20 in the middle.
    const std::vector<uint8_t> file = StarFile({{0, 20}, {647, 40}, {648, 60}, {300, 100}}, 10, 2);
    ASSERT_TRUE(SetParallaxData(file.data(), uint32_t(file.size())));
    screen[size_t(92) * kScreenWidth + 295] = 77; // terrain that is not black
    DrawParallaxLayers();
    EXPECT_EQ(At(0, 12), 9); // image column 8
    EXPECT_EQ(At(1, 12), 9); // image column 9
    EXPECT_EQ(At(2, 12), 0);
    EXPECT_EQ(At(639, 32), 0); // the image's first pixel is 0: black stays black
    EXPECT_EQ(At(639, 33), 9);
    for (int32_t y = 50; y < 56; ++y)
        EXPECT_EQ(At(639, y), 0);
    EXPECT_EQ(At(292, 92), 0);
    EXPECT_EQ(At(293, 92), 9);
    EXPECT_EQ(At(295, 92), 77);
}

TEST_F(StarFieldTest, PartialDrawTouchesOnlyDirtyCells) {
    const std::vector<uint8_t> file = StarFile({{108, 108}, {408, 208}}, 4, 4);
    ASSERT_TRUE(SetParallaxData(file.data(), uint32_t(file.size())));
    // The first star lies at (100, 100): cell (6, 6). Its bottom-right corner
    // (103, 103) is in the same cell.
    DirtyCells[6 * kDirtyColumns + 6] = 1;
    DrawParallaxLayersDirty();
    EXPECT_EQ(At(101, 101), 9);
    EXPECT_EQ(At(401, 201), 0);
}

TEST_F(StarFieldTest, DamagedFilesAreRefused) {
    std::vector<uint8_t> file = StarFile({{10, 10}});
    ASSERT_TRUE(SetParallaxData(file.data(), uint32_t(file.size())));
    const std::vector<uint8_t> six = StarFile({{10, 10}}, 3, 2, 6);
    EXPECT_FALSE(SetParallaxData(six.data(), uint32_t(six.size())));
    EXPECT_FALSE(SetParallaxData(file.data(), uint32_t(file.size() - 1))); // image cut short
    std::vector<uint8_t> farImage = file;
    farImage[2 + 10 + 5] = 0x40; // image offset far past the end
    EXPECT_FALSE(SetParallaxData(farImage.data(), uint32_t(farImage.size())));
    EXPECT_TRUE(ParallaxStars()[0].empty());
}

TEST_F(StarFieldTest, KitStarFileLoadsInGroupOrder) {
    const std::vector<uint8_t> file = tools::DatakitStarFile();
    ASSERT_TRUE(SetParallaxData(file.data(), uint32_t(file.size())));
    // Counts 2, 3, 4, 5, 6: group 0 takes the last count.
    EXPECT_EQ(ParallaxStars()[0].size(), 6u);
    EXPECT_EQ(ParallaxStars()[4].size(), 2u);
    EXPECT_EQ(ParallaxStars()[0][0].x, 13);
}

TEST_F(StarFieldTest, DamagedKitFilesNeverDrawOutsideTheirBytes) {
    const std::vector<uint8_t> kit = tools::DatakitStarFile();
    std::mt19937 random(7);
    uint32_t accepted = 0;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> file = kit;
        for (int flips = 0; flips < 3; ++flips)
            file[random() % file.size()] = uint8_t(random());
        file.resize(file.size() - random() % 8);
        if (!SetParallaxData(file.data(), uint32_t(file.size())))
            continue;
        ++accepted;
        JumpParallax(int32_t(random() % 2000) - 1000, int32_t(random() % 2000) - 1000);
        DrawParallaxLayers();
    }
    EXPECT_GT(accepted, 0u);
}

} // namespace
