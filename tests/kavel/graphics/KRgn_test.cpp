/*
 * Checks regions built from rectangles, along with the hash table that TKHashObjectChunk provides.
 * Region wraps a handle, feeds it rectangles through KRgnCombineRect and reads the result back as
 * a list of Rect4. Tests then compare either that exact list or, where the split into pieces is
 * not the point, the pixels that Paint draws from it. The table tests work without regions and
 * look at handle numbering, chunk growth, slot reuse and bucket growth. Coordinates are half open:
 * right and bottom lie just outside the rectangle.
 */
#include "kavel/core/KErr.h"
#include "kavel/graphics/KRgn.h"
#include "kavel/graphics/TKHashObjectChunk.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Stands in for RECT in the checks because it can be compared and, through the operator below,
// printed when a check fails.
struct Rect4 {
    int32_t l, t, r, b;
    bool operator==(const Rect4& o) const { return l == o.l && t == o.t && r == o.r && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Rect4& r) {
    return os << "{" << r.l << "," << r.t << "," << r.r << "," << r.b << "}";
}

// Owns one region handle for the length of a test: the constructor creates it and the destructor
// deletes it, so a check that returns early does not leave it behind.
class Region {
  public:
    Region() { EXPECT_EQ(KRgnCreate(&handle, 0), 1u); }
    ~Region() { KRgnDelete(handle); }
    void Combine(Rect4 r, uint32_t mode, uint32_t param = 0) {
        const RECT rect = {r.l, r.t, r.r, r.b};
        EXPECT_EQ(KRgnCombineRect(handle, &rect, param, mode), 1u);
    }
    std::vector<Rect4> Rects() const {
        uint32_t count = 0;
        // The list is read in two calls. With no buffer the call only reports the count, which
        // then sizes the vector for the second call.
        EXPECT_EQ(KRgnGetRects(handle, &count, nullptr), 1u);
        std::vector<RECT> out(count);
        EXPECT_EQ(KRgnGetRects(handle, &count, out.data()), 1u);
        std::vector<Rect4> rects;
        for (uint32_t i = 0; i < count; ++i)
            rects.push_back({out[i].left, out[i].top, out[i].right, out[i].bottom});
        return rects;
    }
    uint32_t handle = 0;
};

// The area a list of rectangles covers, pixel by pixel, on a small canvas;
// also checks that no pixel is covered twice.
std::vector<uint8_t> Paint(const std::vector<Rect4>& rects, int size, bool* disjoint) {
    std::vector<uint8_t> canvas(size_t(size * size), 0);
    *disjoint = true;
    for (const Rect4& r : rects)
        for (int y = r.t; y < r.b; ++y)
            for (int x = r.l; x < r.r; ++x) {
                uint8_t& p = canvas[size_t(y * size + x)];
                // A pixel that is already set means that two rectangles overlap. The area would
                // still look right, so this is reported separately through disjoint.
                if (p)
                    *disjoint = false;
                p = 1;
            }
    return canvas;
}

} // namespace

TEST(KRgnCombine, EdgeCasesOfTheModes) {
    struct Case {
        uint32_t mode;
        std::vector<Rect4> expected;
    };
    // Both squares have 100 pixels and share 25. OR gives bands of 50, 75 and 50, which is 175;
    // DIFF leaves 75 and AND leaves 25. CUT keeps all 100 pixels of the first square but splits it
    // at y 5, where the second one begins.
    const Case kCases[] = {
        {KRGN_OR, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {KRGN_DIFF, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
        {KRGN_AND, {{5, 5, 10, 10}}},
        {KRGN_CUT, {{0, 0, 10, 5}, {0, 5, 10, 10}}},
    };
    for (const Case& c : kCases) {
        Region region;
        region.Combine({0, 0, 10, 10}, KRGN_OR);
        region.Combine({5, 5, 15, 15}, c.mode);
        EXPECT_EQ(region.Rects(), c.expected) << "mode " << c.mode;
    }
}

// Compares pixels rather than rectangles, so the test does not depend on how the remaining 150
// pixels are divided into pieces.
TEST(KRgnCombine, XorKeepsEverythingButTheOverlap) {
    Region region;
    region.Combine({0, 0, 10, 10}, KRGN_OR);
    region.Combine({5, 5, 15, 15}, KRGN_XOR);
    bool disjoint = false;
    const std::vector<uint8_t> got = Paint(region.Rects(), 16, &disjoint);
    EXPECT_TRUE(disjoint);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inA = x < 10 && y < 10, inB = x >= 5 && y >= 5 && x < 15 && y < 15;
            EXPECT_EQ(got[size_t(y * 16 + x)], uint8_t(inA != inB)) << x << "," << y;
        }
}

// One rectangle cut into several pieces by the first source it meets must
// still mark every later source it covers.
TEST(KRgnCombine, AndKeepsEverySourceTheRectangleCovers) {
    Region region;
    region.Combine({4, 4, 6, 6}, KRGN_OR);
    region.Combine({0, 0, 2, 10}, KRGN_OR);
    region.Combine({0, 0, 10, 10}, KRGN_AND);
    // The list is ordered by bottom edge, so the square ending at 6 comes before the strip ending
    // at 10.
    EXPECT_EQ(region.Rects(), (std::vector<Rect4>{{4, 4, 6, 6}, {0, 0, 2, 10}}));
}

TEST(KRgnCombine, SameRectangleTwiceGivesOne) {
    Region region;
    region.Combine({1, 2, 3, 4}, KRGN_OR);
    region.Combine({1, 2, 3, 4}, KRGN_OR);
    EXPECT_EQ(region.Rects(), (std::vector<Rect4>{{1, 2, 3, 4}}));
}

TEST(KRgnCombine, EmptyRectangleEmptiesOnlyInAndMode) {
    for (const uint32_t mode : {KRGN_AND, KRGN_XOR, KRGN_DIFF, KRGN_CUT}) {
        Region region;
        region.Combine({0, 0, 4, 4}, KRGN_OR);
        // Left equals right, so this rectangle covers nothing. Intersecting with nothing leaves
        // nothing, while the other modes have nothing to remove, add or cut and keep the one
        // rectangle.
        region.Combine({5, 5, 5, 9}, mode);
        EXPECT_EQ(region.Rects().size(), mode == KRGN_AND ? 0u : 1u) << mode;
    }
}

TEST(KRgnCombine, ParamOnlyRectanglesNeverShow) {
    Region region;
    region.Combine({0, 0, 4, 4}, KRGN_PARAM_ONLY, 7);
    EXPECT_TRUE(region.Rects().empty());
}

// A parameter-only rectangle stays one through later combinations, whether
// they pass it by or cut it.
TEST(KRgnCombine, ParamOnlyRectanglesStayOutOfTheAreaAfterLaterCombinations) {
    for (const uint32_t mode : {uint32_t(KRGN_DIFF), uint32_t(KRGN_CUT)}) {
        Region region;
        region.Combine({0, 0, 4, 4}, KRGN_OR);
        region.Combine({10, 10, 20, 20}, KRGN_PARAM_ONLY, 7);
        // It spans x 12 to 14, clear of the visible square that ends at x 4. If a cut piece lost
        // its parameter-only state, the count below would rise above one.
        region.Combine({12, 0, 14, 30}, mode);  // cuts the parameter-only rectangle
        region.Combine({40, 40, 41, 41}, mode); // passes everything by
        const std::vector<Rect4> rects = region.Rects();
        ASSERT_EQ(rects.size(), 1u) << mode;
        EXPECT_EQ(rects[0], (Rect4{0, 0, 4, 4})) << mode;
    }
}

TEST(KRgnCombine, BadModesFailAndChangeNothing) {
    Region region;
    region.Combine({0, 0, 4, 4}, KRGN_OR);
    // Larger than the region's own square, so a refused mode that still changed something would
    // show in the final list.
    const RECT r = {0, 0, 8, 8};
    for (const uint32_t mode : {0u, 7u}) {
        KErrSetLastError(0);
        EXPECT_EQ(KRgnCombineRect(region.handle, &r, 0, mode), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    EXPECT_EQ(region.Rects(), (std::vector<Rect4>{{0, 0, 4, 4}}));
}

// Random combinations in every mode against a per-pixel reference.
TEST(KRgnCombine, RandomCombinationsMatchAPixelReference) {
    // The fixed seed gives the same rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(12345);
    constexpr int kSize = 24;
    for (int round = 0; round < 200; ++round) {
        Region region;
        std::vector<uint8_t> reference(kSize * kSize, 0);
        for (int step = 0; step < 6; ++step) {
            const int l = int(rng() % kSize), t = int(rng() % kSize);
            // The size is drawn from the space that is left, so a rectangle is never empty and
            // never passes the canvas. With l at 23 the remainder is taken by 1, which gives 0 and
            // a right edge of 24.
            const Rect4 r = {l, t, l + 1 + int(rng() % (kSize - l)), t + 1 + int(rng() % (kSize - t))};
            // The first step is OR because the region starts empty, and most other modes would
            // leave it that way.
            const uint32_t mode = step == 0 ? uint32_t(KRGN_OR) : 1 + rng() % 5;
            region.Combine(r, mode);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool in = x >= r.l && x < r.r && y >= r.t && y < r.b;
                    uint8_t& p = reference[size_t(y * kSize + x)];
                    switch (mode) {
                        case KRGN_AND:
                            p = p && in;
                            break;
                        case KRGN_OR:
                            p = p || in;
                            break;
                        case KRGN_XOR:
                            p = p != in;
                            break;
                        case KRGN_DIFF:
                            p = p && !in;
                            break;
                        // KRGN_CUT has no case of its own and lands here: it divides rectangles
                        // but leaves the covered pixels as they were.
                        default:
                            break;
                    }
                }
        }
        bool disjoint = false;
        const std::vector<Rect4> rects = region.Rects();
        EXPECT_EQ(Paint(rects, kSize, &disjoint), reference) << "round " << round;
        EXPECT_TRUE(disjoint) << "round " << round;
        // The list must rise by bottom edge and, where two bottoms are equal, by left edge.
        for (size_t i = 1; i < rects.size(); ++i)
            EXPECT_TRUE(rects[i - 1].b < rects[i].b ||
                        (rects[i - 1].b == rects[i].b && rects[i - 1].l <= rects[i].l));
    }
}

TEST(KRgnQuery, CountLimitsAndTruncation) {
    Region region;
    region.Combine({0, 0, 1, 1}, KRGN_OR);
    region.Combine({4, 4, 5, 5}, KRGN_OR);
    region.Combine({8, 8, 9, 9}, KRGN_OR);
    uint32_t count = 0;
    EXPECT_EQ(KRgnGetRects(region.handle, &count, nullptr), 1u);
    EXPECT_EQ(count, 3u);
    RECT two[2];
    // With a buffer, count goes in as the room available and comes out as the number written. Only
    // two of the three rectangles fit, so the second one, with bottom 5, is the last returned.
    count = 2;
    EXPECT_EQ(KRgnGetRects(region.handle, &count, two), 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(two[1].bottom, 5);

    Region floats;
    // The fractions are cut off toward zero: -2.7 becomes -2, where rounding down would give -3,
    // and 5.5 becomes 5.
    const RECTF f = {-2.7f, 2.7f, 5.5f, 6.9f};
    EXPECT_EQ(KRgnCombineRectf(floats.handle, &f, 0, KRGN_OR), 1u);
    RECT out;
    count = 1;
    EXPECT_EQ(KRgnGetRects(floats.handle, &count, &out), 1u);
    EXPECT_EQ(out.left, -2);
    EXPECT_EQ(out.top, 2);
    EXPECT_EQ(out.right, 5);
}

TEST(KRgnHandles, DeletedDuplicatedAndClearedRegions) {
    uint32_t handle = 0;
    ASSERT_EQ(KRgnCreate(&handle, 0), 1u);
    const RECT r = {0, 0, 3, 3};
    KRgnCombineRect(handle, &r, 0, KRGN_OR);
    uint32_t copy = 0;
    ASSERT_EQ(KRgnDuplicate(handle, &copy, 0), 1u);
    EXPECT_NE(copy, handle);
    KRgnDelete(handle);
    // Starts at 99 to show that asking about a deleted handle succeeds and writes a count of 0.
    uint32_t count = 99;
    EXPECT_EQ(KRgnGetRects(handle, &count, nullptr), 1u);
    EXPECT_EQ(count, 0u);
    // The duplicate keeps its own rectangles, so deleting the original must not empty it.
    EXPECT_EQ(KRgnGetRects(copy, &count, nullptr), 1u);
    EXPECT_EQ(count, 1u);
    KRgnClear(copy);
    EXPECT_EQ(KRgnGetRects(copy, &count, nullptr), 1u);
    EXPECT_EQ(count, 0u);
    KRgnDelete(copy);
    EXPECT_EQ(KRgnCreate(nullptr, 0), 0u);
    EXPECT_EQ(KRgnCreate(&handle, 1), 0u);
    EXPECT_EQ(KRgnDelete(0), 0u);
}

namespace {
// The smallest thing the table can hold in these tests: the header it derives from plus one field
// of its own.
struct Item : THashObjectHeader {
    uint32_t payload;
};
} // namespace

TEST(TKHashObjectChunk, HandlesChunksAndReuse) {
    TKHashObjectChunk<Item> table;
    EXPECT_EQ(table.NewHandle(), 1u);
    EXPECT_EQ(table.NewHandle(), 2u);
    EXPECT_EQ(table.NewHandle(), 3u);
    std::vector<Item*> items;
    for (uint32_t key = 1; key <= 16; ++key)
        items.push_back(table.Insert(key));
    // The first chunk holds 16 items and is now full. Item 17 opens a chunk of 32, which lasts up
    // to item 48, so item 49 opens one of 64 and the next size becomes 128.
    EXPECT_EQ(table.NextChunkSize(), 32u);
    table.Insert(17);
    EXPECT_EQ(table.NextChunkSize(), 64u);
    for (uint32_t key = 18; key <= 49; ++key)
        table.Insert(key);
    EXPECT_EQ(table.NextChunkSize(), 128u);
    Item* removed = table.Find(5);
    table.Remove(5);
    table.Remove(12345); // not present: nothing happens
    EXPECT_EQ(table.Find(5), nullptr);
    // The slot freed by key 5 is handed out again, at the same address, before unused room in the
    // newest chunk.
    EXPECT_EQ(table.Insert(100), removed);
    table.Destroy([](Item&) {});
}

TEST(TKHashObjectChunk, WrappedCounterSkipsLiveHandles) {
    TKHashObjectChunk<Item> table;
    table.Insert(1);
    table.Insert(2);
    // Two calls reach the end of the range. The first gives 0xFFFFFFFF; the second wraps, passes
    // over 0 and the live keys 1 and 2, and gives 3.
    table.SetHandleCounter(0xFFFFFFFE);
    EXPECT_EQ(table.NewHandle(), 0xFFFFFFFFu);
    EXPECT_EQ(table.NewHandle(), 3u);
    EXPECT_TRUE(table.HasWrapped());
    table.Destroy([](Item&) {});
}

TEST(TKHashObjectChunk, CollisionsDoubleBucketsSpreadKeysDoNot) {
    TKHashObjectChunk<Item> spread;
    // Keys 1 to 4 spread evenly over four buckets, so there is no reason to grow.
    for (uint32_t key = 1; key <= 4; ++key)
        spread.Insert(key);
    EXPECT_EQ(spread.BucketCount(), 4u);
    spread.Destroy([](Item&) {});

    TKHashObjectChunk<Item> colliding;
    for (uint32_t i = 1; i <= 12; ++i)
        colliding.Insert(i * 64); // every key in bucket 0
    EXPECT_GT(colliding.BucketCount(), 4u);
    // Growth moves the items to new buckets, so each key has to be looked up again to show that
    // none was lost.
    for (uint32_t i = 1; i <= 12; ++i)
        EXPECT_NE(colliding.Find(i * 64), nullptr);
    colliding.Destroy([](Item&) {});
}
