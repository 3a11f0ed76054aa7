// The region search: the open set's order, routes across regions, goals out
// of reach, long routes, and the chokepoint search that puts the graph back.
#include "MovementWorld.h"

#include "host/HostWorkers.h"
#include "pathing/RegionSearch.h"
#include "tools/MapBuilder.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace movementworld {
namespace {

class RegionSearchTest : public MovementTest {
  protected:
    static TPATHREQUEST Request(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
        TPATHREQUEST r;
        r.originX = int16_t(fromX);
        r.originY = int16_t(fromY);
        r.goalX = r.adjustedGoalX = int16_t(toX);
        r.goalY = r.adjustedGoalY = int16_t(toY);
        r.originRegion = RegionAt(fromY, fromX);
        r.goalRegion = RegionAt(toY, toX);
        return r;
    }
    static bool AreNeighbours(uint16_t a, uint16_t b) {
        const uint16_t* list = RegionNeighbourList(a);
        return std::find(list, list + PathingData->regions[a].neighbourCount, b) !=
               list + PathingData->regions[a].neighbourCount;
    }
    static bool NoSearchLinks() {
        return std::all_of(PathingData->regions.begin(), PathingData->regions.end(),
                           [](const TREGION& r) { return r.searchLink == 0; });
    }
};

TEST(RegionHeap, EqualKeysPushedOneAfterTheOtherPopTheSecondFirst) {
    std::array<TREGIONNODE, 3> nodes{};
    nodes[0].key = 50;
    nodes[1].key = nodes[2].key = 20;
    RegionHeap heap;
    RegionNodeHeapClear(heap);
    for (TREGIONNODE& n : nodes)
        RegionNodeHeapPush(heap, &n);
    EXPECT_EQ(RegionNodeHeapPop(heap), &nodes[2]);
    EXPECT_EQ(RegionNodeHeapPop(heap), &nodes[1]);
    EXPECT_EQ(RegionNodeHeapPop(heap), &nodes[0]);
    EXPECT_EQ(heap.size, 0u);
}

TEST(RegionHeap, PopsInKeyOrder) {
    std::array<TREGIONNODE, 40> nodes{};
    RegionHeap heap;
    RegionNodeHeapClear(heap);
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        nodes[i].key = int32_t((i * 7919u) % 101u);
        RegionNodeHeapPush(heap, &nodes[i]);
    }
    int32_t last = -1;
    while (heap.size > 0) {
        const int32_t key = RegionNodeHeapPop(heap)->key;
        EXPECT_GE(key, last);
        last = key;
    }
}

TEST_F(RegionSearchTest, SameRegionWritesNothing) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 16, '.')));
    TPATHREQUEST r = Request(40, 40, 50, 40);
    r.regionCount = 7;
    r.unreachable = 9;
    EXPECT_FALSE(FindRegionPath(r));
    EXPECT_EQ(r.regionCount, 7);
    EXPECT_EQ(r.unreachable, 9);
}

TEST_F(RegionSearchTest, RouteRunsThroughNeighboursFromOriginToGoal) {
    ASSERT_TRUE(BuildTiles(WallWithGap()));
    TPATHREQUEST r = Request(3 * 32 + 16, 3 * 32 + 16, 20 * 32 + 16, 3 * 32 + 16);
    ASSERT_TRUE(FindRegionPath(r));
    ASSERT_GE(r.regionCount, 3);
    EXPECT_EQ(r.unreachable, 0);
    EXPECT_EQ(r.regions[0], r.originRegion);
    EXPECT_EQ(r.regions[uint32_t(r.regionCount) - 1], r.goalRegion);
    EXPECT_EQ(r.routeLength, r.regionCount);
    EXPECT_EQ(r.regionIndex, -1);
    for (int32_t i = 0; i + 1 < r.regionCount; ++i)
        EXPECT_TRUE(AreNeighbours(r.regions[uint32_t(i)], r.regions[uint32_t(i) + 1])) << i;
    EXPECT_TRUE(NoSearchLinks());
    EXPECT_GT(r.regionNodesUsed, 0);
}

TEST_F(RegionSearchTest, GoalInAnotherGroupEndsAtTheOriginsGroup) {
    std::vector<std::string> rows(16, std::string(24, '.'));
    for (uint32_t y = 4; y < 12; ++y)
        for (uint32_t x = 14; x < 22; ++x)
            rows[y][x] = '#';
    ASSERT_TRUE(BuildTiles(rows));
    TPATHREQUEST r = Request(2 * 32 + 16, 8 * 32 + 16, 18 * 32 + 16, 8 * 32 + 16);
    ASSERT_NE(PathingData->regions[r.originRegion].group, PathingData->regions[r.goalRegion].group);
    ASSERT_TRUE(FindRegionPath(r));
    EXPECT_EQ(r.regions[0], r.originRegion);
    const uint16_t group = PathingData->regions[r.originRegion].group;
    for (int32_t i = 0; i < r.regionCount; ++i)
        EXPECT_EQ(PathingData->regions[r.regions[uint32_t(i)]].group, group) << i;
    // The route ends next to the block, nearer the goal than it began.
    TPOINT16 end;
    RegionCenterPoint(r.regions[uint32_t(r.regionCount) - 1], end);
    EXPECT_GT(end.x, 8 * 32);
    EXPECT_TRUE(NoSearchLinks());
}

// A serpentine of one-tile corridors: a route of many regions.
std::vector<std::string> Serpentine() {
    std::vector<std::string> rows(64, std::string(64, '#'));
    for (uint32_t y = 1; y < 62; y += 2) {
        for (uint32_t x = 1; x < 63; ++x)
            rows[y][x] = '.';
        rows[y + 1][(y / 2) % 2 ? 1 : 62] = '.';
    }
    return rows;
}

TEST_F(RegionSearchTest, LongRouteKeepsTheFiftyNearestTheOrigin) {
    ASSERT_TRUE(BuildTiles(Serpentine()));
    TPATHREQUEST r = Request(1 * 32 + 16, 1 * 32 + 16, 1 * 32 + 16, 59 * 32 + 16);
    ASSERT_TRUE(FindRegionPath(r));
    ASSERT_GT(r.routeLength, 50) << "the map gives a long route";
    EXPECT_EQ(r.regionCount, 50);
    EXPECT_EQ(r.regions[0], r.originRegion);
    for (int32_t i = 0; i + 1 < r.regionCount; ++i)
        EXPECT_TRUE(AreNeighbours(r.regions[uint32_t(i)], r.regions[uint32_t(i) + 1])) << i;
    EXPECT_TRUE(NoSearchLinks());
}

TEST_F(RegionSearchTest, ChokepointSearchFindsTheOnlyWayAndRestoresTheGraph) {
    // Two rooms joined by one long corridor.
    std::vector<std::string> rows(16, std::string(40, '#'));
    for (uint32_t y = 1; y < 14; ++y) {
        for (uint32_t x = 1; x < 10; ++x)
            rows[y][x] = rows[y][x + 29] = '.';
    }
    for (uint32_t x = 10; x < 30; ++x)
        rows[7][x] = '.';
    ASSERT_TRUE(BuildTiles(rows));
    const uint16_t a = RegionAt(7 * 32 + 16, 4 * 32 + 16), b = RegionAt(7 * 32 + 16, 34 * 32 + 16);
    const uint16_t corridor = RegionAt(7 * 32 + 16, 20 * 32 + 16);
    const std::vector<TREGION> before(PathingData->regions.begin(), PathingData->regions.end());
    const std::vector<uint16_t> pool(PathingData->neighbourPool.begin(), PathingData->neighbourPool.end());
    std::array<uint16_t, 3> choke{};
    uint32_t status = 99;
    EXPECT_EQ(FindAlternativeRegionPath(2, a, b, 40, choke, status), 0u);
    EXPECT_EQ(status, kChokepointNone) << "no region has obstacle groups yet";
    PathingData->regions[corridor].obstacleGroupCount = 1;
    EXPECT_EQ(FindAlternativeRegionPath(2, a, b, 40, choke, status), 1u);
    EXPECT_EQ(status, kChokepointFound);
    EXPECT_EQ(choke[0], corridor);
    PathingData->regions[corridor].obstacleGroupCount = 0;
    for (uint32_t id = 0; id < PathingData->regionCount; ++id) {
        const TREGION& r = PathingData->regions[id];
        EXPECT_EQ(r.neighbourCount, before[id].neighbourCount) << id;
        EXPECT_EQ(r.walkableNeighbourCount, before[id].walkableNeighbourCount) << id;
        EXPECT_EQ(r.inlineNeighbours, before[id].inlineNeighbours) << id;
    }
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(), PathingData->neighbourPool.begin()));
    EXPECT_EQ(FindAlternativeRegionPath(2, a, a, 40, choke, status), 0u);
    EXPECT_EQ(status, kChokepointRouteTooShort);
}

// Blobs of walls in three rooms; the walls between the rooms have two gaps
// and one, so that taking a region out can cut the way.
std::vector<std::string> ThreeRoomsPicture() {
    std::vector<std::string> rows = VariedMapPicture(48, 32, 5);
    for (std::string& row : rows)
        for (char& c : row)
            c = c == '.' ? '.' : '#';
    for (uint32_t y = 0; y < rows.size(); ++y) {
        rows[y][15] = (y == 5 || y == 20) ? '.' : '#';
        rows[y][31] = y == 12 ? '.' : '#';
        rows[y][14] = rows[y][16] = rows[y][30] = rows[y][32] = '.';
    }
    return rows;
}

// Every region gets obstacle groups, so that each route has chokepoints to pick.
void GiveEveryRegionObstacles() {
    for (uint32_t id = 0; id < PathingData->regionCount; ++id)
        PathingData->regions[id].obstacleGroupCount = uint8_t(1 + id % 4);
}

// The attempts one after another with a growing index range find what the
// single calls find, sharing their searches, and leave the graph as it was.
TEST_F(RegionSearchTest, TheFirstFittingAttemptMatchesTheAttemptsOneByOne) {
    ASSERT_TRUE(BuildTiles(ThreeRoomsPicture()));
    GiveEveryRegionObstacles();
    const std::vector<uint16_t> pool(PathingData->neighbourPool.begin(), PathingData->neighbourPool.end());
    uint32_t found = 0;
    const uint32_t count = PathingData->regionCount;
    for (uint32_t a = 1; a < count; a += 3) {
        for (uint32_t b = 2; b < count; b += 4) {
            for (const uint32_t maxCount : {1u, 4u}) {
                std::array<uint16_t, 3> one{}, first{};
                uint32_t expected = 0;
                for (int32_t maxIndex = 2; maxIndex <= 6 && expected == 0; ++maxIndex) {
                    uint32_t status = 0;
                    const uint32_t n =
                        FindAlternativeRegionPath(2, uint16_t(a), uint16_t(b), maxIndex, one, status);
                    expected = n >= 1 && n <= maxCount ? n : 0;
                }
                const uint32_t n =
                    FindFirstAlternativeRegionPath({2, uint16_t(a), uint16_t(b), 2, 6, maxCount}, first);
                ASSERT_EQ(n, expected) << a << " to " << b;
                for (uint32_t i = 0; i < n; ++i)
                    EXPECT_EQ(first[i], one[i]) << a << " to " << b;
                found += n != 0;
            }
        }
    }
    EXPECT_GT(found, 10u) << "the map gives routes with chokepoints";
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(), PathingData->neighbourPool.begin()));
}

// Regions taken out one after another, neighbours of each other among them,
// leave the other regions' lists in order without them; putting them back
// gives every list, count and pool entry as it was.
// The plain form of taking regions out: each is cut from its neighbours'
// lists (the order of the rest kept, both counts lowered) while the scope
// lives, and the lists are put back at its end.
class EditedNeighbourLists {
  public:
    explicit EditedNeighbourLists(const std::vector<uint16_t>& detached) {
        for (const uint16_t region : detached)
            Detach(region);
    }
    ~EditedNeighbourLists() {
        for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
            TREGION& record = PathingData->regions[edit->region];
            uint16_t* list = ListOf(edit->region);
            ++record.walkableNeighbourCount;
            ++record.neighbourCount;
            std::copy_backward(list + edit->at, list + record.neighbourCount - 1,
                               list + record.neighbourCount);
            list[edit->at] = edit->detached;
        }
    }
    EditedNeighbourLists(const EditedNeighbourLists&) = delete;
    EditedNeighbourLists& operator=(const EditedNeighbourLists&) = delete;

  private:
    struct Edit {
        uint16_t region, detached;
        uint32_t at;
    };
    static uint16_t* ListOf(uint16_t id) {
        TREGION& r = PathingData->regions[id];
        return r.neighbourPoolIndex < 0 ? r.inlineNeighbours.data()
                                        : PathingData->neighbourPool.data() + r.neighbourPoolIndex;
    }
    void Detach(uint16_t region) {
        const std::vector<uint16_t> neighbours(RegionNeighbourList(region),
                                               RegionNeighbourList(region) +
                                                   PathingData->regions[region].neighbourCount);
        for (const uint16_t n : neighbours) {
            TREGION& record = PathingData->regions[n];
            uint16_t* list = ListOf(n);
            const uint32_t at = uint32_t(std::find(list, list + record.neighbourCount, region) - list);
            ASSERT_LT(at, record.neighbourCount);
            std::copy(list + at + 1, list + record.neighbourCount, list + at);
            --record.walkableNeighbourCount;
            --record.neighbourCount;
            edits_.push_back({n, region, at});
        }
    }
    std::vector<Edit> edits_;
};

struct RouteFacts {
    bool found = false;
    uint8_t unreachable = 0, routeLength = 0;
    int16_t regionCount = 0;
    uint16_t nodesUsed = 0, heapPeak = 0;
    std::array<uint16_t, kRequestListLength> regions{};
    bool operator==(const RouteFacts&) const = default;
};

RouteFacts FactsOf(bool found, const TPATHREQUEST& r) {
    return {found,    r.unreachable, r.routeLength, r.regionCount, r.regionNodesUsed, r.regionHeapPeak,
            r.regions};
}

// Searching as if regions were taken out finds, in a scratch of its own,
// what a search over lists with the regions cut out finds, and reads the
// lists only.
TEST_F(RegionSearchTest, TakenOutRegionsAreAvoidedAsIfCutFromTheLists) {
    ASSERT_TRUE(BuildTiles(ThreeRoomsPicture()));
    const std::vector<TREGION> before(PathingData->regions.begin(), PathingData->regions.end());
    const std::vector<uint16_t> pool(PathingData->neighbourPool.begin(), PathingData->neighbourPool.end());
    const uint32_t count = PathingData->regionCount;
    ASSERT_GT(count, 40u);
    uint16_t busy = 1;
    for (uint16_t id = 1; id < count; ++id)
        if (PathingData->regions[id].neighbourCount > PathingData->regions[busy].neighbourCount)
            busy = id;
    const uint16_t* near = RegionNeighbourList(busy);
    ASSERT_GE(PathingData->regions[busy].neighbourCount, 3);
    // Sets of one to three regions, some of them neighbours of each other.
    const std::vector<std::vector<uint16_t>> detachedSets = {
        {},
        {busy},
        {near[0], busy},
        {busy, near[0], near[2]},
        {uint16_t(count / 2)},
        {3, uint16_t(count - 2), 7},
    };
    auto state = std::make_unique<RegionSearchState>();
    uint32_t compared = 0;
    for (const std::vector<uint16_t>& detached : detachedSets) {
        for (uint16_t a = 1; a < count; a += 5) {
            for (uint16_t b = 2; b < count; b += 7) {
                TPOINT16 from, to;
                RegionCenterPoint(a, from);
                RegionCenterPoint(b, to);
                TPATHREQUEST edited = Request(from.x, from.y, to.x, to.y);
                TPATHREQUEST avoiding = edited;
                bool foundEdited = false;
                {
                    const EditedNeighbourLists cut(detached);
                    foundEdited = FindRegionPath(edited);
                }
                const bool foundAvoiding = FindRegionPathAvoiding(avoiding, detached, *state);
                EXPECT_EQ(FactsOf(foundAvoiding, avoiding), FactsOf(foundEdited, edited))
                    << a << " to " << b << " set " << (&detached - detachedSets.data());
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 200u);
    for (uint16_t id = 0; id < count; ++id) {
        const TREGION& r = PathingData->regions[id];
        EXPECT_EQ(r.neighbourCount, before[id].neighbourCount) << id;
        EXPECT_EQ(r.walkableNeighbourCount, before[id].walkableNeighbourCount) << id;
        EXPECT_EQ(r.inlineNeighbours, before[id].inlineNeighbours) << id;
    }
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(), PathingData->neighbourPool.begin()));
    EXPECT_TRUE(NoSearchLinks());
}

struct FirstAttempt {
    uint32_t count = 0;
    std::array<uint16_t, 3> chokepoints{};
    bool operator==(const FirstAttempt&) const = default;
};

// Every pair of the sampled regions, each with the largest counts asked for
// in the AI's order (entry regions, guard paths, one region).
std::vector<FirstAttempt> AllFirstAttempts() {
    std::vector<FirstAttempt> answers;
    const uint32_t count = PathingData->regionCount;
    for (uint32_t a = 1; a < count; a += 3)
        for (uint32_t b = 2; b < count; b += 4)
            for (const uint32_t maxCount : {4u, 3u, 1u}) {
                FirstAttempt answer;
                answer.count = FindFirstAlternativeRegionPath({2, uint16_t(a), uint16_t(b), 2, 6, maxCount},
                                                              answer.chokepoints);
                answers.push_back(answer);
            }
    return answers;
}

// Within a memo scope (nested ones too) a pair asked about again gets the
// answers a fresh search gives, whatever count is asked for, and the graph
// is left as it was.
TEST_F(RegionSearchTest, TheRouteMemoGivesWhatFreshSearchesGive) {
    ASSERT_TRUE(BuildTiles(ThreeRoomsPicture()));
    GiveEveryRegionObstacles();
    const std::vector<uint16_t> pool(PathingData->neighbourPool.begin(), PathingData->neighbourPool.end());
    const std::vector<FirstAttempt> fresh = AllFirstAttempts();
    ASSERT_TRUE(std::any_of(fresh.begin(), fresh.end(), [](const FirstAttempt& f) { return f.count != 0; }));
    {
        const ScopedRegionRouteMemo outer;
        EXPECT_EQ(AllFirstAttempts(), fresh) << "the pairs' first asking";
        {
            const ScopedRegionRouteMemo inner;
            EXPECT_EQ(AllFirstAttempts(), fresh) << "answered from the memo";
        }
        EXPECT_EQ(AllFirstAttempts(), fresh) << "the inner scope's end keeps the outer's memo";
    }
    EXPECT_EQ(AllFirstAttempts(), fresh) << "no scope: searched again";
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(), PathingData->neighbourPool.begin()));
}

// Plain searches from and to the points of the sampled regions (their
// centres and points beside them), each into a request whose route fields
// hold leftovers, so that what a search leaves alone is compared too.
std::vector<std::pair<RouteFacts, int16_t>> PlainSearchFacts() {
    std::vector<std::pair<RouteFacts, int16_t>> facts;
    const uint32_t count = PathingData->regionCount;
    for (uint32_t a = 1; a < count; a += 4) {
        for (uint32_t b = 2; b < count; b += 5) {
            TPOINT16 from, to;
            RegionCenterPoint(uint16_t(a), from);
            RegionCenterPoint(uint16_t(b), to);
            for (const int32_t shift : {0, 3}) {
                TPATHREQUEST r;
                r.originX = int16_t(from.x + shift);
                r.originY = from.y;
                r.goalX = r.adjustedGoalX = to.x;
                r.goalY = r.adjustedGoalY = int16_t(to.y - shift);
                r.originRegion = RegionAt(r.originY, r.originX);
                r.goalRegion = RegionAt(r.goalY, r.goalX);
                r.regions.fill(uint16_t(0xBEEF));
                r.regionCount = 77;
                r.regionIndex = 5;
                r.unreachable = 9;
                const bool found = FindRegionPath(r);
                facts.emplace_back(FactsOf(found, r), r.regionIndex);
            }
        }
    }
    return facts;
}

// While a match keeps its routes, a plain search asked again gives every
// field a fresh search gives; once the map's regions are made anew, the
// searches of the old ones are not given for the new.
TEST_F(RegionSearchTest, PlainSearchesAskedAgainInAMatchGiveWhatFreshSearchesGive) {
    ASSERT_TRUE(BuildTiles(ThreeRoomsPicture()));
    const auto fresh = PlainSearchFacts();
    ASSERT_GT(fresh.size(), 100u);
    KeepRegionRoutesForMatch();
    EXPECT_EQ(PlainSearchFacts(), fresh) << "first asking";
    EXPECT_EQ(PlainSearchFacts(), fresh) << "asked again";
    std::vector<std::string> walled = ThreeRoomsPicture();
    for (std::string& row : walled)
        row[15] = row[31] = '#';
    ASSERT_TRUE(BuildTiles(walled));
    const auto onNewRegions = PlainSearchFacts();
    ForgetRegionRoutesOfMatch();
    const auto freshOnNewRegions = PlainSearchFacts();
    EXPECT_NE(freshOnNewRegions, fresh) << "the walls change the routes";
    EXPECT_EQ(onNewRegions, freshOnNewRegions);
}

// Pairs of the sampled regions in the computer player's form, some asked
// again at once with another count.
std::vector<AlternativeRouteQuery> SampleQueries() {
    std::vector<AlternativeRouteQuery> queries;
    const uint32_t count = PathingData->regionCount;
    constexpr std::array<uint32_t, 3> kCounts = {4, 3, 1};
    for (uint32_t a = 1; a < count; a += 3) {
        for (uint32_t b = 2; b < count; b += 5) {
            const AlternativeRouteQuery q{2, uint16_t(a), uint16_t(b), 2, 6, kCounts[queries.size() % 3]};
            queries.push_back(q);
            if (queries.size() % 4 == 0)
                queries.push_back(
                    {q.minIndex, q.regionA, q.regionB, 2, 6, kCounts[(queries.size() + 1) % 3]});
        }
    }
    return queries;
}

// Asked together, on any number of workers, with or without a memo scope and
// with some pairs already in the memo, the queries get the answers of the
// calls one after the other, and the memo ends as those calls leave it.
TEST_F(RegionSearchTest, QueriesOnWorkersAnswerAsCallsOneAfterTheOther) {
    ASSERT_TRUE(BuildTiles(ThreeRoomsPicture()));
    GiveEveryRegionObstacles();
    const std::vector<AlternativeRouteQuery> queries = SampleQueries();
    ASSERT_GT(queries.size(), 150u);
    std::vector<AlternativeRouteAnswer> expected(queries.size());
    std::vector<uint16_t> expectedMemo;
    {
        const ScopedRegionRouteMemo memo;
        for (uint32_t i = 0; i < queries.size(); ++i) {
            const AlternativeRouteQuery& q = queries[i];
            expected[i].count = FindFirstAlternativeRegionPath(q, expected[i].chokepoints);
        }
        expectedMemo = RouteMemoListing();
    }
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const auto& a) { return a.count != 0; }));
    const auto span = std::span(queries);
    for (const uint32_t workers : {0u, 1u, 3u, 7u}) {
        const host::ScopedWorkerCount pool(workers);
        {
            std::vector<AlternativeRouteAnswer> answers(queries.size());
            FindFirstAlternativeRegionPaths(span, answers);
            EXPECT_EQ(answers, expected) << workers << " workers, no memo";
            EXPECT_TRUE(RouteMemoListing().empty());
        }
        const ScopedRegionRouteMemo memo;
        // The first ones singly, then the rest in two batches.
        const uint32_t single = 5, half = uint32_t(queries.size() + single) / 2;
        std::vector<AlternativeRouteAnswer> answers(queries.size());
        for (uint32_t i = 0; i < single; ++i)
            FindFirstAlternativeRegionPaths(span.subspan(i, 1), std::span(answers).subspan(i, 1));
        FindFirstAlternativeRegionPaths(span.subspan(single, half - single),
                                        std::span(answers).subspan(single, half - single));
        FindFirstAlternativeRegionPaths(span.subspan(half), std::span(answers).subspan(half));
        EXPECT_EQ(answers, expected) << workers << " workers";
        EXPECT_EQ(RouteMemoListing(), expectedMemo) << workers << " workers";
    }
}

} // namespace
} // namespace movementworld
