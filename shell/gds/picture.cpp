// The picture loader handed to the dialog resources.
#include "shell/gds/picture.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include <cstdint>

void LoadPictureBitmap(const char* name, _GDSBITMAP* bitmap, PALETTEENTRY* palette) {
    void* pixels = nullptr;
    uint32_t width = 0, height = 0, bits = 0;
    if (!KBmpAllocLoadImage(name, palette, &pixels, &width, &height, &bits, 8, GameAlloc)) {
        const uint32_t error = KErrGetLastError();
        if (pixels)
            KMEM_FREE(pixels);
        // A picture of another depth leaves no error of its own.
        FileErrorDialog(error ? error : uint32_t(kGameDataBadLength), name);
    }
    // A bitmap's size is two 16-bit numbers.
    if (width > 0xFFFF || height > 0xFFFF) {
        KMEM_FREE(pixels);
        FileErrorDialog(kGameDataBadLength, name);
    }
    *bitmap = {uint16_t(width), uint16_t(height), static_cast<uint8_t*>(pixels)};
}
