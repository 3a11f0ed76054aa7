// The bullet pool, the creation of a bullet, its per-frame states and its
// saved-game section.
#include "objects/CBullet.h"

#include "host/HostAssert.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KHooks.h"
#include "objects/AnimationScripts.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "state/GameRandom.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

#include <algorithm>
#include <vector>

// Runs the game's bullets from a fixed pool: each record moves from the free list to the active
// list when a shot is created, and returns once its sprite is gone. CreateBullet fills in the
// record, takes the source's target and prepares the flight by weapon behaviour. UpdateBullets
// then runs the sprite's script before the bullet's state step in each update, and the launch
// state waits for that script's order signal. Dying only starts the death animation; the release
// follows when the sprite has no images left. Loading refills the table and derives both lists and
// the count from which records have a sprite.
std::array<CBullet, kBulletPoolSize> BulletTable;
// Length of the active list. CreateBullet and ReleaseBullet change it together with the list, and
// RebuildLists recounts it after a load.
uint32_t BulletCount = 0;

// These offsets are subtracted from the target, so {51, 31} turns a target at (100, 100) into (49,
// 69). The {0, 0} entry ends the cycle: the launch code looks one entry ahead and returns to index
// 0 on meeting it.
const std::array<BulletOffset, kBulletSpreadOffsets> BulletSpreadOffsets = {{
    {1, 1},
    {51, 31},
    {7, 12},
    {-36, -52},
    {-49, 25},
    {40, -46},
    {-4, -19},
    {28, 50},
    {50, -15},
    {-54, -13},
    {11, -53},
    {15, -9},
    {-19, 50},
    {-17, 8},
    {0, 0},
}};

namespace {

ObjectList<CBullet> gActive;
ObjectList<CBullet> gFree;
// InitBullets leaves the hooks alone, so they stay installed when the pool is reset.
BulletHooks gHooks;

// The last unit that fired a spinning weapon and the side it took.
const CUnit* gSpinSource = nullptr;
// 1 adds the spin to the direction, 0 subtracts it. The value is read only when the firing unit
// equals gSpinSource.
uint8_t gSpinSide = 0;

constexpr uint16_t kUnitType85 = 85;
constexpr uint8_t kWeapon103 = 103;

// Animations a bullet's states start.
enum : uint8_t {
    kAnimFly = 2,
    kAnimBounce = 13,
    kAnimStay = 14,
};

// The weapons a unit holding fire (status 0x8000) may still launch.
bool AllowedWhileHoldingFire(uint8_t weapon) {
    static constexpr uint8_t kAllowed[] = {6,  32, 33, 34, 50, 51, 54,  56,  57,  58,  59, 60,
                                           61, 68, 69, 82, 83, 84, 102, 105, 106, 107, 108};
    return std::find(std::begin(kAllowed), std::end(kAllowed), weapon) != std::end(kAllowed);
}

void PlayBulletAnimation(CBullet& b, uint8_t animation) {
    if (b.sprite)
        SpriteRunAnimation(*b.sprite, animation, false);
}

// The unit credited with a bullet: the parent of a turret, the hangar
// parent of type 85.
CUnit* CreditedSource(CUnit* source) {
    // A null source stays null. The parent link of a turret or of type 85 is returned as it
    // stands, so the credited unit can differ from the one whose target and spin are used.
    if (!source)
        return nullptr;
    if ((UnitTypeFlags[source->unitType] & kTypeSubunit) && source->subunit)
        return source->subunit;
    if (source->unitType == kUnitType85)
        return static_cast<CUnit*>(source->typeData.Pointer(1));
    return source;
}

// Successive spinning shots by one unit alternate sides; a different unit, or no unit, draws a
// side at random. The direction is a byte and wraps: 250 with a spin of 12 becomes 6 on side 1 and
// 238 on side 0.
void ApplyLaunchSpin(CBullet& b, CUnit* source, uint8_t spin) {
    uint8_t side = 0;
    if (source && source == gSpinSource)
        side = uint8_t(gSpinSide ^ 1);
    else
        side = uint8_t(GameRandom(kRandomLaunchSpin) & 1);
    const uint8_t direction =
        side ? uint8_t(b.movementDirection + spin) : uint8_t(b.movementDirection - spin);
    SetFacingDirection(b, direction);
    gSpinSource = source;
    gSpinSide = side;
}

// A target unit counts only if it has a sprite, since its position and elevation come from there.
// Otherwise the shot goes for the order's target point, or (0, 0) without a source. The bullet
// sits one elevation above the target unit, or above the source when there is no such target.
void TakeTarget(CBullet& b, const CUnit* source) {
    CUnit* target = source ? source->orderTarget.unit : nullptr;
    const uint8_t sourceElevation = source && source->sprite ? source->sprite->elevation : 0;
    if (target && target->sprite) {
        if (b.sprite)
            b.sprite->elevation = uint8_t(target->sprite->elevation + 1);
        b.targetUnit = target;
        b.targetX = SpriteX(*target);
        b.targetY = SpriteY(*target);
        return;
    }
    if (b.sprite)
        b.sprite->elevation = uint8_t(sourceElevation + 1);
    b.targetUnit = nullptr;
    b.targetX = source ? source->orderTarget.x : 0;
    b.targetY = source ? source->orderTarget.y : 0;
}

// 30 pixels along the firing direction.
BulletOffset MissOffset(uint8_t direction) {
    // Multiplying by 15 and shifting by 7 scales the vector by 15/128, so a component of 256 gives
    // 30 pixels.
    const DirectionVector v = DirectionVectors[direction];
    return {int16_t((v.x * 15) >> 7), int16_t((v.y * 15) >> 7)};
}

// Whether a shot at a unit misses; a missed shot is marked.
bool RollMiss(CBullet& b, const CUnit* source) {
    // Without both units there is nothing to roll for, and no random number is drawn.
    if (!b.targetUnit || !source)
        return false;
    const uint32_t cover = gHooks.coverValue ? gHooks.coverValue(b.targetUnit, source) : 0;
    const uint32_t roll = GameRandom(kRandomBulletMiss) & 0xFF;
    // The roll lies in 0 to 255 and the shot misses when it is at most the cover value. A cover of
    // 119 misses on 120 of 256 rolls; a cover of 0, also used when no hook is set, still misses on
    // a roll of 0.
    if (cover < roll)
        return false;
    b.bulletFlags |= kBulletMissed;
    return true;
}

// Expects TakeTarget to have run, since the miss roll and the target points start from targetUnit,
// targetX and targetY. Flying bullets get a move target here; those that appear in place are
// positioned instead.
void StartByBehaviour(CBullet& b, CUnit* source, uint8_t direction) {
    const uint8_t weapon = b.weaponType;
    switch (WeaponBehaviour[weapon]) {
        case kBehaviourBounce:
            // Counts arrivals, the first hit included, because StepBounce lowers it each time the
            // bullet reaches its move target.
            b.bouncesRemaining = kBulletBounces;
            [[fallthrough]];
        case kBehaviourFlyToPoint:
        case kBehaviourFollowTarget:
            if (RollMiss(b, source)) {
                // The offset is subtracted, so a missed shot is aimed 30 pixels short of the
                // target, back towards the shooter.
                const BulletOffset m = MissOffset(direction);
                b.targetX = int16_t(b.targetX - m.x);
                b.targetY = int16_t(b.targetY - m.y);
            }
            SetFlingyMoveTarget(b, b.targetX, b.targetY);
            break;
        case kBehaviourAppearOnTarget:
        case kBehaviourAppearAtTargetPoint:
            // This bullet does not fly, so a miss displaces the bullet itself and leaves its
            // target point alone.
            if (RollMiss(b, source)) {
                const BulletOffset m = MissOffset(direction);
                SetFlingyPosition(b, int16_t(SpriteX(b) - m.x), int16_t(SpriteY(b) - m.y));
            }
            break;
        case kBehaviourPersistOnTarget:
            SetFlingyPosition(b, b.targetX, b.targetY);
            break;
        case kBehaviourAppearOnSource:
            break;
        case kBehaviourSelfDestruct:
            if (source) {
                source->statusFlags |= 0x80000000u;
                source->orderFlags |= 0x04;
                CallService(&UnitServices::killUnit, source);
            }
            break;
        case kBehaviourSpread: {
            // The source's attackSequence selects the offset and is then advanced for its next
            // shot. At 3 the target shifts by (+36, +52) and the counter becomes 4; at 13 the next
            // entry is {0, 0}, so it returns to 0. A bullet without a source uses entry 0.
            uint16_t i = source ? source->attackSequence : 0;
            if (i >= kBulletSpreadOffsets - 1)
                i = 0; // a saved counter past the list starts it again
            b.spreadIndex = uint8_t(i);
            b.targetX = int16_t(b.targetX - BulletSpreadOffsets[i].x);
            b.targetY = int16_t(b.targetY - BulletSpreadOffsets[i].y);
            SetFlingyMoveTarget(b, b.targetX, b.targetY);
            if (source) {
                const BulletOffset& after = BulletSpreadOffsets[i + 1];
                source->attackSequence = after.x == 0 && after.y == 0 ? 0 : uint16_t(i + 1);
            }
            break;
        }
        case kBehaviourExtendToMaxRange: {
            // The shot flies 20 pixels past the weapon's range, whatever the distance to the
            // target. The factor 256 and the later shift by 16 together divide by 256: range 100
            // gives a reach of 30720, and a vector component of 256 then gives 120 pixels. The
            // distance is measured from the source when there is one, not from the bullet's start.
            const int32_t reach = int32_t(WeaponMaxRange[weapon] + 20) * 256;
            const DirectionVector v = DirectionVectors[b.facing];
            const int16_t sx = source ? SpriteX(*source) : SpriteX(b);
            const int16_t sy = source ? SpriteY(*source) : SpriteY(b);
            b.targetX = int16_t(sx + ((v.x * reach) >> 16));
            b.targetY = int16_t(sy + ((v.y * reach) >> 16));
            SetFlingyMoveTarget(b, b.targetX, b.targetY);
            break;
        }
        default:
            break;
    }
}

// The weapon must already be below kWeaponTypeCount, as it indexes the weapon tables before any
// other test; CreateBullet checks that. False means the weapon's table entries are out of range or
// the flingy could not be set up.
bool InitBullet(CUnit* source, int16_t x, int16_t y, uint8_t player, CBullet& b, uint8_t weapon,
                uint8_t direction) {
    if (WeaponBehaviour[weapon] >= kWeaponBehaviourCount || WeaponFlingy[weapon] >= kFlingyTypeCount)
        return false;
    if (!InitFlingy(uint16_t(WeaponFlingy[weapon]), x, y, b, player, direction))
        return false;
    // Records are reused and ReleaseBullet does not clear them, so the bullet's own fields are set
    // again here. The flags must be zeroed before the hallucination bit and the miss mark are
    // added below.
    b.player = player;
    b.weaponType = weapon;
    b.bulletState = kBulletLaunch;
    b.orderState = 0;
    b.orderUnitType = kNoUnitType;
    b.targetUnit = nullptr;
    b.targetX = 0;
    b.targetY = 0;
    b.orderSignal = 0;
    b.spare2 = 0;
    b.bouncesRemaining = 0;
    b.bulletFlags = 0;
    b.spreadIndex = 0;
    b.timeRemaining = WeaponRemoveAfter[weapon];
    b.movementFlags |= kFlingyNoAnimations;
    if (const uint8_t spin = WeaponLaunchSpin[weapon])
        ApplyLaunchSpin(b, source, spin);
    // The spin above compares the unit that really fired, while the stored source is the credited
    // one.
    b.sourceUnit = CreditedSource(source);
    if (source && (source->statusFlags & kUnitHallucination))
        b.bulletFlags |= kBulletFromHallucination;
    b.previousBounceTarget = nullptr;
    TakeTarget(b, source);
    StartByBehaviour(b, source, direction);
    return true;
}

bool AtMoveTarget(const CBullet& b) {
    return b.x == b.moveTargetX && b.y == b.moveTargetY;
}

// Needs a target unit, so callers test TracksTarget first. The point is clamped to the map, which
// keeps a spread offset near the edge from aiming outside it.
void AimAtTarget(CBullet& b, int16_t dx, int16_t dy) {
    const int32_t x = std::clamp<int32_t>(SpriteX(*b.targetUnit) - dx, 0, int32_t(MapPixelWidth) - 1);
    const int32_t y = std::clamp<int32_t>(SpriteY(*b.targetUnit) - dy, 0, int32_t(MapPixelHeight) - 1);
    SetMoveTargetAndFacingPoint(b, int16_t(x), int16_t(y));
}

// A missed shot keeps its targetUnit but must not steer towards it, or it would home in and hit
// after all.
bool TracksTarget(const CBullet& b) {
    return b.targetUnit && !(b.bulletFlags & kBulletMissed);
}

void StepFlyToPoint(CBullet& b) {
    MoveBullet(b);
    // The count is read after the move because MoveBullet zeroes it when the bullet leaves the
    // map, which ends the flight in this same step. Otherwise a count of 3 allows four steps, and
    // the fourth, which finds 0, is the last even short of the target.
    const uint8_t before = b.timeRemaining;
    b.timeRemaining = uint8_t(before - 1);
    if (before == 0 || AtMoveTarget(b))
        BulletDie(b);
}

// Aims again at the moving unit in each step. Once the target is lost or the shot is a miss, the
// state changes for good and the bullet flies on to the move target it already has.
void StepFollowUnit(CBullet& b) {
    if (TracksTarget(b))
        AimAtTarget(b, 0, 0);
    else
        SetBulletState(b, kBulletFlyToPoint);
    StepFlyToPoint(b);
}

void StepBounce(CBullet& b) {
    if (TracksTarget(b))
        AimAtTarget(b, 0, 0);
    MoveBullet(b);
    if (!AtMoveTarget(b))
        return;
    // With a count of 3 the bullet dies on its third arrival. On the earlier ones it asks the hook
    // for another unit, and dies at once if there is none.
    const uint8_t n = b.bouncesRemaining;
    b.bouncesRemaining = uint8_t(n - 1);
    if (n <= 1) { // a saved bullet with no bounces left dies as on its last
        BulletDie(b);
        return;
    }
    CUnit* next = gHooks.findBounceTarget ? gHooks.findBounceTarget(&b) : nullptr;
    // Set after the search, so during the search the hook still sees the target before the current
    // one in this field.
    b.previousBounceTarget = b.targetUnit;
    if (!next) {
        BulletDie(b);
        return;
    }
    PlayBulletAnimation(b, kAnimBounce);
    b.targetUnit = next;
}

// Damage falls on each step that leaves a multiple of 7, zero included. Starting from 15, the
// count reaches 14, 7 and 0 for three rounds of damage, and the step after that finds 0 and kills
// the bullet.
void StepStayAndHurt(CBullet& b) {
    const uint8_t before = b.timeRemaining;
    b.timeRemaining = uint8_t(before - 1);
    if (before == 0) {
        BulletDie(b);
        return;
    }
    if (b.timeRemaining % 7 == 0 && gHooks.bulletDamage)
        gHooks.bulletDamage(&b);
}

void StepMoveNear(CBullet& b) {
    if (TracksTarget(b)) {
        // The offset is looked up again from spreadIndex in every step, so the bullet keeps its
        // place beside a moving target. The index is capped at the last entry.
        const BulletOffset& o =
            BulletSpreadOffsets[std::min<uint32_t>(b.spreadIndex, kBulletSpreadOffsets - 1)];
        AimAtTarget(b, o.x, o.y);
    } else {
        SetBulletState(b, kBulletFlyToPoint);
    }
    StepFlyToPoint(b);
}

void RunState(CBullet& b);

void StepLaunch(CBullet& b) {
    // The bullet stays in the launch state until its script sets bit 0 of the order signal.
    // Clearing the bit makes the signal count once.
    if (!(b.orderSignal & 1))
        return;
    b.orderSignal &= uint8_t(~1);
    switch (WeaponBehaviour[b.weaponType]) {
        case kBehaviourAppearOnTarget:
        case kBehaviourAppearAtTargetPoint:
        case kBehaviourAppearOnSource:
        case kBehaviourSelfDestruct:
            BulletDie(b);
            return;
        case kBehaviourFollowTarget:
            SetBulletState(b, kBulletFollowUnit);
            PlayBulletAnimation(b, kAnimFly);
            break;
        case kBehaviourPersistOnTarget:
            SetBulletState(b, kBulletStayAndHurt);
            PlayBulletAnimation(b, kAnimStay);
            break;
        case kBehaviourBounce:
            SetBulletState(b, kBulletBounce);
            PlayBulletAnimation(b, kAnimFly);
            break;
        case kBehaviourSpread:
            SetBulletState(b, kBulletMoveNear);
            PlayBulletAnimation(b, kAnimFly);
            break;
        default:
            SetBulletState(b, kBulletFlyToPoint);
            PlayBulletAnimation(b, kAnimFly);
            break;
    }
    // The new state takes its first step in the same update. The recursion ends there because each
    // path to this line has already left the launch state.
    RunState(b);
}

void RunState(CBullet& b) {
    switch (b.bulletState) {
        case kBulletLaunch:
            StepLaunch(b);
            break;
        case kBulletFlyToPoint:
            StepFlyToPoint(b);
            break;
        case kBulletFollowUnit:
            StepFollowUnit(b);
            break;
        case kBulletBounce:
            StepBounce(b);
            break;
        case kBulletStayAndHurt:
            StepStayAndHurt(b);
            break;
        case kBulletMoveNear:
            StepMoveNear(b);
            break;
        default:
            // A dying bullet ends up here in every update. ReleaseBullet refuses while the sprite
            // exists, so the death animation can play to its end.
            ReleaseBullet(b);
            break;
    }
}

void UpdateBullet(CBullet& b) {
    // Set before the sprite update, because the scripts it runs act on this bullet and write its
    // order signal. RunState comes afterwards and so sees a signal given in the same update.
    IscriptObject = &b;
    IscriptBullet = &b;
    RefreshObjectVisibility(static_cast<CFlingy&>(b));
    if (b.sprite) {
        UpdateSprite(*b.sprite);
        // A sprite without images is finished. The pointer has to be cleared, since ReleaseBullet
        // does nothing while it is set.
        if (!b.sprite->firstImage)
            b.sprite = nullptr;
    }
    // A bullet whose sprite is gone has nothing left to show or move: it is
    // released at once, whatever state it was in.
    if (!b.sprite)
        ReleaseBullet(b);
    else
        RunState(b);
}

} // namespace

ObjectList<CBullet>& ActiveBulletList() {
    return gActive;
}

ObjectList<CBullet>& FreeBulletList() {
    return gFree;
}

BulletHooks SetBulletHooks(const BulletHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const BulletHooks& BulletHooksInUse() {
    return gHooks;
}

void InitBullets() {
    BulletTable.fill(CBullet{});
    gActive = {};
    gFree = {};
    BulletCount = 0;
    gSpinSource = nullptr;
    gSpinSide = 0;
    for (CBullet& b : BulletTable)
        gFree.InsertAfterHead(&b);
}

// Returns null for an unknown weapon, an empty pool, a refused shot or a failed setup. The record
// is only looked at here and leaves the free list after InitBullet succeeds, so the early refusals
// change nothing.
CBullet* CreateBullet(CUnit* source, uint8_t weapon, int16_t x, int16_t y, uint8_t player,
                      uint8_t direction) {
    if (weapon >= kWeaponTypeCount)
        return nullptr;
    CBullet* b = gFree.head;
    if (!b)
        return nullptr;
    // The limit compares the number of all active bullets, not just those of this weapon, so other
    // weapons can still use the rest of the pool.
    if (weapon == kWeapon103 && BulletCount >= kWeapon103Limit)
        return nullptr;
    if (source && (source->statusFlags & kUnitHoldingFire) && !AllowedWhileHoldingFire(weapon))
        return nullptr;
    if (!InitBullet(source, x, y, player, *b, weapon, direction)) {
        if (b->sprite)
            FreeSprite(b->sprite);
        *b = CBullet{};
        gFree.Unlink(b);
        gFree.InsertAfterHead(b);
        return nullptr;
    }
    gFree.Unlink(b);
    gActive.InsertAfterHead(b);
    ++BulletCount;
    return b;
}

void UpdateBullets() {
    for (CBullet* b = gActive.head; b;) {
        // Read before the update, which may release the bullet and relink it into the free list.
        CBullet* const next = b->Next();
        UpdateBullet(*b);
        b = next;
    }
    // Cleared so that scripts run outside this loop do not act on the last bullet.
    IscriptObject = nullptr;
    IscriptBullet = nullptr;
}

// Refreshes the target point from a live target but leaves the move target alone, and that is what
// steers the flight. A spread or missed shot therefore keeps its displaced course through a state
// change.
void SetBulletState(CBullet& b, uint8_t state) {
    b.bulletState = state;
    if (b.targetUnit) {
        b.targetX = SpriteX(*b.targetUnit);
        b.targetY = SpriteY(*b.targetUnit);
    }
    b.orderState = 0;
    b.orderUnitType = kNoUnitType;
}

// Does not free anything: the bullet stays active and counted until its sprite is gone.
void BulletDie(CBullet& b) {
    SetBulletState(b, kBulletDying);
    if (b.sprite)
        SpriteRunAnimation(*b.sprite, kAnimDeath, true);
}

// Does nothing while a sprite is attached, so it can be called in every update. The record must be
// in the active list.
void ReleaseBullet(CBullet& b) {
    if (b.sprite)
        return;
    gActive.Unlink(&b);
    gFree.InsertAfterHead(&b);
    KAVEL_ASSERT(BulletCount > 0);
    --BulletCount;
}

void MoveBullet(CBullet& b) {
    ComputeMovementStep(b);
    CommitFlingyStep(b);
    // Must be tested before the clamp, which would hide that the bullet left the map. The flying
    // states read the zeroed count right after this call and end the bullet.
    if (b.x < 0 || uint32_t(b.x) >= MapPixelWidth || b.y < 0 || uint32_t(b.y) >= MapPixelHeight)
        b.timeRemaining = 0;
    ClampFlingyToMap(b);
}

// Call it while the unit still has its sprite, because its last position is copied as the target
// point. Bullets in flight carry on towards their current move target; those that lose their
// source go on without a credited unit.
void ForgetBulletTarget(CUnit* unit) {
    for (CBullet* b = gActive.head; b; b = b->Next()) {
        if (b->targetUnit == unit) {
            b->targetX = SpriteX(*unit);
            b->targetY = SpriteY(*unit);
            b->targetUnit = nullptr;
        }
        if (b->sourceUnit == unit)
            b->sourceUnit = nullptr;
    }
}

void ForgetLaunchSpin() {
    // The side can stay as it is, since it is used only when the source matches. The next spinning
    // shot draws a side at random.
    gSpinSource = nullptr;
}

// Counts from 1 so that 0 can mean no bullet: the first table slot gives 1. A pointer outside the
// table also gives 0.
uint32_t BulletIndex(const CBullet* bullet) {
    if (!bullet || bullet < BulletTable.data() || bullet >= BulletTable.data() + kBulletPoolSize)
        return 0;
    return uint32_t(bullet - BulletTable.data()) + 1;
}

// ---- Saved games ----

namespace {

// The field order and widths must match ReadBullet. The three zero bytes fill the spread index up
// to four bytes, and the reader skips them.
void WriteBullet(KByteWriter& w, const CBullet& b) {
    uint8_t flingy[kFlingyRecordBytes];
    WriteFlingyRecord(b, BulletIndex(b.Prev()), BulletIndex(b.Next()), flingy);
    w.WriteBytes(flingy, sizeof flingy);
    w.WriteU8(b.player);
    w.WriteU8(b.bulletState);
    w.WriteU8(b.orderState);
    w.WriteU8(b.orderSignal);
    w.WriteU16(b.orderUnitType);
    w.WriteU16(b.spare1);
    w.WriteU32(b.spare2);
    w.WriteU16(uint16_t(b.targetX));
    w.WriteU16(uint16_t(b.targetY));
    w.WriteU32(PackLinksForSave(b, b.targetUnit).targetUnit);
    w.WriteU8(b.weaponType);
    w.WriteU8(b.timeRemaining);
    w.WriteU8(b.bulletFlags);
    w.WriteU8(b.bouncesRemaining);
    w.WriteU32(UnitToId(b.sourceUnit));
    w.WriteU32(UnitToId(b.previousBounceTarget));
    w.WriteU8(b.spreadIndex);
    for (int i = 0; i < 3; ++i)
        w.WriteU8(0);
}

// A unit id names the record only while that unit lives: a sprite, not
// dying, the same generation.
CUnit* LiveUnitOfId(uint32_t id) {
    // Looks at the unit's sprite, order and generation, so the units must be restored before the
    // bullets are read. The low 16 bits find the record; the five generation bits reject an id
    // whose record has since been given to another unit.
    CUnit* unit = IdToUnit(uint16_t(id));
    if (!unit || !unit->sprite)
        return nullptr;
    if (unit->orderId == 0 && unit->orderState == 1)
        return nullptr;
    return unit->generation == ((id >> kUnitGenerationShift) & 0x1F) ? unit : nullptr;
}

bool ReadBullet(KByteReader& r, CBullet& b, bool withSpread) {
    uint8_t flingy[kFlingyRecordBytes];
    if (!r.ReadBytes(flingy, sizeof flingy))
        return false;
    // The saved list links are read but not used, because RebuildLists links the records in table
    // order.
    uint32_t prev = 0, next = 0;
    ReadFlingyRecord(flingy, b, prev, next);
    uint16_t tx = 0, ty = 0;
    uint32_t target = 0, source = 0, bounce = 0;
    const bool ok = r.ReadU8(b.player) && r.ReadU8(b.bulletState) && r.ReadU8(b.orderState) &&
                    r.ReadU8(b.orderSignal) && r.ReadU16(b.orderUnitType) && r.ReadU16(b.spare1) &&
                    r.ReadU32(b.spare2) && r.ReadU16(tx) && r.ReadU16(ty) && r.ReadU32(target) &&
                    r.ReadU8(b.weaponType) && r.ReadU8(b.timeRemaining) && r.ReadU8(b.bulletFlags) &&
                    r.ReadU8(b.bouncesRemaining) && r.ReadU32(source) && r.ReadU32(bounce);
    if (!ok)
        return false;
    b.targetX = int16_t(tx);
    b.targetY = int16_t(ty);
    b.targetUnit = IdToUnit(uint16_t(target));
    b.sourceUnit = LiveUnitOfId(source);
    b.previousBounceTarget = LiveUnitOfId(bounce);
    // Saves in the shorter format carry no spread index, so those bullets use the first offset.
    b.spreadIndex = 0;
    if (withSpread) {
        uint8_t spare[3];
        if (!r.ReadU8(b.spreadIndex) || !r.ReadBytes(spare, sizeof spare))
            return false;
        if (b.spreadIndex >= kBulletSpreadOffsets)
            return false;
    }
    // The weapon type later indexes the weapon tables without a further check, so a value out of
    // range must fail the load here.
    return b.weaponType < kWeaponTypeCount && b.bulletState < kBulletStateCount &&
           b.flingyType < kFlingyTypeCount;
}

// A sprite marks a record as in use, the same test SaveBullets applies when it picks the records
// to write.
void RebuildLists() {
    gActive = {};
    gFree = {};
    BulletCount = 0;
    for (CBullet& b : BulletTable) {
        if (b.sprite) {
            gActive.Append(&b);
            ++BulletCount;
        } else {
            gFree.Append(&b);
        }
    }
}

} // namespace

bool SaveBullets(const SaveSink& file) {
    std::vector<const CBullet*> used;
    for (const CBullet& b : BulletTable)
        if (b.sprite)
            used.push_back(&b);
    return WritePoolSection(file, BulletTable.data(), used, kBulletRecordBytes, WriteBullet);
}

// Either the whole section loads or the pool ends up empty: on a failure the table is wiped, the
// lists are rebuilt with every record free, and false is returned. A count of 0 is valid and gives
// an empty pool.
bool LoadBullets(const LoadSource& file, uint32_t version) {
    BulletTable.fill(CBullet{});
    gSpinSource = nullptr;
    uint32_t count = 0;
    bool ok = ReadSectionCount(file, kBulletPoolSize, count);
    if (ok && count > 0) {
        const bool withSpread = version > kLastShortBulletVersion;
        const uint32_t entry = withSpread ? kBulletEntryBytes : kBulletOldEntryBytes;
        std::vector<uint8_t> block(size_t(count) * entry);
        ok = file.readCompressedBlock(file.context, block.data(), uint32_t(block.size()));
        KByteReader r(block.data(), block.size());
        int32_t last = -1;
        for (uint32_t i = 0; ok && i < count; ++i) {
            uint16_t index = 0;
            // Slots must come in strictly rising order, which also rules out duplicates: 2, 5, 5
            // fails at the third entry.
            ok = r.ReadU16(index) && index < kBulletPoolSize && int32_t(index) > last;
            if (!ok)
                break;
            last = index;
            CBullet& b = BulletTable[index];
            // A saved bullet without a sprite is rejected, since RebuildLists would otherwise put
            // its record in the free list.
            ok = ReadBullet(r, b, withSpread) && b.sprite;
        }
    }
    if (!ok)
        BulletTable.fill(CBullet{});
    RebuildLists();
    return ok;
}
