/*
 * Tests desync detection from its parts up to a whole command: the view-row fold and the unit hash
 * alone, then sync commands built and checked in a running battle. One process plays both machines
 * in turn, since CommandAfter rebuilds the shared sync records from the current match state and
 * Accepted rebuilds them again before checking. A change meant for the sender only must therefore
 * be made before CommandAfter and undone before Accepted.
 */
#include "match/Desync.h"

#include "objects/UnitCounts.h"
#include "objects/UnitStateHash.h"
#include "state/Terrain.h"
#include "tests/match/HarnessFixture.h"

#include "kavel/net/KNet.h"

namespace {

using matchtest::HarnessFixture;

TEST(DesyncFold, RowsFrom250FoldOnlyTo255) {
    std::array<uint8_t, 256> rows{};
    // Player 2 owns bit 0x04 of each row. Fourteen rows from 250 would run to 263, past the array,
    // so the window stops at 255.
    const uint8_t base = FoldViewRows(rows, 250, 2);
    rows[249] = 0xFF;
    EXPECT_EQ(FoldViewRows(rows, 250, 2), base) << "row 249 is before the window";
    rows[255] = 0x04;
    EXPECT_NE(FoldViewRows(rows, 250, 2), base) << "row 255 is the window's last";
    rows[255] = 0xFB;
    EXPECT_EQ(FoldViewRows(rows, 250, 2), base) << "only the sender's own bit counts";
    // Fourteen rows from 10: rows 10..23.
    std::array<uint8_t, 256> other{};
    other[24] = 0x04;
    EXPECT_EQ(FoldViewRows(other, 10, 2), FoldViewRows({}, 10, 2));
    other[23] = 0x04;
    EXPECT_NE(FoldViewRows(other, 10, 2), FoldViewRows({}, 10, 2));
}

TEST(DesyncUnitHash, FollowsHitPointsRoundedUpToWholePoints) {
    CUnit a;
    // Hit points are stored in 256ths: 2560 is 10 points, 2305 still rounds up to 10, and 2304 is
    // exactly 9, so the hash changes there.
    a.hitPoints = 256 * 10;
    CUnit b = a;
    b.hitPoints = 256 * 10 - 255; // rounds up to the same 10
    EXPECT_EQ(UnitStateHash(a), UnitStateHash(b));
    b.hitPoints = 256 * 10 - 256;
    EXPECT_NE(UnitStateHash(a), UnitStateHash(b));
    b = a;
    b.shields = 1;
    EXPECT_NE(UnitStateHash(a), UnitStateHash(b));
}

class DesyncTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        harness::Scenario s;
        ASSERT_TRUE(harness::ScenarioByName("battle", s));
        Start(s);
        Run(20);
        MultiplayerGame = true;
    }
    // MultiplayerGame is a global and would otherwise stay set for the tests that follow.
    void TearDown() override { MultiplayerGame = false; }
    // The sync command a machine sends after `turns` recorded turns.
    static std::vector<uint8_t> CommandAfter(uint32_t turns) {
        ResetSync();
        for (uint32_t i = 0; i < turns; ++i)
            RecordSyncState();
        uint8_t command[kSyncCommandLength];
        BuildSyncCommand(command);
        return {command, command + kSyncCommandLength};
    }
    static bool Accepted(const std::vector<uint8_t>& command, uint32_t turns) {
        // Called for the records it leaves behind; the command it returns is dropped. The check
        // then runs with player 1 as the active sender, and the ids are put back afterwards.
        CommandAfter(turns); // the local machine's own records
        ActivePlayerId = 1;
        const bool ok = CheckSyncCommand(command.data());
        RestoreActiveIds();
        return ok;
    }
};

TEST_F(DesyncTest, APeerWithOneUnitChangedIsCaught) {
    // Turn 1 folds the units (kinds 2, 1 alternate after the first record).
    for (uint32_t turns : {0u, 1u}) {
        const std::vector<uint8_t> honest = CommandAfter(turns);
        EXPECT_TRUE(Accepted(honest, turns)) << turns;
        CUnit* unit = Unit(3);
        ASSERT_NE(unit, nullptr);
        const int32_t hitPoints = unit->hitPoints;
        const int32_t minerals = PlayerMinerals[1];
        // A whole point is taken off, because a smaller loss can round up to the same value and
        // leave the unit hash unchanged.
        unit->hitPoints -= 256;
        PlayerMinerals[1] += 8;
        const std::vector<uint8_t> perturbed = CommandAfter(turns);
        // The local machine must be back in its honest state before Accepted records it, or both
        // sides would agree on the changed values.
        unit->hitPoints = hitPoints;
        PlayerMinerals[1] = minerals;
        EXPECT_FALSE(Accepted(perturbed, turns)) << "kind " << int(perturbed[1] & 0x0F);
    }
}

TEST_F(DesyncTest, TheStreamMarksAMismatchingSenderForDropping) {
    std::vector<uint8_t> command = CommandAfter(1);
    command[2] ^= 0x01;
    // Rebuilds the local records for the same turn, so the flipped hash bit is the sole
    // difference.
    CommandAfter(1);
    PlayerTurnFlags[1] = KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED;
    DesyncDetected = 0;
    Send(1, command);
    EXPECT_EQ(DesyncDetected, 1u);
    EXPECT_EQ(PlayerTurnFlags[1], KNET_TURN_PLAYER_PRESENT) << "exactly 0x10000: dropped after the turn";
}

TEST_F(DesyncTest, AMinimapDotTheSenderShouldNotSeeFailsTheParity) {
    CopyMinimapSyncValues(0x00, 4);
    std::vector<uint8_t> command = CommandAfter(1);
    EXPECT_TRUE(Accepted(command, 1));
    // The last byte of the seven goes from even to odd while the hash bytes stay as built, so the
    // parity alone causes the refusal.
    command[6] = 5; // one dot more than the units its player sees
    EXPECT_FALSE(Accepted(command, 1));
}

TEST_F(DesyncTest, EveryTileRowIsHashedOnceInAMapHeightOfTurns) {
    ResetSync();
    EXPECT_EQ(TileHashRow, 1u);
    // Each record moves the row on by one and wraps at the map height, so 64 records from row 1
    // end at row 1 again.
    for (uint32_t i = 0; i < MapTileHeight; ++i)
        RecordSyncState();
    EXPECT_EQ(TileHashRow, 1u) << "64 rows, 64 turns";
}

} // namespace
