// Video playback onto the display.
#pragma once
#include <cstdint>

// Ends every open video and unloads the player; 1.
uint32_t KVidDestroy();
