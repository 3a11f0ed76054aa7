// The score screen's files: the replay-name dialog's picture in every
// palette set.
#include "tools/Datakit.h"
#include "tools/DatakitDialogs.h"

#include <string>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kReplayDialogSide = 368;

} // namespace

bool DatakitAddScoreScreen(DatakitInstall& install, std::string& /*error*/) {
    const std::vector<uint8_t> replayPanel = DatakitPanelPicture(kReplayDialogSide, kReplayDialogSide);
    for (const std::string& folder : DatakitPaletteSetFolders())
        install.AddArchiveFile(folder + "pReplay.pcx", replayPanel);
    return true;
}

} // namespace tools
