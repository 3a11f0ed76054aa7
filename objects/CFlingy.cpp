// Flingy motion: the speed, turning and braking rules, one movement step into
// PendingStep and its commit, interception, halting, the free-standing flingy
// and its saved-game section.
#include "objects/CFlingy.h"

#include "kavel/core/KByteStream.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/ObjectList.h"
#include "objects/SpriteLink.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <limits>

// Moves flingies in two phases. A step function works out direction, speed, flags and next
// position, leaving the result in PendingStep; CommitFlingyStep then copies it to the record,
// moves the sprite, turns the facing and plays animations. PendingStep is one global shared by the
// flingies, so a step has to be committed or finished before another flingy's is computed.
// Positions exist twice, as whole pixels (x, y) and in 1/256 pixel (exactX, exactY), and speeds
// use the finer unit. The rest runs a one-record pool for a free-standing flingy and saves and
// loads it.
TPendingStep PendingStep;

namespace {

// The scatter draw is counted with the animation script's random calls.
constexpr uint32_t kScatterRandomCaller = 3;
// Missiles of these flingy types turn faster the longer they fly.
constexpr bool IsHomingFlingyType(uint16_t type) {
    return (type >= 141 && type <= 171) || (type >= 201 && type <= 206);
}
// A turn rate is read as a signed byte: growing past this would turn the other way.
constexpr uint8_t kMaxTurnRate = 127;
// Below this current speed a ground flingy on its move target stops at once.
constexpr int32_t kStopSpeed = 191;

FlingyRandomFn gRandom = nullptr;

// The pool's only record. It sits in the active or the free list, except while CreateFlingy is
// setting it up.
CFlingy gFreeFlingy;
ObjectList<CFlingy> gActiveFlingies;
ObjectList<CFlingy> gFreeFlingies;

bool AtMoveTarget(const CFlingy& f) {
    return f.x == f.moveTargetX && f.y == f.moveTargetY;
}

bool AtNextWaypoint(const CFlingy& f) {
    return f.x == f.nextWaypointX && f.y == f.nextWaypointY;
}

// 32-bit sums wrap as the game's do; a saved record may hold any values.
int32_t WrappingAdd(int32_t a, int32_t b) {
    // The sum is made unsigned because signed overflow is undefined in C++.
    return int32_t(uint32_t(a) + uint32_t(b));
}

int32_t ScaleByDirection(int64_t amount, int32_t component) {
    // Direction components carry 8 fraction bits, so 512 along a component of 128 gives 65536 >> 8
    // = 256. The 64-bit product keeps large amounts from overflowing before the shift.
    return int32_t((amount * component) >> 8);
}

void SetVelocityDirection(CFlingy& f, uint8_t direction) {
    // An unchanged direction leaves velocityX and velocityY alone, so code that writes
    // velocityDirection or speed directly has to call UpdateFlingyVelocity itself.
    if (f.velocityDirection == direction)
        return;
    f.velocityDirection = direction;
    UpdateFlingyVelocity(f);
}

void SetSpeedAndVelocity(CFlingy& f, int32_t speed) {
    if (f.speed == speed)
        return;
    f.speed = speed;
    UpdateFlingyVelocity(f);
}

// The stop of the speed rules: no glide, speed 0.
void StopFlingy(CFlingy& f) {
    f.movementFlags &= uint8_t(~kFlingyGlidingToHalt);
    SetSpeedAndVelocity(f, 0);
}

// Frames needed to turn through `angle` at `turnRate` per frame, as the
// braking rule counts them. A flingy that cannot turn never finishes.
bool TurnTooSlowToMakeIt(const CFlingy& f, int32_t distance) {
    const int32_t angle = DirectionDifference(f.desiredDirection, f.velocityDirection);
    // Also keeps the division below from dividing by zero.
    if (f.turnRate == 0)
        return f.currentSpeed > 0;
    // Rounds 2 * angle / turnRate up: angle 20 at rate 10 gives 49 / 10 = 4 frames. The doubled
    // angle matches TurnVelocityDirection, which turns at half the rate outside script control.
    const int32_t turnFrames = (f.turnRate - 1 + 2 * angle) / f.turnRate;
    // Pixels covered while turning, plus half again as margin: speed 512 over 4 frames is 2048 >>
    // 8 = 8, then 8 * 3 >> 1 = 12. With the waypoint nearer than 12 pixels the turn will not fit.
    const int64_t travelled = ((int64_t(f.currentSpeed) * turnFrames) >> 8) * 3 >> 1;
    return uint64_t(travelled) > uint64_t(uint32_t(distance));
}

bool ShouldBrake(const CFlingy& f) {
    const int32_t d = ApproxDistance(f.x, f.nextWaypointX, f.y, f.nextWaypointY);
    // Close to the waypoint a turn that will not fit brakes the flingy, even under the control
    // that otherwise does not brake.
    if (d < 32 && f.velocityDirection != f.desiredDirection && TurnTooSlowToMakeIt(f, d))
        return true;
    if (f.movementControl != kFlingyControlSpeed)
        return false;
    const uint8_t flags = f.movementFlags;
    // kFlingyBrake10 turns distance braking off unless kFlingyBrake40 is set too; kFlingyBrake20
    // turns it off only when the next waypoint is the final move target.
    const bool brakeAllowed = !(flags & kFlingyBrake10) || (flags & kFlingyBrake40);
    const bool waypointRule =
        !(flags & kFlingyBrake20) || f.nextWaypointX != f.moveTargetX || f.nextWaypointY != f.moveTargetY;
    if (!brakeAllowed || !waypointRule)
        return false;
    // Measured in 1/256 pixel, the unit HaltDistance returns; the pixel distance d above cannot be
    // compared with it.
    const int32_t toWaypoint = ApproxDistance(f.exactX, f.nextWaypointX << 8, f.exactY, f.nextWaypointY << 8);
    return toWaypoint <= HaltDistance(f);
}

void PlayStepAnimations(CFlingy& f) {
    if (SpriteFlags(f.sprite) & kSpriteNoRestart)
        return;
    // At most one of the two marks is set by UpdateMovingFlags in a step.
    if (PendingStep.arrived)
        PlaySpriteAnimation(f.sprite, kAnimWalkToIdle);
    else if (PendingStep.beganMoving)
        PlaySpriteAnimation(f.sprite, kAnimWalk);
}

void ResetFreeFlingyLists() {
    gActiveFlingies = {};
    gFreeFlingies = {};
}

} // namespace

void SetFlingyRandom(FlingyRandomFn random) {
    // With null installed, ScatterFlingy uses direction 0.
    gRandom = random;
}

void UpdateFlingyVelocity(CFlingy& f) {
    const DirectionVector& v = DirectionVectors[f.velocityDirection];
    f.velocityX = ScaleByDirection(f.speed, v.x);
    f.velocityY = ScaleByDirection(f.speed, v.y);
}

void SetFlingyMoveTarget(CFlingy& f, int16_t x, int16_t y) {
    // The same target again changes nothing: moveTargetUnit, the waypoint and a glide in progress
    // all survive.
    if (f.moveTargetX == x && f.moveTargetY == y)
        return;
    f.moveTargetX = x;
    f.moveTargetY = y;
    f.moveTargetUnit = nullptr;
    f.nextWaypointX = x;
    f.nextWaypointY = y;
    // Unsettled lets TurnFacing turn the flingy again even while it is moving, until facing and
    // movement both match the desired direction.
    f.movementFlags = uint8_t((f.movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
}

void SetMoveTargetAndFacingPoint(CFlingy& f, int16_t x, int16_t y) {
    SetFlingyMoveTarget(f, x, y);
    // Runs even when the move target was already the same, so the facing point is updated either
    // way.
    SetNextTargetWaypoint(f, x, y);
}

void SetNextTargetWaypoint(CFlingy& f, int16_t x, int16_t y) {
    f.nextTargetWaypointX = x;
    f.nextTargetWaypointY = y;
}

// Turns at once instead of by turn rate. desiredDirection is left alone; the next
// UpdateDesiredDirection works it out.
void SetFacingDirection(CFlingy& f, uint8_t direction) {
    f.facing = direction;
    f.movementDirection = direction;
    f.velocityDirection = direction;
    UpdateFlingyVelocity(f);
    SetNextTargetWaypoint(f, SpriteX(f), SpriteY(f));
    SetSpriteDirection(f.sprite, direction);
}

void TurnFacingBy(CFlingy& f, uint8_t steps) {
    // A step is 8 of the 256 directions, so 32 steps make a full circle. The byte wraps: facing 4
    // less one step is 252.
    SetFacingDirection(f, uint8_t(f.facing - 8 * steps));
}

void ScatterFlingy(CFlingy& f) {
    const uint8_t d = uint8_t(gRandom ? gRandom(kScatterRandomCaller) : 0);
    f.facing = d;
    f.movementDirection = d;
    const DirectionVector& v = DirectionVectors[d];
    // The direction vector is added unscaled, as whole pixels, to give a point to head for. The
    // velocity direction is not set here and turns towards it in later steps.
    SetMoveTargetAndFacingPoint(f, int16_t(SpriteX(f) + v.x), int16_t(SpriteY(f) + v.y));
}

void SetFlingyPosition(CFlingy& f, int16_t x, int16_t y) {
    // Moves only the position; the move target and waypoints stay, so a flingy with a distant
    // target carries on towards it from the new place.
    f.x = x;
    f.y = y;
    f.exactX = x << 8;
    f.exactY = y << 8;
    MoveSprite(f.sprite, x, y);
}

void ClampFlingyToMap(CFlingy& f) {
    const int32_t width = int32_t(MapPixelWidth);
    const int32_t height = int32_t(MapPixelHeight);
    if (f.x < 0 || f.x >= width) {
        // On a map 640 pixels wide, x 700 becomes 639 and x -5 becomes 0. The exact position is
        // rewritten only on this path, so a flingy inside the map keeps its fraction of a pixel.
        f.x = int16_t(f.x < 0 ? 0 : width - 1);
        f.exactX = f.x << 8;
    }
    if (f.y < 0 || f.y >= height) {
        f.y = int16_t(f.y < 0 ? 0 : height - 1);
        f.exactY = f.y << 8;
    }
    MoveSprite(f.sprite, f.x, f.y);
}

void SetFlingySpeed(CFlingy& f, int32_t speed) {
    // Both speeds are set because UpdateFlingySpeed starts each step from currentSpeed and would
    // otherwise undo the change.
    f.currentSpeed = speed;
    SetSpeedAndVelocity(f, speed);
}

void AddFlingySpeed(CFlingy& f, int32_t delta) {
    if (delta == 0)
        return;
    const int64_t n = int64_t(f.speed) + delta;
    // The cap applies to slowing down too: speed 900 with top speed 600 and delta -100 gives 800,
    // which drops straight to 600.
    if (n > f.topSpeed) {
        SetSpeedAndVelocity(f, f.topSpeed);
        return;
    }
    // Braking ends at zero and never reverses the flingy: speed 100 with delta -150 becomes 0.
    if (n < 0) {
        if (f.speed == 0)
            return;
        f.speed = 0;
        f.velocityX = 0;
        f.velocityY = 0;
        return;
    }
    SetSpeedAndVelocity(f, int32_t(n));
}

// The braking distance in 1/256 pixel, or 0 for flingies that are not speed-controlled, since
// those stop without slowing down first.
int32_t HaltDistance(const CFlingy& f) {
    if (f.currentSpeed == 0 || f.movementControl != kFlingyControlSpeed)
        return 0;
    // A flingy at its type's own top speed and acceleration takes the distance from the type
    // table; changed values need the formula below.
    if (f.flingyType < kFlingyTypeCount && uint32_t(f.currentSpeed) == FlingyTopSpeed[f.flingyType] &&
        f.acceleration == FlingyAcceleration[f.flingyType])
        return int32_t(FlingyHaltDistance[f.flingyType]);
    // Without acceleration no braking distance can be computed: the flingy
    // stops where it stands.
    if (f.acceleration == 0)
        return 0;
    const int64_t squared = int64_t(f.currentSpeed) * f.currentSpeed;
    // Speed squared over twice the acceleration: speed 1024 at acceleration 64 gives 1048576 / 128
    // = 8192, which is 32 pixels.
    const int64_t distance = squared / (2 * int64_t(f.acceleration));
    return int32_t(std::min<int64_t>(distance, std::numeric_limits<int32_t>::max()));
}

void HaltFlingy(CFlingy& f) {
    // The target of a glide is already the stopping point; working it out again as the speed falls
    // would shift it.
    if (f.movementFlags & kFlingyGlidingToHalt)
        return;
    // Stopping on the spot is the default, and final for flingies that stand still or do not brake
    // gradually.
    f.moveTargetX = f.nextWaypointX = f.x;
    f.moveTargetY = f.nextWaypointY = f.y;
    f.moveTargetUnit = nullptr;
    // With these flags set, ShouldBrake could skip distance braking and UpdateFlingySpeed would
    // not make the final stop.
    f.movementFlags &= uint8_t(~(kFlingyBrake10 | kFlingyBrake20 | kFlingyBrake40));
    if (!(f.movementFlags & kFlingyMoving) || f.movementControl != kFlingyControlSpeed)
        return;
    const int64_t h = HaltDistance(f);
    const DirectionVector& v = DirectionVectors[f.movementDirection];
    // Projects the halt distance along the movement direction: h 8192 with a component of 256 adds
    // 8192 to exactX, moving the target 32 pixels.
    const int16_t x = int16_t(((h * v.x >> 8) + f.exactX) >> 8);
    const int16_t y = int16_t(((h * v.y >> 8) + f.exactY) >> 8);
    f.moveTargetX = f.nextWaypointX = x;
    f.moveTargetY = f.nextWaypointY = y;
    // A braking distance that ends on the sprite's present pixel needs no glide.
    if (x != SpriteX(f) || y != SpriteY(f))
        f.movementFlags |= kFlingyGlidingToHalt;
}

void MoveToIntercept(const CFlingy& target, CFlingy& chaser) {
    // Twice the chaser's top speed in whole pixels: 1024 gives 8. A top speed below 128 gives 0,
    // and the test below then aims straight at the target instead of dividing by it.
    const int64_t k = (2 * int64_t(chaser.topSpeed)) >> 8;
    const int16_t targetX = SpriteX(target);
    const int16_t targetY = SpriteY(target);
    if (AtMoveTarget(target) || k <= 0) {
        SetMoveTargetAndFacingPoint(chaser, targetX, targetY);
        return;
    }
    // A halting target's end point is already known, so no prediction is needed.
    if (target.movementFlags & kFlingyGlidingToHalt) {
        SetMoveTargetAndFacingPoint(chaser, target.moveTargetX, target.moveTargetY);
        return;
    }
    const int64_t n = ApproxDistanceFine(SpriteX(chaser), targetX, SpriteY(chaser), targetY) / k;
    int64_t s = target.topSpeed;
    // Unless the chaser is script-controlled, the target's speed is taken as its average while
    // accelerating for n frames, up to its top speed: 256 with acceleration 32 over 10 frames is
    // 256 + 160 = 416.
    if (chaser.movementControl != kFlingyControlScript)
        s = std::min<int64_t>(s, target.currentSpeed + (int64_t(target.acceleration) * n) / 2);
    // Wide: direction x frames x speed passes 32 bits on long chases.
    const DirectionVector& v = DirectionVectors[target.movementDirection];
    // The shift removes 8 fraction bits of the direction and 8 of the speed: component 256, 10
    // frames, speed 512 gives 1310720 >> 16 = 20 pixels.
    const int64_t aimX = targetX + ((v.x * n * s) >> 16);
    const int64_t aimY = targetY + ((v.y * n * s) >> 16);
    const int64_t maxX = int64_t(MapPixelWidth) - 1;
    const int64_t maxY = int64_t(MapPixelHeight) - 1;
    // The aim is held inside the map. The inner max keeps the upper bound from falling below 0, as
    // std::clamp requires ordered bounds.
    SetMoveTargetAndFacingPoint(chaser, int16_t(std::clamp<int64_t>(aimX, 0, std::max<int64_t>(maxX, 0))),
                                int16_t(std::clamp<int64_t>(aimY, 0, std::max<int64_t>(maxY, 0))));
}

// The paired tests are single branches: which flingies turn and settle
// mixes from one to the next.
void TurnFacing(CFlingy& f) {
    // A flingy that is moving and settled keeps its facing; one that stands still goes on turning.
    if ((f.movementFlags & (kFlingyMoving | kFlingyUnsettled)) == kFlingyMoving)
        return;
    // The signed byte picks the shorter way round: desired 10 and facing 250 differ by 16, not
    // -240.
    const int32_t diff = int8_t(uint8_t(f.desiredDirection - f.facing));
    const int32_t rate = int8_t(f.turnRate);
    // Limits the turn to the rate either way: diff -50 at rate 20 turns by -20, diff 5 turns by 5.
    f.facing = uint8_t(f.facing + (rate < diff ? rate : std::max(diff, -rate)));
    if (IsHomingFlingyType(f.flingyType) && f.turnRate < kMaxTurnRate)
        ++f.turnRate;
    if ((f.movementDirection == f.desiredDirection) & (f.facing == f.desiredDirection))
        f.movementFlags &= uint8_t(~kFlingyUnsettled);
}

void TurnVelocityDirection(CFlingy& f) {
    if (f.movementDirection == f.desiredDirection) {
        SetVelocityDirection(f, f.desiredDirection);
        return;
    }
    // Outside script control the course turns at half the rate of the facing, so the image leads
    // the movement.
    const int32_t r =
        f.movementControl == kFlingyControlScript ? int8_t(f.turnRate) : int8_t(f.turnRate) >> 1;
    const int32_t diff = int8_t(uint8_t(f.desiredDirection - f.movementDirection));
    int32_t turn = diff;
    if (diff > r)
        turn = r;
    else if (diff < -r)
        turn = -r;
    // Turns from movementDirection, which changes only on commit, so computing a step twice does
    // not turn twice. Movement 0, desired 40 and rate 20 gives 10.
    SetVelocityDirection(f, uint8_t(f.movementDirection + turn));
}

void UpdateDesiredDirection(CFlingy& f) {
    // Away from the waypoint the flingy heads for it. On the waypoint it looks towards the next
    // target waypoint, or keeps its facing when that is the same point.
    if (!AtNextWaypoint(f))
        f.desiredDirection = DirectionTo(f.x, f.y, f.nextWaypointX, f.nextWaypointY);
    else if (f.nextWaypointX == f.nextTargetWaypointX && f.nextWaypointY == f.nextTargetWaypointY)
        f.desiredDirection = f.facing;
    else
        f.desiredDirection = DirectionTo(f.x, f.y, f.nextTargetWaypointX, f.nextTargetWaypointY);
    TurnVelocityDirection(f);
}

void UpdateFlingySpeed(CFlingy& f) {
    switch (f.movementControl) {
        case kFlingyControlSpeed:
            // A faster flingy is not stopped on its target here; it goes on to the braking rule at
            // the end.
            if (AtMoveTarget(f) && f.currentSpeed <= kStopSpeed &&
                !(f.movementFlags & (kFlingyBrake10 | kFlingyBrake20))) {
                StopFlingy(f);
                return;
            }
            break;
        case kFlingyControlNoBraking:
            if (AtMoveTarget(f)) {
                StopFlingy(f);
                return;
            }
            break;
        case kFlingyControlScript:
            if (AtMoveTarget(f)) {
                StopFlingy(f);
            } else if ((f.movementFlags & kFlingyUnsettled) &&
                       DirectionDifference(f.facing, f.desiredDirection) >= 32) {
                if (f.movementFlags & kFlingyMoving) {
                    f.movementFlags &= uint8_t(~(kFlingyMoving | kFlingyGlidingToHalt));
                    SetSpeedAndVelocity(f, 0);
                }
            } else {
                SetSpeedAndVelocity(f, f.currentSpeed);
            }
            return;
        default:
            break;
    }
    // The step starts from the committed currentSpeed, so computing it again without a commit does
    // not add the acceleration twice.
    SetSpeedAndVelocity(f, f.currentSpeed);
    AddFlingySpeed(f, ShouldBrake(f) ? -int32_t(f.acceleration) : int32_t(f.acceleration));
}

void UpdateMovingFlags(CFlingy& f) {
    PendingStep.beganMoving = false;
    PendingStep.arrived = false;
    const bool quiet = f.movementFlags & kFlingyNoAnimations;
    if (f.movementFlags & kFlingyMoving) {
        if (!AtMoveTarget(f))
            return;
        f.movementFlags &= uint8_t(~kFlingyMoving);
        PendingStep.arrived = !quiet;
        return;
    }
    if (AtMoveTarget(f))
        return;
    // A script-controlled flingy without animations does not get the moving flag, so
    // ComputeNextPosition leaves it where it is.
    if (!(f.movementControl == kFlingyControlScript && quiet))
        f.movementFlags |= kFlingyMoving;
    PendingStep.beganMoving = !quiet;
}

void ComputeNextPosition(CFlingy& f) {
    // These defaults describe standing still, so a step that ends early commits the unchanged
    // position.
    PendingStep.stepLength = f.speed;
    PendingStep.nextX = f.x;
    PendingStep.nextY = f.y;
    PendingStep.nextExactX = f.exactX;
    PendingStep.nextExactY = f.exactY;
    if (!(f.movementFlags & kFlingyMoving) || f.speed == 0)
        return;
    const int32_t r = ApproxDistance(f.exactX, f.nextWaypointX << 8, f.exactY, f.nextWaypointY << 8);
    if (f.speed < r) {
        PendingStep.nextExactX = WrappingAdd(f.exactX, f.velocityX);
        PendingStep.nextExactY = WrappingAdd(f.exactY, f.velocityY);
        PendingStep.nextX = int16_t(PendingStep.nextExactX >> 8);
        PendingStep.nextY = int16_t(PendingStep.nextExactY >> 8);
    } else {
        // A step that would reach or pass the waypoint lands exactly on it: speed 512 with 300
        // left moves 300. AtMoveTarget compares for equality and could miss a target that was
        // overshot.
        PendingStep.nextX = f.nextWaypointX;
        PendingStep.nextY = f.nextWaypointY;
        PendingStep.nextExactX = f.nextWaypointX << 8;
        PendingStep.nextExactY = f.nextWaypointY << 8;
        PendingStep.stepLength = r;
    }
    // A script moves such a flingy one commanded step at a time.
    if (f.movementControl == kFlingyControlScript) {
        // The position is already in PendingStep, so this step still counts. The commit copies the
        // zero into currentSpeed, and the next step waits for a new speed.
        f.speed = 0;
        f.velocityX = 0;
        f.velocityY = 0;
    }
}

namespace {

// A step never changes the record's flags: it runs on them, leaves what it
// computed in PendingStep.stepFlags and puts the saved flags back.
template <typename Body>
void StepOnSavedFlags(CFlingy& f, Body body) {
    // Only the flags are put back; speed, velocity and directions changed by the body stay on the
    // record even if the step is never committed.
    const uint8_t saved = f.movementFlags;
    body();
    PendingStep.stepFlags = f.movementFlags;
    f.movementFlags = saved;
}

} // namespace

void ComputeMovementStep(CFlingy& f) {
    StepOnSavedFlags(f, [&f] {
        // The order matters: braking compares the velocity with the desired direction, and the
        // position only advances once the moving flag has been worked out.
        UpdateDesiredDirection(f);
        UpdateFlingySpeed(f);
        UpdateMovingFlags(f);
        ComputeNextPosition(f);
    });
}

// Takes the course from the caller instead of the waypoint. desiredDirection keeps its earlier
// value, and the facing still turns towards that on commit.
void StepInDirection(uint8_t direction, CFlingy& f) {
    SetVelocityDirection(f, direction);
    StepOnSavedFlags(f, [&f] {
        UpdateFlingySpeed(f);
        UpdateMovingFlags(f);
        ComputeNextPosition(f);
    });
}

void StepWithVelocity(uint8_t direction, int32_t speed, CFlingy& f) {
    f.currentSpeed = speed;
    // Both values are set before a single velocity update. The speed rules do not run, so the
    // given speed holds without acceleration or braking.
    if (f.velocityDirection != direction || f.speed != speed) {
        f.velocityDirection = direction;
        f.speed = speed;
        UpdateFlingyVelocity(f);
    }
    StepOnSavedFlags(f, [&f] {
        UpdateMovingFlags(f);
        ComputeNextPosition(f);
    });
}

bool CommitFlingyStep(CFlingy& f) {
    // Compared before the position is overwritten below; the return value tells whether the
    // whole-pixel position changed.
    const bool changed = PendingStep.nextX != f.x || PendingStep.nextY != f.y;
    PendingStep.previousX = f.x;
    PendingStep.previousY = f.y;
    f.movementDirection = f.velocityDirection;
    f.x = PendingStep.nextX;
    f.y = PendingStep.nextY;
    f.exactX = PendingStep.nextExactX;
    f.exactY = PendingStep.nextExactY;
    f.currentSpeed = f.speed;
    // Has to come before TurnFacing, which reads these flags and may clear kFlingyUnsettled in
    // them.
    f.movementFlags = PendingStep.stepFlags;
    MoveSprite(f.sprite, f.x, f.y);
    TurnFacing(f);
    SetSpriteDirection(f.sprite, f.facing);
    PlayStepAnimations(f);
    return changed;
}

// Ends a step without taking its position: the flingy stays put with currentSpeed 0, but still
// turns, takes the step's flags and plays its animations.
void FinishMovementStep(CFlingy& f) {
    f.currentSpeed = 0;
    f.movementDirection = f.velocityDirection;
    f.movementFlags = PendingStep.stepFlags;
    TurnFacing(f);
    SetSpriteDirection(f.sprite, f.facing);
    PlayStepAnimations(f);
}

// For turning alone: the record's own flags are used and PendingStep is not read.
void ApplyVelocityFacing(CFlingy& f) {
    f.movementDirection = f.velocityDirection;
    TurnFacing(f);
    SetSpriteDirection(f.sprite, f.facing);
}

bool InitFlingy(uint16_t flingyType, int16_t x, int16_t y, CFlingy& f, uint8_t player, uint8_t direction) {
    // The type indexes the per-type tables below, so callers check it first, as CreateFlingy does.
    KAVEL_ASSERT(flingyType < kFlingyTypeCount);
    f.flingyType = flingyType;
    f.movementFlags = 0;
    f.currentSpeed = 0;
    f.topSpeed = int32_t(FlingyTopSpeed[flingyType]);
    f.acceleration = FlingyAcceleration[flingyType];
    f.turnRate = FlingyTurnRate[flingyType];
    f.movementControl = FlingyMovementControl[flingyType];
    f.x = x;
    f.y = y;
    f.exactX = x << 8;
    f.exactY = y << 8;
    SetFlingyMoveTarget(f, x, y);
    SetNextTargetWaypoint(f, x, y);
    f.facing = direction;
    f.movementDirection = direction;
    f.hitPoints = 1;
    const SpriteOps& ops = Sprites();
    f.sprite = ops.create ? ops.create(FlingySprite[flingyType], x, y, player) : nullptr;
    // On false the fields are already filled in but there is no sprite; the caller has to take the
    // record back.
    if (!f.sprite)
        return false;
    SetSpriteDirection(f.sprite, f.facing);
    return true;
}

void InitFreeFlingy() {
    gFreeFlingy = CFlingy{};
    ResetFreeFlingyLists();
    gFreeFlingies.InsertAfterHead(&gFreeFlingy);
}

CFlingy* CreateFlingy(uint8_t player, int16_t x, int16_t y, uint16_t flingyType) {
    CFlingy* f = gFreeFlingies.head;
    // Null while the only record is in use, or for a type outside the tables.
    if (!f || flingyType >= kFlingyTypeCount)
        return nullptr;
    // Taken first: the new sprite's scripts may ask for a flingy themselves.
    gFreeFlingies.Unlink(f);
    if (!InitFlingy(flingyType, x, y, *f, player, 0)) {
        gFreeFlingies.InsertAfterHead(f);
        return nullptr;
    }
    gActiveFlingies.InsertAfterHead(f);
    return f;
}

void UpdateFlingies() {
    for (CFlingy* f = gActiveFlingies.head; f;) {
        // Read first, because UpdateFlingy may move the record to the free list and change its
        // links.
        CFlingy* next = f->next;
        UpdateFlingy(*f);
        f = next;
    }
}

void UpdateFlingy(CFlingy& f) {
    const SpriteOps& ops = Sprites();
    if (f.sprite) {
        if (ops.update)
            ops.update(f.sprite);
        // Checked after the update, since the sprite's scripts may have removed its last image;
        // the record is then released below.
        if (ops.hasImages && ops.hasImages(f.sprite)) {
            ComputeMovementStep(f);
            CommitFlingyStep(f);
            // The unsigned cast turns -1 into 65535, so one comparison catches both sides of the
            // map.
            const bool outside =
                uint16_t(SpriteX(f)) >= MapPixelWidth || uint16_t(SpriteY(f)) >= MapPixelHeight;
            if (outside || AtMoveTarget(f))
                PlaySpriteAnimation(f.sprite, kAnimDeath);
            return;
        }
    }
    f.sprite = nullptr;
    gActiveFlingies.Unlink(&f);
    gFreeFlingies.InsertAfterHead(&f);
}

CFlingy& FreeFlingyRecord() {
    return gFreeFlingy;
}

CFlingy* ActiveFlingyList() {
    return gActiveFlingies.head;
}

CFlingy* FreeFlingyList() {
    return gFreeFlingies.head;
}

SavedFlingyLinks PackLinksForSave(const CFlingy& record, const CUnit* targetUnit) {
    const SpriteOps& ops = Sprites();
    SavedFlingyLinks saved;
    // Index 0 stands for no sprite, and RestoreLinksAfterLoad reads it back as null.
    saved.sprite = record.sprite && ops.toIndex ? ops.toIndex(record.sprite) : 0;
    saved.moveTargetUnit = UnitToId(record.moveTargetUnit);
    saved.targetUnit = UnitToId(targetUnit);
    return saved;
}

void RestoreLinksAfterLoad(const SavedFlingyLinks& saved, CFlingy& record, CUnit*& targetUnit) {
    const SpriteOps& ops = Sprites();
    record.sprite = saved.sprite && ops.fromIndex ? ops.fromIndex(saved.sprite) : nullptr;
    record.moveTargetUnit = IdToUnit(uint16_t(saved.moveTargetUnit));
    targetUnit = IdToUnit(uint16_t(saved.targetUnit));
}

// The order of the writes is the saved layout, and ReadFlingyRecord has to follow it field by
// field. out needs room for kFlingyRecordBytes.
void WriteFlingyRecord(const CFlingy& f, uint32_t prevIndex, uint32_t nextIndex, uint8_t* out) {
    KByteWriter w(out, kFlingyRecordBytes);
    const SavedFlingyLinks links = PackLinksForSave(f, nullptr);
    w.WriteU32(prevIndex);
    w.WriteU32(nextIndex);
    w.WriteU32(uint32_t(f.hitPoints));
    w.WriteU32(links.sprite);
    w.WriteU16(uint16_t(f.moveTargetX));
    w.WriteU16(uint16_t(f.moveTargetY));
    w.WriteU32(links.moveTargetUnit);
    w.WriteU16(uint16_t(f.nextWaypointX));
    w.WriteU16(uint16_t(f.nextWaypointY));
    w.WriteU16(uint16_t(f.nextTargetWaypointX));
    w.WriteU16(uint16_t(f.nextTargetWaypointY));
    w.WriteU8(f.movementFlags);
    w.WriteU8(f.facing);
    w.WriteU8(f.turnRate);
    w.WriteU8(f.movementDirection);
    w.WriteU16(f.flingyType);
    w.WriteU8(f.spare);
    w.WriteU8(f.movementControl);
    w.WriteU16(uint16_t(f.x));
    w.WriteU16(uint16_t(f.y));
    for (const int32_t value :
         {f.exactX, f.exactY, f.topSpeed, f.speed, f.currentSpeed, f.velocityX, f.velocityY})
        w.WriteU32(uint32_t(value));
    w.WriteU16(f.acceleration);
    w.WriteU8(f.velocityDirection);
    w.WriteU8(f.desiredDirection);
    KAVEL_ASSERT(w.Ok() && w.Remaining() == 0);
}

// Hands the neighbours' indices to the caller and leaves f.prev and f.next alone.
void ReadFlingyRecord(const uint8_t* in, CFlingy& f, uint32_t& prevIndex, uint32_t& nextIndex) {
    KByteReader r(in, kFlingyRecordBytes);
    const auto u8 = [&r]() {
        // A failed read yields 0 if the reader leaves v untouched.
        uint8_t v = 0;
        r.ReadU8(v);
        return v;
    };
    const auto u16 = [&r]() {
        uint16_t v = 0;
        r.ReadU16(v);
        return v;
    };
    const auto u32 = [&r]() {
        uint32_t v = 0;
        r.ReadU32(v);
        return v;
    };
    SavedFlingyLinks links;
    prevIndex = u32();
    nextIndex = u32();
    f.hitPoints = int32_t(u32());
    links.sprite = u32();
    f.moveTargetX = int16_t(u16());
    f.moveTargetY = int16_t(u16());
    links.moveTargetUnit = u32();
    // The record holds no target unit, but RestoreLinksAfterLoad needs somewhere to put one.
    CUnit* noTarget = nullptr;
    RestoreLinksAfterLoad(links, f, noTarget);
    f.nextWaypointX = int16_t(u16());
    f.nextWaypointY = int16_t(u16());
    f.nextTargetWaypointX = int16_t(u16());
    f.nextTargetWaypointY = int16_t(u16());
    f.movementFlags = u8();
    f.facing = u8();
    f.turnRate = u8();
    f.movementDirection = u8();
    f.flingyType = u16();
    f.spare = u8();
    f.movementControl = u8();
    f.x = int16_t(u16());
    f.y = int16_t(u16());
    for (int32_t* field :
         {&f.exactX, &f.exactY, &f.topSpeed, &f.speed, &f.currentSpeed, &f.velocityX, &f.velocityY})
        *field = int32_t(u32());
    f.acceleration = u16();
    f.velocityDirection = u8();
    f.desiredDirection = u8();
    KAVEL_ASSERT(r.Ok() && r.Remaining() == 0);
}

namespace {
constexpr uint32_t kFreeFlingyBlockBytes = 2 + kFlingyRecordBytes;
}

bool SaveFlingies(const SaveSink& file) {
    // The sprite marks the record as in use, the same test LoadFlingies uses to choose its list.
    const uint16_t count = gFreeFlingy.sprite ? 1 : 0;
    if (!WriteSectionCount(file, count))
        return false;
    if (count == 0)
        return true;
    uint8_t block[kFreeFlingyBlockBytes] = {};
    block[0] = 0; // the record's index in its one-record pool
    block[1] = 0;
    WriteFlingyRecord(gFreeFlingy, 0, 0, block + 2);
    return file.writeCompressedBlock(file.context, block, sizeof block);
}

bool LoadFlingies(const LoadSource& file) {
    uint32_t count = 0;
    if (!ReadSectionCount(file, 1, count)) // the pool holds one record
        return false;
    // Read into a temporary, so a failure leaves the present record and lists as they were. A
    // count of 0 installs this blank record.
    CFlingy loaded;
    if (count == 1) {
        uint8_t block[kFreeFlingyBlockBytes] = {};
        if (!file.readCompressedBlock(file.context, block, sizeof block))
            return false;
        if (block[0] != 0 || block[1] != 0)
            return false;
        uint32_t prevIndex = 0;
        uint32_t nextIndex = 0;
        ReadFlingyRecord(block + 2, loaded, prevIndex, nextIndex);
        if (loaded.flingyType >= kFlingyTypeCount)
            return false;
        loaded.prev = nullptr;
        loaded.next = nullptr;
    }
    gFreeFlingy = loaded;
    // The old heads may point at the record just overwritten, so both lists are emptied before it
    // is filed again.
    ResetFreeFlingyLists();
    // A record whose sprite could not be restored goes to the free list.
    if (gFreeFlingy.sprite)
        gActiveFlingies.InsertAfterHead(&gFreeFlingy);
    else
        gFreeFlingies.InsertAfterHead(&gFreeFlingy);
    return true;
}
