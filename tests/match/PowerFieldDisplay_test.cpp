// The power fields on screen and around saved games: the local player sees
// the fields of its own providers while it looks at power, and a loaded
// match finds its providers again.
#include "orders/PowerFields.h"

#include "draw/SpriteDraw.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "orders/MoveTargets.h"
#include "shell/grpfile.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

constexpr uint16_t kProvider = 156;
constexpr uint16_t kGateway = 160;
constexpr uint32_t kFieldSpriteWord = 5;

// Starts small open maps and inspects the field sprite that hangs on each provider. The helpers
// read the unit's data directly, so they follow whatever the running match has set up.
class PowerFieldDisplayTest : public HarnessFixture {
  protected:
    // The pointer may be null, so callers check it or go through Shown.
    static const CSprite* FieldOf(const CUnit* provider) {
        return static_cast<const CSprite*>(provider->typeData.Pointer(kFieldSpriteWord));
    }
    // A field counts as shown when its sprite exists, is not flagged hidden and has a nonzero
    // visibility; any one of these failing makes it invisible.
    static bool Shown(const CUnit* provider) {
        const CSprite* field = FieldOf(provider);
        return field && !(field->spriteFlags & kSpriteHidden) && field->visibility != 0;
    }
    static uint32_t ProviderCount() {
        uint32_t n = 0;
        // Providers are chained through rallyUnit. The cap of 100 ends the walk if the chain ever
        // loops, so a broken list fails the count instead of hanging the test.
        for (const CUnit* p = FirstPowerProvider(); p && n < 100; p = p->rallyUnit)
            ++n;
        return n;
    }
};

TEST_F(PowerFieldDisplayTest, OnlyTheLocalPlayersFieldsAreShownAndAllAreHiddenAgain) {
    Start(OpenGround({{kProvider, 0, 600, 600}, {kProvider, 1, 1400, 1400}}));
    Run(4);
    const CUnit* own = Unit(0);
    const CUnit* other = Unit(1);
    // Placement 0 belongs to player 0, so calling it the local player's own depends on this.
    ASSERT_EQ(LocalPlayerId, 0);
    ASSERT_TRUE(FieldOf(own) && FieldOf(other));
    // The sprite exists before anyone looks at power but starts hidden; ShowPowerFields reveals it
    // rather than making it.
    EXPECT_FALSE(Shown(own));
    ShowPowerFields();
    EXPECT_TRUE(PowerFieldsShown());
    EXPECT_TRUE(Shown(own));
    EXPECT_FALSE(Shown(other)) << "another player's field stays hidden";
    HidePowerFields();
    EXPECT_FALSE(PowerFieldsShown());
    EXPECT_FALSE(Shown(own));
}

// The field a player sees is the field that powers: its drawn pixels lie in
// exactly the cells of the shape round the provider, and they leave the
// ground under them to be seen (most of a cell's pixels are clear).
TEST_F(PowerFieldDisplayTest, TheShownFieldCoversExactlyThePoweredCells) {
    Start(OpenGround({{kProvider, 0, 1024, 1024}}));
    Run(4);
    const CUnit* provider = Unit(0);
    ShowPowerFields();
    Run(2);
    const CSprite* field = FieldOf(provider);
    ASSERT_TRUE(field && Shown(provider));
    // Tells whether any image of the field sprite draws the given map pixel. It shifts the point
    // into each frame and tests the bounds before reading the pixel, since a point may lie outside
    // some images.
    const auto drawnAt = [field](int32_t x, int32_t y) {
        for (const CImage* image = field->firstImage; image; image = image->next) {
            const FrameRef frame = ImageFrame(*image);
            const int32_t fx = x - image->mapX, fy = y - image->mapY;
            if (frame.data && fx >= 0 && fy >= 0 && fx < frame.width && fy < frame.height &&
                FramePixelHit(frame, fx + 1, fy))
                return true;
        }
        return false;
    };
    const PowerFieldShape& shape = PowerField();
    ASSERT_GT(shape.halfWidth, 0);
    // The shape is given in pixels and its mask in cells of 32 by 32: a half width of 256 makes 2
    // * 256 / 32 = 16 columns.
    const int32_t columns = 2 * shape.halfWidth / 32, rows = 2 * shape.halfHeight / 32;
    const int32_t left = SpriteX(*provider) - shape.halfWidth, top = SpriteY(*provider) - shape.halfHeight;
    uint32_t poweredCells = 0;
    // Goes one cell beyond the shape on every side, so that drawing which spills over the edge is
    // caught too.
    for (int32_t row = -1; row <= rows; ++row) {
        for (int32_t column = -1; column <= columns; ++column) {
            const bool inside = row >= 0 && column >= 0 && row < rows && column < columns;
            // The bounds test must come first: for row or column -1 the mask would otherwise be
            // read at a wrong index.
            const bool powered = inside && shape.mask[size_t(row * columns + column)];
            uint32_t drawn = 0;
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    drawn += drawnAt(left + column * 32 + x, top + row * 32 + y) ? 1 : 0;
            poweredCells += powered ? 1 : 0;
            EXPECT_EQ(drawn > 0, powered) << "cell " << column << "," << row;
            // Fewer than 512 of a cell's 1024 pixels may be drawn.
            EXPECT_LT(drawn, 32u * 32u / 2) << "cell " << column << "," << row << " hides the ground";
            // A powered cell's centre is powered ground, and the field says so.
            const int32_t cx = left + column * 32 + 16, cy = top + row * 32 + 16;
            EXPECT_EQ(PositionPoweredByProviders(0, cx, cy, kGateway), powered)
                << "cell " << column << "," << row;
        }
    }
    // Keeps the loop from passing on an empty mask with an empty picture, where every cell would
    // agree.
    EXPECT_GT(poweredCells, 40u);
}

TEST_F(PowerFieldDisplayTest, ALoadedMatchFindsItsProvidersAndTheirPowerAgain) {
    // The gateway stands 50 pixels to the side of and 120 below each provider, so either one alone
    // can power it and both must die before it goes dark.
    Start(OpenGround({{kProvider, 0, 600, 600}, {kProvider, 0, 700, 600}, {kGateway, 0, 650, 720}}));
    Run(8);
    CUnit* gateway = Unit(2);
    ASSERT_EQ(ProviderCount(), 2u);
    ASSERT_FALSE(gateway->statusFlags & kUnitDisabled);
    const std::string path = home->Path() + "/power.sng";
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    ASSERT_TRUE(match->Load(path, error)) << error;
    EXPECT_EQ(ProviderCount(), 2u) << "both providers are in the list again";
    Run(4);
    // The unit is looked up again because the old pointer was taken before the load rebuilt the
    // match.
    gateway = Unit(2);
    EXPECT_FALSE(gateway->statusFlags & kUnitDisabled)
        << "the re-test after the load keeps the gateway powered";
    EXPECT_TRUE(PositionPoweredByProviders(0, 650, 720, kGateway));
    KillUnit(Unit(0));
    KillUnit(Unit(1));
    // The gateway doesn't have to react at once; the frames give the deaths and the new power test
    // time to happen.
    Run(30);
    EXPECT_TRUE(gateway->statusFlags & kUnitDisabled) << "and both providers' deaths take its power";
    EXPECT_EQ(ProviderCount(), 0u);
}

} // namespace
} // namespace matchtest
