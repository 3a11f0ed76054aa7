// Feeds arbitrary bytes to the font check: every font it accepts must draw
// texts of every byte, in both wrapping modes and with the alignments, cut
// to a small target, without reading outside the input or writing outside
// the target.
// FUZZ_SECONDS=20
#include "kavel/core/KMem.h"
#include "shell/gds/font.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000 || size == 0)
        return 0;
    uint8_t* block = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(size), 0));
    std::memcpy(block, data, size);
    _FONT* font = FontFromFile(block, uint32_t(size));
    if (!font)
        return 0;
    std::vector<uint8_t> pixels(40 * 30);
    _GDSBITMAP target{40, 30, pixels.data()};
    DrawTarget = &target;
    FontSelect(font);
    std::vector<char> text(256);
    for (size_t i = 0; i < 255; ++i)
        text[i] = char(i + 1);
    for (uint8_t format : {uint8_t(0x11), uint8_t(0x02), uint8_t(0x24), uint8_t(0x48)}) {
        for (uint8_t wrap : {uint8_t(0), uint8_t(1)}) {
            WordWrap = wrap;
            TextFormat = format;
            TextClip = {2, 2, 37, 27};
            const char* rest = text.data();
            for (int page = 0; rest && page < 4; ++page)
                rest = FontDrawText(rest, 2, 2);
        }
    }
    FontSelect(nullptr);
    FontFree(font);
    DrawTarget = nullptr;
    WordWrap = 1;
    return 0;
}
