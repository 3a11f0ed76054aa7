// Power in a running match: the providers power their owner's buildings in
// their field, and the buildings switch off and on as providers go and come.
#include "orders/PowerFields.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/MoveTargets.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"
#include "tools/DatakitFigures.h"

namespace matchtest {
namespace {

constexpr uint16_t kProvider = 156;
constexpr uint16_t kGateway = 160; // needs power
constexpr uint16_t kSanctum = 154; // does not

// Every test starts from the same six placements after four frames, and Powered and Unit take the
// placement's index in this list. Placement 0 is player 0's provider and placement 3 is player
// 1's.
class PowerFieldsTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kProvider, 0, 600, 600},
                          {kGateway, 0, 760, 600},   // 1: in the field
                          {kGateway, 0, 1600, 1600}, // 2: far from it
                          {kProvider, 1, 1200, 400},
                          {kGateway, 0, 1350, 400}, // 4: in player 1's field only
                          {kSanctum, 0, 400, 1500}}));
        Run(4);
    }
    // Power is read from the disabled flag, so a type that needs no power counts as powered as
    // long as nothing disables it.
    static bool Powered(uint32_t placement) { return !(Unit(placement)->statusFlags & kUnitDisabled); }
};

TEST_F(PowerFieldsTest, TheMatchBuildsTheFieldFromItsPicture) {
    EXPECT_EQ(PowerField().halfWidth, 256);
    EXPECT_EQ(PowerField().halfHeight, 160);
    // Cells are 32 pixels: 512 / 32 = 16 columns and 320 / 32 = 10 rows.
    EXPECT_EQ(PowerField().mask.size(), size_t(16 * 10));
}

TEST_F(PowerFieldsTest, TheMatchsEndReleasesTheFieldAndItsProviders) {
    ASSERT_NE(FirstPowerProvider(), nullptr);
    match->End();
    EXPECT_TRUE(PowerField().mask.empty()) << "the field is the match's, not the program's";
    // A capacity of 0 shows that the storage itself was given back; clearing the vector would
    // leave it allocated.
    EXPECT_EQ(PowerField().mask.capacity(), 0u);
    EXPECT_EQ(FirstPowerProvider(), nullptr);
}

TEST_F(PowerFieldsTest, OnlyTheOwnersProvidersPowerItsBuildings) {
    EXPECT_TRUE(Powered(1));
    EXPECT_FALSE(Powered(2)) << "outside every field";
    EXPECT_FALSE(Powered(4)) << "another player's provider powers nothing of player 0";
    EXPECT_TRUE(Powered(5)) << "a type that needs no power";
    EXPECT_TRUE(IsPositionPowered(0, 400, 1500, kSanctum));
}

TEST_F(PowerFieldsTest, APointHalfTheFieldsWidthAwayIsOutside) {
    const int32_t x = 600, y = 600, hw = PowerField().halfWidth;
    EXPECT_TRUE(IsPositionPowered(0, x, y, kGateway));
    EXPECT_TRUE(IsPositionPowered(0, x + 16, y, kGateway));
    // The provider's x is 600, so both edges of the field, 344 and 856, are already unpowered.
    EXPECT_FALSE(IsPositionPowered(0, x - hw, y, kGateway));
    EXPECT_FALSE(IsPositionPowered(0, x + hw, y, kGateway));
    EXPECT_FALSE(IsPositionPowered(2, x, y, kGateway)) << "a player without providers";
}

TEST_F(PowerFieldsTest, PowerGoesOffWithTheLastProviderAndComesBackWithANewOne) {
    KillUnit(Unit(0));
    // Buildings are not tested at the moment of the death; a few frames have to pass before the
    // flag and the picture follow.
    Run(2);
    EXPECT_FALSE(Powered(1)) << "its provider is gone";
    // Seen unlit meanwhile: the install's gateway shows its unpowered frame.
    const CImage* image = Unit(1)->sprite->primaryImage;
    EXPECT_EQ(image->frameIndex, tools::kDatakitUnpoweredFrame);
    EXPECT_EQ(Unit(2)->sprite->primaryImage->frameIndex, tools::kDatakitUnpoweredFrame)
        << "one that never had power is unlit from the start";
    // One list holds the providers of all players, so it is not empty here although player 0 has
    // none left. Gateway 1 being dark shows that the owner is checked as well.
    EXPECT_EQ(FirstPowerProvider(), Unit(3)) << "the other player's provider stays listed";
    CUnit* provider = CreateUnit(kProvider, 600, 600, 0);
    ASSERT_NE(provider, nullptr);
    // A unit made by hand has to be completed before the test can expect it to act as a provider.
    ASSERT_TRUE(CompleteUnitCreation(provider));
    Run(20);
    EXPECT_TRUE(Powered(1)) << "a new provider powers it again";
    // The image pointer taken earlier is still good, because the gateway was switched off and on
    // but never removed.
    EXPECT_EQ(image->frameIndex, 0) << "and lit again";
    EXPECT_FALSE(Powered(2));
}

} // namespace
} // namespace matchtest
