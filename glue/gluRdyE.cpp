// The Elthari briefing room (glue screen 9).
#include "glue/gluRdyRooms.h"

// Holds the room's data and two wrappers; a dialog handler receives only the dialog and the event,
// so runner and handler must name the same variant here for pictures and controls to match.
const BriefingRoomVariant BriefingRoomElthari = {
    9,
    "rez\\glurdye.bin",
    12,
    {"glue\\ReadyE\\EFrame1.pcx", "glue\\ReadyE\\EFrame2.pcx", "glue\\ReadyE\\EFrame3.pcx",
     "glue\\ReadyE\\EFrame4.pcx"},
    {"glue\\ReadyE\\EFrameH1.pcx", "glue\\ReadyE\\EFrameH2.pcx", "glue\\ReadyE\\EFrameH3.pcx",
     "glue\\ReadyE\\EFrameH4.pcx"},
    false,
};

void RunBriefingRoomE() {
    RunBriefingRoom(BriefingRoomElthari, BriefingRoomProcE);
}

uint32_t BriefingRoomProcE(_CTRL* dialog, _EVENT* event) {
    return BriefingRoomProc(BriefingRoomElthari, dialog, event);
}
