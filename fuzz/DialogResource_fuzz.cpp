// Feeds arbitrary bytes to the dialog resource reader: a resource it accepts
// must give a tree whose links, texts and videos lie in its own block, and
// every control must draw into a small canvas without reading or writing
// outside; a resource it refuses must leave nothing loaded.
// FUZZ_SECONDS=20
#include "kavel/core/KMem.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/skin.h"

#include <cstring>
#include <vector>

namespace {

int gPictures = 0;

// Any name makes a 3 x 2 picture.
void SmallPicture(const char* name, _GDSBITMAP* picture, PALETTEENTRY*) {
    uint8_t* bits = static_cast<uint8_t*>(KMEM_ALLOC(6, 0));
    std::memset(bits, uint8_t(std::strlen(name)), 6);
    *picture = {3, 2, bits};
    ++gPictures;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000)
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    gPictures = 0;
    _CTRL* dialog = DlgInitControls(file.data(), uint32_t(file.size()), SmallPicture, __FILE__, __LINE__);
    if (!dialog) {
        if (gPictures)
            __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> pixels(40 * 30);
    _GDSBITMAP canvas{40, 30, pixels.data()};
    DrawTarget = &canvas;
    DrawColour = 5;
    for (_CTRL* c = dialog; c; c = c == dialog ? dialog->dialog.children : c->next) {
        if (const char* text = CtrlDisplayText(c))
            DrawColour = uint8_t(std::strlen(text));
        for (const _CTRLVIDEO* v = c->type == uint16_t(CtrlType::Animated) ? c->animated.videos : nullptr; v;
             v = v->next)
            if (v->fileName)
                DrawColour = uint8_t(std::strlen(v->fileName));
        c->draw(c, 0, 0, GdsRect{0, 0, 39, 29});
        DrawFrameRect(c->top, c->left, c->right - c->left + 1, c->bottom - c->top + 1);
    }
    DrawTarget = nullptr;
    DlgFreeControls(dialog);
    return 0;
}
