// The computer player's choice between two targets and its speed boost
// before a fight, in the combat world of the install.
#include "ai/AiBanker.h"
#include "ai/AiTactics.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatInstall.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/orders/CombatWorld.h"
#include "tests/orders/TechUseRules.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using orderstest::kFighter;
using orderstest::kOrvaniHall;

// Only the marked-target test sets this player's slot to kSlotComputer; the other tests call the
// functions without setting the slot's type.
constexpr uint8_t kAi = 1;
constexpr uint8_t kEnemy = 0;
constexpr int16_t kX = 600, kY = 600;

// Tech 0, the speed boost, may be used.
constexpr const char* kUseRules = "use 0:\n";

// Each test starts with one fighter of kAi at (600, 600) and places its targets relative to it.
// SetUp installs the hooks and the tech rules on top of the combat world, and TearDown takes them
// back before the base class tears its own part down.
class AiTargetChoiceTest : public orderstest::CombatWorld {
  protected:
    void SetUp() override {
        CombatWorld::SetUp();
        InstallUnitQueries();
        InstallOrderQueueServices();
        InitAiPlayers();
        orderstest::TechUseRules::AllyEachPlayerWithItselfOnly();
        std::string error;
        ASSERT_TRUE(techUse_.Install(kUseRules, error)) << error;
        unit = Placed(kFighter, kX, kY, kAi);
        // The range is read from the fighter's own ground weapon, so the offsets in the tests
        // follow the weapon tables instead of repeating a number from them.
        range = int16_t(WeaponRange(unit, GroundWeapon(unit)));
        // The offsets are fractions of the range. With a range of 0 the half and the quarter would
        // both be 0 and the rows could no longer tell near from nearer.
        ASSERT_GT(range, 16);
    }
    void TearDown() override {
        techUse_.Restore();
        SetUnitQueryHooks({});
        SetOrderQueueHooks({});
        SetGenericOrderHooks({});
        CombatWorld::TearDown();
    }
    CUnit* Placed(uint16_t type, int16_t x, int16_t y, uint8_t player) {
        CUnit* placed = Make(type, x, y, player);
        // All eight visibility bits are set, so no result here depends on which player sees the
        // sprite.
        placed->sprite->visibility = 0xFF;
        return placed;
    }
    // An enemy fighter dx pixels east of the unit.
    CUnit* EnemyAt(int16_t dx, uint16_t type = kFighter) {
        // Only x varies, so the distance between the two positions is the absolute value of dx; a
        // negative dx puts the enemy to the west.
        return Placed(type, int16_t(kX + dx), kY, kEnemy);
    }

    CUnit* unit = nullptr;
    int16_t range = 0;
    orderstest::TechUseRules techUse_;
};

// Usable first, then armed, then in weapon range, then nearer (the first on
// equal distances); neither usable gives none.
TEST_F(AiTargetChoiceTest, TheBetterTargetIsUsableArmedInRangeAndNear) {
    enum Pick { kNone, kA, kB };
    struct Case {
        const char* name;
        int16_t aOffset;
        uint16_t aType;
        int16_t bOffset;
        uint16_t bType;
        bool aUntargetable;
        Pick expected;
    };
    // With a range of 128 these are 64, 32 and 428. The second target of the row where both are in
    // range is the nearer one and still loses: distance decides only between targets that are both
    // out of range.
    const int16_t in = int16_t(range / 2), nearer = int16_t(range / 4), out = int16_t(range + 300);
    const Case cases[] = {
        {"the only usable one", in, kFighter, in, kFighter, true, kB},
        {"armed before unarmed", in, kFighter, int16_t(-in), kOrvaniHall, false, kA},
        {"unarmed loses to armed", int16_t(-in), kOrvaniHall, in, kFighter, false, kB},
        {"in range before out of range", out, kFighter, in, kFighter, false, kB},
        {"both in range: the first", in, kFighter, nearer, kFighter, false, kA},
        {"both out of range: the nearer", int16_t(out + 200), kFighter, out, kFighter, false, kB},
        {"equal distances: the first", out, kFighter, int16_t(-out), kFighter, false, kA},
    };
    for (const Case& c : cases) {
        // The rows with the hall put the two targets on opposite sides at the same offset and swap
        // their places, so neither distance nor argument order can explain the choice.
        CUnit* a = EnemyAt(c.aOffset, c.aType);
        CUnit* b = EnemyAt(c.bOffset, c.bType);
        if (c.aUntargetable)
            a->statusFlags |= kUnitUntargetable;
        CUnit* expected = c.expected == kA ? a : (c.expected == kB ? b : nullptr);
        EXPECT_EQ(PickBetterTarget(a, unit, b), expected) << c.name;
        RemoveUnitNow(a);
        RemoveUnitNow(b);
    }
    EXPECT_EQ(PickBetterTarget(nullptr, unit, nullptr), nullptr);
}

// A computer player's ground unit passes over a marked target out of its
// range; in range the mark does not matter.
TEST_F(AiTargetChoiceTest, AMarkedTargetOutOfRangeDoesNotCountForAComputerUnit) {
    PlayerSlots[kAi].type = kSlotComputer;
    CUnit* marked = EnemyAt(int16_t(range + 300));
    marked->statusFlags |= kUnitAiTargetMark;
    EXPECT_EQ(PickBetterTarget(marked, unit, nullptr), nullptr);
    // The same unit at the same place is chosen once the mark is gone, so the mark alone caused
    // the refusal above.
    marked->statusFlags &= ~kUnitAiTargetMark;
    EXPECT_EQ(PickBetterTarget(marked, unit, nullptr), marked);
    CUnit* markedNear = EnemyAt(int16_t(range / 2));
    markedNear->statusFlags |= kUnitAiTargetMark;
    EXPECT_EQ(PickBetterTarget(nullptr, unit, markedNear), markedNear);
}

// The boost: only a unit not already boosted, at half its hit points or
// more, against a target in range with more than 99 hit points and
// shields, and with the tech usable.
TEST_F(AiTargetChoiceTest, TheBoostWaitsForAHealthyUnitAndAStrongTargetInRange) {
    struct Case {
        const char* name;
        int16_t offset;
        int32_t targetHitPoints;
        int32_t unitHitPoints;
        bool upgraded;
        bool slowed;
        bool boosts;
    };
    // Hit points carry eight fraction bits, and the shift leaves whole points. With 40 full points
    // the rows test 20, which still boosts, and 19, which does not.
    const int32_t full = int32_t(UnitTypeHitPoints[kFighter] >> 8);
    const int16_t in = int16_t(range / 2), out = int16_t(range + 300);
    const Case cases[] = {
        {"a strong target in range", in, 100, full, false, false, true},
        {"a weak target", in, 99, full, false, false, false},
        {"out of range", out, 100, full, false, false, false},
        {"below half its hit points", in, 100, full / 2 - 1, false, false, false},
        {"at half its hit points", in, 100, full / 2, false, false, true},
        {"upgraded speed", in, 100, full, true, false, false},
        {"upgraded but slowed", in, 100, full, true, true, true},
    };
    for (const Case& c : cases) {
        CUnit* target = EnemyAt(c.offset);
        target->hitPoints = c.targetHitPoints << 8;
        // Without shields the sum that is compared equals the hit points, so the rows with 99 and
        // 100 sit exactly on either side of the limit.
        target->shields = 0;
        unit->hitPoints = c.unitHitPoints << 8;
        // The fighter is shared by all rows. A timer left from an earlier boost would count as
        // already boosted, and would also satisfy the check below without a new boost.
        unit->speedBoostTimer = 0;
        unit->slowTimer = c.slowed ? 5 : 0;
        // The flag is set or cleared in every row, since it would otherwise carry over from the
        // row before.
        unit->statusFlags =
            c.upgraded ? unit->statusFlags | kUnitSpeedUpgrade : unit->statusFlags & ~kUnitSpeedUpgrade;
        unit->orderTarget.unit = target;
        AiUseHitPointAbility(unit);
        EXPECT_EQ(unit->speedBoostTimer != 0, c.boosts) << c.name;
        RemoveUnitNow(target);
    }
    // The rules are now empty, while everything below is set up as in a row that boosts: full hit
    // points, no upgrade and a target of 200 points in range. Only the tech can hold the boost
    // back.
    SetRequirementTable(RequirementTable::TechUse, {});
    CheatFlags &= ~kCheatAllTechs;
    unit->speedBoostTimer = unit->slowTimer = 0;
    unit->statusFlags &= ~kUnitSpeedUpgrade;
    unit->hitPoints = full << 8;
    unit->orderTarget.unit = EnemyAt(in);
    unit->orderTarget.unit->hitPoints = 200 << 8;
    AiUseHitPointAbility(unit);
    EXPECT_EQ(unit->speedBoostTimer, 0) << "without the tech";
}

} // namespace
