#include "objects/ImageGraphics.h"

#include "objects/CSprite.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tools/DatakitFigures.h"
#include "tools/DatakitObjects.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kInvalidDataText = "The data is invalid.";

class ImageGraphicsTest : public objectstest::FatalDialogTest {
  protected:
    void TearDown() override {
        FreeImageData();
        FatalDialogTest::TearDown();
    }
    // A file of the install with one byte changed.
    static std::vector<uint8_t> InstallFileWith(const std::string& name, uint32_t offset, uint8_t value) {
        tools::DatakitInstall install;
        std::string error;
        EXPECT_TRUE(tools::BuildDatakit(install, error)) << error;
        std::vector<uint8_t> bytes = *install.Find(name);
        bytes.at(offset) = value;
        return bytes;
    }
};

TEST_F(ImageGraphicsTest, EveryImageTypeGetsItsCheckedRelocatedFrames) {
    Open();
    LoadImageData(true);
    ASSERT_NE(IscriptFile, nullptr);
    EXPECT_GT(IscriptFileSize, 8u);
    const ImageGrp* disc = ImageGrpTable[tools::kDatakitDiscImage];
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->frameCount, 17);
    EXPECT_EQ(disc->width, 32);
    EXPECT_EQ(disc->height, 32);
    EXPECT_EQ(disc->frames[16].width, 32);
    EXPECT_NE(disc->frames[16].data, disc->frames[0].data);
    EXPECT_EQ(ImageGrpTable[0], nullptr) << "no file named";
    EXPECT_EQ(ImageTypeDrawFunction[tools::kDatakitShadowImage], 10);
    EXPECT_NE(SelectionCircleColours[0], 0);
}

TEST_F(ImageGraphicsTest, ImageTypesNamingOneFileShareOneBlock) {
    Open();
    LoadImageData(true);
    EXPECT_EQ(ImageGrpTable[tools::kDatakitRingImage], ImageGrpTable[tools::kDatakitRingAgainImage]);
    EXPECT_EQ(ImageGrpTable[tools::kDatakitDiamondImage], ImageGrpTable[tools::kDatakitExpansionImage]);
    // The test shapes' eleven image types name ten frame files (the bar's
    // included), the two bullets two more, the eight cargo images two (a
    // chip and a canister), the shield flash one, the power field one, its
    // four shown quarters four (the shown field's empty image is the bar's
    // file) and the nine dust puffs one; every figure but the Orvani worker
    // (which fills the arrow's file) and every circle size past the first add
    // one each.
    EXPECT_EQ(ImageGrpTable[tools::kDatakitDustImage], ImageGrpTable[tools::kDatakitDustImage + 8]);
    EXPECT_EQ(ImageGrpTable[tools::kDatakitPowerFieldShownImage], ImageGrpTable[560]);
    const size_t figureFiles = tools::DatakitFigures().size() - 1;
    EXPECT_EQ(LoadedGrpCount(), 21u + figureFiles + (tools::kDatakitCircleSizes - 1));
}

TEST_F(ImageGraphicsTest, LoadedFramesAreDecodedWithinTheBudgetAndTheRestDrawFromTheirCodes) {
    Open();
    LoadImageData(true);
    const DecodedFrameUse all = DecodedFrameUsage();
    EXPECT_GT(all.decodedFrames, 0u);
    EXPECT_EQ(all.runLengthFrames, 0u);
    EXPECT_GT(all.bytes, 0u);
    EXPECT_NE(ImageGrpTable[tools::kDatakitDiscImage]->frames[3].decoded, nullptr);
    FreeImageData();
    EXPECT_EQ(DecodedFrameUsage().bytes, 0u) << "freed with their files";
    // Half the memory: frames are decoded while they fit, the others keep
    // only their codes.
    const size_t before = SetDecodedFrameBudget(all.bytes / 2);
    LoadImageData(true);
    SetDecodedFrameBudget(before);
    const DecodedFrameUse half = DecodedFrameUsage();
    EXPECT_LE(half.bytes, all.bytes / 2);
    EXPECT_GT(half.decodedFrames, 0u);
    EXPECT_GT(half.runLengthFrames, 0u);
    EXPECT_EQ(half.decodedFrames + half.runLengthFrames, all.decodedFrames);
}

TEST_F(ImageGraphicsTest, WithoutTheExpansionTheLaterTypesHaveNoFiles) {
    Open();
    LoadImageData(false);
    EXPECT_EQ(ImageGrpTable[tools::kDatakitExpansionImage], nullptr);
    EXPECT_NE(ImageGrpTable[tools::kDatakitDiamondImage], nullptr);
}

TEST_F(ImageGraphicsTest, OverlayFilesGiveAttachmentAndDamagePoints) {
    Open();
    LoadImageData(true);
    ASSERT_NE(OverlayTables[2][tools::kDatakitDiscImage], nullptr);
    EXPECT_EQ(OverlayTables[2][tools::kDatakitSquareImage], nullptr);
    EXPECT_EQ(DamageSpotCount[tools::kDatakitDiscImage], 2 * tools::kDatakitDiscDamageSpots);
    EXPECT_EQ(DamageSpotCount[tools::kDatakitSquareImage], 0);
}

TEST_F(ImageGraphicsTest, FreeingReleasesEveryBlockOnce) {
    Open();
    LoadImageData(true);
    FreeImageData();
    EXPECT_EQ(ImageGrpTable[tools::kDatakitRingImage], nullptr);
    EXPECT_EQ(LoadedGrpCount(), 0u);
    EXPECT_EQ(IscriptFile, nullptr);
    FreeImageData(); // nothing left to free twice
}

TEST_F(ImageGraphicsTest, DamagedFramesAreRefusedWhenInstalled) {
    std::vector<uint8_t> file = {1, 0, 8, 0, 8, 0, 0, 0, 8, 8, 200, 0, 0, 0};
    EXPECT_FALSE(InstallImageGrp(300, file)) << "frame data past the end";
    EXPECT_EQ(ImageGrpTable[300], nullptr);
}

TEST_F(ImageGraphicsTest, TableValuesOutsideTheirTablesAreRefused) {
    // images.dat: column 5 (drawing functions) begins at 999 * 9 bytes.
    Open({{"arr\\images.dat", InstallFileWith("arr\\images.dat", 999 * 9 + 3, 18)},
          {"arr\\sprites.dat", InstallFileWith("arr\\sprites.dat", 7, 0x10)}});
    EXPECT_EXIT(LoadImageTypes(), testing::ExitedWithCode(1),
                std::string("\narr\\\\images.dat\n") + kInvalidDataText);
    // sprites.dat column 0: the high byte of sprite type 3's image makes it 4096 or more.
    EXPECT_EXIT(LoadSpriteTypes(), testing::ExitedWithCode(1),
                std::string("\narr\\\\sprites.dat\n") + kInvalidDataText);
}

TEST_F(ImageGraphicsTest, RemapIndicesPastTheListAreFound) {
    Open();
    LoadImageTypes();
    EXPECT_EQ(FirstBadImageTypeColumn(), -1);
    ImageTypeRemap[4] = 8;
    EXPECT_EQ(FirstBadImageTypeColumn(), 6);
    ImageTypeRemap[4] = 0;
}

TEST_F(ImageGraphicsTest, AMissingFrameFileIsFatal) {
    // The square's file replaced by an empty one.
    Open({{"unit\\korv\\square.grp", {}}});
    EXPECT_EXIT(LoadImageData(true), testing::ExitedWithCode(1), "square.grp");
}

} // namespace
