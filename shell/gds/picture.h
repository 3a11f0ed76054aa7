// Pictures of the game's data files as _GDSBITMAPs.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "shell/gds/image.h"

// Loads an 8-bit picture file (PCX, BMP or TGA) by name from the archive
// chain into a new block (GameAlloc) and fills `bitmap`; writes its palette
// when asked. Any failure is the fatal file-error dialog. The caller frees
// bitmap->bits with KMemFree.
void LoadPictureBitmap(const char* name, _GDSBITMAP* bitmap, PALETTEENTRY* palette);
