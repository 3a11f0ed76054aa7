// Cloak drawing on sprites: the function moves of cloaking, decloaking and
// detection; and the teammate circle's count.
#include "objects/SpriteCloak.h"

#include "objects/SpriteFlags.h"
#include "state/GameRandom.h"

#include "tests/objects/SpriteTestSupport.h"
#include <algorithm>

namespace {

class SpriteCloakTest : public objectstest::SpriteWorld {
  protected:
    // Make records a failure for a null sprite but still returns it, so the spot has to lie on the
    // map. The 64 x 64 tiles span 2048 pixels each way, and (200, 200) is well inside.
    CSprite* Disc() { return Make(tools::kDatakitDiscSprite, 200, 200); }
};

TEST_F(SpriteCloakTest, TheDetectedFormsKeepTheirTransitionAndABurrowedSpriteDrawsNormally) {
    CSprite* sprite = Disc();
    CImage* image = sprite->primaryImage;
    BeginSpriteCloak(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawCloaking);
    ShowSpriteDetected(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawDetectedCloaking);
    HideSpriteDetected(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawCloaking);
    // Sets the finished state directly instead of stepping the transition through, so the decloak
    // below starts from a detected, fully cloaked image.
    SetImageDrawFunction(*image, kDrawDetectedCloaked);
    BeginSpriteDecloak(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawDetectedDecloaking) << "decloaking keeps the detected look";
    EXPECT_EQ(CloakLevel(*image), kCloakLevels);
    // A burrowed sprite takes another path: detection draws it normally rather than in the
    // detected form, and hiding it again goes back to kDrawCloaked.
    sprite->spriteFlags |= kSpriteBurrowed;
    SetImageDrawFunction(*image, kDrawCloaked);
    ShowSpriteDetected(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawNormal);
    HideSpriteDetected(*sprite);
    EXPECT_EQ(image->drawFunction, kDrawCloaked);
}

TEST_F(SpriteCloakTest, OnlyTheCloakTransitionsAndTheFadeHaveSimulationUpdates) {
    for (uint8_t f = 0; f < kDrawFunctionCount; ++f) {
        // The numbers are written out so that a change in what SimulationImageUpdate returns for a
        // draw function fails here. SetImageDrawFunction must also install that same routine on
        // the image, null included.
        const bool updates = f == 2 || f == 4 || f == 5 || f == 7 || f == kDrawWarpFade;
        EXPECT_EQ(SimulationImageUpdate(f) != nullptr, updates) << int(f);
        CSprite* sprite = Disc();
        SetImageDrawFunction(*sprite->primaryImage, f);
        EXPECT_EQ(sprite->primaryImage->updateRoutine, SimulationImageUpdate(f)) << int(f);
        FreeSprite(sprite);
    }
}

TEST_F(SpriteCloakTest, TheTeammateCountStopsBelowTheTeamSizeAndTheLastOneTakesTheCircle) {
    struct Case {
        uint8_t teamCount;
        uint8_t steps;
        uint8_t expected;
    };
    // The count stops at teamCount - 1: a team of 4 stepped 5 times stays at 3, and a team of 2
    // stepped 3 times stays at 1. The first case, 2 steps in a team of 4, ends before the limit.
    for (const Case c : {Case{4, 2, 2}, Case{4, 5, 3}, Case{2, 3, 1}, Case{3, 3, 2}}) {
        CSprite* sprite = Disc();
        // The count shares spriteFlags with other bits, so those are kept aside here and compared
        // after the count has gone up and down.
        const uint8_t otherFlags = sprite->spriteFlags & ~kSpriteTeammateCount;
        for (uint8_t i = 0; i < c.steps; ++i)
            StepBlinkCircle(*sprite, 1, c.teamCount);
        EXPECT_EQ(TeammateSelectionCount(*sprite), c.expected) << int(c.teamCount) << " " << int(c.steps);
        EXPECT_NE(FindImageInRange(*sprite, kBlinkCircleImageType, kBlinkCircleImageType + 9), nullptr);
        // Lowering exactly as often as the count is high brings it to 0, and the last step must
        // also remove the circle image.
        for (uint8_t i = 0; i < c.expected; ++i)
            LowerBlinkCount(*sprite);
        EXPECT_EQ(TeammateSelectionCount(*sprite), 0);
        EXPECT_EQ(FindImageInRange(*sprite, kBlinkCircleImageType, kBlinkCircleImageType + 9), nullptr);
        EXPECT_EQ(sprite->spriteFlags & ~kSpriteTeammateCount, otherFlags) << "the other flag bits are kept";
    }
}

// With the generator off every new flame takes the first free point; each
// grows into its large form before the next begins; all large, none is added.
TEST_F(SpriteCloakTest, DamageOverlaysTakeFreePointsAndGrowBeforeTheNextBegins) {
    CSprite* sprite = Disc();
    const auto types = [sprite] {
        std::vector<uint16_t> t;
        for (const CImage* image = sprite->firstImage; image; image = image->next)
            if (image->imageType >= kSmallDamageOverlay && image->imageType < kLargeDamageOverlay + 22)
                t.push_back(image->imageType);
        // Sorted because the position of an overlay in the image list is not what is tested, only
        // which overlays exist.
        std::sort(t.begin(), t.end());
        return t;
    };
    // The small form of a point is 450 + point and the large one 22 higher. Point 0 goes 450, 472,
    // then point 1 goes 451, 473, then point 2 goes 452, 474. The seventh call finds all three
    // large and changes nothing.
    const std::vector<std::vector<uint16_t>> expected = {
        {450}, {472}, {451, 472}, {472, 473}, {452, 472, 473}, {472, 473, 474}, {472, 473, 474}};
    for (const auto& e : expected) {
        AddDamageOverlay(*sprite);
        EXPECT_EQ(types(), e);
    }
    // Removal shrinks a flame before it would drop one: 474 goes back to 452. Two more calls still
    // leave three overlays.
    RemoveDamageOverlay(*sprite);
    EXPECT_EQ(types(), (std::vector<uint16_t>{452, 472, 473}));
    RemoveDamageOverlay(*sprite);
    RemoveDamageOverlay(*sprite);
    EXPECT_EQ(types().size(), 3u);
    CSprite* plain = Make(tools::kDatakitSquareSprite, 300, 300);
    AddDamageOverlay(*plain);
    EXPECT_EQ(plain->firstImage, plain->primaryImage) << "a frame without damage points takes no flames";
}

} // namespace
