// The local checks of a targeted order: the texts of refused targets, the
// energy needed, and the exact 0x15 command of an accepted one.
#include "ingame/TargetedOrders.h"

#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "orders/OrderQueue.h"
#include "tests/match/HarnessFixture.h"

#include <cstring>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;
using Bytes = std::vector<uint8_t>;

struct Reports {
    std::vector<std::pair<uint16_t, uint16_t>> texts; // string, sound
    std::vector<uint16_t> errors;
    uint32_t acks = 0;
    uint32_t energyAsked = 0;
};
Reports* gReports = nullptr;

class TargetedOrdersTest : public HarnessFixture {
  protected:
    // Orders of our own making, so that the test does not hang on the table's.
    static constexpr uint8_t kPlainOrder = 6, kTypeOrder = 35, kSpellOrder = 120, kOwnWeaponOrder = 10;

    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 1, 600, 200}}));
        InstallSelection();
        CUnit* unit = Unit(0);
        SetSelection(&unit, 1);
        TurnBufferLength = 0;
        reports_ = {};
        gReports = &reports_;
        saved_ = {OrderUsesWeapon, OrderTypeTech, OrderTypeWeapon, OrderTypeObscuredOrder,
                  UnitTypeRightClickKind};
        savedGroup_ = UnitTypeGroupFlags[kWalker];
        UnitTypeGroupFlags[kWalker] = kGroupRace2;
        for (uint8_t o : {kPlainOrder, kTypeOrder, kSpellOrder, kOwnWeaponOrder}) {
            OrderUsesWeapon[o] = o == kOwnWeaponOrder;
            OrderTypeTech[o] = o == kSpellOrder ? 5 : 44;
            OrderTypeWeapon[o] = 130;
            OrderTypeObscuredOrder[o] = o == kTypeOrder ? kTypeOrder : 189;
        }
        TargetedOrderHooks hooks;
        hooks.playSoundAndText = [](uint8_t, uint16_t string, uint16_t sound) {
            gReports->texts.push_back({string, sound});
        };
        hooks.showErrorAndBeep = [](const CUnit*, uint8_t, uint16_t string) {
            gReports->errors.push_back(string);
        };
        hooks.unitAck = [](CUnit*) { ++gReports->acks; };
        hooks.lacksEnergy = [](const CUnit*, uint32_t energy) {
            gReports->energyAsked = energy;
            return true;
        };
        hooks.targetOutOfReach = [](const CUnit*, const CUnit*) { return true; };
        previous_ = SetTargetedOrderHooks(hooks);
        UnitRuleHooks rules = UnitRules();
        rules.techEnergyCost = [](uint8_t) -> uint16_t { return 300; };
        previousRules_ = SetUnitRuleHooks(rules);
    }
    void TearDown() override {
        SetTargetedOrderHooks(previous_);
        SetUnitRuleHooks(previousRules_);
        UnitTypeGroupFlags[kWalker] = savedGroup_;
        std::tie(OrderUsesWeapon, OrderTypeTech, OrderTypeWeapon, OrderTypeObscuredOrder,
                 UnitTypeRightClickKind) = saved_;
        SetSelection(nullptr, 0);
        gReports = nullptr;
    }
    static Bytes Queued() { return Bytes(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength); }
    // The walker is made of race 2 here (group flag 0x4): its texts and sounds.
    static uint16_t Race() { return 2; }

    Reports reports_;
    uint8_t savedGroup_ = 0;
    TargetedOrderHooks previous_;
    UnitRuleHooks previousRules_;
    std::tuple<decltype(OrderUsesWeapon), decltype(OrderTypeTech), decltype(OrderTypeWeapon),
               decltype(OrderTypeObscuredOrder), decltype(UnitTypeRightClickKind)>
        saved_;
};

TEST_F(TargetedOrdersTest, AnAcceptedOrderSendsTheExactCommand) {
    BeginOrderTargeting(kPlainOrder, kPlainOrder, kPlainOrder);
    IssueTargetedOrder(900, 300, nullptr, kNoUnitType);
    EXPECT_FALSE(OrderTargeting.active) << "the click ends target selection";
    EXPECT_EQ(Queued(), (Bytes{0x15, 0x84, 0x03, 0x2C, 0x01, 0, 0, 228, 0, kPlainOrder, 0}));
    EXPECT_EQ(reports_.acks, 1u);
    // On a unit: its id goes with the command.
    TurnBufferLength = 0;
    BeginOrderTargeting(kPlainOrder, kPlainOrder, kPlainOrder);
    IssueTargetedOrder(600, 200, Unit(1), kNoUnitType);
    const uint16_t id = match->PlacedId(1);
    EXPECT_EQ(Queued(),
              (Bytes{0x15, 0x58, 0x02, 0xC8, 0, uint8_t(id), uint8_t(id >> 8), 228, 0, kPlainOrder, 0}));
    // Without target selection the click does nothing.
    TurnBufferLength = 0;
    IssueTargetedOrder(900, 300, nullptr, kNoUnitType);
    EXPECT_EQ(Queued(), Bytes{});
}

TEST_F(TargetedOrdersTest, RefusedTargetsShowTheirTextAndSendNothing) {
    // An order on a fog-covered object of a type it cannot take.
    BeginOrderTargeting(kTypeOrder, kTypeOrder, kTypeOrder);
    IssueTargetedOrder(900, 300, nullptr, 200);
    EXPECT_EQ(reports_.errors, (std::vector<uint16_t>{884}));
    EXPECT_EQ(Queued(), Bytes{});
    // A spell whose caster lacks the energy: a cost of 300 is 76,800 in
    // 1/256 points, more than 16 bits hold.
    BeginOrderTargeting(kSpellOrder, kSpellOrder, kSpellOrder);
    IssueTargetedOrder(900, 300, nullptr, kNoUnitType);
    EXPECT_EQ(reports_.energyAsked, 300u * 256u);
    ASSERT_EQ(reports_.texts.size(), 1u);
    EXPECT_EQ(reports_.texts[0],
              (std::pair<uint16_t, uint16_t>{uint16_t(864 + Race()), uint16_t(156 + Race())}));
    EXPECT_EQ(Queued(), Bytes{});
    EXPECT_EQ(reports_.acks, 0u);
}

// The units' own weapons: a target out of reach shows its text, and the
// order still goes (without the acknowledgement).
TEST_F(TargetedOrdersTest, AnOwnWeaponOrderOutOfReachIsStillSent) {
    UnitTypeRightClickKind[kWalker] = 3;
    BeginOrderTargeting(kOwnWeaponOrder, kOwnWeaponOrder, kOwnWeaponOrder);
    IssueTargetedOrder(600, 200, Unit(1), kNoUnitType);
    ASSERT_EQ(reports_.texts.size(), 1u);
    EXPECT_EQ(reports_.texts[0].first, 888);
    EXPECT_EQ(reports_.texts[0].second, 138 + Race());
    EXPECT_EQ(Queued().size(), 11u);
    EXPECT_EQ(reports_.acks, 0u);
}

TEST_F(TargetedOrdersTest, TheErrorTextOfAFailedWeaponOrder) {
    CUnit* target = Unit(1);
    const uint32_t status = target->statusFlags;
    struct Case {
        uint32_t status;
        uint8_t stasis;
        uint8_t weapon;
        uint16_t error;
        const CUnit* target;
        uint16_t text;
    };
    const Case kCases[] = {
        {0x4000000, 1, 130, kNoError, target, 900},
        {0x4000002, 0, 130, kNoError, target, 877},
        {0x4000000, 0, 130, kNoError, target, 876},
        {0, 0, 130, kNoError, nullptr, 879},
        {0, 0, 130, 888, nullptr, 888},
        {0, 0, 7, 888, nullptr, 0},
    };
    for (const Case& c : kCases) {
        target->statusFlags = c.status;
        target->disableTimer2 = c.stasis;
        EXPECT_EQ(ChooseTargetErrorText(c.weapon, c.error, c.target), c.text) << c.text;
    }
    target->statusFlags = status;
    target->disableTimer2 = 0;
}

} // namespace
