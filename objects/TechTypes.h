// The tech table "arr\\techdata.dat": eight columns of one entry per tech
// (44 techs), at once the memory layout and the file format: the mineral
// and gas prices, the research time, the energy a use costs (whole
// points), the label and icon, and where the tech's research and use
// requirement lists begin (the requirement code rebuilds its own indexes
// from its tables at a match start).
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

template <typename T>
using TechColumn = std::array<T, kTechTypeCount>;

extern TechColumn<uint16_t> TechMineralCost;
extern TechColumn<uint16_t> TechGasCost;
extern TechColumn<uint16_t> TechResearchTime; // frames
extern TechColumn<uint16_t> TechEnergyCost;   // whole points
extern TechColumn<uint16_t> TechLabel;
extern TechColumn<uint16_t> TechIcon;
extern TechColumn<uint16_t> TechResearchRequirementIndex;
extern TechColumn<uint16_t> TechUseRequirementIndex;

// Loads the table (a file of another size is fatal in the loader).
void LoadTechTypes();
