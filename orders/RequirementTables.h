// The built-in requirement tables (word programs of the requirement lists),
// generated from readable rules by the requirement compiler in tools/.
#pragma once
#include <cstdint>
#include <span>

std::span<const uint16_t> BuiltInUnitRequirements();
std::span<const uint16_t> BuiltInUpgradeRequirements();
std::span<const uint16_t> BuiltInTechResearchRequirements();
std::span<const uint16_t> BuiltInTechUseRequirements();
std::span<const uint16_t> BuiltInOrderRequirements();
