/*
 * Checks how flingies accelerate, brake, turn, chase and halt, with expected values worked out in
 * 8.8 fixed point, where 256 is one pixel. The fixture fills the global type tables with three
 * types that differ in movement control, and fake sprites record what the movement code asks of
 * them. A frame is computed into the shared PendingStep and then committed to the flingy, so the
 * two calls belong together. Later tests cover the single free record as it passes between the
 * free and active lists, its saved form in memory, and the linked-list insertion.
 */
#include "objects/CFlingy.h"

#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/ObjectList.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint16_t kWalker = 1;   // top 1280, acceleration 67, halt 12227, turn 40
constexpr uint16_t kScripted = 2; // moved by its script
constexpr uint16_t kMissile = 141;

class FlingyTest : public ::testing::Test {
  protected:
    // The type tables, the map size, the free record and the random generator are global, so they
    // are set again before each test; otherwise one test's changes would reach the next.
    void SetUp() override {
        ASSERT_TRUE(SetMapSize(64, 64)); // 2048 x 2048 pixels
        SetType(kWalker, 1280, 67, 12227, 40, kFlingyControlSpeed);
        SetType(kScripted, 512, 0, 0, 16, kFlingyControlScript);
        SetType(kMissile, 2560, 1000, 3276, 10, kFlingyControlNoBraking);
        InitFreeFlingy();
        SetFlingyRandom(nullptr);
    }

    // The columns are parallel arrays indexed by type. The sprite number is made 200 + type, so a
    // test can tell from the sprite which type was read: type 1 must give sprite 201.
    static void SetType(uint16_t type, uint32_t top, uint16_t acceleration, uint32_t halt, uint8_t turn,
                        uint8_t control) {
        FlingySprite[type] = uint16_t(200 + type);
        FlingyTopSpeed[type] = top;
        FlingyAcceleration[type] = acceleration;
        FlingyHaltDistance[type] = halt;
        FlingyTurnRate[type] = turn;
        FlingyMovementControl[type] = control;
    }

    // Builds a flingy for player 3. It uses EXPECT rather than ASSERT because a fatal assertion
    // can only be used in a function that returns void.
    CFlingy Make(uint16_t type, int16_t x, int16_t y, uint8_t direction) {
        CFlingy f;
        EXPECT_TRUE(InitFlingy(type, x, y, f, 3, direction));
        return f;
    }

    // Runs one whole frame. The computed step waits in the global PendingStep until the commit, so
    // no other flingy may be computed between the two calls.
    static void Step(CFlingy& f) {
        ComputeMovementStep(f);
        CommitFlingyStep(f);
    }

    objectstest::FakeSprites sprites;
};

TEST_F(FlingyTest, InitTakesTheTypeAndCreatesTheSprite) {
    CFlingy f = Make(kWalker, 100, 120, 64);
    EXPECT_EQ(f.topSpeed, 1280);
    EXPECT_EQ(f.acceleration, 67);
    EXPECT_EQ(f.turnRate, 40);
    EXPECT_EQ(f.exactX, 100 << 8);
    EXPECT_EQ(f.hitPoints, 1);
    EXPECT_EQ(f.moveTargetX, 100);
    EXPECT_EQ(f.nextTargetWaypointY, 120);
    ASSERT_NE(f.sprite, nullptr);
    EXPECT_EQ(objectstest::Fake(f.sprite)->type, 201);
    EXPECT_EQ(objectstest::Fake(f.sprite)->player, 3);
    EXPECT_EQ(objectstest::Fake(f.sprite)->direction, 64);
    // With sprite creation refused, InitFlingy has to report failure instead of leaving the caller
    // with a flingy that has no sprite.
    sprites.refuse = true;
    CFlingy g;
    EXPECT_FALSE(InitFlingy(kWalker, 1, 1, g, 0, 0));
}

// Worked by hand from the speed rules: from rest the walker gains 67 (8.8)
// per frame; the halt distance 67 * 67 / 134 = 33 is far short of the 100
// pixels to go, so it keeps accelerating.
TEST_F(FlingyTest, AcceleratesFromRestOnTheExactPath) {
    CFlingy f = Make(kWalker, 100, 100, 64);
    SetFlingyMoveTarget(f, 200, 100);
    struct Frame {
        int32_t exactX;
        int16_t x;
        int32_t speed;
    };
    // Speed rises before the move, so the first frame already covers 67: 25600 + 67 = 25667, then
    // + 134 = 25801 and + 201 = 26002. The pixel position is the exact one shifted down by 8, so
    // 26002 is still pixel 101.
    constexpr Frame kFrames[] = {{25667, 100, 67}, {25801, 100, 134}, {26002, 101, 201}, {26270, 102, 268}};
    for (const Frame& expected : kFrames) {
        Step(f);
        EXPECT_EQ(f.exactX, expected.exactX);
        EXPECT_EQ(f.x, expected.x);
        EXPECT_EQ(f.currentSpeed, expected.speed);
        EXPECT_EQ(f.exactY, 100 << 8);
    }
    EXPECT_TRUE(f.movementFlags & kFlingyMoving);
    EXPECT_FALSE(f.movementFlags & kFlingyUnsettled);
    // Four moving frames start the walk animation just once; starting it again each frame would
    // hold it on its first pictures.
    ASSERT_EQ(objectstest::Fake(f.sprite)->animations.size(), 1u);
    EXPECT_EQ(objectstest::Fake(f.sprite)->animations[0], kAnimWalk);
    EXPECT_EQ(objectstest::Fake(f.sprite)->x, 102);
}

TEST_F(FlingyTest, ComputingAStepLeavesTheFlagsAlone) {
    CFlingy f = Make(kWalker, 100, 100, 64);
    SetFlingyMoveTarget(f, 200, 100);
    const uint8_t before = f.movementFlags;
    ComputeMovementStep(f);
    EXPECT_EQ(f.movementFlags, before);
    // The new flags and the note that movement began are held in the pending step, while the
    // flingy keeps its old flags until the commit.
    EXPECT_EQ(PendingStep.stepFlags, kFlingyUnsettled | kFlingyMoving);
    EXPECT_TRUE(PendingStep.beganMoving);
    // Finishing without a commit leaves the position and current speed as they were.
    FinishMovementStep(f);
    EXPECT_EQ(f.currentSpeed, 0);
    EXPECT_EQ(f.x, 100);
}

TEST_F(FlingyTest, ArrivesExactlyOnTheWaypointAndStops) {
    CFlingy f = Make(kWalker, 100, 100, 64);
    SetMoveTargetAndFacingPoint(f, 103, 100);
    // Speeds 67, 134, 201, 268; then the halt distance 268 * 268 / 134 = 536
    // passes the 98 (8.8) left: it brakes to 201 and lands on the waypoint.
    for (int frame = 0; frame < 5; ++frame)
        Step(f);
    EXPECT_EQ(f.x, 103);
    EXPECT_EQ(f.exactX, 103 << 8);
    // The step is cut to the distance left: the four earlier frames covered 67 + 134 + 201 + 268 =
    // 670 of the 768, which leaves 98 although the speed is 201.
    EXPECT_EQ(PendingStep.stepLength, 98);
    EXPECT_EQ(f.currentSpeed, 201);
    // Faster than 191 on the target: it brakes once more and the walk ends ...
    Step(f);
    EXPECT_EQ(f.speed, 134);
    EXPECT_FALSE(f.movementFlags & kFlingyMoving);
    EXPECT_EQ(objectstest::Fake(f.sprite)->animations.back(), kAnimWalkToIdle);
    // ... then it stops.
    Step(f);
    // 134 is within the 191 limit, so the speed drops straight to 0 instead of braking to 67
    // first.
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.x, 103);
}

TEST_F(FlingyTest, HaltAtFullSpeedGlidesTheHaltDistanceAhead) {
    CFlingy f = Make(kWalker, 500, 500, 64);
    // The state of a walker at full speed is set by hand; reaching 1280 from rest at 67 a frame
    // would take 20 frames.
    f.movementFlags = kFlingyMoving;
    f.currentSpeed = f.speed = 1280;
    f.movementDirection = 64;
    HaltFlingy(f);
    // h = 12227 (the type's column): ((12227 * 256 >> 8) + 128000) >> 8 = 547.
    EXPECT_EQ(f.moveTargetX, 547);
    EXPECT_EQ(f.moveTargetY, 500);
    EXPECT_EQ(f.nextWaypointX, 547);
    EXPECT_TRUE(f.movementFlags & kFlingyGlidingToHalt);
    // A second halt while gliding changes nothing.
    HaltFlingy(f);
    EXPECT_EQ(f.moveTargetX, 547);

    // A flingy at rest has no distance to glide, so its move target stays on its own position and
    // the gliding flag stays clear.
    CFlingy still = Make(kWalker, 500, 500, 64);
    HaltFlingy(still);
    EXPECT_EQ(still.moveTargetX, 500);
    EXPECT_FALSE(still.movementFlags & kFlingyGlidingToHalt);
}

TEST_F(FlingyTest, HaltDistanceRules) {
    CFlingy f = Make(kWalker, 10, 10, 0);
    EXPECT_EQ(HaltDistance(f), 0) << "at rest";
    f.currentSpeed = 1280;
    // The formula would give 1280 * 1280 / 134 = 12226, one less than the column, so this value
    // shows that the column was used.
    EXPECT_EQ(HaltDistance(f), 12227) << "the type's column at top speed";
    f.currentSpeed = 640;
    // Below top speed the distance is speed squared over twice the acceleration: 409600 / 134 =
    // 3056, or almost 12 pixels.
    EXPECT_EQ(HaltDistance(f), 640 * 640 / 134);
    // Mended: the square is taken wide (70000^2 passes 32 bits) ...
    f.currentSpeed = 70000;
    f.acceleration = 100;
    // 70000 squared is 4,900,000,000, and divided by 200 that is 24,500,000. Wrapped to 32 bits
    // the square would be 605,032,704 and the result only 3,025,163.
    EXPECT_EQ(HaltDistance(f), 24500000);
    // ... and without acceleration the flingy stops where it stands.
    f.acceleration = 0;
    // Twice the acceleration is the divisor, so zero needs its own answer.
    EXPECT_EQ(HaltDistance(f), 0);
    f.movementControl = kFlingyControlNoBraking;
    f.acceleration = 67;
    EXPECT_EQ(HaltDistance(f), 0) << "only speed-controlled flingies brake";
}

TEST_F(FlingyTest, FastFlingyOnItsTargetIsNotStoppedAtOnce) {
    CFlingy f = Make(kWalker, 300, 300, 64);
    f.currentSpeed = f.speed = 600;
    f.velocityDirection = 64;
    f.desiredDirection = 64;
    UpdateFlingySpeed(f);
    // Rules 4 to 7 run: on the waypoint the halt distance is reached, so it brakes.
    EXPECT_EQ(f.speed, 600 - 67);

    // 191 is the highest speed at which a flingy on its target stops at once; the 600 above is
    // over it and loses only one acceleration.
    f.currentSpeed = f.speed = 191;
    UpdateFlingySpeed(f);
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.velocityX, 0);
}

TEST_F(FlingyTest, AddSpeedStaysWithinZeroAndTopSpeed) {
    struct Case {
        int32_t speed, delta, expected;
    };
    // 1270 + 50 would be 1320 and is held at the top speed of 1280, while 30 - 50 is held at 0.
    constexpr Case kCases[] = {{100, 50, 150}, {1270, 50, 1280}, {1280, 50, 1280},
                               {30, -50, 0},   {0, -50, 0},      {500, 0, 500}};
    for (const Case& c : kCases) {
        CFlingy f = Make(kWalker, 10, 10, 64);
        f.velocityDirection = 64;
        f.speed = c.speed;
        // Brings the velocity into line with the speed set by hand. Without this, the cases where
        // the speed does not change would depend on AddFlingySpeed working out the velocity
        // anyway.
        UpdateFlingyVelocity(f);
        AddFlingySpeed(f, c.delta);
        EXPECT_EQ(f.speed, c.expected) << c.speed << " " << c.delta;
        EXPECT_EQ(f.velocityX, c.expected) << "east: the velocity is the speed";
    }
}

TEST_F(FlingyTest, TurningStepsByTheTurnRate) {
    CFlingy f = Make(kWalker, 10, 10, 0);
    f.desiredDirection = 100;
    f.movementFlags = kFlingyUnsettled;
    TurnFacing(f);
    EXPECT_EQ(f.facing, 40);
    f.desiredDirection = 250; // -46 from 40: one step of -40
    TurnFacing(f);
    EXPECT_EQ(f.facing, 0);
    // Only 6 steps are left from 0 back to 250, less than the rate of 40, so the turn lands
    // exactly on the desired direction instead of swinging past it.
    TurnFacing(f);
    EXPECT_EQ(f.facing, 250);
    // Moving with a settled direction: no turn.
    f.movementFlags = kFlingyMoving;
    // The desired direction now differs from the facing, so only the missing unsettled flag can
    // hold the turn back.
    f.desiredDirection = 128;
    TurnFacing(f);
    EXPECT_EQ(f.facing, 250);
}

TEST_F(FlingyTest, MissilesTurnFasterEachFrameButNeverPast127) {
    CFlingy f = Make(kMissile, 10, 10, 0);
    f.movementFlags = kFlingyUnsettled;
    f.desiredDirection = 100;
    TurnFacing(f);
    EXPECT_EQ(f.facing, 10);
    // The rate grows after it has been used: this frame turned by 10, and the next turns by 11 to
    // reach 21.
    EXPECT_EQ(f.turnRate, 11);
    TurnFacing(f);
    EXPECT_EQ(f.facing, 21);
    EXPECT_EQ(f.turnRate, 12);
    // Mended: a rate that would pass 127 as a signed byte stays there.
    f.turnRate = 126;
    for (int i = 0; i < 300; ++i)
        TurnFacing(f);
    // From 21 the desired 100 is 79 steps away, so the first of these turns already reaches it.
    // The remaining turns show that neither the rate nor the facing runs on afterwards.
    EXPECT_EQ(f.turnRate, 127);
    EXPECT_EQ(f.facing, 100);
}

// The walker's rate of 40 turns its velocity by 20 a frame, while the scripted type uses its whole
// rate of 16.
TEST_F(FlingyTest, VelocityTurnsByHalfTheRateUnlessScripted) {
    CFlingy f = Make(kWalker, 10, 10, 0);
    f.desiredDirection = 64;
    TurnVelocityDirection(f);
    EXPECT_EQ(f.velocityDirection, 20);
    CFlingy s = Make(kScripted, 10, 10, 0);
    s.desiredDirection = 64;
    TurnVelocityDirection(s);
    EXPECT_EQ(s.velocityDirection, 16);
}

TEST_F(FlingyTest, BrakingForATurnIsDefinedForATurnRateOfZero) {
    CFlingy f = Make(kWalker, 100, 100, 0);
    // The target is 10 pixels away, 2560 in 8.8, but the halt distance at speed 512 is only 512 *
    // 512 / 134 = 1956. Distance alone would not make it brake yet, so the braking below comes
    // from the turn still to be made.
    SetFlingyMoveTarget(f, 110, 100);
    f.turnRate = 0;
    f.currentSpeed = f.speed = 512;
    f.velocityDirection = 0;
    f.desiredDirection = 64;
    UpdateFlingySpeed(f);
    // The frames needed for a turn are found by dividing by the turn rate, so a rate of 0 needs
    // its own answer, and that answer is to brake.
    EXPECT_EQ(f.speed, 512 - 67) << "a flingy that cannot turn brakes before the waypoint";
    // With a turn rate the rule counts frames: (40 - 1 + 128) / 40 = 4 frames,
    // ((512 * 4) >> 8) * 3 >> 1 = 12 > 10 pixels: brake.
    f.turnRate = 40;
    f.currentSpeed = f.speed = 512;
    UpdateFlingySpeed(f);
    EXPECT_EQ(f.speed, 512 - 67);
}

TEST_F(FlingyTest, ScriptedFlingiesMoveOneCommandedStepAtATime) {
    CFlingy f = Make(kScripted, 100, 100, 64);
    SetFlingyMoveTarget(f, 300, 100);
    // Speed 512 is two pixels, so one step east goes from 100 to 102. The commit then clears the
    // speed and velocity, and the flingy stays put until its next commanded step.
    StepWithVelocity(64, 512, f);
    CommitFlingyStep(f);
    EXPECT_EQ(f.x, 102);
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.velocityX, 0);
}

TEST_F(FlingyTest, StepInADirectionKeepsTheDesiredDirection) {
    CFlingy f = Make(kWalker, 100, 100, 64);
    SetFlingyMoveTarget(f, 200, 100);
    f.desiredDirection = 64;
    // The velocity is pointed south for this step only as an order from the caller; the desired
    // direction still points east to the move target.
    StepInDirection(128, f);
    EXPECT_EQ(f.velocityDirection, 128);
    EXPECT_EQ(f.desiredDirection, 64);
    EXPECT_EQ(PendingStep.nextExactY, (100 << 8) + 67) << "one acceleration south";
    EXPECT_EQ(PendingStep.nextExactX, 100 << 8);
    CommitFlingyStep(f);
    EXPECT_EQ(f.movementDirection, 128);
    // The pending step can still be read after the commit and holds the position from before the
    // move.
    EXPECT_EQ(PendingStep.previousX, 100);
}

TEST_F(FlingyTest, InterceptLeadsAMovingTarget) {
    CFlingy target = Make(kWalker, 1000, 1000, 64);
    SetFlingyMoveTarget(target, 1500, 1000);
    // No frame is run for the target, so the direction and speed that the lead is worked out from
    // are set by hand.
    target.movementDirection = 64;
    target.currentSpeed = 640;
    CFlingy chaser = Make(kMissile, 800, 1000, 64);
    MoveToIntercept(target, chaser);
    // k = 2 * 2560 >> 8 = 20; n = 206 / 20 = 10; s = min(1280, 640 + 67 * 10 / 2) = 975;
    // aim x = 1000 + (256 * 10 * 975 >> 16) = 1038.
    EXPECT_EQ(chaser.moveTargetX, 1038);
    EXPECT_EQ(chaser.moveTargetY, 1000);
    EXPECT_EQ(chaser.nextTargetWaypointX, 1038);

    // A target on its move target is aimed at directly.
    CFlingy resting = Make(kWalker, 700, 900, 64);
    MoveToIntercept(resting, chaser);
    EXPECT_EQ(chaser.moveTargetX, 700);
    EXPECT_EQ(chaser.moveTargetY, 900);
}

TEST_F(FlingyTest, InterceptProductIsComputedWide) {
    // Mended: direction x frames x speed passes 32 bits on a long, fast
    // chase; the aim must still lie ahead of the target (here clamped to
    // the map's east edge), not behind it.
    ASSERT_TRUE(SetMapSize(256, 256));
    CFlingy target = Make(kWalker, 100, 4000, 64);
    SetFlingyMoveTarget(target, 8000, 4000);
    target.movementDirection = 64;
    target.topSpeed = 60000;
    target.currentSpeed = 60000;
    CFlingy chaser = Make(kWalker, 8000, 4000, 64);
    // A slow chaser makes k small and so the number of frames large, which is what drives the
    // product past 32 bits.
    chaser.topSpeed = 256; // k = 2
    MoveToIntercept(target, chaser);
    // n = 8159 / 2 = 4079; 256 * 4079 * 60000 >> 16 = 955,975 pixels east.
    EXPECT_EQ(chaser.moveTargetX, 8191);
    EXPECT_EQ(chaser.moveTargetY, 4000);
}

TEST_F(FlingyTest, ScatterAimsAPointAwayInTheDrawnDirection) {
    CFlingy f = Make(kWalker, 500, 500, 0);
    // Only the low byte of the drawn value counts: 0x1240 gives direction 0x40, which is east, and
    // the target lies one vector length of 256 pixels away.
    SetFlingyRandom([](uint32_t) -> uint32_t { return 0x1240; });
    ScatterFlingy(f);
    EXPECT_EQ(f.facing, 0x40);
    EXPECT_EQ(f.moveTargetX, 756);
    EXPECT_EQ(f.moveTargetY, 500);
    // Without a generator the draw is 0, which is north, so the target's y is 500 - 256 = 244.
    SetFlingyRandom(nullptr);
    ScatterFlingy(f);
    EXPECT_EQ(f.facing, 0) << "a disabled generator draws 0";
    EXPECT_EQ(f.moveTargetY, 244);
}

TEST_F(FlingyTest, ClampKeepsTheFlingyOnTheMap) {
    CFlingy f = Make(kWalker, 10, 10, 0);
    f.x = -5;
    f.y = 3000;
    // The exact position is made to disagree with the pixel position on purpose. Clamping rebuilds
    // it from the clamped pixel, here 2047 << 8, and moves the sprite along too.
    f.exactY = 12345;
    ClampFlingyToMap(f);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.exactX, 0);
    EXPECT_EQ(f.y, 2047);
    EXPECT_EQ(f.exactY, 2047 << 8);
    EXPECT_EQ(objectstest::Fake(f.sprite)->y, 2047);
}

TEST_F(FlingyTest, FreeFlingyLivesUntilItsImagesAreGone) {
    CFlingy* f = CreateFlingy(2, 100, 100, kMissile);
    // The single record leaves the free list and becomes the active list, so a second creation has
    // nothing to take.
    ASSERT_EQ(f, &FreeFlingyRecord());
    EXPECT_EQ(ActiveFlingyList(), f);
    EXPECT_EQ(FreeFlingyList(), nullptr);
    EXPECT_EQ(CreateFlingy(2, 5, 5, kMissile), nullptr) << "the one record is in use";
    // Standing on its move target it is told to die.
    UpdateFlingies();
    EXPECT_EQ(objectstest::Fake(f->sprite)->animations.back(), kAnimDeath);
    // Stands for the end of the death animation. The record keeps its sprite until the images are
    // gone, and only the next update returns it to the free list.
    objectstest::Fake(f->sprite)->hasImages = false;
    UpdateFlingies();
    EXPECT_EQ(f->sprite, nullptr);
    EXPECT_EQ(ActiveFlingyList(), nullptr);
    EXPECT_EQ(FreeFlingyList(), f);
    sprites.refuse = true;
    EXPECT_EQ(CreateFlingy(2, 5, 5, kMissile), nullptr);
    EXPECT_EQ(FreeFlingyList(), f) << "a failed creation leaves the record free";
}

// Saved sections in memory: plain bytes and "compressed" blocks kept as they are.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // Used for reading only; writes append to the end. A file that was just written can therefore
    // be read from its start without rewinding.
    size_t position = 0;
    bool failWrites = false;
};

SaveSink SinkOf(MemoryFile& file) {
    SaveSink sink;
    // The sink keeps a pointer to the file and not a copy, so the file must outlive the sink.
    sink.context = &file;
    sink.write = [](void* c, const void* data, uint32_t size) {
        auto& f = *static_cast<MemoryFile*>(c);
        if (f.failWrites)
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        f.bytes.insert(f.bytes.end(), p, p + size);
        return true;
    };
    // Blocks meant for compression are stored unchanged, which lets the tests check single bytes
    // of a record by offset.
    sink.writeCompressedBlock = sink.write;
    return sink;
}

LoadSource SourceOf(MemoryFile& file) {
    LoadSource source;
    source.context = &file;
    source.read = [](void* c, void* data, uint32_t size) {
        auto& f = *static_cast<MemoryFile*>(c);
        // A read past the end fails as a whole: nothing is copied and the position does not move.
        if (f.position + size > f.bytes.size())
            return false;
        std::memcpy(data, f.bytes.data() + f.position, size);
        f.position += size;
        return true;
    };
    source.readCompressedBlock = source.read;
    return source;
}

TEST_F(FlingyTest, SavedSectionHasTheRecordLayoutAndLoadsBack) {
    CFlingy* f = CreateFlingy(1, 300, 400, kMissile);
    ASSERT_NE(f, nullptr);
    SetFlingyMoveTarget(*f, 900, 400);
    f->exactX = 0x12345678;
    f->velocityY = -3;
    MemoryFile file;
    ASSERT_TRUE(SaveFlingies(SinkOf(file)));
    // Two bytes of count, then two bytes of index and a 76-byte record, so the record's fields
    // start at byte 4.
    ASSERT_EQ(file.bytes.size(), 2u + 78u);
    EXPECT_EQ(file.bytes[0], 1); // count
    EXPECT_EQ(file.bytes[2], 0); // index 0
    const uint8_t* record = file.bytes.data() + 4;
    EXPECT_EQ(record[12], 1) << "sprite index + 1";
    EXPECT_EQ(record[16] | record[17] << 8, 900) << "move target x";
    EXPECT_EQ(record[36], 141) << "flingy type";
    EXPECT_EQ(record[40] | record[41] << 8, 300) << "x";
    // The low byte comes first: 0x12345678 is stored as 78 56 34 12, with 0x12 in the fourth byte.
    EXPECT_EQ(record[44], 0x78);
    EXPECT_EQ(record[47], 0x12);
    EXPECT_EQ(record[68], 0xFD) << "velocity y";

    // The pointer refers to the same record that is reset and loaded next, so the comparison needs
    // a copy taken beforehand.
    const CFlingy saved = *f;
    InitFreeFlingy();
    ASSERT_TRUE(LoadFlingies(SourceOf(file)));
    const CFlingy& loaded = FreeFlingyRecord();
    EXPECT_EQ(loaded.sprite, saved.sprite);
    EXPECT_EQ(loaded.exactX, 0x12345678);
    EXPECT_EQ(loaded.velocityY, -3);
    EXPECT_EQ(loaded.moveTargetX, 900);
    EXPECT_EQ(loaded.flingyType, kMissile);
    EXPECT_EQ(ActiveFlingyList(), &loaded);
    EXPECT_EQ(FreeFlingyList(), nullptr);
}

TEST_F(FlingyTest, EmptyOrDamagedSectionsLoadAsTheyShould) {
    MemoryFile empty;
    empty.bytes = {0, 0};
    ASSERT_TRUE(LoadFlingies(SourceOf(empty)));
    // A count of zero is a valid section and puts the record on the free list.
    EXPECT_EQ(FreeFlingyList(), &FreeFlingyRecord());
    EXPECT_EQ(ActiveFlingyList(), nullptr);

    MemoryFile shortFile;
    // The count promises one record, but the data ends after its index.
    shortFile.bytes = {1, 0, 0, 0};
    EXPECT_FALSE(LoadFlingies(SourceOf(shortFile)));
    MemoryFile twoRecords;
    // The count is higher than the single record that exists.
    twoRecords.bytes = {2, 0};
    EXPECT_FALSE(LoadFlingies(SourceOf(twoRecords)));

    CreateFlingy(1, 300, 400, kMissile);
    MemoryFile badType;
    ASSERT_TRUE(SaveFlingies(SinkOf(badType)));
    // The type sits at byte 36 of the record, which itself starts after the count and index, hence
    // 4 + 36. The section is otherwise as it was saved, so the type alone causes the refusal.
    badType.bytes[4 + 36] = 0xFF;
    badType.bytes[4 + 37] = 0x00; // flingy type 255
    EXPECT_FALSE(LoadFlingies(SourceOf(badType)));
    MemoryFile failing;
    failing.failWrites = true;
    EXPECT_FALSE(SaveFlingies(SinkOf(failing)));
}

// The saved links name the sprite by its 1-based index and units by pool
// index + 1 with the generation above; a stale generation still loads as the
// unit at that index, and a pointer outside the pool saves as none.
TEST_F(FlingyTest, SavedLinksNameSpriteAndUnitsByIndexAndIgnoreTheGeneration) {
    CFlingy f = Make(kWalker, 100, 100, 0);
    CUnit& followed = UnitTable[9];
    CUnit& target = UnitTable[1699];
    followed.generation = 3;
    target.generation = 0;
    f.moveTargetUnit = &followed;
    SavedFlingyLinks saved = PackLinksForSave(f, &target);
    EXPECT_EQ(saved.sprite, 1u);
    // Unit 9 is stored as 10, leaving 0 free to mean no unit, and the generation 3 sits in the
    // bits above the index.
    EXPECT_EQ(saved.moveTargetUnit, 10u | 3u << kUnitGenerationShift);
    EXPECT_EQ(saved.targetUnit, 1700u);

    CUnit outside;
    f.moveTargetUnit = &outside;
    EXPECT_EQ(PackLinksForSave(f, nullptr).moveTargetUnit, 0u);
    EXPECT_EQ(PackLinksForSave(f, &outside).targetUnit, 0u);

    followed.generation = 4; // the unit was replaced since the save
    CFlingy loaded;
    // Starts out pointing at a unit, so that the checks below show it was overwritten by the load.
    CUnit* loadedTarget = &outside;
    RestoreLinksAfterLoad(saved, loaded, loadedTarget);
    EXPECT_EQ(loaded.sprite, f.sprite);
    EXPECT_EQ(loaded.moveTargetUnit, &followed);
    EXPECT_EQ(loadedTarget, &target);
    // Links that are all zero must clear the sprite and both units, even where earlier values are
    // still set.
    RestoreLinksAfterLoad(SavedFlingyLinks{}, loaded, loadedTarget);
    EXPECT_EQ(loaded.sprite, nullptr);
    EXPECT_EQ(loaded.moveTargetUnit, nullptr);
    EXPECT_EQ(loadedTarget, nullptr);
    // The unit table is global, so the changed generation is put back for the tests that follow.
    followed.generation = 0;
}

struct ListNode {
    ListNode* prev = nullptr;
    ListNode* next = nullptr;
    int id = 0;
};

// Collects the ids by following the next links and checks each prev link on the way, starting with
// null at the head, so an insertion that links one way only is caught.
std::vector<int> Ids(const ListNode* head) {
    std::vector<int> ids;
    const ListNode* previous = nullptr;
    for (const ListNode* at = head; at; at = at->next) {
        EXPECT_EQ(at->prev, previous);
        ids.push_back(at->id);
        previous = at;
    }
    return ids;
}

TEST(InsertNodeBefore, LinksBothWaysAndMovesTheHeadOnlyForTheFirstElement) {
    std::array<ListNode, 4> n{};
    for (int i = 0; i < 4; ++i)
        n[size_t(i)].id = i;
    // Nodes 0 and 1 are linked by hand as the starting list; 2 and 3 stay loose until they are
    // inserted.
    n[0].next = &n[1];
    n[1].prev = &n[0];
    ListNode* head = &n[0];
    InsertNodeBefore(&n[2], head, &n[1]); // in the middle
    EXPECT_EQ(head, &n[0]);
    EXPECT_EQ(Ids(head), (std::vector<int>{0, 2, 1}));
    InsertNodeBefore(&n[3], head, &n[0]); // in front of the first
    // Inserting before the first element has to move the caller's head, or the new node could not
    // be reached from it.
    EXPECT_EQ(head, &n[3]);
    EXPECT_EQ(Ids(head), (std::vector<int>{3, 0, 2, 1}));
}

} // namespace
