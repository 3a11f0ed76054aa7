// Free spots for new units on builder maps, against a plain scan of the same
// rings that tests every position; and the opening information.
#include "../pathing/MovementWorld.h"

#include "objects/CSprite.h"
#include "orders/NewUnitSpots.h"
#include "pathing/UnitCollision.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

namespace movementworld {
// Hands out a slot of the global sprite table without a bounds check, so the index must lie within
// the table. It stands outside the unnamed namespace to be linkable from other source files.
CSprite* TestSprite(uint32_t index) {
    return &SpriteTable[index];
}

namespace {

class FreeSpots : public MovementTest {
  protected:
    // A unit of the type that is not on the map yet (as a new unit is).
    CUnit* Newcomer(uint16_t type, int32_t x, int32_t y) {
        // Spawn registers the unit in the finder and appends it to the fixture's list. Both are
        // undone here, and pop_back is right only because the new unit is the last entry. Left in
        // the finder, it could block its own search.
        CUnit* u = Spawn(type, x, y);
        FinderRemoveUnit(u);
        units_.pop_back();
        return u;
    }
};

// The rings without the jumps past blockers: every 8-pixel position of each
// side in order, tested against every unit on the map.
bool PlainRingSearch(const CUnit* unit, const std::vector<CUnit*>& others, int32_t x, int32_t y,
                     int32_t& outX, int32_t& outY) {
    // The extents are measured from the unit's position to each side of its box and need not be
    // symmetrical.
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const auto boxAt = [&](int32_t px, int32_t py) {
        return std::array<int32_t, 4>{px - e.left, py - e.up, px + e.right, py + e.down};
    };
    const auto blocked = [&](const std::array<int32_t, 4>& b) -> const CUnit* {
        for (const CUnit* o : others) {
            const FinderBox f = FinderBoxOf(o);
            // The comparisons are inclusive, so boxes that merely share an edge pixel already
            // count as overlapping.
            if (f.left <= b[2] && f.right >= b[0] && f.top <= b[3] && f.bottom >= b[1] &&
                BlocksFreeSpot(o, unit))
                return o;
        }
        return nullptr;
    };
    // The whole box must lie on the map and above its last 32 pixel rows, the bottom tile row.
    const auto searchable = [](const std::array<int32_t, 4>& b) {
        return b[0] >= 0 && b[1] >= 0 && b[2] < int32_t(MapPixelWidth) && b[3] < int32_t(MapPixelHeight) - 32;
    };
    const auto free = [&](int32_t px, int32_t py) {
        const auto b = boxAt(px, py);
        // The region is compared with the unit's own position, not with the requested point, so a
        // spot cut off from where the unit comes from is refused.
        return searchable(b) && !blocked(b) && SameRegionGroupAsPoint(unit->x, unit->y, px, py) &&
               CanUnitTypeStandAt(px, unit->unitType, py);
    };
    // The search window reaches 128 pixels up and left and 127 down and right, cut to the map and
    // to the row above the bottom tiles.
    const int32_t bl = std::max(x - 128, 0), bt = std::max(y - 128, 0);
    const int32_t br = std::min(x + 127, int32_t(MapPixelWidth) - 1),
                  bb = std::min(y + 127, int32_t(MapPixelHeight) - 33);
    int32_t sx = 8, sy = 8;
    if (const CUnit* b = blocked(boxAt(x, y))) {
        const UnitExtents be = UnitTypeExtentsOf(b->unitType);
        // When a unit blocks the point, the first ring starts just clear of it: extents of 5 and 5
        // give 5 + 5 + 2 = 12, while small ones are raised to 8.
        sx = std::max<int32_t>(e.left + be.right + 2, 8);
        sy = std::max<int32_t>(e.up + be.down + 2, 8);
    } else if (searchable(boxAt(x, y)) && CanUnitTypeStandAt(x, unit->unitType, y)) {
        // A free requested point is returned unaligned, and without the region comparison that
        // ring positions must pass.
        outX = x;
        outY = y;
        return true;
    }
    // Rounds down to a multiple of 8 for negative values too, where plain division would round
    // toward zero: 203 gives 200 and -1 gives -8. The next helper mirrors it, so 203 goes up to
    // 208.
    const auto down8 = [](int32_t v) { return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8 * 8); };
    const auto up8 = [&](int32_t v) { return -down8(-v); };
    // Ends once the ring lies outside the window on all four sides. Well inside the map with both
    // steps starting at 8, the rings at 8, 24 and so on to 120 are tried, and 136 ends the search.
    while (!(x - sx < bl && br < x + sx && y - sy < bt && bb < y + sy)) {
        // Sides are aligned to 8 first and clipped afterwards, so a clipped side can be off the
        // grid.
        const int32_t l = std::max(down8(x - sx), bl), t = std::max(down8(y - sy), bt);
        const int32_t r = std::min(up8(x + sx), br), b = std::min(up8(y + sy), bb);
        // On wider rings the bottom side starts past the left corner. With extents of 5 and 5 the
        // limit is 22: a step of 8 gives 16 and starts at l, a step of 24 gives 48 and starts at l
        // + 16.
        const int32_t start = 2 * sx > 2 * (e.left + e.right + 1) ? l + 8 * ((e.left + e.right) / 8) + 8 : l;
        // The order of the positions is part of the result, since the first free one wins: bottom
        // side rightward, right side upward, top side leftward, left side downward.
        std::vector<std::pair<int32_t, int32_t>> ring;
        for (int32_t px = start; px <= r; px += 8)
            ring.push_back({px, b});
        for (int32_t py = b; py >= t; py -= 8)
            ring.push_back({r, py});
        for (int32_t px = r; px >= l; px -= 8)
            ring.push_back({px, t});
        for (int32_t py = t; py <= b; py += 8)
            ring.push_back({l, py});
        for (const auto& [px, py] : ring) {
            if (free(px, py)) {
                outX = px;
                outY = py;
                return true;
            }
        }
        sx += 16;
        sy += 16;
    }
    return false;
}

// The coordinates 203 and 117 are not multiples of 8, so getting them back shows that a free point
// is not snapped to the grid.
TEST_F(FreeSpots, AFreePointIsKeptEvenWithoutSearching) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const CUnit* u = Newcomer(kWalker, 203, 117);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(FindFreeSpot(nullptr, u, 203, 117, x, y, false));
    EXPECT_EQ(x, 203);
    EXPECT_EQ(y, 117);
}

TEST_F(FreeSpots, APointTakenByTerrainFailsWithoutSearchAndMovesWithIt) {
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    rows[5][5] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    // The unit comes from open ground (a building's position) to the wall tile.
    const CUnit* u = Newcomer(kWalker, 100, 100);
    // The centre of the wall tile, 5 * 32 + 16 = 176 on both axes.
    const int32_t px = 5 * 32 + 16, py = 5 * 32 + 16;
    int32_t x = 0, y = 0;
    // Cleared first so that the 60 can only come from the failing call.
    UnitErrorText = 0;
    EXPECT_FALSE(FindFreeSpot(nullptr, u, px, py, x, y, false));
    EXPECT_EQ(UnitErrorText, 60);
    ASSERT_TRUE(FindFreeSpot(nullptr, u, px, py, x, y, true));
    EXPECT_TRUE(CanUnitTypeStandAt(x, kWalker, y));
    EXPECT_EQ(x % 8, 0);
    EXPECT_EQ(y % 8, 0);
}

TEST_F(FreeSpots, TheBottomTileRowIsNeverChosen) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    const CUnit* u = Newcomer(kWalker, 200, 200);
    int32_t x = 0, y = 0;
    // The request lies 4 pixels above the map's lower edge, inside the forbidden row, so the
    // search has to move the unit upward.
    ASSERT_TRUE(FindFreeSpot(nullptr, u, 200, int32_t(MapPixelHeight) - 4, x, y, true));
    EXPECT_LT(y + 6, int32_t(MapPixelHeight) - 32);
}

TEST_F(FreeSpots, AnAirUnitIgnoresGroundUnits) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    Spawn(kWalker, 200, 200);
    CUnit* flyer = Newcomer(kFlyer, 200, 200);
    flyer->statusFlags |= kUnitAirborne;
    int32_t x = 0, y = 0;
    // Searching is off, so success at the walker's exact position means that the walker did not
    // count as a blocker at all.
    ASSERT_TRUE(FindFreeSpot(nullptr, flyer, 200, 200, x, y, false));
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);
}

TEST_F(FreeSpots, RingsAgreeWithAPlainScanRoundCrowdsAndWalls) {
    std::vector<std::string> rows = FilledPicture(24, 16, '.');
    for (uint32_t y = 3; y < 9; ++y)
        rows[y][9] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    // A deterministic crowd round the middle of the map.
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t n) {
        // Fixed arithmetic with well-defined unsigned wraparound gives the same crowd on every
        // run; the higher bits are used because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<CUnit*> crowd;
    for (uint32_t i = 0; i < 40; ++i)
        crowd.push_back(Spawn(kWalker, 200 + int32_t(next(260)), 60 + int32_t(next(260))));
    uint32_t moved = 0;
    for (uint32_t i = 0; i < 60; ++i) {
        const int32_t px = 180 + int32_t(next(300)), py = 40 + int32_t(next(300));
        // Each newcomer is outside both the finder and the crowd list, so earlier ones block
        // neither search.
        const CUnit* u = Newcomer(kWalker, 100, 200);
        int32_t fx = -1, fy = -1, ex = -1, ey = -1;
        const bool found = FindFreeSpot(nullptr, u, px, py, fx, fy, true);
        const bool expected = PlainRingSearch(u, crowd, px, py, ex, ey);
        // Both searches must agree on failure as well as on success; the coordinates are compared
        // only when a spot was found.
        ASSERT_EQ(found, expected) << "point (" << px << ", " << py << ")";
        if (found) {
            EXPECT_EQ(fx, ex) << "point (" << px << ", " << py << ")";
            EXPECT_EQ(fy, ey) << "point (" << px << ", " << py << ")";
            moved += fx != px || fy != py;
        }
    }
    // Guards against a run in which nearly every point was free already and the rings were hardly
    // tested.
    EXPECT_GT(moved, 10u) << "the crowd moves many points";
}

TEST_F(FreeSpots, TheMatchStartInstallsTheSearchForNewUnits) {
    ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    InstallNewUnitSpots();
    ASSERT_NE(Services().findFreeSpot, nullptr);
    Spawn(kWalker, 200, 200);
    const CUnit* u = Newcomer(kWalker, 200, 200);
    int32_t x = 200, y = 200;
    // The installed service takes the wanted point and returns the spot through the same two
    // variables, so they must be set before the call.
    ASSERT_TRUE(Services().findFreeSpot(nullptr, u, x, y, true));
    EXPECT_FALSE(x == 200 && y == 200);
    // Empties the global service table so that later tests do not reach this search.
    SetUnitServices({});
}

// Fills one human and one computer slot, then checks that the opening information copies types and
// races by slot index.
TEST(OpeningInformation, TakesTheLocalPlayerAndTheSlotsAsTheyStand) {
    ResetPlayerSlots(0);
    PlayerSlots[1].type = kSlotHuman;
    PlayerSlots[1].race = 2;
    PlayerSlots[6].type = kSlotComputer;
    PlayerSlots[6].race = 1;
    LocalPlayerId = 1;
    InitStartInfo();
    EXPECT_EQ(OpeningInfo.localPlayer, 1u);
    EXPECT_EQ(OpeningInfo.slotTypes[1], kSlotHuman);
    EXPECT_EQ(OpeningInfo.slotRaces[1], 2);
    EXPECT_EQ(OpeningInfo.slotTypes[6], kSlotComputer);
    EXPECT_EQ(OpeningInfo.slotRaces[6], 1);
    EXPECT_EQ(OpeningInfo.spare1, 0u);
    EXPECT_EQ(OpeningInfo.spare2, 0u);
    // Slots and local player are global and are put back for the tests that follow.
    ResetPlayerSlots(0);
    LocalPlayerId = 0;
}

} // namespace
} // namespace movementworld
