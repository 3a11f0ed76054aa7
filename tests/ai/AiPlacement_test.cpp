// The computer players' building spots on the match's own maps: the fast
// candidate map against the tile-by-tile reference for every rule, and the
// rules' own cases (height preference, turret discs, entry regions, add-ons,
// the fallback beyond the radius, the retry countdown, route distances).
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiFlagBeacons.h"
#include "ai/AiPlacement.h"
#include "objects/Directions.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "pathing/PathData.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"
#include "tests/ai/AiPlacementReference.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kWorker = 7, kHall = 106, kSupply = 109, kBarracks = 111, kFactory = 113;
constexpr uint16_t kTurret = 124, kBunker = 125, kCannon = 162, kRelay = 107, kField = 176, kVent = 188;
constexpr uint8_t kAi = 1;

// Types the install leaves without a footprint borrow the supply building's
// for the test's length.
class BorrowedTypes {
  public:
    BorrowedTypes() : box_(UnitTypePlacementBox), flags_(UnitTypeFlags) {}
    void Lend() {
        for (uint16_t t : {kTurret, kCannon, uint16_t(143)}) {
            UnitTypePlacementBox[2 * t] = UnitTypePlacementBox[2 * kSupply];
            UnitTypePlacementBox[2 * t + 1] = UnitTypePlacementBox[2 * kSupply + 1];
            UnitTypeFlags[t] = UnitTypeFlags[kSupply];
        }
    }
    ~BorrowedTypes() {
        UnitTypePlacementBox = box_;
        UnitTypeFlags = flags_;
    }

  private:
    decltype(UnitTypePlacementBox) box_;
    decltype(UnitTypeFlags) flags_;
};

class AiPlacementTest : public matchtest::HarnessFixture {
  protected:
    static harness::Scenario Base(std::vector<std::string> picture) {
        harness::Scenario s;
        s.name = "placement";
        s.picture = std::move(picture);
        s.computerPlayers = true;
        s.units = {{matchtest::kWalker, 0, 60, 60}, {kWorker, kAi, 1000, 1000}};
        return s;
    }
    void StartOn(const harness::Scenario& s) {
        Start(s);
        borrowed_.Lend();
        SeeAllGround();
        EntryRegions = {};
        AiPlacementRetryCountdown(kAi) = 0;
    }
    CUnit* Worker() { return Unit(1); }
    CUnit* Make(uint16_t type, uint8_t player, int32_t x, int32_t y) {
        CUnit* u = CreateUnit(type, int16_t(x), int16_t(y), player);
        EXPECT_NE(u, nullptr) << "type " << type;
        if (u) {
            EXPECT_TRUE(CompleteUnitCreation(u)) << "type " << type;
        }
        return u;
    }
    struct Spot {
        bool found = false;
        int32_t x = 0, y = 0;
        bool operator==(const Spot& o) const {
            return found == o.found && (!found || (x == o.x && y == o.y));
        }
    };
    Spot Fast(uint16_t type, int32_t x, int32_t y, int32_t radius) {
        Spot s;
        s.found = FindBuildingSpot(Worker(), type, x, y, s.x, s.y, radius);
        return s;
    }
    Spot Slow(uint16_t type, int32_t x, int32_t y, int32_t radius) {
        Spot s;
        s.found = placementref::BruteForceBuildingSpot(Worker(), type, x, y, s.x, s.y, radius);
        return s;
    }
    // The spot is a legal place for the type.
    static bool Legal(uint16_t type, const Spot& s) {
        const int32_t tx = (s.x - UnitTypePlacementBox[2 * type] / 2) / 32;
        const int32_t ty = (s.y - UnitTypePlacementBox[2 * type + 1] / 2) / 32;
        return CheckPlacement(nullptr, kAi, tx, ty, type, 0, false, true, false) == kPlacementOk;
    }
    BorrowedTypes borrowed_;
};

// Every rule at once on maps of walls, plateaus and a maze, with the
// player's depot, producers, turrets and neutral resources about, and
// search points near the map's edges and corners (the discs and boxes
// clip there): the fast map answers what the reference answers.
TEST_F(AiPlacementTest, TheCandidateMapAgreesWithTheTileByTileSearchForEveryRule) {
    struct Map {
        const char* name;
        std::vector<std::string> picture;
    };
    const std::vector<Map> maps = {
        {"varied", VariedMapPicture(96, 96, 11)},
        {"varied2", VariedMapPicture(128, 128, 5)},
        {"pocket", PocketPicture(64, 64, 36, 20, 12)},
    };
    struct Point {
        int32_t x, y;
    };
    const std::vector<Point> points = {{1000, 1000}, {40, 40}, {1800, 300}, {300, 1900}, {1100, 700}};
    const uint16_t types[] = {kHall, kSupply, kBarracks, kFactory, kTurret, kBunker, kCannon, kRelay, 156};
    uint32_t compared = 0, found = 0;
    for (const Map& m : maps) {
        StartOn(Base(m.picture));
        Make(kHall, kAi, 1100, 1100);
        Make(kBarracks, kAi, 1300, 900);
        Make(kBunker, kAi, 900, 1200);
        Make(146, kAi, 800, 800);
        Make(kField, kNeutralPlayer, 1000, 1300);
        Make(kField, kNeutralPlayer, 1040, 1300);
        Make(kVent, kNeutralPlayer, 1300, 1100);
        for (const Point& p : points)
            for (uint16_t type : types)
                for (int32_t radius : {kSpotRadiusDefault, kSpotRadiusTurret, 12}) {
                    const Spot fast = Fast(type, p.x, p.y, radius);
                    EXPECT_EQ(fast, Slow(type, p.x, p.y, radius))
                        << m.name << " type " << type << " at " << p.x << "," << p.y << " radius " << radius;
                    if (fast.found && !(UnitTypeFlags[type] & 0x2)) {
                        ++found;
                        EXPECT_TRUE(Legal(PlacementMappedType(type), fast)) << m.name << " type " << type;
                    }
                    ++compared;
                }
    }
    EXPECT_GT(found, compared / 2) << "most searches find a spot";
}

// A second bunker keeps out of the largest disc round the first that still
// leaves a tile (the turrets' rule, for a type the install can build).
TEST_F(AiPlacementTest, ASecondBunkerStandsOutsideTheLargestDiscThatLeavesRoom) {
    StartOn(Base(FilledPicture(64, 64, '.')));
    CUnit* first = Make(kBunker, kAi, 1008, 1008);
    ASSERT_NE(first, nullptr);
    const int32_t fx = SpriteX(*first), fy = SpriteY(*first);
    const Spot open = Fast(kBunker, fx, fy, kSpotRadiusTurret);
    ASSERT_TRUE(open.found);
    const int32_t column = (open.x - 64) / 32 - (fx / 32 - 32), row = (open.y - 48) / 32 - (fy / 32 - 32);
    const SpacingDisc& largest = SpacingDiscs[0];
    const int32_t r = row - 31 + 8, c = column - 31 + 8;
    EXPECT_FALSE(r >= 0 && c >= 0 && r < 17 && c < 17 && largest.rows[size_t(r)][c] == 'x')
        << "outside the 17 x 17 disc: " << column << "," << row;
    EXPECT_EQ(open, Slow(kBunker, fx, fy, kSpotRadiusTurret));
    // A radius of 6 tiles leaves cells inside the larger discs only.
    const Spot tight = Fast(kBunker, fx, fy, 6);
    EXPECT_EQ(tight, Slow(kBunker, fx, fy, 6));
}

// A bunker with an entry region goes nearest to that region, without the
// street pattern; every tile then lies beyond the radius of that far region,
// and the nearest of them is taken.
TEST_F(AiPlacementTest, ABunkerGoesNearestToTheFarthestEntryRegionEvenBeyondTheRadius) {
    StartOn(Base(FilledPicture(64, 64, '.')));
    const uint16_t far = RegionAt(60 * 32, 60 * 32);
    ASSERT_NE(far, RegionAt(1000, 1000));
    AddEntryRegion(far);
    const Spot bunker = Fast(kBunker, 1000, 1000, 12);
    ASSERT_TRUE(bunker.found);
    EXPECT_EQ(bunker, Slow(kBunker, 1000, 1000, 12));
    int32_t rx = 0, ry = 0;
    RegionCenter(far, rx, ry);
    const int32_t d = RegionPathDistance(rx / 32 * 32, ry / 32 * 32, bunker.x, bunker.y);
    EXPECT_GT(d, 12) << "beyond the radius";
    EXPECT_GT(bunker.x, 1000);
    EXPECT_GT(bunker.y, 1000) << "on the entry region's side";
    EntryRegions = {};
    const Spot plain = Fast(kBunker, 1000, 1000, 12);
    EXPECT_NE(plain, bunker);
}

// An add-on whose place beside its producer is free answers the producer's
// own centre; a blocked place makes it search the map for its parent.
TEST_F(AiPlacementTest, AnAddonBesideItsProducerAnswersTheProducersCentre) {
    StartOn(Base(FilledPicture(64, 64, '.')));
    CUnit* hall = Make(kHall, kAi, 1008, 1008);
    ASSERT_NE(hall, nullptr);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(FindAddonSpot(hall, true, kRelay, x, y));
    EXPECT_EQ(x, SpriteX(*hall));
    EXPECT_EQ(y, SpriteY(*hall));
}

// The countdown holds back the next search; a failed search starts it.
TEST_F(AiPlacementTest, TheRetryCountdownHoldsBackTheSearchAndAFailureStartsIt) {
    // Wall everywhere but the two players' own tiles.
    std::vector<std::string> picture = FilledPicture(64, 64, '#');
    for (uint32_t y : {1u, 2u, 30u, 31u, 32u})
        for (uint32_t x : {1u, 2u, 30u, 31u, 32u})
            picture[y][x] = '.';
    StartOn(Base(picture));
    int32_t x = 0, y = 0;
    EXPECT_FALSE(FindSpotWithRetry(kSpotRadiusDefault, kSupply, false, Worker(), 1000, 1000, x, y));
    EXPECT_EQ(AiPlacementRetryCountdown(kAi), 0) << "not counted without useCountdown";
    EXPECT_FALSE(FindSpotWithRetry(kSpotRadiusDefault, kSupply, true, Worker(), 1000, 1000, x, y));
    EXPECT_EQ(AiPlacementRetryCountdown(kAi), 1);
    StartOn(Base(FilledPicture(64, 64, '.')));
    AiPlacementRetryCountdown(kAi) = 1;
    EXPECT_FALSE(FindSpotWithRetry(kSpotRadiusDefault, kSupply, true, Worker(), 1000, 1000, x, y));
    AiPlacementRetryCountdown(kAi) = 0;
    EXPECT_TRUE(FindSpotWithRetry(kSpotRadiusDefault, kSupply, true, Worker(), 1000, 1000, x, y));
}

// A free supply building keeps off the street lines through the search point.
TEST_F(AiPlacementTest, TheStreetLinesStayFreeOnOpenGround) {
    StartOn(Base(FilledPicture(64, 64, '.')));
    const Spot s = Fast(kSupply, 1000, 1000, kSpotRadiusDefault);
    ASSERT_TRUE(s.found);
    const int32_t column = (s.x - UnitTypePlacementBox[2 * kSupply] / 2) / 32 - (1000 / 32 - 32);
    const int32_t row = (s.y - UnitTypePlacementBox[2 * kSupply + 1] / 2) / 32 - (1000 / 32 - 32);
    EXPECT_FALSE(column >= 27 && column <= 33 && row >= 28 && row <= 33) << column << "," << row;
    SpotMap map;
    map.fill(1);
    StreetPattern(map);
    for (int32_t i = 0; i < kSpotMapSide; ++i) {
        EXPECT_EQ(map[size_t(32 * kSpotMapSide + i)], 0);
        EXPECT_EQ(map[size_t(i * kSpotMapSide + 27)], 0);
        if (i < 28 || i > 33) {
            EXPECT_EQ(map[size_t(i * kSpotMapSide + 34)], 1) << "column 34 is no street";
        }
    }
    map.fill(0);
    map[32 * kSpotMapSide + 32] = 1;
    StreetPattern(map);
    EXPECT_EQ(map[32 * kSpotMapSide + 32], 1) << "a pattern that leaves nothing is undone";
}

// Distances along the regions: straight inside a region, the legs through
// the centres across a maze, none between groups.
TEST_F(AiPlacementTest, RegionPathDistancesFollowTheRegions) {
    StartOn(Base(MazePicture(64, 64)));
    const int32_t ax = 2 * 32 + 16, ay = 32 * 32, bx = 62 * 32 + 16, by = 32 * 32;
    const int32_t straight = ApproxDistance(ax, bx, ay, by) / 32;
    const int32_t along = RegionPathDistance(ax, ay, bx, by);
    EXPECT_GT(along, straight) << "the maze winds";
    EXPECT_LT(along, kNoRegionPath);
    EXPECT_EQ(RegionPathDistance(ax, ay, ax + 20, ay), 0);
    std::vector<std::string> split = FilledPicture(64, 64, '.');
    for (auto& row : split)
        row[32] = '#';
    StartOn(Base(split));
    EXPECT_EQ(RegionPathDistance(200, 200, 1800, 200), kNoRegionPath) << "other group";
}

} // namespace

namespace {

// Capture the flag in a single-player match: every playing slot's beacon of
// its race stands at a spot found for its worker near its start location,
// where a building of its size may stand.
TEST_F(AiPlacementTest, CaptureTheFlagPlacesEachPlayersBeaconNearItsStartLocation) {
    harness::Scenario s;
    s.name = "flags";
    s.picture = FilledPicture(64, 64, '.');
    s.gameTemplate = "Capture The Flag(1)";
    s.startLocations = {{320, 320}, {1600, 1600}};
    s.computerPlayers = true;
    Start(s);
    uint32_t beacons = 0;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (u->unitType < kFirstBeaconType || u->unitType > kFirstBeaconType + 2)
            continue;
        ++beacons;
        ASSERT_LT(u->owner, 2);
        EXPECT_EQ(u->unitType, kFirstBeaconType + PlayerSlots[u->owner].race);
        const auto [sx, sy] = s.startLocations[u->owner];
        EXPECT_LE(std::abs(SpriteX(*u) - sx), 32 * 12) << "player " << int(u->owner);
        EXPECT_LE(std::abs(SpriteY(*u) - sy), 32 * 12) << "player " << int(u->owner);
    }
    EXPECT_EQ(beacons, 2u);
}

} // namespace

namespace {

// The entry list keeps each region once and nothing past its 24th entry.
TEST(AiEntryRegions, TheListHoldsEachRegionOnceAndNoMoreThan24) {
    EntryRegions = {};
    for (uint16_t r = 1; r <= 30; ++r) {
        AddEntryRegion(r);
        AddEntryRegion(r);
    }
    EXPECT_EQ(EntryRegions.count, kEntryRegionSlots);
    EXPECT_EQ(EntryRegions.regions[kEntryRegionSlots - 1], 24);
    EXPECT_TRUE(IsEntryRegion(24));
    EXPECT_FALSE(IsEntryRegion(25));
    uint16_t region = 0;
    EntryRegions = {};
    EXPECT_FALSE(FarthestEntryRegion(1, region));
    AddEntryRegion(7);
    EXPECT_TRUE(FarthestEntryRegion(1, region));
    EXPECT_EQ(region, 7);
    EntryRegions = {};
}

} // namespace
