// Video playback of ".smk" movies: opened through the file layer (so they
// play from archives), decoded by the host's movie decoder, and placed on the
// 8-bit display or in a caller's buffer: centred, doubled to twice the size
// with optional smoothing through a colour blend table, with the palette of
// each frame, frame pacing, looping, an end after the last frame, and the
// movie's sound through the sound device.
//
// Functions return 0 on failure; bad arguments set last error 87.
#pragma once
#include "host/HostFile.h"
#include "host/HostSound.h"
#include "kavel/graphics/KPalette.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>

struct VIDEOREC;
using HKVIDEO = VIDEOREC*;

// Flags of KVidPlayBegin.
enum : uint32_t {
    KVID_FILL_ROWS = 0x1,        // doubling vertically writes both rows of each source row
    KVID_SMOOTH = 0x2,           // doubling blends neighbouring pixels (and rows with KVID_FILL_ROWS)
    KVID_ALTERNATE_FIELDS = 0x4, // each frame writes the rows of one parity, in turn
    KVID_USER_QUALITY = 0x8,     // the bits 0x7 from the user's video mode
    KVID_CENTRED = 0x100,        // effective only: not doubled, centred horizontally
    KVID_DOUBLE = 0x200,         // twice the size where the display has room
    KVID_USER_DOUBLE = 0x800,    // the bits 0x300 from the user's video mode
    KVID_FROM_HANDLE = 0x10000,  // the movie is an open host file handle
    KVID_PRELOAD = 0x20000,      // read the whole movie at open
    KVID_LOOP = 0x40000,         // after the last frame go on with the first
    KVID_CENTRE_VERTICALLY = 0x80000,
    KVID_KEEP_PALETTE = 0x100000,  // no palette updates; blends from the system palette
    KVID_CLEAR_DISPLAY = 0x200000, // clear at open and at palette changes
    KVID_HALF_PALETTES = 0x800000, // the palette is used as two halves of 128
    KVID_NO_SOUND = 0x1000000,
    KVID_TO_DISPLAY = 0x10000000, // effective only: the destination is the display
    KVID_TO_BUFFER = 0x20000000,  // the destination is the caller's buffer
};

// The palette entries a video may change (size must be 12).
struct KVIDPALETTERANGE {
    uint32_t size;
    uint32_t first;
    uint32_t count;
};

// A caller's buffer: its row length and rows.
struct KVIDSIZE {
    int32_t width;
    int32_t height;
};

// Ends every open video (each reported as a leaked HKVIDEO); 1.
uint32_t KVidDestroy();
// Outs set to 0 (bits to 8) first, then the movie's width and height; nonzero
// when at least one out was given; 0 for a video that is not open.
uint32_t KVidGetSize(HKVIDEO video, uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel);
// Readies the player; the device (or null) plays movie sound. 1.
uint32_t KVidInitialize(host::SoundDevice* device);
// Opens a movie by name (archives first, then the disk) and readies its
// first frame for the destination: the display, or with KVID_TO_BUFFER the
// caller's buffer of the given size. 1 and the handle; 0 when the movie
// cannot be opened or decoded.
uint32_t KVidPlayBegin(const char* name, uint8_t* buffer, const RECT* rect, const KVIDSIZE* size,
                       const KVIDPALETTERANGE* range, uint32_t flags, HKVIDEO* video);
// The same for an open host file handle (KVID_FROM_HANDLE implied); the
// handle stays the caller's.
uint32_t KVidPlayBeginFromHandle(host::FileHandle handle, uint8_t* buffer, const RECT* rect,
                                 const KVIDSIZE* size, const KVIDPALETTERANGE* range, uint32_t flags,
                                 HKVIDEO* video);
// The same for movie bytes in memory (copied at open).
uint32_t KVidPlayBeginFromMemory(const void* bytes, uint32_t count, uint8_t* buffer, const RECT* rect,
                                 const KVIDSIZE* size, const KVIDPALETTERANGE* range, uint32_t flags,
                                 HKVIDEO* video);
// Advances every open video; 1 when any of them goes on.
uint32_t KVidPlayContinue();
// Shows the next frame when it is due (at once with `force`); `shown` says
// whether one was shown. 1 while the video goes on; 0 when it ended (and was
// closed) or is not open.
uint32_t KVidPlayContinueSingle(HKVIDEO video, uint32_t force, uint32_t* shown);
// Closes the video; 0 for one that is not open.
uint32_t KVidPlayEnd(HKVIDEO video);
// Volume and pan from -10000 to 10000 (0 normal, centred) for track 1 to 7,
// any other track number for all; 0 for a video that is not open.
uint32_t KVidSetVolume(HKVIDEO video, int32_t volume, int32_t pan, uint32_t track);

// For tests: the kit-scale volume and pan (0 to 65536, 32768 normal and
// centred) last set for a track (1 to 7), the effective flags, the vertical
// offset, and the blend table (65,536 bytes, null before one was built).
uint32_t KVidGetTrackVolume(HKVIDEO video, uint32_t track, uint32_t* volume, uint32_t* pan);
uint32_t KVidGetEffectiveFlags(HKVIDEO video);
int32_t KVidGetVerticalOffset(HKVIDEO video);
const uint8_t* KVidGetBlendTable(HKVIDEO video);
// Builds the blend table of the palette entries first to last into `table`
// (65,536 bytes: the entry closest to the mean colour of every pair).
void KVidBuildBlendTable(const PALETTEENTRY* palette, uint32_t first, uint32_t last, uint8_t* table);
