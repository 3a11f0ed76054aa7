// The match session's entry points for the mode loop.
#include "match/MatchSession.h"

#include "ai/AiFrame.h"
#include "kavel/core/KMem.h"
#include "kavel/net/KNet.h"
#include "match/CommandExecutors.h"
#include "match/MatchHooks.h"
#include "objects/CFlingy.h"
#include "objects/MatchShared.h"
#include "orders/MoveTargets.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"

#include <string>

namespace {

void* gNetworkTable = nullptr;

} // namespace

bool StartMatch() {
    InstallUnitUpdate();
    InstallMoveTargets();
    InstallCommandExecutors();
    // The tile refresh hides every tile again before the units apply their
    // sight, so that tiles nobody sees any longer fall back under the fog.
    Hooks.clearVisibilityBits = ClearVisibilityBits;
    Hooks.updateFlingies = UpdateFlingies;
    // The computer players: their script images, frame counters and melee scripts.
    std::string aiError;
    if (!StartAiForMatch(false, ExpansionInstalled != 0, aiError))
        FatalError("%s", aiError.c_str());
    return false;
}

void EndMatch(uint16_t /*nextMode*/) {}

void CloseNetProvider(uint8_t /*fatal*/) {
    KNetDestroy();
}

void LoadNetworkStrings() {
    RegisterExitCallback(FreeNetworkStrings);
    uint32_t size = 0;
    gNetworkTable = LoadWholeFile(&size, 0, "rez\\network.tbl", nullptr, false, "MatchSession", __LINE__);
    if (!IsValidStringTable(gNetworkTable, size))
        FatalError("The string table %s is damaged.", "rez\\network.tbl");
    NetworkStringTable = gNetworkTable;
}

void FreeNetworkStrings(uint8_t /*fatal*/) {
    if (NetworkStringTable == gNetworkTable)
        NetworkStringTable = nullptr;
    if (gNetworkTable)
        KMEM_FREE(gNetworkTable);
    gNetworkTable = nullptr;
}
