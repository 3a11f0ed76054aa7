/*
 * Saves the pool of AI script threads, reads it back and compares the bytes, from memory and
 * through a temporary file. The fixture installs two script images long enough for the offsets
 * used, and StartSome leaves three active threads and one freed record as the common state. Links
 * are saved as record numbers counted from 1, with 0 for no record, so a test can work out byte
 * positions and damage single fields.
 */
#include "ai/AiPools.h"

#include "AiFixture.h"
#include "kavel/core/KByteStream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class AiPoolsTest : public ::testing::Test {
  protected:
    AiPoolsTest() {
        // Enough code for threads anywhere in the first 1300 bytes.
        std::string text = "script \"EnBk\" S\nS: wait 3\nend\n";
        for (uint32_t i = 0; i < 1300; ++i)
            text += "nop\n";
        std::string expansion = "script \"EnBk\" X\nX: end\n";
        for (uint32_t i = 0; i < 300; ++i)
            expansion += "nop\n";
        InstallImages(text, expansion);
    }

    static void StartSome() {
        // The negative left edge shows that the sign survives a save; the centre comes out as (-5
        // + 95) / 2 = 45.
        const AiArea area{-5, 10, 95, 70};
        StartAiScript(&area, 3, 4, false)->town = 2;
        AiScriptThread* b = StartAiScript(nullptr, 7, 1000, false);
        b->wait = 77;
        b->flags |= kAiThreadKillable | (5u << kAiThreadBaseShift);
        StartAiScript(nullptr, 1, 4, true);
        FreeAiScriptThread(*StartAiScript(nullptr, 0, 4, false)); // a freed record keeps no payload
    }

    static void Save(std::vector<uint8_t>& pool, std::vector<uint8_t>& list) {
        WriteAiScriptThreadBlocks(pool, list);
    }
};

TEST_F(AiPoolsTest, AnEmptyPoolSavesLinksAndZeros) {
    std::vector<uint8_t> pool, list;
    Save(pool, list);
    // 100 records of 52 bytes and a 4-byte free head make 5204.
    ASSERT_EQ(pool.size(), 5204u);
    KByteReader in(pool.data(), pool.size());
    for (uint32_t i = 0; i < kAiThreadCount; ++i) {
        uint32_t next = 0, prev = 0;
        in.ReadU32(next);
        in.ReadU32(prev);
        EXPECT_EQ(next, i + 1 < kAiThreadCount ? i + 2 : 0u);
        EXPECT_EQ(prev, i);
        in.Skip(44);
        // The reader skipped these 44 bytes, so they are checked in the raw block: record i starts
        // at i * 52, its payload after two 4-byte links.
        for (uint32_t b = 0; b < 44; ++b)
            EXPECT_EQ(pool[i * 52 + 8 + b], 0);
    }
    uint32_t freeHead = 0;
    in.ReadU32(freeHead);
    EXPECT_EQ(freeHead, 1u);
    EXPECT_EQ(list, std::vector<uint8_t>(8, 0));
}

TEST_F(AiPoolsTest, TheThreadBlocksRoundTripByteExact) {
    StartSome();
    std::vector<uint8_t> pool, list, pool2, list2;
    Save(pool, list);
    std::string error;
    InitAiScriptThreadPool();
    ASSERT_TRUE(ReadAiScriptThreadBlocks(pool, list, 3, error)) << error;
    Save(pool2, list2);
    EXPECT_EQ(pool, pool2);
    EXPECT_EQ(list, list2);
    ASSERT_EQ(ActiveAiThreadCount(), 3u);
    // New threads go to the front of the active list, so the last one started, player 1's, comes
    // first, then b, then the one with the town.
    const AiScriptThread* first = FirstActiveAiThread();
    EXPECT_EQ(first->player, 1u);
    EXPECT_TRUE(first->flags & kAiThreadExpansion);
    const AiScriptThread* b = first->next;
    EXPECT_EQ(b->codeOffset, 1000u);
    EXPECT_EQ(b->wait, 77u);
    EXPECT_EQ(b->town, 0u);
    EXPECT_EQ(b->next->town, 2u);
    EXPECT_EQ(b->next->area.left, -5);
    EXPECT_EQ(b->next->centreX, 45);
}

TEST_F(AiPoolsTest, ThroughCompressedBlocksInAFile) {
    StartSome();
    std::vector<uint8_t> pool, list;
    Save(pool, list);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SaveAiScriptThreads(file));
    std::rewind(file);
    InitAiScriptThreadPool();
    ASSERT_TRUE(LoadAiScriptThreads(file, 3));
    std::fclose(file);
    std::vector<uint8_t> pool2, list2;
    Save(pool2, list2);
    EXPECT_EQ(pool, pool2);
}

TEST_F(AiPoolsTest, AVersion0SaveMovesCodeOffsetsBy176) {
    StartSome();
    std::vector<uint8_t> pool, list;
    Save(pool, list);
    std::string error;
    // The pool still holds the same threads; the load replaces them, and b's offset 1000 becomes
    // 1000 + 176 = 1176.
    ASSERT_TRUE(ReadAiScriptThreadBlocks(pool, list, 0, error)) << error;
    EXPECT_EQ(FirstActiveAiThread()->next->codeOffset, 1176u);
}

// Damaged blocks are refused whole and the live pool stays as it was.
TEST_F(AiPoolsTest, DamagedBlocksAreRefused) {
    StartSome();
    std::vector<uint8_t> pool, list;
    Save(pool, list);
    const uint32_t activeHead = KLoadLE32(&list[4]);
    // Turns the link, counted from 1, into a byte offset: record 3 would start at 2 * 52 = 104.
    const uint32_t head = (activeHead - 1) * 52;
    struct Case {
        const char* what;
        uint32_t block; // 0 pool, 1 list
        uint32_t at;
        uint32_t value;
    };
    // Offsets from head are fields of one record: next at 0, back link at 4, code at 8, player at
    // 16. 101 is the first number past the 100 records, and the cycle makes the record its own
    // next.
    const Case cases[] = {
        {"free head out of the pool", 0, 5200, 101},
        {"active head out of the pool", 1, 4, 150},
        {"a next link out of the pool", 0, head, 101},
        {"a back link that does not match", 0, head + 4, 9},
        {"a cycle", 0, head, activeHead},
        {"player 8", 0, head + 16, 8},
        {"code past the image", 0, head + 8, 0xFFFFFF},
        {"a record on no list", 1, 4, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = pool, l = list;
        KStoreLE32(&(c.block == 0 ? p : l)[c.at], c.value);
        std::string error;
        EXPECT_FALSE(ReadAiScriptThreadBlocks(p, l, 3, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(ActiveAiThreadCount(), 3u) << c.what;
    }
    std::string error;
    EXPECT_FALSE(ReadAiScriptThreadBlocks(std::span(pool).first(100), list, 3, error));
}

} // namespace
