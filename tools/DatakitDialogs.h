// The dialog skins and dialog resources of the synthetic install, for tests
// that draw with them.
#pragma once
#include "tools/GrpWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint32_t kDatakitSkinFrameCount = 150;

// The skins of the twelve menu palette sets, "glue\<set>\Dlg.grp".
const std::vector<std::string>& DatakitSkinNames();
// The frames of skin `set`: plain frames whose colours differ by set and
// frame, with transparent (0) corners.
std::vector<GrpFrameSource> DatakitSkinFrames(uint32_t set);
// The text description of "rez\gluMain.bin".
const char* DatakitMainMenuText();
// The text of "rez\controls.bin": an edit field, a scroll bar, a list box and a combo box.
const char* DatakitControlsDialogText();

// The glue strings with those of the screens past the main menu added.
std::vector<std::string> DatakitGlueStrings(std::vector<std::string> strings);
// The folders of the twelve menu palette sets, "glue\\<set>\\".
std::vector<std::string> DatakitPaletteSetFolders();
// A popup's picture as PCX: the framed panel of the install's dialogs.
std::vector<uint8_t> DatakitPanelPicture(uint32_t width, uint32_t height);
// A button picture as PCX: five faces of the install's buttons stacked top
// to bottom, each `faceHeight` tall (normal, pressed, focused, pressed and
// focused, disabled: the order the dialog layer takes them in).
std::vector<uint8_t> DatakitButtonStrip(uint32_t width, uint32_t faceHeight);

} // namespace tools
