// The moving-object layer that units and bullets begin with: a position in
// whole and 8.8 fixed-point pixels, a move target and waypoints, facing and
// velocity directions, a speed with acceleration and braking, and a sprite.
// One movement step is computed into PendingStep and then committed (or
// not). All arithmetic is integer and deterministic.
#pragma once
#include "objects/CSprite.h"
#include "objects/SavedSection.h"
#include "objects/SpriteLink.h"

#include <cstdint>
#include <vector>

struct CSprite;
struct CUnit;

// Bits of CFlingy::movementFlags.
enum : uint8_t {
    kFlingyUnsettled = 0x01, // facing, movement and desired direction do not agree yet
    kFlingyMoving = 0x02,
    kFlingyGlidingToHalt = 0x04,
    kFlingyNoAnimations = 0x08, // no start and arrival animations
    kFlingyBrake10 = 0x10,      // braking controls set by the movement code
    kFlingyBrake20 = 0x20,
    kFlingyBrake40 = 0x40,
    kFlingyKeep80 = 0x80,
};

// Image animations the flingy layer starts.
enum : uint8_t {
    kAnimDeath = 1,
    kAnimWalk = 11,
    kAnimWalkToIdle = 12,
};

struct CFlingy {
    CFlingy* prev = nullptr;
    CFlingy* next = nullptr;
    int32_t hitPoints = 0; // 1/256 units; used by units
    CSprite* sprite = nullptr;
    int16_t moveTargetX = 0;
    int16_t moveTargetY = 0;
    CUnit* moveTargetUnit = nullptr;
    int16_t nextWaypointX = 0;
    int16_t nextWaypointY = 0;
    int16_t nextTargetWaypointX = 0;
    int16_t nextTargetWaypointY = 0;
    uint8_t movementFlags = 0;
    uint8_t facing = 0;
    uint8_t turnRate = 0;
    uint8_t movementDirection = 0;
    uint16_t flingyType = 0;
    uint8_t spare = 0;
    uint8_t movementControl = 0;
    int16_t x = 0;
    int16_t y = 0;
    int32_t exactX = 0;
    int32_t exactY = 0;
    int32_t topSpeed = 0;
    int32_t speed = 0;
    int32_t currentSpeed = 0;
    int32_t velocityX = 0;
    int32_t velocityY = 0;
    uint16_t acceleration = 0;
    uint8_t velocityDirection = 0;
    uint8_t desiredDirection = 0;
};

// The one movement step being computed and committed.
struct TPendingStep {
    int16_t nextX = 0;
    int16_t nextY = 0;
    int32_t nextExactX = 0;
    int32_t nextExactY = 0;
    int32_t stepLength = 0;
    uint8_t stepFlags = 0;
    bool beganMoving = false;
    bool arrived = false;
    int16_t previousX = 0;
    int16_t previousY = 0;
};
extern TPendingStep PendingStep;

// The random source of ScatterFlingy (the game generator's draw for a caller
// id; 0 while the generator is disabled). Installed by the match.
using FlingyRandomFn = uint32_t (*)(uint32_t callerId);
void SetFlingyRandom(FlingyRandomFn random);

// The sprite's position, or the flingy's own without a sprite (inline: the
// movement and order code asks for it many times a unit a frame). With the
// sprite module's own operation installed the record is read in place,
// without the call.
inline SpritePoint FlingySpritePoint(const CFlingy& flingy) {
    const CSprite* sprite = flingy.sprite;
    const SpriteOps& ops = Sprites();
    if (sprite && ops.position == SpriteRecordPosition)
        return {sprite->x, sprite->y};
    return sprite && ops.position ? ops.position(sprite) : SpritePoint{flingy.x, flingy.y};
}
inline int16_t SpriteX(const CFlingy& flingy) {
    return FlingySpritePoint(flingy).x;
}
inline int16_t SpriteY(const CFlingy& flingy) {
    return FlingySpritePoint(flingy).y;
}
// Whether that position is (x, y), from one look at the sprite.
inline bool SpriteIsAt(const CFlingy& flingy, int32_t x, int32_t y) {
    const SpritePoint p = FlingySpritePoint(flingy);
    return p.x == x && p.y == y;
}

// Setting targets and state.
void SetFlingyMoveTarget(CFlingy& flingy, int16_t x, int16_t y);
void SetMoveTargetAndFacingPoint(CFlingy& flingy, int16_t x, int16_t y);
void SetNextTargetWaypoint(CFlingy& flingy, int16_t x, int16_t y);
void SetFacingDirection(CFlingy& flingy, uint8_t direction);
void TurnFacingBy(CFlingy& flingy, uint8_t steps);
void ScatterFlingy(CFlingy& flingy);
void SetFlingyPosition(CFlingy& flingy, int16_t x, int16_t y);
void ClampFlingyToMap(CFlingy& flingy);
void SetFlingySpeed(CFlingy& flingy, int32_t speed);
void AddFlingySpeed(CFlingy& flingy, int32_t delta);
// Recomputes the velocity from speed and velocity direction.
void UpdateFlingyVelocity(CFlingy& flingy);
// 8.8 pixels needed to stop from the current speed; 0 without acceleration.
int32_t HaltDistance(const CFlingy& flingy);
void HaltFlingy(CFlingy& flingy);
void MoveToIntercept(const CFlingy& target, CFlingy& chaser);

// Per-step rules.
void TurnFacing(CFlingy& flingy);
void TurnVelocityDirection(CFlingy& flingy);
void UpdateDesiredDirection(CFlingy& flingy);
void UpdateFlingySpeed(CFlingy& flingy);
void UpdateMovingFlags(CFlingy& flingy);
void ComputeNextPosition(CFlingy& flingy);
void ComputeMovementStep(CFlingy& flingy);
void StepInDirection(uint8_t direction, CFlingy& flingy);
void StepWithVelocity(uint8_t direction, int32_t speed, CFlingy& flingy);
// Takes the pending step; true when the position changed.
bool CommitFlingyStep(CFlingy& flingy);
void FinishMovementStep(CFlingy& flingy);
void ApplyVelocityFacing(CFlingy& flingy);

// Shared set-up of units, bullets and the free flingy; false when the sprite
// cannot be created.
bool InitFlingy(uint16_t flingyType, int16_t x, int16_t y, CFlingy& flingy, uint8_t player,
                uint8_t direction);

// The free-standing flingy of short-lived moving effects.
void InitFreeFlingy();
CFlingy* CreateFlingy(uint8_t player, int16_t x, int16_t y, uint16_t flingyType);
void UpdateFlingies();
void UpdateFlingy(CFlingy& flingy);
// The record and its lists (tests and the saved game).
CFlingy& FreeFlingyRecord();
CFlingy* ActiveFlingyList();
CFlingy* FreeFlingyList();

// The flingy part in its saved 76-byte layout, with pointers as indices:
// links as given, the sprite as its index + 1, the followed unit as its id.
constexpr uint32_t kFlingyRecordBytes = 76;
void WriteFlingyRecord(const CFlingy& flingy, uint32_t prevIndex, uint32_t nextIndex, uint8_t* out);
// Reads the layout back; links come out as indices for the caller to resolve.
void ReadFlingyRecord(const uint8_t* in, CFlingy& flingy, uint32_t& prevIndex, uint32_t& nextIndex);

// The links at the start of a record that begins with the flingy part (a
// unit or a bullet) in their saved numbers: the sprite as its 1-based pool
// index, the followed unit and the record's target unit as unit ids (pool
// index + 1 with the generation above; 0 for none or a pointer outside the
// pool).
struct SavedFlingyLinks {
    uint32_t sprite = 0;
    uint32_t moveTargetUnit = 0;
    uint32_t targetUnit = 0;
};
SavedFlingyLinks PackLinksForSave(const CFlingy& record, const CUnit* targetUnit);
// The numbers back as pointers: sprite n is the n-th sprite, a unit id the
// unit at its pool index (the generation is not compared), 0 stays null.
void RestoreLinksAfterLoad(const SavedFlingyLinks& saved, CFlingy& record, CUnit*& targetUnit);

// The saved-game section of the free flingy; false on a failed write or read.
bool SaveFlingies(const SaveSink& file);
bool LoadFlingies(const LoadSource& file);
