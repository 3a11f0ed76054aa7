// Animation scripts: the byte programs of "scripts\\iscript.bin" that every
// image runs. The id table and script headers, the interpreter with its
// opcode table, the dry run that only follows the flow (and measures the
// speed of move opcodes), switching an image to another animation, and the
// script state block the callers hand in. The module plugs into the image
// record through SetImageScriptOps (InstallImageScripts).
#pragma once
#include "objects/CImage.h"

#include <cstdint>

struct CFlingy;
struct CUnit;
struct CBullet;

// The opcodes, one byte each, followed by their operands.
enum class IscriptOp : uint8_t {
    PlayFrame,
    PlayTileFrame,
    SetOffsetX,
    SetOffsetY,
    SetOffsets,
    Wait,
    RandomWait,
    Goto,
    OverlayAbove,
    OverlayBelow,
    AttachAbove,
    AttachBelow,
    Nop12,
    OverlayAtAbove,
    OverlayAtBelow,
    SpriteAbove,
    SpriteBelow,
    SpriteLowest,
    Flingy,
    SpriteSame,
    SpriteUnder,
    SpriteAtTable,
    End,
    SetFlip,
    Sound,
    RandomSound,
    RandomSoundRange,
    BulletDamage,
    HitWithSound,
    FollowPrimary,
    RandomJump,
    TurnLeft,
    TurnRight,
    TurnRightNoTarget,
    RandomTurn,
    WaypointAhead,
    Signal,
    AttackWith,
    Attack,
    CastSpell,
    FireAtTarget,
    Move,
    AllowMoveStops,
    FrameSet,
    FrameSetOfPrimary,
    HideMarker,
    Busy,
    ResumeOrders,
    WaitTargetGone,
    AttackForward,
    Hide,
    Show,
    SetFacing,
    Call,
    Return,
    SetTopSpeed,
    ResourceChunk,
    JumpIfNotPrimary,
    JumpIfTargetNear,
    JumpIfTargetInArc,
    JumpIfFacingArc,
    OverlayNextBelow,
    Nop62,
    JumpIfAirborne,
    SetDrawParam,
    ClearSignal,
    SpriteIfWalkable,
    Nop67,
    BulletDamage2,
    Count
};

// The operand bytes of an opcode; the two list opcodes (randomsound,
// hitwithsound) give their count byte here and 2 bytes per listed sound more.
uint32_t IscriptOperandBytes(IscriptOp op);

// A script state block that is not an image's own (the speed measurement's
// scratch copy).
struct IscriptState {
    uint16_t scriptHeader = 0;
    uint16_t scriptPosition = 0;
    uint16_t returnPosition = 0;
    uint8_t animation = 0;
    uint8_t wait = 0;
};

// The five fields the interpreter works on, wherever they live. Writes go
// straight through, so a script that re-enters its own image (an order that
// switches the animation while the script runs) sees one state.
struct IscriptStateRef {
    uint16_t& scriptHeader;
    uint16_t& scriptPosition;
    uint16_t& returnPosition;
    uint8_t& animation;
    uint8_t& wait;
};
// Inline: every image's script runs through it each frame.
inline IscriptStateRef ImageScriptState(CImage& image) {
    return {image.scriptHeader, image.scriptPosition, image.returnPosition, image.animation, image.wait};
}
IscriptStateRef ScratchScriptState(IscriptState& state);

// The objects whose sprites' scripts run now, set by the unit and bullet
// updates around their sprite updates (null when none): the unit, the
// bullet, and the unit or bullet whose order signal byte the script sets.
extern CBullet* IscriptBullet;
extern CFlingy* IscriptObject;
// IscriptUnit lives with the image record (objects/CImage.h).
// The order signal byte of IscriptObject; null when there is none.
uint8_t* IscriptObjectOrderSignal();

// At most this many opcodes run in one call, the runs it starts for the
// images and sprites it makes included; a script that loops without waiting
// is stopped there and goes on from that place on its next call.
constexpr uint32_t kIscriptOpcodeLimit = 512;
// Runs nest when a script makes an image (or sprite) whose script starts at
// once; a run nested deeper than this does not start, and the new image's
// script begins on its next frame.
constexpr uint32_t kIscriptNestingLimit = 32;

// What the scripts ask of combat, bullets and pathing, which plug in here.
// Unset entries do nothing (queries answer as noted).
struct IscriptHooks {
    void (*bulletDamage)(CBullet* bullet) = nullptr;
    // The unit that fired the bullet, or null (empty: null).
    CUnit* (*bulletSourceUnit)(const CBullet* bullet) = nullptr;
    // The order signal byte of an object that is not a unit (a bullet); null: none.
    uint8_t* (*orderSignalOf)(CFlingy* object) = nullptr;
    void (*hitTargetDirectly)(CUnit* unit) = nullptr;
    // which: 1 the ground weapon, anything else the air weapon.
    void (*fireUnitWeapon)(CUnit* unit, uint8_t which) = nullptr;
    void (*fireWeapon)(CUnit* unit, uint8_t weapon) = nullptr;
    void (*fireWeaponVolley)(CUnit* unit, uint8_t weapon) = nullptr;
    void (*fireWeaponAtTargetPoint)(CUnit* unit, uint8_t weapon) = nullptr;
    uint8_t (*weaponDamageFactor)(uint8_t weapon) = nullptr; // empty: 1
    void (*setWeaponForwardOffset)(uint8_t weapon, uint8_t offset) = nullptr;
    // 0 while the order's spell target is still acceptable (empty: 0).
    uint32_t (*spellTargetStillValid)(CUnit* unit) = nullptr;
    void (*resumeQueuedOrder)(CUnit* unit) = nullptr;
    void (*endActionAnimation)(CUnit* unit) = nullptr;
    // Where the unit's weapon strikes its order target (empty: the target's sprite position).
    void (*weaponImpactPoint)(const CUnit* unit, int32_t& x, int32_t& y) = nullptr;
    // Whether a unit of the type could stand at the point (empty: false).
    bool (*canUnitTypeStandAt)(int32_t x, uint16_t unitType, int32_t y) = nullptr;
    // Whether the running match uses the expansion's content (empty: false).
    bool (*expansionActive)() = nullptr;
};
// Installs a whole table and returns the one it replaced.
IscriptHooks SetIscriptHooks(const IscriptHooks& hooks);

// Makes the image record bind, start and run scripts through this module.
void InstallImageScripts();

// The header offset of a script id; false when the id table lacks it or the
// table runs past the file.
bool FindScriptHeader(uint32_t scriptId, uint16_t& header);
// Binds the script of an id to the image; an id that is not there is fatal
// ("script %d does not exist").
void IscriptBindImage(CImage& image, uint32_t scriptId);
// The code offset of animation a in the script at `header`; 0 when the
// script has no such animation (above its highest one, an entry of 0, or a
// header outside the file).
uint16_t IscriptAnimationEntry(uint16_t header, uint8_t animation);
// Begins animation a on a state directly (position from its entry, wait 0,
// return 0), bypassing ImageSetAnimation's rules; false (and nothing
// changed) when the script has no such animation.
bool IscriptBeginAnimation(const IscriptStateRef& state, uint8_t animation);
// Switches the image to an animation under the game's rules and runs its
// script once; an animation the script does not have changes nothing.
void IscriptSetAnimation(CImage& image, uint8_t animation);
// Runs the script until it waits or ends. A dry run only follows the flow;
// speedOut, when given, receives the speed of each move opcode met.
void IscriptRun(CImage& image, const IscriptStateRef& state, bool dryRun, int32_t* speedOut);
// One frame of the image's own script.
void IscriptRunImage(CImage& image);
// Plays script 193's animation 0 on the image, then binds its own script
// again and gives it drawing function 12.
void SwitchToDrawFunction12(CImage& image);

// Plays a sound at the image's sprite position.
void PlayImageSound(const CImage& image, uint16_t sound);
