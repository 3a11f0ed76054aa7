// The match session's entry points for the mode loop.
#include "match/MatchSession.h"

#include "kavel/core/KMem.h"
#include "kavel/net/KNet.h"
#include "match/CommandExecutors.h"
#include "match/MatchHooks.h"
#include "objects/CFlingy.h"
#include "objects/MatchShared.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "pathing/PointSearch.h"
#include "pathing/Unstick.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

namespace {

void* gNetworkTable = nullptr;

} // namespace

bool StartMatch() {
    InstallUnitUpdate();
    InstallMoveTargets();
    InstallPointPathPlanner();
    InstallUnsticking();
    InstallNewUnitSpots();
    InitStartInfo();
    InstallCommandExecutors();
    // The tile refresh hides every tile again before the units apply their
    // sight, so that tiles nobody sees any longer fall back under the fog.
    Hooks.clearVisibilityBits = ClearVisibilityBits;
    Hooks.updateFlingies = UpdateFlingies;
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
