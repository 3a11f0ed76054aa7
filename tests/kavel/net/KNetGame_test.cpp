/*
 * Runs several network peers in one process and drives them through creating, listing, joining and
 * leaving games. A test adds peers by index, acts through helpers such as Create and Join, and
 * calls Use before talking to the library directly, since those calls act on the selected peer.
 * What one peer does reaches another with a delay, so such state is awaited with WaitFor. Raw
 * commands are sent where a test checks what a peer refuses.
 */
#include "NetGamePeers.h"
#include "kavel/net/KNetGame.h"

#include <functional>
#include <mutex>
#include <vector>

namespace {

using namespace nettest;

TEST_F(GamePeers, CreatedGamesAreListedUnlessPrivateOrFull) {
    AddPeer();
    AddPeer();
    AddPeer();
    const size_t asker = AddPeer();
    // One game of each kind: open, with a password (private), and for a single player, which the
    // creator alone already fills. Only the first may reach the fourth peer's list.
    ASSERT_EQ(Create(0, "Open", "", 4), 1u);
    ASSERT_EQ(Create(1, "Locked", "secret", 4), 1u);
    ASSERT_EQ(Create(2, "Alone", "", 1), 1u);
    EXPECT_TRUE(Mode(1) & KNET_MODE_PRIVATE);
    EXPECT_TRUE(Mode(2) & KNET_MODE_FULL);
    EXPECT_TRUE(Mode(0) & KNET_MODE_ADVERTISED);
    const std::vector<Listed> games = List(asker);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Open");
    EXPECT_EQ(games[0].entry.gameType, 5u);
    EXPECT_EQ(games[0].entry.currentPlayers, 1u);
    EXPECT_EQ(games[0].entry.maxPlayers, 4u);
}

TEST_F(GamePeers, TheListCopySizesEveryEntryByItsOwnExtraData) {
    AddPeer();
    const size_t asker = AddPeer();
    Use(0);
    std::vector<uint8_t> status(1000);
    // The bytes after the first 12 follow a pattern that wraps at 256 (byte 40 is 280 - 256 = 24),
    // so a shifted or cut copy shows. The 3 at offset 4 returns as currentPlayers.
    for (size_t i = 12; i < status.size(); ++i)
        status[i] = uint8_t(i * 7);
    status[0] = 12;
    status[4] = 3;
    status[8] = 6;
    {
        host::LockGuard guard(KNetLock());
        // Advertises through the provider table itself, under the lock, to choose the extra data
        // freely.
        ASSERT_EQ(KNetBoundTable()->AdvertiseGame("Big", "", "", 0, 0, 1, 0, 0, status.data(),
                                                  uint32_t(status.size())),
                  1u);
    }
    Use(asker);
    KNetGameList list;
    {
        host::LockGuard guard(KNetLock());
        ASSERT_TRUE(KNetGetGameList(0, 0, nullptr, list));
    }
    ASSERT_EQ(list.records.size(), 1u);
    ASSERT_EQ(list.records[0].extraSize, 1000u);
    const uint8_t* extra = static_cast<const uint8_t*>(list.records[0].extra);
    EXPECT_EQ(std::vector<uint8_t>(extra, extra + 1000), status);
    EXPECT_EQ(List(asker)[0].entry.currentPlayers, 3u);
}

TEST_F(GamePeers, JoinByIdOrNameWithThePasswordInAnyCase) {
    AddPeer();
    AddPeer();
    AddPeer();
    WatchEvents();
    ASSERT_EQ(Create(0, "Dusk Keep", "OpenSesame", 4), 1u);
    uint32_t error = 0;
    EXPECT_EQ(Join(1, 0, "dusk keep", "opensesame", &error), 1u) << std::hex << error;
    uint32_t player = 99;
    Use(1);
    EXPECT_EQ(KNetGetLocalPlayerId(&player), 1u);
    EXPECT_EQ(player, 1u);
    EXPECT_EQ(EventsOf(1, 1, 1), 1u); // the joiner's own join, with the create data
    char name[24] = {};
    uint32_t copied = 0;
    EXPECT_EQ(KNetGetGameInfo(KNET_INFO_NAME, name, sizeof(name), &copied), 1u);
    EXPECT_STREQ(name, "Dusk Keep");
    // The password differs in its last letter alone, and the name still matches despite its case,
    // so the refusal comes from the password.
    EXPECT_EQ(Join(2, 0, "DUSK KEEP", "OpenSesamf", &error), 0u);
    EXPECT_EQ(error, KERR_NET_JOIN_REFUSED);
    Use(2);
    EXPECT_FALSE(KNetIsInGame());
    // The host hears of the joiner in its own time; asking for the name earlier could fail.
    ASSERT_TRUE(WaitFor(0, [] { return KNetFindPlayer(1) != nullptr; }));
    Use(0);
    char hostName[128] = {};
    EXPECT_EQ(KNetGetPlayerName(1, hostName, sizeof(hostName)), 1u);
    EXPECT_STREQ(hostName, "Player1");
}

TEST_F(GamePeers, AFullGameAndAnotherVersionAreRefused) {
    AddPeer();
    AddPeer();
    AddPeer();
    AddPeer(kVersion + 1);
    ASSERT_EQ(Create(0, "Pair", "", 2), 1u);
    const uint32_t id = GameIdOf(0, 1);
    uint32_t error = 0;
    // Tried while one of the two slots is still free, so the version is what gets refused, not a
    // full game.
    EXPECT_EQ(Join(3, id, nullptr, "", &error), 0u);
    EXPECT_EQ(error, KERR_NET_OTHER_PRODUCT);
    ASSERT_EQ(Join(1, id, nullptr, "", &error), 1u);
    EXPECT_TRUE(Mode(0) & KNET_MODE_FULL);
    EXPECT_EQ(Join(2, id, nullptr, "", &error), 0u);
    EXPECT_EQ(error, KERR_NET_JOIN_REFUSED);
}

TEST_F(GamePeers, AHostThatNeverAnswersTimesTheJoinOut) {
    AddPeer();
    AddPeer();
    ASSERT_EQ(Create(0, "Silent", "", 4), 1u);
    const uint32_t id = GameIdOf(0, 1);
    // The host's service stops: nothing it receives is answered.
    Use(0);
    KNetStopServiceThread();
    uint32_t error = 0;
    EXPECT_EQ(Join(1, id, nullptr, "", &error), 0u);
    EXPECT_EQ(error, KERR_NET_NO_ANSWER);
    Use(1);
    EXPECT_FALSE(KNetIsInGame());
}

TEST_F(GamePeers, ThreePeersLearnOfEachOtherAndTheHostHandsOver) {
    ThreeInAGame();
    EXPECT_TRUE(WaitFor(2, [] { return KNetFindPlayer(0) && KNetFindPlayer(0)->host && KNetFindPlayer(1); }));
    Settle(0);
    // Arguments are the observing peer, the event id and the player: the host saw event 2 once for
    // each joiner.
    EXPECT_EQ(EventsOf(0, 2, 1), 1u);
    EXPECT_EQ(EventsOf(0, 2, 2), 1u);
    Settle(1);
    EXPECT_EQ(EventsOf(1, 2, 2), 1u);
    // The host leaves: slot 1 is the lowest slot left and takes over.
    Use(0);
    EXPECT_EQ(KNetLeaveGame(3), 1u);
    // A player who left stays findable for a while with the leaving flag set; both survivors have
    // to see it before events are counted.
    ASSERT_TRUE(WaitFor(1, [] { return KNetFindPlayer(0)->flags & KNET_CONN_LEAVING; }));
    ASSERT_TRUE(WaitFor(2, [] { return KNetFindPlayer(0)->flags & KNET_CONN_LEAVING; }));
    Settle(1);
    Settle(2);
    EXPECT_EQ(EventsOf(1, 3, 0), 1u);
    EXPECT_EQ(EventsOf(2, 3, 0), 1u);
    // Both survivors must come to the same answer: peer 1 finds itself host, and peer 2 finds slot
    // 1 as host.
    EXPECT_TRUE(WaitFor(1, [] { return KNetGetLocalPlayer()->host != 0; }));
    EXPECT_TRUE(WaitFor(2, [] { return KNetFindPlayer(1) && KNetFindPlayer(1)->host; }));
    // The new host changes the mode; the other player follows it.
    Use(1);
    EXPECT_EQ(KNetSetGameMode(KNET_MODE_CLOSED, 0), 1u);
    EXPECT_TRUE(WaitFor(2, [] { return KNetState().game.mode == KNET_MODE_CLOSED; }));
    Use(2);
    EXPECT_EQ(KNetSetGameMode(0, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_HOST_ONLY);
}

TEST_F(GamePeers, AJoinerTakesTheLowestFreeSlotAndDropsReachEveryone) {
    ThreeInAGame();
    Use(0);
    EXPECT_EQ(KNetDropPlayer(1, 9), 1u);
    Settle(0);
    ASSERT_TRUE(
        WaitFor(2, [] { return KNetFindPlayer(1) && (KNetFindPlayer(1)->flags & KNET_CONN_LEAVING); }));
    Settle(2);
    EXPECT_EQ(EventsOf(0, 3, 1), 1u);
    EXPECT_EQ(EventsOf(2, 3, 1), 1u);
    {
        // Handlers of several peers share this record, hence the mutex. Each event 3, whoever saw
        // it, must carry the drop reason 9 as one word.
        std::lock_guard guard(EventMutex());
        for (const SeenEvent& seen : Seen()) {
            if (seen.eventId == 3) {
                EXPECT_EQ(seen.data, Word(9));
            }
        }
    }
    // Slots 0 and 2 are taken: a newcomer gets slot 1.
    const size_t late = AddPeer();
    WatchEvents();
    EXPECT_EQ(Join(late, GameIdOf(0, late), nullptr, ""), 1u);
    EXPECT_TRUE(WaitFor(late, [] { return KNetLocalSlot() == 1; }));
}

TEST_F(GamePeers, HostCommandsFromAnyoneElseAreRefused) {
    ThreeInAGame();
    // Both need a record of each other first; without it the commands might be dropped for that
    // reason and the test would prove nothing.
    ASSERT_TRUE(WaitFor(1, [] { return KNetFindPlayer(2) != nullptr; }));
    ASSERT_TRUE(WaitFor(2, [] { return KNetFindPlayer(1) != nullptr; }));
    // Player 2 claims to be host, sets the mode, the game data and hands out
    // records; player 1 takes none of it.
    SendCommand(2, 1, 13, Word(2));
    SendCommand(2, 1, 14, Word(KNET_MODE_CLOSED));
    SendCommand(2, 1, 15, Word(1234));
    SendCommand(2, 1, 9, {7, 7});
    std::vector<uint8_t> info = Word(3);
    for (uint32_t word : {4u, 0u, 0u, 0u})
        for (uint8_t b : Word(word))
            info.push_back(b);
    info.insert(info.end(), {'x', 0, 0, 0});
    SendCommand(2, 1, 8, info);
    // A slot out of range, from the host itself.
    SendCommand(0, 1, 12, [] {
        std::vector<uint8_t> drop = Word(200);
        for (uint32_t word : {0u, 1u})
            for (uint8_t b : Word(word))
                drop.push_back(b);
        return drop;
    }());
    // Then a mode change from the real host, which must arrive after them.
    SendCommand(0, 1, 14, Word(0x40));
    ASSERT_TRUE(WaitFor(1, [] { return KNetState().game.mode == 0x40; }));
    Use(1);
    host::LockGuard guard(KNetLock());
    // The claim to be host would show in the first three checks, the forged game data 1234 in the
    // fourth.
    EXPECT_TRUE(KNetFindPlayer(0)->host);
    EXPECT_FALSE(KNetFindPlayer(2)->host);
    EXPECT_FALSE(KNetGetLocalPlayer()->host);
    EXPECT_EQ(KNetState().game.gameData, 0u);
    EXPECT_EQ(KNetLocalSlot(), 1u);
    EXPECT_EQ(KNetState().game.maxPlayers, 4u);
}

TEST_F(GamePeers, JoinRequestsWithTextsRunningPastThePayloadAreRefused) {
    AddPeer();
    AddPeer();
    ASSERT_EQ(Create(0, "Strict", "", 4), 1u);
    KNetAddress hostAddress;
    Use(0);
    ASSERT_TRUE(KNetHubLocalAddress(hostAddress));
    Use(1);
    {
        host::LockGuard guard(KNetLock());
        // Connects by hand instead of through Join, so that a malformed join request can follow.
        KNetSetJoinHost(&hostAddress);
        ASSERT_NE(KNetConnect(hostAddress), nullptr);
    }
    ASSERT_TRUE(WaitFor(0, [] { return !KNetConnections().empty(); }));
    // Bit n of commandsSeen stands for command n; bit 2 is awaited before the request goes out.
    ASSERT_TRUE(WaitFor(1, [&] { return (KNetState().commandsSeen & (1u << 2)) != 0; }));
    Use(1);
    {
        host::LockGuard guard(KNetLock());
        // Cleared so that bit 10 below comes from the answer to this request.
        KNetState().commandsSeen = 0;
        // The first text ends in a zero byte; the second runs to the end of the nine bytes without
        // one.
        const uint8_t unterminated[] = {'n', 'a', 'm', 'e', 0, 'd', 'e', 's', 'c'};
        KNetSendPacket(KNetFindConnection(hostAddress), KNET_CLASS_CONTROL, 7, unterminated,
                       sizeof(unterminated));
    }
    EXPECT_TRUE(WaitFor(1, [] { return (KNetState().commandsSeen & (1u << 10)) != 0; }));
    Use(0);
    uint32_t count = 0;
    uint32_t lowest = 0;
    ASSERT_EQ(KNetGetPlayerIdRange(&lowest, nullptr, &count), 1u);
    EXPECT_EQ(count, 1u);
}

} // namespace

namespace {

using namespace nettest;

// The sleeps of the calling thread while `run` runs (other threads' sleeps
// are not counted).
std::vector<uint32_t> SleepsDuring(const std::function<void()>& run) {
    // Statics, because the hook is a lambda without captures. They are shared by each call, so
    // calls must not be nested.
    static std::mutex mutex;
    static std::vector<uint32_t> sleeps;
    static uint32_t thread = 0;
    {
        std::lock_guard guard(mutex);
        sleeps.clear();
        // Set before the hook goes in, so the hook knows which thread to count from its first
        // call.
        thread = host::CurrentThreadId();
    }
    host::SetSleepHook([](uint32_t ms) {
        std::lock_guard guard(mutex);
        if (host::CurrentThreadId() == thread)
            sleeps.push_back(ms);
    });
    run();
    // Removed first; the lock is still taken for the copy, as another thread may be inside the
    // hook.
    host::SetSleepHook(nullptr);
    std::lock_guard guard(mutex);
    return sleeps;
}

TEST_F(GamePeers, LeavingAGamePausesALinkLatencySoThatTheProviderCanSendTheLeave) {
    AddPeer();
    AddPeer();
    ASSERT_EQ(Create(0, "Short", "", 2), 1u);
    ASSERT_EQ(Join(1, GameIdOf(0, 1), nullptr, ""), 1u);
    Use(1);
    const uint32_t latency = KNetCurrentTiming().linkLatency;
    // The list must hold exactly one sleep, as long as the link latency.
    EXPECT_EQ(SleepsDuring([] { KNetLeaveGame(KNET_LEAVE_NEW_GAME); }), std::vector<uint32_t>{latency});
    // Outside a game there is nothing to send and no pause.
    EXPECT_TRUE(SleepsDuring([] { KNetLeaveGame(KNET_LEAVE_NEW_GAME); }).empty());
}

} // namespace
