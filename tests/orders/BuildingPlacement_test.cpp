// Placement codes on builder maps: the bounds, the ground rules by race and
// creep, units in the way, resource depots near containers, and every tile
// of random ground against a plain scan of the rules.
#include "../pathing/MovementWorld.h"

#include "orders/BuildingPlacement.h"
#include "state/PlayerSlot.h"

#include <vector>

namespace movementworld {
namespace {

constexpr uint16_t kHall = 106;     // 3 x 2 tiles
constexpr uint16_t kKrilHall = 131; // 3 x 2 tiles, of the race that builds on creep
constexpr uint16_t kColony = 143;   // 2 x 2 tiles, needs creep
constexpr uint16_t kMinerals = 176; // 2 x 1 tiles, a resource container
constexpr uint16_t kNeverBlocks = 105;
constexpr uint32_t kCreep = 0x400000;

class Placement : public MovementTest {
  protected:
    void SetUp() override {
        MovementTest::SetUp();
        savedBoxes_ = UnitTypePlacementBox;
        savedGroups_ = UnitTypeGroupFlags;
        ResetPlayerSlots(0);
        Building(kHall, 3, 2, kTypeResourceDepot, 0);
        Building(kKrilHall, 3, 2, 0, kGroupRace0);
        Building(kColony, 2, 2, kTypeCreepUnderFootprint, kGroupRace0);
        Building(kMinerals, 2, 1, kTypeResourceContainer, 0);
        SetType(kNeverBlocks, {8, 8, 8, 8}, 0, 0);
        ASSERT_TRUE(BuildTiles(FilledPicture(24, 16, '.')));
    }
    void TearDown() override {
        UnitTypePlacementBox = savedBoxes_;
        UnitTypeGroupFlags = savedGroups_;
        ResetPlayerSlots(0);
        MovementTest::TearDown();
    }
    static void Building(uint16_t type, uint16_t columns, uint16_t rows, uint32_t flags, uint8_t group) {
        UnitTypePlacementBox[2 * type] = uint16_t(columns * 32);
        UnitTypePlacementBox[2 * type + 1] = uint16_t(rows * 32);
        SetType(type,
                {uint16_t(columns * 16), uint16_t(rows * 16), uint16_t(columns * 16 - 1),
                 uint16_t(rows * 16 - 1)},
                flags, 0);
        UnitTypeGroupFlags[type] = group;
    }
    static uint32_t& Tile(int32_t x, int32_t y) { return TileFlags[MapTileIndex(uint32_t(x), uint32_t(y))]; }

  private:
    decltype(UnitTypePlacementBox) savedBoxes_{};
    decltype(UnitTypeGroupFlags) savedGroups_{};
};

TEST_F(Placement, ABoxEndingOnTheLastColumnIsInsideOneFurtherIsNot) {
    const int32_t lastX = MapTileWidth - 3;
    EXPECT_EQ(CheckCreatePlacement(lastX, 0, 4, kHall, 0), kPlacementOk);
    EXPECT_EQ(CheckCreatePlacement(lastX + 1, 0, 4, kHall, 0), kPlacementOutsideMap);
    EXPECT_EQ(PlacementCodeAt(0, 7, 5), kPlacementOutsideMap) << "the whole slot is filled";
    EXPECT_EQ(CheckCreatePlacement(-1, 0, 4, kHall, 1), kPlacementOutsideMap);
    EXPECT_EQ(CheckPlacementForBox(kHall, 4, nullptr, 0, -1), kPlacementOutsideMap);
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, int32_t(MapTileHeight) - 1, kHall, 0, false, false, false),
              kPlacementOutsideMap);
}

TEST_F(Placement, CreepTakesOnlyTheBuildingsOfItsRace) {
    SetTileFlags(2, 3, kCreep, 4, 4);
    EXPECT_EQ(CheckCreatePlacement(4, 0, 4, kHall, 0), kPlacementBlocked);
    EXPECT_EQ(CheckCreatePlacement(4, 0, 4, kKrilHall, 0), kPlacementOk);
    // A type that needs creep: every seen tile must have it.
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kColony, 0, false, false, false), kPlacementOk);
    ClearTileFlags(kCreep, 1, 1, 5, 5);
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kColony, 0, false, false, false), kPlacementNeedsCreep);
    EXPECT_EQ(PlacementCodeAt(0, 1, 1), kPlacementNeedsCreep);
    EXPECT_EQ(PlacementCodeAt(0, 0, 0), kPlacementOk);
}

TEST_F(Placement, UnitsInTheWayBlockTheirTilesButSomeTypesNever) {
    Spawn(kWalker, 5 * 32 + 16, 6 * 32 + 16);
    EXPECT_EQ(CheckCreatePlacement(4, 0, 5, kHall, 0), kPlacementBlocked);
    EXPECT_EQ(PlacementCodeAt(0, 1, 1), kPlacementBlocked) << "the walker's tile";
    EXPECT_EQ(PlacementCodeAt(0, 0, 0), kPlacementOk);
    ResetUnits();
    Spawn(kNeverBlocks, 5 * 32 + 16, 6 * 32 + 16);
    EXPECT_EQ(CheckCreatePlacement(4, 0, 5, kHall, 0), kPlacementOk);
}

TEST_F(Placement, ADepotNearAContainerGetsTwoOnTheTilesWithinThreeTiles) {
    Spawn(kMinerals, 12 * 32 + 1, 6 * 32 + 16); // tiles 11 to 13 of row 6
    EXPECT_EQ(CheckCreatePlacement(4, 0, 5, kHall, 0), kPlacementOk) << "far away";
    EXPECT_EQ(CheckCreatePlacement(6, 0, 5, kHall, 0), kPlacementNearResources);
    // Tile columns 6, 7, 8: the box reaches 96 pixels left of the tile and
    // 128 right of its left edge, so only column 8 meets the field's box.
    EXPECT_EQ(PlacementCodeAt(0, 0, 0), kPlacementOk);
    EXPECT_EQ(PlacementCodeAt(0, 0, 1), kPlacementOk);
    EXPECT_EQ(PlacementCodeAt(0, 0, 2), kPlacementNearResources);
}

TEST_F(Placement, AnOrdersCheckLetsUnseenGroundPassForAHumanPlayer) {
    PlayerSlots[0].type = kSlotHuman;
    SetTileFlags(2, 3, kCreep | 0x1, 4, 4); // creep, not seen by player 0
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kHall, 0, false, false, false), kPlacementOk);
    SetTileFlags(1, 1, 0x100, 4, 4); // one tile never explored
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kHall, 0, false, false, false), kPlacementUnexplored);
}

// Every box position of a map of random tile bits: the codes of a creation
// check against the rules applied tile by tile here.
TEST_F(Placement, CreationCodesAgreeWithATileByTileScan) {
    uint32_t seed = 99;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const uint32_t kBits[] = {kCreep, 0x800000, 0x8000000, 0x20000000};
    for (int32_t y = 0; y < MapTileHeight; ++y) {
        for (int32_t x = 0; x < MapTileWidth; ++x) {
            uint32_t f = kTileWalkable;
            for (uint32_t bit : kBits)
                f |= next() % 6 == 0 ? bit : 0;
            Tile(x, y) = f;
        }
    }
    for (uint16_t type : {kHall, kKrilHall}) {
        const int32_t w = UnitTypePlacementBox[2 * type] / 32, h = UnitTypePlacementBox[2 * type + 1] / 32;
        const uint32_t blocking = (type == kKrilHall ? 0u : kCreep) | 0x800000 | 0x8000000 | 0x20000000;
        for (int32_t ty = 0; ty + h <= MapTileHeight; ++ty) {
            for (int32_t tx = 0; tx + w <= MapTileWidth; ++tx) {
                uint8_t expected = 0;
                std::vector<uint8_t> cells;
                for (int32_t r = 0; r < h; ++r) {
                    for (int32_t k = 0; k < w; ++k) {
                        const uint8_t code = (Tile(tx + k, ty + r) & blocking) ? 4 : 0;
                        cells.push_back(code);
                        expected = std::max(expected, code);
                    }
                }
                ASSERT_EQ(CheckCreatePlacement(tx, 0, ty, type, 1), expected)
                    << type << " at " << tx << "," << ty;
                for (int32_t r = 0; r < h; ++r) {
                    for (int32_t k = 0; k < w; ++k)
                        ASSERT_EQ(PlacementCodeAt(1, uint32_t(r), uint32_t(k)), cells[uint32_t(r * w + k)]);
                }
            }
        }
    }
}

// The quick yes-or-no of the spot search against the full check, at every
// box position of random ground with units on it, for a computer and a human
// player (tiles unseen and unexplored), without a builder and with a walker,
// with and without hidden tiles and cloaked units counting; the grid is left as the full check left it.
TEST_F(Placement, TheQuickTestAnswersAsTheFullCheckWithoutTouchingTheGrid) {
    uint32_t seed = 7;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const uint32_t kBits[] = {kCreep, 0x800000, 0x8000000, 0x20000000, 0x1, 0x100};
    for (int32_t y = 0; y < MapTileHeight; ++y)
        for (int32_t x = 0; x < MapTileWidth; ++x) {
            uint32_t f = kTileWalkable;
            for (uint32_t bit : kBits)
                f |= next() % 7 == 0 ? bit : 0;
            Tile(x, y) = f;
        }
    const CUnit* walker = nullptr;
    for (int32_t i = 0; i < 6; ++i) {
        const CUnit* u = Spawn(kWalker, int32_t(next() % uint32_t(MapTileWidth * 32)),
                               int32_t(next() % uint32_t(MapTileHeight * 32)));
        walker = walker ? walker : u;
    }
    Spawn(kMinerals, 12 * 32 + 1, 6 * 32 + 16);
    uint32_t allowed = 0, refused = 0;
    const CUnit* const builders[] = {nullptr, walker};
    for (const uint8_t slotType : {kSlotComputer, kSlotHuman}) {
        PlayerSlots[0].type = slotType;
        for (const CUnit* builder : builders)
            for (const uint16_t type : {kHall, kKrilHall, kColony})
                for (const bool checkHidden : {false, true})
                    for (const bool cloakedBlock : {false, true})
                        for (int32_t ty = -1; ty <= MapTileHeight; ++ty)
                            for (int32_t tx = -1; tx <= MapTileWidth; ++tx) {
                                const uint8_t code = CheckPlacement(builder, 0, tx, ty, type, 0, false,
                                                                    cloakedBlock, checkHidden);
                                const uint8_t cell = PlacementCodeAt(0, 1, 1);
                                const bool quick =
                                    PlacementAllowed(builder, 0, tx, ty, type, cloakedBlock, checkHidden);
                                ASSERT_EQ(quick, code == kPlacementOk)
                                    << type << " at " << tx << "," << ty << " code " << int(code);
                                ASSERT_EQ(PlacementCodeAt(0, 1, 1), cell);
                                (quick ? allowed : refused) += 1;
                            }
    }
    EXPECT_GT(allowed, 100u);
    EXPECT_GT(refused, 100u);
}

// A run of quick tests under a tile memo over part of the map answers as
// the full check without one: for the memo's builder and another, inside
// the area and across its edges, near resources and units (cloaked and
// moving ones among them).
TEST_F(Placement, TheQuickTestUnderAMemoAnswersAsTheFullCheck) {
    uint32_t seed = 11;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int32_t y = 0; y < MapTileHeight; ++y)
        for (int32_t x = 0; x < MapTileWidth; ++x)
            Tile(x, y) =
                kTileWalkable | (next() % 9 == 0 ? 0x8000000u : 0u) | (next() % 11 == 0 ? kCreep : 0u);
    // Some walkers cloaked (seen by nobody), some moving.
    constexpr uint32_t kCloaked = 0x100, kMoving = 0x20000;
    std::vector<const CUnit*> walkers;
    for (int32_t i = 0; i < 40; ++i) {
        CUnit* u = Spawn(kWalker, int32_t(next() % uint32_t(MapTileWidth * 32)),
                         int32_t(next() % uint32_t(MapTileHeight * 32)));
        u->statusFlags |= i % 5 == 2 ? kCloaked : i % 5 == 3 ? kMoving : 0;
        walkers.push_back(u);
    }
    Spawn(kMinerals, 12 * 32 + 1, 6 * 32 + 16);
    Spawn(kMinerals, 3 * 32, 13 * 32 + 16);
    Spawn(kNeverBlocks, 8 * 32 + 5, 8 * 32 + 5);
    // A 3 x 3 tile box whose extents reach only its middle tile: units on
    // its outer tiles are not in the finder's list for it.
    constexpr uint16_t kSmallCore = 124;
    Building(kSmallCore, 3, 3, 0, 0);
    SetType(kSmallCore, {16, 16, 15, 15}, 0, 0);
    const CUnit* const builders[] = {nullptr, walkers[0], walkers[1]};
    const uint16_t types[] = {kHall, kKrilHall, kColony, kSmallCore};
    // Every box in the order the two runs visit them: builder, type, whether
    // cloaked units count, row, column.
    const auto forEachBox = [&](auto visit) {
        for (const CUnit* builder : builders)
            for (const uint16_t type : types)
                for (const bool cloakedBlock : {false, true})
                    for (int32_t ty = -1; ty <= MapTileHeight; ++ty)
                        for (int32_t tx = -1; tx <= MapTileWidth; ++tx)
                            visit(builder, type, cloakedBlock, tx, ty);
    };
    std::vector<uint8_t> plain;
    forEachBox([&](const CUnit* builder, uint16_t type, bool cloakedBlock, int32_t tx, int32_t ty) {
        plain.push_back(CheckPlacement(builder, 0, tx, ty, type, 0, false, cloakedBlock, false) ==
                        kPlacementOk);
    });
    uint32_t allowed = 0, mismatches = 0;
    size_t i = 0;
    const PlacementTileMemo memo(walkers[0], 2, 3, 15, 9);
    forEachBox([&](const CUnit* builder, uint16_t type, bool cloakedBlock, int32_t tx, int32_t ty) {
        const bool quick = PlacementAllowed(builder, 0, tx, ty, type, cloakedBlock, false);
        if (quick != (plain[i++] != 0))
            ADD_FAILURE() << type << " at " << tx << "," << ty << " mismatch " << ++mismatches;
        allowed += quick;
    });
    EXPECT_GT(allowed, 50u);
    EXPECT_LT(allowed, i - 50);
}

TEST_F(Placement, TileQueriesAndTheEnclosureTest) {
    SetTileFlags(1, 1, kCreep, 3, 2);
    EXPECT_TRUE(TileHasCreep({3 * 32 + 5, 2 * 32 + 31}));
    EXPECT_FALSE(TileHasCreep({4 * 32, 2 * 32}));
    EXPECT_TRUE(TileHasFlags({3 * 32, 2 * 32}, kCreep | kTileWalkable, 0x8000000));
    EXPECT_FALSE(TileHasFlags({3 * 32, 2 * 32}, kCreep, kTileWalkable));
    // A hall on tiles 8..10 of rows 8 and 9 ringed by footprints, corners left out.
    CUnit* u = Spawn(kHall, 8 * 32 + 48, 8 * 32 + 32);
    SetTileFlags(1, 3, 0x8000000, 8, 7);
    SetTileFlags(1, 3, 0x8000000, 8, 10);
    SetTileFlags(2, 1, 0x8000000, 7, 8);
    EXPECT_FALSE(IsEnclosedByOccupiedTiles(u));
    SetTileFlags(2, 1, 0x8000000, 11, 8);
    EXPECT_TRUE(IsEnclosedByOccupiedTiles(u));
    ClearTileFlags(0x8000000, 1, 1, 9, 10);
    EXPECT_FALSE(IsEnclosedByOccupiedTiles(u));
}

TEST_F(Placement, ThePowerTestIsAReplaceableStandIn) {
    EXPECT_TRUE(IsPositionPowered(0, 100, 100, kHall));
    const PowerTest previous =
        SetPlacementPowerTest([](uint8_t, int32_t, int32_t, uint16_t) { return false; });
    UnitTypeFlags[kHall] |= 0x80000;
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kHall, 0, false, false, false), kPlacementNeedsPower);
    EXPECT_EQ(PlacementCodeAt(0, 7, 5), kPlacementNeedsPower);
    SetPlacementPowerTest(previous);
    EXPECT_EQ(CheckPlacement(nullptr, 0, 4, 4, kHall, 0, false, false, false), kPlacementOk);
}

} // namespace
} // namespace movementworld
