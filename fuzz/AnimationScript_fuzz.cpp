// Runs arbitrary bytes as the animation-script file: images and sprites are
// made from it, switched through their animations, run frame by frame (also
// as dry runs) and their effects updated. Whatever the bytes, the
// interpreter must neither read outside the file nor crash nor hang.
// FUZZ_SECONDS=20
#include "objects/AnimationScripts.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/ImageGraphics.h"
#include "state/GameRandom.h"
#include "state/Terrain.h"
#include "tools/GrpWriter.h"

#include <array>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 4;
// A script that makes images whose scripts make images fills the whole
// pools, and every image runs up to the opcode limit each frame: the run
// gets a small part of each pool, enough for every way images and sprites
// are made, so that an input costs little.
constexpr uint32_t kFreeImages = 48;
constexpr uint32_t kFreeSprites = 12;

void KeepOnlyAFewFree() {
    for (uint32_t i = kFreeImages; i < kImagePoolSize; ++i)
        AllocImage();
    for (uint32_t i = kFreeSprites; i < kSpritePoolSize && SpriteFreeList.head; ++i)
        SpriteFreeList.Unlink(SpriteFreeList.head);
}

// The image and sprite pools as every run starts with them, set up once
// (all 5,000 images and 2,500 sprites cleared and listed, then all but a few
// taken) and copied back before each run: setting them up anew cost more
// than running the scripts. The set-up runs with no script operations, so
// its result does not depend on the input.
struct Pools {
    std::array<CImage, kImagePoolSize> images;
    std::array<CImage, kCircleImageCount> circles;
    std::array<CImage, kHealthBarImageCount> healthBars;
    std::array<CImage, kPlacementImageCount> previews;
    std::array<CImage, kPlacementImageCount> outlines;
    ObjectList<CImage> freeImages, circleList, healthBarList, previewList, outlineList;
    std::array<CSprite, kSpritePoolSize> sprites;
    ObjectList<CSprite> freeSprites;
    std::array<ObjectList<CSprite>, kSpriteRowCount> rows;

    void Keep() {
        images = ImageTable;
        circles = CircleImages;
        healthBars = HealthBarImages;
        previews = PlacementPreviewImages;
        outlines = PlacementOutlineImages;
        freeImages = ImageFreeList;
        circleList = CircleImageList;
        healthBarList = HealthBarImageList;
        previewList = PlacementPreviewList;
        outlineList = PlacementOutlineList;
        sprites = SpriteTable;
        freeSprites = SpriteFreeList;
        rows = SpriteRows;
    }

    void PutBack() const {
        ImageTable = images;
        CircleImages = circles;
        HealthBarImages = healthBars;
        PlacementPreviewImages = previews;
        PlacementOutlineImages = outlines;
        ImageFreeList = freeImages;
        CircleImageList = circleList;
        HealthBarImageList = healthBarList;
        PlacementPreviewList = previewList;
        PlacementOutlineList = outlineList;
        SpriteTable = sprites;
        SpriteFreeList = freeSprites;
        SpriteRows = rows;
    }
};

Pools gStartPools;

void SetUpPools() {
    SetImageScriptOps(ImageScriptOps{});
    InitImages();
    ResetSpritePool();
    KeepOnlyAFewFree();
    gStartPools.Keep();
}

// Every image type shows one 8 x 8 frame set of 17 frames and runs script 0.
bool InstallGraphics() {
    std::vector<tools::GrpFrameSource> frames(17);
    for (tools::GrpFrameSource& f : frames) {
        f.width = 8;
        f.height = 8;
        f.pixels.assign(64, 7);
    }
    std::vector<uint8_t> grp;
    std::string error;
    if (!tools::WriteGrp(8, 8, frames, tools::GrpFormat::RunLength, grp, error))
        return false;
    for (uint32_t type = 0; type < kImageTypeCount; ++type) {
        if (!InstallImageGrp(uint16_t(type), grp))
            return false;
        ImageTypeTurns[type] = 1;
        ImageTypeFullAnimations[type] = 1;
    }
    if (!SetMapSize(64, 64))
        return false;
    SetUpPools();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = InstallGraphics();
    if (!ready)
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    IscriptFile = file.data();
    IscriptFileSize = uint32_t(file.size());
    uint16_t header = 0;
    // A file without script 0 is refused at start-up (fatal), before any image runs.
    if (!FindScriptHeader(0, header)) {
        IscriptFile = nullptr;
        return 0;
    }
    gStartPools.PutBack();
    InstallImageScripts();
    ResetGameRandom(uint32_t(size));
    SetGameRandomEnabled(1);
    CUnit& unit = UnitTable[0];
    unit = CUnit{};
    IscriptUnit = &unit;
    IscriptObject = &unit;
    InitThingies();
    InitFreeFlingy();
    // The unit has no sprite of its own: turning it would turn every image
    // of a sprite that a script grew to thousands, per opcode.
    CSprite* sprite = CreateSprite(100, 300, 300, 0);
    for (uint32_t frame = 0; frame < kFrames && sprite && sprite->firstImage; ++frame) {
        SpriteRunAnimation(*sprite, uint8_t(frame * 3), true);
        if (!sprite->firstImage)
            break;
        IscriptState scratch{sprite->firstImage->scriptHeader, 0, 0, 0, 0};
        int32_t speed = 0;
        if (IscriptBeginAnimation(ScratchScriptState(scratch), 11))
            IscriptRun(*sprite->firstImage, ScratchScriptState(scratch), true, &speed);
        UpdateSprite(*sprite);
        UpdateThingies();
        UpdateFlingies();
    }
    if (sprite && sprite->firstImage && FindScriptHeader(193, header))
        SwitchToDrawFunction12(*sprite->firstImage);
    ShowOrderMarker(40, 40);
    UpdateThingies();
    IscriptUnit = nullptr;
    IscriptObject = nullptr;
    SetGameRandomEnabled(0);
    IscriptFile = nullptr;
    IscriptFileSize = 0;
    return 0;
}
