// Sprite records, the sprite pool with its free list and map-row lists, the
// sprite type table, the sprite's image-list operations and the sprite
// section of saved games.
#include "objects/CSprite.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "objects/ImageGraphics.h"
#include "objects/SpriteLink.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <vector>

// Each record owns a doubly linked list of images, and sits either in SpriteFreeList or in the
// SpriteRows list for its y. Creating one takes a free record, gives it its primary image and only
// then links it in a row; freeing it gives back the images first and the record after. Images can
// vanish while their scripts run, so an empty image list is the sign that a sprite is finished,
// and UpdateSprite then returns it to the pool. ResetSpritePool must run before any sprite is
// created, and saved sprites can be loaded only after the images they point to.
std::array<CSprite, kSpritePoolSize> SpriteTable;
ObjectList<CSprite> SpriteFreeList;
std::array<ObjectList<CSprite>, kSpriteRowCount> SpriteRows;

std::array<uint16_t, kSpriteTypeCount> SpriteTypeImage;
std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeHealthBarWidth;
std::array<uint8_t, kSpriteTypeCount> SpriteTypeUnused;
std::array<uint8_t, kSpriteTypeCount> SpriteTypeVisible;
// Shorter than the per-type columns: entry 0 belongs to kFirstCircledSpriteType, so read it
// through SpriteCircleSize instead of indexing it with a sprite type.
std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeCircleSize;
std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeCircleOffset;

namespace {

constexpr const char* kSpritesDat = "arr\\sprites.dat";
constexpr uint8_t kInitialVisibility = 0xFF;
constexpr uint8_t kInitialElevation = 4;
// Size of one row table, a u32 sprite index per row; the section ends with two of them, heads and
// then tails.
constexpr uint32_t kSavedRowTableBytes = kSpriteRowCount * 4;

// The descriptor holds the array's address, not a copy, so the array has to outlive the load.
template <typename T, size_t N>
_DATCOLUMN Col(std::array<T, N>& column) {
    return {column.data(), sizeof(T), uint32_t(N)};
}

// Rows the current map uses. The value follows MapTileHeight, so a sprite linked under one map
// height may be looked for in another row if the height changes meanwhile.
uint32_t RowCount() {
    return std::min<uint32_t>(MapTileHeight, kSpriteRowCount);
}

// Uses the y stored now. A linked sprite's y must not change without relinking, or a later unlink
// goes to the wrong list.
ObjectList<CSprite>& RowOf(const CSprite& sprite) {
    return SpriteRows[SpriteRowOf(sprite.y)];
}

// The record is linked before it is initialised and started, so a script that runs during the
// start already finds the image in its sprite. Returns null when the image pool is empty, leaving
// the sprite as it was.
CImage* AddImage(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y, uint8_t direction,
                 void (*link)(CSprite&, CImage&), bool start) {
    CImage* image = AllocImage();
    if (!image)
        return nullptr;
    if (!sprite.firstImage) {
        image->prev = image->next = nullptr;
        // An empty list offers no neighbour to link to, so the first image takes all three roles
        // and the link routine is not called.
        sprite.primaryImage = sprite.firstImage = sprite.lastImage = image;
    } else {
        link(sprite, *image);
    }
    InitImageRecord(*image, &sprite, imageType, x, y);
    if (start) {
        StartImage(*image);
    } else {
        // A clone gets its drawing function, animation flag and script here without StartImage;
        // CloneSprite then copies the frame from the source image.
        SetImageDrawFunction(*image, ImageTypeDrawFunction[imageType]);
        if (ImageTypeFullAnimations[imageType] & 1)
            image->imageFlags |= kImageFullAnimations;
        BindImageScript(*image, ImageTypeScript[imageType]);
    }
    SetImageDirection32(*image, direction);
    return image;
}

// Places the image just below the primary. If the primary is gone, the null neighbour makes
// LinkImageAfter put it at the top of the list.
void LinkAfterPrimary(CSprite& sprite, CImage& image) {
    LinkImageAfter(sprite, image, sprite.primaryImage);
}
// Places the image just above the primary; without a primary it ends up at the bottom, because
// LinkImageBefore treats null as the end of the list.
void LinkBeforePrimary(CSprite& sprite, CImage& image) {
    LinkImageBefore(sprite, image, sprite.primaryImage);
}
void LinkFirst(CSprite& sprite, CImage& image) {
    LinkImageBefore(sprite, image, sprite.firstImage);
}

// Sets up a taken record; false when its primary image cannot be made.
bool InitSprite(CSprite& sprite, uint16_t spriteType, int16_t x, int16_t y, uint8_t player) {
    sprite.spriteType = spriteType;
    sprite.player = player;
    sprite.x = x;
    sprite.y = y;
    sprite.spriteFlags = 0;
    sprite.flashCounter = 0;
    sprite.selectionIndex = 0;
    sprite.visibility = kInitialVisibility;
    sprite.elevation = kInitialElevation;
    sprite.primaryImage = sprite.firstImage = sprite.lastImage = nullptr;
    if (!SpriteTypeVisible[spriteType]) {
        sprite.spriteFlags = kSpriteStartsHidden;
        // No images exist yet, so this only records the visibility and has nothing to redraw.
        SetSpriteVisibility(sprite, 0);
    }
    // The list is empty here, so the new image becomes the primary whichever add function is used.
    if (!SpriteAddImageBeforePrimary(sprite, SpriteTypeImage[spriteType], 0, 0, 0))
        return false;
    // A damaged script can end the primary image in its first run.
    if (!sprite.primaryImage) {
        // The script may have added overlays before its own image ended; they go back to the pool
        // as well, so a failed record holds no images.
        while (sprite.firstImage)
            FreeImage(sprite.firstImage);
        return false;
    }
    const ImageGrp* grp = sprite.primaryImage->grp;
    // Clamped because the fields are bytes: a graphic 300 pixels wide is stored as 255, where a
    // plain cast would give 44.
    sprite.width = uint8_t(grp ? std::min<uint16_t>(grp->width, 255) : 0);
    sprite.height = uint8_t(grp ? std::min<uint16_t>(grp->height, 255) : 0);
    return true;
}

// The loop ends because FreeImage unlinks the image from its sprite, which moves firstImage on to
// the next one.
void FreeAllImages(CSprite& sprite) {
    while (sprite.firstImage)
        FreeImage(sprite.firstImage);
    sprite.primaryImage = nullptr;
}

// Expects a sprite without images that is linked in the row of its y. The row is left first
// because the same prev and next fields then serve the free list.
void ReleaseSprite(CSprite& sprite) {
    RowOf(sprite).Unlink(&sprite);
    SpriteFreeList.InsertAfterHead(&sprite);
}

// The sprite operations the flingy and unit layers call.
SpriteOps MakeSpriteOps() {
    SpriteOps ops;
    ops.create = [](uint16_t type, int16_t x, int16_t y, uint8_t player) {
        return CreateSprite(type, x, y, player);
    };
    ops.move = [](CSprite* s, int16_t x, int16_t y) { MoveSprite(*s, x, y); };
    ops.setDirection = [](CSprite* s, uint8_t d) { SetSpriteDirection(*s, d); };
    ops.setDirection32 = [](CSprite* s, uint8_t step) { SetSpriteDirection32(*s, step); };
    // Not forced, so a sprite with kSpriteAnimationLocked ignores animations requested through
    // this table.
    ops.playAnimation = [](CSprite* s, uint8_t a) { SpriteRunAnimation(*s, a, false); };
    ops.update = [](CSprite* s) { UpdateSprite(*s); };
    ops.position = SpriteRecordPosition;
    ops.player = [](const CSprite* s) { return s->player; };
    ops.flags = [](const CSprite* s) { return s->spriteFlags; };
    ops.hasImages = [](const CSprite* s) { return s->firstImage != nullptr; };
    ops.setElevation = [](CSprite* s, uint8_t e) { s->elevation = e; };
    ops.elevation = [](const CSprite* s) { return s->elevation; };
    ops.toIndex = [](const CSprite* s) { return SpriteIndex(s); };
    ops.fromIndex = [](uint32_t i) { return SpriteFromIndex(i); };
    ops.setFlags = [](CSprite* s, uint8_t set, uint8_t clear) {
        // Clearing comes last and wins: flags 0 with set 3 and clear 1 give 2.
        s->spriteFlags = uint8_t((s->spriteFlags | set) & ~clear);
    };
    ops.free = [](CSprite* s) { FreeSprite(s); };
    return ops;
}

// Pointers are written as 1-based pool indices with 0 for null. The fields add up to 36 bytes, and
// their order must stay the same as in ReadSpriteRecord.
void WriteSpriteRecord(KByteWriter& w, const CSprite& s) {
    w.WriteU32(SpriteIndex(s.prev));
    w.WriteU32(SpriteIndex(s.next));
    w.WriteU16(s.spriteType);
    w.WriteU8(s.player);
    w.WriteU8(s.selectionIndex);
    w.WriteU8(s.visibility);
    w.WriteU8(s.elevation);
    w.WriteU8(s.spriteFlags);
    w.WriteU8(s.flashCounter);
    w.WriteU16(s.index);
    w.WriteU8(s.width);
    w.WriteU8(s.height);
    w.WriteU16(uint16_t(s.x));
    w.WriteU16(uint16_t(s.y));
    w.WriteU32(ImageIndex(s.primaryImage));
    w.WriteU32(ImageIndex(s.firstImage));
    w.WriteU32(ImageIndex(s.lastImage));
}

// A record as read, with its links still plain indices; they become pointers only after the whole
// section has passed its checks.
struct SavedSprite {
    CSprite sprite;
    uint32_t prev = 0, next = 0, primary = 0, first = 0, last = 0;
};

void ReadSpriteRecord(KByteReader& r, SavedSprite& s) {
    uint16_t x = 0, y = 0, index = 0;
    r.ReadU32(s.prev);
    r.ReadU32(s.next);
    r.ReadU16(s.sprite.spriteType);
    r.ReadU8(s.sprite.player);
    r.ReadU8(s.sprite.selectionIndex);
    r.ReadU8(s.sprite.visibility);
    r.ReadU8(s.sprite.elevation);
    r.ReadU8(s.sprite.spriteFlags);
    r.ReadU8(s.sprite.flashCounter);
    r.ReadU16(index); // the position in the pool says it
    r.ReadU8(s.sprite.width);
    r.ReadU8(s.sprite.height);
    r.ReadU16(x);
    r.ReadU16(y);
    s.sprite.x = int16_t(x);
    s.sprite.y = int16_t(y);
    r.ReadU32(s.primary);
    r.ReadU32(s.first);
    r.ReadU32(s.last);
}

// Upper bounds are inclusive because indices are 1-based. The first image must exist, since a
// record without images counts as free; a primary of 0 is allowed, as a sprite can lose its
// primary and live on.
bool SavedSpriteValid(const SavedSprite& s) {
    return s.sprite.spriteType < kSpriteTypeCount && s.sprite.player < kPlayerCount && s.first != 0 &&
           s.prev <= kSpritePoolSize && s.next <= kSpritePoolSize && s.primary <= kImagePoolSize &&
           s.first <= kImagePoolSize && s.last <= kImagePoolSize;
}

// The sprite's image list, as the loaded images hold it, runs from its first
// to its last image through images of this sprite only, and holds the primary.
bool ImageListValid(const SavedSprite& s, uint32_t spriteIndex, uint32_t& imagesSeen) {
    const CImage* first = ImageFromIndex(s.first);
    const CImage* last = ImageFromIndex(s.last);
    const CImage* primary = ImageFromIndex(s.primary);
    if (!first || !last || !first->grp || first->prev || !last->grp || last->next)
        return false;
    // A sprite saved without a primary has nothing to find, so the test starts out met.
    bool primaryFound = primary == nullptr;
    uint32_t steps = 0;
    for (const CImage* at = first; at; at = at->next) {
        // The step limit stops a list that loops back on itself, and the parent test rejects
        // images that belong to another sprite.
        if (++steps > kImagePoolSize || at->parentSprite != &SpriteTable[spriteIndex])
            return false;
        ++imagesSeen;
        primaryFound |= at == primary;
        if (!at->next && at != last)
            return false;
    }
    return primaryFound;
}

// Reads one of the two row tables into `out` (1-based sprite indices).
bool ReadRowTable(const LoadSource& file, std::array<uint32_t, kSpriteRowCount>& out) {
    uint8_t bytes[kSavedRowTableBytes] = {};
    if (!file.read(file.context, bytes, sizeof bytes))
        return false;
    KByteReader r(bytes, sizeof bytes);
    for (uint32_t& v : out)
        r.ReadU32(v);
    return r.Ok();
}

// Every row list runs from its head to its tail through used sprites whose
// links answer each other, and every used sprite is in exactly one row: the
// row of its y, where moving it will look for it.
bool RowListsValid(const std::vector<SavedSprite*>& byIndex,
                   const std::array<uint32_t, kSpriteRowCount>& heads,
                   const std::array<uint32_t, kSpriteRowCount>& tails) {
    // Marks visited sprites, so a list that loops or runs into another row's list is refused
    // instead of followed forever.
    std::vector<uint8_t> seen(kSpritePoolSize, 0);
    uint32_t used = 0;
    for (const SavedSprite* s : byIndex)
        used += s != nullptr;
    uint32_t visited = 0;
    for (uint32_t row = 0; row < kSpriteRowCount; ++row) {
        // Rows below the map's last tile row must be empty. This uses the current map height, so
        // the map has to be set up before sprites are loaded.
        if (row >= RowCount()) {
            if (heads[row] || tails[row])
                return false;
            continue;
        }
        if (!heads[row] != !tails[row])
            return false;
        uint32_t previous = 0;
        // Walks with `previous` one step behind. With head 5, sprite 5 pointing to 9 and 9 to 0,
        // sprite 5 must have prev 0, sprite 9 must have prev 5, and the tail must be 9. The index
        // is checked in the body before the loop step uses it again.
        for (uint32_t at = heads[row]; at; at = byIndex[at - 1]->next) {
            if (at > kSpritePoolSize || !byIndex[at - 1] || seen[at - 1] ||
                byIndex[at - 1]->prev != previous || SpriteRowOf(byIndex[at - 1]->sprite.y) != row)
                return false;
            seen[at - 1] = 1;
            ++visited;
            previous = at;
        }
        if (previous != tails[row])
            return false;
    }
    // No sprite was visited twice, so equal counts prove that no used sprite is missing from the
    // rows.
    return visited == used;
}

} // namespace

void LoadSpriteTypes() {
    // The position in this list is the column number that FirstBadSpriteTypeColumn reports, 0 for
    // the image and 4 for the circle size. The null entry marks the end, as no count is passed.
    const _DATCOLUMN columns[] = {
        Col(SpriteTypeImage),   Col(SpriteTypeHealthBarWidth), Col(SpriteTypeUnused),
        Col(SpriteTypeVisible), Col(SpriteTypeCircleSize),     Col(SpriteTypeCircleOffset),
        {nullptr, 0, 0},
    };
    LoadDatTable(columns, kSpritesDat);
    if (FirstBadSpriteTypeColumn() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kSpritesDat);
}

int32_t FirstBadSpriteTypeColumn() {
    if (!std::all_of(SpriteTypeImage.begin(), SpriteTypeImage.end(),
                     [](uint16_t v) { return v < kImageTypeCount; }))
        return 0;
    // Selection circles use image 561 + size and teammate circles 571 + size.
    if (!std::all_of(SpriteTypeCircleSize.begin(), SpriteTypeCircleSize.end(),
                     [](uint8_t v) { return uint32_t(kBlinkCircleImageType + v) < kImageTypeCount; }))
        return 4;
    return -1;
}

// Types outside the circled range give 0, which a caller cannot tell from a stored size of 0.
uint8_t SpriteCircleSize(uint16_t spriteType) {
    return spriteType >= kFirstCircledSpriteType && spriteType < kSpriteTypeCount
               ? SpriteTypeCircleSize[spriteType - kFirstCircledSpriteType]
               : 0;
}

uint8_t SpriteCircleOffset(uint16_t spriteType) {
    return spriteType >= kFirstCircledSpriteType && spriteType < kSpriteTypeCount
               ? SpriteTypeCircleOffset[spriteType - kFirstCircledSpriteType]
               : 0;
}

void InitSprites() {
    LoadSpriteTypes();
    ResetSpritePool();
}

// Overwrites every record without freeing its images, so the image pool has to be reset along with
// it or those images keep pointing at blank sprites.
void ResetSpritePool() {
    SpriteFreeList = ObjectList<CSprite>{};
    for (ObjectList<CSprite>& row : SpriteRows)
        row = ObjectList<CSprite>{};
    for (uint32_t i = 0; i < kSpritePoolSize; ++i) {
        SpriteTable[i] = CSprite{};
        SpriteTable[i].index = uint16_t(i);
        SpriteFreeList.InsertAfterHead(&SpriteTable[i]);
    }
    SetSpriteOps(MakeSpriteOps());
}

// Values off the map are clamped to the first or last row: y of 3 * kTilePixels + 1 gives row 3,
// and a negative y gives row 0. Taking at least one row keeps the upper bound from falling below 0
// when no map height is set.
uint32_t SpriteRowOf(int32_t y) {
    const int32_t row = y / int32_t(kTilePixels);
    const int32_t last = int32_t(std::max<uint32_t>(RowCount(), 1)) - 1;
    return uint32_t(std::clamp(row, 0, last));
}

CSprite* CreateSprite(uint16_t spriteType, int16_t x, int16_t y, uint8_t player) {
    KAVEL_ASSERT(spriteType < kSpriteTypeCount);
    CSprite* sprite = SpriteFreeList.head;
    // The casts let one comparison catch both edges: -1 becomes 65535, which is past the edge of
    // any map not wider than that.
    if (!sprite || uint16_t(x) >= MapPixelWidth || uint16_t(y) >= MapPixelHeight)
        return nullptr;
    SpriteFreeList.Unlink(sprite);
    // During set-up the record is in neither list, so on failure it goes straight back to the free
    // list; ReleaseSprite would try to unlink it from a row it never joined.
    if (!InitSprite(*sprite, spriteType, x, y, player)) {
        SpriteFreeList.InsertAfterHead(sprite);
        return nullptr;
    }
    RowOf(*sprite).InsertAfterHead(sprite);
    return sprite;
}

// Only for a sprite in use: a record already in the free list would be unlinked from a row that
// does not hold it.
void FreeSprite(CSprite* sprite) {
    KAVEL_ASSERT(sprite);
    FreeAllImages(*sprite);
    ReleaseSprite(*sprite);
}

SpritePoint SpriteRecordPosition(const CSprite* sprite) {
    return {sprite->x, sprite->y};
}

void MoveSprite(CSprite& sprite, int16_t x, int16_t y) {
    if (sprite.x == x && sprite.y == y)
        return;
    // Both rows are worked out before y is overwritten, because the old y is the only record of
    // which list holds the sprite. The position itself is not checked against the map; only the
    // row is clamped.
    const uint32_t oldRow = SpriteRowOf(sprite.y);
    const uint32_t newRow = SpriteRowOf(y);
    sprite.x = x;
    sprite.y = y;
    if (oldRow != newRow) {
        SpriteRows[oldRow].Unlink(&sprite);
        SpriteRows[newRow].InsertAfterHead(&sprite);
    }
    for (CImage* image = sprite.firstImage; image; image = image->next)
        image->imageFlags |= kImageRedraw;
}

namespace {

bool LinkedInItsRow(const CSprite& sprite) {
    for (const CSprite* at = RowOf(sprite).head; at; at = at->next)
        if (at == &sprite)
            return true;
    return false;
}

} // namespace

void UpdateSprite(CSprite& sprite) {
    // An animation begun outside the update (a death whose script ends at
    // once) can end the last image there: the sprite is still in its map
    // row and goes back to the pool now, where its owner looks for it.
    // Left linked, it stayed out of the pool for good and a game saved
    // afterwards held a row list its loader refuses.
    if (!sprite.firstImage) {
        // The record may already be back in the free list, and releasing it again would damage
        // both lists, so the row is searched first.
        if (LinkedInItsRow(sprite))
            ReleaseSprite(sprite);
        return;
    }
    for (CImage* image = sprite.firstImage; image;) {
        // Taken before the script runs, because an image that ends has its links cleared. An image
        // the script links directly below this one is therefore skipped until the next update.
        CImage* const next = image->next;
        if (image->updateRoutine)
            image->updateRoutine(*image);
        RunImageScript(*image);
        if (!sprite.firstImage) {
            // The last image has ended, so the record returns to the pool here; the caller must
            // not go on using the sprite, and its empty image list tells so.
            ReleaseSprite(sprite);
            return;
        }
        image = next;
    }
}

CImage* SpriteAddImageAfterPrimary(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y,
                                   uint8_t direction) {
    return AddImage(sprite, imageType, x, y, direction, LinkAfterPrimary, true);
}

CImage* SpriteAddImageBeforePrimary(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y,
                                    uint8_t direction) {
    return AddImage(sprite, imageType, x, y, direction, LinkBeforePrimary, true);
}

CImage* SpriteAddImageFirst(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y, uint8_t direction) {
    return AddImage(sprite, imageType, x, y, direction, LinkFirst, true);
}

CImage* SpriteAddClonedImage(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y, uint8_t direction) {
    return AddImage(sprite, imageType, x, y, direction, LinkFirst, false);
}

// Copies the images except circles and bars. Flags, visibility, elevation and selection slot are
// not copied and keep what CreateSprite gave them. Null when nothing can be copied or a pool runs
// out.
CSprite* CloneSprite(const CSprite& source) {
    // Refuse before anything is made: a sprite whose every image is a circle
    // or a bar would leave an empty sprite linked in its row.
    uint32_t copies = 0;
    for (const CImage* image = source.lastImage; image; image = image->prev)
        copies += image->drawFunction != kDrawHealthBar && image->drawFunction != kDrawSelectionCircle;
    if (copies == 0)
        return nullptr;
    CSprite* copy = CreateSprite(source.spriteType, source.x, source.y, source.player);
    if (!copy)
        return nullptr;
    // CreateSprite made a fresh primary image that is not part of the source's list, so it is
    // dropped before the copying.
    FreeAllImages(*copy);
    CImage* newPrimary = nullptr;
    // Goes from bottom to top while each clone is added at the top, which keeps the order: for A,
    // B, C the copy grows as C, then B C, then A B C.
    for (const CImage* image = source.lastImage; image; image = image->prev) {
        if (image->drawFunction == kDrawHealthBar || image->drawFunction == kDrawSelectionCircle)
            continue;
        CImage* clone = SpriteAddClonedImage(*copy, image->imageType, image->offsetX, image->offsetY,
                                             image->directionFrame);
        if (!clone) {
            FreeSprite(copy);
            return nullptr;
        }
        clone->frameSet = image->frameSet;
        clone->frameIndex = image->frameIndex;
        if ((clone->imageFlags & kImageFlipped) != (image->imageFlags & kImageFlipped))
            SetImageFlip(*clone, image->imageFlags & kImageFlipped);
        UpdateImageRect(*clone);
        if (image == source.primaryImage)
            newPrimary = clone;
    }
    // AddImage made the bottom clone the primary, so the right one is set here; it is null when
    // the source has no primary.
    copy->primaryImage = newPrimary;
    return copy;
}

// Hands the image over on top of the destination, whose own primary stays as it is. The source is
// left without a primary and perhaps without images; it is not released here.
void MovePrimaryImage(CSprite& source, CSprite& destination) {
    CImage* image = source.primaryImage;
    if (!image)
        return;
    KAVEL_ASSERT(destination.firstImage);
    UnlinkImage(source, *image);
    source.primaryImage = nullptr;
    LinkImageBefore(destination, *image, destination.firstImage);
    image->parentSprite = &destination;
    image->imageFlags &= uint16_t(~kImageTurns);
}

// Sets only the links and the sprite's ends; primaryImage and parentSprite are left to the caller.
// A null `before` means the bottom of the list.
void LinkImageBefore(CSprite& sprite, CImage& image, CImage* before) {
    if (!before) {
        LinkImageAfter(sprite, image, sprite.lastImage);
        return;
    }
    image.next = before;
    image.prev = before->prev;
    if (before->prev)
        before->prev->next = &image;
    else
        sprite.firstImage = &image;
    before->prev = &image;
}

// A null `after` means the top of the list, the opposite end from a null in LinkImageBefore.
void LinkImageAfter(CSprite& sprite, CImage& image, CImage* after) {
    if (!after) {
        image.prev = nullptr;
        image.next = sprite.firstImage;
        if (sprite.firstImage)
            sprite.firstImage->prev = &image;
        else
            sprite.lastImage = &image;
        sprite.firstImage = &image;
        if (!sprite.lastImage)
            sprite.lastImage = &image;
        return;
    }
    image.prev = after;
    image.next = after->next;
    if (after->next)
        after->next->prev = &image;
    else
        sprite.lastImage = &image;
    after->next = &image;
}

// No other image is promoted when the primary goes; the sprite simply has none. The image's own
// links are cleared, so a loop that may unlink must read `next` beforehand.
void UnlinkImage(CSprite& sprite, CImage& image) {
    if (sprite.firstImage == &image)
        sprite.firstImage = image.next;
    if (sprite.lastImage == &image)
        sprite.lastImage = image.prev;
    if (sprite.primaryImage == &image)
        sprite.primaryImage = nullptr;
    if (image.prev)
        image.prev->next = image.next;
    if (image.next)
        image.next->prev = image.prev;
    image.prev = nullptr;
    image.next = nullptr;
}

// Does not release a sprite whose last image ends here; the next UpdateSprite finds the empty list
// and does that.
void SpriteRunAnimation(CSprite& sprite, uint8_t animation, bool force) {
    if ((sprite.spriteFlags & kSpriteAnimationLocked) && !force)
        return;
    for (CImage* image = sprite.firstImage; image;) {
        CImage* const next = image->next;
        ImageSetAnimation(*image, animation);
        image = next;
    }
}

void SetSpriteDirection(CSprite& sprite, uint8_t direction) {
    for (CImage* image = sprite.firstImage; image; image = image->next)
        SetImageDirection(*image, direction);
}

void SetSpriteDirection32(CSprite& sprite, uint8_t step) {
    for (CImage* image = sprite.firstImage; image; image = image->next)
        SetImageDirection32(*image, step);
}

// Both ends of the range are included, and the topmost match wins.
CImage* FindImageInRange(const CSprite& sprite, uint16_t low, uint16_t high) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->imageType >= low && image->imageType <= high)
            return image;
    }
    return nullptr;
}

void SpriteEndActionAnimation(CSprite& sprite) {
    if (!sprite.primaryImage)
        return;
    // 0 means nothing follows. Animation 5, for example, leads to 8, while 13 leads to 12 for
    // sprite type 489 only. The follow-up is started on all the sprite's images and overrides the
    // animation lock.
    uint8_t next = 0;
    switch (sprite.primaryImage->animation) {
        case 2:
        case 5:
            next = 8;
            break;
        case 3:
        case 6:
            next = 9;
            break;
        case 7:
            next = 12;
            break;
        case 13:
            next = sprite.spriteType == 489 ? 12 : 0;
            break;
        case 15:
            next = (sprite.spriteType == 140 || sprite.spriteType == 194 || sprite.spriteType == 239) ? 8 : 0;
            break;
        default:
            break;
    }
    if (next)
        SpriteRunAnimation(sprite, next, true);
}

void RedrawHealthBar(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->drawFunction == kDrawHealthBar)
            image->imageFlags |= kImageRedraw;
    }
}

void SetSpriteShadowOffset(CSprite& sprite, int8_t yOffset) {
    // Only the bottom image is looked at, so a shadow with anything below it is left alone.
    CImage* last = sprite.lastImage;
    if (!last || last->drawFunction != kDrawShadow || last->offsetY == yOffset)
        return;
    last->offsetY = yOffset;
    last->imageFlags |= kImageRedraw;
}

bool SaveSprites(const SaveSink& file) {
    // The used sprites are collected and checked before the first write, so a refusal over a
    // side-pool image leaves the file untouched.
    std::vector<const CSprite*> used;
    for (const CSprite& sprite : SpriteTable) {
        if (!sprite.firstImage)
            continue;
        // An image of a side pool (a circle, a bar, a placement preview) has
        // no place in the file: the sprite's list would be written broken.
        for (const CImage* image = sprite.firstImage; image; image = image->next)
            if (ImageIndex(image) == 0)
                return false;
        used.push_back(&sprite);
    }
    if (!WritePoolSection(file, SpriteTable.data(), used, kSavedSpriteBytes, WriteSpriteRecord))
        return false;
    // Every row is written whatever the map's height, so the tables have a fixed size; heads come
    // first, as LoadSprites reads them.
    uint8_t rows[2 * kSavedRowTableBytes] = {};
    KByteWriter w(rows, sizeof rows);
    for (const ObjectList<CSprite>& row : SpriteRows)
        w.WriteU32(SpriteIndex(row.head));
    for (const ObjectList<CSprite>& row : SpriteRows)
        w.WriteU32(SpriteIndex(row.tail));
    return file.write(file.context, rows, kSavedRowTableBytes) &&
           file.write(file.context, rows + kSavedRowTableBytes, kSavedRowTableBytes);
}

// Needs the images and the map size in place, since the checks follow image links and work out
// rows. Everything is read and checked in local storage first, so a refused section leaves the
// sprite pool unchanged.
bool LoadSprites(const LoadSource& file) {
    uint32_t count = 0;
    if (!ReadSectionCount(file, kSpritePoolSize, count))
        return false;
    // Sized once and never grown, because byIndex keeps pointers into it.
    std::vector<SavedSprite> saved(count);
    std::vector<SavedSprite*> byIndex(kSpritePoolSize, nullptr);
    uint32_t imagesSeen = 0;
    if (count) {
        std::vector<uint8_t> block(size_t(count) * (2 + kSavedSpriteBytes));
        if (!file.readCompressedBlock(file.context, block.data(), uint32_t(block.size())))
            return false;
        KByteReader r(block.data(), block.size());
        for (SavedSprite& s : saved) {
            uint16_t index = 0;
            r.ReadU16(index);
            ReadSpriteRecord(r, s);
            // The index is tested against the pool size before byIndex is read, and a second
            // record for the same index is refused.
            if (!r.Ok() || index >= kSpritePoolSize || byIndex[index] || !SavedSpriteValid(s) ||
                !ImageListValid(s, index, imagesSeen))
                return false;
            byIndex[index] = &s;
        }
    }
    // Every image in use belongs to the list of one sprite in use.
    const auto imageUsed = [](const CImage& image) { return image.grp != nullptr; };
    // An image names a single parent and each sprite index appears once, so no image is counted
    // twice; equal counts mean that none is left without a sprite.
    if (imagesSeen != uint32_t(std::count_if(ImageTable.begin(), ImageTable.end(), imageUsed)))
        return false;
    std::array<uint32_t, kSpriteRowCount> heads{}, tails{};
    if (!ReadRowTable(file, heads) || !ReadRowTable(file, tails) || !RowListsValid(byIndex, heads, tails))
        return false;
    SpriteFreeList = ObjectList<CSprite>{};
    for (uint32_t i = 0; i < kSpritePoolSize; ++i) {
        CSprite& sprite = SpriteTable[i];
        sprite = CSprite{};
        if (const SavedSprite* s = byIndex[i]) {
            sprite = s->sprite;
            sprite.prev = SpriteFromIndex(s->prev);
            sprite.next = SpriteFromIndex(s->next);
            sprite.primaryImage = ImageFromIndex(s->primary);
            sprite.firstImage = ImageFromIndex(s->first);
            sprite.lastImage = ImageFromIndex(s->last);
        }
        // Set after the copy, which would otherwise leave the default index in every loaded
        // record.
        sprite.index = uint16_t(i);
        // The free list is not saved; it is rebuilt from the records without images, in pool
        // order.
        if (!sprite.firstImage)
            SpriteFreeList.Append(&sprite);
    }
    for (uint32_t row = 0; row < kSpriteRowCount; ++row) {
        SpriteRows[row].head = SpriteFromIndex(heads[row]);
        SpriteRows[row].tail = SpriteFromIndex(tails[row]);
    }
    return true;
}

// Counted from 1 so that 0 can stand for null or a pointer outside the pool; the first record is
// 1.
uint32_t SpriteIndex(const CSprite* sprite) {
    if (!sprite || sprite < SpriteTable.data() || sprite >= SpriteTable.data() + kSpritePoolSize)
        return 0;
    return uint32_t(sprite - SpriteTable.data()) + 1;
}

CSprite* SpriteFromIndex(uint32_t index) {
    return index >= 1 && index <= kSpritePoolSize ? &SpriteTable[index - 1] : nullptr;
}

// Only a change in the bits of LocalVisionMask touches the display. With mask 1, going from 3 to 2
// hides the sprite and marks its old screen area for redrawing, while going from 3 to 1 changes
// nothing on screen.
void SetSpriteVisibility(CSprite& sprite, uint8_t visibility) {
    const uint32_t before = sprite.visibility & LocalVisionMask;
    const uint32_t after = visibility & LocalVisionMask;
    if (before != after) {
        for (CImage* image = sprite.firstImage; image; image = image->next) {
            if (after)
                image->imageFlags |= kImageRedraw;
            else
                DirtyImageScreenArea(*image);
        }
    }
    sprite.visibility = visibility;
}
