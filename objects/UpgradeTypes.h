// The upgrade table "arr\\upgrades.dat": ten columns of one entry per
// upgrade (61 upgrades), at once the memory layout and the file format:
// the mineral, gas and time prices as a base and a factor per level
// already bought, the highest level, the label and icon, and where the
// upgrade's requirement list begins (the requirement code rebuilds its own
// index from its tables at a match start).
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

template <typename T>
using UpgradeColumn = std::array<T, kUpgradeTypeCount>;

extern UpgradeColumn<uint16_t> UpgradeMineralBase;
extern UpgradeColumn<uint16_t> UpgradeMineralFactor;
extern UpgradeColumn<uint16_t> UpgradeGasBase;
extern UpgradeColumn<uint16_t> UpgradeGasFactor;
extern UpgradeColumn<uint16_t> UpgradeTimeBase;   // frames
extern UpgradeColumn<uint16_t> UpgradeTimeFactor; // frames
extern UpgradeColumn<uint8_t> UpgradeMaxLevelColumn;
extern UpgradeColumn<uint16_t> UpgradeLabel;
extern UpgradeColumn<uint16_t> UpgradeIcon;
extern UpgradeColumn<uint16_t> UpgradeRequirementIndex;

// Loads the table (a file of another size is fatal in the loader).
void LoadUpgradeTypes();
