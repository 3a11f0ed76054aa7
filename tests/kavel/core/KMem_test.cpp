// Tests of the memory module: block layout and sizes, misuse codes, guard
// words, fill bytes, resizing, heap growth and release, explicit heaps, the
// enumeration of heaps and blocks, leak reports and the start and end states.
#include "kavel/core/KMem.h"

#include "host/HostRegistry.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Mirrors the eight bytes that stand directly before a block's data. In a block without its own
// pages, `size` covers the whole block: header, data, guard word if there is one, and `padding`
// unused bytes. Nine bytes without a guard give 8 + 9 = 17, rounded up to 24, so `padding` is 7.
// The field order and widths have to match the module's own header, or the checks below read the
// wrong bytes.
struct RawHeader {
    uint16_t size;
    uint8_t padding;
    uint8_t flags;
    uint16_t heap;
    uint16_t check;
};

// Copies the header out instead of pointing into the heap, so a snapshot taken before a call can
// be compared with one taken after it. The eight bytes before `data` must be readable, which still
// holds for the freed blocks inspected below.
RawHeader HeaderBefore(const void* data) {
    RawHeader header;
    std::memcpy(&header, static_cast<const uint8_t*>(data) - sizeof(header), sizeof(header));
    return header;
}

// Pointers become integers here because the tests take remainders and compare the places of
// unrelated blocks, which plain pointers do not allow.
uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The heap list as KMemFindNextHeap gives it, by key.
std::map<uint32_t, KMemHeapInfo> ListHeaps() {
    // Key 0 starts the walk, and each key found is passed back in to get the one after it, until
    // the call returns 0.
    std::map<uint32_t, KMemHeapInfo> heaps;
    uint32_t key = 0;
    for (;;) {
        KMemHeapInfo info{};
        // The size has to be set before each call. A record with another size is refused with
        // error 87, and the walk would then look like an empty list.
        info.size = sizeof(info);
        uint32_t next = 0;
        if (!KMemFindNextHeap(key, &next, &info))
            break;
        EXPECT_EQ(heaps.count(next), 0u) << "heap listed twice";
        heaps[next] = info;
        key = next;
    }
    return heaps;
}

bool HeapListed(uint32_t key) {
    return ListHeaps().count(key) != 0;
}

// Walks one heap in the order the module gives, starting from a null block and passing each block
// back in to reach the next. Freed blocks are in the result too, so callers that want only live
// ones filter it through `InUse`.
std::vector<KMemBlockInfo> ListBlocks(uint32_t key) {
    std::vector<KMemBlockInfo> blocks;
    void* previous = nullptr;
    for (;;) {
        KMemBlockInfo info{};
        info.size = sizeof(info);
        void* block = nullptr;
        if (!KMemFindNextBlock(key, previous, &block, &info))
            break;
        EXPECT_EQ(block, info.data);
        blocks.push_back(info);
        previous = block;
    }
    return blocks;
}

// Keeps the walk order, so comparing the result with a vector of pointers checks the order of the
// blocks as well as their presence.
std::vector<void*> InUse(const std::vector<KMemBlockInfo>& blocks) {
    std::vector<void*> data;
    for (const KMemBlockInfo& block : blocks)
        if (block.inUse)
            data.push_back(block.data);
    return data;
}

// Box texts go to standard error on one line, where a death test's pattern
// can find them.
void PrintBoxesToStderr() {
    // Answers with the default for the box's style, so the code that raised the box goes on from
    // there. The handler stays set until it is replaced; `TearDown` removes it in the test
    // process, while a death test's child ends with its own copy.
    host::SetMessageBoxHandler([](const std::string& text, const std::string&, uint32_t style) {
        std::string line = text;
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(stderr, "BOX: %s\n", line.c_str());
        return host::DefaultAnswer(style);
    });
}

// Starts each test with the four low debug switches off and the last error at 0, so that header
// flags, block sizes and error codes depend only on what the test itself sets. The switches found
// at the start come back afterwards.
class KMemTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // Has to be read before the next call clears the switches, otherwise `TearDown` would
        // restore zeros.
        savedFlags_ = KMemGetDebugFlags();
        KMemSetDebugFlags(0, 0xF);
        KErrSetLastError(0);
    }
    void TearDown() override {
        // The mask 0xF is the same as in `SetUp`, so exactly the switches cleared there are put
        // back.
        KMemSetDebugFlags(savedFlags_, 0xF);
        host::SetMessageBoxHandler(nullptr);
    }

  private:
    uint32_t savedFlags_ = 0;
};

using KMemDeathTest = KMemTest;

// ---- block layout and sizes ----

TEST_F(KMemTest, BlockSizesFollowTheRequest) {
    // One request size with the guard switch on or off, and the block size expected from it: 8
    // header bytes, the data and 2 guard bytes if asked for, rounded up to a multiple of 8.
    struct Case {
        uint32_t request;
        bool guard;
        uint16_t blockSize; // 0: a large block with pages of its own
    };
    // Six bytes with a guard fill 8 + 6 + 2 = 16 exactly, while seven need 17 and so take 24. The
    // last pairs stand on both sides of the large-block limit: 65159 still fits in a heap record,
    // 65160 gets pages of its own.
    constexpr Case kCases[] = {
        {0, false, 8},        {0, true, 16},     {1, false, 16},    {8, false, 16},
        {9, false, 24},       {6, true, 16},     {7, true, 24},     {65159, false, 65168},
        {65159, true, 65176}, {65160, false, 0}, {200000, true, 0},
    };
    for (const Case& c : kCases) {
        // The switch must be set before the allocation, because a block gets its guard when it is
        // made and keeps that form whatever the switches say later.
        KMemSetDebugFlags(c.guard ? uint32_t(KMEM_DEBUG_MEMORY) : 0, KMEM_DEBUG_MEMORY);
        void* p = KMemAlloc(c.request, "tests/mem/sizes.cpp", 10, 0);
        ASSERT_NE(p, nullptr);
        const RawHeader header = HeaderBefore(p);
        EXPECT_EQ(header.check, 0x6F6D) << c.request;
        EXPECT_EQ(Address(p) % 8, 0u) << c.request;
        EXPECT_EQ(KMemGetSize(p, "tests/mem/sizes.cpp", 11), c.request);
        if (c.blockSize) {
            EXPECT_EQ(header.size, c.blockSize) << c.request;
            // Bit 0x01 marks a block with a guard word; 0x04 and 0x08 are both set on large blocks
            // and must be clear here. Bit 0x02 is masked out, so this check says nothing about it.
            EXPECT_EQ(header.flags & 0x0D, c.guard ? 0x01 : 0x00) << c.request;
            // Works back from the header to the request. For 7 bytes with a guard the block is 24
            // and the padding 7, so 24 - 8 - 7 - 2 = 7.
            EXPECT_EQ(header.size - 8 - header.padding - (c.guard ? 2 : 0), int(c.request)) << c.request;
        } else {
            // Compared without a mask, so the 200000-byte case also shows that a large block does
            // not carry the guard bit even with the guard switch on.
            EXPECT_EQ(header.flags, 0x0C) << c.request;
        }
        if (c.guard && c.blockSize) {
            uint16_t guard;
            // The guard follows the last data byte directly, with the padding behind it. That
            // address may be odd, as for 7 or 65159 bytes, so the word is copied out and not read
            // through a pointer.
            std::memcpy(&guard, static_cast<uint8_t*>(p) + c.request, 2);
            EXPECT_EQ(guard, 0x12B1);
        }
        EXPECT_EQ(KMemFree(p, "tests/mem/sizes.cpp", 12, 0), 1u);
    }
}

// A large block lies outside the heap's record but is still found under its call site's key, in
// the heap's totals and in the block walk.
TEST_F(KMemTest, LargeBlocksCountInTheirHeap) {
    const char* site = "tests/mem/large.cpp";
    void* small = KMemAlloc(100, site, 1, 0);
    void* large = KMemAlloc(70000, site, 1, 0);
    const uint32_t key = KMemGetHeapByCaller(site, 1);
    EXPECT_EQ(KMemGetHeapByPtr(large), key);
    const KMemHeapInfo info = ListHeaps()[key];
    EXPECT_EQ(info.liveBlocks, 2u);
    // Counts the bytes asked for, 100 + 70000, without headers or padding.
    EXPECT_EQ(info.bytesInUse, 70100u);
    EXPECT_GE(info.committedBytes, 4096u + 70000u);
    // The record reserves 65536 bytes, and the large block adds its requested size, not a size
    // rounded up to pages.
    EXPECT_EQ(info.reservedBytes, 65536u + 70000u);

    // Marks the old contents, so that the first and the last of the 70000 bytes can be found again
    // after the resize.
    std::memset(large, 0x5A, 70000);
    void* moved = KMemReAlloc(large, 90000, site, 1, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(KMemGetSize(moved, site, 1), 90000u);
    const uint8_t* bytes = static_cast<uint8_t*>(moved);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[69999], 0x5A);

    const std::vector<KMemBlockInfo> blocks = ListBlocks(key);
    // The resize must replace the old entry in the walk. If the 70000-byte block were still
    // listed, three blocks would be in use here.
    ASSERT_EQ(InUse(blocks).size(), 2u);
    EXPECT_EQ(InUse(blocks)[1], moved);
    for (const KMemBlockInfo& block : blocks) {
        if (block.data == moved) {
            EXPECT_EQ(block.dataSize, 90000u);
        }
    }

    EXPECT_EQ(KMemFree(moved, site, 2, 0), 1u);
    EXPECT_EQ(KMemFree(small, site, 2, 0), 1u);
}

// With the guard switch on, large blocks are placed so that their data ends within 7 bytes of a
// page boundary. The gap comes from keeping the start on a multiple of 8: 70001 bytes leave 7,
// 100003 leave 5 and 65160 leave none.
TEST_F(KMemTest, DebugMemoryPutsLargeDataAtThePageEnd) {
    KMemSetDebugFlags(KMEM_DEBUG_MEMORY, KMEM_DEBUG_MEMORY);
    const size_t page = host::PageSize();
    for (const uint32_t size : {65160u, 70001u, 100003u}) {
        void* p = KMemAlloc(size, "tests/mem/debuglarge.cpp", 1, 0);
        EXPECT_EQ(Address(p) % 8, 0u);
        // The outer remainder turns a full page into 0 for data that ends exactly on the boundary.
        // Without it, a gap of nothing would be counted as a whole page.
        const size_t slack = (page - (Address(p) + size) % page) % page;
        EXPECT_LE(slack, 7u) << size;
        std::memset(p, 1, size);
        EXPECT_EQ(KMemFree(p, "tests/mem/debuglarge.cpp", 2, 0), 1u);
    }
}

// With the protect switch, even a 10-byte request gets large-block treatment, and here the data
// ends exactly at the page end. The price is alignment: a start 10 bytes below a page boundary is
// 6 past a multiple of 8.
TEST_F(KMemDeathTest, ProtectMemoryEndsEveryBlockAtAnInaccessiblePage) {
    KMemSetDebugFlags(KMEM_DEBUG_PROTECT, KMEM_DEBUG_PROTECT);
    const size_t page = host::PageSize();
    char* p = static_cast<char*>(KMemAlloc(10, "tests/mem/protect.cpp", 1, 0));
    EXPECT_EQ(HeaderBefore(p).flags, 0x0C);
    EXPECT_EQ((Address(p) + 10) % page, 0u);
    std::memset(p, 7, 10);
    EXPECT_EQ(KMemGetSize(p, "tests/mem/protect.cpp", 2), 10u);
    // The write is the first byte of the next page. It runs in a child process, so the block is
    // still whole here for the free that follows.
    EXPECT_DEATH(p[10] = 1, "");
    EXPECT_EQ(KMemFree(p, "tests/mem/protect.cpp", 3, 0), 1u);
}

// ---- misuse ----

TEST_F(KMemTest, MisuseIsRefusedWithItsCode) {
    const char* site = "tests/mem/misuse.cpp";
    // Pointing 8 bytes into the buffer makes the header read fall on its first 8 bytes, which are
    // zero and so lack the check word 0x6F6D. The alignment matches that of real blocks, so it
    // cannot be the cause of the refusal.
    alignas(8) uint8_t foreign[32] = {};

    EXPECT_EQ(KMemFree(nullptr, site, 1, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 0x85100081u);
    EXPECT_EQ(KMemGetSize(nullptr, site, 1), 0xFFFFFFFFu);
    EXPECT_EQ(KErrGetLastError(), 0x85100081u);

    EXPECT_EQ(KMemFree(foreign + 8, site, 2, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Cu);
    EXPECT_EQ(KMemGetSize(foreign + 8, site, 2), 0xFFFFFFFFu);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Cu);
    EXPECT_EQ(KMemGetHeapByPtr(foreign + 8), 0u);

    // Blocks in use on both sides keep the heap from becoming empty and leave the freed middle
    // block no free neighbour to merge with, so its header can be inspected.
    void* keep = KMemAlloc(16, site, 3, 0);
    void* p = KMemAlloc(16, site, 3, 0);
    void* after = KMemAlloc(16, site, 3, 0);
    EXPECT_EQ(KMemFree(p, site, 4, 0), 1u);
    // Taken after the good free, so that the refused one below must leave both the count and the
    // header as they are now.
    const KMemCounters counters = KMemGetCounters();
    const RawHeader freed = HeaderBefore(p);
    EXPECT_EQ(KMemFree(p, site, 5, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Au);
    EXPECT_EQ(KMemGetCounters().frees, counters.frees);
    // A refused free must not write to the header. A changed size or flag would damage the free
    // block that the heap still keeps there.
    const RawHeader refused = HeaderBefore(p);
    EXPECT_EQ(std::memcmp(&freed, &refused, sizeof(freed)), 0);
    EXPECT_EQ(KMemGetSize(p, site, 5), 0xFFFFFFFFu);
    EXPECT_EQ(KMemGetHeapByPtr(p), 0u);
    KMemFree(after, site, 6, 0);
    KMemFree(keep, site, 6, 0);
}

// A broken guard is only a report: the free returns 1 and really releases the block, but the last
// error is 0x8510007B. The second free shows the release, as it fails with the code for a freed
// block.
TEST_F(KMemTest, DamagedGuardIsReportedAndTheBlockStillFreed) {
    KMemSetDebugFlags(KMEM_DEBUG_MEMORY, KMEM_DEBUG_MEMORY);
    const char* site = "tests/mem/guard.cpp";
    char* p = static_cast<char*>(KMemAlloc(13, site, 1, 0));
    // The guard takes offsets 13 and 14. Both bytes of 0x12B1 are non-zero, so writing a 0 changes
    // the word in either byte order.
    p[13] = 0; // one byte past the data
    EXPECT_EQ(KMemFree(p, site, 2, 0), 1u);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Bu);
    EXPECT_EQ(KMemFree(p, site, 3, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Au);

    // A good free leaves the last error alone, so the code left by the misuse above has to be
    // cleared before an intact guard can be shown to report nothing.
    char* intact = static_cast<char*>(KMemAlloc(13, site, 1, 0));
    KErrSetLastError(0);
    EXPECT_EQ(KMemFree(intact, site, 4, 0), 1u);
    EXPECT_EQ(KErrGetLastError(), 0u);
}

// The box must name the site of the second free, the call at fault, and not the one that allocated
// the block. Any exit status is accepted, because only the text matters. The handler and the
// switch are set inside the child and do not reach later tests.
TEST_F(KMemDeathTest, ReportSwitchShowsMisuseWithTheCallerName) {
    EXPECT_EXIT(
        {
            PrintBoxesToStderr();
            KMemSetDebugFlags(KMEM_DEBUG_REPORT, KMEM_DEBUG_REPORT);
            void* p = KMemAlloc(4, "tests/mem/report.cpp", 1, 0);
            KMemFree(p, "tests/mem/report.cpp", 1, 0);
            KMemFree(p, "twice_freed_here.cpp", 55, 0);
            host::ExitProcess(0);
        },
        [](int) { return true; }, "BOX: .*twice_freed_here\\.cpp");
}

// A zero-size block is an 8-byte header and nothing else, so its data pointer is the address of
// the next block's header. A free-list link or fill byte written there on free would destroy the
// header of `c`, which the comparisons below would show.
TEST_F(KMemTest, ZeroSizeBlockFreedBetweenNeighboursLeavesThemIntact) {
    const char* site = "tests/mem/zerofree.cpp";
    char* a = static_cast<char*>(KMemAlloc(8, site, 1, 0));
    void* empty = KMemAlloc(0, site, 1, 0);
    char* c = static_cast<char*>(KMemAlloc(8, site, 1, 0));
    std::memcpy(c, "neighbor", 8);
    const RawHeader before = HeaderBefore(c);
    EXPECT_EQ(KMemFree(empty, site, 2, 0), 1u);
    const RawHeader after = HeaderBefore(c);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.check, 0x6F6D);
    EXPECT_EQ(std::memcmp(c, "neighbor", 8), 0);
    EXPECT_EQ(KMemGetSize(c, site, 3), 8u);
    // The empty block waits for a merge; the heap stays walkable.
    const std::vector<KMemBlockInfo> blocks = ListBlocks(KMemGetHeapByCaller(site, 1));
    // The three are `a`, the freed empty block and `c`, in address order. Had the walk lost its
    // step at the 8-byte block, `c` would be missing.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].inUse, 0u);
    EXPECT_EQ(KMemFree(a, site, 4, 0), 1u);
    EXPECT_EQ(KMemFree(c, site, 4, 0), 1u);
}

// ---- fill bytes and flags ----

TEST_F(KMemTest, FillMarksNewAndFreedBytes) {
    KMemSetDebugFlags(KMEM_DEBUG_FILL, KMEM_DEBUG_FILL);
    const char* site = "tests/mem/fill.cpp";
    uint8_t* p = static_cast<uint8_t*>(KMemAlloc(40, site, 1, 0));
    uint8_t* zeroed = static_cast<uint8_t*>(KMemAlloc(40, site, 1, KMEM_ZERO));
    // Stands directly above `zeroed`, so growing that block to 100 bytes has to move it. The fill
    // is then checked on a copied block.
    void* last = KMemAlloc(8, site, 1, 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(p[i], 0xEE);
        EXPECT_EQ(zeroed[i], 0);
    }
    KMemFree(p, site, 2, 0);
    for (int i = 8; i < 40; ++i) // the first bytes hold the free-list link
        EXPECT_EQ(p[i], 0xDD);

    uint8_t* grown = static_cast<uint8_t*>(KMemReAlloc(zeroed, 100, site, 3, 0));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(grown[i], 0);
    for (int i = 40; i < 100; ++i)
        EXPECT_EQ(grown[i], 0xEE);
    // `KMEM_ZERO` applies to this call's growth only, here bytes 100 to 149. Bytes 40 to 99 keep
    // the 0xEE of the previous resize.
    grown = static_cast<uint8_t*>(KMemReAlloc(grown, 150, site, 3, KMEM_ZERO));
    for (int i = 100; i < 150; ++i)
        EXPECT_EQ(grown[i], 0);
    KMemFree(grown, site, 4, 0);
    KMemFree(last, site, 4, 0);
}

// The result is the old switches outside the mask plus the new value inside it. The value 0xF
// therefore turns on just the two masked switches, and a mask of 0 changes nothing, whatever the
// value.
TEST_F(KMemTest, DebugFlagsChangeOnlyTheMaskedSwitches) {
    KMemSetDebugFlags(0xF, KMEM_DEBUG_MEMORY | KMEM_DEBUG_FILL);
    EXPECT_EQ(KMemGetDebugFlags(), uint32_t(KMEM_DEBUG_MEMORY | KMEM_DEBUG_FILL));
    KMemSetDebugFlags(0, KMEM_DEBUG_MEMORY);
    EXPECT_EQ(KMemGetDebugFlags(), uint32_t(KMEM_DEBUG_FILL));
    KMemSetDebugFlags(KMEM_DEBUG_REPORT, 0);
    EXPECT_EQ(KMemGetDebugFlags(), uint32_t(KMEM_DEBUG_FILL));
}

// ---- free lists, merging and resizing ----

TEST_F(KMemTest, FreeBlockIsSplitForASmallerRequest) {
    const char* site = "tests/mem/split.cpp";
    uint8_t* a = static_cast<uint8_t*>(KMemAlloc(100, site, 1, 0)); // a 112-byte block
    // Stays in use above the freed block, so the block keeps its 112 bytes and does not join the
    // unused space at the top of the heap.
    void* keeper = KMemAlloc(8, site, 1, 0);
    KMemFree(a, site, 2, 0);
    uint8_t* first = static_cast<uint8_t*>(KMemAlloc(40, site, 1, 0)); // 48 bytes of it
    EXPECT_EQ(first, a);
    // Needs 8 + 56 = 64 bytes, exactly what the first split left of 112 after 48. It has to start
    // 48 bytes into the old block.
    uint8_t* second = static_cast<uint8_t*>(KMemAlloc(56, site, 1, 0)); // the 64 left
    EXPECT_EQ(second, a + 48);
    for (void* p : {static_cast<void*>(first), static_cast<void*>(second), keeper})
        EXPECT_EQ(KMemFree(p, site, 5, 0), 1u);
}

// Freeing leaves the ten blocks separate; they are joined only when a request finds no fitting
// free block. The 200-byte request needs 208 and gets the front of the joined 320, hence the
// address of the first block. The eleventh stays in use and bounds the free run.
TEST_F(KMemTest, AdjacentFreeBlocksMergeWhenTheWantedClassIsEmpty) {
    const char* site = "tests/mem/merge.cpp";
    void* blocks[11];
    for (void*& p : blocks)
        p = KMemAlloc(24, site, 1, 0); // 32-byte blocks side by side
    for (int i = 0; i < 10; ++i)
        KMemFree(blocks[i], site, 2, 0);
    // No free block of 208 bytes exists; the ten freed ones make 320.
    void* big = KMemAlloc(200, site, 1, 0);
    EXPECT_EQ(big, blocks[0]);
    KMemFree(big, site, 4, 0);
    KMemFree(blocks[10], site, 4, 0);
}

// Follows three neighbouring 32-byte blocks through each way a resize can go: within the block,
// into a freed neighbour, into the unused top, and by moving. `KMEM_NO_MOVE` turns the moving
// cases into a null result that leaves the block valid and unchanged.
TEST_F(KMemTest, ReAllocResizesInPlaceWhenItCan) {
    const char* site = "tests/mem/realloc.cpp";
    char* a = static_cast<char*>(KMemAlloc(24, site, 1, 0));
    char* b = static_cast<char*>(KMemAlloc(24, site, 1, 0));
    char* c = static_cast<char*>(KMemAlloc(24, site, 1, 0));
    std::memcpy(a, "first", 6);
    std::memcpy(c, "third", 6);

    // The block keeps its 32 bytes, so the later growth back to 24 needs 8 + 24 = 32 and still
    // fits in place.
    EXPECT_EQ(KMemReAlloc(a, 10, site, 2, 0), a); // shrink
    EXPECT_EQ(KMemGetSize(a, site, 2), 10u);
    EXPECT_EQ(KMemReAlloc(a, 24, site, 2, KMEM_NO_MOVE), a);       // regrow into its padding
    EXPECT_EQ(KMemReAlloc(a, 24, site, 2, KMEM_NO_MOVE), nullptr); // same size, no move
    EXPECT_EQ(KMemGetSize(a, site, 2), 24u);
    EXPECT_EQ(KMemReAlloc(a, 40, site, 2, KMEM_NO_MOVE), nullptr); // b is in use

    KMemFree(b, site, 3, 0);
    // The blocks of `a` and `b` give 32 + 32 = 64 bytes together, and 8 + 50 rounds up to just
    // that. One step more would run into `c`, whose text and size are checked for this reason.
    EXPECT_EQ(KMemReAlloc(a, 50, site, 4, KMEM_NO_MOVE), a); // takes b's place
    EXPECT_EQ(KMemGetSize(a, site, 4), 50u);
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(c, "third");
    EXPECT_EQ(KMemGetSize(c, site, 4), 24u);

    // An equal size without `KMEM_NO_MOVE` gives a new address, and the old pointer counts as
    // freed. Callers must take the returned pointer even when the size has not changed.
    char* d = static_cast<char*>(KMemReAlloc(c, 24, site, 5, 0)); // same size moves
    EXPECT_NE(d, c);
    EXPECT_STREQ(d, "third");
    EXPECT_EQ(KMemGetSize(c, site, 5), 0xFFFFFFFFu);
    EXPECT_EQ(KMemReAlloc(d, 3000, site, 6, KMEM_NO_MOVE), d); // at the top
    EXPECT_EQ(KMemGetSize(d, site, 6), 3000u);

    // Resizing null sets the null-pointer code and still returns a new block, so the last error
    // alone does not mean that the call failed.
    KErrSetLastError(0);
    void* fresh = KMemReAlloc(nullptr, 12, site, 7, 0);
    EXPECT_EQ(KErrGetLastError(), 0x85100081u);
    EXPECT_EQ(KMemGetSize(fresh, site, 7), 12u);

    for (void* p : {static_cast<void*>(a), static_cast<void*>(d), fresh})
        EXPECT_EQ(KMemFree(p, site, 8, 0), 1u);
}

// The guard has to move with the end of the data at each resize. The first block is 8 + 30 + 2 =
// 40 bytes, so 20, 5 and 29 fit inside it, while 200 cannot and meets `next` above, which forces a
// move.
TEST_F(KMemTest, ReAllocRewritesTheGuard) {
    KMemSetDebugFlags(KMEM_DEBUG_MEMORY, KMEM_DEBUG_MEMORY);
    const char* site = "tests/mem/reguard.cpp";
    char* p = static_cast<char*>(KMemAlloc(30, site, 1, 0));
    void* next = KMemAlloc(30, site, 1, 0);
    for (const uint32_t size : {20u, 5u, 29u, 200u}) {
        p = static_cast<char*>(KMemReAlloc(p, size, site, 2, 0));
        uint16_t guard;
        std::memcpy(&guard, p + size, 2);
        EXPECT_EQ(guard, 0x12B1) << size;
    }
    // With the error cleared, a free that leaves it at 0 proves that the guard was looked for at
    // the final size, not at an earlier one.
    KErrSetLastError(0);
    EXPECT_EQ(KMemFree(p, site, 3, 0), 1u);
    EXPECT_EQ(KErrGetLastError(), 0u);
    KMemFree(next, site, 3, 0);
}

// ---- heap growth and release ----

TEST_F(KMemTest, FullHeapGetsALargerSuccessorForItsKey) {
    const char* site = "tests/mem/overflow.cpp";
    const uint32_t key = KMemGetHeapByCaller(site, 1);
    std::vector<void*> blocks;
    size_t firstInNew = 0;
    // The block whose allocation raises the reserved size is the first in the new record. Index 0
    // can mean "not yet" because the first block fits in the first record.
    while (firstInNew == 0) {
        blocks.push_back(KMemAlloc(1000, site, 1, 0));
        if (ListHeaps()[key].reservedBytes > 65536)
            firstInNew = blocks.size() - 1;
    }
    for (int i = 0; i < 5; ++i)
        blocks.push_back(KMemAlloc(1000, site, 1, 0));

    const KMemHeapInfo info = ListHeaps()[key];
    EXPECT_EQ(info.reservedBytes, 65536u + 131072u);
    EXPECT_EQ(info.liveBlocks, blocks.size());
    EXPECT_EQ(info.bytesInUse, 1000u * blocks.size());
    EXPECT_STREQ(info.name, site);
    EXPECT_EQ(info.line, 1);

    // Later blocks come from the new record; the walk gives the older first.
    const uintptr_t oldStart = Address(blocks[0]);
    // A block still taken from the old record would lie within 65536 bytes above its first block.
    // New ones must be outside that range, on either side, as the records need not be in address
    // order.
    for (size_t i = firstInNew; i < blocks.size(); ++i)
        EXPECT_TRUE(Address(blocks[i]) < oldStart || Address(blocks[i]) >= oldStart + 65536) << i;
    // The walk must match the order of allocation exactly, which also shows that it goes on from
    // the first record into the second.
    EXPECT_EQ(InUse(ListBlocks(key)), blocks);

    for (void* p : blocks)
        EXPECT_EQ(KMemFree(p, site, 2, 0), 1u);
}

TEST_F(KMemTest, EmptiedNewestRecordLeavesTheOlderOneListed) {
    const char* site = "tests/mem/promote.cpp";
    const uint32_t key = KMemGetHeapByCaller(site, 1);
    std::vector<void*> older, newer;
    // Before the key is listed, the map lookup gives a zeroed entry, so the loop still starts. It
    // stops just after the allocation that brought in the second record.
    while (ListHeaps()[key].reservedBytes <= 65536)
        older.push_back(KMemAlloc(1000, site, 1, 0));
    // This last block caused the new record and so belongs to it. Moving it over leaves `older`
    // with blocks of the first record only, and freeing `newer` empties the second one.
    newer.push_back(older.back());
    older.pop_back();
    newer.push_back(KMemAlloc(1000, site, 1, 0));
    for (void* p : newer)
        KMemFree(p, site, 2, 0);
    // Another heap's allocation releases the emptied record.
    KMemFree(KMemAlloc(8, "tests/mem/promote-other.cpp", 1, 0), "tests/mem/promote-other.cpp", 1, 0);

    // The key must now stand for the older record: 65536 reserved bytes and its blocks still in
    // place. If the key had gone along with the released record, these blocks could no longer be
    // listed.
    const std::map<uint32_t, KMemHeapInfo> heaps = ListHeaps();
    ASSERT_EQ(heaps.count(key), 1u);
    EXPECT_EQ(heaps.at(key).liveBlocks, older.size());
    EXPECT_EQ(heaps.at(key).reservedBytes, 65536u);
    EXPECT_EQ(InUse(ListBlocks(key)), older);
    for (void* p : older)
        EXPECT_EQ(KMemFree(p, site, 3, 0), 1u);
}

// Emptying a call-site heap does not give its memory back at once, so a site that allocates and
// frees in turn gets the same address again. The next allocation from another heap is what
// releases it.
TEST_F(KMemTest, EmptyCallSiteHeapLastsUntilAnotherHeapAllocates) {
    const char* site = "tests/mem/lazy.cpp";
    const uint32_t key = KMemGetHeapByCaller(site, 1);
    void* p = KMemAlloc(8, site, 1, 0);
    KMemFree(p, site, 1, 0);
    EXPECT_TRUE(HeapListed(key));
    void* again = KMemAlloc(8, site, 1, 0); // the same heap is reused
    EXPECT_EQ(again, p);
    KMemFree(again, site, 1, 0);
    EXPECT_TRUE(HeapListed(key));
    void* other = KMemAlloc(8, "tests/mem/lazy-other.cpp", 1, 0);
    EXPECT_FALSE(HeapListed(key));
    KMemFree(other, "tests/mem/lazy-other.cpp", 1, 0);
}

// ---- caller keys ----

TEST_F(KMemTest, CallerKeysPickHeaps) {
    EXPECT_EQ(KMemGetHeapByCaller(nullptr, 5), 1u);
    const uint32_t a = KMemGetHeapByCaller("tests/mem/keys.cpp", 1);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a & 0x80000000, 0u);
    EXPECT_NE(KMemGetHeapByCaller("tests/mem/keys.cpp", 2), a);
    EXPECT_NE(KMemGetHeapByCaller("tests/mem/KEYS.cpp", 1), a);
    // Puts the same text at another address, where it must give the same key.
    const std::string copy = "tests/mem/keys.cpp";
    EXPECT_EQ(KMemGetHeapByCaller(copy.c_str(), 1), a);

    void* p = KMemAlloc(8, "tests/mem/keys.cpp", 1, 0);
    EXPECT_EQ(KMemGetHeapByPtr(p), a);
    EXPECT_EQ(KMemGetHeapByPtr(nullptr), 0u);
    KMemFree(p, "tests/mem/keys.cpp", 1, 0);
}

// Pointer and line are the same in both allocations and only the text behind them changes. A
// lookup that remembered a key by pointer and line alone would put the second block in the first
// one's heap. The frees use another site, since the block and not the caller decides which heap is
// freed from.
TEST_F(KMemTest, ReusedNameBufferStillGivesTheRightKeys) {
    char name[32] = "alpha/mem.cpp";
    void* first = KMemAlloc(8, name, 9, 0);
    std::strcpy(name, "bravo/mem.cpp");
    void* second = KMemAlloc(8, name, 9, 0);
    EXPECT_EQ(KMemGetHeapByPtr(first), KMemGetHeapByCaller(std::string("alpha/mem.cpp").c_str(), 9));
    EXPECT_EQ(KMemGetHeapByPtr(second), KMemGetHeapByCaller(std::string("bravo/mem.cpp").c_str(), 9));
    EXPECT_EQ(KMemGetHeapByCaller(name, 9), KMemGetHeapByPtr(second));
    KMemFree(first, "x", 0, 0);
    KMemFree(second, "x", 0, 0);
}

// The two names have equal length and first differ at offset 17, so comparing only the leading
// characters of a reused buffer would miss the change. The heap must also carry the new name.
TEST_F(KMemTest, ReusedBufferWithANameOfTheSamePrefixGetsItsOwnHeap) {
    char name[40] = "tests/mem/prefix_a.cpp";
    void* first = KMemAlloc(8, name, 4, 0);
    std::strcpy(name, "tests/mem/prefix_b.cpp");
    void* second = KMemAlloc(8, name, 4, 0);
    const std::string nameB = "tests/mem/prefix_b.cpp";
    EXPECT_NE(KMemGetHeapByPtr(first), KMemGetHeapByPtr(second));
    EXPECT_EQ(KMemGetHeapByPtr(second), KMemGetHeapByCaller(nameB.c_str(), 4));
    EXPECT_EQ(std::string(ListHeaps()[KMemGetHeapByPtr(second)].name), nameB);
    KMemFree(first, "x", 0, 0);
    KMemFree(second, "x", 0, 0);
}

// Two names with one key are found by trial. With bit 31 clear there are at most 2^31 keys, so
// 400,000 names spread evenly would give about 400,000² / 2 / 2^31, or some 37, equal pairs, and
// the search usually ends long before the limit.
TEST_F(KMemTest, NamesWithTheSameKeyShareTheFirstCallersHeap) {
    std::map<uint32_t, std::string> seen;
    std::string first, second;
    for (int i = 0; first.empty() && i < 400000; ++i) {
        std::string name = "tests/mem/collide_" + std::to_string(i) + ".cpp";
        const uint32_t key = KMemGetHeapByCaller(name.c_str(), 3);
        // The emplace keeps the entry already present, so on a repeated key `it` holds the earlier
        // name and `name` the later one.
        auto [it, fresh] = seen.emplace(key, name);
        if (!fresh) {
            first = it->second;
            second = name;
        }
    }
    ASSERT_FALSE(first.empty()) << "no two names with one key";
    // The order matters: this allocation gives the heap its name, and the second site then joins
    // it without renaming it.
    void* a = KMemAlloc(8, first.c_str(), 3, 0);
    void* b = KMemAlloc(8, second.c_str(), 3, 0);
    const uint32_t key = KMemGetHeapByPtr(a);
    EXPECT_EQ(KMemGetHeapByPtr(b), key);
    EXPECT_EQ(std::string(ListHeaps()[key].name), first);
    KMemFree(a, "x", 0, 0);
    KMemFree(b, "x", 0, 0);
}

// ---- explicit heaps ----

TEST_F(KMemDeathTest, FirstExplicitHeapIdIsKnown) {
    // The threadsafe style runs the test program anew for the child, so explicit heaps made by
    // earlier tests cannot have used up the first id. A plain fork would inherit them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(host::ExitProcess(KMemHeapCreate(0, 0) == 0x80000001 ? 0 : 2), testing::ExitedWithCode(0),
                "");
}

// An explicit heap accepts only its own blocks. Passing a block of `first` to `second` fails with
// the usual failure value of each call and leaves the block as it was.
TEST_F(KMemTest, ExplicitHeapsKeepTheirOwnBlocks) {
    const HKHEAP first = KMemHeapCreate(0, 8192);
    const HKHEAP second = KMemHeapCreate(0, 0);
    ASSERT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(first & 0x80000000, 0x80000000u);

    void* a = KMemHeapAlloc(first, KMEM_ZERO, 100);
    EXPECT_EQ(KMemGetHeapByPtr(a), first);
    EXPECT_EQ(static_cast<uint8_t*>(a)[99], 0);
    EXPECT_EQ(KMemHeapSize(first, 0, a), 100u);
    EXPECT_EQ(KMemGetSize(a, "x", 0), 100u);

    // Cleared so that the next checks can show that a free through the wrong heap returns 0
    // without setting an error code, unlike the misuse of `KMemFree`.
    KErrSetLastError(0);
    EXPECT_EQ(KMemHeapFree(second, 0, a), 0u);
    EXPECT_EQ(KErrGetLastError(), 0u);
    EXPECT_EQ(KMemHeapSize(second, 0, a), 0xFFFFFFFFu);
    EXPECT_EQ(KMemHeapReAlloc(second, 0, a, 200), nullptr);
    EXPECT_EQ(KMemHeapSize(first, 0, a), 100u);

    void* grown = KMemHeapReAlloc(first, 0, a, 3000);
    EXPECT_EQ(KMemHeapSize(first, 0, grown), 3000u);
    void* fresh = KMemHeapReAlloc(second, 0, nullptr, 10);
    EXPECT_EQ(KMemGetHeapByPtr(fresh), second);

    const std::map<uint32_t, KMemHeapInfo> heaps = ListHeaps();
    ASSERT_EQ(heaps.count(first), 1u);
    EXPECT_STREQ(heaps.at(first).name, "");
    EXPECT_EQ(heaps.at(first).line, 0);
    EXPECT_EQ(heaps.at(first).liveBlocks, 1u);
    EXPECT_GE(heaps.at(first).committedBytes, 8192u);

    EXPECT_EQ(KMemHeapFree(first, 0, grown), 1u);
    EXPECT_EQ(KMemHeapDestroy(first), 1u);
    // The id is no longer valid after the first destroy, so a second one is refused.
    EXPECT_EQ(KMemHeapDestroy(first), 0u);
    EXPECT_EQ(KMemHeapDestroy(second), 1u);
    EXPECT_FALSE(HeapListed(first));
    EXPECT_FALSE(HeapListed(second));

    // The first argument must be 0; here 1 is refused with error 87 and no heap is made.
    EXPECT_EQ(KMemHeapCreate(1, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// Destroying a heap that holds a block marked `KMEM_KEEP_ON_HEAP_DESTROY` frees the rest but
// leaves the heap usable for that block. The heap goes away only with a second destroy, after the
// kept block has been freed.
TEST_F(KMemTest, HeapDestroyFreesAllButKeptBlocks) {
    const HKHEAP heap = KMemHeapCreate(0, 0);
    std::vector<void*> blocks;
    // Each block takes 8 + 700 bytes, rounded up to 712, and 200 of them make 142400, well over
    // the 65536 of the first record. The destroy therefore has to go through several records.
    for (int i = 0; i < 200; ++i) // more than one record's worth
        blocks.push_back(KMemHeapAlloc(heap, 0, 700));
    void* kept = KMemHeapAlloc(heap, KMEM_KEEP_ON_HEAP_DESTROY, 24);
    std::memcpy(kept, "still here", 11);
    EXPECT_EQ(ListHeaps()[heap].liveBlocks, 201u);

    EXPECT_EQ(KMemHeapDestroy(heap), 1u);
    EXPECT_STREQ(static_cast<char*>(kept), "still here");
    EXPECT_EQ(KMemHeapSize(heap, 0, kept), 24u);
    EXPECT_EQ(InUse(ListBlocks(heap)), std::vector<void*>{kept});
    EXPECT_EQ(KMemHeapFree(heap, 0, kept), 1u);
    EXPECT_EQ(KMemHeapDestroy(heap), 1u);
    EXPECT_FALSE(HeapListed(heap));
}

// Memory that cannot be had ends the process with code 1, so callers of `KMemAlloc` get no null to
// handle. With the 40 bytes of overhead of a large block, 0xFFFFFFF0 would wrap round to 24 in 32
// bits; the request must fail and not become a tiny block.
TEST_F(KMemDeathTest, RefusedMemoryIsFatalAndNamesTheCallSite) {
    EXPECT_EXIT(
        {
            PrintBoxesToStderr();
            KMemAlloc(0xFFFFFFF0, "huge_request.cpp", 31, 0);
        },
        testing::ExitedWithCode(1), "BOX: .*huge_request\\.cpp");
    EXPECT_EXIT(
        {
            void* p = KMemAlloc(8, "huge_resize.cpp", 32, 0);
            KMemReAlloc(p, 0xFFFFFFF0, "huge_resize.cpp", 33, 0);
        },
        testing::ExitedWithCode(1), "");
}

// The second argument may be at most 65536; one more ends the process. Allocating from a destroyed
// heap does so too, while other calls with an unsuitable heap merely return a failure value.
TEST_F(KMemDeathTest, ExplicitHeapFailuresEndTheProcess) {
    EXPECT_EXIT(KMemHeapCreate(0, 65537), testing::ExitedWithCode(1), "");
    const HKHEAP heap = KMemHeapCreate(0, 65536);
    ASSERT_NE(heap, 0u);
    // Destroyed before the child starts, so the child meets an id that was valid once and is no
    // longer.
    KMemHeapDestroy(heap);
    EXPECT_EXIT(KMemHeapAlloc(heap, 0, 8), testing::ExitedWithCode(1), "");
}

// ---- enumeration ----

TEST_F(KMemTest, BlockWalkDescribesEveryBlock) {
    KMemSetDebugFlags(KMEM_DEBUG_MEMORY, KMEM_DEBUG_MEMORY);
    const HKHEAP heap = KMemHeapCreate(0, 0);
    void* a = KMemHeapAlloc(heap, 0, 10);
    void* b = KMemHeapAlloc(heap, 0, 20);
    // Turned off halfway, so one heap holds blocks with and without a guard. The walk must judge
    // each by its own header and not by the present switch.
    KMemSetDebugFlags(0, KMEM_DEBUG_MEMORY);
    void* c = KMemHeapAlloc(heap, 0, 30);
    void* large = KMemHeapAlloc(heap, 0, 70000);
    void* d = KMemHeapAlloc(heap, 0, 8);
    // The freed block had 20 data bytes in 8 + 20 + 2 = 30, rounded up to 32. As a free block it
    // no longer has a guard, so the walk gives 32 - 8 = 24 data bytes and marks it as not valid.
    KMemHeapFree(heap, 0, b);

    const std::vector<KMemBlockInfo> blocks = ListBlocks(heap);
    struct Expected {
        void* data;
        uint32_t inUse, dataSize, overhead;
    };
    const Expected expected[] = {
        {a, 1, 10, 10}, {b, 0, 24, 8}, {c, 1, 30, 8}, {large, 1, 70000, 40}, {d, 1, 8, 8}};
    ASSERT_EQ(blocks.size(), std::size(expected));
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].data, expected[i].data) << i;
        EXPECT_EQ(blocks[i].inUse, expected[i].inUse) << i;
        EXPECT_EQ(blocks[i].valid, expected[i].inUse) << i;
        EXPECT_EQ(blocks[i].dataSize, expected[i].dataSize) << i;
        EXPECT_EQ(blocks[i].overhead, expected[i].overhead) << i;
    }
    KMemHeapDestroy(heap);
}

// A refused call still resets its output, so `key` and `block` start with values other than 0 and
// null. A caller that ignores the result then does not go on with a stale key or pointer.
TEST_F(KMemTest, EnumerationRefusesBadArguments) {
    KMemHeapInfo heapInfo{};
    heapInfo.size = 28;
    uint32_t key = 5;
    EXPECT_EQ(KMemFindNextHeap(0, &key, &heapInfo), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(key, 0u);
    heapInfo.size = sizeof(heapInfo);
    EXPECT_EQ(KMemFindNextHeap(0, nullptr, &heapInfo), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);

    KMemBlockInfo blockInfo{};
    blockInfo.size = sizeof(blockInfo);
    void* block = &blockInfo;
    EXPECT_EQ(KMemFindNextBlock(0, nullptr, &block, &blockInfo), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(block, nullptr);
    blockInfo.size = 296;
    // The previous check left 87 behind. Without this line the next one would pass even if no
    // error were set.
    KErrSetLastError(0);
    EXPECT_EQ(KMemFindNextBlock(1, nullptr, &block, &blockInfo), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    blockInfo.size = sizeof(blockInfo);
    // A key without a heap gives 0, the same result as the end of a walk.
    EXPECT_EQ(KMemFindNextBlock(0x7FFFFFF0, nullptr, nullptr, &blockInfo), 0u);
}

// Only successful allocations and frees count, whether from call sites or explicit heaps. Here
// `a`, `b` and `c` make three allocations, and the frees of `a` and `c` make two.
TEST_F(KMemTest, CountersFollowAllocationsAndFrees) {
    const KMemCounters before = KMemGetCounters();
    void* a = KMemAlloc(8, "tests/mem/count.cpp", 1, 0);
    void* b = KMemAlloc(8, "tests/mem/count.cpp", 1, 0);
    const HKHEAP heap = KMemHeapCreate(0, 0);
    void* c = KMemHeapAlloc(heap, 0, 8);
    a = KMemReAlloc(a, 4, "tests/mem/count.cpp", 2, 0); // a resize counts as neither
    KMemFree(a, "tests/mem/count.cpp", 3, 0);
    KMemHeapFree(heap, 0, c);
    KMemFree(a, "tests/mem/count.cpp", 3, 0); // refused: not counted
    const KMemCounters after = KMemGetCounters();
    EXPECT_EQ(after.allocations - before.allocations, 3u);
    EXPECT_EQ(after.frees - before.frees, 2u);

    KMemSetCounters({5, 7});
    EXPECT_EQ(KMemGetCounters().allocations, 5u);
    EXPECT_EQ(KMemGetCounters().frees, 7u);
    // Puts the real figures back after the made-up 5 and 7, so the counters go on as if they had
    // not been replaced.
    KMemSetCounters(after);
    KMemFree(b, "tests/mem/count.cpp", 3, 0);
    KMemHeapDestroy(heap);
}

// ---- byte operations ----

TEST_F(KMemTest, ByteOperations) {
    struct Case {
        const char* a;
        const char* b;
        uint32_t count;
        int32_t expected;
    };
    constexpr Case kCases[] = {
        {"abc", "abd", 3, -1},  {"abd", "abc", 3, 1}, {"abc", "abd", 2, 0},
        {"\x80", "\x7F", 1, 1}, {"x", "y", 0, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(KMemCompare(c.a, c.b, c.count), c.expected) << c.a << " " << c.b;

    // Eleven is not a multiple of 4 or 8, so a fill that works in whole words must also handle the
    // bytes left over. The zeroing then starts at an odd offset and has to spare both end bytes.
    uint8_t buffer[11];
    KMemFill(buffer, 11, 0xA5);
    for (uint8_t byte : buffer)
        EXPECT_EQ(byte, 0xA5);
    KMemZero(buffer + 1, 9);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[10], 0xA5);
    char text[8] = "abcdef";
    // Source and target overlap by three bytes. A plain forward byte copy would spread the first
    // letter and give "aaaaaf", so the copy must act as if it went through a separate buffer.
    EXPECT_EQ(KMemCopy(text + 1, text, 4), 4u);
    EXPECT_STREQ(text, "aabcdf");
    KMemCopyFast(text, "xyz", 3);
    EXPECT_STREQ(text, "xyzcdf");
}

TEST_F(KMemTest, DeleteFreesAndIgnoresNull) {
    void* p = KMemAlloc(8, "tests/mem/delete.cpp", 1, 0);
    KMemDelete(nullptr);
    KMemDelete(p);
    EXPECT_EQ(KMemGetSize(p, "x", 0), 0xFFFFFFFFu);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Au);
}

// ---- a long random run against a model ----

TEST_F(KMemTest, RandomRunKeepsEveryBlockAndEveryFigure) {
    const char* site = "tests/mem/random.cpp";
    const uint32_t key = KMemGetHeapByCaller(site, 1);
    struct Block {
        uint8_t* data;
        uint32_t size;
        uint8_t pattern;
    };
    std::vector<Block> live;
    uint32_t seed = 2024;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after very short periods, so they are
        // shifted out before the remainder is taken.
        return (seed >> 8) % range;
    };
    // Seven draws in ten give 16 to 256 bytes, and the others one of the special ranges. The range
    // 65000 to 65399 has sizes on both sides of 65160, so resizes also cross between record blocks
    // and large ones.
    const auto pickSize = [&next]() -> uint32_t {
        switch (next(10)) {
            case 0:
                return next(9); // tiny, zero included
            case 1:
                return 65000 + next(400); // around the large-block limit
            case 2:
                return 1000 + next(20000);
            default:
                return 16 + next(241);
        }
    };
    const auto fill = [](Block& block) { std::memset(block.data, block.pattern, block.size); };
    const auto intact = [](const Block& block) {
        for (uint32_t i = 0; i < block.size; ++i)
            if (block.data[i] != block.pattern)
                return false;
        return true;
    };

    for (int step = 0; step < 6000; ++step) {
        // The guard switch is off at step 0, on at 1500, off at 3000 and on at 4500. Blocks made
        // before a change live on, so guarded and plain ones are freed and resized side by side.
        if (step % 1500 == 0)
            KMemSetDebugFlags(step % 3000 == 0 ? 0 : uint32_t(KMEM_DEBUG_MEMORY), KMEM_DEBUG_MEMORY);
        // Four draws in ten allocate, four free and two resize. With nothing live, only an
        // allocation is possible, and the other branches could not pick an index.
        const uint32_t action = live.empty() ? 0 : next(10);
        if (action < 4) {
            // The pattern is 1 to 255 and never 0, so memory that has been zeroed by mistake
            // cannot pass for an intact block.
            Block block{nullptr, pickSize(), uint8_t(next(255) + 1)};
            block.data = static_cast<uint8_t*>(KMemAlloc(block.size, site, 1, 0));
            fill(block);
            live.push_back(block);
        } else if (action < 8) {
            const size_t index = next(uint32_t(live.size()));
            ASSERT_TRUE(intact(live[index])) << step;
            ASSERT_EQ(KMemFree(live[index].data, site, 2, 0), 1u) << step;
            // Fills the gap with the last entry, which is quick but changes the order of the
            // model. The lists are sorted before they are compared for that reason.
            live[index] = live.back();
            live.pop_back();
        } else {
            Block& block = live[next(uint32_t(live.size()))];
            ASSERT_TRUE(intact(block)) << step;
            const uint32_t size = pickSize();
            const bool noMove = next(2) == 0;
            void* resized = KMemReAlloc(block.data, size, site, 3, noMove ? uint32_t(KMEM_NO_MOVE) : 0u);
            // Null is allowed only with `KMEM_NO_MOVE`, and it leaves the old block in force. The
            // model is not touched, so later checks test that block with its old size and pattern.
            if (!resized) {
                ASSERT_TRUE(noMove) << step;
                continue;
            }
            if (noMove) {
                ASSERT_EQ(resized, block.data) << step;
            }
            block.data = static_cast<uint8_t*>(resized);
            // Only the bytes common to the old and new sizes are promised. The check must come
            // before the refill, which would hide a loss.
            const uint32_t kept = std::min(size, block.size);
            for (uint32_t i = 0; i < kept; ++i)
                ASSERT_EQ(block.data[i], block.pattern) << step;
            block.size = size;
            fill(block);
        }
        // The full comparison visits every live block and walks the whole heap, so it is made only
        // once in 250 steps.
        if (step % 250 != 0)
            continue;
        uint64_t bytes = 0;
        std::vector<void*> expected;
        for (const Block& block : live) {
            ASSERT_TRUE(intact(block)) << step;
            ASSERT_EQ(KMemGetSize(block.data, site, 4), block.size) << step;
            bytes += block.size;
            expected.push_back(block.data);
        }
        const KMemHeapInfo info = ListHeaps()[key];
        EXPECT_EQ(info.liveBlocks, live.size()) << step;
        EXPECT_EQ(info.bytesInUse, bytes) << step;
        std::vector<void*> walked = InUse(ListBlocks(key));
        std::sort(walked.begin(), walked.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(walked, expected) << step;
    }
    for (const Block& block : live)
        EXPECT_EQ(KMemFree(block.data, site, 5, 0), 1u);
}

// ---- threads ----

// Four threads each take and give back blocks at random from `sites[t]`,
// filling each block with their own pattern and checking it before the free,
// and checking that every block lies in its site's heap. Returns the faults.
int ChurnBlocksInThreads(const char* const (&sites)[4]) {
    // Shared by the four threads, which add to it at the same time, so it has to be atomic.
    std::atomic<int> faults{0};
    std::vector<host::Thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes `t` while earlier threads are
        // already running. The rest may be captured by reference, as all threads are joined before
        // the function returns.
        threads.emplace_back([&, t] {
            const char* site = sites[t];
            const uint32_t key = KMemGetHeapByCaller(site, 7);
            uint8_t* live[64] = {};
            uint32_t seed = 12345u + t;
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1103515245u + 12345u;
                // A slot picked while full is freed, and one picked while empty is filled, so
                // allocations and frees mix and a thread holds at most 64 blocks.
                uint8_t*& slot = live[(seed >> 8) % 64];
                if (slot) {
                    // The pattern is worked out again from the size the module reports, so a wrong
                    // size shows as a fault just like an overwritten byte. Blocks of equal size
                    // from different threads differ in pattern, which exposes memory given out
                    // twice.
                    const uint32_t size = KMemGetSize(slot, site, 8);
                    for (uint32_t j = 0; j < size; ++j)
                        faults += slot[j] != uint8_t(t + size);
                    faults += KMemFree(slot, site, 8, 0) != 1;
                    slot = nullptr;
                    continue;
                }
                const uint32_t size = 16 + (seed >> 16) % 241;
                slot = static_cast<uint8_t*>(KMemAlloc(size, site, 7, 0));
                faults += KMemGetHeapByPtr(slot) != key;
                std::memset(slot, uint8_t(t + size), size);
            }
            for (uint8_t* p : live)
                if (p)
                    faults += KMemFree(p, site, 9, 0) != 1;
        });
    }
    // Joining comes first, so the total is read only after each thread has made its last addition.
    for (host::Thread& thread : threads)
        thread.Join();
    return faults.load();
}

// Four names give the threads heaps of their own, so this run strains what the heaps share, such
// as the lookup by key and the creation and release of heaps.
TEST_F(KMemTest, ThreadsOnTheirOwnCallSitesKeepTheirBlocks) {
    const char* const sites[4] = {"tests/mem/thread0.cpp", "tests/mem/thread1.cpp", "tests/mem/thread2.cpp",
                                  "tests/mem/thread3.cpp"};
    EXPECT_EQ(ChurnBlocksInThreads(sites), 0);
}

TEST_F(KMemTest, ThreadsSharingOneCallSiteKeepTheirBlocks) {
    // One heap for all: a free may mark the header of a block another thread
    // is about to free or measure.
    const char* const site = "tests/mem/shared.cpp";
    const char* const sites[4] = {site, site, site, site};
    EXPECT_EQ(ChurnBlocksInThreads(sites), 0);
}

// ---- start, end and the registry switches ----

TEST_F(KMemDeathTest, CallsAfterTheEndAreRefused) {
    // Runs in a child because `KMemDestroy` ends the module for the whole process. The error code
    // is compared directly after the free, before the other calls could set another.
    EXPECT_EXIT(
        {
            void* p = KMemAlloc(8, "tests/mem/end.cpp", 1, 0);
            KMemDestroy();
            const bool refused =
                KMemFree(p, "tests/mem/end.cpp", 2, 0) == 0 && KErrGetLastError() == 0x8510007D &&
                KMemGetSize(p, "tests/mem/end.cpp", 2) == 0xFFFFFFFF && KMemHeapCreate(0, 0) == 0;
            host::ExitProcess(refused ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // An allocation has no failure value to return, so after the end it stops the process with
    // code 1, while the calls above are merely refused.
    EXPECT_EXIT(
        {
            KMemDestroy();
            KMemAlloc(8, "tests/mem/end.cpp", 3, 0);
        },
        testing::ExitedWithCode(1), "");
    // The end is not final: initializing again must make allocation and free work as before.
    EXPECT_EXIT(
        {
            KMemDestroy();
            KMemInitialize();
            void* p = KMemAlloc(8, "tests/mem/end.cpp", 4, 0);
            host::ExitProcess(KMemFree(p, "tests/mem/end.cpp", 4, 0) == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(KMemDeathTest, LeakReportNamesTheCallSiteAndSkipsNeverLeakBlocks) {
    // Error output goes to a file only from just before `KMemDestroy`, so the file holds the leak
    // report. The name "moved_site" must occur once: the plain block there is a leak, while the
    // other keeps its `KMEM_NEVER_LEAK` mark although the resize moves it and does not repeat the
    // flag. Exit code 3 means that the redirection failed, 2 that the report was wrong.
    EXPECT_EXIT(
        {
            KMemSetDebugErrorOutput(1);
            host::SetDebugOutputEnabled(true);
            KMemAlloc(8, "leaky_site.cpp", 77, 0);
            KMemAlloc(8, "quiet_site.cpp", 88, KMEM_NEVER_LEAK);
            void* moved = KMemAlloc(8, "moved_site.cpp", 99, KMEM_NEVER_LEAK);
            KMemAlloc(8, "moved_site.cpp", 99, 0); // keeps the first from growing in place
            KMemReAlloc(moved, 400, "moved_site.cpp", 99, 0);
            const std::string output = home.File("debug-output.txt");
            if (!std::freopen(output.c_str(), "w", stderr))
                host::ExitProcess(3);
            KMemDestroy();
            std::fflush(stderr);
            const std::string text = home.Read("debug-output.txt");
            const bool named =
                text.find("Kavel Error : memory never released -- leaky_site.cpp, 77\n") != std::string::npos;
            const bool quiet = text.find("quiet_site") == std::string::npos;
            size_t movedCount = 0;
            for (size_t at = text.find("moved_site"); at != std::string::npos;
                 at = text.find("moved_site", at + 1))
                ++movedCount;
            host::ExitProcess(named && quiet && movedCount == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(KMemDeathTest, LeakReportGoesThroughErrorReportsWithTheReportSwitch) {
    // With the report switch on, the leak must arrive as a box that names the file and the line.
    // As above, only the text is checked, since the answer to the box may decide how the process
    // ends.
    EXPECT_EXIT(
        {
            PrintBoxesToStderr();
            KMemSetDebugFlags(KMEM_DEBUG_REPORT, KMEM_DEBUG_REPORT);
            KMemAlloc(8, "reported_leak.cpp", 4321, 0);
            KMemDestroy();
            host::ExitProcess(0);
        },
        [](int) { return true; }, "BOX: .*reported_leak\\.cpp.*4321");
}

TEST_F(KMemDeathTest, ExplicitHeapLeftAtTheEndIsReportedAsAHandle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The heap's only block is given back before the end, so what is left to report is the open
    // heap itself. It must appear as a handle and not as leaked memory.
    EXPECT_EXIT(
        {
            const uint32_t on = 1;
            host::RegSetValue(host::Hive::CurrentUser, "Software\\Quelmarn Entertainment\\Internal",
                              "Debug Memory", host::RegKind::Number, &on, 4, true);
            KSetOption(KOPTION_HANDLE_LEAK_OUTPUT, &on, 4);
            host::SetDebugOutputEnabled(true);
            const HKHEAP heap = KMemHeapCreate(0, 0);
            KMemHeapFree(heap, 0, KMemHeapAlloc(heap, 0, 8));
            KMemDestroy();
            host::ExitProcess(0);
        },
        testing::ExitedWithCode(0), "handle never released -- HKHEAP");
}

TEST_F(KMemDeathTest, InitializeReadsTheSwitchesFromTheSettings) {
    // The two switches are stored in different hives, one per user and one for the machine, and
    // both must be picked up. The values are written first and the module is ended before it
    // starts again, since the settings are read by `KMemInitialize`. The comparison is exact, so
    // no other switch may come on.
    EXPECT_EXIT(
        {
            const uint32_t on = 1;
            const char* key = "Software\\Quelmarn Entertainment\\Internal";
            host::RegSetValue(host::Hive::CurrentUser, key, "Debug Memory", host::RegKind::Number, &on, 4,
                              true);
            host::RegSetValue(host::Hive::Machine, key, "Debug Error Output", host::RegKind::Number, &on, 4,
                              true);
            KMemDestroy();
            KMemInitialize();
            const bool read = KMemGetDebugFlags() == KMEM_DEBUG_MEMORY && KMemGetDebugErrorOutput() == 1;
            host::ExitProcess(read ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
