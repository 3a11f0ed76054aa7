// Loading the tech table.
#include "objects/TechTypes.h"

#include "shell/gamedata.h"

TechColumn<uint16_t> TechMineralCost;
TechColumn<uint16_t> TechGasCost;
TechColumn<uint16_t> TechResearchTime;
TechColumn<uint16_t> TechEnergyCost;
TechColumn<uint16_t> TechLabel;
TechColumn<uint16_t> TechIcon;
TechColumn<uint16_t> TechResearchRequirementIndex;
TechColumn<uint16_t> TechUseRequirementIndex;

namespace {

template <typename T>
_DATCOLUMN Col(TechColumn<T>& column) {
    return {column.data(), uint32_t(sizeof(T)), uint32_t(kTechTypeCount)};
}

} // namespace

void LoadTechTypes() {
    const _DATCOLUMN columns[] = {
        Col(TechMineralCost),
        Col(TechGasCost),
        Col(TechResearchTime),
        Col(TechEnergyCost),
        Col(TechLabel),
        Col(TechIcon),
        Col(TechResearchRequirementIndex),
        Col(TechUseRequirementIndex),
        {nullptr, 0, 0},
    };
    LoadDatTable(columns, "arr\\techdata.dat");
}
