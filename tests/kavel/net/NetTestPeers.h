// Network peers of one test process over the loopback hub, on the test
// clock: every peer has its own network context, bound to the hub without a
// service thread; the test runs the service passes and moves the clock.
// "Raw" peers are bound but never serviced: the test reads the packets that
// reach them and sends packets in their name, byte for byte.
#pragma once
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetPacket.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nettest {

// The test clock; the hub's thread reads it too.
inline std::atomic<uint32_t>& Clock() {
    static std::atomic<uint32_t> now{0};
    return now;
}

// A packet as it travels, for building and reading them in tests.
struct Wire {
    PACKETHEADER header;
    std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> BuildWire(PACKETHEADER header, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> packet(KNET_HEADER_SIZE + payload.size());
    header.length = uint16_t(packet.size());
    KNetWriteHeader(packet.data(), header);
    std::copy(payload.begin(), payload.end(), packet.begin() + KNET_HEADER_SIZE);
    KNetSealPacket(packet.data());
    return packet;
}

inline PACKETHEADER Header(uint8_t cls, uint16_t sequence, uint8_t slot, uint8_t flags = 0, uint16_t ack = 0,
                           uint8_t command = 0) {
    PACKETHEADER header;
    header.cls = cls;
    header.sequence = sequence;
    header.senderSlot = slot;
    header.flags = flags;
    header.ack = ack;
    header.command = command;
    return header;
}

struct Peer {
    KNetContextHandle context;
    KNetAddress address;
    bool raw = false;
};

class HubPeers : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock() = 100000;
        host::SetTickSource([] { return Clock().load(); });
    }
    void TearDown() override {
        for (Peer& peer : peers)
            peer.context.reset();
        KNetSelectContext(nullptr);
        KNetHubConfigure({});
        host::SetTickSource(nullptr);
    }

    // Makes a peer bound to the hub as it is configured now.
    size_t AddPeer(bool raw = false) {
        Peer peer;
        peer.context = KNetCreateContext();
        peer.raw = raw;
        KNetSelectContext(peer.context.get());
        KNetSetManualService(true);
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        EXPECT_EQ(KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr), 1u);
        EXPECT_TRUE(KNetHubLocalAddress(peer.address));
        peers.push_back(std::move(peer));
        return peers.size() - 1;
    }

    void Use(size_t index) { KNetSelectContext(peers[index].context.get()); }

    // Gives every peer its slot (its index) and a connection holding the slot
    // of every other peer.
    void Seat() {
        for (size_t i = 0; i < peers.size(); ++i) {
            Use(i);
            host::LockGuard guard(KNetLock());
            KNetSetLocalSlot(uint8_t(i));
            for (size_t j = 0; j < peers.size(); ++j)
                if (j != i)
                    KNetAssignSlot(KNetFindOrCreateConnection(peers[j].address), uint8_t(j));
        }
    }

    CONNREC* ConnectionTo(size_t from, size_t to) {
        Use(from);
        return KNetFindConnection(peers[to].address);
    }

    // One service pass of every peer that is not raw.
    void Pump() {
        for (size_t i = 0; i < peers.size(); ++i) {
            if (peers[i].raw)
                continue;
            Use(i);
            host::LockGuard guard(KNetLock());
            KNetServiceOnce(true);
        }
    }

    // Moves the clock on in steps of a millisecond, serving every peer.
    void Run(uint32_t milliseconds) {
        for (uint32_t step = 0; step < milliseconds; ++step) {
            ++Clock();
            Pump();
        }
    }

    // The packets that reached a raw peer, taken and read.
    std::vector<Wire> Drain(size_t index) {
        Use(index);
        host::LockGuard guard(KNetLock());
        std::vector<Wire> taken;
        const PROVIDERTABLE* table = KNetBoundTable();
        const uint8_t* address = nullptr;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        while (table->ReceivePacket(&address, &data, &size)) {
            Wire wire{KNetReadHeader(data), std::vector<uint8_t>(data + KNET_HEADER_SIZE, data + size)};
            taken.push_back(wire);
            table->FreePacket(address, data, size);
        }
        return taken;
    }

    // Sends bytes to a peer as if `from` had sent them.
    void Inject(const KNetAddress& from, size_t to, const std::vector<uint8_t>& packet) {
        ASSERT_TRUE(KNetHubInject(from, peers[to].address, packet.data(), uint32_t(packet.size())));
    }

    static std::vector<uint16_t> Sequences(const KNetQueue& queue) {
        std::vector<uint16_t> out;
        for (const auto& message : queue)
            out.push_back(KNetReadHeader(message->packet).sequence);
        return out;
    }

    // Takes every in-order packet of a class from a connection.
    std::vector<std::string> TakeAll(size_t at, CONNREC* connection, uint8_t cls) {
        Use(at);
        host::LockGuard guard(KNetLock());
        std::vector<std::string> out;
        while (std::unique_ptr<MESSAGE> message = KNetTakePacket(connection, cls)) {
            out.emplace_back(reinterpret_cast<const char*>(message->packet + KNET_HEADER_SIZE),
                             message->size - KNET_HEADER_SIZE);
            KNetFreeMessage(std::move(message));
        }
        return out;
    }

    std::vector<Peer> peers;
};

} // namespace nettest
