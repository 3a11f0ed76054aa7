#include "pathing/UnitFinder.h"

#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "pathing/Contours.h"
#include "pathing/FinderCells.h"
#include "tests/pathing/UnitWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace unitworld;

struct Box {
    int32_t left, top, right, bottom;
};

Box BoxOf(const CUnit* unit) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    return {unit->x - e.left, unit->y - e.up, unit->x + e.right, unit->y + e.down};
}

class UnitFinderTest : public UnitWorldTest {
  protected:
    std::vector<CUnit*> Indexed() const {
        std::vector<CUnit*> out;
        for (uint32_t i = 0; i < next_; ++i) {
            const int32_t left = UnitTable[i].finderIndices[kFinderLeft];
            if (left >= 0 && uint32_t(left) < FinderEntryCount && UnitFinderX[left].unit == i + 1)
                out.push_back(&UnitTable[i]);
        }
        return out;
    }

    // Both arrays sorted, every indexed unit's four indices naming its own
    // entries with its own edges, and nothing else in the arrays.
    void ExpectConsistent() const {
        const std::vector<CUnit*> units = Indexed();
        ASSERT_EQ(FinderEntryCount, 2 * units.size());
        for (uint32_t i = 1; i < FinderEntryCount; ++i) {
            ASSERT_LE(UnitFinderX[i - 1].coordinate, UnitFinderX[i].coordinate) << i;
            ASSERT_LE(UnitFinderY[i - 1].coordinate, UnitFinderY[i].coordinate) << i;
        }
        for (const CUnit* u : units) {
            const Box b = BoxOf(u);
            const uint32_t index = UnitIndex(u);
            const auto& f = u->finderIndices;
            ASSERT_EQ(UnitFinderX[f[kFinderLeft]].unit, index);
            ASSERT_EQ(UnitFinderX[f[kFinderLeft]].coordinate, b.left);
            ASSERT_EQ(UnitFinderX[f[kFinderRight]].unit, index);
            ASSERT_EQ(UnitFinderX[f[kFinderRight]].coordinate, b.right);
            ASSERT_EQ(UnitFinderY[f[kFinderTop]].unit, index);
            ASSERT_EQ(UnitFinderY[f[kFinderTop]].coordinate, b.top);
            ASSERT_EQ(UnitFinderY[f[kFinderBottom]].unit, index);
            ASSERT_EQ(UnitFinderY[f[kFinderBottom]].coordinate, b.bottom);
        }
    }

    // The listing order of a query: by the first x entry of the unit that
    // lies in [from, to).
    static std::vector<CUnit*> InXOrder(std::vector<CUnit*> units, int32_t from, int32_t to) {
        const auto key = [from, to](const CUnit* u) {
            int32_t best = INT32_MAX;
            for (const uint32_t field : {kFinderLeft, kFinderRight}) {
                const int32_t i = u->finderIndices[field];
                const int32_t c = UnitFinderX[i].coordinate;
                if (c >= from && c < to)
                    best = std::min(best, i);
            }
            return best;
        };
        std::stable_sort(units.begin(), units.end(),
                         [&](const CUnit* a, const CUnit* b) { return key(a) < key(b); });
        return units;
    }

    // Brute force over every indexed unit.
    template <typename Test>
    std::vector<CUnit*> Scan(Test test) const {
        std::vector<CUnit*> out;
        for (CUnit* u : Indexed()) {
            if (test(BoxOf(u)))
                out.push_back(u);
        }
        return out;
    }

    // A rect query walks only when some y edge lies in [t, b).
    std::vector<CUnit*> RectModel(int32_t l, int32_t t, int32_t r, int32_t b) const {
        const bool anyEdge = !Scan([&](const Box& u) {
                                  return (u.top >= t && u.top < b) || (u.bottom >= t && u.bottom < b);
                              }).empty();
        if (!anyEdge)
            return {};
        return InXOrder(Scan([&](const Box& u) {
                            const bool xEdge = (u.left >= l && u.left < r) || (u.right >= l && u.right < r);
                            return xEdge && u.bottom >= t && u.top < b;
                        }),
                        l, r);
    }

    static std::vector<CUnit*> Query(CUnit** list) {
        std::vector<CUnit*> out = ToVector(list);
        if (list)
            FinderPop();
        return out;
    }

    // A crowd of random units of all sizes with random moves, removals and
    // insertions, so that many edges share coordinates.
    void BuildCrowd(std::mt19937& random, uint32_t count) {
        std::uniform_int_distribution<int32_t> position(40, 600);
        std::uniform_int_distribution<int32_t> type(0, 2);
        for (uint32_t i = 0; i < count; ++i)
            Place(uint16_t(type(random)), position(random), position(random));
        std::uniform_int_distribution<int32_t> step(-9, 9);
        std::uniform_int_distribution<uint32_t> pick(0, count - 1);
        for (uint32_t i = 0; i < 4 * count; ++i) {
            CUnit* unit = &UnitTable[pick(random)];
            switch (random() % 8) {
                case 0:
                    FinderRemoveUnit(unit);
                    break;
                case 1:
                    FinderInsertUnit(unit);
                    break;
                default:
                    if (unit->finderIndices[kFinderLeft] >= 0)
                        Shift(unit, step(random), step(random));
                    break;
            }
        }
    }
};

TEST_F(UnitFinderTest, ArraysStayConsistentThroughInsertsMovesAndRemovals) {
    std::mt19937 random(7);
    BuildCrowd(random, 400);
    ExpectConsistent();
    for (CUnit* u : Indexed()) {
        if (UnitIndex(u) % 3 == 0)
            FinderRemoveUnit(u);
    }
    ExpectConsistent();
}

// Each edge lands where inserting the unit's edges one at a time, low then
// high, each before every entry of its coordinate, would put it: also for
// units of no width or height, and among many shared coordinates.
// A box without width or height keeps both arrays sorted as it moves past
// others either way, whichever of its two entries comes first.
TEST_F(UnitFinderTest, ABoxWithoutWidthKeepsTheArraysSortedAsItMoves) {
    constexpr uint16_t kPoint = 4;
    SetType(kPoint, {0, 0, 0, 0}, 0);
    std::mt19937 random(37);
    std::uniform_int_distribution<int32_t> position(100, 500);
    for (uint32_t i = 0; i < 60; ++i)
        Place(i % 2 ? kPoint : uint16_t(kSmall), position(random), position(random));
    std::uniform_int_distribution<int32_t> step(-40, 40);
    std::uniform_int_distribution<uint32_t> pick(0, 59);
    for (uint32_t i = 0; i < 600; ++i) {
        Shift(&UnitTable[pick(random)], step(random), step(random));
        ExpectConsistent();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(UnitFinderTest, EdgesLandWhereOneAtATimeInsertionPutsThem) {
    constexpr uint16_t kPoint = 20;
    SetType(kPoint, {0, 0, 0, 0}, 0);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> cell(5, 75);
    const uint16_t types[] = {kSmall, kMid, kLarge, kPoint};
    using Model = std::vector<std::pair<uint32_t, int32_t>>;
    Model xs, ys;
    const auto insert = [](Model& model, uint32_t unit, int32_t coordinate) {
        const auto at = std::find_if(model.begin(), model.end(),
                                     [coordinate](const auto& e) { return e.second >= coordinate; });
        model.insert(at, {unit, coordinate});
    };
    for (uint32_t i = 0; i < 500; ++i) {
        const CUnit* u = Place(types[random() % 4], 8 * cell(random), 8 * cell(random));
        const Box b = BoxOf(u);
        insert(xs, UnitIndex(u), b.left);
        insert(xs, UnitIndex(u), b.right);
        insert(ys, UnitIndex(u), b.top);
        insert(ys, UnitIndex(u), b.bottom);
    }
    ExpectConsistent();
    ASSERT_EQ(FinderEntryCount, xs.size());
    for (uint32_t i = 0; i < FinderEntryCount; ++i) {
        ASSERT_EQ(UnitFinderX[i].unit, xs[i].first) << i;
        ASSERT_EQ(UnitFinderX[i].coordinate, xs[i].second) << i;
        ASSERT_EQ(UnitFinderY[i].unit, ys[i].first) << i;
        ASSERT_EQ(UnitFinderY[i].coordinate, ys[i].second) << i;
    }
}

TEST_F(UnitFinderTest, RectQueriesMatchAScanInExactOrder) {
    std::mt19937 random(11);
    BuildCrowd(random, 600);
    ExpectConsistent();
    std::uniform_int_distribution<int32_t> corner(0, 640);
    std::uniform_int_distribution<int32_t> size(0, 320);
    for (uint32_t q = 0; q < 400; ++q) {
        const int32_t l = corner(random), t = corner(random);
        const int32_t r = l + size(random), b = t + size(random);
        const TRECT16 rect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
        ASSERT_EQ(Query(FindUnitsInRect(rect)), RectModel(l, t, r, b))
            << l << "," << t << "," << r << "," << b;
    }
}

// The walk of a move-path query, entry by entry over both arrays: along x the
// entries from the mover's high edge up to d beyond it (upward), or from its
// low edge down to d before it (downward), then the same along y.
std::vector<CUnit*> MovePathModel(const CUnit* mover, int32_t dx, int32_t dy) {
    const FinderBox m = FinderBoxOf(mover);
    std::vector<CUnit*> out;
    const auto walk = [&](const FinderArray& array, int32_t low, int32_t high, int32_t d, auto hit) {
        const auto take = [&](uint32_t i) {
            CUnit* o = &UnitTable[array[i].unit - 1];
            if (o != mover && hit(FinderBoxOf(o)))
                out.push_back(o);
        };
        for (uint32_t i = 0; d > 0 && i < FinderEntryCount; ++i) {
            if (array[i].coordinate >= high && array[i].coordinate <= high + d)
                take(i);
        }
        for (uint32_t i = FinderEntryCount; d < 0 && i-- > 0;) {
            if (array[i].coordinate <= low && array[i].coordinate >= low + d)
                take(i);
        }
    };
    walk(UnitFinderX, m.left, m.right, dx,
         [&](const FinderBox& o) { return o.bottom >= m.top + dy && o.top <= m.bottom + dy; });
    walk(UnitFinderY, m.top, m.bottom, dy,
         [&](const FinderBox& o) { return o.right >= m.left + dx && o.left <= m.right + dx; });
    return out;
}

// Move paths in a random crowd and in a grid whose columns and rows share
// their edges, every unit stepping each way.
TEST_F(UnitFinderTest, MovePathQueriesMatchAWalkOfTheArraysInExactOrder) {
    std::mt19937 random(31);
    BuildCrowd(random, 300);
    for (int32_t i = 0; i < 100; ++i)
        Place(kSmall, 700 + 15 * (i % 10), 700 + 15 * (i / 10));
    std::uniform_int_distribution<int32_t> step(-9, 9);
    for (CUnit* mover : Indexed()) {
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t dx = step(random), dy = step(random);
            ASSERT_EQ(Query(FindUnitsInMovePath(dx, mover, dy)), MovePathModel(mover, dx, dy))
                << UnitIndex(mover) << ": " << dx << "," << dy;
        }
    }
}

// The first accepted unit of a move path is the first the list holds, for
// tests that take every third unit, none or all.
TEST_F(UnitFinderTest, FirstUnitInMovePathIsTheFirstTheListHoldsThatTheTestTakes) {
    std::mt19937 random(32);
    BuildCrowd(random, 300);
    struct Case {
        MovePathTest accept;
        bool (*model)(const CUnit* other);
    };
    const Case cases[] = {
        {[](const CUnit*, const CUnit* o) { return UnitIndex(o) % 3 == 0; },
         [](const CUnit* o) { return UnitIndex(o) % 3 == 0; }},
        {[](const CUnit*, const CUnit*) { return false; }, [](const CUnit*) { return false; }},
        {[](const CUnit*, const CUnit*) { return true; }, [](const CUnit*) { return true; }},
    };
    std::uniform_int_distribution<int32_t> step(-9, 9);
    for (const Case& c : cases) {
        for (CUnit* mover : Indexed()) {
            const int32_t dx = step(random), dy = step(random);
            const std::vector<CUnit*> listed = MovePathModel(mover, dx, dy);
            const auto first = std::find_if(listed.begin(), listed.end(), c.model);
            ASSERT_EQ(FindFirstUnitInMovePath(dx, mover, dy, c.accept),
                      first == listed.end() ? nullptr : *first)
                << UnitIndex(mover) << ": " << dx << "," << dy;
            ASSERT_EQ(FinderDepth(), 0u);
        }
    }
}

// The walk needs no list of its own: with every list of the stack open the
// listing query is refused, but the first unit in the way is still found.
TEST_F(UnitFinderTest, FirstUnitInMovePathIsFoundWithTheListStackFull) {
    CUnit* mover = Place(kSmall, 100, 100);
    // Its left edge two pixels past the mover's right: in a four-pixel step.
    const FinderBox m = FinderBoxOf(mover);
    CUnit* inTheWay = Place(kSmall, 100 + (m.right - m.left + 1) + 1, 100);
    ASSERT_EQ(FinderBoxOf(inTheWay).left, m.right + 2);
    for (uint32_t i = 0; i < kFinderStackDepth; ++i)
        ASSERT_NE(FindUnitsInRect({0, 0, 400, 200}), nullptr);
    EXPECT_EQ(FindUnitsInMovePath(4, mover, 0), nullptr);
    const MovePathTest others = [](const CUnit* m, const CUnit* o) { return o != m; };
    EXPECT_EQ(FindFirstUnitInMovePath(4, mover, 0, others), inTheWay);
    EXPECT_EQ(FinderDepth(), kFinderStackDepth);
    for (uint32_t i = 0; i < kFinderStackDepth; ++i)
        FinderPop();
}

TEST_F(UnitFinderTest, PointQueriesMatchAScanInExactOrder) {
    std::mt19937 random(12);
    BuildCrowd(random, 500);
    std::uniform_int_distribution<int32_t> coordinate(0, 660);
    for (uint32_t q = 0; q < 400; ++q) {
        const int32_t x = coordinate(random), y = coordinate(random);
        const std::vector<CUnit*> expected = InXOrder(
            Scan([&](const Box& u) { return u.left <= x && x < u.right && u.top <= y && y < u.bottom; }), x,
            x + FinderLargestWidth);
        ASSERT_EQ(Query(FindUnitsAtPoint(x, y)), expected) << x << "," << y;
    }
}

TEST_F(UnitFinderTest, EdgeQueriesOfSmallRectsFindEveryOverlappingBox) {
    std::mt19937 random(13);
    BuildCrowd(random, 500);
    std::uniform_int_distribution<int32_t> corner(0, 640);
    std::uniform_int_distribution<int32_t> size(0, 60); // below the largest unit (96 x 64)
    for (uint32_t q = 0; q < 400; ++q) {
        const int32_t l = corner(random), t = corner(random);
        const int32_t r = l + size(random), b = t + std::min(size(random), 58);
        const TRECT16 rect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
        const std::vector<CUnit*> expected = InXOrder(
            Scan([&](const Box& u) { return u.right >= l && u.left <= r && u.bottom >= t && u.top <= b; }), l,
            l + FinderLargestWidth - 1);
        ASSERT_EQ(Query(FindUnitsInRectByEdges(rect)), expected) << l << "," << t << "," << r << "," << b;
    }
}

TEST_F(UnitFinderTest, EdgeQueriesOfLargeRectsFindBoxesWithEdgesInside) {
    std::mt19937 random(14);
    BuildCrowd(random, 500);
    std::uniform_int_distribution<int32_t> corner(0, 640);
    // At least the largest unit type (the building, 96 x 64) in both directions.
    std::uniform_int_distribution<int32_t> width(FinderLargestWidth, 300);
    std::uniform_int_distribution<int32_t> height(FinderLargestHeight, 300);
    for (uint32_t q = 0; q < 300; ++q) {
        const int32_t l = corner(random), t = corner(random);
        const int32_t r = l + width(random), b = t + height(random);
        const TRECT16 rect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
        const auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v < high; };
        const std::vector<CUnit*> expected = InXOrder(Scan([&](const Box& u) {
                                                          return (in(u.left, l, r) || in(u.right, l, r)) &&
                                                                 (in(u.top, t, b) || in(u.bottom, t, b));
                                                      }),
                                                      l, r);
        ASSERT_EQ(Query(FindUnitsInRectByEdges(rect)), expected) << l << "," << t << "," << r << "," << b;
    }
}

TEST_F(UnitFinderTest, QueriesOfEveryKindAgreeWithRectQueriesAfterEdgeQueries) {
    // Edge queries keep scratch marks; a rect query made after them must
    // still list every unit (the third rect query of a match used to miss
    // units an earlier edge query had marked).
    CUnit* a = Place(kSmall, 100, 100);
    CUnit* b = Place(kSmall, 300, 100);
    EXPECT_EQ(Query(FindUnitsInRect({0, 0, 400, 200})), (std::vector<CUnit*>{a, b}));
    EXPECT_EQ(Query(FindUnitsInRectByEdges({95, 95, 105, 105})), (std::vector<CUnit*>{a}));
    EXPECT_EQ(Query(FindUnitsInRect({0, 0, 50, 50})), (std::vector<CUnit*>{}));
    EXPECT_EQ(Query(FindUnitsInRect({0, 0, 400, 200})), (std::vector<CUnit*>{a, b}));
}

TEST_F(UnitFinderTest, EdgeCasesOfTheQueries) {
    // A small rect inside a large unit: no edge inside, so the rect query
    // lists nothing while the edge query lists the unit.
    CUnit* large = Place(kLarge, 200, 200);
    EXPECT_TRUE(Query(FindUnitsInRect({195, 195, 205, 205})).empty());
    EXPECT_EQ(Query(FindUnitsInRectByEdges({195, 195, 205, 205})), (std::vector<CUnit*>{large}));
    // Right edges are exclusive for the point query.
    CUnit* small = Place(kSmall, 400, 400); // box 392..407 x 393..406
    EXPECT_EQ(Query(FindUnitsAtPoint(392, 393)), (std::vector<CUnit*>{small}));
    EXPECT_TRUE(Query(FindUnitsAtPoint(407, 400)).empty());
    EXPECT_TRUE(Query(FindUnitsAtPoint(400, 406)).empty());
    // A unit whose left edge equals the mover's right edge is in the way of a
    // move right by one.
    CUnit* mover = Place(kSmall, 600, 600);     // right edge 607
    CUnit* neighbour = Place(kSmall, 615, 600); // left edge 607
    EXPECT_EQ(Query(FindUnitsInMovePath(1, mover, 0)), (std::vector<CUnit*>{neighbour}));
    EXPECT_TRUE(Query(FindUnitsInMovePath(-1, mover, 0)).empty());
    // A unit whose left edge lies within 10 pixels right of a box is near it.
    CUnit* other = Place(kSmall, 600, 800);  // right edge 607
    CUnit* nearby = Place(kSmall, 620, 800); // left edge 612
    Place(kSmall, 640, 800);                 // left edge 632: too far
    EXPECT_EQ(Query(FindUnitsNearUnit(other, 10, 10)), (std::vector<CUnit*>{nearby}));
}

TEST_F(UnitFinderTest, EqualCoordinatesOrderNewEntriesFirst) {
    CUnit* a = Place(kSmall, 100, 100); // left edge 92
    CUnit* b = Place(kSmall, 100, 300); // the same left edge
    EXPECT_EQ(b->finderIndices[kFinderLeft], 0);
    EXPECT_EQ(a->finderIndices[kFinderLeft], 1);
    // Moving toward higher coordinates stops before equal ones.
    CUnit* c = Place(kSmall, 90, 500); // left 82
    Shift(c, 10, 0);                   // left 92: stays before a and b
    EXPECT_EQ(c->finderIndices[kFinderLeft], 0);
    ExpectConsistent();
}

TEST_F(UnitFinderTest, RemovalKeepsTheOthersIndicesOnTheirEntries) {
    std::vector<CUnit*> units;
    for (int32_t i = 0; i < 20; ++i)
        units.push_back(Place(uint16_t(i % 3), 50 + 13 * i, 400 - 11 * i));
    FinderRemoveUnit(units[7]);
    FinderRemoveUnit(units[0]);
    EXPECT_EQ(units[7]->finderIndices, (std::array<int32_t, 4>{-1, -1, -1, -1}));
    ExpectConsistent();
}

TEST_F(UnitFinderTest, ACleanRecordIsNotTakenForAnIndexedOne) {
    CUnit* indexed = Place(kSmall, 100, 100);
    CUnit* clean = Place(kSmall, 300, 300, false);
    clean->finderIndices.fill(0); // as the pool's reset leaves a record
    FinderRemoveUnit(clean);
    FinderMoveUnit(5, clean, 5);
    ExpectConsistent();
    EXPECT_EQ(indexed->finderIndices[kFinderLeft], 0);
    FinderInsertUnit(clean);
    EXPECT_GE(clean->finderIndices[kFinderRight], 0);
    ExpectConsistent();
}

TEST_F(UnitFinderTest, NestedListsStayValidAndTheFifthFails) {
    CUnit* a = Place(kSmall, 100, 100);
    CUnit* b = Place(kSmall, 200, 100);
    CUnit* c = Place(kSmall, 300, 100);
    CUnit** first = FindUnitsInRect({0, 0, 150, 200});
    CUnit** second = FindUnitsInRect({150, 0, 250, 200});
    CUnit** third = FindUnitsInRect({0, 0, 400, 200});
    CUnit** fourth = FindUnitsAtPoint(300, 100);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(FindUnitsInRect({0, 0, 400, 200}), nullptr) << "a fifth open list is refused";
    EXPECT_EQ(FinderDepth(), 4u);
    EXPECT_EQ(ToVector(first), (std::vector<CUnit*>{a}));
    EXPECT_EQ(ToVector(second), (std::vector<CUnit*>{b}));
    EXPECT_EQ(ToVector(third), (std::vector<CUnit*>{a, b, c}));
    EXPECT_EQ(ToVector(fourth), (std::vector<CUnit*>{c}));
    for (int i = 0; i < 4; ++i)
        FinderPop();
    EXPECT_EQ(FinderDepth(), 0u);
    {
        const FinderList scoped(FindUnitsInRect({0, 0, 400, 200}));
        EXPECT_EQ(FinderDepth(), 1u);
        EXPECT_EQ(std::distance(scoped.begin(), scoped.end()), 3);
    }
    EXPECT_EQ(FinderDepth(), 0u);
}

TEST_F(UnitFinderTest, ResultsThatWouldPassTheSlotsFailCleanly) {
    for (uint32_t i = 0; i < kUnitPoolSize; ++i)
        Place(kSmall, 100 + int32_t(i % 50), 100 + int32_t(i / 50));
    CUnit** all = FindUnitsInRect({0, 0, 400, 400});
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(ToVector(all).size(), kUnitPoolSize);
    // A second list of many units does not fit beside the first.
    EXPECT_EQ(FindUnitsInRect({0, 0, 400, 400}), nullptr);
    EXPECT_EQ(FinderDepth(), 1u);
    // An empty one still does.
    CUnit** none = FindUnitsInRect({0, 0, 10, 10});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, nullptr);
    FinderPop();
    FinderPop();
    EXPECT_EQ(ToVector(FindUnitsInRect({0, 0, 400, 400})).size(), kUnitPoolSize);
    FinderPop();
}

TEST_F(UnitFinderTest, BoxDistancesAndRanges) {
    CUnit* a = Place(kSmall, 100, 100); // 92..107 x 93..106
    CUnit* b = Place(kSmall, 130, 100); // 122..137
    CUnit* c = Place(kSmall, 100, 140); // 133..146
    struct Case {
        const CUnit* from;
        const CUnit* to;
        int32_t distance;
    };
    const Case kCases[] = {{a, b, 14}, {b, a, 14}, {a, c, 26}, {c, a, 26}, {a, a, 0}};
    for (const Case& k : kCases)
        EXPECT_EQ(UnitBoxDistance(k.from, k.to), k.distance);
    EXPECT_EQ(UnitWithinRange(a, 14, b), 1u);
    EXPECT_EQ(UnitWithinRange(a, 13, b), 0u);
    EXPECT_EQ(UnitBoxDistanceToPoint(a, 100, 100), 0);
    EXPECT_EQ(UnitBoxDistanceToPoint(a, 82, 100), 10);
    EXPECT_EQ(UnitBoxDistanceToPoint(a, 118, 100), 10);
}

TEST_F(UnitFinderTest, ASubunitMeasuresFromItsParent) {
    SetType(4, {1, 1, 1, 1}, kTypeSubunit);
    CUnit* parent = Place(kMid, 100, 100); // 84..115
    CUnit* turret = Place(4, 400, 400, false);
    turret->subunit = parent;
    parent->subunit = turret;
    CUnit* other = Place(kSmall, 140, 100); // left edge 132
    EXPECT_EQ(UnitBoxDistance(turret, other), 16);
    EXPECT_EQ(UnitBoxDistanceToPoint(turret, 120, 100), 4);
    FinderInsertUnit(turret);
    EXPECT_LT(turret->finderIndices[kFinderLeft], 0) << "subunits stay out of the finder";
}

TEST_F(UnitFinderTest, TypeBoxTouchAndSpriteClickBoxes) {
    CUnit* a = Place(kSmall, 200, 200);
    CUnit* probe = Place(kSmall, 0, 0, false);
    // Touching: 200 + 7 (a's right) + 8 (the probe's left) + 1.
    EXPECT_EQ(Query(FindUnitsTouchingTypeBox(probe, 216, 200)), (std::vector<CUnit*>{a}));
    EXPECT_TRUE(Query(FindUnitsTouchingTypeBox(probe, 217, 200)).empty());
    EXPECT_EQ(Query(FindUnitsTouchingTypeBox(probe, 200, 200 - 6 - 7 - 1)), (std::vector<CUnit*>{a}));
    // Click boxes come from the sprites: without sprites nothing is picked.
    EXPECT_TRUE(Query(FindUnitSpritesAtPoint(200, 200)).empty());
}

TEST_F(UnitFinderTest, OccupiedTilesFollowThePlacementBox) {
    CUnit* building = Place(kBuilding, 320, 224, false); // 96 x 64: tiles 9..11 x 6..7
    SetOccupiedTiles(building, 320, 224);
    uint32_t occupied = 0;
    for (uint32_t row = 0; row < 64; ++row) {
        for (uint32_t column = 0; column < 64; ++column) {
            const bool set = TileFlags[MapTileIndex(column, row)] & kTileOccupied;
            occupied += set;
            if (set) {
                EXPECT_TRUE(column >= 9 && column <= 11 && row >= 6 && row <= 7) << column << "," << row;
            }
        }
    }
    EXPECT_EQ(occupied, 6u);
    ClearOccupiedTiles(building, 320, 224);
    for (uint32_t i = 0; i < 64u * 64u; ++i)
        EXPECT_FALSE(TileFlags[i] & kTileOccupied);
    // A footprint reaching past the map only marks the tiles inside it.
    SetOccupiedTiles(building, 0, 0);
    EXPECT_TRUE(TileFlags[MapTileIndex(0, 0)] & kTileOccupied);
}

} // namespace

TEST_F(UnitFinderTest, AUnitOfATypeIsFoundByItsPlacementBoxAroundItsSprite) {
    CUnit* building = Place(kBuilding, 200, 200); // placement box 96 x 64
    CSprite sprite;
    sprite.x = 200;
    sprite.y = 200;
    building->sprite = &sprite;
    Place(kSmall, 200, 200); // no placement box: never found
    struct Case {
        int32_t x, y;
        uint16_t type;
        bool found;
    };
    constexpr Case kCases[] = {
        {200, 200, kBuilding, true},  {153, 169, kBuilding, true},  {248, 232, kBuilding, true},
        {152, 200, kBuilding, false}, {249, 200, kBuilding, false}, {200, 168, kBuilding, false},
        {200, 233, kBuilding, false}, {200, 200, kSmall, false},    {200, 200, kMid, false},
    };
    for (const Case& c : kCases) {
        CUnit* const unit = FindUnitOfTypeAt(c.x, c.y, c.type);
        EXPECT_EQ(unit, c.found ? building : nullptr) << c.x << "," << c.y << " type " << c.type;
    }
    building->sprite = nullptr;
}

namespace {

// Boxes of no width put both x entries of a unit on one coordinate, where
// only their places tell which is the unit's first in a strip.
TEST_F(UnitFinderTest, QueriesListUnitsWithBoxesOfNoWidthAtTheirFirstEntry) {
    constexpr uint16_t kPoint = 20;
    SetType(kPoint, {0, 0, 0, 0}, 0);
    std::mt19937 random(21);
    std::uniform_int_distribution<int32_t> cell(2, 40);
    const uint16_t types[] = {kSmall, kPoint, kPoint, kMid};
    for (uint32_t i = 0; i < 300; ++i)
        Place(types[random() % 4], 8 * cell(random), 8 * cell(random));
    ExpectConsistent();
    std::uniform_int_distribution<int32_t> corner(0, 330);
    std::uniform_int_distribution<int32_t> size(0, 90);
    for (uint32_t q = 0; q < 300; ++q) {
        const int32_t l = 8 * (corner(random) / 8), t = corner(random);
        const int32_t r = l + 8 * (size(random) / 8), b = t + size(random);
        const TRECT16 rect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
        ASSERT_EQ(Query(FindUnitsInRect(rect)), RectModel(l, t, r, b))
            << l << "," << t << "," << r << "," << b;
        if (r - l + 1 < FinderLargestWidth && b - t < 58) {
            const std::vector<CUnit*> expected =
                InXOrder(Scan([&](const Box& u) {
                             return u.right >= l && u.left <= r && u.bottom >= t && u.top <= b;
                         }),
                         l, l + FinderLargestWidth - 1);
            ASSERT_EQ(Query(FindUnitsInRectByEdges(rect)), expected) << l << "," << t << "," << r << "," << b;
        }
    }
}

// The cells around a rectangle hold every indexed unit whose box meets it,
// after moves, removals and insertions, large boxes included, and no unit
// twice or out of the finder.
TEST_F(UnitFinderTest, TheCellsAroundARectangleHoldEveryUnitWhoseBoxMeetsIt) {
    std::mt19937 random(23);
    BuildCrowd(random, 500);
    std::uniform_int_distribution<int32_t> corner(-20, 640);
    std::uniform_int_distribution<int32_t> size(0, 200);
    for (uint32_t q = 0; q < 300; ++q) {
        const int32_t l = corner(random), t = corner(random);
        const int32_t r = l + size(random), b = t + size(random);
        std::vector<CUnit*> found;
        uint32_t visits = 0;
        ForEachUnitInFinderCells(FinderCellsAround(l, t, r, b), [&](uint32_t u) {
            ++visits;
            const FinderBox& box = FinderBoxes[u];
            if (box.right >= l && box.left <= r && box.bottom >= t && box.top <= b)
                found.push_back(&UnitTable[u - 1]);
        });
        std::vector<CUnit*> expected =
            Scan([&](const Box& u) { return u.right >= l && u.left <= r && u.bottom >= t && u.top <= b; });
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected) << l << "," << t << "," << r << "," << b;
        ASSERT_LE(visits, Indexed().size());
    }
}

// The owners the finder names for a rectangle include every owner of a unit
// its rectangle list holds, through moves, removals and insertions after the
// owners were gathered; an owner with no unit near the rectangle since the
// gathering is not named, and nothing is ruled out while not gathered.
TEST_F(UnitFinderTest, TheOwnersOfARectangleIncludeEveryOwnerItsListHolds) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int32_t> position(40, 600);
    std::uniform_int_distribution<uint32_t> owner(0, kPlayerCount - 1);
    for (uint32_t i = 0; i < 300; ++i) {
        CUnit* unit = Place(uint16_t(i % 3), position(random), position(random), false);
        unit->owner = uint8_t(owner(random));
        FinderInsertUnit(unit);
    }
    const TRECT16 everywhere{0, 0, 2000, 2000};
    EXPECT_EQ(FinderOwnersInRect(everywhere), kAllFinderOwners) << "not gathered";
    GatherFinderCellOwners();
    std::uniform_int_distribution<int32_t> step(-40, 40);
    std::uniform_int_distribution<uint32_t> pick(0, 299);
    std::uniform_int_distribution<int32_t> corner(-20, 640);
    std::uniform_int_distribution<int32_t> size(0, 300);
    for (uint32_t round = 0; round < 200; ++round) {
        CUnit* unit = &UnitTable[pick(random)];
        if (random() % 6 == 0)
            FinderRemoveUnit(unit);
        else if (random() % 6 == 0)
            FinderInsertUnit(unit);
        else if (unit->finderIndices[kFinderLeft] >= 0)
            Shift(unit, step(random), step(random));
        const int16_t l = int16_t(corner(random)), t = int16_t(corner(random));
        const TRECT16 rect{l, t, int16_t(l + size(random)), int16_t(t + size(random))};
        uint16_t listed = 0;
        for (CUnit* u : Query(FindUnitsInRect(rect)))
            listed = uint16_t(listed | (1u << u->owner));
        const uint16_t named = FinderOwnersInRect(rect);
        ASSERT_EQ(named & listed, listed) << rect.left << "," << rect.top << " round " << round;
    }
    DropFinderCellOwners();
    EXPECT_EQ(FinderOwnersInRect(everywhere), kAllFinderOwners) << "dropped";
}

// A rectangle query of some owners lists, in the same order, the units of
// those owners the plain rectangle query lists, whether the owners are
// gathered (walking the cells) or not, in a crowd of all sizes moving about.
TEST_F(UnitFinderTest, RectQueriesOfOwnersListThePlainQuerysUnitsOfThoseOwnersInOrder) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int32_t> position(40, 600);
    std::uniform_int_distribution<uint32_t> owner(0, kPlayerCount - 1);
    constexpr uint16_t kPoint = 4; // a box without width or height
    SetType(kPoint, {0, 0, 0, 0}, 0);
    const std::array<uint16_t, 4> types{kSmall, kMid, kLarge, kPoint};
    for (uint32_t i = 0; i < 400; ++i) {
        CUnit* unit = Place(types[i % 4], position(random), position(random), false);
        unit->owner = uint8_t(owner(random));
        FinderInsertUnit(unit);
    }
    std::uniform_int_distribution<int32_t> step(-30, 30);
    std::uniform_int_distribution<uint32_t> pick(0, 399);
    std::uniform_int_distribution<int32_t> corner(-20, 640);
    std::uniform_int_distribution<int32_t> size(0, 300);
    std::uniform_int_distribution<uint32_t> owners(0, 0xFFFF);
    for (uint32_t round = 0; round < 400; ++round) {
        if (round == 200)
            GatherFinderCellOwners();
        CUnit* unit = &UnitTable[pick(random)];
        if (random() % 8 == 0)
            FinderRemoveUnit(unit);
        else if (random() % 8 == 0)
            FinderInsertUnit(unit);
        else if (unit->finderIndices[kFinderLeft] >= 0)
            Shift(unit, step(random), step(random));
        const int16_t l = int16_t(corner(random)), t = int16_t(corner(random));
        const TRECT16 rect{l, t, int16_t(l + size(random)), int16_t(t + size(random))};
        // Every other round one owner only, so that most cells hold none of
        // the wanted units and runs of them are passed over.
        const uint16_t draw = uint16_t(owners(random));
        const uint16_t wanted = round % 2 ? draw : uint16_t(1u << (draw % kPlayerCount));
        std::vector<CUnit*> expected;
        for (CUnit* u : Query(FindUnitsInRect(rect)))
            if ((wanted >> u->owner) & 1u)
                expected.push_back(u);
        ASSERT_EQ(Query(FindUnitsInRectOfOwners(rect, wanted)), expected)
            << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom << " round " << round;
    }
    DropFinderCellOwners();
}

// A unit that changes owner through the player lists is named by its new
// owner, and a far unit's owner is not named.
TEST_F(UnitFinderTest, AnOwnerChangeThroughThePlayerListsRenamesTheOwners) {
    CUnit* near = Place(kSmall, 300, 300);
    CUnit* far = Place(kSmall, 1500, 1500, false);
    far->owner = 3;
    FinderInsertUnit(far);
    GatherFinderCellOwners();
    const TRECT16 around{200, 200, 400, 400};
    EXPECT_EQ(FinderOwnersInRect(around), 1u << 0);
    near->owner = 5;
    AddToPlayerList(near);
    EXPECT_EQ(FinderOwnersInRect(around), 1u << 5);
    RemoveFromPlayerList(near);
    DropFinderCellOwners();
}

} // namespace
