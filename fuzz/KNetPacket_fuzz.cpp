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
#include "kavel/net/KNetProvider.h"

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

// Takes and drops every packet waiting for the context: the peer never reads
// what the receiver sends it, and a receiver's pass takes only so many, so
// without this the hub's inboxes would carry packets from run to run.
void DropWaitingPackets(KNetContext* context) {
    KNetSelectContext(context);
    host::LockGuard guard(KNetLock());
    const PROVIDERTABLE* table = KNetBoundTable();
    const uint8_t* address = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    while (table != nullptr && table->ReceivePacket(&address, &data, &size))
        table->FreePacket(address, data, size);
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
    {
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
        // Every run starts from no connections and no waiting packets and ends
        // with none: nothing a run made outlives it, so a run does not depend on
        // the runs before it, and the fuzzer's leak check (a scan of the whole
        // heap after any run that leaves more blocks than it found) stays idle.
        KNetDestroyAllConnections();
    }
    DropWaitingPackets(receiver.context.get());
    DropWaitingPackets(receiver.peer.get());
    return 0;
}
