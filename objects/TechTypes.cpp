// Loading the tech table.
#include "objects/TechTypes.h"

#include "shell/gamedata.h"

// Gives the tech columns their storage and fills them all in one call; as static arrays they read
// zero until LoadTechTypes has run.
TechColumn<uint16_t> TechMineralCost;
TechColumn<uint16_t> TechGasCost;
TechColumn<uint16_t> TechResearchTime;
TechColumn<uint16_t> TechEnergyCost;
TechColumn<uint16_t> TechLabel;
TechColumn<uint16_t> TechIcon;
TechColumn<uint16_t> TechResearchRequirementIndex;
TechColumn<uint16_t> TechUseRequirementIndex;

void LoadTechTypes() {
    // The rows stand in the order of the file's columns, and the row with the null pointer ends
    // the list.
    const _DATCOLUMN columns[] = {
        DatColumnOf(TechMineralCost),
        DatColumnOf(TechGasCost),
        DatColumnOf(TechResearchTime),
        DatColumnOf(TechEnergyCost),
        DatColumnOf(TechLabel),
        DatColumnOf(TechIcon),
        DatColumnOf(TechResearchRequirementIndex),
        DatColumnOf(TechUseRequirementIndex),
        {nullptr, 0, 0},
    };
    LoadDatTable(columns, "arr\\techdata.dat");
}
