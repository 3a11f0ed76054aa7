// The Orvani briefing room (glue screen 7).
#include "glue/gluRdyRooms.h"

// Pairs one data record with a runner and a handler that both bind it, since the shared modal code
// passes no variant along and the handler could not otherwise tell which room it serves.
const BriefingRoomVariant BriefingRoomOrvani = {
    7,
    "rez\\glurdyo.bin",
    11,
    {"glue\\ReadyO\\OFrame1.pcx", "glue\\ReadyO\\OFrame2.pcx", "glue\\ReadyO\\OFrame3.pcx",
     "glue\\ReadyO\\OFrame4.pcx"},
    {"glue\\ReadyO\\OFrameH1.pcx", "glue\\ReadyO\\OFrameH2.pcx", "glue\\ReadyO\\OFrameH3.pcx",
     "glue\\ReadyO\\OFrameH4.pcx"},
    false,
};

void RunBriefingRoomO() {
    RunBriefingRoom(BriefingRoomOrvani, BriefingRoomProcO);
}

uint32_t BriefingRoomProcO(_CTRL* dialog, _EVENT* event) {
    return BriefingRoomProc(BriefingRoomOrvani, dialog, event);
}
