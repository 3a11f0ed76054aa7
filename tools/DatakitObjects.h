// What the synthetic install's image and sprite tables hold, for tests and
// tools that draw with them: a few shapes drawn by the tool, each an image
// type with its frame file, the sprite types that show them, and the circles.
#pragma once
#include <cstdint>

namespace tools {

enum : uint16_t {
    kDatakitDiscImage = 100,      // 32 x 32 disc in the player's colours, turns (17 columns)
    kDatakitArrowImage = 101,     // 40 x 40, turns: the Orvani worker's figure (see DatakitFigures.h)
    kDatakitSquareImage = 102,    // 48 x 48 square with a hole, one frame, 4 frame sets
    kDatakitDiamondImage = 103,   // 64 x 64 diamond, one frame
    kDatakitShadowImage = 104,    // 32 x 16 shadow ellipse, drawn as a shadow
    kDatakitRingImage = 105,      // 24 x 24 ring, not clickable
    kDatakitRingAgainImage = 106, // names the ring's file too: one shared block
    kDatakitTurretImage = 107,    // 16 x 16 dot attached to the disc's attachment point
    kDatakitExpansionImage = 800, // the diamond's file, loaded only with the expansion
};

// Sprite types: each shows the image of the same number.
enum : uint16_t {
    kDatakitDiscSprite = 100,
    kDatakitArrowSprite = 101,
    kDatakitSquareSprite = 102,
    kDatakitDiamondSprite = 103,
    kDatakitShadowSprite = 104,
    kDatakitRingSprite = 105,
    kDatakitHiddenSprite = 108, // the disc, starting hidden
};

// Bullets: a small shot and a tank shell, each an image, a sprite of the
// same number and a flingy that carries it; they run the bullet script.
enum : uint16_t {
    kDatakitShotImage = 300,  // 8 x 8 dot; its second frame is the hit
    kDatakitShellImage = 301, // 12 x 12 dot; its second frame is the blast
    kDatakitShotFlingy = 150,
    kDatakitShellFlingy = 151,
};
constexpr uint32_t kDatakitBulletScriptId = 4;
// The shield flash (image 424, 17 facings): shown a few frames, then gone.
constexpr uint16_t kDatakitShieldFlashImage = 424;
// The power field: the image whose picture gives the field's shape (one
// quarter, 256 x 160 pixels: 8 x 5 cells), and the sprite a provider shows.
constexpr uint16_t kDatakitPowerFieldImage = 23;
constexpr uint16_t kDatakitPowerFieldSprite = 321;
constexpr int32_t kPowerFieldQuarterWidth = 256;
constexpr int32_t kPowerFieldQuarterHeight = 160;
// What the field sprite shows: an empty image (24) whose script lays the
// field's four quarters round the provider (images 25..28: top left, top
// right, bottom left, bottom right), each cell of the shape lightly dotted
// and the shape's edge drawn, so the ground under it stays visible.
constexpr uint16_t kDatakitPowerFieldShownImage = 24;
constexpr uint16_t kDatakitPowerFieldQuarterImage = 25;
constexpr uint32_t kDatakitPowerFieldScriptId = 16;
constexpr uint32_t kDatakitFlashScriptId = 7;
// The dust a building raises when it lands or lifts off: nine puff images
// (260..268) shown by sprites 323..331, each playing its frames once (script
// 14) and gone; the lifting buildings' images name the puffs' points.
constexpr uint16_t kDatakitDustImage = 260;
constexpr uint16_t kDatakitDustSprite = 323;
constexpr uint32_t kDatakitDustPuffs = 9;
constexpr uint32_t kDatakitDustScriptId = 14;

// Selection and teammate circles come in this many sizes (images 561.. and
// 571..); both kinds of a size share one frame file.
constexpr uint32_t kDatakitCircleSizes = 10;

// Every image type runs this script: animation 0 and 1 wait forever.
constexpr uint32_t kDatakitScriptId = 0;
// The disc's attachment point (overlay table 2, every frame) and its damage
// points (overlay table 1: 3 of the 22 entries used).
constexpr int8_t kDatakitDiscAttachX = 5;
constexpr int8_t kDatakitDiscAttachY = -9;
constexpr uint32_t kDatakitDiscDamageSpots = 3;

} // namespace tools
