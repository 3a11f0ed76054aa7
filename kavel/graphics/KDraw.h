// The library's display: the frame window, the host display (in place of a
// DirectDraw object), up to four surfaces, the display palette and a GDI
// palette, together the display objects. The module builds them itself
// (KDrawCreateFrame) or adopts an application's (KDrawSetObjects); every
// later access to the screen goes through it: locks, unlocks that copy a
// redirected lock to the screen, palette updates, flips, clears, screen
// captures and message boxes over the display.
//
// Surfaces by index: 0 the primary (visible) surface, 1 the back buffer of a
// flip chain, 2 a system-memory composition buffer, 3 a system-memory copy of
// the primary used when the primary cannot be locked. Functions return 1 on
// success and 0 on failure; bad arguments set last error 87.
#pragma once
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KPalette.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>

// The object values of the host: the open host display and its palette.
// Adopting 0 in their place detaches the module from them.
enum : uint32_t {
    KDRAW_HOST_DISPLAY = 1,
    KDRAW_HOST_PALETTE = 1,
};

// Builds the whole display: window class (KMsgWindowProc when no procedure
// is given), frame window (windowed or full screen after the "Window Mode"
// switch), display mode, surfaces 0 (1: alone; 2: with back buffer 1; 3: with
// composition buffer 2), surface 3 when the primary cannot be locked, and the
// palette. 87 for a count outside 1 to 3, a null or empty class name, a null
// title or a null instance.
uint32_t KDrawCreateFrame(void* instance, const char* className, const char* title,
                          host::WindowProc procedure, uint32_t surfaceCount, int32_t width, int32_t height,
                          uint32_t bitsPerPixel);
// Adopts an application's objects (any may be 0); they stay the
// application's. All zeros detach. Always 1.
uint32_t KDrawSetObjects(host::WindowHandle window, uint32_t display, host::SurfaceId surface0,
                         host::SurfaceId surface1, host::SurfaceId surface2, host::SurfaceId surface3,
                         uint32_t palette, uint32_t gdiPalette);
// Writes the given out values; returns whether a display is attached.
uint32_t KDrawGetObjects(uint32_t* display, host::SurfaceId* surface0, host::SurfaceId* surface1,
                         host::SurfaceId* surface2, host::SurfaceId* surface3, uint32_t* palette,
                         uint32_t* gdiPalette);
// Releases the display (what the module created itself) and forgets every
// object; the AND of the dialog, drawing-object and video shutdowns.
uint32_t KDrawDestroy();

// Locks the surface (the whole one for a null rectangle); a lost surface is
// restored and locked again, a busy one retried. When the primary cannot be
// locked and surface 3 exists, the lock goes to surface 3 and the matching
// unlock copies the locked rectangle to the screen. A rectangle outside the
// display gives 87.
uint32_t KDrawLockSurface(int32_t index, const RECT* rect, uint8_t** pixels, int32_t* pitch, uint32_t flags);
// Unlocks; for a redirected lock copies the count rectangles (or, for a
// count of 0 or no array, the rectangle of the lock) to the primary.
uint32_t KDrawUnlockSurface(int32_t index, void* pixels, uint32_t count, const RECT* rects);
// Fills the surface with palette index 0; 1 even when it cannot be locked.
uint32_t KDrawClearSurface(int32_t index);

// Stores the entries from `first` on and shows them (only stores them while
// the frame window is hidden or minimised). Without `all`, entries 0 and 255
// never change. 87 when first + count exceeds 256 or entries is null.
uint32_t KDrawUpdatePalette(uint32_t first, uint32_t count, const PALETTEENTRY* entries, uint32_t all);
// Shows the stored palette.
uint32_t KDrawRealizePalette();

uint32_t KDrawFlip();
// Makes the surface the system draws on the visible one (flag nonzero) or
// the other one; copy first copies the primary to the back buffer.
uint32_t KDrawSelectGdiSurface(uint32_t makeGdiVisible, uint32_t copy);
// Presents the composition buffer (surface 2) on the primary.
uint32_t KDrawUpdateScreen(const RECT* rect);
uint32_t KDrawWaitForVerticalBlank();

// The display mode when attached, else the desktop's; nonzero when at least
// one out argument was given.
uint32_t KDrawGetScreenSize(int32_t* width, int32_t* height, uint32_t* bitsPerPixel);
// 3 with surface 2, 2 with surface 1, else 1 (surface 3 does not count); 0
// without a primary. 87 for a null pointer.
uint32_t KDrawGetSurfaceCount(uint32_t* count);
host::WindowHandle KDrawGetFrameWindow(host::WindowHandle* window);
// Posts WM_CLOSE to the frame window; 0 without one.
uint32_t KDrawPostClose();

// A message box over the display, in the program folder's
// "SYSTEMPALETTE.pcx" colours when that picture is there; the display's
// palette comes back afterwards. Returns the answer.
int32_t KDrawMessageBox(const char* text, const char* caption, uint32_t type);
// Saves the screen as a picture file (format from the extension). Without a
// name one is made from the local time:
// "Screenshots\SCR_yyyymmdd_hhmmss.pcx" in the user folder. 0 unless an
// 8-bit display, its frame window and primary exist, or when saving fails.
uint32_t KDrawCaptureScreen(const char* fileName);
// The name the last capture was written under ("" before the first).
const char* KDrawGetCaptureName();
