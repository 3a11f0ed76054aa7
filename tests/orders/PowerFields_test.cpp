// The power field's shape from its quarter picture.
#include "orders/PowerFields.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A quarter picture drawn as text, one character per 32-pixel cell ('X'
// opaque at the cell's centre); its rows run from the field's outer edge
// inward, its columns from the centre outward.
struct TextPicture {
    std::vector<std::string> rows;
};

bool TextPixel(const void* picture, int32_t x, int32_t y) {
    const auto& rows = static_cast<const TextPicture*>(picture)->rows;
    const size_t row = size_t(y / 32), column = size_t(x / 32);
    return row < rows.size() && column < rows[row].size() && rows[row][column] == 'X';
}

std::vector<std::string> MaskRows(const PowerFieldShape& shape) {
    const size_t columns = size_t(2 * shape.halfWidth / 32);
    std::vector<std::string> rows;
    for (size_t at = 0; at + columns <= shape.mask.size(); at += columns) {
        std::string row;
        for (size_t c = 0; c < columns; ++c)
            row += shape.mask[at + c] ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(PowerFieldShapeTest, TheQuarterIsMirroredIntoTheFourQuarters) {
    const TextPicture quarter{{"X..", "XX."}};
    const PowerFieldShape shape = BuildPowerFieldShape(96, 64, TextPixel, &quarter);
    EXPECT_EQ(shape.halfWidth, 96);
    EXPECT_EQ(shape.halfHeight, 64);
    const std::vector<std::string> expected = {
        "..XX..",
        ".XXXX.",
        ".XXXX.",
        "..XX..",
    };
    EXPECT_EQ(MaskRows(shape), expected);
}

TEST(PowerFieldShapeTest, APartCellCountsAsAWholeOneFromSixteenPixels) {
    // 80 x 40 pixels: (80 + 15) >> 5 = 2 columns, (40 + 15) >> 5 = 1 row.
    const TextPicture quarter{{"XX"}};
    const PowerFieldShape shape = BuildPowerFieldShape(80, 40, TextPixel, &quarter);
    EXPECT_EQ(shape.halfWidth, 64);
    EXPECT_EQ(shape.halfHeight, 32);
    EXPECT_EQ(MaskRows(shape), (std::vector<std::string>{"XXXX", "XXXX"}));
}

} // namespace
