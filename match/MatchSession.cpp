// The match session's entry points for the mode loop.
#include "match/MatchSession.h"

#include "kavel/core/KMem.h"
#include "kavel/net/KNet.h"
#include "match/CommandExecutors.h"
#include "match/MatchEnd.h"
#include "match/NetHousekeeping.h"
#include "objects/CFlingy.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "pathing/PointSearch.h"
#include "pathing/Unstick.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

namespace {

// Owns the memory of the network string table, which the rest of the program reads through
// NetworkStringTable, and closes the network provider at exit.
void* gNetworkTable = nullptr;

} // namespace

void CloseNetProvider(uint8_t /*fatal*/) {
    // The game is left while the provider still exists; KNetDestroy then takes it away.
    LeaveNetGame(kLeaveReasonError);
    KNetDestroy();
    ResetPlayerIds();
}

void LoadNetworkStrings() {
    // Registering before the load is harmless if the load fails, since the callback accepts a null
    // table.
    RegisterExitCallback(FreeNetworkStrings);
    uint32_t size = 0;
    gNetworkTable = LoadWholeFile(&size, 0, "rez\\network.tbl", nullptr, false, "MatchSession", __LINE__);
    if (!IsValidStringTable(gNetworkTable, size))
        FatalError("The string table %s is damaged.", "rez\\network.tbl");
    NetworkStringTable = gNetworkTable;
}

void FreeNetworkStrings(uint8_t /*fatal*/) {
    // Compared before the free, so a table that someone else has put in stays in use and no
    // pointer to freed memory remains.
    if (NetworkStringTable == gNetworkTable)
        NetworkStringTable = nullptr;
    if (gNetworkTable)
        KMEM_FREE(gNetworkTable);
    gNetworkTable = nullptr;
}
