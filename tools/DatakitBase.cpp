// The install's base: the data version file the start-up checks.
#include "tools/Datakit.h"

namespace tools {

bool DatakitAddBase(DatakitInstall& install, std::string& /*error*/) {
    install.AddArchiveText("rez\\DataVersion.txt", "17\r\n");
    return true;
}

} // namespace tools
