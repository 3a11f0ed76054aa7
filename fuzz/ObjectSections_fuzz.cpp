// Feeds arbitrary bytes to the image and sprite sections of a saved game, as
// the saved-game reader does (images first, then sprites). Whatever is
// accepted must be a consistent world: it is drawn, saved and loaded again
// to the same bytes, animated and freed sprite by sprite.
// FUZZ_SECONDS=20
#include "draw/SpriteDraw.h"
#include "fuzz/ObjectSectionsFuzz.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "shell/gds/image.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads the input through read callbacks into the global image and sprite pools, draws the result,
// then saves, reloads and saves again, aborting if the two saves differ. Finally it moves, turns,
// updates and frees each sprite in use. This struct is the cursor behind the read callback; a
// vector takes its place when saving. The pools outlive a run, so they are reset before each load.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;
};

bool Read(void* context, void* out, uint32_t size) {
    Input& in = *static_cast<Input*>(context);
    // The position never passes the size, so the subtraction cannot wrap, whereas adding size to
    // the position could.
    if (size == 0 || in.size - in.position < size)
        return false;
    std::memcpy(out, in.data + in.position, size);
    in.position += size;
    return true;
}

bool Write(void* context, const void* data, uint32_t size) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return true;
}

// Writes in the order LoadBoth reads, images before sprites. Both callbacks store plain bytes, so
// "compressed" blocks are not compressed here.
std::vector<uint8_t> SaveBoth() {
    std::vector<uint8_t> out;
    SaveSink sink;
    sink.context = &out;
    sink.write = Write;
    sink.writeCompressedBlock = Write;
    if (!SaveImages(sink) || !SaveSprites(sink))
        std::abort();
    return out;
}

// Sprites are read only if the images were accepted. Bytes left over after both sections are
// ignored.
bool LoadBoth(const uint8_t* data, size_t size) {
    Input input{data, size, 0};
    LoadSource source;
    source.context = &input;
    source.read = Read;
    source.readCompressedBlock = Read;
    return LoadImages(source) && LoadSprites(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> screen(size_t(kScreenWidth) * kScreenHeight);
    // Runs once per process; the graphics, map size and screen set here serve every later run.
    static const bool ready = [] {
        InstallSpriteDrawing();
        SetMapSize(64, 64);
        InstallFuzzGraphics();
        InitScreenLayers();
        ScreenBitmap.bits = screen.data();
        DrawTarget = &ScreenBitmap;
        LocalVisionMask = 0xFF;
        return true;
    }();
    (void)ready;
    InitImages();
    ResetSpritePool();
    if (!LoadBoth(data, size))
        return 0;
    RefreshAllImageRects();
    // Marks every cell as changed, so that drawing is not skipped for clean ones.
    std::memset(DirtyCells, 1, sizeof DirtyCells);
    CollectVisibleSprites(0, kSpriteRowCount - 1);
    DrawSortedSprites();
    const std::vector<uint8_t> saved = SaveBoth();
    InitImages();
    ResetSpritePool();
    // Compared with the first save, not with the input, which may carry unread bytes at its end.
    if (!LoadBoth(saved.data(), saved.size()) || SaveBoth() != saved)
        std::abort();
    for (CSprite& sprite : SpriteTable) {
        if (sprite.firstImage) {
            // The casts wrap large sums: 32760 + 40 becomes -32736, so positions far outside the
            // map are tried too.
            MoveSprite(sprite, int16_t(sprite.x + 40), int16_t(sprite.y + 300));
            SetSpriteDirection(sprite, 77);
            UpdateSprite(sprite);
            // Tested again because the update may have left the sprite without images.
            if (sprite.firstImage)
                FreeSprite(&sprite);
        }
    }
    return 0;
}
