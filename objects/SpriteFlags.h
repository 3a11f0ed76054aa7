// Bits of a sprite's flags byte (CSprite::spriteFlags). The sprite code and
// the unit layer, which reaches sprites through their operations, name some
// bits by what each of them reads them for; both names stand for one bit.
#pragma once
#include <cstdint>

enum : uint8_t {
    kSpriteCircleShown = 0x01,
    kSpriteTeammateCount = 0x06,
    kSpriteSelected = 0x08,                // in the current selection, showing its hit-point bar
    kSpriteDrawLate = 0x10,                // read by the draw order
    kSpritePartOfParent = kSpriteDrawLate, // a subunit's sprite, drawn after its parent
    kSpriteStartsHidden = 0x20,
    kSpriteHidden = kSpriteStartsHidden,
    kSpriteBurrowed = 0x40,
    kSpriteAnimationLocked = 0x80,             // animation requests are ignored unless forced
    kSpriteNoRestart = kSpriteAnimationLocked, // arrival and start animations are not played
};
