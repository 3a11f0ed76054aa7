/*
 * Tests the loopback provider, which plays a game inside one process: turns sent by the local
 * player come back through KNetReceiveTurns once each present player has one. Tests start it, send
 * or queue turns and look at the received data, sizes and status per slot. Time is a fake clock
 * that starts at 5000 and moves when a test adds to it, so latency can be checked to the
 * millisecond.
 */
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetLoopback.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

uint32_t& Clock() {
    static uint32_t now = 0;
    return now;
}

class Loopback : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock() = 5000;
        host::SetTickSource([] { return Clock(); });
    }
    void TearDown() override {
        // The provider goes down while the fake clock is still in place; the tick source is taken
        // away after it.
        KNetDestroy();
        host::SetTickSource(nullptr);
    }

    // Receives players 0..7; true when a complete turn was handed out.
    bool Receive() {
        // Cleared so that a failed call cannot leave TurnOf reading a pointer from an earlier
        // turn.
        data.fill(nullptr);
        return KNetReceiveTurns(0, KNET_MAX_PLAYERS, data.data(), sizes.data(), status.data()) == 1;
    }
    std::string TurnOf(uint32_t player) const {
        return data[player] ? std::string(reinterpret_cast<const char*>(data[player]), sizes[player]) : "";
    }
    static uint32_t InTransit() {
        // An unlikely start value, so a call that writes nothing does not pass for zero.
        uint32_t count = 0xFFFF;
        EXPECT_EQ(KNetGetTurnsInTransit(&count), 1u);
        return count;
    }

    std::array<const uint8_t*, KNET_MAX_PLAYERS> data{};
    std::array<uint32_t, KNET_MAX_PLAYERS> sizes{};
    std::array<uint32_t, KNET_MAX_PLAYERS> status{};
};

TEST_F(Loopback, WithoutAGameTheTurnCallsFail) {
    KNetDestroy();
    const uint8_t turn = 0x05;
    EXPECT_EQ(KNetSendTurn(&turn, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    NETCAPS caps{};
    caps.size = 36;
    // The structure is big enough but no provider is bound: the caller's size stays and
    // turnsPerSecond remains zero. At 35 bytes the size is refused first, before the missing
    // provider matters.
    EXPECT_EQ(KNetGetProviderCaps(&caps), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    EXPECT_EQ(caps.size, 36u);
    EXPECT_EQ(caps.turnsPerSecond, 0u);
    caps.size = 35;
    EXPECT_EQ(KNetGetProviderCaps(&caps), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));

    ASSERT_EQ(KNetLoopbackStart({}), 1u);
    EXPECT_EQ(KNetSendTurn(nullptr, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    EXPECT_EQ(KNetSendTurn(&turn, 0), 0u);
    // Leaving differs from shutting down: the provider stays bound, so the error is a different
    // one.
    KNetLeaveGame(1);
    EXPECT_EQ(KNetSendTurn(&turn, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NOT_IN_GAME));
}

TEST_F(Loopback, CapsCarryTheSettings) {
    KNetLoopbackSettings settings;
    settings.turnsInTransit = 3;
    settings.turnsPerSecond = 12;
    settings.maxMessageSize = 256;
    ASSERT_EQ(KNetLoopbackStart(settings), 1u);
    NETCAPS caps{};
    caps.size = 36;
    ASSERT_EQ(KNetGetProviderCaps(&caps), 1u);
    EXPECT_EQ(caps.turnsInTransit, 3u);
    EXPECT_EQ(caps.turnsPerSecond, 12u);
    EXPECT_EQ(caps.maxMessageSize, 256u);
    uint32_t local = 9;
    ASSERT_EQ(KNetGetLocalPlayerId(&local), 1u);
    EXPECT_EQ(local, 0u);
}

TEST_F(Loopback, TheLocalPlayersTurnsComeBackInOrder) {
    ASSERT_EQ(KNetLoopbackStart({}), 1u);
    EXPECT_FALSE(Receive());
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NOTHING_WAITING));
    // An empty receive still fills in status: the local player is present and active, but without
    // the arrived flag.
    EXPECT_EQ(status[0], KNET_TURN_PLAYER_PRESENT | KNET_TURN_PLAYER_ACTIVE);
    EXPECT_EQ(status[1], 0u);
    ASSERT_EQ(KNetSendTurn("one", 3), 1u);
    ASSERT_EQ(KNetSendTurn("two", 3), 1u);
    EXPECT_EQ(InTransit(), 2u);
    ASSERT_TRUE(Receive());
    EXPECT_EQ(TurnOf(0), "one");
    EXPECT_EQ(status[0], KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED | KNET_TURN_PLAYER_ACTIVE);
    EXPECT_EQ(InTransit(), 1u);
    ASSERT_TRUE(Receive());
    EXPECT_EQ(TurnOf(0), "two");
    EXPECT_EQ(KNetLoopbackTurnNumber(), 2u);
    EXPECT_FALSE(Receive());
}

TEST_F(Loopback, LatencyHoldsATurnBackUntilItIsOldEnough) {
    KNetLoopbackSettings settings;
    settings.latencyMs = 40;
    ASSERT_EQ(KNetLoopbackStart(settings), 1u);
    ASSERT_EQ(KNetSendTurn("a", 1), 1u);
    // Sent at 5000 with 40 ms latency: at 5039 the turn is held, at 5040 it is handed out, so the
    // exact age is enough.
    Clock() += 39;
    EXPECT_FALSE(Receive());
    Clock() += 1;
    EXPECT_TRUE(Receive());
    KNetLoopbackSetLatency(0);
    ASSERT_EQ(KNetSendTurn("b", 1), 1u);
    EXPECT_TRUE(Receive());
}

TEST_F(Loopback, HeldTurnsAreHandedOutOnRelease) {
    ASSERT_EQ(KNetLoopbackStart({}), 1u);
    ASSERT_EQ(KNetSendTurn("a", 1), 1u);
    KNetLoopbackHoldTurns(true);
    // Holding also applies to a turn sent before the hold; it stays queued and comes out on
    // release.
    EXPECT_FALSE(Receive());
    EXPECT_EQ(status[0] & KNET_TURN_ARRIVED, 0u);
    KNetLoopbackHoldTurns(false);
    EXPECT_TRUE(Receive());
    EXPECT_EQ(TurnOf(0), "a");
}

TEST_F(Loopback, ATurnNumberNeedsEveryPresentPlayer) {
    KNetLoopbackSettings settings;
    settings.localPlayer = 2;
    ASSERT_EQ(KNetLoopbackStart(settings), 1u);
    ASSERT_EQ(KNetLoopbackAddPlayer(5), 1u);
    EXPECT_EQ(KNetLoopbackAddPlayer(2), 0u); // the local player
    // Slots run from 0 to 7, so 8 is refused.
    EXPECT_EQ(KNetLoopbackAddPlayer(8), 0u);
    ASSERT_EQ(KNetSendTurn("L", 1), 1u);
    // Player 5 has sent nothing, so player 2's turn is held back too; status shows 5 as present,
    // without arrived or active.
    EXPECT_FALSE(Receive());
    EXPECT_EQ(status[5], KNET_TURN_PLAYER_PRESENT);
    ASSERT_EQ(KNetLoopbackQueueTurn(5, "R", 1), 1u);
    ASSERT_TRUE(Receive());
    EXPECT_EQ(TurnOf(2), "L");
    EXPECT_EQ(TurnOf(5), "R");

    // A remote player with an automatic turn keeps pace by itself.
    ASSERT_EQ(KNetLoopbackSetAutoTurn(5, "auto", 4), 1u);
    ASSERT_EQ(KNetSendTurn("L2", 2), 1u);
    ASSERT_TRUE(Receive());
    EXPECT_EQ(TurnOf(5), "auto");
    ASSERT_EQ(KNetLoopbackRemovePlayer(5), 1u);
    ASSERT_EQ(KNetSendTurn("L3", 2), 1u);
    // The removed player no longer holds a turn back.
    ASSERT_TRUE(Receive());
    EXPECT_EQ(status[5], 0u);
    EXPECT_EQ(KNetLoopbackQueueTurn(5, "R", 1), 0u); // gone
}

TEST_F(Loopback, ATurnLargerThanTheMessageSizeIsRefused) {
    KNetLoopbackSettings settings;
    settings.maxMessageSize = 4;
    ASSERT_EQ(KNetLoopbackStart(settings), 1u);
    EXPECT_EQ(KNetSendTurn("12345", 5), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    // The refused turn was not queued.
    EXPECT_EQ(InTransit(), 0u);
}

} // namespace
