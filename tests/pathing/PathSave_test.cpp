/*
 * Checks the saved form of the pathing block byte by byte: its size, its round trip, its refusal
 * of damaged input and its loading into memory the caller keeps. A test builds a map through the
 * fixture, which leaves the result in the global PathingData; Save turns that block into bytes,
 * and a successful load puts a block back into the same global. The edits work on raw offsets, so
 * the constants below must move together with the saved layout. Tests free or detach the global
 * block where a later check must not be met by the old one.
 */
#include "PathingFixture.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "pathing/Contours.h"
#include "pathing/PathSave.h"

#include <vector>

namespace {

using PathSave = PathingTest;

// Byte offsets in the saved form.
constexpr size_t kBlock = 8;
constexpr size_t kRegionCountAt = kBlock;
constexpr size_t kPoolUsedAt = kBlock + 4;
constexpr size_t kSplitCountAt = kBlock + 8;
// Two bytes an entry: the 131072 bytes up to the split tiles hold 65536 entries.
constexpr size_t kRegionMapAt = kBlock + 12;
// The 150000 bytes up to the regions make 25000 records of six bytes, so a count of 25001 is the
// first one too large.
constexpr size_t kSplitTilesAt = kBlock + 131084;
// Records are 64 bytes apart, so region 1 starts at kRegionsAt + 64.
constexpr size_t kRegionsAt = kBlock + 281084;
// The contour header follows the fixed block directly; the four bytes before it are the block's
// last word, zero when there are no contours.
constexpr size_t kContourHeaderAt = kBlock + kPathBlockSaveBytes;

// Needs an installed block, as the buffer size is taken from PathingData. The default pool is an
// empty image, so two saves of equal blocks compare equal.
std::vector<uint8_t> Save(const PathPoolImage& pool = {}) {
    std::vector<uint8_t> bytes(PathingSaveSize());
    EXPECT_EQ(SavePathingData(bytes.data(), uint32_t(bytes.size()), pool), 1u);
    return bytes;
}

// Drops the loaded path pool, for tests that look only at the result. A return of 1 also means
// that PathingData now holds the loaded block.
uint32_t Load(const std::vector<uint8_t>& bytes) {
    PathPoolImage pool;
    return LoadPathingData(bytes.data(), uint32_t(bytes.size()), pool);
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return KLoadLE32(b.data() + at);
}
// Low byte first, to match the little-endian words that U32At and PutU32 handle.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    KStoreLE32(b.data() + at, v);
}

TEST_F(PathSave, ABlockWithoutContoursSavesAsItsFixedSize) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 8, '.')));
    // The contents go before the header that leads to them, and the pointer is cleared last so
    // that neither Save nor TearDown reaches freed memory.
    FreeContours(*PathingData->contours);
    FreeContourHeader(PathingData->contours);
    PathingData->contours = nullptr;
    const std::vector<uint8_t> bytes = Save();
    EXPECT_EQ(bytes.size(), 752168u);
    // The low half of the tag is 14; a block with contours adds 0x10000, which gives the 0x1000E
    // of the next test.
    EXPECT_EQ(U32At(bytes, 0), 14u);
    EXPECT_EQ(U32At(bytes, kContourHeaderAt - 4), 0u);
    // Region 1 keeps its two neighbours inline: its list pointer saves as -1.
    EXPECT_EQ(U32At(bytes, kRegionsAt + 64 + 12), 0xFFFFFFFFu);
}

TEST_F(PathSave, TheBlockRoundTripsWithItsContoursAndThePathPool) {
    ASSERT_TRUE(BuildMinis(NotchedMinis(VariedMapPicture(64, 48, 3))));
    const TCONTOURS& contours = *PathingData->contours;
    uint32_t entries = 0;
    for (int16_t length : contours.lengths) {
        entries += uint32_t(length);
    }
    // Each contour entry takes 8 bytes. The constant part is 94028 * 8 = 752224, which is the
    // 752168 bytes of a block without contours plus a 56-byte contour header.
    ASSERT_EQ(PathingSaveSize(), (entries + 94028) * 8);
    PathPoolImage pool;
    pool.freeHead = 17;
    for (size_t i = 0; i < pool.records.size(); ++i) {
        // Steps of 7 run through all 256 byte values before repeating, so records shifted by a few
        // bytes would not compare equal.
        pool.records[i] = uint8_t(i * 7);
    }
    const std::vector<uint8_t> saved = Save(pool);
    EXPECT_EQ(U32At(saved, 0), 0x1000Eu);
    EXPECT_EQ(U32At(saved, 4), 17u);
    // Pooled lists save the index of their first id.
    bool sawPooled = false;
    for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
        const int32_t index = PathingData->regions[id].neighbourPoolIndex;
        EXPECT_EQ(int32_t(U32At(saved, kRegionsAt + id * 64u + 12)), index);
        sawPooled = sawPooled || index >= 0;
    }
    EXPECT_TRUE(sawPooled);
    std::vector<uint16_t> regions;
    // One sample for each 8-pixel mini-tile, so regions inside split tiles are compared too. The
    // loop after the load must walk in the same order, since it matches samples by running index.
    for (int32_t y = 0; y < 47 * 32; y += 8) {
        for (int32_t x = 0; x < 64 * 32; x += 8) {
            regions.push_back(RegionAt(y, x));
        }
    }
    // With the old block gone, the lookups below can only be answered by the loaded one.
    FreePathingData();
    PathPoolImage loaded;
    ASSERT_EQ(LoadPathingData(saved.data(), uint32_t(saved.size()), loaded), 1u);
    EXPECT_EQ(loaded.freeHead, 17u);
    EXPECT_EQ(loaded.records, pool.records);
    // Saving the loaded block again must give the same bytes, which covers the fields that are not
    // compared one by one.
    EXPECT_EQ(Save(pool), saved);
    size_t i = 0;
    for (int32_t y = 0; y < 47 * 32; y += 8) {
        for (int32_t x = 0; x < 64 * 32; x += 8) {
            ASSERT_EQ(RegionAt(y, x), regions[i++]) << x << "," << y;
        }
    }
    const uint16_t* list = nullptr;
    for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
        // The saved form holds indices instead of pointers, so this reads through the lists the
        // load has set up again.
        GetRegionNeighbours(id, list);
        for (uint32_t n = 0; n < PathingData->regions[id].neighbourCount; ++n) {
            ASSERT_LT(list[n], PathingData->regionCount);
        }
    }
}

TEST_F(PathSave, DamagedBlocksAreRefusedAndChangeNothing) {
    ASSERT_TRUE(BuildMinis(NotchedMinis(VariedMapPicture(40, 30, 9))));
    const std::vector<uint8_t> good = Save();
    const uint16_t regionCount = PathingData->regionCount;
    const uint32_t splitCount = PathingData->splitTileCount;
    // Without a split tile in use, the damage to the first split record would touch an unused slot
    // and prove nothing.
    ASSERT_GT(splitCount, 0u);
    // The first region with a pooled list, and one with an inline list.
    uint16_t pooled = 0, inlined = 0;
    // Starts at 1 because 0 stands for "not found yet" in both variables.
    for (uint16_t id = 1; id < regionCount; ++id) {
        if (PathingData->regions[id].neighbourPoolIndex >= 0 && pooled == 0) {
            pooled = id;
        }
        if (PathingData->regions[id].neighbourPoolIndex < 0 && PathingData->regions[id].neighbourCount > 0 &&
            inlined == 0) {
            inlined = id;
        }
    }
    ASSERT_NE(pooled, 0);
    ASSERT_NE(inlined, 0);
    const size_t pooledAt = kRegionsAt + pooled * 64u, inlinedAt = kRegionsAt + inlined * 64u;
    using Damage = void (*)(std::vector<uint8_t>&, uint16_t, uint32_t, size_t, size_t);
    // The damage function gets the bytes, the region count, the split tile count, and the offsets
    // of the pooled and the inline region's records. Counts serve as bad ids: with n regions the
    // valid ids end at n - 1, so n is the first that names none.
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case kCases[] = {
        {"tag 13", [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU32(b, 0, 13); }},
        {"region count past the array",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU16(b, kRegionCountAt, 5001); }},
        {"no regions", [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU16(b, kRegionCountAt, 0); }},
        {"neighbour pool past its end",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU32(b, kPoolUsedAt, 10001); }},
        {"split tiles past the array",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU32(b, kSplitCountAt, 25001); }},
        {"map entry past the regions",
         [](auto& b, uint16_t count, uint32_t, size_t, size_t) { PutU16(b, kRegionMapAt + 2, count); }},
        {"map entry past the split tiles",
         [](auto& b, uint16_t, uint32_t split, size_t, size_t) {
             // Split tiles in use are numbered from kSplitTileBase to kSplitTileBase + split - 1,
             // so this is the first number past them.
             PutU16(b, kRegionMapAt + 2, uint16_t(kSplitTileBase + split));
         }},
        {"split tile naming no region",
         [](auto& b, uint16_t count, uint32_t, size_t, size_t) { PutU16(b, kSplitTilesAt + 2, count); }},
        {"neighbour naming no region",
         [](auto& b, uint16_t count, uint32_t, size_t, size_t inl) { PutU16(b, inl + 44, count); }},
        {"inline list longer than its slots",
         [](auto& b, uint16_t, uint32_t, size_t, size_t inl) { b[inl + 7] = 11; }},
        {"pooled list past the pool in use",
         [](auto& b, uint16_t, uint32_t, size_t pool, size_t) { PutU32(b, pool + 12, 9999); }},
        {"walkable count above the list",
         [](auto& b, uint16_t, uint32_t, size_t, size_t inl) { b[inl + 6] = uint8_t(b[inl + 7] + 1); }},
        {"contour flag without contours",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU32(b, 0, 14); }},
        {"contour list longer than the block",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU16(b, kContourHeaderAt + 16, 0x7FFF); }},
        {"negative contour length",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { PutU16(b, kContourHeaderAt + 16, 0xFFFF); }},
        {"contour in the wrong list",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { b[kContourHeaderAt + 56 + 6] = 3; }},
        {"truncated", [](auto& b, uint16_t, uint32_t, size_t, size_t) { b.pop_back(); }},
        {"a byte past the end", [](auto& b, uint16_t, uint32_t, size_t, size_t) { b.push_back(0); }},
        {"too short for the contour header",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) { b.resize(752168 + 55); }},
        {"no contours and a byte short",
         [](auto& b, uint16_t, uint32_t, size_t, size_t) {
             // Tag 14 announces no contours, for which 752168 bytes are needed; one less must be
             // refused.
             PutU32(b, 0, 14);
             b.resize(752167);
         }},
    };
    TPATHDATA* const before = PathingData;
    for (const Case& c : kCases) {
        // A fresh copy for each case, so that a refusal comes from that case's damage alone.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes, regionCount, splitCount, pooledAt, inlinedAt);
        PathPoolImage pool;
        // A marker value: a refused load must leave the caller's pool as it was, besides the
        // installed block.
        pool.freeHead = 99;
        EXPECT_EQ(LoadPathingData(bytes.data(), uint32_t(bytes.size()), pool), 0u) << c.what;
        EXPECT_EQ(PathingData, before) << c.what;
        EXPECT_EQ(pool.freeHead, 99u) << c.what;
    }
    std::vector<uint8_t> headPastPool = good;
    PutU32(headPastPool, 4, 1025);
    EXPECT_EQ(Load(headPastPool), 0u);
    FreePathingData();
    // The undamaged bytes load, which shows that the refusals above came from the edits.
    EXPECT_EQ(Load(good), 1u);
}

// Every field of a region record reads back as saved, also into a block
// kept from an earlier load, which a second load overwrites whole.
TEST_F(PathSave, ABlockLoadedIntoAKeptBlockReadsEveryRegionField) {
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 8, '.')));
    const std::vector<uint8_t> plain = Save();
    std::vector<uint8_t> marked = plain;
    const size_t at = kRegionsAt + 64;   // region 1
    // The four bytes differ from one another, so a swapped byte order or a neighbouring field read
    // by mistake shows up.
    PutU32(marked, at + 8, 0x0A0B0C0D);  // search link
    PutU32(marked, at + 16, 0x01020304); // centre x
    PutU32(marked, at + 20, 0xF1F2F3F4); // centre y
    for (size_t i = 0; i < 4; ++i) {
        // 0x8000 to 0x8003 read back as -32768 to -32765, which shows that the bounds are signed
        // 16-bit values.
        PutU16(marked, at + 24 + 2 * i, uint16_t(0x8000 + i)); // bounds
    }
    marked[at + 32] = 0x5C; // obstacle groups
    for (size_t i = 0; i < 10; ++i) {
        marked[at + 34 + i] = uint8_t(0xA0 + i); // reserved
    }
    FreePathingData();
    TPATHDATA* kept = AllocPathingData();
    PathPoolImage pool;
    ASSERT_EQ(LoadPathingDataInto(*kept, marked.data(), uint32_t(marked.size()), pool), 1u);
    ASSERT_EQ(PathingData, kept);
    const TREGION& r = kept->regions[1];
    EXPECT_EQ(r.searchLink, 0x0A0B0C0Du);
    EXPECT_EQ(r.centerX, 0x01020304);
    EXPECT_EQ(uint32_t(r.centerY), 0xF1F2F3F4u);
    EXPECT_EQ(std::vector<int16_t>({r.left, r.top, r.right, r.bottom}),
              std::vector<int16_t>({-32768, -32767, -32766, -32765}));
    EXPECT_EQ(r.obstacleGroupCount, 0x5C);
    EXPECT_EQ(r.reserved[0], 0xA0);
    EXPECT_EQ(r.reserved[9], 0xA9);
    EXPECT_EQ(Save(), marked);
    // Detaching clears the global without freeing the block, so the same memory can take the
    // second load.
    EXPECT_EQ(DetachPathingData(), kept);
    ASSERT_EQ(LoadPathingDataInto(*kept, plain.data(), uint32_t(plain.size()), pool), 1u);
    // Equal bytes show that none of the marks from the first load survived in the reused block.
    EXPECT_EQ(Save(), plain);
    // The global must be empty before the damaged load, so that the null check below shows a
    // refused load does not install the block.
    DetachPathingData();
    std::vector<uint8_t> damaged = plain;
    PutU32(damaged, 0, 13);
    EXPECT_EQ(LoadPathingDataInto(*kept, damaged.data(), uint32_t(damaged.size()), pool), 0u);
    EXPECT_EQ(PathingData, nullptr);
    // The block is detached, so the fixture's FreePathingData cannot reach it and the test has to
    // free it.
    KMEM_FREE(kept);
}

} // namespace
