// Images: one animated frame set drawn at an offset from its sprite. The
// fixed pools (5000 main records and four side pools for circles, hit-point
// bars and placement previews and outlines) with their free lists, the
// operations that create, link, turn and free images, "arr\\images.dat",
// and the image section of saved games.
#pragma once
#include "objects/ObjectList.h"
#include "objects/SavedSection.h"
#include "shell/grpfile.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

struct CSprite;
struct CUnit;
struct CImage;

// A loaded frame file, checked and relocated once: its header and one frame
// reference per frame whose data pointer points into the file's block.
struct ImageGrp {
    uint16_t frameCount = 0; // top bit masked off
    uint16_t width = 0;
    uint16_t height = 0;
    const FrameRef* frames = nullptr; // frameCount entries
};

// Bits of CImage::imageFlags.
enum : uint16_t {
    kImageRedraw = 0x0001,
    kImageFlipped = 0x0002,
    kImageKeepMapY = 0x0004,
    kImageTurns = 0x0008,
    kImageFullAnimations = 0x0010,
    kImageClickable = 0x0020,
    kImageHidden = 0x0040,
    kImageAttached = 0x0080, // offsets follow overlay table 2 of the primary image
};

constexpr uint32_t kDrawFunctionCount = 18;
enum : uint8_t {
    kDrawNormal = 0,
    kDrawRemapped = 9,
    kDrawShadow = 10,
    kDrawHealthBar = 11,
    kDrawTextured = 12, // the frame's shape filled with a frame of a texture image
    kDrawSelectionCircle = 13,
    kDrawPlayerColoured = 14,
    kDrawOutline = 15,
    kDrawWarpFade = 17,
};

// A drawing routine: the frame at the screen position (x, y) of the clip
// window's top-left pixel, through the image's drawing parameter.
using ImageDrawRoutine = void (*)(const CImage& image, int32_t x, int32_t y, const FrameRef& frame,
                                  const FrameClip& clip);
// A per-frame update routine, run before the image's script.
using ImageUpdateRoutine = void (*)(CImage& image);

struct CImage {
    CImage* prev = nullptr; // toward the sprite's first (top) image, or in a free list
    CImage* next = nullptr; // toward the last (bottom) image
    uint16_t imageType = 0;
    uint8_t drawFunction = 0;
    uint8_t directionFrame = 0; // 0..16
    uint16_t imageFlags = 0;
    int8_t offsetX = 0;
    int8_t offsetY = 0;
    uint16_t scriptHeader = 0;
    uint16_t scriptPosition = 0;
    uint16_t returnPosition = 0;
    uint8_t animation = 0;
    uint8_t wait = 0;
    uint16_t frameSet = 0;
    uint16_t frameIndex = 0; // frameSet + directionFrame
    int16_t mapX = 0;        // the drawn frame's box, map pixels
    int16_t mapY = 0;
    int16_t screenX = 0; // on the screen after clipping
    int16_t screenY = 0;
    int16_t clipLeft = 0;
    int16_t clipTop = 0;
    int16_t visibleWidth = 0; // not positive: not drawn
    int16_t visibleHeight = 0;
    const ImageGrp* grp = nullptr; // null marks a free main-pool record
    // Remap table, player, colour row, unit, or a level and a delay byte.
    uintptr_t drawParam = 0;
    ImageDrawRoutine drawRoutine = nullptr;
    ImageUpdateRoutine updateRoutine = nullptr;
    CSprite* parentSprite = nullptr;
};

constexpr uint32_t kImagePoolSize = 5000;
constexpr uint32_t kCircleImageCount = 80;
constexpr uint32_t kHealthBarImageCount = 12;
constexpr uint32_t kPlacementImageCount = 64;
constexpr uint16_t kHealthBarImageType = 560;
constexpr uint16_t kSelectionCircleImageType = 561;
constexpr uint16_t kBlinkCircleImageType = 571;
constexpr uint16_t kPlacementPreviewImageType = 581;
constexpr uint16_t kPlacementOutlineImageType = 583;

extern std::array<CImage, kImagePoolSize> ImageTable;
extern std::array<CImage, kCircleImageCount> CircleImages;
extern std::array<CImage, kHealthBarImageCount> HealthBarImages;
extern std::array<CImage, kPlacementImageCount> PlacementPreviewImages;
extern std::array<CImage, kPlacementImageCount> PlacementOutlineImages;
extern ObjectList<CImage> ImageFreeList;
extern ObjectList<CImage> CircleImageList;
extern ObjectList<CImage> HealthBarImageList;
extern ObjectList<CImage> PlacementPreviewList;
extern ObjectList<CImage> PlacementOutlineList;

// "arr\\images.dat": 999 image types, 14 columns.
template <typename T>
using ImageColumn = std::array<T, kImageTypeCount>;
extern ImageColumn<uint32_t> ImageTypeGrpFile; // string index of "arr\\images.tbl"
extern ImageColumn<uint8_t> ImageTypeTurns;
extern ImageColumn<uint8_t> ImageTypeClickable;
extern ImageColumn<uint8_t> ImageTypeFullAnimations;
extern ImageColumn<uint8_t> ImageTypeDrawnIfCloaked;
extern ImageColumn<uint8_t> ImageTypeDrawFunction;
extern ImageColumn<uint8_t> ImageTypeRemap;
extern ImageColumn<uint32_t> ImageTypeScript;
extern ImageColumn<uint32_t> ImageTypeShieldOverlay;
constexpr uint32_t kOverlayTableCount = 5;
extern std::array<ImageColumn<uint32_t>, kOverlayTableCount> ImageTypeOverlay;

// Loads "arr\\images.dat"; a wrong size or a drawing function or remap index
// out of range is fatal.
void LoadImageTypes();
// The first column whose values lie outside their tables, or -1.
int32_t FirstBadImageTypeColumn();

// Remap tables named by the tileset (entry 0 none, then "ofire", "gfire",
// "bfire", "bexpl", "trans50", "red", "green"); filled when it is loaded.
struct RemapTableEntry {
    uint32_t id = 0;
    uint8_t* table = nullptr;
    char name[12] = {};
};
constexpr uint32_t kRemapTableCount = 8;
constexpr uint32_t kRemapTrans50 = 5;
extern std::array<RemapTableEntry, kRemapTableCount> RemapTableList;
// The entry whose table is `table`, searched from 7 down; 0 when none.
uint8_t FindRemapIndex(const uint8_t* table);

// The unit whose sprite's scripts run now (set by the unit update), or null.
extern CUnit* IscriptUnit;
// The local player's view of a replay being played back is read by overlays.
// (LocalPlayerId and ReplayPlayback come from state/MatchShared.h.)

// The animation script interpreter plugs in here. Without it, binding does
// nothing, a new animation is only recorded and a script run does nothing.
struct ImageScriptOps {
    void (*bind)(CImage& image, uint32_t scriptId) = nullptr;
    void (*setAnimation)(CImage& image, uint8_t animation) = nullptr;
    void (*run)(CImage& image) = nullptr;
};
void SetImageScriptOps(const ImageScriptOps& ops);
void BindImageScript(CImage& image, uint32_t scriptId);
void ImageSetAnimation(CImage& image, uint8_t animation);
// Runs the image's script for one frame.
void RunImageScript(CImage& image);

// The drawing functions' routines: a normal and a mirrored drawing routine
// and an update routine per function (null: nothing drawn, no update).
struct ImageDrawEntry {
    ImageDrawRoutine normal = nullptr;
    ImageDrawRoutine flipped = nullptr;
    ImageUpdateRoutine update = nullptr;
};
void SetImageDrawEntry(uint8_t drawFunction, const ImageDrawEntry& entry);
// Sets a function's drawing routines, keeping its update routine (the
// simulation's table supplies those; the display plugs in the drawing).
void SetImageDrawRoutines(uint8_t drawFunction, ImageDrawRoutine normal, ImageDrawRoutine flipped);
const ImageDrawEntry& ImageDrawTableEntry(uint8_t drawFunction);

// Clears the five pools and builds their lists.
void InitImages();
// The 256-byte remap table of the map's tileset, read from
// "Tileset\\<name>\\shift.pcx" at match set-up; a failed read is fatal.
extern std::array<uint8_t, 256> ShiftTable;
void LoadShiftTable(const char* tilesetName);
// The first record of ImageFreeList with its links cleared; null when empty.
CImage* AllocImage();
// Dirties the image's area (unless the map view is flagged for a full
// redraw), unlinks it from its sprite, clears grp and returns it to the free list.
void FreeImage(CImage* image);
void FreeCircleImage(CImage* image);
void FreeHealthBarImage(CImage* image);
void FreePreviewImage(CImage* image);
void FreeOutlineImage(CImage* image);

void InitImageRecord(CImage& image, CSprite* sprite, uint16_t imageType, int8_t x, int8_t y);
void StartImage(CImage& image);
void SetupImage(CImage& image, CSprite* sprite, uint16_t imageType, int8_t x, int8_t y);
// A new image linked above or below `image` in its sprite; null when the pool is empty.
CImage* CreateOverlayImage(CImage& image, uint16_t imageType, int8_t x, int8_t y, bool above);

void SetImageDrawFunction(CImage& image, uint8_t drawFunction);
void SetImageFrameSet(CImage& image, uint16_t frameSet);
void RefreshImageFrame(CImage& image);
void SetImageOffsets(CImage& image, int8_t x, int8_t y);
void SetImageFlip(CImage& image, bool flipped);
void SetImageDirection(CImage& image, uint8_t direction);
void SetImageDirection32(CImage& image, uint8_t step);
void UpdateAttachedOffset(CImage& image);
void CopyCloakState(CImage& image, const CImage& from);
void HideImage(CImage& image);
void ShowImage(CImage& image);

struct OverlayPoint {
    int8_t x = 0;
    int8_t y = 0;
};
// Entry `entry` of frame frameIndex in overlay table `table` of the image's
// type (x mirrored for a flipped image); (0, 0) when the type has no such
// table or the entry lies outside the file.
OverlayPoint GetOverlayOffset(const CImage& image, uint32_t table, uint32_t entry);
// The same in an overlay file of the caller's (the shield overlays).
struct OverlayFile;
OverlayPoint OverlayFileOffset(const OverlayFile* file, const CImage& image, uint32_t entry);

// The display above the simulation keeps each image's screen rectangle (its
// box in map pixels, clipped to the local view) and the screen's dirty
// area; the simulation tells it when an image starts, moves or goes. The
// drawing floor installs the table (InstallDrawing); unset entries do
// nothing, so the simulation runs the same without a display.
struct ImageDisplayHooks {
    void (*updateRect)(CImage& image) = nullptr;
    // The image's last drawn area is to be redrawn (skipped while the whole
    // map view is due for a redraw).
    void (*dirtyArea)(const CImage& image) = nullptr;
};
const ImageDisplayHooks& ImageDisplayHooksInUse();
ImageDisplayHooks SetImageDisplayHooks(const ImageDisplayHooks& hooks);
// Through the table in use.
void UpdateImageRect(CImage& image);
void DirtyImageScreenArea(const CImage& image);

// Circle images (selection 561, blink 571 + the sprite type's circle size).
CImage* AddCircleImage(CSprite& sprite, uint8_t colourRow, uint16_t baseType);
// The hit-point bar of the selected unit in slot `selectionIndex` of
// CurrentSelection: a bar record made the sprite's first (top) image, its
// frame sized for the unit (InitHealthBarImage); null when none is free.
CImage* AddHealthBar(CSprite& sprite);
void InitHealthBarImage(CImage& image, CSprite& sprite);
// Returns the sprite's bar image (the first of drawing function 11), if any.
void RemoveHealthBarImage(CSprite& sprite);
// The building placement preview: an image of type 581 drawn with another
// type's graphic at the 16-bit offsets (x low, y high), and above it the
// outline of the unit type's placement box. Null when a side pool is empty.
CImage* AddPlacementPreview(CSprite& sprite, uint16_t graphicType, uint32_t offsets, uint16_t unitType);
CImage* AddPlacementOutline(CSprite& sprite, uint32_t offsets, uint16_t width, uint16_t height);
// Frees the sprite's first placement preview and then its first outline.
void RemovePlacementPreview(CSprite& sprite);
// Returns every preview and outline record that has a sprite to its list.
void FreeSideImages();

// The saved-game section of the main pool: a u16 count and one compressed
// block of (u16 index, 64-byte record) entries. Saving leaves the pool
// untouched and fails when any write fails; loading checks every index and
// link first and changes nothing when the section is refused.
bool SaveImages(const SaveSink& file);
bool LoadImages(const LoadSource& file);
constexpr uint32_t kSavedImageBytes = 64;

// 1-based main-pool index; 0 for null or a pointer outside the pool.
uint32_t ImageIndex(const CImage* image);
CImage* ImageFromIndex(uint32_t index);
