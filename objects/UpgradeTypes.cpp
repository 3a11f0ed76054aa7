// Loading the upgrade table.
#include "objects/UpgradeTypes.h"

#include "shell/gamedata.h"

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

namespace {

template <typename T>
_DATCOLUMN Col(UpgradeColumn<T>& column) {
    return {column.data(), uint32_t(sizeof(T)), uint32_t(kUpgradeTypeCount)};
}

} // namespace

void LoadUpgradeTypes() {
    const _DATCOLUMN columns[] = {
        Col(UpgradeMineralBase),      Col(UpgradeMineralFactor), Col(UpgradeGasBase),
        Col(UpgradeGasFactor),        Col(UpgradeTimeBase),      Col(UpgradeTimeFactor),
        Col(UpgradeMaxLevelColumn),   Col(UpgradeLabel),         Col(UpgradeIcon),
        Col(UpgradeRequirementIndex), {nullptr, 0, 0},
    };
    LoadDatTable(columns, "arr\\upgrades.dat");
}
