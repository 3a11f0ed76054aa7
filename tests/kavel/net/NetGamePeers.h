// Peers of one test process in network games over the loopback hub: each
// has its own context and service thread on the real clock; the fixture
// creates, lists and joins games and records the game events each peer sees.
#pragma once
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

constexpr uint32_t kProduct = 0x4B4F5256;
constexpr uint32_t kVersion = 7;

struct SeenEvent {
    KNetContext* context;
    uint32_t eventId;
    uint32_t player;
    std::vector<uint8_t> data;
};

inline std::mutex& EventMutex() {
    static std::mutex mutex;
    return mutex;
}
inline std::vector<SeenEvent>& Seen() {
    static std::vector<SeenEvent> seen;
    return seen;
}

inline void RecordEvent(void* event) {
    const KNETEVENT& e = *static_cast<const KNETEVENT*>(event);
    const uint8_t* bytes = static_cast<const uint8_t*>(e.data);
    std::lock_guard guard(EventMutex());
    Seen().push_back({KNetCurrentContext(), e.eventId, e.player,
                      bytes ? std::vector<uint8_t>(bytes, bytes + e.size) : std::vector<uint8_t>{}});
}

// Peers of this process over the loopback hub, each with its own context
// and service thread on the real clock.
class GamePeers : public ::testing::Test {
  protected:
    void SetUp() override {
        Seen().clear();
        KNetHubConfigure({});
    }
    void TearDown() override {
        for (auto& peer : peers)
            peer.reset();
        KNetSelectContext(nullptr);
        KNetHubConfigure({});
    }

    size_t AddPeer(uint32_t version = kVersion) {
        peers.push_back(KNetCreateContext());
        Use(peers.size() - 1);
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        program.productCode = kProduct;
        program.versionNumber = version;
        EXPECT_EQ(KNetInitializeProvider(providerId, &program, nullptr, nullptr, nullptr), 1u);
        return peers.size() - 1;
    }
    // Game event handlers, once every peer is bound (binding clears them).
    void WatchEvents() {
        for (uint32_t id = 1; id <= 3; ++id)
            KNetRegisterEventHandler(id, RecordEvent);
    }
    void Use(size_t index) { KNetSelectContext(peers[index].get()); }

    uint32_t Create(size_t at, const char* name, const char* password, uint32_t maxPlayers) {
        Use(at);
        uint32_t id = 0;
        const uint8_t createData[3] = {1, 2, 3};
        return KNetCreateGame(name, password, "a test game", 5, createData, sizeof(createData), maxPlayers,
                              "Host", "", &id);
    }
    uint32_t Join(size_t at, uint32_t gameId, const char* name, const char* password,
                  uint32_t* error = nullptr) {
        Use(at);
        uint32_t id = 0;
        const std::string player = "Player" + std::to_string(at);
        const uint32_t result = KNetJoinGame(gameId, name, password, player.c_str(), "", &id);
        if (error)
            *error = result ? 0 : KErrGetLastError();
        return result;
    }
    // The entries with their names copied (the callback's texts live only
    // while it runs).
    struct Listed {
        GAMEENTRY entry;
        std::string name;
    };
    std::vector<Listed> List(size_t at) {
        Use(at);
        static std::vector<Listed>* out = nullptr;
        std::vector<Listed> entries;
        out = &entries;
        EXPECT_EQ(KNetEnumGamesEx(
                      0, 0,
                      [](const GAMEENTRY* entry) -> uint32_t {
                          out->push_back({*entry, entry->name});
                          return 1;
                      },
                      nullptr),
                  1u);
        return entries;
    }
    uint32_t GameIdOf(size_t host, size_t asker) {
        for (const Listed& listed : List(asker)) {
            (void)host;
            return listed.entry.id;
        }
        return 0;
    }
    bool WaitFor(size_t at, const std::function<bool()>& condition) {
        Use(at);
        for (int tries = 0; tries < 500; ++tries) {
            {
                host::LockGuard guard(KNetLock());
                if (condition())
                    return true;
            }
            host::Sleep(10);
        }
        return false;
    }
    uint32_t Mode(size_t at) {
        Use(at);
        uint32_t mode = 0, copied = 0;
        KNetGetGameInfo(KNET_INFO_MODE, &mode, sizeof(mode), &copied);
        return mode;
    }
    CONNREC* PlayerAt(size_t at, uint8_t slot) {
        Use(at);
        host::LockGuard guard(KNetLock());
        return KNetFindPlayer(slot);
    }
    // Takes one message at the peer (running its leave processing), if any.
    void Settle(size_t at) {
        Use(at);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        KNetReceiveMessage(nullptr, &data, &size);
    }
    uint32_t EventsOf(size_t at, uint32_t eventId, uint32_t player) {
        std::lock_guard guard(EventMutex());
        uint32_t count = 0;
        for (const SeenEvent& seen : Seen())
            if (seen.context == peers[at].get() && seen.eventId == eventId && seen.player == player)
                ++count;
        return count;
    }
    // Sends a control command as the peer's layer would, in order, to `to`.
    void SendCommand(size_t from, size_t to, uint8_t command, const std::vector<uint8_t>& payload) {
        KNetAddress address;
        Use(to);
        ASSERT_TRUE(KNetHubLocalAddress(address));
        Use(from);
        host::LockGuard guard(KNetLock());
        CONNREC* connection = KNetFindConnection(address);
        ASSERT_NE(connection, nullptr);
        KNetSendPacket(connection, KNET_CLASS_CONTROL, command, payload.data(), uint32_t(payload.size()));
    }
    // Three peers in one game: 0 hosts, 1 and 2 joined.
    void ThreeInAGame() {
        for (int i = 0; i < 3; ++i)
            AddPeer();
        WatchEvents();
        ASSERT_EQ(Create(0, "Three", "", 4), 1u);
        const uint32_t id = GameIdOf(0, 1);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(Join(1, id, nullptr, ""), 1u);
        ASSERT_EQ(Join(2, id, nullptr, ""), 1u);
        ASSERT_TRUE(WaitFor(1, [] { return KNetFindPlayer(2) != nullptr; }));
    }

    std::vector<KNetContextHandle> peers;
    uint32_t providerId = KNET_HUB_ID; // what AddPeer binds
};

inline std::vector<uint8_t> Word(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

} // namespace nettest
