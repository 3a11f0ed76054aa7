// The animation-script interpreter over scripts written with the assembler:
// waits, animation switching, flow control and the dry run, the guards
// against damaged scripts, and the opcodes that act on images, units,
// sounds and signals.
#include "objects/CFlingy.h"
#include "objects/FlingyTypes.h"
#include "objects/UnitTypes.h"
#include "tests/objects/ScriptTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace objectstest;

namespace {

// A script 0 whose every animation n (0..20) plays frame set n and waits
// forever, so the frame set says which animation ran last.
std::string EveryAnimationScript() {
    // The second number of the script line is the highest animation the script has room for.
    std::string text = "script 0 20\n";
    for (int n = 0; n <= 20; ++n)
        text += "anim " + std::to_string(n) + " A" + std::to_string(n) + "\n";
    for (int n = 0; n <= 20; ++n)
        text += "A" + std::to_string(n) + ": playframe " + std::to_string(n) + "\n wait 0\n";
    return text;
}

class Scripts : public ScriptWorld {};

TEST_F(Scripts, WaitsPauseForTheirCountAndZeroMeans255) {
    Script(R"(
script 0
anim 0 Start
Start:
    playframe 1
    wait 1
    playframe 2
    wait 3
    playframe 3
    wait 0
    playframe 4
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    EXPECT_EQ(image.frameSet, 1); // created: the first run stops at wait 1
    IscriptRunImage(image);       // wait 1 continues on the next frame
    EXPECT_EQ(image.frameSet, 2);
    IscriptRunImage(image);
    IscriptRunImage(image);
    EXPECT_EQ(image.frameSet, 2); // wait 3 skips two frames...
    IscriptRunImage(image);
    EXPECT_EQ(image.frameSet, 3); // ...and continues on the third
    EXPECT_EQ(image.wait, 255);
    // A wait is stored one lower than written, and 0 wraps to 255. These 255 calls count it down
    // to 0, and the next call continues.
    for (int i = 0; i < 255; ++i)
        IscriptRunImage(image);
    EXPECT_EQ(image.frameSet, 3);
    IscriptRunImage(image);
    EXPECT_EQ(image.frameSet, 4);
}

TEST_F(Scripts, SetAnimationFollowsTheGameRules) {
    Script(EveryAnimationScript());
    // One request: the animation flag, the animation running, the one asked for and the one that
    // should play. Some requests are replaced, as 5 during 11 plays 2, and 6 during 0 plays 3
    // first. Repeating 1, 11 or 19 is ignored, while repeating 0 or 5 runs it again. Without the
    // flag, 0 and 1 play but 2 and 11 do not.
    struct Case {
        bool fullSet;
        uint8_t current;
        uint8_t requested;
        uint8_t played; // frame set afterwards; 99: nothing ran
    };
    constexpr Case kCases[] = {
        {true, 11, 11, 99}, {true, 19, 19, 99}, {true, 0, 0, 0},  {true, 11, 5, 2}, {true, 2, 5, 5},
        {true, 5, 5, 5},    {true, 0, 6, 3},    {true, 3, 6, 6},  {true, 1, 1, 99}, {true, 4, 1, 1},
        {false, 0, 2, 99},  {false, 0, 11, 99}, {false, 0, 1, 1}, {false, 1, 0, 0}, {true, 0, 20, 20},
    };
    for (const Case& c : kCases) {
        CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
        // The flag is set or cleared outright, so the row does not depend on what the image type
        // gave the new image.
        image.imageFlags = c.fullSet ? uint16_t(image.imageFlags | kImageFullAnimations)
                                     : uint16_t(image.imageFlags & ~kImageFullAnimations);
        image.animation = c.current;
        // No animation of this script shows frame set 99, so finding it afterwards means that
        // nothing ran.
        image.frameSet = 99;
        IscriptSetAnimation(image, c.requested);
        EXPECT_EQ(image.frameSet, c.played) << int(c.current) << " -> " << int(c.requested);
        if (c.played != 99) {
            // The image must remember the animation that played, not the one requested: asking for
            // 5 during 11 leaves 2 here.
            EXPECT_EQ(image.animation, c.played);
        }
        FreeSprite(image.parentSprite);
    }
}

TEST_F(Scripts, AnAnimationTheScriptLacksChangesNothing) {
    Script(R"(
script 0 3
anim 0 Idle
anim 3 -
Idle:
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    image.imageFlags |= kImageFullAnimations;
    const uint16_t position = image.scriptPosition;
    // Animation 3 has a place in the header but no code, while 4 and 200 lie beyond the header's
    // last animation. All must be refused in the same way.
    for (const uint8_t missing : {3, 4, 200}) {
        IscriptSetAnimation(image, missing);
        EXPECT_EQ(image.animation, 0) << int(missing);
        EXPECT_EQ(image.scriptPosition, position) << int(missing);
        EXPECT_EQ(image.wait, 255) << int(missing);
    }
    // The same rule holds for a state kept apart from the image, as a dry run uses it.
    IscriptState scratch{image.scriptHeader, 0, 0, 0, 0};
    EXPECT_FALSE(IscriptBeginAnimation(ScratchScriptState(scratch), 3));
    EXPECT_EQ(IscriptAnimationEntry(image.scriptHeader, 4), 0);
}

TEST_F(Scripts, RandomJumpComparesTheLowByteWithTheChance) {
    Script(R"(
script 0 2
anim 0 Idle
anim 1 Never
anim 2 Always
Idle:
    wait 0
Never:
    randomjump 0 Jumped
    playframe 1
    wait 0
Always:
    randomjump 255 Jumped
    playframe 1
    wait 0
Jumped:
    playframe 2
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    image.imageFlags |= kImageFullAnimations;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        ResetGameRandom(seed);
        // Looks at the draw the script is about to make. Setting the same seed again afterwards
        // gives the jump the same number.
        const bool zero = (GameRandom(7) & 0xFF) == 0;
        ResetGameRandom(seed);
        // The image is put back to animation 0, because a request for 1 while 1 is running would
        // be ignored.
        image.animation = 0;
        IscriptSetAnimation(image, 1);
        // The jump is taken if the low byte is not above the chance. A chance of 0 therefore still
        // jumps when the byte is 0, about once in 256 draws, and 255 jumps each time.
        ASSERT_EQ(image.frameSet, zero ? 2 : 1) << seed;
        image.animation = 0;
        IscriptSetAnimation(image, 2);
        ASSERT_EQ(image.frameSet, 2) << seed;
    }
}

TEST_F(Scripts, ADryRunFollowsOnlyTheFlowAndMeasuresMoves) {
    Script(R"(
script 0 11
anim 0 Idle
anim 11 Walk
Idle:
    wait 0
Walk:
    playframe 7
    randomwait 2 9
    sound 5
    move 3
    end
    call Sub
    randomjump 255 Next
    playframe 8
Next:
    wait 2
    playframe 9
    wait 0
Sub:
    setoffsetx 4
    return
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    unit->flingyType = 0;
    IscriptUnit = unit;
    // The dry run advances this state instead of the image's own, which is why the image can be
    // checked for being untouched.
    IscriptState scratch{image.scriptHeader, 0, 0, 0, 0};
    ASSERT_TRUE(IscriptBeginAnimation(ScratchScriptState(scratch), 11));
    // Counts draws, so that a dry run which also drew for randomwait would be noticed: that would
    // disturb the random sequence of the match.
    const uint32_t drawsBefore = GameRandomTotalCalls;
    int32_t speed = -1;
    IscriptRun(image, ScratchScriptState(scratch), true, &speed);
    // Move 3 is reported through the pointer as 3 * 256 = 768, and the unit's own speed stays 0.
    EXPECT_EQ(speed, 3 * 256);
    // The run passes randomwait, goes into Sub and back, takes the jump and stops at wait 2,
    // stored as 1. Frame set 9 behind it is not reached.
    EXPECT_EQ(scratch.wait, 1);
    EXPECT_EQ(GameRandomTotalCalls, drawsBefore + 1); // the random jump alone draws
    EXPECT_NE(image.grp, nullptr);                    // passed end without freeing
    EXPECT_EQ(image.frameSet, 0);
    EXPECT_EQ(image.offsetX, 0);
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(unit->speed, 0);
    EXPECT_EQ(image.animation, 0); // the image's own state is untouched
}

TEST_F(Scripts, WaitTargetGoneRepeatsEvery11CallsWhileTheTargetLives) {
    Script(R"(
script 0
anim 0 Start
Start:
    waittargetgone
    playframe 5
    wait 0
)");
    // Static because the hook is a plain function pointer and its lambda can't capture a local.
    static int ended = 0;
    ended = 0;
    IscriptHooks hooks;
    hooks.endActionAnimation = [](CUnit*) { ++ended; };
    SetIscriptHooks(hooks);
    CUnit target;
    // The opcode needs only a target that is there, so an otherwise blank unit will do. It must
    // outlive the runs that look at it.
    unit->orderTarget.unit = &target;
    IscriptUnit = unit;
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    const uint16_t waiting = image.scriptPosition;
    EXPECT_EQ(image.wait, 10);
    // Ten calls count the stored 10 down to 0 without looking at the target.
    for (int i = 0; i < 10; ++i)
        IscriptRunImage(image);
    EXPECT_EQ(image.wait, 0);
    IscriptRunImage(image); // the 11th call tests again
    EXPECT_EQ(image.wait, 10);
    EXPECT_EQ(image.scriptPosition, waiting);
    unit->orderTarget.unit = nullptr;
    // Although the target is gone, the wait set by the last test still has to run out: ten calls
    // to count down, and the eleventh sees the change.
    for (int i = 0; i < 11; ++i)
        IscriptRunImage(image);
    EXPECT_EQ(image.frameSet, 5);
    EXPECT_EQ(ended, 1);
}

TEST_F(Scripts, EmptyRandomRangesDoNotDivideByZero) {
    Script(R"(
script 0 2
anim 0 Wait
anim 1 Sounds
anim 2 EqualWait
Wait:
    randomwait 5 2
    playframe 1
    wait 0
Sounds:
    randomsound
    randomsoundrange 10 5
    randomsoundrange 7 7
    wait 0
EqualWait:
    randomwait 3 3
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    EXPECT_EQ(image.wait, 4); // an empty range waits as for its first value
    // Animation 2 is refused without this flag, so it has to be set before the requests below.
    image.imageFlags |= kImageFullAnimations;
    IscriptSetAnimation(image, 1);
    // The empty sound list plays nothing, the reversed range 10 to 5 plays its first sound, and 7
    // to 7 plays 7. Each is heard at the sprite's position.
    const std::vector<PlayedSound> expected = {{10, 100, 100}, {7, 100, 100}};
    EXPECT_EQ(PlayedSounds(), expected);
    IscriptSetAnimation(image, 2);
    // Both ends are 3, so the wait is 3, stored as 2.
    EXPECT_EQ(image.wait, 2);
}

TEST_F(Scripts, DamagedScriptsStopWithoutReadingPastTheFile) {
    struct Case {
        const char* name;
        // Assembler text, or raw bytes after db where the assembler would not write such a script
        // by itself.
        const char* code; // after the label Start
        bool standsStill; // no progress: the position stays where it stopped
    };
    const Case kCases[] = {
        {"loop without a wait", "Loop: goto Loop", false},
        {"loop through a call", "Loop: call Loop", false},
        {"random loop", "Loop: randomjump 255 Loop\n goto Loop", false},
        {"return into the id table", "return", false},
        {"jump past the file", "goto 60000", true},
        {"truncated operands", "db 0 1", true},
        {"list past the file", "db 25 200 1 0", true},
        {"unknown opcodes then the end", "db 69 200 255", true},
    };
    for (const Case& c : kCases) {
        Script(std::string("script 0\nanim 0 Start\nStart:\n") + c.code + "\n");
        // Creating the sprite already runs the damaged code once. For the loops, coming back from
        // this call at all is the main result.
        CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
        // Where the creation run gave up. The two further runs must not move a script that can't
        // go on, while a loop may stop at another point of its circle.
        const uint16_t stopped = image.scriptPosition;
        IscriptRunImage(image);
        IscriptRunImage(image);
        // A damaged script leaves its image in use instead of freeing it.
        EXPECT_NE(image.grp, nullptr) << c.name;
        if (c.standsStill) {
            EXPECT_EQ(image.scriptPosition, stopped) << c.name;
        }
        FreeSprite(image.parentSprite);
    }
}

TEST_F(Scripts, EndFreesTheImageAndItsSpriteGoesWithTheLastImage) {
    Script(R"(
script 0
anim 0 Start
Start:
    wait 1
    end
)");
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    // Kept aside, because the sprite no longer leads to the image once that is freed. The pool's
    // record itself stays readable, and a null grp marks it as free.
    CImage* image = sprite->primaryImage;
    UpdateSprite(*sprite);
    EXPECT_EQ(image->grp, nullptr);
    EXPECT_EQ(sprite->firstImage, nullptr);
}

TEST_F(Scripts, OverlaysAndOffsetsActOnTheImage) {
    Script(R"(
script 0
anim 0 Start
script 1
anim 0 Plain
Start:
    wait 1
    setoffsets 3 -2
    overlayabove 101 2 3
    overlaybelow 102 -1 0
    setflip 1
    setdrawparam 0x1234
    wait 0
Plain:
    wait 0
)");
    // The overlays get a script that only waits. With script 0 they would run the overlay opcodes
    // themselves and make further images.
    ImageTypeScript[101] = 1;
    ImageTypeScript[102] = 1;
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage& image = Primary(sprite);
    IscriptRunImage(image);
    EXPECT_EQ(image.offsetX, 3);
    EXPECT_EQ(image.offsetY, -2);
    ASSERT_NE(image.prev, nullptr);
    ASSERT_NE(image.next, nullptr);
    EXPECT_EQ(sprite->firstImage->imageType, 101);
    // An overlay's offset is added to that of the image that made it: 3 + 2 = 5 across and -2 + 3
    // = 1 down. The one below gets 3 - 1 = 2.
    EXPECT_EQ(sprite->firstImage->offsetX, 5);
    EXPECT_EQ(sprite->firstImage->offsetY, 1);
    // An overlay below goes behind its maker in the list, and one above goes in front.
    EXPECT_EQ(sprite->lastImage->imageType, 102);
    EXPECT_EQ(sprite->lastImage->offsetX, 2);
    EXPECT_TRUE(image.imageFlags & kImageFlipped);
    EXPECT_EQ(image.drawParam, 0x1234u);
}

TEST_F(Scripts, ImagesWhoseScriptsMakeImagesNestABoundedNumberOfRuns) {
    // Every image of type 101 starts by making another above itself: each
    // new image's run starts inside the run that made it.
    Script(R"(
script 0
anim 0 Plain
script 1
anim 0 Start
Start:
    overlayabove 101 0 0
    wait 0
Plain:
    wait 0
)");
    ImageTypeScript[101] = 1;
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    CImage& image = Primary(sprite);
    // The primary runs script 0 and makes nothing, so the chain begins with this call and the
    // count below covers nothing else.
    ASSERT_NE(CreateOverlayImage(image, 101, 0, 0, true), nullptr);
    uint32_t images = 0;
    for (CImage* i = sprite->firstImage; i; i = i->next)
        ++images;
    // The primary, then 32 nested runs that each made one more image; the
    // last image made waits for its next frame to start.
    EXPECT_EQ(images, 1u + 32u + 1u);
}

TEST_F(Scripts, UnitOpcodesTurnMoveSignalAndMarkBusy) {
    Script(R"(
script 0
anim 0 Start
Start:
    setfacing 4
    turnright 2
    turnleft 1
    settopspeed 700
    move 2
    signal 0x13
    clearsignal 0x02
    busy
    allowmovestops
    sound 44
    wait 0
)");
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    unit->sprite = sprite;
    // Set beforehand, so that the check at the end shows allowmovestops clearing it.
    unit->movementFlags = kFlingyNoAnimations;
    IscriptUnit = unit;
    IscriptObject = unit;
    // Creating the sprite has already run the script once, sound included. Clearing the list
    // leaves only what the second run plays.
    PlayedSounds().clear();
    // Puts the script back to its start, now that the unit has its sprite and is the current one.
    // Otherwise the next run would carry on from the wait at the end.
    ASSERT_TRUE(IscriptBeginAnimation(ImageScriptState(*sprite->primaryImage), 0));
    IscriptRunImage(*sprite->primaryImage);
    // One step of the opcodes is 8 units of facing: 4 steps set 32, two to the right add 16, one
    // to the left takes 8 away, which makes 40.
    EXPECT_EQ(unit->facing, 32 + 16 - 8);
    EXPECT_EQ(unit->topSpeed, 700);
    EXPECT_EQ(unit->speed, 512);
    // Signal sets the bits 0x13 and clearsignal removes 0x02 from them, leaving 0x11.
    EXPECT_EQ(unit->orderSignal, 0x11);
    EXPECT_TRUE(unit->statusFlags & kUnitActionAnimation);
    // Busy marks both the unit and its sprite.
    EXPECT_TRUE(sprite->spriteFlags & kSpriteAnimationLocked);
    EXPECT_EQ(unit->movementFlags & kFlingyNoAnimations, 0);
    const std::vector<PlayedSound> expected = {{44, 100, 100}};
    EXPECT_EQ(PlayedSounds(), expected);
}

TEST_F(Scripts, UnitOpcodesDoNothingWithoutAUnit) {
    Script(R"(
script 0
anim 0 Start
Start:
    setfacing 4
    signal 1
    move 2
    busy
    waittargetgone
    playframe 3
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    // Reached within the creation run, so waittargetgone does not wait when there is no unit to
    // have a target.
    EXPECT_EQ(image.frameSet, 3);
}

TEST_F(Scripts, CombatOpcodesReachTheirHooks) {
    // Collects the hook calls in order, one letter and a number each. It is static for the hooks,
    // which can't capture, and is cleared for a repeated run.
    static std::string calls;
    calls.clear();
    IscriptHooks hooks;
    hooks.fireUnitWeapon = [](CUnit*, uint8_t which) { calls += "u" + std::to_string(which); };
    hooks.fireWeapon = [](CUnit*, uint8_t weapon) { calls += "w" + std::to_string(weapon); };
    hooks.weaponDamageFactor = [](uint8_t) -> uint8_t { return 2; };
    hooks.hitTargetDirectly = [](CUnit*) { calls += "h"; };
    hooks.resumeQueuedOrder = [](CUnit*) { calls += "r"; };
    SetIscriptHooks(hooks);
    Script(R"(
script 0
anim 0 Start
Start:
    attackwith 1
    attack
    hitwithsound 9
    resumeorders
    wait 0
)");
    const uint8_t airWeapon = UnitTypeAirWeapon[unit->unitType];
    // The weapon table is shared by all tests, so the old value goes back as soon as the script
    // has run, before anything is checked.
    UnitTypeAirWeapon[unit->unitType] = 17;
    CUnit flyer;
    // An airborne target makes the attack opcode pick the air weapon.
    flyer.statusFlags = kUnitAirborne;
    unit->orderTarget.unit = &flyer;
    IscriptUnit = unit;
    Make(tools::kDatakitDiscSprite, 100, 100);
    UnitTypeAirWeapon[unit->unitType] = airWeapon;
    // Attackwith passes its number on as u1. Attack fires weapon 17 twice, as the damage factor
    // hook returns 2. Hitwithsound gives h along with sound 9, and resumeorders gives r.
    EXPECT_EQ(calls, "u1w17w17hr");
    const std::vector<PlayedSound> expected = {{9, 100, 100}};
    EXPECT_EQ(PlayedSounds(), expected);
}

TEST_F(Scripts, SpritesMadeByScriptsAreThingiesThatEndWithTheirImage) {
    Script(R"(
script 0
anim 0 Start
script 1
anim 0 Effect
script 2
anim 0 Marker
Start:
    spriteabove 103 4 0
    wait 0
Effect:
    wait 1
    end
Marker:
    wait 0
)");
    // The scripts are assigned before anything is made, since a new image starts its script at
    // once.
    ImageTypeScript[tools::kDatakitDiamondImage] = 1;
    ImageTypeScript[tools::kDatakitRingImage] = 2; // the order marker's image
    InitThingies();
    Make(tools::kDatakitDiscSprite, 100, 100);
    const uint32_t usedBefore = 1; // the order marker
    CThingy* effect = nullptr;
    // Of the sprites in this list only the marker was there before, so any other entry must be the
    // one the script made.
    for (CThingy* t = ThingyList.head; t; t = t->next) {
        if (t != OrderMarker)
            effect = t;
    }
    // The sprite was made when the disc started, with its elevation then.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->sprite->x, 104);
    EXPECT_EQ(effect->sprite->spriteType, tools::kDatakitDiamondSprite);
    EXPECT_EQ(effect->sprite->elevation, 5); // the disc's elevation then, plus 1
    // The effect's wait 1 is over on its first update, so it reaches end. Its image goes, then the
    // sprite, and with them the list entry.
    UpdateThingies();
    EXPECT_EQ(effect->sprite, nullptr); // freed in the same frame's update
    uint32_t used = 0;
    for (CThingy* t = ThingyList.head; t; t = t->next)
        ++used;
    EXPECT_EQ(used, usedBefore);
}

TEST_F(Scripts, SwitchToDrawFunction12PlaysScript193First) {
    Script(R"(
script 0
anim 0 Own
script 193
anim 0 Before
Own:
    wait 0
Before:
    playframe 6
    wait 1
    playframe 7
    wait 0
)");
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    // Kept for comparison, because script 193 is borrowed for a moment and the image must return
    // to its own.
    const uint16_t ownHeader = image.scriptHeader;
    SwitchToDrawFunction12(image);
    // Starting script 193 shows frame set 6 and stops at wait 1. That 7 is showing means a second
    // run followed within the same call.
    EXPECT_EQ(image.frameSet, 7); // both runs went through script 193's code
    EXPECT_EQ(image.scriptHeader, ownHeader);
    EXPECT_EQ(image.drawFunction, 12);
}

TEST_F(Scripts, TheInstallScriptIdlesAndEndsOnDeath) {
    UseScriptBytes(std::vector<uint8_t>(IscriptFile, IscriptFile + IscriptFileSize));
    CSprite* sprite = Make(tools::kDatakitDiscSprite, 100, 100);
    for (int i = 0; i < 5; ++i)
        UpdateSprite(*sprite);
    ASSERT_NE(sprite->firstImage, nullptr);
    // Animation 1 of the install's script ends the image, and with a single image the sprite is
    // left empty.
    SpriteRunAnimation(*sprite, 1, false);
    EXPECT_EQ(sprite->firstImage, nullptr);
}

} // namespace

namespace {

TEST_F(Scripts, AFlingyWhoseSpriteAsksForAFlingyIsTakenOnce) {
    Script(R"(
script 0
anim 0 Start
Start:
    flingy 3
    wait 0
)");
    const uint16_t sprite = FlingySprite[3];
    // Flingy 3 now uses the disc, whose script asks for flingy 3 again, so the request comes back
    // while the first one is still being carried out.
    FlingySprite[3] = tools::kDatakitDiscSprite;
    InitFreeFlingy();
    CImage& image = Primary(Make(tools::kDatakitDiscSprite, 100, 100));
    // The table is shared, so its entry is put back before the checks.
    FlingySprite[3] = sprite;
    ASSERT_NE(ActiveFlingyList(), nullptr);
    // The record must be off the free list by the time its own sprite asks for one. Taken a second
    // time, it would be linked to itself.
    EXPECT_EQ(ActiveFlingyList()->next, nullptr); // one record, not a ring
    EXPECT_EQ(ActiveFlingyList()->prev, nullptr);
    EXPECT_EQ(FreeFlingyList(), nullptr);
    // A request that finds no free record must not cost the asking image its life.
    EXPECT_NE(image.grp, nullptr);
}

} // namespace

namespace {

TEST_F(Scripts, ASpriteWhoseFirstImageEndsAtOnceIsNotMade) {
    Script(R"(
script 0
anim 0 Start
script 1
anim 0 Idle
Start:
    overlaybelow 101 0 0
    end
Idle:
    wait 0
)");
    ImageTypeScript[101] = 1;
    // Counts the records of a pool that the given test calls in use, with a different test for
    // sprites than for images.
    const auto used = [](const auto& pool, auto inUse) {
        return std::count_if(pool.begin(), pool.end(), inUse);
    };
    const auto spriteUsed = [](const CSprite& s) { return s.firstImage != nullptr; };
    const long spritesBefore = used(SpriteTable, spriteUsed);
    // The primary image ends during creation, although the overlay it made first would go on
    // waiting. The caller gets null and must not expect a sprite holding only the overlay.
    EXPECT_EQ(CreateSprite(tools::kDatakitDiscSprite, 100, 100, 0), nullptr);
    EXPECT_EQ(used(SpriteTable, spriteUsed), spritesBefore);
    // Both images, the primary and the overlay it made, went back.
    EXPECT_EQ(std::count_if(ImageTable.begin(), ImageTable.end(), [](const CImage& i) { return i.grp; }), 0);
}

} // namespace
