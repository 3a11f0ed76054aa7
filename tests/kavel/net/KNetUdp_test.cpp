#include "host/HostThread.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"
#include "kavel/net/KNetUdp.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Two peers of this process over UDP on 127.0.0.1, each with its service
// thread: the real sockets, threads and clock.
class UdpPeers : public ::testing::Test {
  protected:
    void SetUp() override {
        KNetUdpSettings settings;
        settings.bindIp = host::kIpLoopback;
        settings.discoveryIp = host::kIpLoopback;
        KNetUdpConfigure(settings);
        for (int i = 0; i < 2; ++i) {
            contexts[i] = KNetCreateContext();
            KNetSelectContext(contexts[i].get());
            PROGRAMDATA program{};
            program.size = KNET_PROGRAMDATA_SIZE;
            ASSERT_EQ(KNetInitializeProvider(KNET_UDP_ID, &program, nullptr, nullptr, nullptr), 1u);
            ASSERT_TRUE(KNetUdpLocalAddress(addresses[i]));
        }
    }
    void TearDown() override {
        for (auto& context : contexts)
            context.reset();
        KNetSelectContext(nullptr);
        KNetUdpConfigure({});
    }
    // Polls the condition under peer `at`'s lock for up to five seconds.
    bool WaitFor(int at, const std::function<bool()>& condition) {
        KNetSelectContext(contexts[at].get());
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
    KNetContextHandle contexts[2];
    KNetAddress addresses[2];
};

TEST_F(UdpPeers, TheHandshakeAndAMessageCrossRealSockets) {
    EXPECT_EQ(addresses[0].bytes[0], 127u);
    KNetSelectContext(contexts[1].get());
    {
        host::LockGuard guard(KNetLock());
        ASSERT_NE(KNetConnect(addresses[0]), nullptr);
    }
    ASSERT_TRUE(WaitFor(0, [this] {
        const CONNREC* joiner = KNetFindConnection(addresses[1]);
        return joiner && joiner->connecting && joiner->classes[KNET_CLASS_CONTROL].nextExpected == 2;
    }));
    ASSERT_TRUE(WaitFor(1, [this] {
        const CONNREC* host = KNetFindConnection(addresses[0]);
        return host && host->classes[KNET_CLASS_CONTROL].nextExpected == 2;
    }));
    // Both take their slots; a message goes from the joiner to the host.
    for (int i = 0; i < 2; ++i) {
        KNetSelectContext(contexts[i].get());
        host::LockGuard guard(KNetLock());
        KNetSetLocalSlot(uint8_t(i));
        KNetAssignSlot(KNetFindConnection(addresses[1 - i]), uint8_t(1 - i));
    }
    KNetSelectContext(contexts[1].get());
    {
        host::LockGuard guard(KNetLock());
        KNetSendPacket(KNetFindConnection(addresses[0]), KNET_CLASS_MESSAGE, 0, "over udp", 8);
    }
    std::string received;
    ASSERT_TRUE(WaitFor(0, [&] {
        std::unique_ptr<MESSAGE> message =
            KNetTakePacket(KNetFindConnection(addresses[1]), KNET_CLASS_MESSAGE);
        if (!message)
            return false;
        received.assign(reinterpret_cast<const char*>(message->packet + KNET_HEADER_SIZE),
                        message->size - 12);
        KNetFreeMessage(std::move(message));
        return true;
    }));
    EXPECT_EQ(received, "over udp");
}

} // namespace
