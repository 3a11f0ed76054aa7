// The install's animation scripts, "scripts\\iscript.bin", written with the
// script assembler. Every image type of the install runs script 0: it idles
// in its first frame set and ends with its death animation. Script 193 is
// the short animation played before drawing function 12.
#include "tools/Datakit.h"
#include "tools/DatakitObjects.h"
#include "tools/IscriptAssembler.h"

#include <string>
#include <vector>

namespace tools {

namespace {

const char* const kInstallScripts = R"(
script 0 1              # every image type of the install
anim 0 Idle
anim 1 Death
Idle:
    playframe 0
IdleLoop:
    wait 1
    goto IdleLoop
Death:
    end

script 193 0            # played once before drawing function 12
anim 0 Fade
Fade:
    wait 1
    goto Fade
)";

} // namespace

bool DatakitAddScripts(DatakitInstall& install, std::string& error) {
    static_assert(kDatakitScriptId == 0, "the install's images name script 0");
    std::vector<uint8_t> bytes;
    if (!AssembleIscript(kInstallScripts, bytes, error))
        return false;
    install.AddArchiveFile("scripts\\iscript.bin", std::move(bytes));
    return true;
}

} // namespace tools
