// Taking units off the map and putting them back: lists, sprite flags, the
// unit finder, a building's tiles, the repulse grid and a turret that
// follows its hull.
#include "orders/HiddenUnits.h"

#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "pathing/UnitFinder.h"
#include "tests/orders/UnitWorld.h"

#include <algorithm>

namespace orderstest {
namespace {

constexpr uint16_t kFlyer = 43;

class HiddenUnitsTest : public UnitWorld {
  protected:
    static bool Hidden(const CUnit* unit) { return SpriteFlags(unit->sprite) & kSpriteHidden; }
    // A negative first finder index means the unit has no entry in the unit finder.
    static bool InFinder(const CUnit* unit) { return unit->finderIndices[0] >= 0; }
    static bool Occupied(int32_t x, int32_t y) {
        // Pixels become 32-pixel tiles, counted row by row: (400, 400) is column 12, row 12, so
        // index 12 * MapTileWidth + 12.
        return TileFlags[uint32_t(y / 32) * MapTileWidth + uint32_t(x / 32)] & kTileOccupied;
    }
    // For a unit that is not in the list this returns the list's size, so a missing unit can't
    // pass for one at the head.
    static size_t PlaceInActiveList(const CUnit* unit) {
        const std::vector<CUnit*> units = ActiveUnits();
        return size_t(std::find(units.begin(), units.end(), unit) - units.begin());
    }
};

TEST_F(HiddenUnitsTest, HidingAHiddenUnitOrShowingAShownOneChangesNothing) {
    CUnit* unit = Make(kFighter, 200, 200);
    CUnit* other = Make(kFighter, 300, 200);
    const std::vector<CUnit*> before = ActiveUnits();
    ShowUnit(unit);
    EXPECT_EQ(ActiveUnits(), before) << "a shown unit stays where it is";
    HideUnit(unit);
    ASSERT_TRUE(Hidden(unit));
    const uint32_t entries = FinderEntryCount;
    HideUnit(unit);
    // Leaving the map must also cope with a unit that is already hidden. A second removal would
    // take entries of other units out of the finder, which the count taken before both calls would
    // show.
    RemoveUnitFromMap(unit, false);
    EXPECT_EQ(FinderEntryCount, entries);
    EXPECT_TRUE(InList(HiddenUnitList(), unit));
    EXPECT_FALSE(InList(ActiveUnitList(), unit));
    EXPECT_TRUE(InList(ActiveUnitList(), other));
}

TEST_F(HiddenUnitsTest, AUnitShownAgainIsLinkedRightAfterTheHead) {
    CUnit* a = Make(kFighter, 200, 200);
    CUnit* b = Make(kFighter, 260, 200);
    CUnit* c = Make(kFighter, 320, 200);
    (void)a;
    (void)c;
    HideUnit(b);
    EXPECT_FALSE(InFinder(b));
    EXPECT_EQ(b->sprite->visibility, 0);
    const std::vector<CUnit*> without = ActiveUnits();
    // Two units must remain, or index 1 below could not tell "behind the head" from "at the end".
    ASSERT_EQ(without.size(), 2u);
    ShowUnit(b);
    EXPECT_FALSE(Hidden(b));
    EXPECT_TRUE(InFinder(b));
    EXPECT_FALSE(InList(HiddenUnitList(), b));
    EXPECT_EQ(PlaceInActiveList(b), 1u) << "behind the head, not at the end";
    EXPECT_EQ(ActiveUnits().front(), without.front());
}

TEST_F(HiddenUnitsTest, ABuildingFreesItsTilesAndAFlyerLeavesTheRepulseGridAndBothComeBack) {
    CUnit* hall = Make(kOrvaniHall, 400, 400);
    CUnit* flyer = Make(kFlyer, 800, 800);
    ASSERT_TRUE(hall && flyer);
    ASSERT_TRUE(Occupied(400, 400));
    // A flyer of the full movement machine takes part in the repulse.
    flyer->statusFlags |= kUnitFullMovement;
    // The flag has to be set before the unit is added, and the count is read only after that.
    // Hiding must then lower it by exactly one, and showing must bring back the same number.
    AddRepulseUnit(flyer);
    const uint8_t crowd = RepulseCountAt(800, 800);
    ASSERT_GT(crowd, 0);
    HideUnit(hall);
    HideUnit(flyer);
    EXPECT_FALSE(Occupied(400, 400));
    EXPECT_EQ(RepulseCountAt(800, 800), crowd - 1);
    EXPECT_FALSE(InFinder(hall));
    EXPECT_FALSE(InFinder(flyer));
    ShowUnit(hall);
    ShowUnit(flyer);
    EXPECT_TRUE(Occupied(400, 400));
    EXPECT_EQ(RepulseCountAt(800, 800), crowd);
    EXPECT_TRUE(InFinder(hall));
    EXPECT_TRUE(InFinder(flyer));
}

TEST_F(HiddenUnitsTest, LeavingTheMapWithoutHidingKeepsTheSpriteAndTheListButNotTheFinder) {
    CUnit* unit = Make(kFighter, 200, 200);
    // A value other than 0 makes the reset visible. The redraw flags are cleared from all images
    // for the same reason, so finding them set later proves that the removal set them.
    unit->movementState = 5;
    for (CImage* image = unit->sprite->firstImage; image; image = image->next)
        image->imageFlags &= uint16_t(~kImageRedraw);
    RemoveUnitFromMap(unit, false);
    EXPECT_FALSE(Hidden(unit));
    EXPECT_TRUE(InList(ActiveUnitList(), unit));
    EXPECT_FALSE(InFinder(unit));
    EXPECT_EQ(unit->movementState, 0);
    EXPECT_TRUE(unit->pathingFlags & 0x01) << "a ground unit's sprite stands below elevation 12";
    for (const CImage* image = unit->sprite->firstImage; image; image = image->next)
        EXPECT_TRUE(image->imageFlags & kImageRedraw);
}

TEST_F(HiddenUnitsTest, ATankMovedWhileHiddenComesBackWithItsTurretOnIt) {
    CUnit* tank = Make(kTank, 300, 300);
    ASSERT_TRUE(tank && tank->subunit);
    CUnit* turret = tank->subunit;
    HideUnit(tank);
    EXPECT_TRUE(Hidden(turret));
    // The unit's position and its sprite's position are stored apart, so both are moved. The
    // turret is left alone on purpose: its new place can only come from ShowMovedUnit.
    SetFlingyPosition(*tank, 600, 640);
    MoveSprite(tank->sprite, 600, 640);
    ShowMovedUnit(tank);
    EXPECT_FALSE(Hidden(tank));
    EXPECT_FALSE(Hidden(turret));
    EXPECT_EQ(turret->x, 600);
    EXPECT_EQ(turret->y, 640);
    EXPECT_EQ(turret->sprite->x, 600);
    EXPECT_EQ(turret->sprite->y, 640);
    EXPECT_TRUE(InFinder(tank));
    // Moved again on the map, its finder entry follows without a second one.
    const uint32_t entries = FinderEntryCount;
    SetFlingyPosition(*tank, 700, 640);
    MoveSprite(tank->sprite, 700, 640);
    ShowMovedUnit(tank);
    EXPECT_EQ(FinderEntryCount, entries);
    EXPECT_EQ(turret->x, 700);
    // UnitTypeExtents holds four values for each type, the left one first, so the box starts that
    // far left of the new x of 700.
    EXPECT_EQ(FinderBoxOf(tank).left, 700 - int32_t(UnitTypeExtents[4 * kTank]));
}

} // namespace
} // namespace orderstest
