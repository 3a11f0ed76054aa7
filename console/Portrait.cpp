// The portrait's transmission timer and last-event place.
#include "console/Portrait.h"

#include "draw/MapView.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"

#include <algorithm>

uint32_t TransmissionActive = 0;
uint16_t TransmissionUnitType = 0;
int32_t LastEventX = 0, LastEventY = 0;

namespace {

uint32_t gTalkEnd = 0;

} // namespace

void InitPortrait() {
    TransmissionActive = 0;
    TransmissionUnitType = 0;
    gTalkEnd = 0;
    LastEventX = ViewX;
    LastEventY = ViewY;
}

void SetLastEventPosition(int32_t x, int32_t y) {
    LastEventX = std::max(0, x - kMapViewWidth / 2);
    LastEventY = std::max(0, y - kMapViewHeight / 2);
}

void StartTransmission(int32_t x, uint32_t ms, uint16_t unitType, int32_t y, uint32_t now) {
    TransmissionActive = 1;
    TransmissionUnitType = unitType;
    gTalkEnd = now + ms;
    if (x != -1)
        SetLastEventPosition(x, y);
}

void EndTransmission() {
    if (!TransmissionActive)
        return;
    TransmissionActive = 0;
    if (!MultiplayerGame)
        ReleaseTriggerWait();
}

void UpdatePortrait(uint32_t now) {
    // Signed difference: the tick count wraps.
    if (TransmissionActive && int32_t(now - gTalkEnd) >= 0)
        EndTransmission();
}
