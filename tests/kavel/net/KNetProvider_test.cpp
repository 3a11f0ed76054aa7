/*
 * Exercises how providers are found, listed, bound and released. Two test modules are linked
 * beside the built-in hub and UDP providers; their callbacks read what to offer from a per-module
 * state that each test fills in before listing or binding. Listing combines a module's query
 * answers with its capability records, and binding fetches a provider table and calls its
 * Initialize. The callbacks count their calls in the same state, which is how the tests see which
 * module was used and when it was let go.
 */
#include "kavel/core/KErr.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"
#include "kavel/net/KNetProvider.h"
#include "kavel/net/KNetUdp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Providers linked in by the tests, answering queries from a table.
struct TestProvider {
    uint32_t id;
    const char* name;
    uint32_t queryFlags = 0; // the flags KnpQuery reports
    uint32_t latency = 0;
    uint32_t recordFlags = 0; // the flags of its capability record
};

struct TestModuleState {
    std::vector<TestProvider> providers;
    std::vector<uint8_t> records; // when set, used in place of the written ones
    // The size Bind writes into its table; 0 makes it hand out no table at all.
    uint32_t tableSize = KNET_TABLE_MAX_SIZE;
    uint32_t initializeCalls = 0;
    uint32_t destroyCalls = 0;
    uint32_t boundIndex = 0xFFFF;
};

// The module callbacks are plain functions without a context argument, so they are templates on
// the module's number and use it to reach their own state here.
TestModuleState& TestState(int module) {
    static TestModuleState states[2];
    return states[module];
}

// The flags come in separately so that a provider's query answer and its capability record can
// differ.
NETCAPS CapsOf(const TestProvider& provider, uint32_t flags) {
    return NETCAPS{36, flags, 1016, 10, 8, 20000, provider.latency, 10, 2};
}

template <int M>
uint32_t Query(uint32_t index, uint32_t* id, const char** name, const char** description,
               const NETCAPS** caps) {
    // The caller gets a pointer to this block, so it must outlive the call; the next query of the
    // same module on the same thread overwrites it.
    thread_local NETCAPS queried;
    const auto& providers = TestState(M).providers;
    // Returning 0 for an index past the end is how the walk over a module's providers finishes.
    if (index >= providers.size())
        return 0;
    queried = CapsOf(providers[index], providers[index].queryFlags);
    *id = providers[index].id;
    *name = providers[index].name;
    *description = "";
    *caps = &queried;
    return 1;
}

template <int M>
uint32_t Initialize(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*,
                    host::Event*) {
    ++TestState(M).initializeCalls;
    return 1;
}

template <int M>
uint32_t Destroy() {
    ++TestState(M).destroyCalls;
    return 1;
}

// Kept outside TestModuleState, so the fixture does not reset it; a test that reads it clears it
// first.
std::vector<uint32_t>& SentSizes() {
    static std::vector<uint32_t> sizes;
    return sizes;
}
// Accepts a packet only when each address starts with 0xA1, and records its full size, header
// included. On any other address it returns 0 and records nothing.
uint32_t Nothing(uint32_t count, const uint8_t* const* addresses, const uint8_t*, uint32_t size) {
    for (uint32_t i = 0; i < count; ++i)
        if (addresses[i][0] != 0xA1)
            return 0;
    SentSizes().push_back(size);
    return 1;
}
uint32_t NoPacket(const uint8_t**, uint8_t**, uint32_t*) {
    return 0;
}
uint32_t GetName(char*, uint32_t) {
    return 1;
}

template <int M>
uint32_t Bind(uint32_t index, const PROVIDERTABLE** table, const PROVIDERINFO*) {
    static PROVIDERTABLE built;
    // Rebuilt on each call, so a changed tableSize takes effect at the next binding. All slots
    // below are filled whatever the size says, which lets a test prove that the size alone hides
    // GetName.
    built = PROVIDERTABLE{};
    built.size = TestState(M).tableSize;
    built.Destroy = Destroy<M>;
    built.Initialize = Initialize<M>;
    built.SendPacket = Nothing;
    built.ReceivePacket = NoPacket;
    built.GetName = GetName; // slot 27: present only in a full table
    TestState(M).boundIndex = index;
    *table = TestState(M).tableSize ? &built : nullptr;
    return 1;
}

template <int M>
void Records(std::vector<uint8_t>& out) {
    // Raw records replace the generated ones, so a test can damage single bytes.
    if (!TestState(M).records.empty()) {
        out = TestState(M).records;
        return;
    }
    for (const TestProvider& provider : TestState(M).providers)
        KNetWriteCapsRecord(out, provider.id, provider.name, "test", CapsOf(provider, provider.recordFlags));
}

const KNetLinkedModule kModuleA = {"test:a", Query<0>, Bind<0>, Records<0>};
const KNetLinkedModule kModuleB = {"test:b", Query<1>, Bind<1>, Records<1>};

class Providers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before the states are reset: destroying a provider left bound calls its Destroy,
        // which would otherwise be counted in the fresh state.
        KNetDestroy();
        TestState(0) = {};
        TestState(1) = {};
        KNetAddLinkedModule(&kModuleA);
        KNetAddLinkedModule(&kModuleB);
    }
    void TearDown() override {
        KNetDestroy();
        KNetRemoveLinkedModule(&kModuleA);
        KNetRemoveLinkedModule(&kModuleB);
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const PROVIDERINFO& info : KNetListProviders())
            names.emplace_back(info.name);
        return names;
    }
    static uint32_t Bind(uint32_t id) {
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        return KNetInitializeProvider(id, &program, nullptr, nullptr, nullptr);
    }
};

TEST_F(Providers, RankedProvidersComeFirstInDescendingRankThenTheOthersByName) {
    TestState(0).providers = {
        {KNetFourCC("GATH"), "Gatherhall"}, {KNetFourCC("ZZZZ"), "beta"}, {KNetFourCC("MODM"), "Modem"}};
    TestState(1).providers = {{KNetFourCC("SCBL"), "Cable"}, {KNetFourCC("YYYY"), "Alpha"}};
    // The three ranked providers lead, although they come from different modules. The rest ignore
    // case: in plain byte order the "b" of beta (98) would sort after the "L" of Local (76).
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cable", "Modem", "Gatherhall", "Alpha", "beta",
                                                 "Local Area Network (UDP)", "Loopback hub"}));
}

// The test modules offer nothing here, so both entries come from the providers that are always
// linked.
TEST_F(Providers, BothLinkedProvidersAreListed) {
    bool hub = false;
    bool udp = false;
    for (const PROVIDERINFO& info : KNetListProviders()) {
        hub = hub || info.id == KNET_HUB_ID;
        udp = udp || info.id == KNET_UDP_ID;
    }
    EXPECT_TRUE(hub);
    EXPECT_TRUE(udp);
}

TEST_F(Providers, AProviderThatIsNotOfferedEndsItsModulesList) {
    // The flag sits in the query answer, not in the record. It drops First and also Second, which
    // carries no flag itself, but the walk of the other module goes on.
    TestState(0).providers = {{KNetFourCC("AAAA"), "First", KNET_CAPS_NOT_OFFERED},
                              {KNetFourCC("BBBB"), "Second"}};
    TestState(1).providers = {{KNetFourCC("CCCC"), "Kept"},
                              {KNetFourCC("DDDD"), "Hidden", KNET_CAPS_NOT_OFFERED},
                              {KNetFourCC("EEEE"), "After"}};
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "First"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Second"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Kept"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "After"), 0);
}

TEST_F(Providers, CapabilityRecordsAreCheckedAndTheWordTwoReduced) {
    // The module answers queries for three providers, but the records used below describe only
    // two.
    TestState(0).providers = {
        {KNetFourCC("AAAA"), "One"}, {KNetFourCC("BBBB"), "Two"}, {KNetFourCC("CCCC"), "Three"}};
    // The second record's length is one too large: the list keeps the first.
    std::vector<uint8_t> records;
    KNetWriteCapsRecord(records, KNetFourCC("AAAA"), "One", "d", NETCAPS{36, 0, 100, 0, 8, 1, 0, 1, 1});
    const size_t second = records.size();
    KNetWriteCapsRecord(records, KNetFourCC("BBBB"), "Two", "d", NETCAPS{36, 0, 100, 0, 8, 1, 0, 1, 1});
    // Raises the low byte of the length that opens the second record, so it no longer matches the
    // record's real end.
    records[second] += 1;
    TestState(0).records = records;
    const std::vector<PROVIDERINFO> list = KNetListProviders();
    auto find = [&list](const char* name) {
        return std::find_if(list.begin(), list.end(),
                            [name](const auto& p) { return std::string(p.name) == name; });
    };
    ASSERT_NE(find("One"), list.end());
    // The listed message size is 16 below the recorded one: 100 - 16 = 84.
    EXPECT_EQ(find("One")->caps.maxMessageSize, 84u);
    EXPECT_EQ(find("Two"), list.end());
    // Three is still answered by the query but has no record, and that alone keeps it off the
    // list.
    EXPECT_EQ(find("Three"), list.end());

    // A caps block whose size field is below 36 is invalid too.
    KNetDestroy();
    records.clear();
    KNetWriteCapsRecord(records, KNetFourCC("AAAA"), "One", "d", NETCAPS{36, 0, 100, 0, 8, 1, 0, 1, 1});
    // The caps block follows the length (4 bytes), the id (4), "One" with its null (4) and "d"
    // with its null (2), so its size field starts at offset 14; its low byte goes from 36 to 35.
    records[4 + 4 + 4 + 2] = 35;
    TestState(0).records = records;
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "One"), 0);
}

TEST_F(Providers, TwoModulesOfferingOneIdBindTheFirstListed) {
    TestState(0).providers = {{KNetFourCC("SAME"), "Same"}};
    TestState(1).providers = {{KNetFourCC("SAME"), "Same"}};
    ASSERT_EQ(Bind(KNetFourCC("SAME")), 1u);
    // Module A is linked first by the fixture, so its provider wins and the other module's
    // Initialize is never called.
    EXPECT_EQ(TestState(0).initializeCalls, 1u);
    EXPECT_EQ(TestState(1).initializeCalls, 0u);
    EXPECT_STREQ(KNetCurrentProvider()->modulePath, "test:a");
}

TEST_F(Providers, TimingFollowsTheLatency) {
    struct Case {
        uint32_t latency;
        KNetTiming timing;
    };
    // The values in a row are 5, 12, 4, one half and 1 times the latency, with at least 5000 for
    // the second and 1000 for the third; latencies below 50 count as 50. For 400 that gives 2000,
    // 4800 raised to 5000, 1600, 200 and 400.
    const Case kCases[] = {
        {0, {250, 5000, 1000, 25, 50}},         {400, {2000, 5000, 1600, 200, 400}},
        {49, {250, 5000, 1000, 25, 50}},        {50, {250, 5000, 1000, 25, 50}},
        {1000, {5000, 12000, 4000, 500, 1000}},
    };
    for (const Case& c : kCases) {
        const KNetTiming t = KNetTimingForLatency(c.latency);
        EXPECT_EQ(t.turnAckDelay, c.timing.turnAckDelay) << c.latency;
        EXPECT_EQ(t.joinTimeout, c.timing.joinTimeout) << c.latency;
        EXPECT_EQ(t.activityWindow, c.timing.activityWindow) << c.latency;
        EXPECT_EQ(t.ackDelay, c.timing.ackDelay) << c.latency;
        EXPECT_EQ(t.linkLatency, c.timing.linkLatency) << c.latency;
    }
    // The same figures must follow from binding: the provider's latency of 400 travels through its
    // caps into the current timing.
    TestState(0).providers = {{KNetFourCC("SLOW"), "Slow", 0, 400}};
    ASSERT_EQ(Bind(KNetFourCC("SLOW")), 1u);
    EXPECT_EQ(KNetCurrentTiming().activityWindow, 1600u);
    EXPECT_EQ(KNetCurrentTiming().ackDelay, 200u);
}

TEST_F(Providers, CapsBeforeAnyBindingFailWithTheRecordZero) {
    NETCAPS caps{};
    // The caller states the record's size beforehand. On failure the size stays and the rest is
    // cleared, so the 7 put into the flags must be gone.
    caps.size = 36;
    caps.flags = 7;
    EXPECT_EQ(KNetGetProviderCaps(&caps), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    EXPECT_EQ(caps.size, 36u);
    EXPECT_EQ(caps.flags, 0u);
}

TEST_F(Providers, ATableOfEightyBytesBindsWithoutItsOptionalSlots) {
    TestState(0).providers = {{KNetFourCC("MINI"), "Mini"}};
    TestState(0).tableSize = KNET_TABLE_MIN_SIZE;
    ASSERT_EQ(Bind(KNetFourCC("MINI")), 1u);
    // The bound table is read under the layer's lock, here and in the other tests that look at it.
    host::LockGuard guard(KNetLock());
    const PROVIDERTABLE* table = KNetBoundTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size, 80u);
    // Bind stored a GetName function, so the null shows that slots beyond the 80 bytes are
    // dropped. GetDeviceList is the reverse case: Bind left it null, yet the bound table has
    // something callable there.
    EXPECT_EQ(table->GetName, nullptr);
    EXPECT_EQ(table->GetDefaultPlayerName, nullptr);
    EXPECT_NE(table->GetDeviceList, nullptr); // required slots are always callable
}

TEST_F(Providers, ATableBelowEightyBytesOrNoneIsRefused) {
    TestState(0).providers = {{KNetFourCC("TINY"), "Tiny"}};
    // One 4-byte step below the minimum of 80.
    TestState(0).tableSize = 76;
    EXPECT_EQ(Bind(KNetFourCC("TINY")), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    // With size 0 the module reports success but gives a null table, and this is refused too.
    TestState(0).tableSize = 0;
    EXPECT_EQ(Bind(KNetFourCC("TINY")), 0u);
    // No module offers this id, which ends in the same error as an unusable table.
    EXPECT_EQ(Bind(KNetFourCC("NONE")), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    host::LockGuard guard(KNetLock());
    EXPECT_EQ(KNetBoundTable(), nullptr);
}

TEST_F(Providers, RebindingDestroysTheProviderBoundBefore) {
    TestState(0).providers = {{KNetFourCC("AAAA"), "A"}};
    TestState(1).providers = {{KNetFourCC("BBBB"), "B"}};
    ASSERT_EQ(Bind(KNetFourCC("AAAA")), 1u);
    ASSERT_EQ(Bind(KNetFourCC("BBBB")), 1u);
    // Binding B released A exactly once; B itself is released only by the KNetDestroy below.
    EXPECT_EQ(TestState(0).destroyCalls, 1u);
    KNetDestroy();
    EXPECT_EQ(TestState(1).destroyCalls, 1u);
}

TEST_F(Providers, EnumerationFiltersByCaps) {
    TestState(0).providers = {{KNetFourCC("FAST"), "Fast", 0, 10}, {KNetFourCC("SLOW"), "Slow", 0, 900}};
    // Static because the callback is a plain function pointer, so the lambda cannot capture a
    // local.
    static std::vector<std::string> seen;
    seen.clear();
    NETCAPS filter{};
    filter.size = 36;
    // The latency is an upper limit: Fast with 10 passes, Slow with 900 does not. The byte rate
    // and the capacity are lower limits that the test providers meet exactly, since CapsOf reports
    // 20000 and 10.
    filter.latencyMs = 100;
    filter.bytesPerSecond = 20000;
    filter.capacity = 10; // the linked providers declare none
    auto collect = [](uint32_t, const char* name, const char*, const NETCAPS*) -> uint32_t {
        seen.emplace_back(name);
        return 1;
    };
    ASSERT_EQ(KNetEnumProviders(&filter, collect), 1u);
    EXPECT_EQ(seen, std::vector<std::string>{"Fast"});
    // One below the 36 bytes a caps record needs, so the filter is refused rather than partly
    // read.
    filter.size = 35;
    EXPECT_EQ(KNetEnumProviders(&filter, collect), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    // A callback is required; a null filter by itself is fine, as the next test uses one.
    EXPECT_EQ(KNetEnumProviders(nullptr, nullptr), 0u);
}

TEST_F(Providers, AnEnumerationCallbackMayShutTheLayerDown) {
    TestState(0).providers = {{KNetFourCC("AAAA"), "A"}, {KNetFourCC("BBBB"), "B"}};
    ASSERT_EQ(Bind(KNET_HUB_ID), 1u); // the service thread runs
    static int calls;
    calls = 0;
    auto destroy = [](uint32_t, const char*, const char*, const NETCAPS*) -> uint32_t {
        ++calls;
        KNetDestroy();
        return 1;
    };
    ASSERT_EQ(KNetEnumProviders(nullptr, destroy), 1u);
    // The callback asked to go on and more providers were listed, but the walk stops once the
    // layer is gone. The enumeration still returns 1.
    EXPECT_EQ(calls, 1);
    NETCAPS caps{};
    caps.size = 36;
    // The shutdown inside the callback really took effect: the hub is no longer bound.
    EXPECT_EQ(KNetGetProviderCaps(&caps), 0u);
    // The layer binds again afterwards.
    ASSERT_EQ(Bind(KNET_HUB_ID), 1u);
}

TEST_F(Providers, TheRecordsReachTheProviderWithTheirDefaults) {
    PROGRAMDATA program{};
    program.size = 8; // only the name word
    program.programName = "Korvantis";
    program.productCode = 0x1234; // beyond the size: not taken
    VERSIONDATA version{KNET_VERSIONDATA_SIZE, "1.16", nullptr, nullptr, nullptr};
    ASSERT_EQ(KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, &version), 1u);
    const KNetContext& net = KNetState();
    EXPECT_EQ(net.program.size, 60u);
    // The stored record has its full size of 60, but fields beyond the caller's 8 bytes read as 0,
    // so 0x1234 is not picked up.
    EXPECT_EQ(net.program.productCode, 0u);
    // No description was given, so one is made from the program name and the version text.
    EXPECT_STREQ(net.program.programDescription, "Korvantis 1.16");
    EXPECT_STREQ(net.player.name, "");
    EXPECT_EQ(net.interfaceData.size, 92u);
    EXPECT_NE(net.interfaceData.words[7], 0u); // the message-box function
    // The program record is the one that must be present; the player, interface and version
    // records may be null.
    EXPECT_EQ(KNetInitializeProvider(KNET_HUB_ID, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
}

TEST_F(Providers, ThePageLockedSendBufferRefusesWhatDoesNotFit) {
    TestState(0).providers = {{KNetFourCC("LOCK"), "Locked"}};
    // Set in the capability record, not in the query answer, so the flag has to be picked up from
    // there.
    TestState(0).providers[0].recordFlags = KNET_CAPS_LOCKED_SEND_BUFFER;
    ASSERT_EQ(Bind(KNetFourCC("LOCK")), 1u);
    SentSizes().clear();
    host::LockGuard guard(KNetLock());
    KNetAddress address;
    // The send function accepts only addresses that start with this byte.
    address.bytes[0] = 0xA1;
    CONNREC* peer = KNetFindOrCreateConnection(address);
    const std::vector<uint8_t> small(100, 's');
    // A packet adds 12 bytes of header to its data. These 7861 bytes make 7873, one more than the
    // 7872 that fit.
    const std::vector<uint8_t> large(7872 - 12 + 1, 'l');
    KNetSendPacket(peer, 3, 0, small.data(), uint32_t(small.size()));
    KNetSendPacket(peer, 3, 0, large.data(), uint32_t(large.size()));
    KNetSendPacket(peer, 3, 0, large.data(), uint32_t(large.size() - 1));
    // The small packet is 100 + 12 = 112 bytes and the shortened one 7860 + 12 = 7872. The packet
    // in between was not sent, and refusing it did not block the one after it.
    EXPECT_EQ(SentSizes(), (std::vector<uint32_t>{112, 7872}));
}

TEST_F(Providers, DevicesNeedAProviderAndACallback) {
    auto none = [](uint32_t, const char*, const char*) -> uint32_t { return 1; };
    // The callback is valid here, so the missing provider is what fails; after binding, the null
    // callback is what fails.
    EXPECT_EQ(KNetEnumDevices(none), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    ASSERT_EQ(Bind(KNET_HUB_ID), 1u);
    EXPECT_EQ(KNetEnumDevices(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    EXPECT_EQ(KNetEnumDevices(none), 1u); // the hub has none
}

} // namespace
