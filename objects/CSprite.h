// Sprites: a group of images shown together at one map position. The pool of
// 2500 with its free list, one list per map row through which sprites are
// found for drawing, the image-list operations, the per-frame update,
// "arr\\sprites.dat", and the sprite section of saved games. The module also
// installs the sprite operations the flingy and unit layers call.
#pragma once
#include "objects/CImage.h"
#include "objects/ObjectList.h"
#include "objects/SavedSection.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

struct CSprite {
    CSprite* prev = nullptr; // in the map-row list or the free list
    CSprite* next = nullptr;
    uint16_t spriteType = 0;
    uint8_t player = 0;
    uint8_t selectionIndex = 0;
    uint8_t visibility = 0; // bit per player 0..7 allowed to see it
    uint8_t elevation = 0;
    uint8_t spriteFlags = 0;
    uint8_t flashCounter = 0; // frames of the selection flash left
    uint16_t index = 0;       // pool index
    uint8_t width = 0;        // the primary image's frame area, at most 255
    uint8_t height = 0;
    int16_t x = 0;
    int16_t y = 0;
    CImage* primaryImage = nullptr;
    CImage* firstImage = nullptr; // top; in use exactly while non-null
    CImage* lastImage = nullptr;
};

constexpr uint32_t kSpritePoolSize = 2500;
constexpr uint32_t kSpriteRowCount = 256;
constexpr uint32_t kSpriteTypeUnitCount = 387; // the circle columns hold types 130..516
constexpr uint16_t kFirstCircledSpriteType = 130;

extern std::array<CSprite, kSpritePoolSize> SpriteTable;
extern ObjectList<CSprite> SpriteFreeList;
// One list per map row below MapTileHeight: first and last sprite.
extern std::array<ObjectList<CSprite>, kSpriteRowCount> SpriteRows;

// "arr\\sprites.dat".
extern std::array<uint16_t, kSpriteTypeCount> SpriteTypeImage;
extern std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeHealthBarWidth; // entry type - 130
extern std::array<uint8_t, kSpriteTypeCount> SpriteTypeUnused;
extern std::array<uint8_t, kSpriteTypeCount> SpriteTypeVisible;
extern std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeCircleSize;
extern std::array<uint8_t, kSpriteTypeUnitCount> SpriteTypeCircleOffset;

// Loads "arr\\sprites.dat"; a wrong size or an image or circle out of range is fatal.
void LoadSpriteTypes();
// The first column whose values lie outside their tables, or -1.
int32_t FirstBadSpriteTypeColumn();
// The circle size and offset of a sprite type (0 for types below 130).
uint8_t SpriteCircleSize(uint16_t spriteType);
uint8_t SpriteCircleOffset(uint16_t spriteType);

// Loads the sprite types, clears the pool and the rows, builds the free list
// (0, 2499, 2498, ..., 1) and installs the sprite operations.
void InitSprites();
// Clears the pool and rows without loading the table (InitSprites' second half).
void ResetSpritePool();
// The row of a y position: y / 32 clamped to the map's rows.
uint32_t SpriteRowOf(int32_t y);

// A sprite of a type at a map position; null when the pool or the image pool
// is exhausted or the position is off the map.
CSprite* CreateSprite(uint16_t spriteType, int16_t x, int16_t y, uint8_t player);
void FreeSprite(CSprite* sprite);
void MoveSprite(CSprite& sprite, int16_t x, int16_t y);
// The position operation this module installs: the record's own x and y.
SpritePoint SpriteRecordPosition(const CSprite* sprite);
// Runs every image's update routine and script once; a sprite left without
// images goes back to the free list.
void UpdateSprite(CSprite& sprite);

CImage* SpriteAddImageAfterPrimary(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y,
                                   uint8_t direction);
CImage* SpriteAddImageBeforePrimary(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y,
                                    uint8_t direction);
CImage* SpriteAddImageFirst(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y, uint8_t direction);
CImage* SpriteAddClonedImage(CSprite& sprite, uint16_t imageType, int8_t x, int8_t y, uint8_t direction);
// A copy of the sprite without its circles and hit-point bar; null when the
// pools cannot hold it or nothing would be copied.
CSprite* CloneSprite(const CSprite& source);
void MovePrimaryImage(CSprite& source, CSprite& destination);

// Image links inside a sprite's list.
void LinkImageBefore(CSprite& sprite, CImage& image, CImage* before);
void LinkImageAfter(CSprite& sprite, CImage& image, CImage* after);
void UnlinkImage(CSprite& sprite, CImage& image);

void SpriteRunAnimation(CSprite& sprite, uint8_t animation, bool force);
void SetSpriteDirection(CSprite& sprite, uint8_t direction);
void SetSpriteDirection32(CSprite& sprite, uint8_t step);
CImage* FindImageInRange(const CSprite& sprite, uint16_t low, uint16_t high);
void SpriteEndActionAnimation(CSprite& sprite);
void RedrawHealthBar(CSprite& sprite);
void SetSpriteShadowOffset(CSprite& sprite, int8_t yOffset);
// Sets which players see the sprite; when that changes for the local view,
// its images are marked for redraw (now seen) or their areas dirtied (gone).
void SetSpriteVisibility(CSprite& sprite, uint8_t visibility);

// The saved-game section: a u16 count, one compressed block of (u16 index,
// 36-byte record) entries, then the row heads and tails as 256 u32 each.
// Loading checks every index, link and list before anything changes.
bool SaveSprites(const SaveSink& file);
bool LoadSprites(const LoadSource& file);
constexpr uint32_t kSavedSpriteBytes = 36;

// 1-based pool index; 0 for null or a pointer outside the pool.
uint32_t SpriteIndex(const CSprite* sprite);
CSprite* SpriteFromIndex(uint32_t index);
