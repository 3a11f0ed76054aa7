// What the console answers for the rest of the game in a headless match of
// the install: a right click's feedback asks the console's selection and
// shows its reasons in the status line.
#include "console/ConsoleFrame.h"

#include "ingame/Selection.h"
#include "orders/RightClick.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <vector>

namespace {

using matchtest::HarnessFixture;

constexpr uint16_t kFighter = 37; // a fighting unit with a ground weapon
constexpr uint16_t kWorker = 7;

class ConsoleRightClickTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kFighter, 0, 300, 300}, {kWorker, 0, 400, 300}, {kWorker, 1, 600, 300}}));
        savedRightClick_ = RightClickHooksInUse();
        InstallConsoleCalls();
    }
    void TearDown() override {
        SetRightClickHooks(savedRightClick_);
        CurrentSelection = {};
        ConsoleSelection = {};
        ConsoleSelectionCount = 0;
        ConsoleUnit = nullptr;
    }
    static void Select(CUnit* unit) {
        CurrentSelection = {};
        CurrentSelection[0] = unit;
        SyncConsoleSelection();
    }
    RightClickHooks savedRightClick_;
};

// Before the console and combat answered the right click's questions, every
// click on a unit was refused with the "cannot attack" text and sound and
// no unit ever acknowledged.
TEST_F(ConsoleRightClickTest, AFighterAcknowledgesAClickOnAnEnemyAndOnAFriend) {
    CUnit* fighter = Unit(0);
    CUnit* friendly = Unit(1);
    CUnit* enemy = Unit(2);
    ASSERT_TRUE(fighter && friendly && enemy);
    Select(fighter);
    ASSERT_EQ(ConsoleUnit, fighter);
    EXPECT_TRUE(RightClickFeedback(enemy));
    EXPECT_TRUE(RightClickFeedback(friendly));
    EXPECT_TRUE(RightClickFeedback(nullptr));
}

} // namespace
