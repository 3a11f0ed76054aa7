/*
 * Checks how network events get from the place they are posted to the handlers a game has
 * registered. The fixture binds the hub provider and registers one recording handler for ids 1 to
 * 4; a test then posts events or queues provider messages, triggers delivery and compares the
 * shared log. Handlers go in after the provider is bound, because binding drops them. The last
 * test swaps the hub for a small hand-built provider whose server messages have null parts.
 */
#include "kavel/core/KErr.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetLoopback.h"
#include "tests/kavel/net/NetTestPeers.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Seen {
    uint32_t eventId;
    uint32_t player;
    std::string data;
};

// Record gets no context besides the event, so the log lives in a static; SetUp empties it between
// tests.
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// Copies by size and not up to a terminator, so binary data and a closing zero byte survive. An
// event without data is logged as an empty string.
void Record(void* event) {
    const KNETEVENT& e = *static_cast<const KNETEVENT*>(event);
    Log().push_back(
        {e.eventId, e.player, e.data ? std::string(static_cast<const char*>(e.data), e.size) : ""});
}

class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        KNetDestroy();
        Log().clear();
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        ASSERT_EQ(KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr), 1u);
        for (uint32_t id = 1; id <= 4; ++id)
            ASSERT_EQ(KNetRegisterEventHandler(id, Record), 1u);
    }
    void TearDown() override { KNetDestroy(); }
};

TEST_F(Events, EventsReachTheHandlersInPostingOrderWithPlayerIds) {
    // The base is added to the slot: 3 becomes 13 and 1 becomes 11. The value 0xFFFFFFFF stands
    // apart and comes through unchanged instead of wrapping to 9.
    KNetSetPlayerIdBase(10);
    const uint32_t reason = 0x40000006;
    KNetPostEvent(2, 3, nullptr, 0);
    KNetPostEvent(3, 1, &reason, 4);
    KNetPostEvent(3, 2, &reason, 4);
    KNetPostEvent(4, 0xFFFFFFFF, "hi", 3);
    EXPECT_TRUE(Log().empty());
    KNetDeliverEvents();
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[0].eventId, 2u);
    EXPECT_EQ(Log()[0].player, 13u);
    EXPECT_EQ(Log()[1].player, 11u);
    EXPECT_EQ(Log()[1].data, std::string(reinterpret_cast<const char*>(&reason), 4));
    EXPECT_EQ(Log()[2].player, 12u);
    EXPECT_EQ(Log()[3].player, 0xFFFFFFFFu);
    EXPECT_EQ(Log()[3].data, std::string("hi", 3));
    KNetDeliverEvents();
    EXPECT_EQ(Log().size(), 4u);
}

TEST_F(Events, ShutdownDiscardsQueuedEvents) {
    KNetPostEvent(2, 1, nullptr, 0);
    KNetDestroy();
    KNetDeliverEvents();
    EXPECT_TRUE(Log().empty());
}

TEST_F(Events, UnregisteringTwiceFailsTheSecondTime) {
    // SetUp registered the handler once, so the first call removes it and the second finds
    // nothing.
    EXPECT_EQ(KNetUnregisterEventHandler(2, Record), 1u);
    EXPECT_EQ(KNetUnregisterEventHandler(2, Record), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_HANDLER_NOT_REGISTERED));
    EXPECT_EQ(KNetRegisterEventHandler(2, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
}

TEST_F(Events, BindingAProviderRemovesTheGamesHandlers) {
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    // Bound again without KNetDestroy in between: the handlers from SetUp still go, and event 2
    // finds no receiver.
    ASSERT_EQ(KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr), 1u);
    KNetPostEvent(2, 1, nullptr, 0);
    KNetDeliverEvents();
    EXPECT_TRUE(Log().empty());
}

TEST_F(Events, AProviderTextForEveryoneBecomesEventFour) {
    // Empty sender and recipient make this a text for everyone. Its 17 characters plus the
    // terminator give the 18 bytes compared below.
    KNetHubQueueServerMessage("", "", "Server going down");
    KNetHubQueueServerMessage("Zerin", "", "whisper"); // has a sender: no event
    {
        host::LockGuard guard(KNetLock());
        KNetProcessMessages();
        KNetProcessMessages();
    }
    KNetDeliverEvents();
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].eventId, 4u);
    EXPECT_EQ(Log()[0].data, std::string("Server going down", 18));
}

TEST_F(Events, TheTurnCallHandsQueuedEventsToTheGame) {
    ASSERT_EQ(KNetLoopbackStart({}), 1u);
    ASSERT_EQ(KNetRegisterEventHandler(2, Record), 1u);
    KNetSetPlayerIdBase(0); // the base outlives a shut-down
    // With a base of 10, as set by the first test, slot 4 would be logged as 14.
    KNetPostEvent(2, 4, nullptr, 0);
    std::array<const uint8_t*, 8> data{};
    std::array<uint32_t, 8> sizes{};
    std::array<uint32_t, 8> status{};
    KNetReceiveTurns(0, 8, data.data(), sizes.data(), status.data());
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].player, 4u);
}

// A provider whose server messages come with parts missing.
struct BrokenMessages {
    std::vector<std::array<const char*, 3>> queue;
    size_t next = 0;
    int released = 0;
};
BrokenMessages& Broken() {
    static BrokenMessages state;
    return state;
}
uint32_t TakeBroken(const char** sender, const char** recipient, const char** text) {
    if (Broken().next >= Broken().queue.size())
        return 0;
    const auto& m = Broken().queue[Broken().next++];
    *sender = m[0];
    *recipient = m[1];
    *text = m[2];
    return 1;
}
uint32_t ReleaseBroken(const char*, const char*, const char*) {
    ++Broken().released;
    return 1;
}
uint32_t Started(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*,
                 host::Event*) {
    return 1;
}
uint32_t Sent(uint32_t, const uint8_t* const*, const uint8_t*, uint32_t) {
    return 1;
}
uint32_t NoPacket(const uint8_t**, uint8_t**, uint32_t*) {
    return 0;
}
uint32_t Gone() {
    return 1;
}
uint32_t QueryBroken(uint32_t index, uint32_t* id, const char** name, const char** description,
                     const NETCAPS** caps) {
    // Static, because the caller is given a pointer to it that must outlive the call. Index 0 is
    // the single provider; a higher index ends the enumeration.
    static const NETCAPS declared{36, 0, 512, 0, 8, 10000, 0, 8, 1};
    if (index)
        return 0;
    *id = KNetFourCC("BRKN");
    *name = "Broken";
    *description = "";
    *caps = &declared;
    return 1;
}
uint32_t BindBroken(uint32_t, const PROVIDERTABLE** table, const PROVIDERINFO*) {
    // Built on the first bind and kept for the program's life, since the library receives a
    // pointer. Entries not set here stay zero.
    static PROVIDERTABLE built = [] {
        PROVIDERTABLE t{};
        t.size = KNET_TABLE_MIN_SIZE;
        t.Destroy = Gone;
        t.Initialize = Started;
        t.SendPacket = Sent;
        t.ReceivePacket = NoPacket;
        t.ReceiveServerMessage = TakeBroken;
        t.FreeServerMessage = ReleaseBroken;
        return t;
    }();
    *table = &built;
    return 1;
}
void BrokenRecords(std::vector<uint8_t>& out) {
    KNetWriteCapsRecord(out, KNetFourCC("BRKN"), "Broken", "", NETCAPS{36, 0, 512, 0, 8, 10000, 0, 8, 1});
}
const KNetLinkedModule kBroken = {"test:broken", QueryBroken, BindBroken, BrokenRecords};

TEST_F(Events, MessagesWithMissingPartsAreReleasedAndTheRestStillArrive) {
    KNetAddLinkedModule(&kBroken);
    KNetDestroy();
    Broken() = {};
    // One message lacks its text, one its sender, one its recipient, and the whole one comes last,
    // so a pass that stopped at a broken entry would miss it. Release is still owed for each of
    // the four.
    Broken().queue = {{"", "", nullptr}, {nullptr, "", "x"}, {"", nullptr, "y"}, {"", "", "after"}};
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    ASSERT_EQ(KNetInitializeProvider(KNetFourCC("BRKN"), &program, nullptr, nullptr, nullptr), 1u);
    ASSERT_EQ(KNetRegisterEventHandler(4, Record), 1u);
    {
        host::LockGuard guard(KNetLock());
        KNetProcessMessages();
    }
    KNetDeliverEvents();
    EXPECT_EQ(Broken().released, 4);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].data, std::string("after", 6));
    // Shut down before the module is unlinked, because the bound function table belongs to it.
    KNetDestroy();
    KNetRemoveLinkedModule(&kBroken);
}

} // namespace
