// How cloaking shows on a sprite: its images move through the cloak drawing
// functions (0 normal; 2 cloaking, 3 cloaked, 4 decloaking; 5, 6, 7 their
// forms while an enemy detector sees the unit), and images not drawn while
// cloaked (shadows, effects) are hidden meanwhile. The per-frame update
// routines of the cloak transitions and of the warp fade are simulation
// state: they set the cloak status bits and the order signal, so they are
// fixed here and never come from the drawing floor.
#pragma once
#include "objects/CImage.h"

#include <cstdint>

struct CSprite;

enum : uint8_t {
    kDrawCloaking = 2,
    kDrawCloaked = 3,
    kDrawDecloaking = 4,
    kDrawDetectedCloaking = 5,
    kDrawDetectedCloaked = 6,
    kDrawDetectedDecloaking = 7,
    kDrawHallucination = 16,
};
constexpr uint8_t kCloakLevels = 8; // the level steps 0..7 of a transition
constexpr uint8_t kCloakStepDelay = 3;

// The level (first byte) and delay (second byte) a transition keeps in drawParam.
uint8_t CloakLevel(const CImage& image);
uint8_t CloakDelay(const CImage& image);
void SetCloakLevelAndDelay(CImage& image, uint8_t level, uint8_t delay);

// The simulation's update routine of a drawing function (null for most).
ImageUpdateRoutine SimulationImageUpdate(uint8_t drawFunction);
void UpdateCloaking(CImage& image);
void UpdateDecloaking(CImage& image);
void UpdateWarpFade(CImage& image);

void HideUncloakedImages(CSprite& sprite);
void ShowUncloakedImages(CSprite& sprite);
void SetSpriteCloakMode(uint8_t delay, CSprite& sprite, uint8_t mode, uint8_t level);
void BeginSpriteCloak(CSprite& sprite);
void BeginSpriteDecloak(CSprite& sprite);
void ClearSpriteCloak(CSprite& sprite);
void ShowSpriteDetected(CSprite& sprite);
void HideSpriteDetected(CSprite& sprite);
void SetSpriteDrawKind16(CSprite& sprite, uintptr_t value);

// Sets the sprite's type and puts its selection circle back at the new
// type's size (with its colour).
void SetSpriteType(uint16_t spriteType, CSprite& sprite);

// Teammate circles: the two bits of sprite flags 0x06 count the teammates
// that have the unit selected; the circle (571 + the sprite's circle size)
// shows while the count is at least 1. A step that would make the count
// reach `teamCount` changes nothing; a failed circle clears the count.
uint8_t TeammateSelectionCount(const CSprite& sprite);
void StepBlinkCircle(CSprite& sprite, uint8_t colour, uint8_t teamCount);
// One teammate fewer; the circle goes with the last one.
void LowerBlinkCount(CSprite& sprite);
// Before a game is saved: every sprite's hit-point bar, selection circle and
// teammate circle go, with the flags that say they show. Their records are
// of the side pools, which a saved game does not hold; the saved-game writer
// shows the selection's circles again once the file is written.
void RemoveAllCircles();

// Damage overlays (flames) at the points of overlay table 1 of the primary
// image: a new small one at a random free point (the game random generator
// with its own id), a small one grown into the large one of its point, and
// back. Simulation state: the images are part of the sprite.
constexpr uint16_t kSmallDamageOverlay = 450;
constexpr uint16_t kLargeDamageOverlay = 472;
constexpr uint32_t kDamageOverlayPoints = 22;
void AddDamageOverlay(CSprite& sprite);
void RemoveDamageOverlay(CSprite& sprite);

// Dust when a building lands or lifts off: a puff (an ordinary thingy of
// player 0, one elevation above the sprite) at every used point of overlay
// table 3 (landing) or 4 (lift-off) of the primary image: points 0..8 with
// sprite types 323..331, then points 16..24 with the same types flipped.
constexpr uint16_t kFirstDustSprite = 323;
constexpr uint32_t kLandingDustTable = 3;
constexpr uint32_t kLiftOffDustTable = 4;
void SpawnDustPuffs(uint32_t firstPoint, CSprite& sprite, uint32_t table, uint32_t lastPoint,
                    uint16_t firstSpriteType, bool flipped);
void LandingDust(CSprite& sprite);
void LiftOffDust(CSprite& sprite);
// Every image of the sprite flipped or not.
void SetSpriteFlipped(CSprite& sprite, bool flipped);
