// Received packets of arbitrary bytes, from a player and from a stranger,
// through the network layer's checks, ordering and timers: nothing handed
// out may lie outside its packet, and the bounds on strangers and queued
// bytes must hold.
// FUZZ_SECONDS=20
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetPacket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<uint32_t> Now{5000}; // the hub's thread reads it too

struct Receiver {
    KNetContextHandle context = KNetCreateContext();
    KNetContextHandle peer = KNetCreateContext();
    KNetAddress peerAddress;
    Receiver() {
        host::SetTickSource([] { return Now.load(); });
        for (KNetContext* c : {peer.get(), context.get()}) {
            KNetSelectContext(c);
            KNetSetManualService(true);
            PROGRAMDATA program{};
            program.size = KNET_PROGRAMDATA_SIZE;
            KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr);
        }
        KNetSelectContext(peer.get());
        KNetHubLocalAddress(peerAddress);
    }
};

void TakeEverything(CONNREC* connection) {
    for (uint8_t cls = KNET_CLASS_MESSAGE; cls <= KNET_CLASS_DATAGRAM; ++cls)
        while (std::unique_ptr<MESSAGE> message = KNetTakePacket(connection, cls)) {
            if (message->size < KNET_HEADER_SIZE || KNetReadHeader(message->packet).length != message->size)
                std::abort();
            KNetFreeMessage(std::move(message));
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    static Receiver receiver;
    KNetSelectContext(receiver.context.get());
    KNetAddress self;
    KNetHubLocalAddress(self);
    KNetAddress stranger;
    stranger.bytes[0] = 0x5A;
    {
        host::LockGuard guard(KNetLock());
        KNetDestroyAllConnections();
        KNetSetLocalSlot(0);
        KNetAssignSlot(KNetFindOrCreateConnection(receiver.peerAddress), 1);
    }
    // Each packet: a byte saying who sends it and a byte of length, then the bytes.
    for (size_t at = 0; at + 2 <= size;) {
        const bool fromPlayer = data[at] & 1;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        KNetHubInject(fromPlayer ? receiver.peerAddress : stranger, self, data + at + 2, uint32_t(length));
        at += 2 + length;
        Now += data[at - length - 2] >> 1;
    }
    host::LockGuard guard(KNetLock());
    KNetServiceOnce(true);
    uint32_t slotless = 0;
    for (const auto& connection : KNetConnections()) {
        slotless += connection->slot == KNET_NO_SLOT;
        uint32_t waiting = 0;
        for (const KNetClass& state : connection->classes)
            waiting += state.queuedBytes;
        if (waiting > KNET_MAX_QUEUED_BYTES)
            std::abort();
        TakeEverything(connection.get());
    }
    if (slotless > KNET_MAX_SLOTLESS_CONNECTIONS)
        std::abort();
    Now += 60000;
    KNetServiceOnce(false);
    return 0;
}
