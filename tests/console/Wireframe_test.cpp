// Wireframe colourings: the rows a unit's hit points and shields pick, the
// strip colours they put into the remap entries, and the rows staying within
// their tables for values past the maximum.
#include "console/Wireframe.h"

#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "shell/gds/vidblit.h"
#include "tests/console/SavedTypeFields.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint16_t kType = 0;

class WireframeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A maximum of 100 hit points and 50 shields lets the cases give hit points as
        // percentages.
        saved.Set(100, 50, true);
        // Strip colour i becomes 100 + i, so a remap entry minus 100 tells which strip index was
        // put there.
        for (uint32_t i = 0; i < kWireframeColourCount; ++i)
            WireframeColours[i] = uint8_t(100 + i);
        unit.unitType = kType;
        unit.statusFlags = kUnitCompleted;
    }
    // The remap table is shared, so its wireframe entries go back to mapping onto themselves.
    void TearDown() override { ResetWireframeColours(); }
    // The strip indices now in the four part entries.
    static std::vector<uint32_t> Parts() {
        std::vector<uint32_t> out;
        for (uint32_t p = 0; p < 4; ++p)
            out.push_back(ColourRemapTable[kWireframePartFirst + p] - 100u);
        return out;
    }
    CUnit unit;
    consoletest::SavedTypeFields saved{kType};
};

TEST_F(WireframeTest, HitPointsPickThePartAndHealthRows) {
    struct Case {
        int32_t hitPoints; // whole points of 100
        uint32_t partRow, healthRow;
    };
    // The rows fit the share of the maximum scaled to 9 and to 5 and rounded down: 55 of 100 gives
    // 4.95 and 2.75, so rows 4 and 2. Only full health reaches 9 and 5.
    constexpr Case kCases[] = {{100, 9, 5},
                               {1, 0, 0},
                               {55, 4, 2},
                               {99, 8, 4},
                               {0, 0, 0},
                               // past the maximum: the top rows, not rows past the tables
                               {150, 9, 5},
                               {60000, 9, 5}};
    for (const Case& c : kCases) {
        unit.hitPoints = c.hitPoints * 256;
        EXPECT_EQ(WireframePartRow(&unit), c.partRow) << c.hitPoints;
        EXPECT_EQ(WireframeHealthRow(&unit), c.healthRow) << c.hitPoints;
    }
}

TEST_F(WireframeTest, AnUnhurtUnitShowsColourOneOnEveryPart) {
    unit.hitPoints = 100 * 256;
    // Any pattern would do here: with the same colour on all four parts, rearranging them changes
    // nothing.
    unit.randomByte = 0x5A;
    SetWireframeColours(&unit);
    EXPECT_EQ(Parts(), (std::vector<uint32_t>{1, 1, 1, 1}));
    const uint32_t health[] = {0, 1, 18, 10};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(ColourRemapTable[kWireframeHealthFirst + i], 100 + health[i]);
    // After the reset each part entry holds its own index again, so drawing no longer recolours
    // those pixels.
    ResetWireframeColours();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(ColourRemapTable[kWireframePartFirst + i], kWireframePartFirst + i);
}

TEST_F(WireframeTest, ThePatternBytePlacesTheDamageOnFixedParts) {
    unit.hitPoints = 55 * 256; // row 4: 10 0 0 1 in variant 0
    std::vector<std::vector<uint32_t>> seen;
    // The byte only rearranges the row's four colours. Each pattern must therefore give 0, 0, 1,
    // 10 once sorted, whatever part each colour falls on.
    for (const uint8_t pattern : {0x00, 0x02, 0xE4, 0x7E}) {
        unit.randomByte = pattern;
        SetPartColours(&unit);
        std::vector<uint32_t> parts = Parts();
        // A second call with the same unit must repeat the result; parts chosen afresh at each
        // call would make the damage jump about between redraws.
        SetPartColours(&unit);
        EXPECT_EQ(Parts(), parts) << "the same unit, the same parts";
        std::vector<uint32_t> sorted = parts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 0, 1, 10})) << int(pattern);
        seen.push_back(parts);
    }
    // Only 0x00 and 0xE4 are compared, since two patterns may well give the same arrangement.
    EXPECT_NE(seen[0], seen[2]) << "different patterns, different parts";
}

TEST_F(WireframeTest, ShieldsShowTheirStepOrTheNeutralColour) {
    struct Case {
        uint8_t hasShields;
        int32_t shields; // whole points of 50
        uint32_t first, second;
    };
    // Full shields give colours 3 and 4, half gives 7 and 8, and none gives the neutral 2 and 2. A
    // type without shields is neutral even when the unit holds 50 points, and 500 of 50 is held to
    // the full step.
    constexpr Case kCases[] = {
        {1, 50, 3, 4}, {1, 0, 2, 2}, {0, 50, 2, 2}, {1, 25, 7, 8}, {1, 500, 3, 4}}; // above the maximum: full
    for (const Case& c : kCases) {
        UnitTypeHasShields[kType] = c.hasShields;
        unit.shields = c.shields * 256;
        SetShieldColours(&unit);
        EXPECT_EQ(ColourRemapTable[kWireframeShieldFirst], 100 + c.first) << c.shields;
        EXPECT_EQ(ColourRemapTable[kWireframeShieldFirst + 1], 100 + c.second) << c.shields;
    }
}

} // namespace
