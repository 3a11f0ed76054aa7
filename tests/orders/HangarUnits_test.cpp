#include "orders/HangarUnits.h"

#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "orders/MoveTargets.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Transports.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"
#include "tools/RequirementCompiler.h"

#include <span>
#include <string>

namespace {

constexpr uint16_t kMothership = 72;
constexpr uint16_t kFighterChild = 73;
constexpr uint16_t kCrawler = 83;
constexpr uint32_t kTypeBiggerHangar = 0x40;

class HangarUnitsTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallMoveTargets();
        InstallHangarUnits();
    }

    CUnit* Parent(int16_t x = 640, int16_t y = 640) { return Make(kMothership, x, y, 0); }
    // A finished child docked in the parent, with the hit points given (whole points).
    CUnit* Docked(CUnit* parent, int32_t hitPoints) {
        CUnit* child = Make(kFighterChild, SpriteX(*parent), SpriteY(*parent), parent->owner);
        child->typeData.Pointer(1) = parent;
        child->hitPoints = hitPoints * 256;
        DockHangarChild(parent, child);
        return child;
    }
    static bool Hidden(const CUnit* unit) { return SpriteFlags(unit->sprite) & kSpriteHidden; }
    // The list walked from its head has as many children as its count says.
    static void ExpectListsAgree(const CUnit* parent) {
        uint32_t docked = 0, launched = 0;
        for (const CUnit* c = FirstDockedChild(parent); c; c = NextHangarChild(c), ++docked)
            EXPECT_EQ(c->typeData.Byte(13), 0);
        for (const CUnit* c = FirstLaunchedChild(parent); c; c = NextHangarChild(c), ++launched)
            EXPECT_EQ(c->typeData.Byte(13), 1);
        EXPECT_EQ(docked, DockedChildCount(parent));
        EXPECT_EQ(launched, LaunchedChildCount(parent));
    }
};

// Each later child is compared with the first one's hit points, so the last
// child healthier than the first is launched, not the healthiest.
TEST_F(HangarUnitsTest, TheLaunchedChildIsTheLastOneHealthierThanTheFirst) {
    CUnit* parent = Parent();
    CUnit* third = Docked(parent, 34); // docked first: last in the list
    CUnit* second = Docked(parent, 38);
    CUnit* first = Docked(parent, 30);
    ASSERT_EQ(FirstDockedChild(parent), first);
    ASSERT_TRUE(Hidden(first) && Hidden(second) && Hidden(third));
    CUnit* launched = LaunchHangarChild(parent);
    EXPECT_EQ(launched, third);
    EXPECT_FALSE(Hidden(third)) << "a launched child is on the map";
    EXPECT_EQ(SpriteX(*third), SpriteX(*parent));
    EXPECT_EQ(FirstLaunchedChild(parent), third);
    EXPECT_EQ(DockedChildCount(parent), 2);
    ExpectListsAgree(parent);
}

TEST_F(HangarUnitsTest, AFighterBelowHalfItsHitPointsStaysDocked) {
    CUnit* parent = Parent();
    Docked(parent, 19); // the type has 40
    EXPECT_EQ(LaunchHangarChild(parent), nullptr);
    EXPECT_EQ(DockedChildCount(parent), 1);
    CUnit* empty = Parent(900, 900);
    EXPECT_EQ(LaunchHangarChild(empty), nullptr);
}

// The room for one more child: queued children of either kind count with
// launched and docked ones for a mothership; for the other kind of parent
// launched children do not count.
TEST_F(HangarUnitsTest, HangarRoomCountsTheChildrenItsKindCounts) {
    std::string error;
    tools::RequirementTables tables;
    ASSERT_TRUE(tools::CompileRequirements("unit 73: producer 72; hangar-room\n"
                                           "unit 85: producer 83 or producer 81; hangar-room\n",
                                           tables, error))
        << error;
    const std::span<const uint16_t> previous = SetRequirementTable(RequirementTable::Units, tables.units);
    ResetRequirementIndexes();
    const uint32_t savedFlags = UnitTypeFlags[kMothership];
    UnitTypeFlags[kMothership] |= kTypeBiggerHangar; // room for 8
    struct Case {
        uint16_t parent;
        uint8_t docked, launched, queued;
        int32_t accepted;
    };
    const Case cases[] = {
        {72, 3, 2, 2, 1},  // 7 of 8
        {72, 3, 3, 2, 0},  // 8 of 8
        {83, 4, 1, 0, 1},  // 4 of 5: launched ones are not counted
        {83, 5, 0, 0, 0},  // 5 of 5
        {81, 9, 1, 0, 1},  // the champion is a hero: 9 of 10
        {81, 10, 0, 0, 0}, // 10 of 10
    };
    for (const Case& c : cases) {
        CUnit parent;
        parent.unitType = c.parent;
        parent.owner = 0;
        parent.statusFlags = kUnitCompleted;
        parent.trainQueue.fill(kNoUnitType);
        parent.typeData.Byte(9) = c.docked;
        parent.typeData.Byte(10) = c.launched;
        for (uint8_t q = 0; q < c.queued; ++q)
            parent.trainQueue[q] = q % 2 ? 85 : 73;
        const uint16_t child = c.parent == 72 ? 73 : 85;
        EXPECT_EQ(CanMakeUnit(child, &parent, 0), c.accepted)
            << c.parent << ": " << int(c.docked) << " docked, " << int(c.launched) << " launched";
    }
    UnitTypeFlags[kMothership] = savedFlags;
    SetRequirementTable(RequirementTable::Units, previous);
    ResetRequirementIndexes();
}

TEST_F(HangarUnitsTest, AKilledParentTakesItsDockedChildrenAndLeavesTheLaunchedToExpire) {
    for (const bool inLogicFrame : {true, false}) {
        CUnit* parent = Parent();
        CUnit* docked[] = {Docked(parent, 40), Docked(parent, 40)};
        CUnit* launched[3];
        for (CUnit*& c : launched) {
            Docked(parent, 40);
            c = LaunchHangarChild(parent);
            ASSERT_NE(c, nullptr);
        }
        ASSERT_EQ(DockedChildCount(parent), 2);
        ASSERT_EQ(LaunchedChildCount(parent), 3);
        {
            const uint32_t previous = SetGameRandomEnabled(inLogicFrame ? 1 : 0);
            RemoveUnit(parent); // the dead parent's removal lets its children go
            SetGameRandomEnabled(previous);
        }
        for (CUnit* c : docked)
            EXPECT_EQ(c->orderId, kOrderDie) << "docked children die with their parent";
        for (CUnit* c : launched) {
            EXPECT_NE(c->orderId, kOrderDie);
            EXPECT_EQ(HangarParentOf(c), nullptr);
            EXPECT_EQ(NextHangarChild(c), nullptr);
            if (inLogicFrame) {
                EXPECT_GE(c->lifeTimer, 15);
                EXPECT_LE(c->lifeTimer, 45);
            } else {
                EXPECT_EQ(c->lifeTimer, kReleasedChildLife) << "no draw outside a logic frame";
            }
        }
        EXPECT_EQ(FirstDockedChild(parent), nullptr);
        EXPECT_EQ(FirstLaunchedChild(parent), nullptr);
        EXPECT_EQ(DockedChildCount(parent) + LaunchedChildCount(parent), 0);
    }
}

// The production step builds the queued child inside the parent, docks it
// when it is done and moves the queue on; with the queue empty it repairs
// the first damaged docked fighter by half a hit point a frame.
TEST_F(HangarUnitsTest, TheParentBuildsDocksAndRepairsItsChildren) {
    CUnit* parent = Parent();
    parent->trainQueue.fill(kNoUnitType);
    parent->trainQueue[parent->trainQueueSlot] = kFighterChild;
    ResetSecondaryOrder(parent, kSecondaryTrainChild);
    for (uint32_t frame = 0; frame < 2000 && DockedChildCount(parent) == 0; ++frame)
        HangarProductionStep(parent);
    ASSERT_EQ(DockedChildCount(parent), 1);
    CUnit* child = FirstDockedChild(parent);
    EXPECT_EQ(HangarParentOf(child), parent);
    EXPECT_TRUE(child->statusFlags & kUnitCompleted);
    EXPECT_TRUE(Hidden(child));
    EXPECT_EQ(parent->trainQueue[(parent->trainQueueSlot + 4) % 5], kNoUnitType) << "the front moved on";
    HangarProductionStep(parent); // finds the queue empty
    EXPECT_EQ(parent->secondaryOrderState, 3);
    child->hitPoints -= 1000;
    const int32_t before = child->hitPoints;
    HangarProductionStep(parent);
    EXPECT_EQ(child->hitPoints, before + 128);
}

TEST_F(HangarUnitsTest, AReturningChildDocksWhenItReachesItsParent) {
    CUnit* parent = Parent();
    Docked(parent, 40);
    CUnit* child = LaunchHangarChild(parent);
    ASSERT_NE(child, nullptr);
    IssueImmediateOrder(child, kOrderReturnToHangar);
    OrderReturnToHangar(child);
    EXPECT_TRUE(Hidden(child));
    EXPECT_EQ(child->orderId, kOrderNothing);
    EXPECT_EQ(DockedChildCount(parent), 1);
    EXPECT_EQ(LaunchedChildCount(parent), 0);
    ExpectListsAgree(parent);
    // Without a parent a returning child has nowhere to go.
    CUnit* orphan = Make(kFighterChild, 200, 200, 0);
    IssueImmediateOrder(orphan, kOrderReturnToHangar);
    OrderReturnToHangar(orphan);
    EXPECT_EQ(orphan->orderId, kOrderDie);
}

// A blast child starts 25 pixels ahead of its parent along the parent's
// facing, kept on the map: a parent at the top edge facing north puts it on
// the map's first row of its box, not above it.
TEST_F(HangarUnitsTest, ABlastChildStartsAheadOfItsParentInsideTheMap) {
    constexpr uint16_t kBlastChild = 85;
    struct Case {
        int16_t y;
        int32_t expectedY;
    };
    const int32_t top = UnitTypeExtents[4 * kBlastChild + 1];
    for (const Case& c : {Case{400, 400 - kBlastChildStartAhead}, Case{20, top}}) {
        CUnit* parent = Make(kCrawler, 640, c.y, 0);
        SetFacingDirection(*parent, 0); // north
        CUnit* child = Make(kBlastChild, 640, c.y, 0);
        child->typeData.Pointer(1) = parent;
        DockHangarChild(parent, child);
        ASSERT_EQ(LaunchHangarChild(parent), child);
        EXPECT_EQ(SpriteX(*child), 640);
        EXPECT_EQ(SpriteY(*child), c.expectedY) << "parent at y " << c.y;
        EXPECT_EQ(child->facing, parent->facing);
    }
}

} // namespace
