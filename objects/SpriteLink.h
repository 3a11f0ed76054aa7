// What flingies and units ask of their sprites. The sprite and image records
// live in their own modules; the moving-object layer reaches them only through
// this table of operations, which the sprite module installs when a match is
// set up (tests install their own). With nothing installed, no sprite can be
// created and the other operations do nothing.
#pragma once
#include "objects/SpriteFlags.h"

#include <cstdint>

struct CSprite;

struct SpritePoint {
    int16_t x = 0;
    int16_t y = 0;
};

// A pixel rectangle, right and bottom exclusive.
struct SpriteBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SpriteOps {
    // Creates a sprite of a sprite type at a position for a player; null on failure.
    CSprite* (*create)(uint16_t spriteType, int16_t x, int16_t y, uint8_t player) = nullptr;
    // Moves the sprite (and its map-row entry) to a position.
    void (*move)(CSprite* sprite, int16_t x, int16_t y) = nullptr;
    // Gives every image of the sprite a direction (256 steps).
    void (*setDirection)(CSprite* sprite, uint8_t direction) = nullptr;
    // Gives every image of the sprite a direction in 32 steps (0..31).
    void (*setDirection32)(CSprite* sprite, uint8_t step) = nullptr;
    // Starts an animation on every image of the sprite.
    void (*playAnimation)(CSprite* sprite, uint8_t animation) = nullptr;
    // Runs the sprite's images for one frame.
    void (*update)(CSprite* sprite) = nullptr;
    SpritePoint (*position)(const CSprite* sprite) = nullptr;
    uint8_t (*player)(const CSprite* sprite) = nullptr;
    uint8_t (*flags)(const CSprite* sprite) = nullptr;
    bool (*hasImages)(const CSprite* sprite) = nullptr;
    void (*setElevation)(CSprite* sprite, uint8_t elevation) = nullptr;
    uint8_t (*elevation)(const CSprite* sprite) = nullptr;
    // Saved games name sprites by pool index + 1 (0 = none).
    uint32_t (*toIndex)(const CSprite* sprite) = nullptr;
    CSprite* (*fromIndex)(uint32_t index) = nullptr;
    // Sets and clears bits of the sprite's flag byte.
    void (*setFlags)(CSprite* sprite, uint8_t set, uint8_t clear) = nullptr;
    // Frees the sprite with its images.
    void (*free)(CSprite* sprite) = nullptr;
    // Recomputes which players see the sprite (mask 0: from the map's fog).
    void (*setVisibility)(CSprite* sprite, uint32_t mask) = nullptr;
    // The box in which a click picks the sprite.
    SpriteBox (*clickBox)(const CSprite* sprite) = nullptr;
    // Offset of overlay `index` of kind `kind` of the primary image's frame.
    SpritePoint (*overlayOffset)(const CSprite* sprite, uint8_t kind, uint8_t index) = nullptr;
    // Damage overlay spots of the primary image's type.
    uint8_t (*damageSpotCount)(const CSprite* sprite) = nullptr;
};

// Sprite flags this layer reads: objects/SpriteFlags.h.

// Installs the sprite operations (a copy is kept).
// Installs a whole table and returns the one it replaced.
SpriteOps SetSpriteOps(const SpriteOps& ops);

namespace sprite_link_detail {
// The installed table, written only by SetSpriteOps. It is read inline: the
// moving-object layer asks for sprite positions many times a unit a frame.
inline SpriteOps installed;
} // namespace sprite_link_detail

// The installed sprite operations.
inline const SpriteOps& Sprites() {
    return sprite_link_detail::installed;
}

// Conveniences that do nothing for a null sprite or a missing operation.
void MoveSprite(CSprite* sprite, int16_t x, int16_t y);
void SetSpriteDirection(CSprite* sprite, uint8_t direction);
void PlaySpriteAnimation(CSprite* sprite, uint8_t animation);
// The sprite's flag byte; 0 without a sprite.
uint8_t SpriteFlags(const CSprite* sprite);
// The sprite's player; `fallback` without a sprite.
uint8_t SpritePlayer(const CSprite* sprite, uint8_t fallback);
void SetSpriteFlags(CSprite* sprite, uint8_t set, uint8_t clear);
void SetSpriteElevation(CSprite* sprite, uint8_t elevation);
void SetSpriteVisibility(CSprite* sprite, uint32_t mask);
void FreeUnitSprite(CSprite* sprite);
