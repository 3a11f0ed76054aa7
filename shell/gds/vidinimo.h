// The video mode start-up: after the main window exists the game allocates
// its 640x480 screen bitmap, opens the display at 640x480 in 8 bits (or at
// the screen's own size when that mode is refused), creates the palette and
// the surfaces itself and hands them to the library's drawing surface, which
// presents the screen from then on. The same step loads the sound tables and
// starts sound unless the command line said "nosound". The reverse steps run
// from the exit list and from the fatal-error paths.
#pragma once
#include "host/HostVideo.h"
#include "kavel/graphics/KPalette.h"

#include <cstdint>

constexpr uint32_t kSoundTableCount = 1144;

// The sound tables, five columns per sound: the file name's index (turned
// into a text), priority, flags, portrait time (ms) and least volume
// (percent); the names' string table. The sound layer takes them at its start.
extern uint32_t SoundFileIndex[kSoundTableCount];
extern const char* SoundFileNames[kSoundTableCount];
extern uint8_t SoundPriority[kSoundTableCount];
extern uint8_t SoundFlags[kSoundTableCount];
extern int16_t SoundPortraitTime[kSoundTableCount];
extern uint8_t SoundMinVolume[kSoundTableCount];
extern void* SoundNameTable;

extern uint32_t VideoReady;
extern host::SurfaceId PrimarySurface;
extern host::SurfaceId BackSurface;
// The display mode that was set (640 x 480, or the screen's size).
extern int32_t DisplayWidth, DisplayHeight;

// What the video start asks of the layers above the shell; each may be null.
struct VideoStartHooks {
    // Reads "Gamma", "ColorCycle" and "UnitPortraits" (and registers their saving).
    void (*loadVideoOptions)();
    // The palette pictures load into (copied into PaletteTarget).
    const PALETTEENTRY* (*tilesetPalette)();
    // Starts sound for the window: false when there is none.
    bool (*soundInit)(host::WindowHandle window);
    void (*soundShutdown)();
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const VideoStartHooks& ShellVideoHooksInUse();
VideoStartHooks SetShellVideoHooks(const VideoStartHooks& hooks);

// Options, screen bitmap, display, palette, the sound tables and sound.
void InitVideoAndSound();
// The display part; a failure ends the program through ErrorDialog.
void VidInitDirectDraw();
// Lets the library go of the display and releases it; minimises the window.
// Safe to call more than once.
void VideoShutdown();
// Exit callbacks: the display and the screen bitmap's pixels; sound; the
// sound tables.
void VideoExit(uint8_t fatal);
void SoundExit(uint8_t fatal);
void FreeSoundTables(uint8_t fatal);

// Tests: forget the display state (after a VideoShutdown).
void ResetVideoStartForTesting();
