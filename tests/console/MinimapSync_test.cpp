// The minimap's values in the sync record, on two machines of one match:
// each draws its own player's minimap and counts the dots it sees; the
// receiver's record, which folds every unit's visibility bits, checks the
// sender's count. It holds with and without shared vision, and a sender
// that counts one dot too many is caught.
#include "console/Minimap.h"
#include "match/Desync.h"
#include "match/TurnPipeline.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <array>
#include <vector>

namespace {

using matchtest::HarnessFixture;

constexpr uint8_t kReceiver = 0;
constexpr uint8_t kSender = 1;
constexpr uint8_t kSharer = 2;
constexpr uint32_t kSightFrames = 120; // the units' sight reaches their sprites' visibility

class MinimapSyncTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        // Each player's units far from the others'; a unit of player 3 stands
        // beside player 2's, seen by 2 alone (and by whoever 2 shares with).
        Start(OpenGround({{0, kReceiver, 300, 300},
                          {0, kReceiver, 340, 300},
                          {0, kSender, 1700, 1700},
                          {0, kSender, 1740, 1700},
                          {0, kSharer, 300, 1700},
                          {0, 3, 400, 1750}}));
        savedShared_ = SharedVisionMask;
        Run(kSightFrames);
        MultiplayerGame = true;
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
    }
    void TearDown() override {
        MultiplayerGame = false;
        SharedVisionMask = savedShared_;
        SetLocalView(0);
        FreeMinimapBuffers();
    }
    static void SetLocalView(uint8_t player) {
        LocalPlayerId = player;
        LocalVisionMask = 1u << player;
    }
    struct View {
        uint32_t dots = 0;
        std::vector<uint8_t> command;
    };
    // One machine's turn: its minimap drawn for its player, its values
    // copied into a fresh record, and the sync command it would send.
    static View MachineTurn(uint8_t player) {
        SetLocalView(player);
        DrawMinimapUnits();
        uint32_t xorBits = 0, dots = 0;
        MinimapSyncValues(xorBits, dots);
        ResetSync();
        CopyMinimapSyncValues(xorBits, dots);
        RecordSyncState();
        uint8_t command[kSyncCommandLength];
        BuildSyncCommand(command);
        return {dots, {command, command + kSyncCommandLength}};
    }
    // The receiver's machine takes its own turn, then checks the sender's command.
    static bool ReceiverAccepts(const std::vector<uint8_t>& command) {
        MachineTurn(kReceiver);
        ActivePlayerId = kSender;
        const bool ok = CheckSyncCommand(command.data());
        RestoreActiveIds();
        return ok;
    }
    std::array<uint32_t, kPlayerCount> savedShared_{};
};

TEST_F(MinimapSyncTest, TheReceiverReproducesTheSendersDotCountWithAndWithoutSharedVision) {
    const View alone = MachineTurn(kSender);
    EXPECT_EQ(alone.dots, 2u) << "the sender sees its own two units";
    EXPECT_TRUE(ReceiverAccepts(alone.command));

    SharedVisionMask[kSharer] |= 1u << kSender;
    Run(kSightFrames);
    const View shared = MachineTurn(kSender);
    EXPECT_EQ(shared.dots, 4u) << "its own two, the sharer's unit and the unit the sharer sees";
    EXPECT_TRUE(ReceiverAccepts(shared.command));

    // A sender that counts one unit more than its player sees.
    std::vector<uint8_t> cheating = shared.command;
    cheating[6] = uint8_t(cheating[6] + 1);
    EXPECT_FALSE(ReceiverAccepts(cheating));
}

// Each machine's parity byte holds every player's bit, so each sender's
// count checks on every receiver.
TEST_F(MinimapSyncTest, EveryPlayersCountChecksOnEveryMachine) {
    SharedVisionMask[kSharer] |= 1u << kSender;
    Run(kSightFrames);
    for (uint8_t sender : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        const View view = MachineTurn(sender);
        EXPECT_GT(view.dots, 0u) << int(sender);
        for (uint8_t receiver : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
            MachineTurn(receiver);
            ActivePlayerId = sender;
            EXPECT_TRUE(CheckSyncCommand(view.command.data())) << int(sender) << " to " << int(receiver);
            RestoreActiveIds();
        }
    }
}

} // namespace
