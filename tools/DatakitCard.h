// The console's files of the synthetic install, for tests that build a
// console from them.
#pragma once
#include "tools/GrpWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint32_t kDatakitIconCount = 390;

// The strings of "rez\\stat_txt.tbl", 1-based as the game reads them.
std::vector<std::string> DatakitStatTxtStrings();
// The text forms of "rez\\statbtn<letter>.bin" and "rez\\statres.bin".
std::string DatakitCardDialogText();
const char* DatakitResourcePanelText();
// The command card's button frames of a race (0 up, 1 pressed).
std::vector<GrpFrameSource> DatakitCardButtonFrames(uint32_t race);
// The 96 bytes of "unit\\cmdbtns\\ticon.pcx": three rows of 16 colours.
std::vector<uint8_t> DatakitIconRemaps();

} // namespace tools
