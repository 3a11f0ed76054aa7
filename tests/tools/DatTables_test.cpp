/*
 * Checks the column layouts of the game's data tables and their passage between raw bytes and
 * named columns. A synthetic install supplies the files; each is read into a table and written out
 * again, and the two runs of bytes must match. That alone cannot tell whether a name reaches the
 * right column, so known values are then looked up by name. The last test covers what Write and
 * Read refuse.
 */
#include "tools/DatTables.h"

#include "tools/Datakit.h"

#include <gtest/gtest.h>

namespace {

// Holds the functions and not their results, so setting up this array calls none of them.
const DatLayout& (*const kLayouts[])() = {UnitsDatLayout,  OrdersDatLayout, WeaponsDatLayout,
                                          FlingyDatLayout, ImagesDatLayout, SpritesDatLayout};

TEST(DatTables, TheUnitAndOrderLayoutsHaveTheFileSizesTheGameReads) {
    EXPECT_EQ(UnitsDatLayout().columns.size(), 54u);
    EXPECT_EQ(DatLayoutBytes(UnitsDatLayout()), 19876u);
    EXPECT_EQ(DatLayoutBytes(OrdersDatLayout()), 4158u);
    for (const auto layout : kLayouts) {
        for (const DatColumnLayout& column : layout().columns)
            EXPECT_TRUE(column.size == 1 || column.size == 2 || column.size == 4) << column.name;
    }
}

// Every table the synthetic install writes by name reads back by name to
// the values its writer put there, and writes again to the same bytes.
TEST(DatTables, TheInstallsTablesReadBackByNameAndWriteTheSameBytes) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    for (const auto layout : kLayouts) {
        const std::vector<uint8_t>* bytes = install.Find(std::string(layout().file));
        ASSERT_NE(bytes, nullptr) << layout().file;
        DatTable table(layout());
        ASSERT_TRUE(DatTable::Read(layout(), *bytes, table, error)) << error;
        std::vector<uint8_t> again;
        ASSERT_TRUE(table.Write(again, error)) << error;
        EXPECT_EQ(again, *bytes) << layout().file;
    }
    DatTable units(UnitsDatLayout());
    ASSERT_TRUE(DatTable::Read(UnitsDatLayout(), *install.Find("arr\\units.dat"), units, error));
    // Stored multiplied by 256: 1500 becomes 384000, too large for a column of one or two bytes.
    EXPECT_EQ(units["UnitTypeHitPoints"][106], 1500u * 256u);
    EXPECT_EQ(units["UnitTypeMineralCost"][106], 400u);
    EXPECT_EQ(units["UnitTypeSubunit"][5], 6u);
    EXPECT_EQ(units["UnitTypeSubunit"][0], 228u) << "no subunit";
    DatTable weapons(WeaponsDatLayout());
    ASSERT_TRUE(DatTable::Read(WeaponsDatLayout(), *install.Find("arr\\weapons.dat"), weapons, error));
    EXPECT_EQ(weapons["WeaponDamage"][11], 30u);
    EXPECT_EQ(weapons["WeaponOuterSplash"][11], 40u);
}

TEST(DatTables, AValueThatDoesNotFitNamesItsColumnAndAWrongSizeIsRefused) {
    DatTable table(FlingyDatLayout());
    // The table takes 256 without complaint; the range is checked by Write, and one byte ends at
    // 255.
    table["FlingyTurnRate"][3] = 256;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(table.Write(bytes, error));
    EXPECT_NE(error.find("FlingyTurnRate"), std::string::npos) << error;
    // Fill overwrites the 256 in row 3 too, so the same table can then be written.
    table.Fill("FlingyTurnRate", 255);
    ASSERT_TRUE(table.Write(bytes, error)) << error;
    bytes.pop_back();
    DatTable back(FlingyDatLayout());
    EXPECT_FALSE(DatTable::Read(FlingyDatLayout(), bytes, back, error));
    EXPECT_NE(error.find("flingy.dat"), std::string::npos) << error;
}

} // namespace
