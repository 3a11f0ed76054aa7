// The online service's files of the synthetic install: the service resource
// file "rez\\gluGHRes.res" (the four message box templates and the strings
// of the browser box) and the service's pictures (the icon sheet, the rank
// digits, the box backgrounds and the button faces, the background of the
// service's own screens).
#pragma once
#include "tools/Datakit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The icon sheet: 3 columns of 24 rows of 28 x 14 cells; cell n is filled
// with index 10 + n inside a one-pixel frame of index 240.
constexpr uint32_t kServiceIconColumns = 3, kServiceIconRows = 24;
std::vector<uint8_t> ServiceIconSheetPixels();
// The rank digits: 20 strips of 5 x 7 (digits 0 to 9, then their shadows);
// index 0 is transparent.
constexpr uint32_t kServiceDigitWidth = 5, kServiceDigitHeight = 7;
std::vector<uint8_t> ServiceDigitSheetPixels();
// The colour of the warning boxes' backgrounds ("srpopup.pcx", "lrpopup.pcx").
constexpr uint8_t kServiceWarningIndex = 249;
// The bytes of "rez\\gluGHRes.res".
std::vector<uint8_t> ServiceResourceFile();

// The glue strings of the service's game details (136 to 142) and of its
// join refusals (147, 149, 150, 192).
void AddServiceGlueStrings(std::vector<std::string>& strings);

bool DatakitAddService(DatakitInstall& install, std::string& error);

} // namespace tools
