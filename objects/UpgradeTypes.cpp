// Loading the upgrade table.
#include "objects/UpgradeTypes.h"

#include "shell/gamedata.h"

// Defines the upgrade price, level and display columns and fills them all in one read of the
// upgrade data file, straight into the global arrays.
UpgradeColumn<uint16_t> UpgradeMineralBase;
UpgradeColumn<uint16_t> UpgradeMineralFactor;
UpgradeColumn<uint16_t> UpgradeGasBase;
UpgradeColumn<uint16_t> UpgradeGasFactor;
UpgradeColumn<uint16_t> UpgradeTimeBase;
UpgradeColumn<uint16_t> UpgradeTimeFactor;
UpgradeColumn<uint8_t> UpgradeMaxLevelColumn;
UpgradeColumn<uint16_t> UpgradeLabel;
UpgradeColumn<uint16_t> UpgradeIcon;
UpgradeColumn<uint16_t> UpgradeRequirementIndex;

void LoadUpgradeTypes() {
    // Row order is file order and each row takes its size from its array, so rows and array types
    // must change together with the file. The null row marks the end.
    const _DATCOLUMN columns[] = {
        DatColumnOf(UpgradeMineralBase),
        DatColumnOf(UpgradeMineralFactor),
        DatColumnOf(UpgradeGasBase),
        DatColumnOf(UpgradeGasFactor),
        DatColumnOf(UpgradeTimeBase),
        DatColumnOf(UpgradeTimeFactor),
        DatColumnOf(UpgradeMaxLevelColumn),
        DatColumnOf(UpgradeLabel),
        DatColumnOf(UpgradeIcon),
        DatColumnOf(UpgradeRequirementIndex),
        {nullptr, 0, 0},
    };
    LoadDatTable(columns, "arr\\upgrades.dat");
}
