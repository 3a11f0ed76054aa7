// Image records, their pools and lists, the image type table, the image
// operations and the image section of saved games.
#include "objects/CImage.h"
#include "objects/SpriteCloak.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/graphics/KBmp.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/ImageGraphics.h"
#include "objects/UnitTypes.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstdio>
#include <vector>

// Keeps the records that draw sprites in five fixed pools, one general and four for circles,
// health bars and placement graphics, each with its own free list. A record is taken from its
// list, linked into a sprite's image list, filled from the type columns, given routines by its
// draw function and flip bit, and started on its script. Freeing dirties its screen area, unlinks
// it and puts it back on the list it came from. Scripts and display are reached through installed
// hooks. Only the general pool is saved, with pointers turned into indices or ids, and loading
// checks the whole section before any live record changes.
std::array<CImage, kImagePoolSize> ImageTable;
std::array<CImage, kCircleImageCount> CircleImages;
std::array<CImage, kHealthBarImageCount> HealthBarImages;
std::array<CImage, kPlacementImageCount> PlacementPreviewImages;
std::array<CImage, kPlacementImageCount> PlacementOutlineImages;
ObjectList<CImage> ImageFreeList;
ObjectList<CImage> CircleImageList;
ObjectList<CImage> HealthBarImageList;
ObjectList<CImage> PlacementPreviewList;
ObjectList<CImage> PlacementOutlineList;

ImageColumn<uint32_t> ImageTypeGrpFile;
ImageColumn<uint8_t> ImageTypeTurns;
ImageColumn<uint8_t> ImageTypeClickable;
ImageColumn<uint8_t> ImageTypeFullAnimations;
ImageColumn<uint8_t> ImageTypeDrawnIfCloaked;
ImageColumn<uint8_t> ImageTypeDrawFunction;
ImageColumn<uint8_t> ImageTypeRemap;
ImageColumn<uint32_t> ImageTypeScript;
ImageColumn<uint32_t> ImageTypeShieldOverlay;
std::array<ImageColumn<uint32_t>, kOverlayTableCount> ImageTypeOverlay;

std::array<RemapTableEntry, kRemapTableCount> RemapTableList;
std::array<uint8_t, 256> ShiftTable{};
CUnit* IscriptUnit = nullptr;

namespace {

constexpr const char* kImagesDat = "arr\\images.dat";
// The flags that make an image follow a facing. Bars and outlines have them cleared, so the
// direction setters leave their single frame alone.
constexpr uint16_t kDirectionFlags = kImageTurns | kImageFullAnimations | kImageClickable;
constexpr uint8_t kWarpFadeLevel = 48;
constexpr uint8_t kWarpFadeDelay = 2;
constexpr uint8_t kDrawShiftedFunction = 16;

ImageScriptOps gScript;

// Filled by the drawing floor (InstallDrawing) and by the drawing
// functions that plug in; an entry left empty draws nothing.
std::array<ImageDrawEntry, kDrawFunctionCount> gDrawTable{};
ImageDisplayHooks gDisplay;

// The one-frame headers the bar and outline records own.
std::array<FrameRef, kHealthBarImageCount> gBarFrames{};
std::array<ImageGrp, kHealthBarImageCount> gBarGrps{};
std::array<FrameRef, kPlacementImageCount> gOutlineFrames{};
std::array<ImageGrp, kPlacementImageCount> gOutlineGrps{};

template <typename T>
_DATCOLUMN Col(ImageColumn<T>& column) {
    return {column.data(), sizeof(T), kImageTypeCount};
}

// The routines are cached in the record, so this has to run again after a change to the draw
// function or the flip bit. The draw function is used as an index unchecked; callers make sure it
// is below kDrawFunctionCount.
void SelectRoutines(CImage& image) {
    const ImageDrawEntry& entry = gDrawTable[image.drawFunction];
    image.drawRoutine = (image.imageFlags & kImageFlipped) ? entry.flipped : entry.normal;
    // The update routines set simulation state (cloak bits, order signals),
    // so they come from the simulation's own table, never from the display.
    image.updateRoutine = SimulationImageUpdate(image.drawFunction);
}

void Redraw(CImage& image) {
    image.imageFlags |= kImageRedraw;
}

template <size_t N>
void BuildList(ObjectList<CImage>& list, std::array<CImage, N>& pool) {
    // The list is emptied before its records are reset, because a reset wipes the links the old
    // list runs through. Pointers still held to records of this pool then refer to blank, free
    // ones.
    list = ObjectList<CImage>{};
    for (CImage& image : pool) {
        image = CImage{};
        list.InsertAfterHead(&image);
    }
}

// Gives null when the pool is used up. The record is not reset, so whatever the caller does not
// set is left over from its previous use.
CImage* TakeFirst(ObjectList<CImage>& list) {
    CImage* image = list.head;
    if (!image)
        return nullptr;
    list.Unlink(image);
    return image;
}

// Unlinks a side-pool image from its sprite and returns it to its list.
void ReturnSideImage(ObjectList<CImage>& list, CImage* image) {
    // The area is dirtied while the record still has its sprite and rectangle. parentSprite is not
    // cleared here; code that treats a non-null parentSprite as "in use" has to clear it after
    // this returns.
    DirtyImageScreenArea(*image);
    if (image->parentSprite)
        UnlinkImage(*image->parentSprite, *image);
    list.InsertAfterHead(image);
}

// Ties the slot to its own frame header for good: slot n of the pool uses entry n of both header
// arrays. The size stays 0 by 0 until InitHealthBarImage fills it in for a sprite.
void InitHealthBarSlot(uint32_t slot, CImage& image) {
    gBarFrames[slot] = FrameRef{0, 0, 0, 0, nullptr};
    gBarGrps[slot] = ImageGrp{1, 0, 0, &gBarFrames[slot]};
    image.imageType = kHealthBarImageType;
    image.grp = &gBarGrps[slot];
    image.imageFlags &= uint16_t(~kDirectionFlags);
    image.frameSet = 0;
    image.frameIndex = 0;
    image.offsetX = 0;
    SetImageDrawFunction(image, kDrawHealthBar);
    BindImageScript(image, ImageTypeScript[kHealthBarImageType]);
}

// Sets the type and draw function once for the life of the pool. AddPlacementOutline relies on
// both still being there and does not set them again.
void InitOutlineSlot(uint32_t slot, CImage& image) {
    gOutlineFrames[slot] = FrameRef{0, 0, 0, 0, nullptr};
    gOutlineGrps[slot] = ImageGrp{1, 0, 0, &gOutlineFrames[slot]};
    image.imageType = kPlacementOutlineImageType;
    image.grp = &gOutlineGrps[slot];
    image.frameSet = 0;
    image.frameIndex = 0;
    image.imageFlags &= uint16_t(~kDirectionFlags);
    SetImageDrawFunction(image, kDrawOutline);
}

// The saved record's drawing parameter.
uint32_t DrawParamToSaved(const CImage& image) {
    // drawParam holds a unit pointer, a remap table pointer or a plain number, depending on the
    // draw function. Pointers mean nothing in a later run, so they go out as an id or index.
    // CommitLoadedImage has to treat the same cases in reverse.
    switch (image.drawFunction) {
        case kDrawHealthBar:
            return UnitToId(reinterpret_cast<const CUnit*>(image.drawParam));
        case kDrawRemapped:
            return FindRemapIndex(reinterpret_cast<const uint8_t*>(image.drawParam));
        default:
            return uint32_t(image.drawParam);
    }
}

// Returns the 1-based position in ImageGrpTable, 0 for null or a header that is not in the table.
// If several types share a graphic the first one is written, which leads back to the same pointer.
uint32_t GrpToSaved(const ImageGrp* grp) {
    if (!grp)
        return 0;
    const auto it = std::find(ImageGrpTable.begin(), ImageGrpTable.end(), grp);
    return it == ImageGrpTable.end() ? 0 : uint32_t(it - ImageGrpTable.begin()) + 1;
}

// The order and widths here are the saved format and have to match ReadImageRecord field by field.
// They add up to 64 bytes, the size kSavedImageBytes must give, since loading sizes its block from
// that constant.
void WriteImageRecord(KByteWriter& w, const CImage& image) {
    w.WriteU32(ImageIndex(image.prev));
    w.WriteU32(ImageIndex(image.next));
    w.WriteU16(image.imageType);
    w.WriteU8(image.drawFunction);
    w.WriteU8(image.directionFrame);
    w.WriteU16(image.imageFlags);
    w.WriteU8(uint8_t(image.offsetX));
    w.WriteU8(uint8_t(image.offsetY));
    w.WriteU16(image.scriptHeader);
    w.WriteU16(image.scriptPosition);
    w.WriteU16(image.returnPosition);
    w.WriteU8(image.animation);
    w.WriteU8(image.wait);
    w.WriteU16(image.frameSet);
    w.WriteU16(image.frameIndex);
    for (const int16_t v : {image.mapX, image.mapY, image.screenX, image.screenY, image.clipLeft,
                            image.clipTop, image.visibleWidth, image.visibleHeight})
        w.WriteU16(uint16_t(v));
    w.WriteU32(GrpToSaved(image.grp));
    w.WriteU32(DrawParamToSaved(image));
    // Routine addresses are not kept. The two zeros hold their places in the layout, and
    // SelectRoutines finds the routines again on load.
    w.WriteU32(0); // drawing routine
    w.WriteU32(0); // update routine
    w.WriteU32(SpriteIndex(image.parentSprite));
}

// A record as the section holds it, links still as indices.
struct SavedImage {
    CImage image;
    uint32_t prev = 0, next = 0, grp = 0, drawParam = 0, sprite = 0;
};

// Short input is not reported here; the caller checks r.Ok() after each record. The two offsets
// are read as raw bytes and then given their sign, so 0xF8 becomes -8.
void ReadImageRecord(KByteReader& r, SavedImage& s) {
    uint32_t routines[2] = {};
    uint8_t b[2] = {};
    // Same order as the list in WriteImageRecord; swapping two entries in one place alone would
    // exchange the fields on load.
    int16_t* const rect[] = {&s.image.mapX,         &s.image.mapY,         &s.image.screenX,
                             &s.image.screenY,      &s.image.clipLeft,     &s.image.clipTop,
                             &s.image.visibleWidth, &s.image.visibleHeight};
    r.ReadU32(s.prev);
    r.ReadU32(s.next);
    r.ReadU16(s.image.imageType);
    r.ReadU8(s.image.drawFunction);
    r.ReadU8(s.image.directionFrame);
    r.ReadU16(s.image.imageFlags);
    r.ReadU8(b[0]);
    r.ReadU8(b[1]);
    s.image.offsetX = int8_t(b[0]);
    s.image.offsetY = int8_t(b[1]);
    r.ReadU16(s.image.scriptHeader);
    r.ReadU16(s.image.scriptPosition);
    r.ReadU16(s.image.returnPosition);
    r.ReadU8(s.image.animation);
    r.ReadU8(s.image.wait);
    r.ReadU16(s.image.frameSet);
    r.ReadU16(s.image.frameIndex);
    for (int16_t* field : rect) {
        uint16_t v = 0;
        r.ReadU16(v);
        *field = int16_t(v);
    }
    r.ReadU32(s.grp);
    r.ReadU32(s.drawParam);
    r.ReadU32(routines[0]);
    r.ReadU32(routines[1]);
    r.ReadU32(s.sprite);
}

// True when a record's fields name things that exist.
bool SavedImageValid(const SavedImage& s) {
    // Both values later index tables without a further check: the type in the type columns, the
    // draw function in gDrawTable.
    if (s.image.imageType >= kImageTypeCount || s.image.drawFunction >= kDrawFunctionCount)
        return false;
    // Graphics are numbered from 1, so 0 is refused and kImageTypeCount itself is allowed. The
    // graphic must also be loaded at this moment, or the record would come back with a null grp
    // and count as free.
    if (s.grp == 0 || s.grp > kImageTypeCount || !ImageGrpTable[s.grp - 1])
        return false;
    // Links are 1-based with 0 for none, so the pool size is a legal value. SavedLinksValid
    // indexes with link - 1 and depends on this check having passed.
    if (s.prev > kImagePoolSize || s.next > kImagePoolSize || s.sprite > kSpritePoolSize)
        return false;
    // A remapped image's parameter is an index into RemapTableList and has to be in range. For the
    // other draw functions it is an id or a plain number and is not tested.
    return s.image.drawFunction != kDrawRemapped || s.drawParam < kRemapTableCount;
}

// Every link names a record of the section and is answered by the other
// side, and every list begins at a head: no ring, no shared tail.
bool SavedLinksValid(const std::vector<SavedImage*>& byIndex) {
    std::vector<uint8_t> seen(kImagePoolSize, 0);
    uint32_t used = 0;
    for (uint32_t i = 0; i < kImagePoolSize; ++i) {
        const SavedImage* s = byIndex[i];
        if (!s)
            continue;
        ++used;
        // Neighbours must name each other. Links are 1-based, so the record at index i is known to
        // its neighbours as i + 1.
        if (s->next && (!byIndex[s->next - 1] || byIndex[s->next - 1]->prev != i + 1))
            return false;
        if (s->prev && (!byIndex[s->prev - 1] || byIndex[s->prev - 1]->next != i + 1))
            return false;
    }
    // Mutual links alone would let a ring through. If records 5 and 6 name each other as both prev
    // and next, the first pass accepts them, but neither is a head, so no walk reaches them:
    // visited stays 0 while used is 2, and the section is refused.
    uint32_t visited = 0;
    for (uint32_t i = 0; i < kImagePoolSize; ++i) {
        if (!byIndex[i] || byIndex[i]->prev)
            continue;
        for (uint32_t at = i + 1; at; at = byIndex[at - 1]->next) {
            if (seen[at - 1] || ++visited > used)
                return false;
            seen[at - 1] = 1;
        }
    }
    return visited == used;
}

// Takes only data that passed SavedImageValid and SavedLinksValid. Links can be resolved before
// the neighbours are filled in because records live at fixed addresses in ImageTable. The graphics
// and remap tables have to be loaded already, since their pointers are copied here.
void CommitLoadedImage(uint32_t index, const SavedImage& s) {
    CImage& image = ImageTable[index];
    image = s.image;
    image.grp = ImageGrpTable[s.grp - 1];
    image.prev = ImageFromIndex(s.prev);
    image.next = ImageFromIndex(s.next);
    image.parentSprite = SpriteFromIndex(s.sprite);
    switch (image.drawFunction) {
        case kDrawHealthBar:
            image.drawParam = reinterpret_cast<uintptr_t>(IdToLiveUnit(uint16_t(s.drawParam)));
            break;
        case kDrawRemapped:
            image.drawParam = reinterpret_cast<uintptr_t>(RemapTableList[s.drawParam].table);
            break;
        default:
            image.drawParam = s.drawParam;
            break;
    }
    SelectRoutines(image);
}

} // namespace

void LoadImageTypes() {
    // The order is the order of the columns in the data file, and the null entry ends the list.
    // FirstBadImageTypeColumn reports positions in this array, so a column moved here changes its
    // numbers too.
    const _DATCOLUMN columns[] = {
        Col(ImageTypeGrpFile),        Col(ImageTypeTurns),          Col(ImageTypeClickable),
        Col(ImageTypeFullAnimations), Col(ImageTypeDrawnIfCloaked), Col(ImageTypeDrawFunction),
        Col(ImageTypeRemap),          Col(ImageTypeScript),         Col(ImageTypeShieldOverlay),
        Col(ImageTypeOverlay[0]),     Col(ImageTypeOverlay[1]),     Col(ImageTypeOverlay[2]),
        Col(ImageTypeOverlay[3]),     Col(ImageTypeOverlay[4]),     {nullptr, 0, 0},
    };
    LoadDatTable(columns, kImagesDat);
    if (FirstBadImageTypeColumn() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kImagesDat);
}

// Checks the two columns whose values index other tables: position 5 for gDrawTable and position 6
// for RemapTableList. Returns -1 when every value in both is in range.
int32_t FirstBadImageTypeColumn() {
    const auto below = [](const ImageColumn<uint8_t>& column, uint32_t limit) {
        return std::all_of(column.begin(), column.end(), [limit](uint8_t v) { return v < limit; });
    };
    if (!below(ImageTypeDrawFunction, kDrawFunctionCount))
        return 5;
    if (!below(ImageTypeRemap, kRemapTableCount))
        return 6;
    return -1;
}

// Entry 0 is never compared: it is the answer both for its own table and for a pointer not found.
// If entries share a table the highest index wins, which still restores the same pointer.
uint8_t FindRemapIndex(const uint8_t* table) {
    for (int32_t i = kRemapTableCount - 1; i > 0; --i) {
        if (RemapTableList[i].table == table)
            return uint8_t(i);
    }
    return 0;
}

void SetImageScriptOps(const ImageScriptOps& ops) {
    gScript = ops;
}

void BindImageScript(CImage& image, uint32_t scriptId) {
    if (gScript.bind)
        gScript.bind(image, scriptId);
}

void ImageSetAnimation(CImage& image, uint8_t animation) {
    // An installed operation takes over completely, including storing the animation number. The
    // plain assignment below applies only while there is none.
    if (gScript.setAnimation) {
        gScript.setAnimation(image, animation);
        return;
    }
    image.animation = animation;
}

void RunImageScript(CImage& image) {
    if (gScript.run)
        gScript.run(image);
}

// Images that already run keep the routine pointers they cached; they pick up a new entry when
// SelectRoutines next runs for them.
void SetImageDrawEntry(uint8_t drawFunction, const ImageDrawEntry& entry) {
    KAVEL_ASSERT(drawFunction < kDrawFunctionCount);
    gDrawTable[drawFunction] = entry;
}

// Starts from the current entry so that anything in it besides the two routines is kept.
void SetImageDrawRoutines(uint8_t drawFunction, ImageDrawRoutine normal, ImageDrawRoutine flipped) {
    ImageDrawEntry entry = ImageDrawTableEntry(drawFunction);
    entry.normal = normal;
    entry.flipped = flipped;
    SetImageDrawEntry(drawFunction, entry);
}

const ImageDrawEntry& ImageDrawTableEntry(uint8_t drawFunction) {
    KAVEL_ASSERT(drawFunction < kDrawFunctionCount);
    return gDrawTable[drawFunction];
}

// The lists come first because BuildList blanks each record; slots prepared earlier would lose
// their headers and draw functions. Circles and previews need no slot step, as their graphics come
// from ImageGrpTable when they are added.
void InitImages() {
    BuildList(ImageFreeList, ImageTable);
    BuildList(CircleImageList, CircleImages);
    BuildList(HealthBarImageList, HealthBarImages);
    BuildList(PlacementPreviewList, PlacementPreviewImages);
    BuildList(PlacementOutlineList, PlacementOutlineImages);
    for (uint32_t slot = 0; slot < kHealthBarImageCount; ++slot)
        InitHealthBarSlot(slot, HealthBarImages[slot]);
    for (uint32_t slot = 0; slot < kPlacementImageCount; ++slot)
        InitOutlineSlot(slot, PlacementOutlineImages[slot]);
}

void LoadShiftTable(const char* tilesetName) {
    char name[260];
    std::snprintf(name, sizeof name, "Tileset\\%s\\shift.pcx", tilesetName);
    if (!KBmpLoadImage(name, nullptr, ShiftTable.data(), uint32_t(ShiftTable.size()), nullptr, nullptr,
                       nullptr))
        FileErrorDialog(KErrGetLastError(), name);
}

CImage* AllocImage() {
    return TakeFirst(ImageFreeList);
}

// Takes only records of the general pool. A side-pool image has to go back through its own free
// function, or it would end up on the wrong list.
void FreeImage(CImage* image) {
    KAVEL_ASSERT(image && image >= ImageTable.data() && image < ImageTable.data() + kImagePoolSize);
    DirtyImageScreenArea(*image);
    if (image->parentSprite)
        UnlinkImage(*image->parentSprite, *image);
    // A null grp is what marks a record as unused; SaveImages picks the records to write by it.
    image->grp = nullptr;
    ImageFreeList.InsertAfterHead(image);
}

void FreeCircleImage(CImage* image) {
    ReturnSideImage(CircleImageList, image);
}

void FreeHealthBarImage(CImage* image) {
    ReturnSideImage(HealthBarImageList, image);
}

void FreePreviewImage(CImage* image) {
    ReturnSideImage(PlacementPreviewList, image);
}

void FreeOutlineImage(CImage* image) {
    ReturnSideImage(PlacementOutlineList, image);
}

// Sets neither the list links nor the draw function and routines, so it can run on a record
// already linked to a sprite, and StartImage must follow. Clearing the flags also drops flip,
// hidden and attached states from an earlier use.
void InitImageRecord(CImage& image, CSprite* sprite, uint16_t imageType, int8_t x, int8_t y) {
    KAVEL_ASSERT(imageType < kImageTypeCount);
    image.imageType = imageType;
    image.grp = ImageGrpTable[imageType];
    image.imageFlags = 0;
    if (ImageTypeTurns[imageType])
        image.imageFlags |= kImageTurns;
    if (ImageTypeClickable[imageType])
        image.imageFlags |= kImageClickable;
    image.frameSet = 0;
    image.directionFrame = 0;
    image.frameIndex = 0;
    image.parentSprite = sprite;
    image.offsetX = x;
    image.offsetY = y;
    image.mapX = image.mapY = image.screenX = image.screenY = 0;
    image.clipLeft = image.clipTop = image.visibleWidth = image.visibleHeight = 0;
    image.drawParam = 0;
    image.scriptHeader = image.scriptPosition = image.returnPosition = 0;
    image.animation = 0;
    image.wait = 0;
    // Goes by the type's draw function, because image.drawFunction still holds its old value until
    // StartImage. Player-coloured images get the player number, remapped ones the table pointer of
    // the type's remap index, and the rest keep 0.
    if (ImageTypeDrawFunction[imageType] == kDrawPlayerColoured && sprite)
        image.drawParam = sprite->player;
    else if (ImageTypeDrawFunction[imageType] == kDrawRemapped)
        image.drawParam = reinterpret_cast<uintptr_t>(RemapTableList[ImageTypeRemap[imageType]].table);
}

// Separate from InitImageRecord so that grp can be replaced between the two, as
// AddPlacementPreview does; the script and the rectangle then start from the new graphic.
void StartImage(CImage& image) {
    image.drawFunction = ImageTypeDrawFunction[image.imageType];
    SelectRoutines(image);
    // The level is in the low byte and the delay in the next: 48 | 2 << 8 is 560, or 0x0230.
    if (image.drawFunction == kDrawWarpFade)
        image.drawParam = kWarpFadeLevel | kWarpFadeDelay << 8;
    if (ImageTypeFullAnimations[image.imageType])
        image.imageFlags |= kImageFullAnimations;
    else
        image.imageFlags &= uint16_t(~kImageFullAnimations);
    Redraw(image);
    BindImageScript(image, ImageTypeScript[image.imageType]);
    ImageSetAnimation(image, 0);
    UpdateImageRect(image);
}

void SetupImage(CImage& image, CSprite* sprite, uint16_t imageType, int8_t x, int8_t y) {
    InitImageRecord(image, sprite, imageType, x, y);
    StartImage(image);
}

// Returns null without touching the sprite when the pool is empty, so callers have to allow for a
// missing overlay. Cloaking and hallucination are taken from IscriptUnit, which may be null, not
// from the sprite.
CImage* CreateOverlayImage(CImage& image, uint16_t imageType, int8_t x, int8_t y, bool above) {
    KAVEL_ASSERT(image.parentSprite);
    CImage* overlay = AllocImage();
    if (!overlay)
        return nullptr;
    CSprite& sprite = *image.parentSprite;
    // Images earlier in a sprite's list lie above later ones, so "above" means linking before the
    // given image.
    if (above)
        LinkImageBefore(sprite, *overlay, &image);
    else
        LinkImageAfter(sprite, *overlay, &image);
    SetupImage(*overlay, &sprite, imageType, x, y);
    const CUnit* unit = IscriptUnit;
    // Only the owner, or anyone watching a replay, sees a hallucination's overlay shifted. The
    // result depends on the local player and may differ between machines, so game logic must not
    // read it.
    if (overlay->drawFunction == kDrawNormal && unit && (unit->statusFlags & kUnitHallucination) &&
        (unit->owner == LocalPlayerId || ReplayPlayback)) {
        SetImageDrawFunction(*overlay, kDrawShiftedFunction);
        overlay->drawParam = 0;
    }
    if (overlay->imageFlags & kImageTurns) {
        const bool flipped = image.imageFlags & kImageFlipped;
        // Turns the parent's frame and flip back into one of 32 steps. A mirrored frame 12 gives
        // step 20, which SetDirectionColumn splits into frame 12 with the flip again.
        SetImageDirection32(*overlay, uint8_t(flipped ? 32 - image.directionFrame : image.directionFrame));
    }
    RefreshImageFrame(*overlay);
    // Over a cloaked or cloaking unit, an overlay whose type is not drawn when cloaked is hidden.
    // One that is drawn takes the primary image's cloak effect, but only if it uses the normal
    // draw function, so special effects keep their own look.
    if (unit && (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak))) {
        if (!ImageTypeDrawnIfCloaked[imageType])
            HideImage(*overlay);
        else if (overlay->drawFunction == kDrawNormal && sprite.primaryImage)
            CopyCloakState(*overlay, *sprite.primaryImage);
    }
    return overlay;
}

// Also called with the function unchanged, to select the routines again after a flip. Since it can
// overwrite drawParam, callers with a parameter of their own store it after this call.
void SetImageDrawFunction(CImage& image, uint8_t drawFunction) {
    KAVEL_ASSERT(drawFunction < kDrawFunctionCount);
    image.drawFunction = drawFunction;
    SelectRoutines(image);
    Redraw(image);
    if (drawFunction == kDrawWarpFade)
        image.drawParam = kWarpFadeLevel | kWarpFadeDelay << 8;
}

void SetImageFrameSet(CImage& image, uint16_t frameSet) {
    if (image.frameSet == frameSet)
        return;
    image.frameSet = frameSet;
    RefreshImageFrame(image);
}

// The frame shown is the first frame of the set plus the direction: set 34 with direction 5 shows
// frame 39. An unchanged sum sets no redraw flag, so calling this freely costs little.
void RefreshImageFrame(CImage& image) {
    const uint16_t frameIndex = uint16_t(image.frameSet + image.directionFrame);
    if (frameIndex == image.frameIndex)
        return;
    image.frameIndex = frameIndex;
    Redraw(image);
}

void SetImageOffsets(CImage& image, int8_t x, int8_t y) {
    if (image.offsetX == x && image.offsetY == y)
        return;
    image.offsetX = x;
    image.offsetY = y;
    Redraw(image);
}

void SetImageFlip(CImage& image, bool flipped) {
    if (bool(image.imageFlags & kImageFlipped) == flipped)
        return;
    // The exclusive-or sets the right value because the test above has established that the bit
    // differs. The next line is needed to swap the cached normal and flipped routines.
    image.imageFlags ^= kImageFlipped;
    SetImageDrawFunction(image, image.drawFunction);
    if (image.imageFlags & kImageAttached)
        UpdateAttachedOffset(image);
}

namespace {

// Stores a direction column (0..32; above 16 mirrored); false when nothing changed.
bool SetDirectionColumn(CImage& image, uint32_t column) {
    // Graphics hold columns 0 to 16 and the other half of the circle is mirrored. Column 16 stays
    // frame 16 unflipped, 24 becomes frame 8 flipped, and 32 becomes frame 0 flipped.
    const bool flipped = column > 16;
    const uint8_t frame = uint8_t(flipped ? 32 - column : column);
    // One test for both halves and a select for the flip bit: the turning
    // images of a frame mix in no order a predictor learns.
    const bool wasFlipped = image.imageFlags & kImageFlipped;
    if ((frame == image.directionFrame) & (flipped == wasFlipped))
        return false;
    image.directionFrame = frame;
    image.imageFlags = uint16_t((image.imageFlags & ~kImageFlipped) | (flipped ? kImageFlipped : 0));
    SetImageDrawFunction(image, image.drawFunction);
    RefreshImageFrame(image);
    return true;
}

} // namespace

void SetImageDirection(CImage& image, uint8_t direction) {
    // Done even for images that do not turn, because the offset follows the primary image's frame.
    // The primary therefore has to be turned before the images attached to it.
    if (image.imageFlags & kImageAttached)
        UpdateAttachedOffset(image);
    if (!(image.imageFlags & kImageTurns))
        return;
    // Rounds 256 directions to the nearest of 32 steps: 3 gives column 0, 4 gives 1, 64 gives 8
    // and 192 gives 24. From 252 up the result is 32, which SetDirectionColumn accepts.
    SetDirectionColumn(image, (uint32_t(direction) + 4) >> 3);
}

void SetImageDirection32(CImage& image, uint8_t step) {
    if (!(image.imageFlags & kImageTurns))
        return;
    if (SetDirectionColumn(image, step & 31u) && (image.imageFlags & kImageAttached))
        UpdateAttachedOffset(image);
}

// The point comes from entry 0 of the primary image's overlay table 2, at the primary's current
// frame and flip. Without a sprite or primary image the old offset stays.
void UpdateAttachedOffset(CImage& image) {
    const CSprite* sprite = image.parentSprite;
    const CImage* primary = sprite ? sprite->primaryImage : nullptr;
    if (!primary)
        return;
    OverlayPoint point = GetOverlayOffset(*primary, 2, 0);
    SetImageOffsets(image, point.x, point.y);
}

void CopyCloakState(CImage& image, const CImage& from) {
    // Only draw functions 2 to 7 carry a state to copy; with any other the image is left as it is.
    if (from.drawFunction < 2 || from.drawFunction > 7)
        return;
    SetImageDrawFunction(image, from.drawFunction);
    // Comes after the draw function is set, which may write drawParam itself. Only the low 16 bits
    // are taken over; the image keeps its own upper bits.
    image.drawParam = (image.drawParam & ~uintptr_t(0xFFFF)) | (from.drawParam & 0xFFFF);
}

void HideImage(CImage& image) {
    if (image.imageFlags & kImageHidden)
        return;
    // The display is told before the hidden bit is set, so it still sees the image as visible when
    // its area is marked.
    DirtyImageScreenArea(image);
    image.imageFlags |= kImageHidden;
}

void ShowImage(CImage& image) {
    if (!(image.imageFlags & kImageHidden))
        return;
    image.imageFlags &= uint16_t(~kImageHidden);
    Redraw(image);
}

OverlayPoint GetOverlayOffset(const CImage& image, uint32_t table, uint32_t entry) {
    KAVEL_ASSERT(table < kOverlayTableCount);
    return OverlayFileOffset(OverlayTables[table][image.imageType], image, entry);
}

OverlayPoint OverlayFileOffset(const OverlayFile* file, const CImage& image, uint32_t entry) {
    if (!file)
        return {};
    KByteReader r(file->bytes, file->size);
    uint32_t entries = 0;
    uint8_t x = 0, y = 0;
    // From byte 8 the file has one 32-bit position per frame, pointing to that frame's x, y byte
    // pairs. Frame 3 has its position at byte 20, and entry 2 lies 4 bytes past the place it
    // names.
    r.Seek(8 + 4 * size_t(image.frameIndex));
    r.ReadU32(entries);
    r.Seek(size_t(entries) + 2 * size_t(entry));
    r.ReadU8(x);
    r.ReadU8(y);
    // One test covers all the reads above: a frame or entry beyond the end of the file gives the
    // default point.
    if (!r.Ok())
        return {};
    // A mirrored image mirrors its attachment points too: a stored x of 5 becomes -5, while y is
    // unchanged.
    const bool flipped = image.imageFlags & kImageFlipped;
    return {int8_t(flipped ? -int8_t(x) : int8_t(x)), int8_t(y)};
}

const ImageDisplayHooks& ImageDisplayHooksInUse() {
    return gDisplay;
}

ImageDisplayHooks SetImageDisplayHooks(const ImageDisplayHooks& hooks) {
    return KReplaceHooks(gDisplay, hooks);
}

void UpdateImageRect(CImage& image) {
    KCallHook(gDisplay, &ImageDisplayHooks::updateRect, image);
}

void DirtyImageScreenArea(const CImage& image) {
    KCallHook(gDisplay, &ImageDisplayHooks::dirtyArea, image);
}

CImage* AddCircleImage(CSprite& sprite, uint8_t colourRow, uint16_t baseType) {
    CImage* image = TakeFirst(CircleImageList);
    if (!image)
        return nullptr;
    // The circle goes to the bottom of the sprite but stays above a shadow, so the unit's own
    // images cover it.
    if (sprite.lastImage && sprite.lastImage->drawFunction == kDrawShadow)
        LinkImageBefore(sprite, *image, sprite.lastImage);
    else
        LinkImageAfter(sprite, *image, sprite.lastImage);
    const uint16_t type = uint16_t(baseType + SpriteCircleSize(sprite.spriteType));
    image->imageType = type;
    image->grp = ImageGrpTable[type];
    image->parentSprite = &sprite;
    image->offsetX = 0;
    image->offsetY = int8_t(SpriteCircleOffset(sprite.spriteType));
    image->drawParam = colourRow;
    image->scriptHeader = image->scriptPosition = image->returnPosition = 0;
    image->animation = 0;
    image->wait = 0;
    image->clipLeft = image->clipTop = image->visibleWidth = image->visibleHeight = 0;
    SetImageDrawFunction(*image, kDrawSelectionCircle);
    UpdateImageRect(*image);
    BindImageScript(*image, ImageTypeScript[type]);
    ImageSetAnimation(*image, 0);
    return image;
}

namespace {

constexpr uint32_t kHasEnergyFlag = 0x200000;
constexpr uint16_t kTimedUnitType = 40;
constexpr int32_t kMinimumBarWidth = 19;

// The bar's sprite type width as a frame width: a grid of 3 columns and
// one more, at least 19.
uint16_t BarFrameWidth(const CSprite& sprite) {
    const int32_t w = sprite.spriteType >= kFirstCircledSpriteType && sprite.spriteType < kSpriteTypeCount
                          ? SpriteTypeHealthBarWidth[sprite.spriteType - kFirstCircledSpriteType]
                          : 0;
    // The bar narrows to whole 3-pixel columns plus one: a width of 32 gives 3 * 10 + 1 = 31.
    // Widths of 0 and 20 both end at the minimum of 19.
    return uint16_t(std::max(kMinimumBarWidth, 3 * ((w - 1) / 3) + 1));
}

// 7 rows with shields, else 5, and 6 more for a second bar.
uint8_t BarFrameHeight(const CUnit* unit) {
    if (!unit)
        return 5;
    const uint16_t type = unit->unitType;
    // Energy, hallucination and the timed type share one second bar, so the extra 6 rows are added
    // once however many apply. With shields the total is 13, without them 11.
    const bool second = (UnitTypeFlags[type] & kHasEnergyFlag) || (unit->statusFlags & kUnitHallucination) ||
                        type == kTimedUnitType;
    return uint8_t((UnitTypeHasShields[type] ? 7 : 5) + (second ? 6 : 0));
}

// Below the selection circle: its offset, half its first frame's height and 8.
int8_t BarOffsetY(const CSprite& sprite) {
    const uint32_t circleType = kSelectionCircleImageType + SpriteCircleSize(sprite.spriteType);
    const ImageGrp* circle = circleType < kImageTypeCount ? ImageGrpTable[circleType] : nullptr;
    const int32_t half = circle && circle->frameCount ? circle->frames[0].height / 2 : 0;
    // With a circle offset of 10 and a first frame 22 high this is 10 + 11 + 8 = 29. A circle
    // graphic that is not loaded counts as height 0, and the clamp keeps the sum within the signed
    // byte of offsetY.
    return int8_t(std::clamp(int32_t(SpriteCircleOffset(sprite.spriteType)) + half + 8, -128, 127));
}

} // namespace

void InitHealthBarImage(CImage& image, CSprite& sprite) {
    // The slot comes from the record's address, so the image must belong to HealthBarImages. An
    // address before the pool wraps to a huge number and fails the assertion as well.
    const size_t slot = size_t(&image - HealthBarImages.data());
    KAVEL_ASSERT(slot < kHealthBarImageCount);
    // A selection index out of range, or an empty place in the selection, gives no unit: the bar
    // is then 5 rows high and its drawParam is null.
    CUnit* unit =
        sprite.selectionIndex < CurrentSelection.size() ? CurrentSelection[sprite.selectionIndex] : nullptr;
    const uint16_t width = BarFrameWidth(sprite);
    const uint8_t height = BarFrameHeight(unit);
    gBarFrames[slot] = FrameRef{0, 0, width, height, nullptr};
    gBarGrps[slot] = ImageGrp{1, width, height, &gBarFrames[slot]};
    image.grp = &gBarGrps[slot];
    image.offsetY = BarOffsetY(sprite);
    image.drawParam = reinterpret_cast<uintptr_t>(unit);
}

CImage* AddHealthBar(CSprite& sprite) {
    CImage* image = TakeFirst(HealthBarImageList);
    if (!image)
        return nullptr;
    // First in the list puts the bar above the sprite's other images.
    LinkImageBefore(sprite, *image, sprite.firstImage);
    image->parentSprite = &sprite;
    InitHealthBarImage(*image, sprite);
    image->clipLeft = image->clipTop = image->visibleWidth = image->visibleHeight = 0;
    image->wait = 0;
    // Its first frame, routines and script from their start, as a circle's:
    // a record comes back mid-animation, and the pools are built before the
    // match's scripts are read.
    image->frameSet = image->frameIndex = 0;
    SetImageDrawFunction(*image, kDrawHealthBar);
    UpdateImageRect(*image);
    BindImageScript(*image, ImageTypeScript[kHealthBarImageType]);
    ImageSetAnimation(*image, 0);
    return image;
}

void RemoveHealthBarImage(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->drawFunction == kDrawHealthBar) {
            FreeHealthBarImage(image);
            // Leaves at once because the freed record's next now belongs to the free list; going
            // on would walk out of the sprite. At most one bar is removed per call.
            return;
        }
    }
}

// The offsets are packed with x in the low half and y in the high half, and the low byte of each
// is used as signed: 0x0010FFF0 means x -16 and y 16. Returns null, with no outline either, when
// no preview record is free.
CImage* AddPlacementPreview(CSprite& sprite, uint16_t graphicType, uint32_t offsets, uint16_t unitType) {
    KAVEL_ASSERT(graphicType < kImageTypeCount && unitType < kUnitTypeCount);
    CImage* image = TakeFirst(PlacementPreviewList);
    if (!image)
        return nullptr;
    LinkImageBefore(sprite, *image, sprite.firstImage);
    // The record keeps the preview type although its graphic is replaced on the next line.
    // RemovePlacementPreview finds it by that type.
    InitImageRecord(*image, &sprite, kPlacementPreviewImageType, int8_t(offsets), int8_t(offsets >> 16));
    image->grp = ImageGrpTable[graphicType];
    StartImage(*image);
    // The box table holds width and height in pairs, so unit type 7 uses entries 14 and 15. The
    // outline is linked after the preview is in place and so lies above it; if none is free the
    // preview stands alone.
    AddPlacementOutline(sprite, offsets, UnitTypePlacementBox[2 * unitType],
                        UnitTypePlacementBox[2 * unitType + 1]);
    return image;
}

CImage* AddPlacementOutline(CSprite& sprite, uint32_t offsets, uint16_t width, uint16_t height) {
    CImage* image = TakeFirst(PlacementOutlineList);
    if (!image)
        return nullptr;
    const size_t slot = size_t(image - PlacementOutlineImages.data());
    LinkImageBefore(sprite, *image, sprite.firstImage);
    image->offsetX = int8_t(offsets);
    image->offsetY = int8_t(offsets >> 16);
    // The frame entry's sizes are bytes; the header keeps the full size.
    gOutlineFrames[slot] = FrameRef{0, 0, uint16_t(width & 0xFF), uint8_t(height), nullptr};
    gOutlineGrps[slot] = ImageGrp{1, width, height, &gOutlineFrames[slot]};
    image->grp = &gOutlineGrps[slot];
    image->imageFlags = 0;
    image->parentSprite = &sprite;
    image->clipLeft = image->clipTop = image->visibleWidth = image->visibleHeight = 0;
    UpdateImageRect(*image);
    Redraw(*image);
    BindImageScript(*image, ImageTypeScript[kPlacementOutlineImageType]);
    ImageSetAnimation(*image, 0);
    return image;
}

void RemovePlacementPreview(CSprite& sprite) {
    for (const uint16_t type : {kPlacementPreviewImageType, kPlacementOutlineImageType}) {
        CImage* image = FindImageInRange(sprite, type, type);
        if (!image)
            continue;
        if (type == kPlacementPreviewImageType)
            FreePreviewImage(image);
        else
            FreeOutlineImage(image);
        // Cleared only after the free call, which needs it to unlink the image. Left set, it would
        // make FreeSideImages release the same record a second time.
        image->parentSprite = nullptr;
    }
}

// Releases previews and outlines still tied to a sprite, with a non-null parentSprite as the sign
// of use. Circles and health bars are not covered.
void FreeSideImages() {
    const auto release = [](auto& pool, void (*free)(CImage*)) {
        for (CImage& image : pool) {
            if (image.parentSprite) {
                free(&image);
                image.parentSprite = nullptr;
            }
        }
    };
    release(PlacementPreviewImages, FreePreviewImage);
    release(PlacementOutlineImages, FreeOutlineImage);
}

bool SaveImages(const SaveSink& file) {
    std::vector<const CImage*> used;
    // A non-null grp marks a record in use. Side-pool images are not saved, and a link to one is
    // written as 0 by ImageIndex.
    for (const CImage& image : ImageTable) {
        if (image.grp)
            used.push_back(&image);
    }
    return WritePoolSection(file, ImageTable.data(), used, kSavedImageBytes, WriteImageRecord);
}

// Everything is read into temporary records and checked first, so a false return leaves ImageTable
// and its free list as they were.
bool LoadImages(const LoadSource& file) {
    uint32_t count = 0;
    if (!ReadSectionCount(file, kImagePoolSize, count))
        return false;
    // Sized once and not resized afterwards, because byIndex keeps pointers to its elements.
    std::vector<SavedImage> saved(count);
    std::vector<SavedImage*> byIndex(kImagePoolSize, nullptr);
    if (count) {
        // Each entry is a 2-byte pool index followed by the record. An empty section has no block,
        // so none is read for a count of 0.
        std::vector<uint8_t> block(size_t(count) * (2 + kSavedImageBytes));
        if (!file.readCompressedBlock(file.context, block.data(), uint32_t(block.size())))
            return false;
        KByteReader r(block.data(), block.size());
        for (SavedImage& s : saved) {
            uint16_t index = 0;
            r.ReadU16(index);
            ReadImageRecord(r, s);
            // A repeated index is refused along with short or invalid records; otherwise the later
            // record would silently replace the earlier one.
            if (!r.Ok() || index >= kImagePoolSize || byIndex[index] || !SavedImageValid(s))
                return false;
            byIndex[index] = &s;
        }
    }
    if (!SavedLinksValid(byIndex))
        return false;
    for (CImage& image : ImageTable)
        image = CImage{};
    ImageFreeList = ObjectList<CImage>{};
    // Saved records return to their old places, which keeps indices stable. The rest are appended
    // in ascending order, so the free list depends only on which places are taken.
    for (uint32_t i = 0; i < kImagePoolSize; ++i) {
        if (byIndex[i])
            CommitLoadedImage(i, *byIndex[i]);
        else
            ImageFreeList.Append(&ImageTable[i]);
    }
    return true;
}

// Indices start at 1 so that 0 can mean none. Null and images of the side pools both give 0.
uint32_t ImageIndex(const CImage* image) {
    if (!image || image < ImageTable.data() || image >= ImageTable.data() + kImagePoolSize)
        return 0;
    return uint32_t(image - ImageTable.data()) + 1;
}

// The inverse of ImageIndex: 1 is the first record and kImagePoolSize the last. 0 and larger
// values give null.
CImage* ImageFromIndex(uint32_t index) {
    return index >= 1 && index <= kImagePoolSize ? &ImageTable[index - 1] : nullptr;
}
