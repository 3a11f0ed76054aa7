// The Kril briefing room (glue screen 8).
#include "glue/gluRdyRooms.h"

// Binds this room's data to its runner and handler; the final true selects the handler table in
// which control 1 gets FlcPassiveProc, where the other two rooms leave that entry null.
const BriefingRoomVariant BriefingRoomKril = {
    8,
    "rez\\glurdyr.bin",
    10,
    {"glue\\ReadyR\\RFrame1.pcx", "glue\\ReadyR\\RFrame2.pcx", "glue\\ReadyR\\RFrame3.pcx",
     "glue\\ReadyR\\RFrame4.pcx"},
    {"glue\\ReadyR\\RFrameH1.pcx", "glue\\ReadyR\\RFrameH2.pcx", "glue\\ReadyR\\RFrameH3.pcx",
     "glue\\ReadyR\\RFrameH4.pcx"},
    true,
};

void RunBriefingRoomR() {
    RunBriefingRoom(BriefingRoomKril, BriefingRoomProcR);
}

uint32_t BriefingRoomProcR(_CTRL* dialog, _EVENT* event) {
    return BriefingRoomProc(BriefingRoomKril, dialog, event);
}
