/*
 * Checks the exact bytes of two table writers, one for columns of numbers and one for strings, and
 * the input each refuses.
 */
#include "tools/DatWriter.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(DatWriter, ColumnsFollowEachOtherLittleEndian) {
    std::vector<uint8_t> out;
    std::string error;
    // Each column is its value width in bytes and its values. Columns may differ in length.
    ASSERT_TRUE(WriteDatTable({{4, {0x01020304, 5}}, {1, {7, 8}}, {2, {0xABCD}}}, out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 2, 1, 5, 0, 0, 0, 7, 8, 0xCD, 0xAB}));
}

TEST(DatWriter, RefusesBadSizesAndValuesThatDoNotFit) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(WriteDatTable({{3, {1}}}, out, error));
    EXPECT_FALSE(WriteDatTable({{1, {256}}}, out, error));
    EXPECT_EQ(error, "column 0: value 256 does not fit");
    EXPECT_FALSE(WriteDatTable({{2, {0x10000}}}, out, error));
}

TEST(TblWriter, CountOffsetsThenStrings) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(WriteStringTable({"ab", "", "c"}, out, error)) << error;
    // The count and three offsets take 2 + 3 * 2 = 8 bytes. "ab" with its zero takes 3, so the
    // next string starts at 11.
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 0, 8, 0, 11, 0, 12, 0, 'a', 'b', 0, 0, 'c', 0}));
}

TEST(TblWriter, RefusesTablesPast64KiB) {
    std::vector<uint8_t> out;
    std::string error;
    // "y" would start at 6 + 70001 = 70007, beyond a 16-bit offset.
    EXPECT_FALSE(WriteStringTable({std::string(70000, 'x'), "y"}, out, error));
    EXPECT_TRUE(WriteStringTable({std::string(60000, 'x')}, out, error));
}

} // namespace
