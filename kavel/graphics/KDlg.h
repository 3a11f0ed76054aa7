// The library's own dialogs over host windows.
#pragma once
#include <cstdint>

// Releases the dialogs' state (cursor, timers, bitmaps, default font); 1.
uint32_t KDlgDestroy();
