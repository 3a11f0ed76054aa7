/*
 * Checks a bounds-checked reader and writer that move through a caller's byte buffer in
 * little-endian order. Each call either handles its whole field and advances, or fails without
 * touching its output. The first failure is remembered, so a caller can run several calls and ask
 * Ok() once at the end. That is also why the tests build a fresh object for each further failing
 * case.
 */
#include "kavel/core/KByteStream.h"

#include <gtest/gtest.h>

TEST(KByteReader, ReadsLittleEndianFieldsInOrder) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                             0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
    KByteReader reader(bytes, sizeof bytes);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    ASSERT_TRUE(reader.ReadU8(u8));
    ASSERT_TRUE(reader.ReadU16(u16));
    ASSERT_TRUE(reader.ReadU32(u32));
    // The fields start at offsets 0, 1, 3 and 7, so the wider ones are unaligned. 1 + 2 + 4 + 8 =
    // 15 of the 19 bytes are used.
    ASSERT_TRUE(reader.ReadU64(u64));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0302);
    EXPECT_EQ(u32, 0x07060504u);
    EXPECT_EQ(u64, 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(reader.Position(), 15u);
    EXPECT_EQ(reader.Remaining(), 4u);
    EXPECT_TRUE(reader.Ok());
}

TEST(KByteReader, ShortReadFailsUntouchedAndStaysFailed) {
    const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
    KByteReader reader(bytes, sizeof bytes);
    uint32_t value = 0x12345678;
    EXPECT_FALSE(reader.ReadU32(value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_FALSE(reader.Ok());
    uint8_t byte = 0;
    // One byte would fit here, so this failure comes from the remembered error and not from the
    // bounds.
    EXPECT_FALSE(reader.ReadU8(byte)) << "a failed reader never reads again";
    EXPECT_EQ(byte, 0);
}

TEST(KByteReader, SkipSeekAndBytesAreBounded) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    KByteReader reader(bytes, sizeof bytes);
    EXPECT_TRUE(reader.Skip(2));
    uint8_t out[4] = {};
    EXPECT_TRUE(reader.ReadBytes(out, 4));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[3], 6);
    // Skip and ReadBytes have already reached position 6. Seeking there again succeeds, but not
    // even one byte can follow.
    EXPECT_TRUE(reader.Seek(6)) << "the end itself is a valid position";
    EXPECT_FALSE(reader.Skip(1));

    KByteReader again(bytes, sizeof bytes);
    EXPECT_FALSE(again.Seek(7));
    KByteReader huge(bytes, sizeof bytes);
    EXPECT_FALSE(huge.Skip(SIZE_MAX)) << "a huge count cannot wrap the position";
}

TEST(KByteReader, RunsOfU16sReadAsSingleFieldsAndFitWhole) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    KByteReader reader(bytes, sizeof bytes);
    uint16_t run[3] = {};
    ASSERT_TRUE(reader.ReadU16s(run, 3));
    EXPECT_EQ(run[0], 0x0201);
    EXPECT_EQ(run[1], 0x0403);
    EXPECT_EQ(run[2], 0x0605);
    EXPECT_EQ(reader.Position(), 6u);
    uint16_t more[2] = {0xAAAA, 0xBBBB};
    EXPECT_FALSE(reader.ReadU16s(more, 2)) << "one byte left: the run does not fit";
    EXPECT_EQ(more[0], 0xAAAA) << "a run that does not fit leaves its output untouched";
    EXPECT_FALSE(reader.Ok());
    KByteReader huge(bytes, sizeof bytes);
    // SIZE_MAX / 2 + 1 elements of two bytes come to exactly 0 after overflow. A check on the
    // multiplied size would let the run through, so the count itself has to be limited.
    EXPECT_FALSE(huge.ReadU16s(run, SIZE_MAX / 2 + 1)) << "a huge count cannot wrap the byte count";

    const uint8_t words[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    KByteReader wide(words, sizeof words);
    uint32_t pair[2] = {};
    ASSERT_TRUE(wide.ReadU32s(pair, 2));
    EXPECT_EQ(pair[0], 0x04030201u);
    EXPECT_EQ(pair[1], 0x08070605u);
    EXPECT_FALSE(wide.ReadU32s(pair, 1)) << "one byte left";
    EXPECT_EQ(pair[0], 0x04030201u);
    KByteReader hugeWide(words, sizeof words);
    // The same wrap for four-byte elements: (SIZE_MAX / 4 + 1) * 4 is 0.
    EXPECT_FALSE(hugeWide.ReadU32s(pair, SIZE_MAX / 4 + 1));
}

TEST(KByteWriter, WritesLittleEndianAndRefusesOverflow) {
    uint8_t bytes[8] = {};
    KByteWriter writer(bytes, sizeof bytes);
    EXPECT_TRUE(writer.WriteU16(0xBEEF));
    EXPECT_TRUE(writer.WriteU32(0x11223344));
    EXPECT_FALSE(writer.WriteU32(0x55667788)) << "only 2 bytes left";
    EXPECT_FALSE(writer.Ok());
    // The two zeros at the end show that the refused write stored no part of its value, even
    // though two of its four bytes would have fitted.
    const uint8_t expected[8] = {0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11, 0, 0};
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof bytes));
}

TEST(KByteWriter, FillSeekAndRoundTrip) {
    uint8_t bytes[16] = {};
    KByteWriter writer(bytes, sizeof bytes);
    EXPECT_TRUE(writer.Fill(0x7E, 3));
    EXPECT_TRUE(writer.WriteU64(0x0102030405060708ull));
    // Going back overwrites only the first fill byte. The buffer then begins 01 7E 7E, followed by
    // the 64-bit value from offset 3.
    EXPECT_TRUE(writer.Seek(0));
    EXPECT_TRUE(writer.WriteU8(0x01));
    KByteReader reader(bytes, sizeof bytes);
    uint8_t a = 0, b = 0;
    uint64_t c = 0;
    // The single results can be ignored because a failure sticks, so the Ok() below covers all
    // four calls.
    reader.ReadU8(a);
    reader.Skip(1);
    reader.ReadU8(b);
    reader.ReadU64(c);
    ASSERT_TRUE(reader.Ok());
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(b, 0x7E);
    EXPECT_EQ(c, 0x0102030405060708ull);
}
