// The 36 movement states and the operations they share.
#include "pathing/MovementState.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/MoveStepChecks.h"
#include "pathing/Repulse.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <array>

// Moves units through a table of state handlers. RunMovementState calls the handler for
// movementState again and again within a frame until one returns 0; a handler picks its successor
// with Go, whose last argument says whether that one runs at once. Moving handlers compute a step
// into PendingStep, test it, and either commit it with ApplyMovementStep or switch to a state that
// waits, replans, side-steps or slides. Most path states first let ChooseMovementState divert them
// on arrival, overlap or a stale path. The unit's path carries the blocker, speed and direction
// from one of these states to the next.
uint32_t UnitSightDirty = 0;
// The value UnitSightDirty starts with for each unit, so a nonzero value marks units that did not
// change tile as well. Some handlers still clear it.
uint32_t FullSightRefresh = 0;

namespace {

MovementHooks gHooks;

constexpr uint8_t kGroundLevel = 0x01;
constexpr uint8_t kUnstickUnderWay = 0x02;
constexpr uint8_t kUnstickStopped = 0x04;
// A bit of orderFlags, not of pathingFlags, though it has the same value as kUnstickUnderWay.
constexpr uint8_t kOrderPathAsked = 0x02;
constexpr uint8_t kGroundElevationLimit = 12;
constexpr uint8_t kRandomMovement = 51;
// Upper bound on handler runs for one unit in one frame; every chain of the
// machine is far shorter, so this only keeps a fault from hanging the frame.
constexpr uint32_t kMaxHandlerRuns = 64;

// The values index kStateHandlers, and ChooseMovementState tests the range from kStateBlocked to
// kStateSlide, so renumbering a state affects both.
enum : uint8_t {
    kStateChoose = 0,
    kStateHeld = 1,
    kStateStill = 2,
    kStateHidden = 6,
    kStateFlyer = 7,
    kStateGround = 9,
    kStateAtRest = 10,
    kStateArrived = 11,
    kStateUnstickCheck = 12,
    kStateUnstickMove = 13,
    kStatePlainMove = 14,
    kStatePathFailed = 15,
    kStateRetryLater = 16,
    kStateAskPath = 17,
    kStateInitialDelay = 18,
    kStatePlanAround = 19,
    kStateFacePath = 20,
    kStateRebuild = 21,
    kStateNewPath = 22,
    kStatePlanWithBlocker = 23,
    kStatePlanWithAll = 24,
    kStateFollow = 25,
    kStatePathCheck = 26,
    kStateBlocked = 28,
    kStateWait = 29,
    kStateBeginSideStep = 31,
    kStateSideStep = 32,
    kStateGiveWay = 33,
    kStateTerrain = 34,
    kStateSlide = 35,
};

// The return value is passed straight back to RunMovementState: 1 runs the new state in this
// frame, 0 leaves it for the next.
uint32_t Go(CUnit* u, uint8_t state, uint32_t runNow) {
    u->movementState = state;
    return runNow;
}

int16_t PosX(const CUnit* u) {
    return SpriteX(*u);
}
int16_t PosY(const CUnit* u) {
    return SpriteY(*u);
}
bool AtTarget(const CUnit* u) {
    return IsAtMoveTarget(u) != 0;
}
bool Moving(const CUnit* u) {
    return (u->movementFlags & kFlingyMoving) != 0;
}
bool Gliding(const CUnit* u) {
    return (u->movementFlags & kFlingyGlidingToHalt) != 0;
}
bool GroundPathing(const CUnit* u) {
    return (u->statusFlags & kUnitGroundPathing) != 0;
}
bool UnstickWanted(const CUnit* u) {
    return (u->statusFlags & kUnitCollides) && GroundPathing(u);
}
bool Dying(const CUnit* u) {
    return u->orderId == kOrderDie && u->orderState == 1;
}
bool Hidden(const CUnit* u) {
    return (SpriteFlags(u->sprite) & kSpriteHidden) != 0;
}
// The sprite's own elevation wins; the type's value serves when there is no sprite or no hook for
// it.
uint8_t Elevation(const CUnit* u) {
    if (u->sprite && Sprites().elevation)
        return Sprites().elevation(u->sprite);
    return UnitTypeElevation[u->unitType];
}
void RaiseBlockedTimer(CUnit* u) {
    if (u->blockedTimer < 255)
        ++u->blockedTimer;
}
// A large count collapses at once: a timer of 200 goes to 2, then 1, then 0 over three calls. One
// good step is thus enough to forget a long jam.
void DecayBlockedTimer(CUnit* u) {
    if (u->blockedTimer > 2)
        u->blockedTimer = 2;
    else if (u->blockedTimer > 0)
        --u->blockedTimer;
}
// Keeps the bit that FindStepBlocker and CollidesWith demand of an obstacle; a unit without it
// does not stand in the way of others.
void SetGroundLevel(CUnit* u) {
    u->pathingFlags =
        uint8_t((u->pathingFlags & ~kGroundLevel) | (Elevation(u) < kGroundElevationLimit ? 1 : 0));
}
bool AskPath(CUnit* u) {
    return RequestUnitPath(u, u->moveTargetX, u->moveTargetY);
}
// The path stores an id, not a pointer, so a blocker that has since died comes back as null.
CUnit* Blocker(const CUnit* u) {
    return u->path ? IdToLiveUnit(uint16_t(u->path->blockerId)) : nullptr;
}
void RestoreSavedSpeed(CUnit* u) {
    SetFlingySpeed(*u, u->path ? u->path->savedSpeed : 0);
}
// Makes the sprite's position the move target directly (no order hooks).
void TargetOwnPosition(CUnit* u) {
    if (AtTarget(u))
        return;
    u->moveTargetX = u->nextWaypointX = PosX(u);
    u->moveTargetY = u->nextWaypointY = PosY(u);
    u->moveTargetUnit = nullptr;
    u->movementFlags = uint8_t((u->movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
}

// Without the hook the unit counts as not stuck, and StateUnstickCheck goes on.
bool UnstickUnit(CUnit* u) {
    return gHooks.unstickUnit ? gHooks.unstickUnit(u) : false;
}

// Turns the unit without committing a step, so its position stays.
void TurnInPlace(CUnit* u) {
    UpdateDesiredDirection(*u);
    UpdateMovingFlags(*u);
    ApplyVelocityFacing(*u);
}

// --- The handlers -----------------------------------------------------------

uint32_t StateChoose(CUnit* u) {
    // An empty box makes the next contour check probe afresh instead of trusting a box computed
    // for an earlier position or type.
    u->contourBounds = {0, 0, 0, 0};
    SetGroundLevel(u);
    u->pathingFlags &= uint8_t(~kUnstickUnderWay);
    const bool ground = Elevation(u) < kGroundElevationLimit;
    // The first matching test wins from here on, and each choice runs in the same frame. The
    // special conditions must therefore stay ahead of the full movement test.
    if (!IsSubunit(u) && (u->statusFlags & kUnitActionAnimation))
        return Go(u, kStateHeld, 1);
    if (!u->sprite || Dying(u))
        return Go(u, kStateStill, 1);
    if (u->statusFlags & kUnitInBuilding)
        return Go(u, 4, 1);
    if (Hidden(u)) {
        // A hidden unit gets one last step after the stop, so that it settles before entering a
        // state that does nothing.
        if (Moving(u) || !AtTarget(u)) {
            StopMovement(u);
            ComputeMovementStep(*u);
            ApplyMovementStep(u);
        }
        return Go(u, kStateHidden, 1);
    }
    if (u->statusFlags & kUnitBurrowed)
        return Go(u, kStateStill, 1);
    if (u->statusFlags & kUnitFullMovement)
        return Go(u, ground ? kStateGround : kStateFlyer, 1);
    if (u->statusFlags & kUnitTakesTypeFacing)
        return Go(u, IsSubunit(u) ? 3 : 5, 1);
    // What remains has no full movement: it moves in a plain way if it is on the ground with
    // somewhere to go, else it stays still.
    return Go(u, ground && (Moving(u) || !AtTarget(u)) ? kStatePlainMove : kStateStill, 1);
}

uint32_t StateHeld(CUnit* u) {
    if (u->statusFlags & kUnitActionAnimation)
        return 0;
    return Go(u, kStateChoose, 1);
}

// A unit here stays until code outside the handlers, such as ResetUnitMovement, changes its state.
uint32_t StateNothing(CUnit*) {
    return 0;
}

uint32_t StateSubunitTurn(CUnit* u) {
    UnitSightDirty = 0;
    // Keeps the move target at the subunit's own position, wherever it has been carried.
    CallSetMoveTarget(u, PosX(u), PosY(u));
    // The subtraction wraps to the shortest signed turn: desired 4 and facing 250 give 10, not
    // -246, which is within the limit and counts as settled.
    const int8_t difference = int8_t(uint8_t(u->desiredDirection - u->facing));
    if (difference >= -10 && difference <= 10)
        u->movementFlags &= uint8_t(~kFlingyUnsettled);
    // Facing is left alone here, since the parent decides it.
    if (u->statusFlags & kUnitFollowsParentFacing) {
        UpdateMovingFlags(*u);
        return 0;
    }
    TurnInPlace(u);
    return 0;
}

uint32_t StateTurnNoSight(CUnit* u) {
    UnitSightDirty = 0;
    TurnInPlace(u);
    return 0;
}

uint32_t StateTurn(CUnit* u) {
    TurnInPlace(u);
    return 0;
}

uint32_t StateHidden(CUnit*) {
    UnitSightDirty = 0;
    return 0;
}

// Flyers need no path and meet no unit or contour test: they head straight for the target, and the
// unit stays in this state frame after frame.
uint32_t StateFlyer(CUnit* u) {
    ClampMoveTargetToMap(u);
    ComputeMovementStep(*u);
    const uint32_t pushed = UpdateRepulse(u);
    const UnitExtents e = UnitTypeExtentsOf(u->unitType);
    const int32_t maxX = int32_t(MapPixelWidth) - e.right - 1, maxY = int32_t(MapPixelHeight) - e.down - 1;
    // The pending position is clamped after UpdateRepulse and before the commit, so the type box
    // stays on the map. On a map 1024 wide a right extent of 10 gives maxX = 1013.
    PendingStep.nextX = int16_t(PendingStep.nextX < e.left ? e.left
                                : PendingStep.nextX > maxX ? maxX
                                                           : PendingStep.nextX);
    PendingStep.nextY = int16_t(PendingStep.nextY < e.up   ? e.up
                                : PendingStep.nextY > maxY ? maxY
                                                           : PendingStep.nextY);
    ApplyMovementStep(u);
    // Runs after the commit, when the unit has its new position, with the result UpdateRepulse
    // gave before it.
    MoveRepulseUnit(u, pushed);
    return 0;
}

uint32_t StateGround(CUnit* u) {
    if (AtTarget(u))
        u->blockedTimer = 0;
    else
        DecayBlockedTimer(u);
    // Both the body and the movement direction must point at the next target waypoint; one alone
    // leaves the unit turning.
    const bool facingTarget =
        u->facing == DirectionTo(PosX(u), PosY(u), u->nextTargetWaypointX, u->nextTargetWaypointY) &&
        u->movementDirection == DirectionTo(PosX(u), PosY(u), u->nextTargetWaypointX, u->nextTargetWaypointY);
    const bool targetWaypointAway = u->nextTargetWaypointX != PosX(u) || u->nextTargetWaypointY != PosY(u);
    // A step is still due while the unit glides, or while it is at its target but keeps moving or
    // has yet to face the next waypoint.
    if (Gliding(u) || (AtTarget(u) && (Moving(u) || (targetWaypointAway && !facingTarget)))) {
        ComputeMovementStep(*u);
        CommitStepOrHalt(u);
        if (UnstickWanted(u))
            return Go(u, kStateUnstickCheck, 0);
        // Tested after the step because CommitStepOrHalt may have made the current position the
        // target, in which case no path is needed.
        if (!AtTarget(u) && !Gliding(u))
            return Go(u, kStateAskPath, 1);
        return 0;
    }
    if (UnstickWanted(u))
        return Go(u, kStateUnstickCheck, 0);
    if (!AtTarget(u) && !Gliding(u))
        return Go(u, kStateAskPath, 1);
    SetFlingySpeed(*u, 0);
    // StateAtRest compares this waypoint with the position; without the reset it would bounce
    // straight back to this state.
    u->nextTargetWaypointX = PosX(u);
    u->nextTargetWaypointY = PosY(u);
    return Go(u, kStateAtRest, 0);
}

uint32_t StateAtRest(CUnit* u) {
    if (!UnstickWanted(u) && AtTarget(u) && u->nextTargetWaypointX == PosX(u) &&
        u->nextTargetWaypointY == PosY(u))
        return 0;
    return Go(u, kStateGround, 1);
}

uint32_t StateArrived(CUnit* u) {
    FreeUnitPath(u);
    u->nextWaypointX = u->moveTargetX;
    u->nextWaypointY = u->moveTargetY;
    // A ground unit is checked for overlap where it stopped before it may rest. StateUnstickCheck
    // then sends it on to kStateGround.
    return Go(u, !GroundPathing(u) || Gliding(u) ? kStateGround : kStateUnstickCheck, 1);
}

uint32_t StateUnstickCheck(CUnit* u) {
    // The request is cleared before the check, so a later collision can raise it again.
    u->statusFlags &= ~kUnitCollides;
    if (UnstickUnit(u)) {
        u->pathingFlags |= kUnstickUnderWay;
        return Go(u, kStateUnstickMove, 0);
    }
    u->pathingFlags &= uint8_t(~(kUnstickUnderWay | kUnstickStopped));
    return Go(u, AtTarget(u) || Gliding(u) ? kStateGround : kStateNewPath, 1);
}

uint32_t StateUnstickMove(CUnit* u) {
    if (!u->path)
        return Go(u, kStateUnstickCheck, 1);
    // The unstick move was called off: the path goes, but the collision flag is set again so that
    // StateGround leads back to the check.
    if (u->pathingFlags & kUnstickStopped) {
        u->pathingFlags &= uint8_t(~kUnstickStopped);
        u->statusFlags |= kUnitCollides;
        FreeUnitPath(u);
        return Go(u, kStateGround, 1);
    }
    if ((u->path->moveFlags & kPathRebuild) || u->nextWaypointX != u->path->waypointX ||
        u->nextWaypointY != u->path->waypointY) {
        // The unit's own waypoint copy is brought in line with the path before the step is
        // computed from it.
        u->nextWaypointX = u->path->waypointX;
        u->nextWaypointY = u->path->waypointY;
    }
    if (!StepUnstickMove(u))
        return 0;
    FreeUnitPath(u);
    MarkUnitCollisions(u);
    // Flagging the unit again makes the next frame repeat the check, so unsticking goes on until
    // UnstickUnit finds nothing to do.
    u->statusFlags |= kUnitCollides;
    return Go(u, kStateUnstickCheck, 0);
}

// Moves without ever asking for a path; an obstacle simply ends the move in CommitStepOrHalt.
uint32_t StatePlainMove(CUnit* u) {
    if (AtTarget(u) && !Moving(u))
        return Go(u, kStateStill, 1);
    ComputeMovementStep(*u);
    CommitStepOrHalt(u);
    return 0;
}

uint32_t StatePathFailed(CUnit* u) {
    // The timer is set first because StallWalkAnimation ignores values below 3. StateRetryLater
    // then counts from 10 to 20, which takes ten frames, and asks again in the frame after.
    u->blockedTimer = 10;
    StallWalkAnimation(u);
    return Go(u, kStateRetryLater, 0);
}

uint32_t StateRetryLater(CUnit* u) {
    // Force is 0 because the path is missing on purpose here; with 1 the unit would ask for a new
    // one at once and skip the wait.
    if (ChooseMovementState(u, 0))
        return 1;
    if (u->blockedTimer < 20) {
        RaiseBlockedTimer(u);
        return 0;
    }
    if (AskPath(u))
        return Go(u, kStateFollow, 0);
    // A second failure ends the move: StopMovement makes the current position the target, so
    // StateArrived has nothing left to reach.
    StopMovement(u);
    return Go(u, kStateArrived, 0);
}

uint32_t StateAskPath(CUnit* u) {
    if (!AskPath(u))
        return Go(u, kStatePathFailed, 0);
    if (u->orderFlags & kOrderPathAsked) {
        // The flag is used up, so the random delay of 0 to 2 applies once per order and not to
        // later path requests. It spreads out the start of units ordered together.
        u->orderFlags &= uint8_t(~kOrderPathAsked);
        if (u->movementControl == 2) {
            SetPathDelay(u, uint8_t(GameRandomRange(kRandomMovement, 0, 2)));
            return Go(u, kStateInitialDelay, 1);
        }
    }
    return Go(u, kStateFollow, 1);
}

uint32_t StateInitialDelay(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    if (u->path && u->path->recheckDelay != 0) {
        --u->path->recheckDelay;
        return 0;
    }
    return Go(u, kStateFollow, 1);
}

// States 19 and 23: plan anew with the blocker counted as an obstacle.
uint32_t PlanWithBlocker(CUnit* u, uint8_t onSuccess, bool arriveFirst) {
    if (u->path) {
        // The blocker must be read before the path is freed, since its id is kept in the path.
        PathBlockerUnit = Blocker(u);
        FreeUnitPath(u);
    }
    if (arriveFirst && (AtTarget(u) || Gliding(u))) {
        // PathBlockerUnit is shared by all units, so it is reset on each way out; left set, it
        // would affect the next unit's path request.
        PathBlockerUnit = nullptr;
        return Go(u, kStateArrived, 1);
    }
    const bool ok = AskPath(u);
    PathBlockerUnit = nullptr;
    return Go(u, ok ? onSuccess : uint8_t(kStatePathFailed), 1);
}

uint32_t StatePlanAround(CUnit* u) {
    return PlanWithBlocker(u, kStateFacePath, true);
}

uint32_t StatePlanWithBlocker(CUnit* u) {
    return PlanWithBlocker(u, kStateFollow, false);
}

uint32_t StateFacePath(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    if (AtTarget(u) || Gliding(u))
        return Go(u, kStateArrived, 1);
    if (IsFacingMovementWaypoint(*u))
        return Go(u, u->path && (u->path->moveFlags & kPathRebuild) ? kStateRebuild : kStateFollow, 1);
    // The step is computed for its turn but not committed, so the unit rotates in place toward the
    // first waypoint.
    ComputeMovementStep(*u);
    ApplyVelocityFacing(*u);
    return 0;
}

uint32_t StateRebuild(CUnit* u) {
    // Cleared before ChooseMovementState, which would otherwise see the flag and choose this same
    // state again within the frame.
    if (u->path)
        u->path->moveFlags &= uint8_t(~kPathRebuild);
    if (ChooseMovementState(u, 1))
        return 1;
    FreeUnitPath(u);
    return Go(u, kStatePlanWithBlocker, 1);
}

uint32_t StateNewPath(CUnit* u) {
    return Go(u, AskPath(u) ? kStateFollow : kStatePathFailed, 0);
}

uint32_t StatePlanWithAll(CUnit* u) {
    FreeUnitPath(u);
    // The request may replace the target with another one, so the original is kept for the
    // fallback below.
    const int16_t keptX = u->moveTargetX, keptY = u->moveTargetY;
    CUnit* const keptUnit = u->moveTargetUnit;
    // Moving units count as obstacles for this one request; the switch is global and must be off
    // again before another unit plans.
    ObstaclesIncludeMoving = 1;
    const bool ok = AskPath(u);
    ObstaclesIncludeMoving = 0;
    // A plan that fails, or a target marked as replaced, is not accepted: the old target returns
    // and StatePlanAround tries with the single blocker.
    if (!ok || (u->statusFlags & kUnitMoveTargetReplaced)) {
        u->moveTargetX = keptX;
        u->moveTargetY = keptY;
        u->moveTargetUnit = keptUnit;
        return Go(u, kStatePlanAround, 0);
    }
    return Go(u, kStateFacePath, 1);
}

// Tries the pending step at a fraction of the velocity; true when no ground
// unit is in the way there.
bool TryPartStep(CUnit* u, int32_t divisor) {
    // Exact positions are in 1/256 pixel, so a velocity of 512 halved moves 256, or one pixel.
    // PendingStep keeps the fraction on success, ready for the caller to commit.
    PendingStep.nextExactX = u->exactX + u->velocityX / divisor;
    PendingStep.nextExactY = u->exactY + u->velocityY / divisor;
    PendingStep.nextX = int16_t(PendingStep.nextExactX >> 8);
    PendingStep.nextY = int16_t(PendingStep.nextExactY >> 8);
    return FindGroundStepBlocker(u) == nullptr;
}

uint32_t StateFollow(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    // From here on u->path is used without a null test, so a failed request has to leave the
    // state.
    if (!AskPath(u))
        return Go(u, kStateNewPath, 1);
    // Taken before ComputeMovementStep can change it. The blocked and terrain states start again
    // from this speed after they have set the unit's speed to 0.
    int32_t s = u->currentSpeed;
    ComputeMovementStep(*u);
    if (u->movementControl == 0)
        s = u->speed;
    bool terrain = false;
    if (GroundPathing(u)) {
        CUnit* const b = FindStepBlocker(u);
        // Tested even when a blocker was found, because a shortened step is tried just when the
        // full one is clear of terrain.
        terrain = StepHitsTerrain(u);
        if (b) {
            const TPendingStep full = PendingStep;
            const bool partTried =
                !terrain && (u->velocityX >= 32 || u->velocityY >= 32) && PendingStep.stepLength == u->speed;
            // Half the step is tried, then a quarter, so a unit close behind another creeps up
            // instead of stopping.
            if (!(partTried && (TryPartStep(u, 2) || TryPartStep(u, 4)))) {
                // The failed tries overwrote PendingStep, so the full step is put back before the
                // state changes.
                PendingStep = full;
                u->path->blockerId = UnitToId(b);
                u->path->savedSpeed = s;
                return Go(u, kStateBlocked, 1);
            }
            terrain = false;
        }
    } else {
        terrain = StepHitsTerrain(u);
    }
    if (terrain) {
        u->path->savedSpeed = s;
        return Go(u, kStateTerrain, 1);
    }
    // A move smaller than a pixel is no progress and leaves the blocked timer as it is.
    if (PendingStep.nextX != PosX(u) || PendingStep.nextY != PosY(u))
        DecayBlockedTimer(u);
    ApplyMovementStep(u);
    if (AtTarget(u))
        return Go(u, kStateArrived, 0);
    if (PathDelayElapsed(u)) {
        SetPathDelay(u, 30);
        return Go(u, kStatePathCheck, 0);
    }
    return 0;
}

uint32_t StatePathCheck(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    return Go(u, kStateFollow, 1);
}

uint32_t StatePathCheckPlain(CUnit* u) {
    return Go(u, kStateFollow, 1);
}

// Side is where the blocker lies, and the accepted half circle includes movement straight across.
// For a blocker to the east, 0 to 128 qualifies; 129 already has a westward part.
bool BlockerMovesAway(const CUnit* blocker, uint32_t side) {
    const uint8_t d = blocker->movementDirection;
    switch (side) {
        case 0:
            return d <= 64 || d >= 192;
        case 1:
            return d <= 128;
        case 2:
            return d >= 64 && d <= 192;
        default:
            return d == 0 || d >= 128;
    }
}

// The outcome of state 28's rules (1..7), with the side-step direction of
// outcome 7. The direction is found once: nothing it reads changes between
// the rule and the side-step it sets up.
struct BlockedResult {
    uint32_t outcome;
    int32_t sideStep = -1;
};

BlockedResult BlockedOutcome(CUnit* u, CUnit* blocker) {
    // The blocker no longer matters once the target unit is in reach: the move counts as complete.
    if (u->moveTargetUnit && UnitWithinRange(u, 0, u->moveTargetUnit))
        return {1};
    // Tells whether the blocker, once at its own target, would still cover the given spot. Waiting
    // for it to pass would then be useless.
    const auto coversBlockerAtItsTarget = [&](int32_t x, int32_t y) {
        return TypeBoxesOverlap(blocker, blocker->moveTargetY, blocker->moveTargetX, u->unitType, x, y) != 0;
    };
    // A blocker that comes closer calls for a plan around moving units (4); for another one a wait
    // (6) is enough.
    const uint32_t passOrWait = BlockerHeadsTowardUnit(u, blocker) ? 4 : 6;
    if (UnitOverlapsTypeBox(blocker, u->unitType, u->moveTargetX, u->moveTargetY)) {
        // The destination itself is taken for good. A move to a point ends here (2), while one
        // that follows a unit plans again (3), as that unit may be reached from elsewhere.
        if (blocker->blockedTimer >= 30 || coversBlockerAtItsTarget(u->moveTargetX, u->moveTargetY))
            return {u->moveTargetUnit ? 3u : 2u};
        return {passOrWait};
    }
    if (UnitOverlapsTypeBox(blocker, u->unitType, u->nextWaypointX, u->nextWaypointY)) {
        // A waypoint is just a stage of the route, so a lasting block there leads to a new plan
        // and does not end the move.
        if (blocker->blockedTimer >= 30 || coversBlockerAtItsTarget(u->nextWaypointX, u->nextWaypointY))
            return {3};
        return {passOrWait};
    }
    if (Moving(blocker) && BlockerMovesAway(blocker, SideOfBlocker(blocker, u)))
        return {6};
    // A blocker held up for more than 2 counts is treated as waiting, whatever state it is in.
    const uint8_t m = blocker->blockedTimer > 2 ? uint8_t(kStateWait) : blocker->movementState;
    if (!AtTarget(blocker) && Moving(blocker) && m != kStateWait) {
        // A blocker that follows its own path is expected to clear the way; one that moves in
        // another state is planned around.
        if (m == kStateFollow || m == kStatePathCheck)
            return {6};
        return {4};
    }
    // The blocker stands still or is stuck itself, so the unit goes round it: a short side-step if
    // a spot is free, else a new plan (5).
    const int32_t direction = SideStepDirection(blocker, u);
    return direction >= 0 ? BlockedResult{7, direction} : BlockedResult{5};
}

uint32_t StateBlocked(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    RaiseBlockedTimer(u);
    CUnit* const blocker = Blocker(u);
    // The obstacle has gone, is hidden or no longer collides, so the path is simply followed
    // again.
    if (!blocker || Hidden(blocker) || !CollidesWith(blocker, u))
        return Go(u, kStateFollow, 0);
    const BlockedResult result = BlockedOutcome(u, blocker);
    const uint32_t outcome = result.outcome;
    // During the first 6 frames of a path the replanning outcomes 3 to 5 are put off and judged
    // again next frame, which keeps a crowd from planning every frame. The other outcomes act at
    // once.
    if (FrameCount - u->path->createdFrame <= 6 && outcome >= 3 && outcome <= 5) {
        StallWalkAnimation(u);
        return 0;
    }
    switch (outcome) {
        case 1:
            StopMovement(u);
            // StopMovement marks the target as replaced; outcome 1 is a real arrival, so the mark
            // is taken back.
            u->statusFlags &= ~kUnitMoveTargetReplaced;
            return Go(u, kStateArrived, 0);
        case 2:
            StopMovement(u);
            return Go(u, kStateArrived, 0);
        case 3:
            return Go(u, kStatePlanWithBlocker, 0);
        case 4:
            return Go(u, kStatePlanWithAll, 0);
        case 5:
            SetFlingySpeed(*u, 0);
            return Go(u, kStatePlanAround, 0);
        case 6:
            return Go(u, kStateWait, 0);
        default:
            // The side-step states read the blocker and the direction from the path, so both are
            // stored before the change.
            u->path->blockerId = UnitToId(blocker);
            u->path->savedDirection = uint8_t(result.sideStep);
            return Go(u, kStateBeginSideStep, 0);
    }
}

uint32_t StateWait(CUnit* u) {
    RaiseBlockedTimer(u);
    if (ChooseMovementState(u, 1))
        return 1;
    // The speed was set to 0 by the last failed try, and a step computed from 0 would go nowhere.
    RestoreSavedSpeed(u);
    ComputeMovementStep(*u);
    if (FindStepBlocker(u)) {
        StallWalkAnimation(u);
        SetFlingySpeed(*u, 0);
        if (!IsFacingMovementWaypoint(*u))
            ApplyVelocityFacing(*u);
        if (u->blockedTimer >= 25) {
            // After 25 counts a random draw chooses between two ways out, so that two units
            // waiting for each other need not make the same move.
            if (GameRandom(kRandomMovement) > 16382) {
                SetFlingySpeed(*u, 0);
                return Go(u, kStatePlanWithAll, 0);
            }
            return Go(u, kStateGiveWay, 0);
        }
        return 0;
    }
    if (StepHitsTerrain(u))
        return Go(u, kStatePlanWithBlocker, 0);
    ApplyMovementStep(u);
    return Go(u, kStateFollow, 0);
}

uint32_t StateBeginSideStep(CUnit* u) {
    if (ChooseMovementState(u, 1))
        return 1;
    int32_t s = u->path->savedSpeed;
    if (u->movementControl == 0 && s > 256) {
        // Speed is halved but kept at 256, one pixel a frame, or more: 1000 becomes 500 and 400
        // becomes 256.
        s = s / 2 > 256 ? s / 2 : 256;
        u->path->savedSpeed = s;
    }
    u->speed = u->currentSpeed = s;
    u->velocityDirection = u->movementDirection;
    // The velocity is derived from the speed and direction set just above, so it must be updated
    // after them.
    UpdateFlingyVelocity(*u);
    return Go(u, kStateSideStep, 1);
}

uint32_t StateSideStep(CUnit* u) {
    RaiseBlockedTimer(u);
    if (ChooseMovementState(u, 1))
        return 1;
    const CUnit* const blocker = Blocker(u);
    const uint8_t side = u->path->savedDirection;
    u->movementFlags |= kFlingyUnsettled;
    u->desiredDirection = side;
    TurnVelocityDirection(*u);
    ApplyVelocityFacing(*u);
    if (u->movementControl == 2)
        u->speed = u->topSpeed;
    else
        UpdateFlingySpeed(*u);
    const int32_t v = u->speed;
    u->currentSpeed = v;
    const uint8_t d = u->movementDirection;
    bool stuck = false;
    const CUnit* n = nullptr;
    // The side move is cut into slices of at most one pixel, with checks between them, so the unit
    // goes no further than it must. A speed of 600 gives 256, 256 and 88.
    for (int32_t left = v; left > 0;) {
        const int32_t slice = left < 256 ? left : 256;
        left -= slice;
        u->movementFlags &= uint8_t(~kFlingyUnsettled);
        StepWithVelocity(side, slice, *u);
        if (FindStepBlocker(u) || StepHitsTerrain(u)) {
            stuck = true;
            break;
        }
        ApplyMovementStep(u);
        // The sideways step must not change the course, so the old movement direction is restored
        // before looking ahead.
        u->movementDirection = d;
        UpdateDesiredDirection(*u);
        // Probes one full step along the course without committing it. The loop ends as soon as
        // the first unit in the way is no longer the old blocker.
        StepWithVelocity(u->velocityDirection, v, *u);
        n = FindStepBlocker(u);
        if (n != blocker)
            break;
    }
    // Course and speed return to their values from before the slices, and the velocity is rebuilt
    // to match.
    u->velocityDirection = u->movementDirection = d;
    u->speed = u->currentSpeed = v;
    UpdateFlingyVelocity(*u);
    if (stuck)
        return Go(u, kStateGiveWay, 0);
    if (!n) {
        u->movementFlags |= kFlingyUnsettled;
        // The way ahead is clear. A path more than 149 frames old is planned again, since the
        // surroundings may have changed; a younger one is resumed.
        const bool old = !u->path || FrameCount - u->path->createdFrame > 149;
        return Go(u, old ? kStatePlanAround : kStateFollow, 0);
    }
    return 0;
}

uint32_t StateGiveWay(CUnit* u) {
    RaiseBlockedTimer(u);
    if (AtTarget(u) || Gliding(u))
        return Go(u, kStateArrived, 0);
    SetFlingySpeed(*u, 0);
    // Without a path StatePlanAround has no blocker to read, so the new plan is made without one.
    FreeUnitPath(u);
    return Go(u, kStatePlanAround, 1);
}

uint32_t StateTerrain(CUnit* u) {
    RaiseBlockedTimer(u);
    if (ChooseMovementState(u, 1))
        return 1;
    RestoreSavedSpeed(u);
    ComputeMovementStep(*u);
    // The step is tried again each frame, because turning toward the waypoint may already have
    // taken it off the wall.
    if (!StepHitsTerrain(u) && !FindStepBlocker(u)) {
        ApplyMovementStep(u);
        u->movementFlags |= kFlingyUnsettled;
        return Go(u, kStateFollow, 0);
    }
    StallWalkAnimation(u);
    // Facing the waypoint and still refused, the unit can't get past by turning, so it slides
    // along the wall.
    if (IsFacingMovementWaypoint(*u)) {
        u->path->savedDirection = WallSlideDirection(u);
        return Go(u, kStateSlide, 0);
    }
    ApplyVelocityFacing(*u);
    return 0;
}

uint32_t StateSlide(CUnit* u) {
    RaiseBlockedTimer(u);
    if (ChooseMovementState(u, 1))
        return 1;
    const uint8_t side = u->path->savedDirection;
    const uint8_t d = u->movementDirection;
    u->movementFlags &= uint8_t(~kFlingyUnsettled);
    // The step is taken toward the side while movementDirection is put back right after, so the
    // unit slides without changing its course.
    StepInDirection(side, *u);
    u->movementDirection = d;
    u->movementFlags |= kFlingyUnsettled;
    u->desiredDirection = side;
    TurnVelocityDirection(*u);
    if (FindStepBlocker(u) || StepHitsTerrain(u))
        return Go(u, kStateGiveWay, 0);
    ApplyMovementStep(u);
    const int32_t kept = u->currentSpeed;
    // Tests a step toward the waypoint at the speed from before the wall. It is not committed: if
    // it still hits, the unit keeps sliding next frame; if not, the path resumes.
    SetFlingySpeed(*u, u->path->savedSpeed);
    StepInDirection(DirectionTo(PosX(u), PosY(u), u->nextWaypointX, u->nextWaypointY), *u);
    SetFlingySpeed(*u, kept);
    if (StepHitsTerrain(u))
        return 0;
    u->movementFlags |= kFlingyUnsettled;
    return Go(u, kStateFollow, 0);
}

using StateHandler = uint32_t (*)(CUnit*);
// A handler's position is its state number, so unused numbers keep a placeholder and nothing may
// be inserted or removed in between.
constexpr std::array<StateHandler, kMovementStateCount> kStateHandlers = {
    StateChoose,          // 0
    StateHeld,            // 1
    StateNothing,         // 2 still
    StateSubunitTurn,     // 3
    StateTurnNoSight,     // 4
    StateTurn,            // 5
    StateHidden,          // 6
    StateFlyer,           // 7
    StateNothing,         // 8 not used
    StateGround,          // 9
    StateAtRest,          // 10
    StateArrived,         // 11
    StateUnstickCheck,    // 12
    StateUnstickMove,     // 13
    StatePlainMove,       // 14
    StatePathFailed,      // 15
    StateRetryLater,      // 16
    StateAskPath,         // 17
    StateInitialDelay,    // 18
    StatePlanAround,      // 19
    StateFacePath,        // 20
    StateRebuild,         // 21
    StateNewPath,         // 22
    StatePlanWithBlocker, // 23
    StatePlanWithAll,     // 24
    StateFollow,          // 25
    StatePathCheck,       // 26
    StatePathCheckPlain,  // 27
    StateBlocked,         // 28
    StateWait,            // 29
    StateNothing,         // 30 not used
    StateBeginSideStep,   // 31
    StateSideStep,        // 32
    StateGiveWay,         // 33
    StateTerrain,         // 34
    StateSlide,           // 35
};

} // namespace

MovementHooks SetMovementHooks(const MovementHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

void RunMovementState(CUnit* unit) {
    // Set before the first handler, so what remains afterwards describes this unit alone.
    UnitSightDirty = FullSightRefresh;
    for (uint32_t runs = 0; runs < kMaxHandlerRuns; ++runs) {
        // A state number outside the table does nothing, which guards the array access below.
        if (unit->movementState >= kMovementStateCount)
            return;
        if (gHooks.trace)
            gHooks.trace(unit, unit->movementState);
        if (kStateHandlers[unit->movementState](unit) == 0)
            return;
    }
}

// Returns 1 when it has set another state and 0 when the caller may go on. With force nonzero, 0
// also means the unit has a path, and several handlers use u->path after it without a test.
uint32_t ChooseMovementState(CUnit* unit, uint32_t force) {
    if (AtTarget(unit) || Gliding(unit))
        return Go(unit, kStateArrived, 1);
    if (UnstickWanted(unit)) {
        FreeUnitPath(unit);
        return Go(unit, kStateUnstickCheck, 1);
    }
    uint8_t next;
    if (unit->path) {
        if ((unit->path->moveFlags & kPathRebuild) == 0)
            return 0;
        next = kStateRebuild;
    } else {
        if (force == 0)
            return 0;
        next = kStateNewPath;
    }
    // A unit that loses its path or must rebuild it while blocked plans around instead. In
    // kStateWait without a path, for example, next changes from kStateNewPath to kStatePlanAround.
    if (unit->movementState >= kStateBlocked && unit->movementState <= kStateSlide)
        next = kStatePlanAround;
    return Go(unit, next, 1);
}

bool ApplyMovementStep(CUnit* unit) {
    const int32_t oldX = unit->x, oldY = unit->y;
    if (!CommitFlingyStep(*unit))
        return false;
    // The finder keeps units ordered by position and has to be told of each move, or later blocker
    // searches would look in the old place. It takes the difference, so the old position is saved
    // before the commit.
    FinderMoveUnit(unit->x - oldX, unit, unit->y - oldY);
    // Sight is reapplied by tile of 32 pixels: x from 63 to 64 changes tile, 64 to 95 does not.
    if (oldX / 32 != unit->x / 32 || oldY / 32 != unit->y / 32)
        UnitSightDirty = 1;
    return true;
}

void StopMovement(CUnit* unit) {
    SetFlingySpeed(*unit, 0);
    StopMoving(unit);
    CallSetMoveTarget(unit, PosX(unit), PosY(unit));
    // Tells later code that the unit gave up its ordered target; the pending path request of the
    // order is dropped as well.
    unit->statusFlags |= kUnitMoveTargetReplaced;
    unit->orderFlags &= uint8_t(~kOrderPathAsked);
}

void ResetUnitMovement(CUnit* unit) {
    FreeUnitPath(unit);
    unit->movementState = kStateChoose;
    // The ground bit is set now and not left to StateChoose, since other units may test against
    // this one before its next run.
    SetGroundLevel(unit);
}

void StallWalkAnimation(CUnit* unit) {
    // The walk goes on through short hold-ups; from a count of 3 the unit shows as standing,
    // unless an animation is running that must not be broken off.
    if (!Moving(unit) || unit->blockedTimer < 3 ||
        (unit->statusFlags & (kUnitUninterruptible | kUnitActionAnimation)))
        return;
    // With the flag cleared, repeated calls return early and do not restart the animation.
    unit->movementFlags &= uint8_t(~kFlingyMoving);
    PlaySpriteAnimation(unit->sprite, kAnimWalkToIdle);
}

void ClampMoveTargetToMap(CUnit* unit) {
    if (AtTarget(unit))
        return;
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const int32_t maxX = int32_t(MapPixelWidth) - e.right - 1, maxY = int32_t(MapPixelHeight) - e.down - 1;
    int32_t x = unit->moveTargetX, y = unit->moveTargetY;
    x = x < e.left ? e.left : x > maxX ? maxX : x;
    y = y < e.up ? e.up : y > maxY ? maxY : y;
    // A target already inside the map keeps its target unit and flags.
    if (x == unit->moveTargetX && y == unit->moveTargetY)
        return;
    unit->moveTargetX = unit->nextWaypointX = int16_t(x);
    unit->moveTargetY = unit->nextWaypointY = int16_t(y);
    // The clamped point no longer matches the unit that was followed, so the move goes on to a
    // plain point.
    unit->moveTargetUnit = nullptr;
    unit->movementFlags = uint8_t((unit->movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
    unit->statusFlags |= kUnitMoveTargetReplaced;
}

void CommitStepOrHalt(CUnit* unit) {
    // Just ground units are tested against others; the rest meet the map edge test alone.
    const bool blocked = GroundPathing(unit) && FindStepBlocker(unit);
    if (!blocked && !StepHitsTerrain(unit)) {
        ApplyMovementStep(unit);
        return;
    }
    FinishMovementStep(*unit);
    SetFlingySpeed(*unit, 0);
    // The position becomes the target, so the unit counts as arrived and does not press against
    // the obstacle again next frame.
    TargetOwnPosition(unit);
    StopMoving(unit);
}
