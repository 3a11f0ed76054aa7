// Thingies: sprites that belong to no unit or bullet. The ordinary pool
// holds effects made by scripts and orders (dust, debris, hits) and the order
// marker, each updated until its sprite's last image ends; the remembered
// pool holds the images of buildings the local player last saw before the
// fog covered them, kept until the spot is seen again. Also the visibility
// refresh that units, bullets and thingies share, the hit tests over
// remembered images, and the two thingy sections of saved games.
#pragma once
#include "objects/ObjectList.h"
#include "objects/SavedSection.h"

#include <array>
#include <cstdint>

struct CSprite;
struct CImage;
struct CFlingy;
struct CUnit;

// The first four fields match CFlingy's place of the sprite pointer in the
// saved layout: two links, a word, the sprite.
struct CThingy {
    CThingy* prev = nullptr;
    CThingy* next = nullptr;
    uint32_t thingyWord = 0;   // 1 ordinary; remembered: the unit type in the low 16 bits
    CSprite* sprite = nullptr; // null: a free record
};

constexpr uint32_t kThingyPoolSize = 500;
constexpr uint16_t kOrderMarkerSpriteType = 318;
constexpr uint32_t kSavedThingyBytes = 16;

extern std::array<CThingy, kThingyPoolSize> ThingyTable;
extern std::array<CThingy, kThingyPoolSize> RememberedTable;
extern ObjectList<CThingy> ThingyFreeList;
extern ObjectList<CThingy> ThingyList;
extern ObjectList<CThingy> RememberedFreeList;
extern ObjectList<CThingy> RememberedList;

extern CThingy* OrderMarker;
extern uint8_t OrderMarkerShown; // 1 while the marker's animation shows

// What thingies ask of the sprite-flash and selection code, which plug in here.
struct ThingyHooks {
    void (*tickSpriteFlash)(CSprite* sprite, uint8_t colour) = nullptr;
    void (*removeSelectionCircle)(CSprite* sprite) = nullptr;
    // The relation colour of a player for the flash (empty: 0).
    uint8_t (*relationColour)(uint8_t player) = nullptr;
    // Whether a unit type cannot be selected (empty: false).
    bool (*isUnselectableType)(uint16_t unitType) = nullptr;
};
// Installs a whole table and returns the one it replaced.
ThingyHooks SetThingyHooks(const ThingyHooks& hooks);

// Match set-up: clears both pools, builds the lists and makes the order
// marker (hidden, seen by no one). Also makes the logic frame update thingies.
void InitThingies();
// A thingy of a sprite type at a point for a player; null when the pool or
// the sprite cannot be had.
CThingy* CreateThingy(uint16_t spriteType, int16_t x, int16_t y, uint8_t player);
// A remembered copy of a building's sprite; null when the pool or the copy
// cannot be had.
CThingy* CreateThingyFromSprite(uint16_t unitType, const CSprite& sprite);
// The logic frame's step of both pools.
void UpdateThingies();
void UpdateThingy(CThingy& thingy);
void UpdateRememberedImage(CThingy& thingy);
// Mode 0: no tile of the remembered building's box is visible to the local
// view (an empty box counts as hidden). Mode 1: some tile of it is
// unexplored by the local view (an empty box: false).
bool RememberedBoxHidden(uint32_t mode, const CThingy& thingy);

// The visibility of an object's sprite from the tile under it, from a box
// of tiles around it, or from the tiles explored; true when the local view
// saw the sprite before and does not now. Nothing for a missing or hidden sprite.
bool RefreshSpriteVisibility(CSprite* sprite);
bool RefreshObjectVisibility(CThingy& thingy);
bool RefreshObjectVisibility(CFlingy& flingy);
bool RefreshSpriteVisibilityBox(int32_t height, int32_t width, CSprite* sprite);
bool RefreshExploredVisibility(CSprite* sprite);

// A thingy of a sprite type at the image's position plus (x, y), for player
// 0, at an elevation, its visibility refreshed; null when none could be made.
CThingy* CreateSpriteAtImage(const CImage& image, uint16_t spriteType, int32_t x, int32_t y,
                             uint8_t elevation);

// Hit tests over the remembered images.
CThingy* FindThingyAt(int32_t x, int32_t y);
// The unit type of the remembered building under fog at a map point (what a
// right or target click names when it hits no unit); 228 when none.
uint16_t FogObjectTypeAt(int32_t x, int32_t y);
CThingy* FindThingyOfSpriteAt(uint16_t spriteType, int32_t x, int32_t y, int32_t boxWidth, int32_t boxHeight);
CThingy* FindRememberedResourceNear(int32_t tileX, int32_t tileY, int32_t r);

// The order marker where the player sent units.
void ShowOrderMarker(int16_t x, int16_t y);
// A selected producer's rally point: a remembered building there flashes,
// else the order marker shows at the point; nothing for a point of 0, 0 or
// the building's own position.
void ShowRallyMarker(const CUnit* building);

// Saved games: one section per pool (ordinary, then remembered), a u16
// count and, when not 0, one compressed block of (u16 index, 16-byte record)
// entries. Loading reads both and checks every index and link before
// anything changes.
bool SaveThingies(const SaveSink& file);
bool LoadThingies(const LoadSource& file);

// 1-based index within its pool; 0 for null or a record of neither pool.
uint32_t ThingyIndex(const CThingy* thingy);
