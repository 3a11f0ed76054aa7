// Cloak drawing on sprites and the simulation's image update routines.
#include "objects/SpriteCloak.h"

#include "objects/AnimationScripts.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/ImageGraphics.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "state/GameRandom.h"
#include "state/RandomCallerIds.h"

namespace {

// Moves a sprite's images between normal, cloaked and detected drawing, and adds or removes
// circles, damage flames and dust. Functions on a whole sprite choose a draw function for its
// images and pack a level and delay into drawParam; the update routine from SimulationImageUpdate
// then counts these down or up until the transition ends. The end of a transition also changes
// status bits of the global IscriptUnit, so that must be the unit being updated. Teammate counts
// live in the sprite flags and have to agree with the circle images.
constexpr uint8_t kWarpFadeTop = 63;
constexpr uint8_t kWarpFadeDelay = 2;
constexpr uint8_t kWarpFadeSignal = 0x01;
constexpr uint8_t kAnimationDeath = 1;
// Both bits are set together when a cloak completes and cleared together when a decloak completes,
// not when the transition begins.
constexpr uint32_t kCloakedStatus = kUnitCloaked | kUnitRequestedCloak;

void MarkRedraw(CImage& image) {
    image.imageFlags |= kImageRedraw;
}

bool DrawnWhileCloaked(const CImage& image) {
    // The range test comes first because the type indexes the table; a type outside it counts as
    // not drawn, so it is hidden with the shadows.
    return image.imageType < kImageTypeCount && ImageTypeDrawnIfCloaked[image.imageType] != 0;
}

// Gives every image whose function is `from` the function `to`, and when
// `withLevel` the level and delay too.
void Retarget(CSprite& sprite, uint8_t from, uint8_t to, bool withLevel, uint8_t level, uint8_t delay) {
    // Hidden images are changed too, so they already have the new function if they are shown
    // again.
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->drawFunction != from)
            continue;
        SetImageDrawFunction(*image, to);
        if (withLevel)
            SetCloakLevelAndDelay(*image, level, delay);
    }
}

} // namespace

uint8_t CloakLevel(const CImage& image) {
    return uint8_t(image.drawParam);
}

uint8_t CloakDelay(const CImage& image) {
    return uint8_t(image.drawParam >> 8);
}

void SetCloakLevelAndDelay(CImage& image, uint8_t level, uint8_t delay) {
    // Replaces the whole of drawParam, so nothing else can be kept there during a transition.
    // Level 5 with delay 3 is stored as 0x0305.
    image.drawParam = uintptr_t(level) | uintptr_t(delay) << 8;
}

// A detected form shares the routine of its plain form, so being detected halfway does not alter
// the timing. The finished states, 3 and 6, have no routine because nothing in them advances.
ImageUpdateRoutine SimulationImageUpdate(uint8_t drawFunction) {
    switch (drawFunction) {
        case kDrawCloaking:
        case kDrawDetectedCloaking:
            return UpdateCloaking;
        case kDrawDecloaking:
        case kDrawDetectedDecloaking:
            return UpdateDecloaking;
        case kDrawWarpFade:
            return UpdateWarpFade;
        default:
            return nullptr;
    }
}

void UpdateCloaking(CImage& image) {
    MarkRedraw(image);
    // A delay of 3 means three waiting calls and a step on the fourth. From level 0 and delay 3,
    // the eighth step, and so the end, comes on call 32.
    if (const uint8_t delay = CloakDelay(image); delay != 0) {
        SetCloakLevelAndDelay(image, CloakLevel(image), uint8_t(delay - 1));
        return;
    }
    const uint8_t level = uint8_t(CloakLevel(image) + 1);
    SetCloakLevelAndDelay(image, level, kCloakStepDelay);
    if (level < kCloakLevels)
        return;
    // The finished state keeps the detected or plain form that the transition had at this moment.
    SetImageDrawFunction(image, image.drawFunction == kDrawCloaking ? kDrawCloaked : kDrawDetectedCloaked);
    // The unit counts as cloaked as soon as one of its images finishes; with no current unit just
    // the drawing changes.
    if (IscriptUnit)
        IscriptUnit->statusFlags |= kCloakedStatus;
}

void UpdateDecloaking(CImage& image) {
    MarkRedraw(image);
    if (const uint8_t delay = CloakDelay(image); delay != 0) {
        SetCloakLevelAndDelay(image, CloakLevel(image), uint8_t(delay - 1));
        return;
    }
    // Level 0 is also held for a full delay before the image turns normal. From level 8 and delay
    // 3, level 0 is reached on call 32 and the end comes on call 36.
    const uint8_t level = CloakLevel(image);
    if (level != 0) {
        SetCloakLevelAndDelay(image, uint8_t(level - 1), kCloakStepDelay);
        return;
    }
    SetImageDrawFunction(image, kDrawNormal);
    // Level and delay mean nothing to normal drawing, so they are not left behind.
    image.drawParam = 0;
    if (IscriptUnit)
        IscriptUnit->statusFlags &= ~kCloakedStatus;
}

void UpdateWarpFade(CImage& image) {
    // Waiting calls ask for no redraw here, unlike the cloak routines. With a delay of 2 the level
    // rises on every third call.
    if (const uint8_t delay = CloakDelay(image); delay != 0) {
        SetCloakLevelAndDelay(image, CloakLevel(image), uint8_t(delay - 1));
        return;
    }
    const uint8_t level = CloakLevel(image);
    SetCloakLevelAndDelay(image, level, kWarpFadeDelay);
    if (level < kWarpFadeTop) {
        SetCloakLevelAndDelay(image, uint8_t(level + 1), kWarpFadeDelay);
        MarkRedraw(image);
        return;
    }
    // The top level is reached again every third call while this routine stays in use; the test
    // keeps the death animation from restarting each time.
    if (image.animation != kAnimationDeath) {
        ImageSetAnimation(image, kAnimationDeath);
        RunImageScript(image);
    }
    // The signal is set again on each such pass, even when the animation is already running; there
    // may be no object to receive it.
    if (uint8_t* signal = IscriptObjectOrderSignal())
        *signal |= kWarpFadeSignal;
    MarkRedraw(image);
}

void HideUncloakedImages(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (!DrawnWhileCloaked(*image))
            HideImage(*image);
    }
}

void ShowUncloakedImages(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        // Uses the same test as hiding and keeps no record of what was hidden before, so it asks
        // to show every image of that group.
        if (!DrawnWhileCloaked(*image))
            ShowImage(*image);
    }
}

// Modes 1 and 2 start a transition at the given level and delay, from normal images alone. Mode 3
// jumps straight to cloaked and ignores both values. Any other mode just hides the images not
// drawn while cloaked.
void SetSpriteCloakMode(uint8_t delay, CSprite& sprite, uint8_t mode, uint8_t level) {
    HideUncloakedImages(sprite);
    if (mode == 1) {
        Retarget(sprite, kDrawNormal, kDrawCloaking, true, level, delay);
    } else if (mode == 2) {
        Retarget(sprite, kDrawNormal, kDrawDecloaking, true, level, delay);
    } else if (mode == 3) {
        for (CImage* image = sprite.firstImage; image; image = image->next) {
            const uint8_t f = image->drawFunction;
            if (f == kDrawNormal || f == kDrawCloaking || f == kDrawDecloaking)
                SetImageDrawFunction(*image, kDrawCloaked);
        }
    }
}

void BeginSpriteCloak(CSprite& sprite) {
    HideUncloakedImages(sprite);
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        const uint8_t f = image->drawFunction;
        // Images already cloaking or cloaked are left alone, so a repeated call does not restart
        // them. One caught while decloaking starts over from level 0, whatever level it had.
        if (f == kDrawNormal || f == kDrawDecloaking || f == kDrawDetectedDecloaking) {
            SetImageDrawFunction(*image, kDrawCloaking);
            SetCloakLevelAndDelay(*image, 0, kCloakStepDelay);
        }
    }
}

void BeginSpriteDecloak(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        const uint8_t f = image->drawFunction;
        uint8_t to = 0;
        if (f == kDrawCloaking || f == kDrawCloaked)
            to = kDrawDecloaking;
        else if (f == kDrawDetectedCloaking || f == kDrawDetectedCloaked)
            to = kDrawDetectedDecloaking;
        else
            continue;
        SetImageDrawFunction(*image, to);
        // Starts from the full level even if the cloak was incomplete: an image that had reached
        // level 3 jumps to 8 and fades from there.
        SetCloakLevelAndDelay(*image, kCloakLevels, kCloakStepDelay);
    }
    ShowUncloakedImages(sprite);
}

// Ends the cloak drawing at once, without a transition. It neither shows hidden images nor touches
// the unit's status bits; those are left to the caller.
void ClearSpriteCloak(CSprite& sprite) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        // Relies on the six cloak functions having consecutive numbers, 2 to 7.
        if (image->drawFunction >= kDrawCloaking && image->drawFunction <= kDrawDetectedDecloaking) {
            SetImageDrawFunction(*image, kDrawNormal);
            image->drawParam = 0;
        }
    }
}

void ShowSpriteDetected(CSprite& sprite) {
    if (sprite.spriteFlags & kSpriteBurrowed) {
        // A burrowed sprite is drawn plainly while detected, not in a detected form.
        ClearSpriteCloak(sprite);
        return;
    }
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        const uint8_t f = image->drawFunction;
        // Each detected form is its plain form plus 3: 2 becomes 5, 3 becomes 6 and 4 becomes 7.
        // Renumbering the functions would break this and the reverse step in HideSpriteDetected.
        if (f >= kDrawCloaking && f <= kDrawDecloaking)
            SetImageDrawFunction(*image, uint8_t(f + 3)); // the transitions keep their level
        else if (f == kDrawNormal)
            SetImageDrawFunction(*image, kDrawDetectedCloaked);
    }
}

void HideSpriteDetected(CSprite& sprite) {
    if (sprite.spriteFlags & kSpriteBurrowed) {
        // Detection had made the burrowed sprite's images normal, so mode 3 puts them straight
        // back to cloaked; delay and level are unused there.
        SetSpriteCloakMode(0, sprite, 3, 0);
        return;
    }
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        const uint8_t f = image->drawFunction;
        // An image that was normal when detected became 6, so it comes back as 3, cloaked, and not
        // as normal.
        if (f >= kDrawDetectedCloaking && f <= kDrawDetectedDecloaking)
            SetImageDrawFunction(*image, uint8_t(f - 3));
    }
}

void SetSpriteDrawKind16(CSprite& sprite, uintptr_t value) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        // Images already using this function are accepted so that a second call can change their
        // value; those in a cloak function are left out.
        if (image->drawFunction == kDrawNormal || image->drawFunction == kDrawHallucination) {
            SetImageDrawFunction(*image, kDrawHallucination);
            image->drawParam = value;
        }
    }
}

void SetSpriteType(uint16_t spriteType, CSprite& sprite) {
    sprite.spriteType = spriteType;
    if (!(sprite.spriteFlags & kSpriteCircleShown))
        return;
    CImage* circle = FindImageInRange(sprite, kSelectionCircleImageType, kBlinkCircleImageType - 1);
    if (!circle)
        return;
    // The colour has to be read before the image is freed.
    const uint8_t colour = uint8_t(circle->drawParam);
    FreeCircleImage(circle);
    // Cleared before the new circle is tried, so a failed one leaves no flag claiming that it
    // shows.
    sprite.spriteFlags &= uint8_t(~kSpriteCircleShown);
    if (AddCircleImage(sprite, colour, kSelectionCircleImageType))
        sprite.spriteFlags |= kSpriteCircleShown;
}

uint8_t TeammateSelectionCount(const CSprite& sprite) {
    return uint8_t((sprite.spriteFlags & kSpriteTeammateCount) >> 1);
}

namespace {

void SetTeammateCount(CSprite& sprite, uint8_t count) {
    // Replaces two bits and keeps the rest: flags 0x0B (count 1) with a new count of 2 become
    // 0x0D.
    sprite.spriteFlags =
        uint8_t((sprite.spriteFlags & ~kSpriteTeammateCount) | ((count << 1) & kSpriteTeammateCount));
}

void FreeBlinkCircle(CSprite& sprite) {
    for (CImage* image = sprite.lastImage; image; image = image->prev) {
        if (image->imageType >= kBlinkCircleImageType && image->imageType < kBlinkCircleImageType + 10) {
            FreeCircleImage(image);
            // Must stop here: going on would read `prev` from a freed image.
            return;
        }
    }
}

} // namespace

void StepBlinkCircle(CSprite& sprite, uint8_t colour, uint8_t teamCount) {
    const uint8_t count = TeammateSelectionCount(sprite);
    // With a teamCount of 4 the count stops at 3. The second test also protects the two-bit field,
    // where 4 would be stored as 0.
    if (count + 1 == teamCount || count >= 3)
        return;
    SetTeammateCount(sprite, uint8_t(count + 1));
    // One circle serves all teammates, so it is added on the first step alone. Going back to 0
    // after a failure lets the next step try again.
    if (count == 0 && !AddCircleImage(sprite, colour, kBlinkCircleImageType))
        SetTeammateCount(sprite, 0);
}

void LowerBlinkCount(CSprite& sprite) {
    const uint8_t count = TeammateSelectionCount(sprite);
    if (count == 0)
        return;
    SetTeammateCount(sprite, uint8_t(count - 1));
    if (count == 1)
        FreeBlinkCircle(sprite);
}

void RemoveAllCircles() {
    for (CSprite& sprite : SpriteTable) {
        if (!sprite.firstImage)
            continue;
        if (sprite.spriteFlags & kSpriteSelected) {
            sprite.spriteFlags &= uint8_t(~kSpriteSelected);
            RemoveHealthBarImage(sprite);
        }
        if (sprite.spriteFlags & kSpriteCircleShown) {
            sprite.spriteFlags &= uint8_t(~kSpriteCircleShown);
            if (CImage* circle =
                    FindImageInRange(sprite, kSelectionCircleImageType, kBlinkCircleImageType - 1))
                FreeCircleImage(circle);
        }
        if (TeammateSelectionCount(sprite)) {
            SetTeammateCount(sprite, 0);
            FreeBlinkCircle(sprite);
        }
    }
}

namespace {

bool HasDamagePoints(const CSprite& sprite) {
    // Callers rely on this before they index by image type or let AddOverlayAtPoint dereference
    // primaryImage.
    return sprite.primaryImage && sprite.primaryImage->imageType < kImageTypeCount &&
           ImageTypeOverlay[1][sprite.primaryImage->imageType] != 0;
}

bool PointUsed(const OverlayPoint& p) {
    // An empty point has the marker in both coordinates, and its x may carry either sign.
    return !(p.y == kOverlayEmpty && (p.x == kOverlayEmpty || p.x == -kOverlayEmpty));
}

CImage* FirstInRange(CSprite& sprite, uint16_t first, uint16_t last) {
    for (CImage* image = sprite.firstImage; image; image = image->next) {
        if (image->imageType >= first && image->imageType <= last)
            return image;
    }
    return nullptr;
}

void AddOverlayAtPoint(CSprite& sprite, uint16_t base, uint32_t point) {
    const OverlayPoint p = GetOverlayOffset(*sprite.primaryImage, 1, point);
    SpriteAddImageFirst(sprite, uint16_t(base + point), p.x, p.y, 0);
}

} // namespace

void AddDamageOverlay(CSprite& sprite) {
    if (!HasDamagePoints(sprite))
        return;
    if (CImage* small = FirstInRange(sprite, kSmallDamageOverlay, kLargeDamageOverlay - 1)) {
        // The type number holds the point: small overlay 455 is at point 5, so its large form is
        // 477.
        const uint32_t point = small->imageType - kSmallDamageOverlay;
        FreeImage(small);
        AddOverlayAtPoint(sprite, kLargeDamageOverlay, point);
        return;
    }
    const uint32_t half = DamageSpotCount[sprite.primaryImage->imageType] / 2u;
    if (half < 1)
        return;
    // Drawn after the early exits, so growing an overlay uses up no random number.
    const uint32_t r = GameRandomEnabled ? GameRandom(kRandomOverlayDraw) : 0;
    // With 6 damage spots `half` is 3; a draw of 5 gives target 2, the third free point. If only
    // two are free, the second walk counts the first of them as the third and uses it. With one
    // free point the count ends at 2 and nothing is added.
    const uint32_t target = r % half;
    // Two walks over the points: the count runs on through the second.
    uint32_t counted = 0;
    for (uint32_t n = 0; n < 2 * kDamageOverlayPoints; ++n) {
        const uint32_t point = n % kDamageOverlayPoints;
        if (!PointUsed(GetOverlayOffset(*sprite.primaryImage, 1, point)))
            continue;
        const uint16_t large = uint16_t(kLargeDamageOverlay + point);
        // Testing for a large overlay is enough, since any small one has already led to the return
        // above.
        if (FirstInRange(sprite, large, large))
            continue;
        if (++counted >= target + 1) {
            AddOverlayAtPoint(sprite, kSmallDamageOverlay, point);
            return;
        }
    }
}

void RemoveDamageOverlay(CSprite& sprite) {
    if (!HasDamagePoints(sprite) || !sprite.firstImage)
        return;
    // Large overlays shrink first; a small one is removed once no large one is left.
    if (CImage* large =
            FirstInRange(sprite, kLargeDamageOverlay, kLargeDamageOverlay + kDamageOverlayPoints - 1)) {
        const uint32_t point = large->imageType - kLargeDamageOverlay;
        FreeImage(large);
        AddOverlayAtPoint(sprite, kSmallDamageOverlay, point);
        return;
    }
    if (CImage* small = FirstInRange(sprite, kSmallDamageOverlay, kLargeDamageOverlay - 1))
        FreeImage(small);
}

namespace {

bool HasDustPoints(const CSprite& sprite, uint32_t table) {
    return sprite.primaryImage && sprite.primaryImage->imageType < kImageTypeCount &&
           ImageTypeOverlay[table][sprite.primaryImage->imageType] != 0;
}

void DustOfTable(CSprite& sprite, uint32_t table) {
    if (!HasDustPoints(sprite, table))
        return;
    SpawnDustPuffs(0, sprite, table, 8, kFirstDustSprite, false);
    // The second group of points repeats the first group's sprite types, mirrored.
    SpawnDustPuffs(16, sprite, table, 24, kFirstDustSprite, true);
}

} // namespace

void SpawnDustPuffs(uint32_t firstPoint, CSprite& sprite, uint32_t table, uint32_t lastPoint,
                    uint16_t firstSpriteType, bool flipped) {
    if (!sprite.primaryImage)
        return;
    for (uint32_t point = firstPoint; point <= lastPoint; ++point) {
        const OverlayPoint p = GetOverlayOffset(*sprite.primaryImage, table, point);
        if (!PointUsed(p))
            continue;
        // Types count from firstPoint, and skipped points still use up their number: point 18 in a
        // group starting at 16 gets type 323 + 2 = 325.
        const uint16_t type = uint16_t(firstSpriteType + (point - firstPoint));
        CThingy* puff = CreateThingy(type, int16_t(sprite.x + p.x), int16_t(sprite.y + p.y), 0);
        // A failed puff is skipped and the remaining points are still tried.
        if (!puff || !puff->sprite)
            continue;
        SetSpriteElevation(puff->sprite, uint8_t(sprite.elevation + 1));
        RefreshObjectVisibility(*puff);
        if (flipped)
            SetSpriteFlipped(*puff->sprite, true);
    }
}

void LandingDust(CSprite& sprite) {
    DustOfTable(sprite, kLandingDustTable);
}

void LiftOffDust(CSprite& sprite) {
    DustOfTable(sprite, kLiftOffDustTable);
}

void SetSpriteFlipped(CSprite& sprite, bool flipped) {
    for (CImage* image = sprite.firstImage; image; image = image->next)
        SetImageFlip(*image, flipped);
}
