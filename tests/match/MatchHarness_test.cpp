/*
 * Plays commands into headless matches and checks the outcome in two ways: by unit positions,
 * orders and tile bits, and by a hash of the match state after each frame. Start sets up the
 * shared `match` from a scenario, Send and Run then drive it, and Unit reads a placed unit, so
 * Start has to come first. The hash tests run whole scenarios again from the beginning and compare
 * the runs frame by frame.
 */
#include "scenario/Terrain.h"
#include "tests/match/HarnessFixture.h"

#include "orders/UnitUpdate.h"

#include <cstdlib>

namespace {

using harness::CommandKind;
using harness::ScriptedCommand;
using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint8_t kOrderMove = 6;

class MatchHarnessTest : public HarnessFixture {
  protected:
    // The larger of the two axis distances, not the straight line: a unit at (880, 730) is 30 away
    // from (900, 700).
    static int32_t Distance(const CUnit* u, int32_t x, int32_t y) {
        return std::max(std::abs(u->x - x), std::abs(u->y - y));
    }
    // The per-frame hashes of a scenario run for `frames`.
    static std::vector<uint64_t> Hashes(const harness::Scenario& s, uint32_t frames) {
        Start(s);
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        return hashes;
    }
    static ScriptedCommand Scripted(uint32_t frame, CommandKind kind, std::vector<uint32_t> units = {}) {
        ScriptedCommand c;
        c.frame = frame;
        c.kind = kind;
        c.units = std::move(units);
        return c;
    }
};

TEST_F(MatchHarnessTest, RightClickedUnitsWalkThereAndTheMoveEnds) {
    Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 200, 260}}));
    Send(0, SelectBytes({match->PlacedId(0), match->PlacedId(1)}));
    Send(0, RightClickBytes(900, 700));
    // The test runs no frame of its own before this check, so the command has to be in effect when
    // Send returns.
    EXPECT_EQ(Unit(0)->orderId, kOrderMove);
    Run(400);
    for (uint32_t p : {0u, 1u}) {
        EXPECT_LE(Distance(Unit(p), 900, 700), 48) << p;
        EXPECT_EQ(Unit(p)->orderId, UnitTypeIdleOrder[kWalker]) << "back to its idle order: " << p;
    }
}

TEST_F(MatchHarnessTest, StopEndsAMoveAndTheUnitStaysPut) {
    Start(OpenGround({{kWalker, 0, 200, 200}}));
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(1800, 200));
    Run(40);
    CUnit* u = Unit(0);
    // If the unit had never set off, the checks after the stop would hold without the stop doing
    // anything.
    ASSERT_GT(u->x, 220) << "under way";
    Send(0, {kCmdStop, 0});
    Run(30);
    // Copied because `u` points at the live unit, whose position would change along with the
    // comparison. The 30 frames before this let the unit come to rest.
    const int16_t x = u->x, y = u->y;
    // Well short of the goal at 1800, so it was the stop and not arrival that ended the move.
    EXPECT_LT(x, 1700);
    EXPECT_EQ(u->orderId, UnitTypeIdleOrder[kWalker]);
    Run(200);
    EXPECT_EQ(u->x, x);
    EXPECT_EQ(u->y, y);
}

TEST_F(MatchHarnessTest, TilesAUnitWalkedAwayFromFallBackUnderTheFog) {
    Start(OpenGround({{kWalker, 0, 200, 200}}));
    // Tiles are 32 wide and stored row by row, 64 to a row: 200 / 32 is 6, so the index is 6 x 64
    // + 6 = 390.
    const uint32_t start = (200 / 32) * 64 + 200 / 32;
    Run(110); // past the first tile refresh
    // Bit 0 belongs to player 0, and a set bit means hidden, so zero is the visible state.
    ASSERT_EQ(TileFlags[start] & 0x1u, 0u) << "seen by player 0 where it stands";
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(1800, 1800));
    Run(800);
    ASSERT_GT(Unit(0)->x, 1500) << "it walked away";
    EXPECT_NE(TileFlags[start] & 0x1u, 0u) << "hidden again from player 0 after the tile refresh";
}

TEST_F(MatchHarnessTest, HoldPositionKeepsTheUnitHolding) {
    Start(OpenGround({{kWalker, 0, 400, 400}}));
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, {kCmdHoldPosition, 0});
    CUnit* u = Unit(0);
    // Checked after every single frame, since a unit that left its order or place for a moment and
    // came back would pass a check made only at the end.
    for (int i = 0; i < 200; ++i) {
        Run(1);
        ASSERT_EQ(u->orderId, kOrderHoldPosition) << i;
        ASSERT_EQ(u->x, 400) << i;
        ASSERT_EQ(u->y, 400) << i;
    }
}

TEST_F(MatchHarnessTest, TheSameCommandsGiveTheSameHashes) {
    const harness::Scenario s = harness::DefaultScenario();
    const std::vector<uint64_t> first = Hashes(s, 300);
    const std::vector<uint64_t> second = Hashes(s, 300);
    EXPECT_EQ(first, second);
    // The hash follows the game: frames differ from each other while units move.
    EXPECT_NE(first[10], first[11]);
}

TEST_F(MatchHarnessTest, AChangedCommandChangesTheHashFromItsFrameOn) {
    harness::Scenario s = harness::DefaultScenario();
    const std::vector<uint64_t> plain = Hashes(s, 120);
    // The first right-click goes elsewhere.
    for (ScriptedCommand& c : s.commands) {
        if (c.kind == CommandKind::RightClick) {
            // Two tiles to the left is enough to change the path. Only the first right-click is
            // touched, after the plain run has been recorded.
            c.x = int16_t(c.x - 64);
            break;
        }
    }
    const std::vector<uint64_t> changed = Hashes(s, 120);
    EXPECT_EQ(plain[0], changed[0]) << "before the command runs";
    EXPECT_EQ(plain[1], changed[1]);
    // Entries 0 and 1 follow the first two frames. The changed command takes effect in the third,
    // so entry 2 is the first that may differ.
    EXPECT_NE(plain[2], changed[2]) << "the command's frame";
    EXPECT_NE(plain.back(), changed.back());
}

TEST_F(MatchHarnessTest, HashLinesHaveAFixedForm) {
    // The frame number is not padded, while the hash always has 16 capital hex digits. The match
    // start tests compare such lines as text with those of another process.
    EXPECT_EQ(harness::HashLine(7, 0x0123456789ABCDEFull), "frame 7 hash 0123456789ABCDEF");
    EXPECT_EQ(harness::HashLine(600, 0xAull), "frame 600 hash 000000000000000A");
}

TEST_F(MatchHarnessTest, ScenariosByName) {
    harness::Scenario s;
    ASSERT_TRUE(harness::ScenarioByName("large", s));
    EXPECT_EQ(s.units.size(), kUnitPoolSize);
    ASSERT_TRUE(harness::ScenarioByName("default", s));
    EXPECT_EQ(s.name, "default");
    ASSERT_TRUE(harness::ScenarioByName("creep", s));
    EXPECT_TRUE(s.creep.active);
    EXPECT_FALSE(harness::ScenarioByName("other", s));
}

// Creep grows over the plateau while player 0's units walk on it and
// recedes again; no hash of the match depends on whose sight the display
// follows (players 1 and 3 never see the plateau).
TEST_F(MatchHarnessTest, CreepUnderUnitsHashesTheSameForEveryLocalPlayer) {
    harness::Scenario s = harness::CreepScenario();
    // Bits 4 to 14 of a tile value hold its group. The shift drops the low four bits and the mask
    // drops bit 15, so 0x8013 counts as group 1.
    const auto creepTiles = [] {
        uint32_t count = 0;
        for (uint32_t i = 0; i < uint32_t(MapTileWidth) * MapTileHeight; ++i)
            count += ((MapTiles[i] >> 4) & 0x7FF) == kCreepTileGroup;
        return count;
    };
    std::vector<std::vector<uint64_t>> runs;
    for (const uint8_t local : {0, 1, 3}) {
        s.localPlayer = local;
        Start(s);
        std::vector<uint64_t> hashes;
        uint32_t mostCreep = 0, underUnits = 0;
        for (uint32_t frame = 0; frame < 900; ++frame) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
            mostCreep = std::max(mostCreep, creepTiles());
            for (uint32_t unit = 0; unit < 6; ++unit) {
                const CUnit* u = Unit(unit);
                // Adds one for each unit and frame on creep, up to 6 x 900, so the bound below is
                // about time spent there and not a number of units.
                underUnits +=
                    ((MapTiles[MapTileIndex(u->x / 32, u->y / 32)] >> 4) & 0x7FF) == kCreepTileGroup;
            }
        }
        // These checks show that creep grew, was walked on and went away; otherwise equal hashes
        // would prove nothing about it.
        EXPECT_GT(mostCreep, 50u) << "creep grew";
        EXPECT_GT(underUnits, 50u) << "under walking units";
        EXPECT_EQ(creepTiles(), 0u) << "and receded";
        runs.push_back(std::move(hashes));
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

} // namespace
