// The two thingy pools, the order marker, remembered buildings, the shared
// visibility refresh and the thingy sections of saved games.
#include "objects/CThingy.h"

#include "kavel/core/KHooks.h"

#include "kavel/core/KByteStream.h"
#include "objects/AnimationScripts.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <vector>

// Wraps sprites in small records drawn from two fixed pools and keeps those records in step with
// their sprites. A record sits on its pool's free list or active list, and leaves the active list
// when its update finds the sprite gone or finished. UpdateThingies walks both active lists:
// ordinary records refresh visibility and run their sprite, while remembered ones are dropped once
// their box is no longer hidden from the viewer. The position lookups search remembered records
// only. InitThingies threads the lists and creates the order marker, so the sprite pool has to be
// ready before it runs.
std::array<CThingy, kThingyPoolSize> ThingyTable;
std::array<CThingy, kThingyPoolSize> RememberedTable;
ObjectList<CThingy> ThingyFreeList;
ObjectList<CThingy> ThingyList;
ObjectList<CThingy> RememberedFreeList;
ObjectList<CThingy> RememberedList;
CThingy* OrderMarker = nullptr;
uint8_t OrderMarkerShown = 0;

namespace {

// A hook may be unset, so each call here tests its pointer first and does without the effect when
// it is null.
ThingyHooks gHooks;

constexpr uint16_t kFirstBoxVisibilityType = 130;
constexpr uint16_t kLastBoxVisibilityType = 385;
constexpr uint16_t kFirstBoxVisibilityTypeAgain = 481;
constexpr uint8_t kMarkerAnimation = 2;
constexpr uint8_t kAllPlayers = 0xFF;
constexpr int32_t kTile = int32_t(kTilePixels);

// Rebuilds both lists from nothing. Inserting behind the head leaves record 0 first and the rest
// from the highest index down, as in the sprite pool.
void ResetPool(std::array<CThingy, kThingyPoolSize>& pool, ObjectList<CThingy>& freeList,
               ObjectList<CThingy>& active) {
    freeList = ObjectList<CThingy>{};
    active = ObjectList<CThingy>{};
    for (CThingy& thingy : pool) {
        thingy = CThingy{};
        freeList.InsertAfterHead(&thingy);
    }
}

// Takes the first free record onto the active list with a sprite, or gives
// it back when the sprite cannot be had.
template <typename MakeSprite>
CThingy* TakeThingy(ObjectList<CThingy>& freeList, ObjectList<CThingy>& active, uint32_t word,
                    MakeSprite makeSprite) {
    CThingy* thingy = freeList.head;
    if (!thingy)
        return nullptr;
    // The record leaves the free list before makeSprite runs, so a nested creation could not take
    // the same one. It joins the active list only once it has a sprite.
    freeList.Unlink(thingy);
    thingy->thingyWord = word;
    thingy->sprite = makeSprite();
    if (!thingy->sprite) {
        freeList.InsertAfterHead(thingy);
        return nullptr;
    }
    active.InsertAfterHead(thingy);
    return thingy;
}

// Only drops the sprite pointer. The sprite itself must already be back in its own pool, or it
// would stay in use with no owner here.
void Release(CThingy& thingy, ObjectList<CThingy>& active, ObjectList<CThingy>& freeList) {
    thingy.sprite = nullptr;
    active.Unlink(&thingy);
    freeList.InsertAfterHead(&thingy);
}

// Valid for remembered records only: CreateThingyFromSprite stores the unit type in the word,
// whereas ordinary records hold 1 there.
uint16_t RememberedUnitType(const CThingy& thingy) {
    return uint16_t(thingy.thingyWord & 0xFFFF);
}

struct BoxSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The table holds width and height side by side, so unit type 5 reads entries 10 and 11. A type
// past the table gives a 0 by 0 box, which later counts as empty.
BoxSize PlacementBox(uint32_t unitType) {
    if (unitType >= kUnitTypeCount)
        return {};
    return {UnitTypePlacementBox[2 * unitType], UnitTypePlacementBox[2 * unitType + 1]};
}

// The tiles a box of pixels centred on a point covers (divisions round toward
// zero). The sizes are never negative, so they divide unsigned: every unit's
// box is worked out each frame.
TileBox TilesAround(int32_t x, int32_t y, int32_t width, int32_t height) {
    KAVEL_ASSERT(width >= 0 && height >= 0);
    const uint32_t w = uint32_t(width), h = uint32_t(height), tile = uint32_t(kTile);
    // The tile count comes from the size alone, rounded up. With 32-pixel tiles, x 100 and width
    // 64 give left (100 - 32) / 32 = 2 and a width of 95 / 32 = 2 tiles; a width of 0 gives 0
    // tiles.
    return {(x - int32_t(w / 2)) / kTile, (y - int32_t(h / 2)) / kTile, int32_t((w + tile - 1) / tile),
            int32_t((h + tile - 1) / tile)};
}

bool Empty(const TileBox& box) {
    return box.width <= 0 || box.height <= 0;
}

// Sprites flagged as starting hidden are skipped by all the refreshes below, so they keep whatever
// visibility was last set directly.
bool Visible(const CSprite* sprite) {
    return sprite && !(sprite->spriteFlags & kSpriteStartsHidden);
}

// Sets a new visibility; true when the local view saw the sprite and no longer does.
bool ApplyVisibility(CSprite& sprite, uint8_t mask) {
    if (mask == sprite.visibility)
        return false;
    // Must be read before SetSpriteVisibility overwrites the old mask. With a local mask of 0x01,
    // going from 0x03 to 0x02 returns true.
    const bool sawBefore = sprite.visibility & LocalVisionMask;
    SetSpriteVisibility(sprite, mask);
    return sawBefore && !(mask & LocalVisionMask);
}

bool Unselectable(uint16_t unitType) {
    return gHooks.isUnselectableType && gHooks.isUnselectableType(unitType);
}

bool InRange(int32_t v, int32_t size) {
    return v >= 0 && v < size;
}

// A saved record as read: pool index, links and sprite still as indices.
struct SavedThingy {
    uint16_t index = 0;
    uint32_t prev = 0, next = 0, word = 0, sprite = 0;
};

bool WritePool(const SaveSink& file, const std::array<CThingy, kThingyPoolSize>& pool) {
    std::vector<const CThingy*> used;
    for (const CThingy& thingy : pool) {
        // A sprite pointer is what marks a record as in use, so free records are not written.
        if (thingy.sprite)
            used.push_back(&thingy);
    }
    return WritePoolSection(file, pool.data(), used, kSavedThingyBytes,
                            [](KByteWriter& w, const CThingy& thingy) {
                                w.WriteU32(ThingyIndex(thingy.prev));
                                w.WriteU32(ThingyIndex(thingy.next));
                                w.WriteU32(thingy.thingyWord);
                                w.WriteU32(SpriteIndex(thingy.sprite));
                            });
}

// Reads one pool's section; false for a failed read or a record naming an
// index outside the pools.
bool ReadPool(const LoadSource& file, std::vector<SavedThingy>& out) {
    uint32_t count = 0;
    if (!ReadSectionCount(file, kThingyPoolSize, count))
        return false;
    out.assign(count, SavedThingy{});
    if (count == 0)
        return true;
    std::vector<uint8_t> block(size_t(count) * (2 + kSavedThingyBytes));
    if (!file.readCompressedBlock(file.context, block.data(), uint32_t(block.size())))
        return false;
    KByteReader r(block.data(), block.size());
    std::vector<uint8_t> seen(kThingyPoolSize, 0);
    for (SavedThingy& s : out) {
        r.ReadU16(s.index);
        r.ReadU32(s.prev);
        r.ReadU32(s.next);
        r.ReadU32(s.word);
        r.ReadU32(s.sprite);
        // The index is zero-based and must be below the pool size, which is tested before it is
        // used on seen. Links are 1-based with 0 for none, so they may equal the pool size. Sprite
        // 0 is refused because only records with a sprite are saved.
        if (!r.Ok() || s.index >= kThingyPoolSize || seen[s.index] || s.prev > kThingyPoolSize ||
            s.next > kThingyPoolSize || s.sprite == 0 || s.sprite > kSpritePoolSize)
            return false;
        seen[s.index] = 1;
    }
    return true;
}

// Rebuilds a pool from its saved records: the lists run in ascending index order.
void CommitPool(const std::vector<SavedThingy>& saved, std::array<CThingy, kThingyPoolSize>& pool,
                ObjectList<CThingy>& freeList, ObjectList<CThingy>& active) {
    for (CThingy& thingy : pool)
        thingy = CThingy{};
    for (const SavedThingy& s : saved) {
        pool[s.index].thingyWord = s.word;
        pool[s.index].sprite = SpriteFromIndex(s.sprite);
    }
    freeList = ObjectList<CThingy>{};
    active = ObjectList<CThingy>{};
    // The saved links are not used; each record goes to the list its sprite pointer calls for, so
    // every record ends up on exactly one list.
    for (CThingy& thingy : pool)
        (thingy.sprite ? active : freeList).Append(&thingy);
}

} // namespace

ThingyHooks SetThingyHooks(const ThingyHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

void InitThingies() {
    ResetPool(ThingyTable, ThingyFreeList, ThingyList);
    ResetPool(RememberedTable, RememberedFreeList, RememberedList);
    OrderMarkerShown = 0;
    // Created straight after the reset, so the marker takes record 0, the head of the fresh free
    // list.
    OrderMarker = CreateThingy(kOrderMarkerSpriteType, 0, 0, 0);
    if (!OrderMarker)
        return;
    // The flag keeps the per-frame refresh in UpdateThingy from giving the marker a visibility, so
    // the 0 set below stays.
    OrderMarker->sprite->spriteFlags |= kSpriteStartsHidden;
    SetSpriteVisibility(*OrderMarker->sprite, 0);
}

CThingy* CreateThingy(uint16_t spriteType, int16_t x, int16_t y, uint8_t player) {
    if (spriteType >= kSpriteTypeCount)
        return nullptr;
    return TakeThingy(ThingyFreeList, ThingyList, 1, [=] { return CreateSprite(spriteType, x, y, player); });
}

CThingy* CreateThingyFromSprite(uint16_t unitType, const CSprite& sprite) {
    return TakeThingy(RememberedFreeList, RememberedList, unitType, [&] { return CloneSprite(sprite); });
}

void UpdateThingies() {
    for (CThingy* thingy = ThingyList.head; thingy;) {
        // The next record is fetched first because the update may move this one to the free list,
        // which changes its links. Records created during the walk go in behind the head and wait
        // for the next pass.
        CThingy* const next = thingy->next;
        UpdateThingy(*thingy);
        thingy = next;
    }
    for (CThingy* thingy = RememberedList.head; thingy;) {
        CThingy* const next = thingy->next;
        UpdateRememberedImage(*thingy);
        thingy = next;
    }
}

void UpdateThingy(CThingy& thingy) {
    CSprite* sprite = thingy.sprite;
    if (sprite) {
        const uint16_t type = sprite->spriteType;
        const bool byBox = (type >= kFirstBoxVisibilityType && type <= kLastBoxVisibilityType) ||
                           type >= kFirstBoxVisibilityTypeAgain;
        // Types 130 to 385 and from 481 up follow the players who see their box now; the others
        // follow the players who have explored it. Type 300 takes the first path, type 400 the
        // second.
        if (byBox)
            RefreshSpriteVisibilityBox(sprite->height, sprite->width, sprite);
        else
            RefreshExploredVisibility(sprite);
        UpdateSprite(*sprite);
        // Reading the sprite after its update is valid even if it was freed: it stays in the
        // static pool, and a null firstImage marks it as unused.
        if (sprite->firstImage)
            return;
    }
    // The sprite update gave the sprite back with its last image.
    Release(thingy, ThingyList, ThingyFreeList);
}

void UpdateRememberedImage(CThingy& thingy) {
    CSprite* sprite = thingy.sprite;
    if (!sprite) {
        Release(thingy, RememberedList, RememberedFreeList);
        return;
    }
    if (gHooks.tickSpriteFlash)
        gHooks.tickSpriteFlash(sprite, gHooks.relationColour ? gHooks.relationColour(sprite->player) : 0);
    // Still hidden, so the remembered picture stays. An empty box also counts as hidden in mode 0.
    if (RememberedBoxHidden(0, thingy))
        return;
    // The circle has to come off while the sprite still exists, so this precedes FreeSprite.
    if (gHooks.removeSelectionCircle)
        gHooks.removeSelectionCircle(sprite);
    FreeSprite(sprite);
    Release(thingy, RememberedList, RememberedFreeList);
}

// Mode 0 asks whether the box is hidden from the viewer, any other mode whether it is partly
// unexplored. A missing sprite or empty box answers true in mode 0 and false otherwise.
bool RememberedBoxHidden(uint32_t mode, const CThingy& thingy) {
    const BoxSize size = PlacementBox(RememberedUnitType(thingy));
    const CSprite* sprite = thingy.sprite;
    const TileBox box = sprite ? TilesAround(sprite->x, sprite->y, size.width, size.height) : TileBox{};
    if (mode == 0)
        return Empty(box) || BoxHiddenFromViewer(box);
    return !Empty(box) && BoxPartlyUnexploredForViewer(box);
}

bool RefreshSpriteVisibility(CSprite* sprite) {
    if (!Visible(sprite))
        return false;
    const TileBox tile = ClipToMap({sprite->x / kTile, sprite->y / kTile, 1, 1});
    // Division rounds toward zero, so x = -5 would pass as tile 0; the sign tests reject it. Off
    // the map the visibility stays as it was.
    if (Empty(tile) || sprite->x < 0 || sprite->y < 0)
        return false;
    return ApplyVisibility(*sprite, PlayersSeeingMapBox(tile));
}

bool RefreshObjectVisibility(CThingy& thingy) {
    return RefreshSpriteVisibility(thingy.sprite);
}

bool RefreshObjectVisibility(CFlingy& flingy) {
    return RefreshSpriteVisibility(flingy.sprite);
}

// Takes height before width, the reverse of TilesAround, so swapped arguments would compile
// unnoticed.
bool RefreshSpriteVisibilityBox(int32_t height, int32_t width, CSprite* sprite) {
    if (!Visible(sprite))
        return false;
    const TileBox box = ClipToMap(TilesAround(sprite->x, sprite->y, width, height));
    // A box wholly off the map keeps the visibility it had.
    if (Empty(box))
        return sprite->visibility != 0;
    return ApplyVisibility(*sprite, PlayersSeeingMapBox(box));
}

bool RefreshExploredVisibility(CSprite* sprite) {
    if (!Visible(sprite))
        return false;
    const TileBox box = ClipToMap(TilesAround(sprite->x, sprite->y, sprite->width, sprite->height));
    uint8_t mask = Empty(box) ? 0 : ExplorerPlayersOfBox(box);
    // Overrides the explored mask even for a box off the map, which would otherwise be seen by
    // nobody.
    if (ReplayPlayback && ReplayShowAll)
        mask = kAllPlayers;
    return ApplyVisibility(*sprite, mask);
}

CThingy* CreateSpriteAtImage(const CImage& image, uint16_t spriteType, int32_t x, int32_t y,
                             uint8_t elevation) {
    const CSprite* sprite = image.parentSprite;
    if (!sprite)
        return nullptr;
    CThingy* thingy = CreateThingy(spriteType, int16_t(sprite->x + image.offsetX + x),
                                   int16_t(sprite->y + image.offsetY + y), 0);
    if (!thingy)
        return nullptr;
    thingy->sprite->elevation = elevation;
    // Sets the visibility at once from the sprite's own tile instead of leaving it to the next
    // UpdateThingies pass.
    RefreshObjectVisibility(*thingy);
    return thingy;
}

CThingy* FindThingyAt(int32_t x, int32_t y) {
    for (CThingy* thingy = RememberedList.head; thingy; thingy = thingy->next) {
        const uint16_t type = RememberedUnitType(*thingy);
        const CSprite* sprite = thingy->sprite;
        if (!sprite || Unselectable(type))
            continue;
        const BoxSize box = PlacementBox(type);
        if (InRange(sprite->x + box.width / 2 - x, sprite->width) &&
            InRange(sprite->y + box.height / 2 - y, sprite->height))
            return thingy;
    }
    return nullptr;
}

uint16_t FogObjectTypeAt(int32_t x, int32_t y) {
    const CThingy* thingy = FindThingyAt(x, y);
    return thingy ? RememberedUnitType(*thingy) : kNoUnitType;
}

CThingy* FindThingyOfSpriteAt(uint16_t spriteType, int32_t x, int32_t y, int32_t boxWidth,
                              int32_t boxHeight) {
    for (CThingy* thingy = RememberedList.head; thingy; thingy = thingy->next) {
        const CSprite* sprite = thingy->sprite;
        if (!sprite || sprite->spriteType != spriteType || Unselectable(RememberedUnitType(*thingy)))
            continue;
        // Measures back from the right and bottom edges. With the sprite at x 100 and a width of
        // 64, 132 - x must lie in 0..63, so x from 69 to 132 matches.
        if (InRange(sprite->x + boxWidth / 2 - x, boxWidth) &&
            InRange(sprite->y + boxHeight / 2 - y, boxHeight))
            return thingy;
    }
    return nullptr;
}

CThingy* FindRememberedResourceNear(int32_t tileX, int32_t tileY, int32_t r) {
    struct ResourceBox {
        uint16_t spriteType;
        uint16_t unitType;
    };
    // Pairs a sprite type with the unit type whose placement box is used; the record's own unit
    // type is not consulted.
    static constexpr ResourceBox kResources[] = {{178, 188}, {204, 188}, {263, 188}, {275, 188},
                                                 {279, 176}, {280, 177}, {281, 178}};
    for (CThingy* thingy = RememberedList.head; thingy; thingy = thingy->next) {
        const CSprite* sprite = thingy->sprite;
        if (!sprite)
            continue;
        const auto* kind =
            std::find_if(std::begin(kResources), std::end(kResources),
                         [&](const ResourceBox& b) { return b.spriteType == sprite->spriteType; });
        if (kind == std::end(kResources))
            continue;
        const BoxSize box = PlacementBox(kind->unitType);
        const int32_t left = (sprite->x - box.width / 2) / kTile;
        const int32_t top = (sprite->y - box.height / 2) / kTile;
        // Widens the box by r tiles on each side. With left 10, a box 2 tiles wide and r = 3,
        // tileX + 3 - 10 must lie in 0..7, so columns 7 to 14 match.
        if (InRange(tileX + r - left, 2 * r + box.width / kTile) &&
            InRange(tileY + r - top, 2 * r + box.height / kTile))
            return thingy;
    }
    return nullptr;
}

void ShowRallyMarker(const CUnit* building) {
    constexpr uint8_t kRallyFlashFrames = 31;
    const int16_t x = building->rallyX, y = building->rallyY;
    // A rally point of (0, 0) or on the building's own position shows nothing. The building must
    // not be null, though its sprite may be.
    if ((x == 0 && y == 0) || (building->sprite && x == building->sprite->x && y == building->sprite->y))
        return;
    // A remembered building under the rally point flashes in place of the marker.
    if (CThingy* thingy = FindThingyAt(x, y); thingy && thingy->sprite) {
        thingy->sprite->flashCounter = kRallyFlashFrames;
        return;
    }
    ShowOrderMarker(x, y);
}

void ShowOrderMarker(int16_t x, int16_t y) {
    CSprite* sprite = OrderMarker ? OrderMarker->sprite : nullptr;
    if (!sprite)
        return;
    OrderMarkerShown = 0;
    MoveSprite(*sprite, int16_t(x + 1), int16_t(y + 1));
    for (CImage* image = sprite->firstImage; image;) {
        // Fetched before the script runs, since a script can end its image and unlink it.
        CImage* const next = image->next;
        if (image->imageFlags & kImageFullAnimations) {
            const IscriptStateRef state = ImageScriptState(*image);
            if (IscriptBeginAnimation(state, kMarkerAnimation))
                IscriptRun(*image, state, false, nullptr);
        }
        image = next;
    }
    OrderMarkerShown = 1;
}

bool SaveThingies(const SaveSink& file) {
    return WritePool(file, ThingyTable) && WritePool(file, RememberedTable);
}

bool LoadThingies(const LoadSource& file) {
    std::vector<SavedThingy> ordinary, remembered;
    // Both sections are read and checked before either pool changes, so a failed load leaves the
    // records and lists as they were. The order must match SaveThingies.
    if (!ReadPool(file, ordinary) || !ReadPool(file, remembered))
        return false;
    CommitPool(ordinary, ThingyTable, ThingyFreeList, ThingyList);
    CommitPool(remembered, RememberedTable, RememberedFreeList, RememberedList);
    return true;
}

// The index is 1-based within its own pool and does not tell which pool: the first record of
// either gives 1. Null or a pointer outside both gives 0.
uint32_t ThingyIndex(const CThingy* thingy) {
    for (const auto* pool : {&ThingyTable, &RememberedTable}) {
        if (thingy >= pool->data() && thingy < pool->data() + kThingyPoolSize)
            return uint32_t(thingy - pool->data()) + 1;
    }
    return 0;
}
