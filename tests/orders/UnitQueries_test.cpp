/*
 * Exercises unit searches, sight and visibility rules, right-click kinds, button sets, view moves
 * and image helpers against hooks that stand in for the real finder. SetUp lets the base fixture
 * reset the hooks before FakeFinder installs its own, so the order of those two calls matters.
 * Place makes a unit and enters it in the fake, while a plain Make leaves it out of the searches.
 * A search either opens a list through a hook or walks the sorted edge entries, and has to pop
 * whatever list it opened. Later tests copy the hooks in use and replace single entries, which
 * keeps the fake working.
 */
#include "orders/UnitQueries.h"

#include "objects/Directions.h"
#include "pathing/Mask.h"
#include "tests/orders/OrdersTestSupport.h"

#include <algorithm>
#include <random>
#include <vector>

// The view's tile position (the scenario's sections keep it).
extern uint16_t ViewTileX;
extern uint16_t ViewTileY;

namespace {

using orderstest::Fake;
using orderstest::OrdersTest;

// A finder over a list of units, each a point: both edge entries of a unit
// sit at its position. Rectangle lists keep the order units were added.
class FakeFinder {
  public:
    // The hooks are lambdas without captures, so they reach the fake through this static pointer.
    // One fake may live at a time: a second would take the pointer over, and its destructor would
    // clear it for both.
    FakeFinder() { instance_ = this; }
    // Installs the finder's hooks (after the fixture reset them).
    void Install() {
        UnitQueryHooks hooks;
        hooks.findUnitsInRect = [](const UnitRect& r) { return instance_->Open(r); };
        hooks.findUnitsInRectByEdges = [](const UnitRect& r) { return instance_->Open(r); };
        // Drops the newest list, so nested searches have to close theirs in the reverse order of
        // opening. A search must not pop more than it opened, since pop_back on an empty vector is
        // undefined.
        hooks.finderPop = [] { instance_->lists.pop_back(); };
        hooks.finderEntryCount = [] { return uint32_t(instance_->xs.size()); };
        hooks.finderEntryUnit = [](uint32_t axis, uint32_t index) {
            // at() throws when a cursor runs past the entries, so a walk that misses the end shows
            // up as a test failure rather than a stray read.
            return (axis == 0 ? instance_->xs : instance_->ys).at(index);
        };
        // A nonzero first gives the first entry at or above value, zero the first entry strictly
        // above it. With x entries 100, 100, 110, 110 and value 100 the answers are 0 and 2. Value
        // 120 gives 4, the entry count, which is not a valid index.
        hooks.finderLowerBound = [](uint32_t first, uint32_t axis, int32_t value) {
            const std::vector<CUnit*>& a = axis == 0 ? instance_->xs : instance_->ys;
            uint32_t i = 0;
            while (i < a.size() && (axis == 0 ? SpriteX(*a[i]) : SpriteY(*a[i])) < value + (first ? 0 : 1))
                ++i;
            return i;
        };
        // A unit may have no sprite; it then counts as visible to nobody.
        hooks.spriteVisibility = [](const CSprite* s) { return s ? Fake(s)->flags : uint8_t(0); };
        SetUnitQueryHooks(hooks);
    }
    ~FakeFinder() { instance_ = nullptr; }

    void Add(CUnit* unit) {
        units.push_back(unit);
        for (int edge = 0; edge < 2; ++edge) {
            xs.push_back(unit);
            ys.push_back(unit);
        }
        // The stable sort leaves units at equal positions in the order they were added, so ties
        // are met in a fixed order and the two entries of a unit stay side by side.
        std::stable_sort(xs.begin(), xs.end(), [](CUnit* a, CUnit* b) { return SpriteX(*a) < SpriteX(*b); });
        std::stable_sort(ys.begin(), ys.end(), [](CUnit* a, CUnit* b) { return SpriteY(*a) < SpriteY(*b); });
        // finderIndices: left, right, top, bottom entry.
        for (CUnit* u : units) {
            // A new entry shifts those behind it, so the indices of all units are rebuilt on each
            // Add. The counter runs 0 and 1 over the x entries and carries on with 2 and 3 over
            // the y entries; a lone unit gets 0, 1, 0, 1.
            int found = 0;
            for (uint32_t i = 0; i < xs.size(); ++i)
                if (xs[i] == u)
                    u->finderIndices[found++] = int32_t(i);
            for (uint32_t i = 0; i < ys.size(); ++i)
                if (ys[i] == u)
                    u->finderIndices[found++] = int32_t(i);
        }
    }

    std::vector<CUnit*> units, xs, ys;
    std::vector<std::vector<CUnit*>> lists;

  private:
    CUnit** Open(const UnitRect& r) {
        std::vector<CUnit*> list;
        for (CUnit* u : units) {
            // The right and bottom edges are exclusive: a unit at x 200 lies outside {0, 0, 200,
            // 200}.
            if (SpriteX(*u) >= r.left && SpriteX(*u) < r.right && SpriteY(*u) >= r.top &&
                SpriteY(*u) < r.bottom)
                list.push_back(u);
        }
        // Callers find the end by this null. An empty result is still a list with one null in it,
        // and still has to be popped.
        list.push_back(nullptr);
        // Moving a vector keeps its buffer, also when the outer vector grows, so the pointer given
        // to an outer search stays good while an inner one is open.
        lists.push_back(std::move(list));
        return lists.back().data();
    }
    static inline FakeFinder* instance_ = nullptr;
};

class UnitQueriesTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        finder.Install();
    }
    // The entries are sorted by the position the unit has now. Moving it afterwards would leave
    // the sorted lists and finderIndices stale.
    CUnit* Place(int16_t x, int16_t y, uint8_t player = 0) {
        CUnit* unit = Make(0, player, x, y);
        finder.Add(unit);
        return unit;
    }
    FakeFinder finder;
};

uint32_t AcceptNone(CUnit*, void*) {
    return 0;
}
// The argument must point to a uint8_t that outlives the search; a match gives 1, anything else 0.
uint32_t AcceptPlayer(CUnit* u, void* arg) {
    return u->owner == *static_cast<uint8_t*>(arg);
}

TEST_F(UnitQueriesTest, FirstSearchesKeepListOrderAndCloseTheirList) {
    // No unit has been placed yet, so this covers the list that holds just its end mark.
    EXPECT_EQ(FindUnitInRect({0, 0, 50, 50}, nullptr, nullptr), nullptr);
    CUnit* a = Place(100, 100, 1);
    CUnit* b = Place(110, 100, 2);
    Place(400, 400, 2);
    EXPECT_EQ(FindUnitInRect({0, 0, 200, 200}, nullptr, nullptr), a);
    uint8_t player = 2;
    // The square reaches from 50 to 150 on both axes. Unit a comes first but belongs to player 1
    // and is refused, so the search has to go on to b.
    EXPECT_EQ(FindUnitAround(50, 100, 100, AcceptPlayer, &player), b);
    EXPECT_EQ(FindUnitInBox({0, 0, 200, 200}, AcceptNone, nullptr), nullptr);
    // The searches above ended by a hit, by refusal and by an empty list; a list left open on any
    // of these paths would still be here.
    EXPECT_TRUE(finder.lists.empty());
}

// Without the finder's query of owners the search of some owners still
// offers only their units, in list order.
TEST_F(UnitQueriesTest, ASearchOfOwnersOffersOnlyTheirUnits) {
    Place(100, 100, 1);
    CUnit* b = Place(110, 100, 2);
    CUnit* c = Place(120, 100, 3);
    // The owners are a bit mask: 4 | 8 = 12 lets players 2 and 3 through, so the unit of player 1
    // is passed over although it is first in the list.
    EXPECT_EQ(FindUnitOfOwnersInRect({0, 0, 200, 200}, 1u << 2 | 1u << 3, nullptr, nullptr), b);
    uint8_t player = 3;
    // The mask and the callback both have to agree: b passes the mask but is refused by the
    // callback.
    EXPECT_EQ(FindUnitOfOwnersInRect({0, 0, 200, 200}, 1u << 2 | 1u << 3, AcceptPlayer, &player), c);
    EXPECT_EQ(FindUnitOfOwnersInRect({0, 0, 200, 200}, 1u << 4, nullptr, nullptr), nullptr);
    EXPECT_TRUE(finder.lists.empty());
}

TEST_F(UnitQueriesTest, NearestSearchNeverAnswersSelfOrTheFarCorner) {
    CUnit* self = Place(320, 320);
    EXPECT_EQ(FindNearestUnitInSquare(64, self, nullptr, nullptr), nullptr);
    // A unit at the corner's own distance, the starting bound, is not found.
    Place(320 - 64, 320 - 64);
    // The bound starts at the distance from centre to corner and a unit must be strictly nearer to
    // replace it, so this one loses although it is inside the square.
    EXPECT_EQ(FindNearestUnitInSquare(64, self, nullptr, nullptr), nullptr);
    CUnit* near = Place(int16_t(320 - 30), 320);
    // A search around a point has no unit to leave out, so self wins at distance 0. The search in
    // a square around self skips it and gives the unit 30 pixels away.
    EXPECT_EQ(FindNearestUnitAround(64, 320, 320, nullptr, nullptr), self);
    EXPECT_EQ(FindNearestUnitInSquare(64, self, nullptr, nullptr), near);
}

TEST_F(UnitQueriesTest, TieMetInALaterSweepLosesToTheFirst) {
    // The right unit is met in the first sweep; the left one, as near, only
    // after the cursors have walked past five refused units.
    CUnit* right = Place(330, 320, 0);
    CUnit* left = Place(310, 318, 0);
    for (int i = 0; i < 5; ++i)
        Place(315, 319, 1);
    // The premise of the test: offsets of 10 and 2 measure the same as the 10 of the right unit.
    // Without an exact tie the order of the sweeps would decide nothing.
    ASSERT_EQ(ApproxDistance(310, 320, 318, 320), 10);
    uint8_t player = 0;
    EXPECT_EQ(FindNearestUnitAround(64, 320, 320, AcceptPlayer, &player), right);
    (void)left;
}

TEST_F(UnitQueriesTest, NearestSearchFindsTheNearestAcceptedUnit) {
    // The fixed seed repeats the same sequence on each run, so a failing trial number can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<CUnit*> units;
    for (int i = 0; i < 40; ++i)
        units.push_back(
            Place(int16_t(200 + random() % 400), int16_t(200 + random() % 400), uint8_t(random() % 3)));
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t cx = 200 + int32_t(random() % 400), cy = 200 + int32_t(random() % 400);
        const int32_t radius = 20 + int32_t(random() % 200);
        uint8_t player = uint8_t(random() % 3);
        const UnitRect r{int16_t(cx - radius), int16_t(cy - radius), int16_t(cx + radius),
                         int16_t(cy + radius)};
        // The plain scan starts from the same corner distance as the search. A unit no nearer than
        // that leaves the value unchanged, just as finding none does below.
        int32_t best = ApproxDistance(0, radius, 0, radius);
        for (CUnit* u : units) {
            const int32_t x = SpriteX(*u), y = SpriteY(*u);
            if (u->owner != player || x < r.left || x >= r.right || y < r.top || y >= r.bottom)
                continue;
            best = std::min(best, ApproxDistance(x, cx, y, cy));
        }
        CUnit* found = FindNearestUnitAround(radius, cx, cy, AcceptPlayer, &player);
        // Distances are compared instead of units, because two units may be equally near and the
        // scan does not model which one the search meets first.
        const int32_t got = found ? ApproxDistance(SpriteX(*found), cx, SpriteY(*found), cy)
                                  : ApproxDistance(0, radius, 0, radius);
        EXPECT_EQ(got, best) << "trial " << trial;
        if (found) {
            EXPECT_EQ(found->owner, player);
        }
    }
}

// ---------------------------------------------------------------------------
// Sight

TEST_F(UnitQueriesTest, SightRangeRules) {
    constexpr uint16_t kScout = 1, kBuilding = 150;
    UnitTypeSightRange[kScout] = 9;
    UnitTypeSightRange[kBuilding] = 10;
    // Static, so that the lambda can read it without a capture and the test can change it between
    // calls.
    static uint8_t level = 0;
    UnitRuleHooks rules;
    rules.upgradeLevel = [](uint8_t, uint8_t upgrade) { return upgrade == 20 ? level : uint8_t(0); };
    SetUnitRuleHooks(rules);
    CUnit* scout = Make(kScout);
    CUnit* building = Make(kBuilding);
    building->statusFlags = kUnitGroundedBuilding;

    EXPECT_EQ(UnitSightRange(scout, false), 9);
    level = 1;
    // Level 1 of upgrade 20 adds 2 to the type's 9.
    EXPECT_EQ(UnitSightRange(scout, false), 11);
    scout->markerBits = 0x4;
    // Bit 0x4 cuts the range to 2 whatever the upgrade gives; passing true ignores the bit and
    // brings back 11.
    EXPECT_EQ(UnitSightRange(scout, false), 2);
    EXPECT_EQ(UnitSightRange(scout, true), 11);
    // A grounded building that is not completed sees 4 tiles instead of its type's 10.
    EXPECT_EQ(UnitSightRange(building, false), 4);
    building->statusFlags |= kUnitCompleted;
    EXPECT_EQ(UnitSightRange(building, false), 10);
    // A building growing out of another one keeps its type's sight.
    building->unitType = 131;
    UnitTypeSightRange[131] = 10;
    // The completed bit is cleared again, so the plain rule would give 4. Type 131 with 132 at the
    // front of its queue is what lifts the range to 10.
    building->statusFlags = kUnitGroundedBuilding;
    building->trainQueueSlot = 0;
    building->trainQueue[0] = 132;
    EXPECT_EQ(UnitSightRange(building, false), 10);
}

TEST_F(UnitQueriesTest, SharedVisionOfSlotsAboveSevenLeavesThePlayerBits) {
    CUnit* unit = Make(0, 0);
    SharedVisionMask[0] = 0x0F00 | 0x4;
    unit->playerMarks = 0x2;
    SharedVisionMask[1] = 0x8;
    // 0x4 comes from the owner's mask, 0x2 from the marks, and 0x8 from the mask of player 1, whom
    // the marks name. The bits 0x0F00 are dropped.
    EXPECT_EQ(UnitSightMask(unit), 0x0Eu);
    // The mask reaches ApplySight and reveals the shared players' tiles.
    InitFogMask();
    unit->statusFlags |= kUnitAirborne;
    ApplyUnitSight(unit);
    const uint32_t centre = TileFlags[MapTileIndex(100 / 32, 100 / 32)];
    // A cleared bit means the player sees the tile, so 0xFF without 0x0E leaves 0xF1.
    EXPECT_EQ(centre & 0xFF, 0xFFu & ~0xEu);
    FreeFogMask();
}

TEST_F(UnitQueriesTest, NeutralUnitWithoutMarksRevealsNothing) {
    CUnit* unit = Make(0, 11);
    InitFogMask();
    unit->statusFlags |= kUnitAirborne;
    ApplyUnitSight(unit);
    // Owner 11 has no bit among the low eight and there are no marks to add one, so no player's
    // bit is cleared.
    EXPECT_EQ(TileFlags[MapTileIndex(100 / 32, 100 / 32)] & 0xFF, 0xFFu);
    FreeFogMask();
}

TEST_F(UnitQueriesTest, TargetVisibility) {
    CUnit* unit = Make(0, 2);
    CUnit* target = Make(0, 5);
    Fake(target->sprite)->flags = 0x4; // drawn for player 2
    EXPECT_TRUE(IsTargetVisibleToOwner(target, unit));
    target->statusFlags |= kUnitCloaked;
    // Being drawn is not enough for a cloaked target; the owner's bit is also needed in
    // visibilityMask.
    EXPECT_FALSE(IsTargetVisibleToOwner(target, unit));
    target->visibilityMask = 0x4; // detected by player 2
    EXPECT_TRUE(IsTargetVisibleToOwner(target, unit));

    unit->orderTarget = {};
    unit->orderTarget.x = 40;
    unit->orderTarget.y = 70;
    // The point (40, 70) falls in tile (1, 2) at 32 pixels a tile. 0xFB is 0xFF with the bit of
    // player 2 cleared, which makes the tile visible to that player.
    TileFlags[MapTileIndex(1, 2)] = 0xFF;
    EXPECT_FALSE(OrderTargetVisibleToOwner(unit));
    TileFlags[MapTileIndex(1, 2)] = 0xFB;
    EXPECT_TRUE(OrderTargetVisibleToOwner(unit));
    unit->orderTarget.x = 64 * 32; // past the map's right edge
    EXPECT_FALSE(OrderTargetVisibleToOwner(unit));
    unit->owner = 9; // slots above 7 see every point of the map
    unit->orderTarget.x = 40;
    TileFlags[MapTileIndex(1, 2)] = 0xFF;
    EXPECT_TRUE(OrderTargetVisibleToOwner(unit));
}

TEST_F(UnitQueriesTest, RightClickKindAndButtonSet) {
    UnitTypeRightClickKind[103] = 1;
    UnitTypeRightClickKind[106] = 0;
    CUnit* digger = Make(103);
    EXPECT_EQ(RightClickKind(digger), 1);
    digger->statusFlags |= kUnitBurrowed;
    // Burrowing overrides the table's 1 with 3, and below a grounded building turns the table's 0
    // into 2.
    EXPECT_EQ(RightClickKind(digger), 3);
    CUnit* hall = Make(106);
    EXPECT_EQ(RightClickKind(hall), 0);
    hall->statusFlags |= kUnitGroundedBuilding;
    EXPECT_EQ(RightClickKind(hall), 2);

    CUnit* unit = Make(0);
    unit->buttonSet = 5;
    unit->disableTimer = 3;
    SetUnitButtonSet(unit, 7);
    // A running disable timer blocks an ordinary set, yet kNoUnitType still goes through. Once the
    // type is flagged as a building, 7 is accepted with the timer still at 3.
    EXPECT_EQ(unit->buttonSet, 5);
    SetUnitButtonSet(unit, kNoUnitType);
    EXPECT_EQ(unit->buttonSet, kNoUnitType);
    UnitTypeFlags[0] = kTypeBuilding;
    SetUnitButtonSet(unit, 7);
    EXPECT_EQ(unit->buttonSet, 7);
}

TEST_F(UnitQueriesTest, ViewOperations) {
    ViewTileX = 10;
    ViewTileY = 10;
    struct Case {
        int16_t x, y;
        bool off;
    };
    // With the view at tile 10, 10 a unit counts as on screen from column 8 to 32 and down to row
    // 25. The cases sit on both sides of these edges: x 255 is still column 7 and off, x 256 is
    // column 8 and on.
    const Case kCases[] = {{8 * 32, 10 * 32, false},
                           {7 * 32 + 31, 10 * 32, true},
                           {32 * 32, 25 * 32, false},
                           {33 * 32, 10 * 32, true},
                           {10 * 32, 26 * 32, true}};
    for (const Case& c : kCases) {
        CUnit* unit = Make(0, 0, c.x, c.y);
        EXPECT_EQ(IsUnitOffScreen(unit), c.off) << c.x << "," << c.y;
    }
    static int32_t viewX = 0, viewY = 0;
    // Starts from a copy of the installed hooks; a fresh set would drop those of the finder.
    UnitQueryHooks hooks = UnitQueryHooksInUse();
    hooks.setViewPosition = [](int32_t x, int32_t y) {
        viewX = x;
        viewY = y;
    };
    SetUnitQueryHooks(hooks);
    CenterViewOnUnit(Make(0, 0, 1000, 500));
    // The position is first cut to its tile: 1000 becomes 31 * 32 = 992 and 500 becomes 15 * 32 =
    // 480. Half the view, 320 by 192, is then taken off.
    EXPECT_EQ(viewX, 992 - 320);
    EXPECT_EQ(viewY, 480 - 192);
}

} // namespace

namespace {

TEST_F(UnitQueriesTest, ImageTypesOfTheUnitOrElseItsSubunit) {
    // A sprite's "images" here are the animation bytes it holds.
    UnitQueryHooks hooks = UnitQueryHooksInUse();
    hooks.spriteHasImageType = [](const CSprite* s, uint16_t type) {
        const std::vector<uint8_t>& images = Fake(s)->animations;
        return std::find(images.begin(), images.end(), uint8_t(type)) != images.end();
    };
    hooks.freeImageInRange = [](CSprite* s, uint16_t first, uint16_t last) {
        std::vector<uint8_t>& images = Fake(s)->animations;
        for (auto it = images.begin(); it != images.end(); ++it) {
            // Frees one image and returns at once, so the iterator that erase made invalid is not
            // used again.
            if (*it >= first && *it <= last) {
                images.erase(it);
                return true;
            }
        }
        return false;
    };
    SetUnitQueryHooks(hooks);
    CUnit* unit = Make();
    CUnit* turret = Make();
    unit->subunit = turret;
    Fake(unit->sprite)->animations = {10, 20};
    Fake(turret->sprite)->animations = {30, 21};
    EXPECT_TRUE(UnitHasImageType(30, unit));
    EXPECT_FALSE(UnitHasImageType(31, unit));
    // The unit's own 20 is in the range, so the turret's 21 stays. The second call finds nothing
    // left on the unit and turns to the turret.
    RemoveImageTypeRange(unit, 20, 21);
    EXPECT_EQ(Fake(unit->sprite)->animations, (std::vector<uint8_t>{10}));
    EXPECT_EQ(Fake(turret->sprite)->animations, (std::vector<uint8_t>{30, 21}));
    RemoveImageTypeRange(unit, 20, 21);
    EXPECT_EQ(Fake(turret->sprite)->animations, (std::vector<uint8_t>{30}));
}

} // namespace
