// The display device in place of DirectDraw: an 8-bit palette mode, a
// primary surface (with an optional back buffer for flips), system-memory
// surfaces, lock and unlock with pixel pointer and pitch, blits, a
// 256-entry palette, and the "surface lost" and "still drawing" answers.
//
// Two backends present the primary: SDL2, which opens a real window and
// turns SDL's input into window messages, and a headless one that keeps the
// presented picture in memory for tests to read back. KORVANTIS_VIDEO picks
// one ("sdl" or "headless"); without it SDL is used when a display is there.
#pragma once
#include "host/HostWindow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum : uint32_t {
    kVideoOk = 0,
    kVideoSurfaceLost = 0x887601C2,
    kVideoStillDrawing = 0x8876021C,
    kVideoNotLockable = 0x887600E1,
    kVideoNoSurface = 0x88760258,
    kVideoInvalidParams = 0x80070057,
};

using SurfaceId = uint32_t; // 0 is no surface

struct PaletteColor {
    uint8_t red, green, blue, flags;
};

// Opens the display for a window: the backend's window takes the given size
// (a windowed mode) or the desktop (full screen). Replaces an open display.
bool VideoOpen(WindowHandle window, int32_t width, int32_t height, uint32_t bitsPerPixel, bool fullscreen);
// Why the last VideoOpen failed, in words for the user (empty after a success).
std::string VideoOpenFailure();
void VideoClose();
bool VideoIsOpen();
std::string VideoBackendName();
// Asks the next VideoOpen for the backend's plain software path, without any
// accelerated renderer (the "ddemulate" command-line word). Off by default.
void VideoSetSoftwareOnly(bool softwareOnly);
bool VideoSoftwareOnly();
// The name of the renderer the open display draws with ("software" on the
// plain software path); empty when closed or when the backend has none.
std::string VideoRendererName();
void VideoGetDesktopMode(int32_t& width, int32_t& height, uint32_t& bitsPerPixel);
void VideoGetMode(int32_t& width, int32_t& height, uint32_t& bitsPerPixel);

// The primary surface of the mode's size; with a back buffer a flip swaps
// the two. At most one primary exists.
SurfaceId VideoCreatePrimary(bool withBackBuffer, SurfaceId* backBuffer);
SurfaceId VideoCreateSystemSurface(int32_t width, int32_t height);
void VideoReleaseSurface(SurfaceId surface);
bool VideoSurfaceExists(SurfaceId surface);
uint32_t VideoLock(SurfaceId surface, const Rect* rect, uint8_t** pixels, int32_t* pitch);
uint32_t VideoUnlock(SurfaceId surface);
uint32_t VideoRestore(SurfaceId surface);
uint32_t VideoFlip();
// Copies the source rectangle to the destination rectangle (same size);
// null rectangles mean whole surfaces.
uint32_t VideoBlt(SurfaceId destination, const Rect* destinationRect, SurfaceId source,
                  const Rect* sourceRect);
// The surface the system draws its own boxes on: the visible one.
SurfaceId VideoGetGdiSurface();

void VideoSetPalette(uint32_t first, uint32_t count, const PaletteColor* colors);
void VideoGetPalette(PaletteColor colors[256]);
// The screen's palette before the game changes it: the twenty system
// colours at both ends, black between.
void VideoGetSystemPalette(PaletteColor colors[256]);

// Shows the visible surface through the palette (done by unlock, blit and
// flip of the primary and by palette changes).
void VideoPresent();
// Pulls the backend's input into the window message queue.
void VideoPumpEvents();
void VideoSetTitle(WindowHandle window, const std::string& title);

// Test controls (any backend): the next `count` locks, flips or blits of
// the primary answer "surface lost" until restored, or "still drawing";
// the primary can be made unlockable, as some cards' primaries are.
void VideoInjectSurfaceLost(uint32_t count);
void VideoInjectStillDrawing(uint32_t count);
void VideoSetPrimaryLockable(bool lockable);
// Closes the display and forgets the backend, so that the next open
// chooses again from KORVANTIS_VIDEO (tests switch backends so).
void VideoResetBackend();
// The last presented picture and palette, and how many presents there were.
bool VideoReadPresented(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                        PaletteColor palette[256]);
uint32_t VideoPresentCount();
// The presented picture as the backend holds it, in red, green, blue bytes
// (SDL: read back from its renderer).
bool VideoReadBackendPixels(std::vector<uint8_t>& rgb, int32_t& width, int32_t& height);

} // namespace host
