// Drawing on 8-bit surfaces: the drawing target (a locked surface of the
// display's geometry) and rectangle fills. Colours with bit 24 set are
// palette indices in their low byte (0x1000000 is index 0).
#pragma once
#include <cstdint>

// Makes the display's geometry (KDrawGetScreenSize) with this pitch the
// target of later drawing; a pitch that is not positive gives 0 and 87.
uint32_t KGdiSetTargetSurface(int32_t pitch);
// Fills the rectangle (right and bottom exclusive), clipped to the target,
// in the buffer laid out as the target says. Without a target nothing is
// drawn and the colour is returned. A null buffer gives 0 and 87.
uint32_t KGdiRectangle(void* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t colour);
// Releases the module's objects and the target; 1.
uint32_t KGdiDestroy();
