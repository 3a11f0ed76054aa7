// The network library's dialog templates as a program's resources hold
// them: the provider choice dialog, with the texts of its player limit and
// description controls (each names its value before a colon).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

std::vector<uint8_t> SelectProviderTemplate(const std::string& playersText = "Players:",
                                            const std::string& descriptionText = "Description:");

} // namespace tools
