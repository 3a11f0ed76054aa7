// The installed sprite operations.
#include "objects/SpriteLink.h"

#include "kavel/core/KHooks.h"

namespace {
// Passes sprite requests to the installed operations, and skips the call when the sprite or the
// operation is missing. gOps is another name for the header's inline table, not a copy, so a table
// installed through SetSpriteOps is also what Sprites() returns from then on.
SpriteOps& gOps = sprite_link_detail::installed;
}

SpriteOps SetSpriteOps(const SpriteOps& ops) {
    return KReplaceHooks(gOps, ops);
}

void MoveSprite(CSprite* sprite, int16_t x, int16_t y) {
    if (sprite && gOps.move)
        gOps.move(sprite, x, y);
}

void SetSpriteDirection(CSprite* sprite, uint8_t direction) {
    if (sprite && gOps.setDirection)
        gOps.setDirection(sprite, direction);
}

void PlaySpriteAnimation(CSprite* sprite, uint8_t animation) {
    if (sprite && gOps.playAnimation)
        gOps.playAnimation(sprite, animation);
}

uint8_t SpriteFlags(const CSprite* sprite) {
    // A 0 can also mean that no operation is installed, so it does not prove that the flags are
    // clear.
    return sprite && gOps.flags ? gOps.flags(sprite) : 0;
}

uint8_t SpritePlayer(const CSprite* sprite, uint8_t fallback) {
    // The fallback also covers a sprite whose player cannot be asked for.
    return sprite && gOps.player ? gOps.player(sprite) : fallback;
}

void SetSpriteFlags(CSprite* sprite, uint8_t set, uint8_t clear) {
    if (sprite && gOps.setFlags)
        gOps.setFlags(sprite, set, clear);
}

void SetSpriteElevation(CSprite* sprite, uint8_t elevation) {
    if (sprite && gOps.setElevation)
        gOps.setElevation(sprite, elevation);
}

void SetSpriteVisibility(CSprite* sprite, uint32_t mask) {
    if (sprite && gOps.setVisibility)
        gOps.setVisibility(sprite, mask);
}

void FreeUnitSprite(CSprite* sprite) {
    if (sprite && gOps.free)
        gOps.free(sprite);
}
