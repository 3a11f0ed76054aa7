// The map view's position.
#include "scenario/MapView.h"

int16_t ViewX = 0;
int16_t ViewY = 0;
