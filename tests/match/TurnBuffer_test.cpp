/*
 * Checks which bytes the Queue functions leave in TurnBuffer and what the loopback delivers once a
 * turn is sent. SetUp starts a session; a test then queues commands and reads the pending bytes
 * through Buffer() or, after SendTurn, the delivered turn through NextTurn(). TurnBuffer,
 * TurnBufferLength and LastSentSelection are globals, and some tests write them directly to set a
 * starting point. Match mode decides whether a turn opens with a sync command and what happens to
 * a command that does not fit.
 */
#include "MatchFixture.h"

namespace {

using matchtest::Bytes;

class TurnBufferTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        StartSession();
        // The hook below writes this static, which outlives a single test, so it goes back to 255,
        // a value these tests do not use as a group.
        centred = 255;
        {
            MatchHooks hooks = MatchHooksInUse();
            hooks.centerViewOnGroup = [](uint8_t group) { centred = group; };
            SetMatchHooks(hooks);
        }
    }
    Bytes Buffer() const { return Bytes(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength); }
    // The turn the loopback hands back next (the local player is player 0).
    static Bytes NextTurn() {
        // One entry per player slot. Entry 0 is copied out, so the result does not depend on the
        // provider's memory. A failed receive gives an empty result, which differs from the one
        // byte of an idle turn.
        std::array<const uint8_t*, 8> data{};
        std::array<uint32_t, 8> sizes{}, status{};
        if (!KNetReceiveTurns(0, 8, data.data(), sizes.data(), status.data()))
            return {};
        return Bytes(data[0], data[0] + sizes[0]);
    }
    static uint8_t centred;
};
uint8_t TurnBufferTest::centred = 255;

TEST_F(TurnBufferTest, TheTurnSizeStaysWithinTheBufferWhateverTheProviderOffers) {
    struct Case {
        uint32_t offered, used;
    };
    // The offer is clamped: 4096 is cut to the capacity, 64 is raised to 128, and 300 lies in
    // between and is used unchanged.
    const Case kCases[] = {{4096, kTurnBufferCapacity}, {64, 128}, {300, 300}};
    for (const Case& c : kCases) {
        KNetLoopbackSettings settings;
        settings.maxMessageSize = c.offered;
        StartSession(settings);
        EXPECT_EQ(MaxTurnSize, c.used) << c.offered;
        KNetDestroy();
    }
}

TEST_F(TurnBufferTest, AnEmptyTurnIsTheSingleKeepAlive) {
    SendTurn();
    EXPECT_EQ(NextTurn(), Bytes{0x05});
    EXPECT_EQ(TurnBufferLength, 0u);
}

TEST_F(TurnBufferTest, EveryMatchTurnOpensWithOneSyncCommand) {
    // Switching the mode on writes the 7-byte sync command at once, so the pause command lands at
    // index 7 and the turn is 7 + 1 = 8 bytes long.
    SetMatchTurnMode(true);
    ASSERT_EQ(TurnBufferLength, 7u);
    EXPECT_EQ(TurnBuffer[0], 0x37);
    QueuePauseCommand();
    SendTurn();
    const Bytes turn = NextTurn();
    ASSERT_EQ(turn.size(), 8u);
    EXPECT_EQ(turn[0], 0x37);
    EXPECT_EQ(turn[7], 0x10);
    EXPECT_EQ(TurnBufferLength, 7u); // the next turn's sync command
    SetMatchTurnMode(false);
    EXPECT_EQ(InMatchTurns, 0u);
}

TEST_F(TurnBufferTest, ACommandThatDoesNotFitSendsTheBufferFirstInAMatch) {
    SetMatchTurnMode(true);
    TurnBufferLength = 500;
    const uint16_t units[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QueueSelectCommands(12, units); // 26 bytes
    EXPECT_EQ(NextTurn().size(), 500u);
    EXPECT_EQ(TurnBufferLength, 7u + 26u);
    EXPECT_EQ(TurnBuffer[7], 0x09);
}

TEST_F(TurnBufferTest, ACommandThatDoesNotFitIsDroppedInTheLobbyOrAFullPipeline) {
    TurnBufferLength = 500;
    const uint8_t command[26] = {0x09};
    QueueCommand(command, sizeof(command));
    EXPECT_EQ(TurnBufferLength, 500u); // lobby: dropped

    SetMatchTurnMode(true);
    TurnBufferLength = 500;
    // These turns bypass TurnBuffer and fill the pipeline, so the queue cannot make room by
    // sending. The new command is lost, while the 500 pending bytes stay.
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(KNetSendTurn("x", 1), 1u); // 16 - latency 1 = 15 in transit
    QueueCommand(command, sizeof(command));
    EXPECT_EQ(TurnBufferLength, 500u);
    uint32_t inTransit = 0;
    KNetGetTurnsInTransit(&inTransit);
    EXPECT_EQ(inTransit, 15u);
}

TEST_F(TurnBufferTest, SelectionsAreSentAsTheShorterCommand) {
    struct Case {
        const char* name;
        std::vector<uint16_t> before, after;
        Bytes expected;
    };
    // A full list (0x09), a removal (0x0B) and an addition (0x0A) each cost 2 + 2n bytes.
    // Replacing three of four units takes 8 + 8 = 16 bytes as changes but 2 + 4 * 2 = 10 as a
    // list, so the list wins. Swapping one of five takes 4 + 4 = 8 against 12, so the changes win,
    // removal first. The list names its units from last to first.
    const Case kCases[] = {
        {"one unit added", {1, 2, 3, 4}, {1, 2, 3, 4, 5}, {0x0A, 1, 5, 0}},
        {"one unit removed", {1, 2, 3, 4}, {1, 2, 3}, {0x0B, 1, 4, 0}},
        {"three of four replaced", {1, 2, 3, 4}, {1, 7, 8, 9}, {0x09, 4, 9, 0, 8, 0, 7, 0, 1, 0}},
        {"cleared", {1, 2}, {}, {0x09, 0}},
        {"the same again", {1, 2}, {1, 2}, {}},
        {"removed and added", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, {0x0B, 1, 5, 0, 0x0A, 1, 6, 0}},
    };
    for (const Case& c : kCases) {
        LastSentSelection.fill(0);
        std::copy(c.before.begin(), c.before.end(), LastSentSelection.begin());
        TurnBufferLength = 0;
        QueueSelectCommands(uint32_t(c.after.size()), c.after.data());
        EXPECT_EQ(Buffer(), c.expected) << c.name;
        // The slot after the selection must be zero, or a removed unit would still count as sent:
        // going from four units to three, slot 3 has to lose its 4.
        EXPECT_EQ(LastSentSelection[c.after.size() < 12 ? c.after.size() : 11] == 0, c.after.size() < 12)
            << c.name;
    }
}

TEST_F(TurnBufferTest, UnitsTheLocalPlayerCannotSeeAreNotAnnouncedAsAdded) {
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.isUnitVisibleToLocal = [](uint16_t unit) { return unit != 6; };
        SetMatchHooks(hooks);
    }
    // Units 6 and 7 are new, but the hook hides 6, so the addition names 7 alone.
    LastSentSelection = {1, 2, 3, 4, 5};
    const uint16_t units[] = {1, 2, 3, 4, 5, 6, 7};
    QueueSelectCommands(7, units);
    EXPECT_EQ(Buffer(), (Bytes{0x0A, 1, 7, 0}));
    EXPECT_EQ(LastSentSelection[5], 6); // still remembered as sent
}

TEST_F(TurnBufferTest, ASecondRecallWithinHalfASecondCentresTheView) {
    const uint16_t group[] = {4, 5};
    QueueHotkeyCommand(3, 1, group, 2);
    EXPECT_EQ(Buffer(), (Bytes{0x13, 1, 3}));
    EXPECT_EQ(LastSentSelection[1], 5);
    // 499 ms is inside the window and 500 ms is outside. Centring also clears LastHotkeyGroup, so
    // the recall after it counts as a first one again.
    Advance(499);
    QueueHotkeyCommand(3, 1, group, 2);
    EXPECT_EQ(centred, 3);
    EXPECT_EQ(LastHotkeyGroup, kNoHotkeyGroup);

    centred = 255;
    QueueHotkeyCommand(3, 1, group, 2);
    Advance(500);
    QueueHotkeyCommand(3, 1, group, 2);
    EXPECT_EQ(centred, 255);
    QueueHotkeyCommand(3, 0, group, 2); // a store forgets the recall
    EXPECT_EQ(LastHotkeyGroup, kNoHotkeyGroup);
}

TEST_F(TurnBufferTest, SendersPackTheirOperandsLittleEndian) {
    // The coordinates go out before the target: -2 becomes FE FF, 300 (0x012C) becomes 2C 01, and
    // then 0x0801 becomes 01 08.
    QueueRightClickCommand(0x0801, -2, 300, 228, 1);
    QueueTargetedOrderCommand(10, 0, 16, 32, 7, 0);
    QueueUnitButtonCommand(0x1234);
    QueueCheatCommand(0xA0B0C0D0);
    QueueGameSpeedCommand(6);
    EXPECT_EQ(Buffer(), (Bytes{0x14, 0xFE, 0xFF, 0x2C, 0x01, 0x01, 0x08, 0xE4, 0x00, 0x01,    //
                               0x15, 16,   0,    32,   0,    0,    0,    7,    0,    10,   0, //
                               0x29, 0x34, 0x12,                                              //
                               0x12, 0xD0, 0xC0, 0xB0, 0xA0,                                  //
                               0x0F, 6}));
}

TEST_F(TurnBufferTest, TheSaveCommandCarriesABoundedName) {
    // The name field has a fixed 28 bytes after a 5-byte head, so a long name is cut to 27
    // characters and a terminator.
    QueueSaveGameCommand("a name far longer than twenty-seven characters");
    ASSERT_EQ(TurnBufferLength, 5u + 28u);
    EXPECT_EQ(TurnBuffer[0], 0x06);
    EXPECT_EQ(TurnBuffer[5 + 27], 0);
    EXPECT_EQ(ValidateNetText(28, 28, false, reinterpret_cast<const char*>(&TurnBuffer[5]), false), 28u);

    TurnBufferLength = 0;
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.isLowestActivePlayer = [] { return false; };
        SetMatchHooks(hooks);
    }
    QueueSaveGameCommand("x");
    EXPECT_EQ(TurnBufferLength, 0u);
}

TEST_F(TurnBufferTest, PauseAndResumeAreQueuedOnlyWhenTheyChangeSomething) {
    static bool paused = false;
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.isGamePaused = [] { return paused; };
        SetMatchHooks(hooks);
    }
    QueueResumeCommand();
    QueuePauseCommand();
    paused = true;
    QueuePauseCommand();
    QueueResumeCommand();
    EXPECT_EQ(Buffer(), (Bytes{0x10, 0x11}));
}

TEST_F(TurnBufferTest, AUnitLeavingTheSelectionLeavesTheAnnouncedOne) {
    LastSentSelection = {1, 2, 3, 4};
    // The last unit fills the gap instead of the rest moving down, so the order changes: {1, 2, 3,
    // 4} becomes {1, 4, 3, 0}.
    ForgetSentSelectionUnit(2);
    EXPECT_EQ(LastSentSelection[0], 1);
    EXPECT_EQ(LastSentSelection[1], 4);
    EXPECT_EQ(LastSentSelection[2], 3);
    EXPECT_EQ(LastSentSelection[3], 0);
}

} // namespace
