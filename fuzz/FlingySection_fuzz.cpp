// Feeds arbitrary bytes to the saved section of the free flingy as a saved
// game would, then moves whatever was accepted for a while: loading must
// refuse or take any input, and the motion rules must stay defined for any
// values a record holds.
// FUZZ_SECONDS=20
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/SpriteLink.h"
#include "state/Terrain.h"

#include <cstring>
#include <vector>

namespace {

CSprite gSprite;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;
};

bool Read(void* context, void* out, uint32_t size) {
    Input& in = *static_cast<Input*>(context);
    if (in.size - in.position < size)
        return false;
    std::memcpy(out, in.data + in.position, size);
    in.position += size;
    return true;
}

void InstallSprites() {
    SpriteOps ops;
    ops.fromIndex = [](uint32_t) { return &gSprite; };
    ops.position = [](const CSprite* s) { return SpritePoint{s->x, s->y}; };
    ops.move = [](CSprite* s, int16_t x, int16_t y) {
        s->x = x;
        s->y = y;
    };
    SetSpriteOps(ops);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InstallSprites();
        return SetMapSize(256, 256);
    }();
    (void)ready;
    InitFreeFlingy();
    Input input{data, size, 0};
    LoadSource source;
    source.context = &input;
    source.read = Read;
    source.readCompressedBlock = Read;
    if (!LoadFlingies(source))
        return 0;
    CFlingy& flingy = FreeFlingyRecord();
    CFlingy other = flingy;
    for (int frame = 0; frame < 64; ++frame) {
        ComputeMovementStep(flingy);
        CommitFlingyStep(flingy);
        if (frame == 20)
            HaltFlingy(flingy);
        if (frame == 40)
            MoveToIntercept(other, flingy);
    }
    return 0;
}
