// The capture game's notices in a match the match start set up: a flag
// captured on a beacon, taken by a worker or gone home is told as a text
// line naming the flag's player, or its team in a multiplayer team game,
// with the local race's notice sound; other game types tell nothing.
#include "match/ItemNotices.h"

#include "match/MatchSession.h"

#include "kavel/core/KHooks.h"
#include "objects/CFlingy.h"
#include "objects/SoundHooks.h"
#include "objects/UnitCreate.h"
#include "orders/Beacons.h"
#include "orders/HeldItems.h"
#include "orders/MoveTargets.h"
#include "scenario/Triggers.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace matchtest {
namespace {

constexpr uint16_t kOrvaniBeacon = 198;
constexpr uint16_t kOrvaniWorker = 7;
constexpr uint32_t kNoticeSoundFirst = 32;

std::vector<std::string> gLines;
std::vector<uint32_t> gSounds;

class ItemNoticesTest : public HarnessFixture {
  protected:
    // The notices' texts are the install's, loaded as the program loads them.
    static void SetUpTestSuite() {
        HarnessFixture::SetUpTestSuite();
        if (opened)
            LoadNetworkStrings();
    }
    static void TearDownTestSuite() {
        FreeNetworkStrings(0);
        HarnessFixture::TearDownTestSuite();
    }
    void SetUp() override {
        HarnessFixture::SetUp();
        gLines.clear();
        gSounds.clear();
    }
    // A match of the game template, players 0 and 1 named, MultiplayerGame
    // as asked, and player 0's beacon watching for flags at (1024, 1024).
    static CUnit* StartWithBeacon(const char* gameTemplate, bool multiplayer) {
        MultiplayerGame = false;
        harness::Scenario s = OpenGround({});
        s.gameTemplate = gameTemplate;
        s.startLocations = {{320, 320}, {1600, 1600}};
        Start(s);
        std::snprintf(PlayerSlots[1].name, sizeof PlayerSlots[1].name, "Nadia");
        PlayerSlots[1].force = 2;
        MultiplayerGame = multiplayer;
        CUnit* beacon = Make(kOrvaniBeacon, 0, 1024, 1024);
        ElapsedGameTime = kBeaconFlagDelaySeconds;
        Run(10);
        return beacon;
    }
    static CUnit* Make(uint16_t type, uint8_t owner, int16_t x, int16_t y) {
        CUnit* unit = CreateUnit(type, x, y, owner);
        if (unit) {
            InitNewUnitState(unit);
            AddUnitToGame(unit);
        }
        return unit;
    }
    void TearDown() override {
        MultiplayerGame = false;
        HarnessFixture::TearDown();
    }

    KScopedHooks<WindowHooks> lines_{SetShellWindowHooks, [] {
                                         WindowHooks hooks = ShellWindowHooksInUse();
                                         hooks.printTextLine = [](uint32_t, const char* text) {
                                             gLines.emplace_back(text);
                                         };
                                         return hooks;
                                     }()};
    KScopedHooks<SoundHooks> sounds_{SetSoundHooks, [] {
                                         SoundHooks hooks = SoundHooksInUse();
                                         hooks.localSoundAndText = [](uint8_t player, uint32_t text,
                                                                      uint32_t sound) {
                                             if (player == LocalPlayerId && text == 0)
                                                 gSounds.push_back(sound);
                                         };
                                         return hooks;
                                     }()};
};

struct CaptureCase {
    const char* gameTemplate;
    bool multiplayer;
    const char* line; // null: nothing is told
};

TEST_F(ItemNoticesTest, AFlagCapturedOnABeaconIsToldByNameByTeamOrNotAtAll) {
    const CaptureCase cases[] = {
        {"Capture The Flag(1)", false, "The flag of Nadia has been captured."},
        {"Capture The Flag(1)", true, "The flag of Team 2 has been captured."},
        {"Melee(1)", false, nullptr},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(std::string(c.gameTemplate) + (c.multiplayer ? " multiplayer" : ""));
        CUnit* beacon = StartWithBeacon(c.gameTemplate, c.multiplayer);
        ASSERT_NE(beacon, nullptr);
        ASSERT_EQ(beacon->orderId, kOrderScanForTouches);
        gLines.clear();
        gSounds.clear();
        // Player 1's flag left lying on player 0's beacon.
        CUnit* flag = Make(kFlagItemType, 1, int16_t(SpriteX(*beacon) + 20), int16_t(SpriteY(*beacon) - 20));
        ASSERT_NE(flag, nullptr);
        Run(20);
        EXPECT_EQ(flag->orderId, kOrderDie) << "the flag is captured whatever the game type";
        if (!c.line) {
            EXPECT_TRUE(gLines.empty());
            EXPECT_TRUE(gSounds.empty());
            continue;
        }
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0], c.line);
        ASSERT_EQ(gSounds.size(), 1u);
        EXPECT_EQ(gSounds[0], kNoticeSoundFirst + PlayerSlots[LocalPlayerId].race);
    }
}

TEST_F(ItemNoticesTest, AFlagTakenByAWorkerAndLeftToGoHomeIsToldBothTimes) {
    StartWithBeacon("Capture The Flag(1)", false);
    CUnit* flag = Make(kFlagItemType, 1, 700, 700);
    CUnit* worker = Make(kOrvaniWorker, 0, 760, 700);
    ASSERT_TRUE(flag && worker);
    gLines.clear();
    PickUpItem(worker, flag);
    ASSERT_EQ(HeldUnitOf(worker), flag);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "The flag of Nadia has been taken.");
    // Dropped where it stands, it waits and then goes home.
    ReleaseHeldUnit(worker);
    SetUnitPosition(1400, worker, 1400);
    ASSERT_EQ(flag->orderId, kOrderItemDropped);
    // Its order counts 337 of its runs, which come at the item's own pace.
    for (uint32_t frame = 0; frame < 40 * kItemDropWaitFrames && flag->orderId == kOrderItemDropped; ++frame)
        Run(1);
    EXPECT_EQ(flag->orderId, kOrderItemIdle);
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[1], "The flag of Nadia has returned to its beacon.");
}

} // namespace
} // namespace matchtest
