// The animation-script interpreter. Every read goes through one bounded
// reader over the loaded file: an opcode whose operands run past the file,
// or a jump outside it, stops the script where it stands.
#include "objects/AnimationScripts.h"

#include "kavel/core/KHooks.h"

#include "kavel/core/KByteStream.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/appexi.h"
#include "state/GameRandom.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <array>

// Context the opcodes read besides the image: the interpreter tests these and IscriptUnit but
// never sets them, so whoever starts a script has to point them at the right object first. A null
// one turns the opcodes that need it into no-ops whose operands are still read.
CBullet* IscriptBullet = nullptr;
CFlingy* IscriptObject = nullptr;

namespace {

// Each hook is tested before its call, so an opcode whose hook is not installed skips that action
// and the script goes on.
IscriptHooks gHooks;
uint32_t gNesting = 0;
// Opcodes run by the outermost call and every run it started for new images.
uint32_t gOpcodesRun = 0;

// Counts the nesting depth for as long as a run is on the stack, whichever return ends it. Only
// the outermost run resets the opcode count, so nested runs share one budget. Copying is barred
// because a copy would lower the depth twice.
struct NestedRun {
    NestedRun() {
        if (gNesting++ == 0)
            gOpcodesRun = 0;
    }
    ~NestedRun() { --gNesting; }
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;
};

constexpr uint16_t kScriptIdEnd = 0xFFFF;
// Offsets inside a script header: the u16 at 4 is the highest animation number, and the u16 entry
// positions start at 8, one for each animation.
constexpr uint32_t kHeaderHighestAnimation = 4;
constexpr uint32_t kHeaderEntries = 8;
// The script that starts the textured drawing function.
constexpr uint32_t kTexturedDrawScript = 193;
constexpr uint8_t kWaitTargetGoneFrames = 10;
constexpr uint16_t kResourceChunkImage = 435;
constexpr uint16_t kCarriedChunkImage = 430;
constexpr uint16_t kUpgradedSpriteType = 505;
constexpr uint8_t kSpriteUpgrade = 54;

// Caller ids of the generator's draws.
enum : uint8_t {
    kRandomWaitCaller = 3,
    kRandomSoundListCaller = 4,
    kRandomSoundRangeCaller = 5,
    kRandomTurnCaller = 6,
    kRandomJumpCaller = 7,
};

using Op = IscriptOp;
// Indexed by opcode, without the opcode byte itself. The numbers must match what Execute reads,
// because OperandsFit checks only these before the reads. For the two opcodes with a sound list
// the entry covers just the count byte; OperandsFit adds the list.
constexpr std::array<uint8_t, size_t(Op::Count)> kOperandBytes = {
    2, 2, 1, 1, 2, 1, 2, 2, 4, 4, // 0..9
    2, 2, 0, 4, 4, 4, 4, 4, 2, 4, // 10..19
    4, 3, 0, 1, 2, 1, 4, 0, 1, 0, // 20..29
    3, 1, 1, 0, 1, 1, 1, 1, 0, 0, // 30..39
    1, 1, 0, 1, 1, 0, 0, 0, 0, 1, // 40..49
    0, 0, 1, 2, 0, 2, 1, 2, 4, 6, // 50..59
    6, 2, 0, 2, 2, 1, 4, 0, 0,    // 60..68
};

// Next goes on with the following opcode. Stop ends the call, and the opcode that returns it has
// already stored the script position.
enum class Flow { Next, Stop };

// Positions are u16 offsets: nothing past the first 65535 bytes is reachable.
KByteReader ScriptReader() {
    // With no file loaded the size is 0, so each read fails and scripts stand still. Every call
    // gives a separate reader with its own position.
    return KByteReader(IscriptFile, IscriptFile ? std::min<uint32_t>(IscriptFileSize, 0xFFFF) : 0);
}

// One call of the interpreter: the image, its state and the bounded reader.
struct Run {
    CImage& image;
    // The members are references, so writing through this const object changes the image's own
    // fields or the scratch state of the caller.
    const IscriptStateRef& state;
    // Operands are read and gotos, calls and the random jump are followed, but the image and the
    // unit are left alone. The script state is still written, so a dry run needs a scratch state
    // if the image's own is to survive.
    bool dryRun;
    // When set, Op::Move puts its speed here instead of giving it to the unit; a later move in the
    // same call overwrites it.
    int32_t* speedOut;
    KByteReader reader;
    // Start of the current opcode. It lets an opcode repeat itself on a later frame and marks
    // where a script stands when its operands do not fit.
    uint32_t opcodeAt = 0;
    bool jumpedOut = false; // a jump left the file: the script stands at its target
    uint16_t jumpTarget = 0;

    uint8_t U8() {
        // The 0 is only a fallback: the operand check before each opcode has already made sure
        // that the byte exists.
        uint8_t v = 0;
        reader.ReadU8(v);
        return v;
    }
    int8_t S8() { return int8_t(U8()); }
    uint16_t U16() {
        uint16_t v = 0;
        reader.ReadU16(v);
        return v;
    }
    // Continues reading at p; a target outside the file stops the script
    // on its next read.
    void Jump(uint16_t p) {
        if (!reader.Seek(p)) {
            jumpedOut = true;
            // Kept because the reader cannot stand outside the file, while the stored position
            // must still show the target.
            jumpTarget = p;
        }
    }
    // Stores where reading goes on and ends this call.
    Flow Return() {
        // The cast loses nothing, as ScriptReader never covers more than 65535 bytes.
        state.scriptPosition = uint16_t(reader.Position());
        return Flow::Stop;
    }
    // One is taken off because the call that reads the wait uses up the first frame. A wait of 3
    // stores 2: the next two calls only count down and the third runs on.
    Flow Wait() {
        // A wait of 0 becomes 255 frames: the byte wraps.
        state.wait = uint8_t(U8() - 1);
        return Return();
    }
};

// Images carry no mark of their pool here, so the address decides which free list they belong to.
bool InMainPool(const CImage& image) {
    return &image >= ImageTable.data() && &image < ImageTable.data() + kImagePoolSize;
}

template <size_t N>
bool InPool(const CImage& image, const std::array<CImage, N>& pool) {
    return &image >= pool.data() && &image < pool.data() + N;
}

// Ends an image through the pool it came from.
void EndImage(CImage& image) {
    // The image must go back to the pool that holds it. One that lies in none of the five is left
    // untouched.
    if (InMainPool(image))
        FreeImage(&image);
    else if (InPool(image, CircleImages))
        FreeCircleImage(&image);
    else if (InPool(image, HealthBarImages))
        FreeHealthBarImage(&image);
    else if (InPool(image, PlacementPreviewImages))
        FreePreviewImage(&image);
    else if (InPool(image, PlacementOutlineImages))
        FreeOutlineImage(&image);
}

// False once a main-pool image went back to its free list.
bool ImageInUse(const CImage& image) {
    // Images of the other pools always count as in use, so for them only the Stop of Op::End keeps
    // the interpreter from running on.
    return !InMainPool(image) || image.grp != nullptr;
}

bool IsImageType(uint32_t type) {
    return type < kImageTypeCount;
}

uint8_t* OrderSignalOf(CFlingy* object) {
    if (!object)
        return nullptr;
    // Only an object whose address lies inside UnitTable is a CUnit, which is what makes the
    // downcast below valid. Any other object is left to the hook, and without one there is no
    // signal byte to change.
    const auto* unitAt = static_cast<const void*>(object);
    if (unitAt >= static_cast<const void*>(UnitTable.data()) &&
        unitAt < static_cast<const void*>(UnitTable.data() + kUnitPoolSize))
        return &static_cast<CUnit*>(object)->orderSignal;
    return gHooks.orderSignalOf ? gHooks.orderSignalOf(object) : nullptr;
}

void Overlay(CImage& image, uint16_t type, int32_t x, int32_t y, bool above) {
    // Offsets are cut to signed bytes: a sum of 150 wraps to -106.
    if (IsImageType(type) && image.parentSprite)
        CreateOverlayImage(image, type, int8_t(x), int8_t(y), above);
}

void Attach(CImage& image, uint16_t type, bool above) {
    if (!IsImageType(type) || !image.parentSprite)
        return;
    CImage* overlay = CreateOverlayImage(image, type, 0, 0, above);
    // The overlay's own script may have ended it already.
    if (overlay && overlay->grp && !(overlay->imageFlags & kImageAttached)) {
        // Set only on an overlay that is still alive and not yet attached, so the offset is worked
        // out here just once for it.
        overlay->imageFlags |= kImageAttached;
        UpdateAttachedOffset(*overlay);
    }
}

void OverlayAt(CImage& image, uint16_t type, uint8_t table, int8_t entry, bool above) {
    // The table number comes straight from the script and is checked before the lookup uses it.
    if (table >= kOverlayTableCount)
        return;
    // The entry goes on as its raw byte, so -1 asks for entry 255. The point found is added to the
    // image's own offset.
    const OverlayPoint p = GetOverlayOffset(image, table, uint8_t(entry));
    Overlay(image, type, image.offsetX + p.x, image.offsetY + p.y, above);
}

CThingy* SpriteAt(const CImage& image, uint16_t type, int32_t x, int32_t y, uint8_t elevation) {
    // Gives null for a bad type or an image without a sprite, as well as when creation fails, so
    // callers have to accept null.
    if (type >= kSpriteTypeCount || !image.parentSprite)
        return nullptr;
    return CreateSpriteAtImage(image, type, x, y, elevation);
}

uint8_t DirectionColumn32(const CImage& image) {
    // Flipped images show the mirrored frame, so the real direction counts back from 32: frame 8
    // flipped faces 32 - 8 = 24, unflipped it faces 8.
    return uint8_t((image.imageFlags & kImageFlipped) ? 32 - image.directionFrame : image.directionFrame);
}

void TurnLikeImage(CThingy* thingy, const CImage& image) {
    if (thingy && thingy->sprite)
        SetSpriteDirection32(*thingy->sprite, DirectionColumn32(image));
}

bool UnitCloaking(const CUnit* unit) {
    return unit && (unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak));
}

// spriteabove: a bullet of unit types 3 and 17 with the upgrade shows
// another sprite.
uint16_t SpriteAboveType(uint16_t type) {
    if (!IscriptBullet || !gHooks.bulletSourceUnit)
        return type;
    const CUnit* source = gHooks.bulletSourceUnit(IscriptBullet);
    // Without a source unit, or with one of another type, the script's own sprite is kept.
    if (!source || !TurnsBodyWithTurret(source))
        return type;
    const bool upgraded =
        UnitRules().upgradeLevel && UnitRules().upgradeLevel(source->owner, kSpriteUpgrade) > 0;
    // The bit that raises a type's energy also marks the types whose
    // bullets take the upgraded sprite in the expansion.
    const bool expansionFlag = (UnitTypeFlags[source->unitType] & kTypeMoreEnergy) &&
                               gHooks.expansionActive && gHooks.expansionActive();
    return upgraded || expansionFlag ? kUpgradedSpriteType : type;
}

// spritesame and spriteunder make nothing for a cloaking unit when the new
// sprite's image is not drawn while cloaked.
void SpriteTurned(CImage& image, uint16_t type, int8_t x, int8_t y, uint8_t elevation) {
    // Tested before SpriteAt does the same, because the type is used as an index on the next line.
    if (type >= kSpriteTypeCount)
        return;
    if (UnitCloaking(IscriptUnit) && !ImageTypeDrawnIfCloaked[SpriteTypeImage[type]])
        return;
    TurnLikeImage(SpriteAt(image, type, x, y, elevation), image);
}

uint8_t Elevation(const CImage& image) {
    // The 0 for an image without a sprite has no effect on new sprites, since SpriteAt makes none
    // for such an image.
    return image.parentSprite ? image.parentSprite->elevation : 0;
}

void PlaySoundList(Run& run, uint8_t count, bool dryRun) {
    // The start of the list is remembered and the list skipped at once, so the script's reader
    // stands at the next opcode whether or not a sound plays.
    const size_t list = run.reader.Position();
    run.reader.Skip(2 * size_t(count));
    if (dryRun)
        return;
    // Drawn before the count is tested: an empty list still advances the generator, and moving the
    // draw would change all later random results.
    const uint32_t r = GameRandom(kRandomSoundListCaller);
    if (count == 0)
        return; // an empty list plays nothing
    // A second reader fetches the entry so the script's own position does not move. With 3 sounds
    // and a draw of 7, 7 % 3 = 1 picks the u16 two bytes after the start of the list.
    KByteReader entry = ScriptReader();
    uint16_t sound = 0;
    entry.Seek(list + 2 * (r % count));
    if (entry.ReadU16(sound))
        PlayImageSound(run.image, sound);
}

void FollowPrimary(CImage& image, uint16_t frameSet, bool withPrimarySet) {
    const CSprite* sprite = image.parentSprite;
    const CImage* primary = sprite ? sprite->primaryImage : nullptr;
    if (!primary) {
        // Without a primary image a plain frame set can still be shown, but one counted from the
        // primary's set has no base, so nothing changes.
        if (!withPrimarySet) {
            image.frameSet = frameSet;
            RefreshImageFrame(image);
        }
        return;
    }
    // Counted from the primary, the number steps over whole graphics: with the primary at set 17,
    // 51 frames in its graphic and an operand of 2, the result is 17 + 2 * 51 = 119. Without the
    // primary's graphic the operand adds nothing.
    image.frameSet =
        withPrimarySet
            ? uint16_t(primary->frameSet + frameSet * (primary->grp ? primary->grp->frameCount : 0))
            : frameSet;
    image.directionFrame = primary->directionFrame;
    image.imageFlags = uint16_t((image.imageFlags & ~kImageFlipped) | (primary->imageFlags & kImageFlipped));
    // The draw function stays the same but is set again after the flip bit was written directly
    // into the flags, and the frame is refreshed last, once set, direction and flip all agree with
    // the primary.
    SetImageDrawFunction(image, image.drawFunction);
    RefreshImageFrame(image);
}

void ResourceChunk(CImage& image, int8_t n) {
    CSprite* sprite = image.parentSprite;
    if (!sprite)
        return;
    const CUnit* unit = IscriptUnit;
    const bool carried = unit && (unit->typeData.Pointer(5) || unit->typeData.Word16(17));
    // The operand picks both the image and its place: 3 gives image 433 for a carrying unit, 438
    // otherwise, and entry 3 of overlay table 2.
    const uint32_t type = uint32_t((carried ? kCarriedChunkImage : kResourceChunkImage) + n);
    if (!IsImageType(type))
        return;
    const OverlayPoint p = GetOverlayOffset(image, 2, uint8_t(n));
    // All tests come before the allocation, so no early return leaves an unused image taken. An
    // exhausted pool just means no chunk appears.
    CImage* chunk = AllocImage();
    if (!chunk)
        return;
    LinkImageBefore(*sprite, *chunk, &image);
    SetupImage(*chunk, sprite, uint16_t(type), int8_t(image.offsetX + p.x), int8_t(image.offsetY + p.y));
}

void Attack(CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    // No target, or one on the ground, goes through the unit's general weapon hook with 1, as
    // Op::AttackForward does. Only an airborne target takes the air weapon path below.
    if (!target || !(target->statusFlags & kUnitAirborne)) {
        if (gHooks.fireUnitWeapon)
            gHooks.fireUnitWeapon(unit, 1);
        return;
    }
    const uint8_t weapon = UnitTypeAirWeapon[unit->unitType];
    if (!gHooks.fireWeapon)
        return;
    gHooks.fireWeapon(unit, weapon);
    // A damage factor of 2 is carried out as a second shot of the same weapon; any other factor,
    // or no hook, leaves it at one.
    if (gHooks.weaponDamageFactor && gHooks.weaponDamageFactor(weapon) == 2)
        gHooks.fireWeapon(unit, weapon);
}

void CastSpell(CUnit* unit) {
    if (unit->orderId >= kOrderTypeCount)
        return;
    // The weapon comes from the current order, not from the unit type, so an order without a
    // weapon in range fires nothing.
    const uint8_t weapon = OrderTypeWeapon[unit->orderId];
    if (weapon >= kWeaponTypeCount)
        return;
    // A nonzero answer stops the spell here. Only 0, or a missing hook, lets the volley go.
    if (gHooks.spellTargetStillValid && gHooks.spellTargetStillValid(unit) != 0)
        return;
    if (gHooks.fireWeaponVolley)
        gHooks.fireWeaponVolley(unit, weapon);
}

bool TargetNear(CUnit* unit, uint16_t range) {
    const CUnit* target = unit->orderTarget.unit;
    if (!target)
        return false;
    int32_t x = SpriteX(*target), y = SpriteY(*target);
    // The target's sprite position is the starting value and goes through the hook before the
    // distance is measured.
    if (gHooks.weaponImpactPoint)
        gHooks.weaponImpactPoint(unit, x, y);
    return IsWithinDistance(*unit, x, y, range);
}

bool TargetInArc(const CUnit* unit, uint16_t direction, uint16_t arc) {
    const CUnit* target = unit->orderTarget.unit;
    if (!target)
        return false;
    // The direction operand is cut to a byte because directions run 0..255 around the circle. The
    // difference must be strictly below the arc: with direction 64, a target at 70 and an arc of
    // 8, the difference 6 passes.
    const uint8_t to = DirectionTo(SpriteX(*unit), SpriteY(*unit), SpriteX(*target), SpriteY(*target));
    return DirectionDifference(uint8_t(direction), to) < arc;
}

void Turn(CUnit* unit, int32_t steps) {
    // One step is 8 of 256 directions, a 32nd of the circle, and the byte cast wraps it: facing
    // 250 plus one step is 258, stored as 2, and facing 4 minus one step gives 252.
    SetFacingDirection(*unit, uint8_t(unit->facing + 8 * steps));
}

// Runs one opcode whose operands are known to lie inside the file.
Flow Execute(Run& run, Op op) {
    CImage& image = run.image;
    const IscriptStateRef& s = run.state;
    // Operands are read before this is tested. Skipping the reads in a dry run would leave the
    // reader inside the operands, and the next opcode would be taken from the wrong byte.
    const bool dry = run.dryRun;
    CUnit* const unit = IscriptUnit;
    switch (op) {
        case Op::PlayFrame: {
            const uint16_t f = run.U16();
            if (!dry)
                SetImageFrameSet(image, f);
            return Flow::Next;
        }
        case Op::PlayTileFrame: {
            // The tileset selects the frame: base 10 with tileset 3 shows frame 13. A frame past
            // the end of the graphic leaves the current one showing.
            const uint16_t g = uint16_t(run.U16() + TilesetIndex);
            if (!dry && image.grp && g < image.grp->frameCount)
                SetImageFrameSet(image, g);
            return Flow::Next;
        }
        case Op::SetOffsetX: {
            const int8_t x = run.S8();
            if (!dry)
                SetImageOffsets(image, x, image.offsetY);
            return Flow::Next;
        }
        case Op::SetOffsetY: {
            const int8_t y = run.S8();
            // A cloaking unit keeps its vertical offset; Op::SetOffsetX and Op::SetOffsets make no
            // such exception.
            if (!dry && !UnitCloaking(unit))
                SetImageOffsets(image, image.offsetX, y);
            return Flow::Next;
        }
        case Op::SetOffsets: {
            const int8_t x = run.S8();
            const int8_t y = run.S8();
            if (!dry)
                SetImageOffsets(image, x, y);
            return Flow::Next;
        }
        case Op::Wait:
            return run.Wait();
        case Op::RandomWait: {
            const uint8_t a = run.U8();
            const uint8_t b = run.U8();
            // Unlike Op::Wait, a random wait does not end a dry run and draws no random number
            // there.
            if (dry)
                return Flow::Next;
            const uint32_t low = GameRandom(kRandomWaitCaller) & 0xFF;
            // An empty range (b below a) waits as for a alone.
            const uint32_t r = b >= a ? low % uint32_t(b - a + 1) : 0;
            // Both ends are included: with a = 3, b = 6 and a low byte of 10, r is 10 % 4 = 2 and
            // the stored wait 4, which makes a wait of 5 frames.
            s.wait = uint8_t(a + r - 1);
            return run.Return();
        }
        case Op::Goto:
            run.Jump(run.U16());
            return Flow::Next;
        case Op::OverlayAbove:
        case Op::OverlayBelow: {
            const uint16_t t = run.U16();
            const int8_t x = run.S8();
            const int8_t y = run.S8();
            if (!dry)
                Overlay(image, t, image.offsetX + x, image.offsetY + y, op == Op::OverlayAbove);
            return Flow::Next;
        }
        case Op::AttachAbove:
        case Op::AttachBelow: {
            const uint16_t t = run.U16();
            if (!dry)
                Attach(image, t, op == Op::AttachAbove);
            return Flow::Next;
        }
        case Op::OverlayAtAbove:
        case Op::OverlayAtBelow: {
            const uint16_t t = run.U16();
            const uint8_t table = run.U8();
            const int8_t entry = run.S8();
            if (!dry)
                OverlayAt(image, t, table, entry, op == Op::OverlayAtAbove);
            return Flow::Next;
        }
        case Op::SpriteAbove:
        case Op::SpriteBelow:
        case Op::SpriteLowest:
        case Op::SpriteIfWalkable: {
            const uint16_t t = run.U16();
            const int8_t x = run.S8();
            const int8_t y = run.S8();
            if (dry)
                return Flow::Next;
            // Above and walkable sprites go one elevation higher than the image's sprite, below
            // one lower, and lowest at 1 whatever the sprite has. The walkable case makes nothing
            // when the hook is missing or refuses the spot.
            const uint8_t e = Elevation(image);
            if (op == Op::SpriteAbove)
                SpriteAt(image, SpriteAboveType(t), x, y, uint8_t(e + 1));
            else if (op == Op::SpriteBelow)
                SpriteAt(image, t, x, y, uint8_t(e - 1));
            else if (op == Op::SpriteLowest)
                SpriteAt(image, t, x, y, 1);
            else if (image.parentSprite && gHooks.canUnitTypeStandAt &&
                     gHooks.canUnitTypeStandAt(image.parentSprite->x + image.offsetX + x, 0,
                                               image.parentSprite->y + image.offsetY + y))
                SpriteAt(image, t, x, y, uint8_t(e + 1));
            return Flow::Next;
        }
        case Op::Flingy: {
            const uint16_t f = run.U16();
            if (dry || !image.parentSprite)
                return Flow::Next;
            const CSprite& sprite = *image.parentSprite;
            if (CFlingy* flingy = CreateFlingy(0, int16_t(sprite.x + image.offsetX),
                                               int16_t(sprite.y + image.offsetY), f)) {
                ScatterFlingy(*flingy);
                RefreshObjectVisibility(*flingy);
            }
            return Flow::Next;
        }
        case Op::SpriteSame:
        case Op::SpriteUnder: {
            const uint16_t t = run.U16();
            const int8_t x = run.S8();
            const int8_t y = run.S8();
            if (!dry) {
                const uint8_t e = Elevation(image);
                SpriteTurned(image, t, x, y, op == Op::SpriteSame ? e : uint8_t(e - 1));
            }
            return Flow::Next;
        }
        case Op::SpriteAtTable: {
            const uint16_t t = run.U16();
            const uint8_t table = run.U8();
            if (dry || table >= kOverlayTableCount)
                return Flow::Next;
            // This opcode has no entry operand and takes entry 0 of the table.
            const OverlayPoint p = GetOverlayOffset(image, table, 0);
            TurnLikeImage(SpriteAt(image, t, p.x, p.y, uint8_t(Elevation(image) + 1)), image);
            return Flow::Next;
        }
        case Op::End:
            // In a dry run this is no stop: reading goes on with the bytes that follow.
            if (dry)
                return Flow::Next;
            // Stored before the image is ended, because afterwards the state may belong to an
            // image already back in its pool.
            s.scriptPosition = uint16_t(run.reader.Position());
            EndImage(image);
            return Flow::Stop;
        case Op::SetFlip: {
            const uint8_t f = run.U8();
            if (!dry)
                SetImageFlip(image, f != 0);
            return Flow::Next;
        }
        case Op::Sound: {
            const uint16_t n = run.U16();
            if (!dry)
                PlayImageSound(image, n);
            return Flow::Next;
        }
        case Op::RandomSound:
            PlaySoundList(run, run.U8(), dry);
            return Flow::Next;
        case Op::RandomSoundRange: {
            const uint16_t a = run.U16();
            const uint16_t b = run.U16();
            if (dry)
                return Flow::Next;
            // The range includes both ends: a = 10, b = 13 and a draw of 6 give 10 + 6 % 4 = 12.
            // The span is computed in 32 bits, so the full range 0..65535 does not overflow to a
            // division by 0.
            const uint32_t r = GameRandom(kRandomSoundRangeCaller);
            // An empty range (b below a) plays a.
            PlayImageSound(image, uint16_t(b >= a ? a + r % (uint32_t(b - a) + 1) : a));
            return Flow::Next;
        }
        case Op::BulletDamage:
        case Op::BulletDamage2:
            if (!dry && IscriptBullet && gHooks.bulletDamage)
                gHooks.bulletDamage(IscriptBullet);
            return Flow::Next;
        case Op::HitWithSound: {
            const uint8_t count = run.U8();
            if (!dry && unit && gHooks.hitTargetDirectly)
                gHooks.hitTargetDirectly(unit);
            // Called even without a unit or in a dry run, since it also moves the reader past the
            // list.
            PlaySoundList(run, count, dry);
            return Flow::Next;
        }
        case Op::FollowPrimary: {
            if (dry || !image.parentSprite)
                return Flow::Next;
            const CImage* primary = image.parentSprite->primaryImage;
            // Only a different frame or flip is copied, so an image that already matches its
            // primary is not refreshed again.
            if (primary && (primary->frameIndex != image.frameIndex ||
                            (primary->imageFlags & kImageFlipped) != (image.imageFlags & kImageFlipped)))
                FollowPrimary(image, primary->frameSet, false);
            return Flow::Next;
        }
        case Op::RandomJump: {
            // Compared with the low byte of the draw, equality included: a chance of 63 accepts 64
            // of the 256 values, 255 always jumps and 0 still jumps when the byte is 0.
            const uint8_t chance = run.U8();
            const uint16_t p = run.U16();
            // Drawn in a dry run too: the measurement advances the generator.
            if ((GameRandom(kRandomJumpCaller) & 0xFF) <= chance)
                run.Jump(p);
            return Flow::Next;
        }
        case Op::TurnLeft: {
            // Reading the count as signed does no harm: 0xFF turns one step right, and 255 steps
            // left would wrap to the same facing.
            const int8_t n = run.S8();
            if (!dry && unit)
                Turn(unit, -int32_t(n));
            return Flow::Next;
        }
        case Op::TurnRight: {
            const uint8_t n = run.U8();
            if (!dry && unit)
                Turn(unit, n);
            return Flow::Next;
        }
        case Op::TurnRightNoTarget:
            if (!dry && unit && !unit->orderTarget.unit)
                Turn(unit, 1);
            return Flow::Next;
        case Op::RandomTurn: {
            const int8_t n = run.S8();
            // Left is taken for one of the four values of the masked draw, right for the other
            // three. Without a unit no number is drawn.
            if (!dry && unit)
                Turn(unit, (GameRandom(kRandomTurnCaller) & 3) == 1 ? -int32_t(n) : n);
            return Flow::Next;
        }
        case Op::WaypointAhead: {
            const uint8_t d = run.U8();
            // The mask keeps the direction within the 32 steps of a circle.
            if (!dry && unit)
                SetTargetWaypointAhead(d & 31, *unit);
            return Flow::Next;
        }
        case Op::Signal:
        case Op::ClearSignal: {
            const uint8_t m = run.U8();
            // A null pointer covers a dry run, a missing object and an object without a signal
            // byte alike. Signal adds the mask bits, so 2 on a value of 5 gives 7; ClearSignal
            // takes them away and leaves the others.
            uint8_t* signal = dry ? nullptr : OrderSignalOf(IscriptObject);
            if (signal)
                *signal = op == Op::Signal ? uint8_t(*signal | m) : uint8_t(*signal & ~m);
            return Flow::Next;
        }
        case Op::AttackWith: {
            const uint8_t w = run.U8();
            if (!dry && unit && gHooks.fireUnitWeapon)
                gHooks.fireUnitWeapon(unit, w);
            return Flow::Next;
        }
        case Op::Attack:
            if (!dry && unit)
                Attack(unit);
            return Flow::Next;
        case Op::CastSpell:
            if (!dry && unit)
                CastSpell(unit);
            return Flow::Next;
        case Op::FireAtTarget: {
            const uint8_t w = run.U8();
            if (!dry && unit && gHooks.fireWeaponAtTargetPoint)
                gHooks.fireWeaponAtTargetPoint(unit, w);
            return Flow::Next;
        }
        case Op::Move: {
            const uint8_t d = run.U8();
            if (!unit)
                return Flow::Next;
            // The operand counts in units of 256, so 4 is 1024 before the modifiers. With speedOut
            // set the unit keeps its speed even when this is not a dry run.
            const int32_t speed = ApplySpeedModifiers(int32_t(d) * 256, unit);
            if (run.speedOut)
                *run.speedOut = speed;
            else if (!dry)
                SetFlingySpeed(*unit, speed);
            return Flow::Next;
        }
        case Op::AllowMoveStops:
            if (!dry && unit)
                unit->movementFlags &= uint8_t(~kFlingyNoAnimations);
            return Flow::Next;
        case Op::FrameSet:
        case Op::FrameSetOfPrimary: {
            const uint8_t n = run.U8();
            if (!dry)
                FollowPrimary(image, n, op == Op::FrameSetOfPrimary);
            return Flow::Next;
        }
        case Op::HideMarker:
            if (!dry)
                OrderMarkerShown = 0;
            return Flow::Next;
        case Op::Busy:
            if (!dry && unit) {
                // The unit and its sprite are marked together; a unit without a sprite gets only
                // its own flag.
                unit->statusFlags |= kUnitActionAnimation;
                if (unit->sprite)
                    unit->sprite->spriteFlags |= kSpriteAnimationLocked;
            }
            return Flow::Next;
        case Op::ResumeOrders:
            if (!dry && unit && gHooks.resumeQueuedOrder)
                gHooks.resumeQueuedOrder(unit);
            return Flow::Next;
        case Op::WaitTargetGone:
            if (dry || !unit)
                return Flow::Next;
            if (unit->orderTarget.unit) {
                s.wait = kWaitTargetGoneFrames;
                // The position goes back to this opcode, so the target is tested again after the
                // wait. No frame is taken off here: ten calls count down and the eleventh tests.
                // Once the target is gone the action animation ends and the script goes on.
                s.scriptPosition = uint16_t(run.opcodeAt);
                return Flow::Stop;
            }
            if (gHooks.endActionAnimation)
                gHooks.endActionAnimation(unit);
            return Flow::Next;
        case Op::AttackForward: {
            const uint8_t v = run.U8();
            if (dry || !unit)
                return Flow::Next;
            // The offset is set for the ground weapon before firing, so that it is in place when
            // the shot is made.
            if (gHooks.setWeaponForwardOffset)
                gHooks.setWeaponForwardOffset(UnitTypeGroundWeapon[unit->unitType], v);
            if (gHooks.fireUnitWeapon)
                gHooks.fireUnitWeapon(unit, 1);
            return Flow::Next;
        }
        case Op::Hide:
            if (!dry)
                HideImage(image);
            return Flow::Next;
        case Op::Show:
            if (!dry)
                ShowImage(image);
            return Flow::Next;
        case Op::SetFacing: {
            const uint8_t n = run.U8();
            if (!dry && unit)
                SetFacingDirection(*unit, uint8_t(8 * n));
            return Flow::Next;
        }
        case Op::Call: {
            const uint16_t p = run.U16();
            // Taken before the jump moves the reader. There is a single return slot, so a call
            // inside a called part overwrites it and the outer return position is lost. A dry run
            // writes it too.
            s.returnPosition = uint16_t(run.reader.Position());
            run.Jump(p);
            return Flow::Next;
        }
        case Op::Return:
            run.Jump(s.returnPosition);
            return Flow::Next;
        case Op::SetTopSpeed: {
            const uint16_t v = run.U16();
            if (!dry && unit)
                unit->topSpeed = v;
            return Flow::Next;
        }
        case Op::ResourceChunk: {
            const int8_t n = run.S8();
            if (!dry)
                ResourceChunk(image, n);
            return Flow::Next;
        }
        case Op::JumpIfNotPrimary: {
            // Depends only on the image's place in its sprite, so it is followed in a dry run too.
            // An image without a sprite does not jump.
            const uint16_t p = run.U16();
            if (image.parentSprite && image.parentSprite->primaryImage != &image)
                run.Jump(p);
            return Flow::Next;
        }
        case Op::JumpIfTargetNear: {
            const uint16_t r = run.U16();
            const uint16_t p = run.U16();
            if (!dry && unit && TargetNear(unit, r))
                run.Jump(p);
            return Flow::Next;
        }
        case Op::JumpIfTargetInArc:
        case Op::JumpIfFacingArc: {
            const uint16_t d = run.U16();
            const uint16_t a = run.U16();
            const uint16_t p = run.U16();
            // All three operands have been read by now, so leaving here still lands on the next
            // opcode.
            if (dry || !unit)
                return Flow::Next;
            const bool inArc = op == Op::JumpIfTargetInArc
                                   ? TargetInArc(unit, d, a)
                                   : DirectionDifference(uint8_t(d), unit->facing) < a;
            if (inArc)
                run.Jump(p);
            return Flow::Next;
        }
        case Op::OverlayNextBelow: {
            const int8_t x = run.S8();
            const int8_t y = run.S8();
            // The type follows from the image's own, one higher; past the last image type Overlay
            // makes nothing.
            if (!dry)
                Overlay(image, uint16_t(image.imageType + 1), image.offsetX + x, image.offsetY + y, false);
            return Flow::Next;
        }
        case Op::JumpIfAirborne: {
            const uint16_t p = run.U16();
            if (!dry && unit && (unit->statusFlags & kUnitAirborne))
                run.Jump(p);
            return Flow::Next;
        }
        case Op::SetDrawParam: {
            const uint16_t v = run.U16();
            if (!dry) {
                image.drawParam = v;
                // The parameter is written directly into the image, so the redraw has to be asked
                // for here.
                image.imageFlags |= kImageRedraw;
            }
            return Flow::Next;
        }
        case Op::Nop12:
        case Op::Nop62:
        case Op::Nop67:
        case Op::Count:
            return Flow::Next;
    }
    return Flow::Next;
}

// The operand bytes of the opcode at the reader's position (after the
// opcode byte); false when they run past the file.
bool OperandsFit(const KByteReader& reader, Op op) {
    size_t need = kOperandBytes[size_t(op)];
    if (op == Op::RandomSound || op == Op::HitWithSound) {
        // The count byte must be there before it is looked at. It is only peeked, so Execute still
        // reads it: 3 sounds need 1 + 2 * 3 = 7 bytes.
        if (reader.Remaining() < 1)
            return false;
        need += 2 * size_t(*reader.Current());
    }
    return reader.Remaining() >= need;
}

} // namespace

uint8_t* IscriptObjectOrderSignal() {
    return OrderSignalOf(IscriptObject);
}

uint32_t IscriptOperandBytes(IscriptOp op) {
    // The opcode indexes the table directly, so callers must pass one below Count.
    KAVEL_ASSERT(op < IscriptOp::Count);
    return kOperandBytes[size_t(op)];
}

IscriptStateRef ScratchScriptState(IscriptState& state) {
    // Lets a script run on state held outside any image, as a dry run needs. The result refers to
    // the given object, which has to outlive it.
    return {state.scriptHeader, state.scriptPosition, state.returnPosition, state.animation, state.wait};
}

IscriptHooks SetIscriptHooks(const IscriptHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

// Image code starts scripts through these three, so an opcode that creates an image can lead back
// into IscriptRun, which is why runs are counted and limited.
void InstallImageScripts() {
    ImageScriptOps ops;
    ops.bind = IscriptBindImage;
    ops.setAnimation = IscriptSetAnimation;
    ops.run = IscriptRunImage;
    SetImageScriptOps(ops);
}

bool FindScriptHeader(uint32_t scriptId, uint16_t& header) {
    KByteReader r = ScriptReader();
    uint32_t table = 0;
    // The file begins with the u32 position of the script table, a row of id and header offset
    // pairs ended by id 0xFFFF. The first match wins, and header is left unchanged when the id is
    // not found or the file ends early.
    if (!r.ReadU32(table) || !r.Seek(table))
        return false;
    for (;;) {
        uint16_t id = 0, offset = 0;
        if (!r.ReadU16(id) || id == kScriptIdEnd || !r.ReadU16(offset))
            return false;
        if (id == scriptId) {
            header = offset;
            return true;
        }
    }
}

void IscriptBindImage(CImage& image, uint32_t scriptId) {
    uint16_t header = 0;
    if (!FindScriptHeader(scriptId, header))
        FatalError("script %d does not exist", int32_t(scriptId));
    // Only the header changes. Position, wait and current animation stay as they were until
    // IscriptBeginAnimation, and SwitchToDrawFunction12 depends on that.
    image.scriptHeader = header;
}

uint16_t IscriptAnimationEntry(uint16_t header, uint8_t animation) {
    KByteReader r = ScriptReader();
    uint16_t highest = 0, entry = 0;
    // 0 stands for no such animation, both for a number above the highest and for a header outside
    // the file. Otherwise the entry is read from the list: animation 3 is at header + 8 + 2 * 3 =
    // header + 14.
    if (!r.Seek(size_t(header) + kHeaderHighestAnimation) || !r.ReadU16(highest) || animation > highest)
        return 0;
    if (!r.Seek(size_t(header) + kHeaderEntries + 2 * size_t(animation)) || !r.ReadU16(entry))
        return 0;
    return entry;
}

bool IscriptBeginAnimation(const IscriptStateRef& state, uint8_t animation) {
    const uint16_t entry = IscriptAnimationEntry(state.scriptHeader, animation);
    // Nothing has been written yet, so a missing animation leaves the current one running.
    if (entry == 0)
        return false;
    state.animation = animation;
    state.scriptPosition = entry;
    // A wait left from the previous animation would delay the new one, and an old return position
    // would lead back into it.
    state.wait = 0;
    state.returnPosition = 0;
    return true;
}

void IscriptSetAnimation(CImage& image, uint8_t a) {
    const uint8_t current = image.animation;
    // Animation 1 is not restarted while it is current; 11 and 19 are treated the same way below.
    // Other animations start again from their beginning.
    if (a == 1 && current == 1)
        return;
    // Images without the full-animations flag take only animations 0 and 1 and ignore the rest.
    if (a != 1 && a != 0 && !(image.imageFlags & kImageFullAnimations))
        return;
    if (a == current && (a == 11 || a == 19))
        return;
    // 5 and 6 need 2 and 3 before them. Asked for 5 while 1 is current, the image starts 2; asked
    // again during 2, it starts 5. 6 works likewise with 3.
    if (a == 5 && current != 2 && current != 5)
        a = 2;
    else if (a == 6 && current != 3 && current != 6)
        a = 3;
    const IscriptStateRef state = ImageScriptState(image);
    if (!IscriptBeginAnimation(state, a))
        return;
    // Run at once, since the wait was just cleared: the new animation takes effect in this call,
    // not on the next frame. The script may end the image here.
    IscriptRun(image, state, false, nullptr);
}

// Runs opcodes until one stops the call, the image ends, reading fails or the opcode limit is
// reached. It is meant to be called once a frame; the state carries the script over from one call
// to the next.
void IscriptRun(CImage& image, const IscriptStateRef& state, bool dryRun, int32_t* speedOut) {
    // A frame of waiting only counts down, in a dry run as well.
    if (state.wait != 0) {
        --state.wait;
        return;
    }
    // Scripts that make images whose scripts make images nest runs; past
    // the limit a new image starts on its next frame instead.
    if (gNesting >= kIscriptNestingLimit)
        return;
    // Made after the limit test, so a refused run is not counted.
    const NestedRun nested;
    Run run{image, state, dryRun, speedOut, ScriptReader()};
    if (!run.reader.Seek(state.scriptPosition))
        return;
    // Most runs are the back edge of a looping animation, a goto to a wait:
    // the leading goto is taken here and the wait in the loop before the
    // dispatch, each at a test of its own that nearly always goes one way,
    // where the dispatch's indirect jump would miss nearly every time.
    if (gOpcodesRun < kIscriptOpcodeLimit && run.reader.Remaining() > kOperandBytes[size_t(Op::Goto)] &&
        *run.reader.Current() == uint8_t(Op::Goto)) {
        // Steps over the opcode byte. The test above asked for more bytes than the operands alone,
        // which covers this byte and the target.
        run.U8();
        run.Jump(run.U16());
        ++gOpcodesRun;
        if (!ImageInUse(image))
            return;
    }
    bool cannotRead = false;
    // The limit stops a script that loops without a wait, such as a goto to itself. Nested runs
    // spend from the same count, so one that uses it up also stops the runs around it.
    for (; gOpcodesRun < kIscriptOpcodeLimit; ++gOpcodesRun) {
        // Taken before the opcode byte is read, so that a stopped script stands on the opcode and
        // not inside it.
        run.opcodeAt = uint32_t(run.reader.Position());
        uint8_t code = 0;
        if (!run.reader.ReadU8(code)) {
            cannotRead = true;
            break;
        }
        // Opcodes past the table are one-byte no-ops.
        if (code >= uint8_t(Op::Count))
            continue;
        const Op op = Op(code);
        // Checked before anything executes, so an opcode cut off by the end of the file has no
        // partial effect.
        if (!OperandsFit(run.reader, op)) {
            cannotRead = true;
            break;
        }
        if (op == Op::Wait) {
            run.Wait();
            return;
        }
        if (Execute(run, op) == Flow::Stop)
            return;
        // An action that ended the image (a unit's death) ends its script too.
        if (!ImageInUse(image))
            return;
    }
    // Stopped without a wait: at an opcode that does not fit or outside the
    // file (where the script then stands still), or after the opcode limit
    // (where it goes on next time).
    if (cannotRead)
        state.scriptPosition = run.jumpedOut ? run.jumpTarget : uint16_t(run.opcodeAt);
    else
        state.scriptPosition = uint16_t(run.reader.Position());
}

void IscriptRunImage(CImage& image) {
    IscriptRun(image, ImageScriptState(image), false, nullptr);
}

void SwitchToDrawFunction12(CImage& image) {
    // Script 193 is borrowed only to start the textured drawing. It has to be bound first, because
    // IscriptBeginAnimation looks up animation 0 through the bound header.
    IscriptBindImage(image, kTexturedDrawScript);
    const IscriptStateRef state = ImageScriptState(image);
    if (IscriptBeginAnimation(state, 0))
        IscriptRun(image, state, false, nullptr);
    if (!ImageInUse(image))
        return; // script 193 ended the image
    // The position stays in script 193's code.
    IscriptBindImage(image, ImageTypeScript[image.imageType]);
    SetImageDrawFunction(image, kDrawTextured);
    // Goes on from the position the first run stored. If that run stopped at a wait with frames
    // left, this call only counts one of them down.
    IscriptRun(image, state, false, nullptr);
}

void PlayImageSound(const CImage& image, uint16_t sound) {
    // The sound is placed at the sprite, so an image without one is silent.
    if (const CSprite* sprite = image.parentSprite)
        GamePlaySoundAtPos(sound, sprite->x, sprite->y, 1, 0);
}
