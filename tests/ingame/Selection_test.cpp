// The local selection's circles and bars around a save: the writer takes
// them off, the file loads, and the selection shows them again.
#include "ingame/Selection.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

class SelectionSaveTest : public HarnessFixture {
  protected:
    void TearDown() override { SetSelection(nullptr, 0); }
    // Whether the sprite shows its bar and circle, and how many of its
    // images are of the side pools.
    static bool ShowsMarkers(const CSprite& sprite) {
        return (sprite.spriteFlags & kSpriteSelected) && (sprite.spriteFlags & kSpriteCircleShown);
    }
    static uint32_t SideImages(const CSprite& sprite) {
        uint32_t n = 0;
        for (const CImage* image = sprite.firstImage; image; image = image->next)
            n += ImageIndex(image) == 0;
        return n;
    }
};

TEST_F(SelectionSaveTest, ASaveKeepsTheSelectionsCirclesAndTheFileLoads) {
    Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 240, 200}, {kWalker, 0, 280, 200}}));
    InstallSelection();
    CUnit* chosen[] = {Unit(0), Unit(2)};
    SetSelection(chosen, 2);
    ASSERT_TRUE(ShowsMarkers(*Unit(0)->sprite));
    ASSERT_EQ(SideImages(*Unit(0)->sprite), 2u) << "its bar and its circle";
    const std::string path = home->Path() + "/selected.sng";
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    for (const uint32_t placement : {0u, 2u}) {
        EXPECT_TRUE(ShowsMarkers(*Unit(placement)->sprite)) << placement;
        EXPECT_EQ(SideImages(*Unit(placement)->sprite), 2u) << placement;
    }
    EXPECT_FALSE(Unit(1)->sprite->spriteFlags & kSpriteCircleShown) << "not selected";
    EXPECT_EQ(CurrentSelection[0], Unit(0));
    EXPECT_EQ(CurrentSelection[1], Unit(2));
    EXPECT_TRUE(match->Load(path, error)) << error;
}

} // namespace
