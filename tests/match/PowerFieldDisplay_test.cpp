// The power fields on screen and around saved games: the local player sees
// the fields of its own providers while it looks at power, and a loaded
// match finds its providers again.
#include "orders/PowerFields.h"

#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "orders/MoveTargets.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

constexpr uint16_t kProvider = 156;
constexpr uint16_t kGateway = 160;
constexpr uint32_t kFieldSpriteWord = 5;

class PowerFieldDisplayTest : public HarnessFixture {
  protected:
    static const CSprite* FieldOf(const CUnit* provider) {
        return static_cast<const CSprite*>(provider->typeData.Pointer(kFieldSpriteWord));
    }
    static bool Shown(const CUnit* provider) {
        const CSprite* field = FieldOf(provider);
        return field && !(field->spriteFlags & kSpriteHidden) && field->visibility != 0;
    }
    static uint32_t ProviderCount() {
        uint32_t n = 0;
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
    ASSERT_EQ(LocalPlayerId, 0);
    ASSERT_TRUE(FieldOf(own) && FieldOf(other));
    EXPECT_FALSE(Shown(own));
    ShowPowerFields();
    EXPECT_TRUE(PowerFieldsShown());
    EXPECT_TRUE(Shown(own));
    EXPECT_FALSE(Shown(other)) << "another player's field stays hidden";
    HidePowerFields();
    EXPECT_FALSE(PowerFieldsShown());
    EXPECT_FALSE(Shown(own));
}

TEST_F(PowerFieldDisplayTest, ALoadedMatchFindsItsProvidersAndTheirPowerAgain) {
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
    gateway = Unit(2);
    EXPECT_FALSE(gateway->statusFlags & kUnitDisabled) << "the re-test after the load keeps the gateway powered";
    EXPECT_TRUE(PositionPoweredByProviders(0, 650, 720, kGateway));
    KillUnit(Unit(0));
    KillUnit(Unit(1));
    Run(30);
    EXPECT_TRUE(gateway->statusFlags & kUnitDisabled) << "and both providers' deaths take its power";
    EXPECT_EQ(ProviderCount(), 0u);
}

} // namespace
} // namespace matchtest
