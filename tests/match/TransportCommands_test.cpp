/*
 * Drives boarding and unloading of a bunker through player commands and checks the carried units
 * afterwards. The fixture starts a fresh match for each test, and tests that need a load call
 * Board before they unload. Commands name units by id, while the checks reach them by their index
 * in the placement list. The last test starts its own scripted match in place of the fixture's and
 * compares state hashes.
 */
#include "match/TransportCommands.h"

#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "orders/Transports.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint16_t kBunker = 125;
constexpr uint8_t kCmdUnloadAll = 0x28;

// A bunker of player 0 with two of its fighters beside it, and a fighter of
// player 1 far away.
class TransportCommandsTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kBunker, 0, 400, 400},
                          {kWalker, 0, 400, 560},
                          {kWalker, 0, 440, 560},
                          {kWalker, 1, 1400, 1400}}));
    }
    static uint16_t Id(uint32_t placement) { return match->PlacedId(placement); }
    static CUnit* Bunker() { return Unit(0); }
    static bool Carried(uint32_t placement) { return Unit(placement)->statusFlags & kUnitCarried; }

    // Player 0 sends both fighters into the bunker and waits until they are in.
    static void Board() {
        Send(0, SelectBytes({Id(1), Id(2)}));
        Send(0, RightClickBytes(400, 400, Id(0)));
        // Gives up silently after 600 frames, so a test that depends on the load has to assert
        // Carried itself.
        for (uint32_t frame = 0; frame < 600 && !(Carried(1) && Carried(2)); ++frame)
            Run(1);
    }
};

TEST_F(TransportCommandsTest, MatchStartInstallsTheUnloadExecutors) {
    EXPECT_EQ(GetCommandExecutor(kCmdUnloadAll), ExecUnloadAll);
    EXPECT_EQ(GetCommandExecutor(kCmdUnload), ExecUnload);
}

TEST_F(TransportCommandsTest, ARightClickOnTheBunkerPutsTheFightersInside) {
    ASSERT_NE(Bunker(), nullptr);
    ASSERT_EQ(Bunker()->unitType, kBunker);
    Send(0, SelectBytes({Id(1), Id(2)}));
    Send(0, RightClickBytes(400, 400, Id(0)));
    // Read right after the click, while the fighter still has to walk. Board then sends the same
    // commands again and waits for both.
    EXPECT_EQ(Unit(1)->orderId, kOrderEnterTransport) << "the right-click on an own bunker boards it";
    Board();
    ASSERT_TRUE(Carried(1));
    ASSERT_TRUE(Carried(2));
    EXPECT_EQ(UsedTransportSpace(Bunker()), 2u);
    EXPECT_TRUE(SpriteFlags(Unit(1)->sprite) & kSpriteHidden);
    EXPECT_EQ(Unit(1)->linkedUnit, Bunker());
}

TEST_F(TransportCommandsTest, OnlyTheOwnerUnloads) {
    Board();
    ASSERT_TRUE(Carried(1) && Carried(2));
    // Player 1 looks at the bunker and sends both unload commands.
    Send(1, SelectBytes({Id(0)}));
    Send(1, {kCmdUnloadAll, 0});
    // The id travels low byte first, so the bytes 0xFF, 0x07 further down stand for id 0x07FF =
    // 2047.
    Send(1, {kCmdUnload, uint8_t(Id(1)), uint8_t(Id(1) >> 8)});
    Run(20);
    EXPECT_TRUE(Carried(1));
    EXPECT_TRUE(Carried(2));
    // An id past the pool or of a unit not carried does nothing either.
    Send(0, {kCmdUnload, 0xFF, 0x07});
    Send(0, {kCmdUnload, uint8_t(Id(3)), uint8_t(Id(3) >> 8)});

    // Player 0 has not selected the bunker at this point: this command finds the fighter by its
    // id. It takes effect at once, with no frames run before the check, whereas unloading
    // everything needs the bunker selected and gets 20 frames.
    Send(0, {kCmdUnload, uint8_t(Id(1)), uint8_t(Id(1) >> 8)});
    EXPECT_FALSE(Carried(1));
    EXPECT_TRUE(Carried(2));
    Send(0, SelectBytes({Id(0)}));
    Send(0, {kCmdUnloadAll, 0});
    Run(20);
    EXPECT_FALSE(Carried(2));
    EXPECT_FALSE(HasLoadedUnits(Bunker()));
    EXPECT_FALSE(SpriteFlags(Unit(2)->sprite) & kSpriteHidden);
}

// Boarding and a later unload, scripted as commands, give the same hash in
// every frame of two runs.
TEST_F(TransportCommandsTest, TwoRunsOfBoardingAndUnloadingHashAlike) {
    harness::Scenario s =
        OpenGround({{kBunker, 0, 400, 400}, {kWalker, 0, 400, 560}, {kWalker, 0, 440, 560}});
    harness::ScriptedCommand select;
    select.frame = 1;
    select.kind = harness::CommandKind::Select;
    select.units = {1, 2};
    harness::ScriptedCommand click;
    click.frame = 1;
    click.kind = harness::CommandKind::RightClick;
    click.target = 0;
    // The copy keeps the Select kind; only the frame and the units change.
    harness::ScriptedCommand selectBunker = select;
    selectBunker.frame = 300;
    selectBunker.units = {0};
    harness::ScriptedCommand unload;
    unload.frame = 300;
    unload.bytes = {kCmdUnloadAll, 0};
    // The bunker's selection is listed ahead of the unload of the same frame, because the unload
    // names no unit itself.
    s.commands = {select, click, selectBunker, unload};
    auto hashes = [&] {
        Start(s);
        std::vector<uint64_t> out;
        bool boarded = false;
        for (uint32_t i = 0; i < 400; ++i) {
            match->RunFrame();
            // Has to be remembered along the way: after the unload at frame 300 both fighters are
            // outside again when the loop ends.
            boarded = boarded || (Carried(1) && Carried(2));
            out.push_back(harness::HashMatchState());
        }
        EXPECT_TRUE(boarded);
        EXPECT_FALSE(Carried(1) || Carried(2)) << "the unload brought both out again";
        return out;
    };
    // Each call starts the match anew, and comparing the vectors compares all 400 frames, not just
    // the final state.
    EXPECT_EQ(hashes(), hashes());
}

} // namespace
