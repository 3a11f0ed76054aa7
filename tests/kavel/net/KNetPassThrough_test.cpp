/*
 * Covers the calls that hand text, results, commands and reports from the game straight to the
 * bound provider. Two fake providers are linked as modules: one with a full table whose functions
 * append what they receive to a shared log, and one whose table is cut to the minimum size and
 * lacks those slots. A test binds one of them by id, creates a game where the call needs one, then
 * compares return value, last error and log. The log outlives a test, so the fixture clears it
 * before the next one.
 */
#include "kavel/core/KErr.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An online-service-like provider with the pass-through slots, which
// records what it was given.
struct Calls {
    std::vector<std::string> log;
    // What Command returns; a test sets it to 0 to play a provider that fails.
    uint32_t answer = 1;
};
Calls& Seen() {
    static Calls calls;
    return calls;
}

uint32_t Init(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*, host::Event*) {
    return 1;
}
uint32_t Channel(const char* channel, const char* sender, const char*, const char*, const char* text) {
    Seen().log.push_back(std::string(channel) + "|" + sender + "|" + text);
    return 1;
}
uint32_t Result(uint32_t, uint32_t count, const char* const* names, const uint32_t* results, uint32_t,
                uint32_t) {
    std::string line = "result";
    // A slot without a name arrives as a null pointer and is logged as "-", so names and results
    // stay paired by index.
    for (uint32_t i = 0; i < count; ++i)
        line += std::string("|") + (names[i] ? names[i] : "-") + "=" + std::to_string(results[i]);
    Seen().log.push_back(line);
    return 1;
}
uint32_t Command(const char* command, KNetServerReply reply) {
    Seen().log.push_back(command);
    // The reply runs before Command returns and whatever the answer is, so a caller can check the
    // value 7 right after its call.
    if (reply)
        reply("me", 7);
    return Seen().answer;
}
uint32_t Report(const char* path, uint32_t gameId, const char* text) {
    Seen().log.push_back(std::string("report|") + path + "|" + std::to_string(gameId) + "|" +
                         (text ? text : "-"));
    return 1;
}
uint32_t League(uint32_t* id) {
    *id = 77;
    return 1;
}
uint32_t Advertise(const char*, const char*, const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                   const void*, uint32_t) {
    return 1;
}

PROVIDERTABLE FullTable() {
    // Value-initialising leaves the slots that are not set below null.
    PROVIDERTABLE table{};
    table.size = KNET_TABLE_MAX_SIZE;
    table.Initialize = Init;
    table.SendChannelText = Channel;
    table.AdvertiseGame = Advertise;
    table.ReportGameResult = Result;
    table.ServerCommand = Command;
    table.ReportGame = Report;
    table.GetLeagueId = League;
    return table;
}
PROVIDERTABLE ShortTable() {
    PROVIDERTABLE table{};
    // The size, not just the null slots, tells the layer how far the table reaches; the slots
    // behind this size count as absent.
    table.size = KNET_TABLE_MIN_SIZE;
    table.Initialize = Init;
    table.AdvertiseGame = Advertise;
    return table;
}
const PROVIDERTABLE kFull = FullTable();
const PROVIDERTABLE kShort = ShortTable();
NETCAPS Caps() {
    return NETCAPS{36, 0, 512, 0, 8, 100000, 0, 8, 1};
}
const KNetSingleProvider kFullProvider = {0x47415448, "Service", "test", Caps, &kFull};
const KNetSingleProvider kShortProvider = {0x53484F52, "Short", "test", Caps, &kShort};
const KNetLinkedModule kFullModule = KNetSingleProviderModule<kFullProvider>::Set("test:full");
const KNetLinkedModule kShortModule = KNetSingleProviderModule<kShortProvider>::Set("test:short");

class PassThrough : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops any binding or game an earlier test left behind before the log is cleared and the
        // modules are linked.
        KNetDestroy();
        Seen() = {};
        KNetAddLinkedModule(&kFullModule);
        KNetAddLinkedModule(&kShortModule);
    }
    void TearDown() override {
        // The layer lets go of the bound provider while the module it came from is still linked;
        // only then are the modules taken out.
        KNetDestroy();
        KNetRemoveLinkedModule(&kFullModule);
        KNetRemoveLinkedModule(&kShortModule);
    }
    static void Bind(uint32_t id) {
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        // A failed ASSERT returns from this helper only, so the calling test would carry on
        // without a provider.
        ASSERT_EQ(KNetInitializeProvider(id, &program, nullptr, nullptr, nullptr), 1u);
    }
};

TEST_F(PassThrough, TheChannelTextGoesToTheGamesChannelAsTheLocalPlayer) {
    Bind(kFullProvider.id);
    // With a provider but no game there is no channel to address, so the call fails before the
    // provider sees it.
    EXPECT_EQ(KNetSendGameChannelText("hi"), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NOT_IN_GAME);
    uint32_t id = 0;
    ASSERT_EQ(KNetCreateGame("Keep", "", "", 1, nullptr, 0, 4, "Tavish", "", &id), 1u);
    // Empty text is refused even inside a game.
    EXPECT_EQ(KNetSendGameChannelText(""), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    EXPECT_EQ(KNetSendGameChannelText("hi"), 1u);
    EXPECT_EQ(Seen().log, (std::vector<std::string>{"\\\\.\\game\\Keep|Tavish|hi"}));
}

TEST_F(PassThrough, ResultsNameTheSlotsThatHaveNamesAndAbsentSlotsGive1204) {
    Bind(kFullProvider.id);
    uint32_t id = 0;
    ASSERT_EQ(KNetCreateGame("Keep", "", "", 1, nullptr, 0, 4, "Tavish", "", &id), 1u);
    // Three results for a game whose only player sits in slot 0: the first gets the name Tavish,
    // the other two go out with null names.
    const uint32_t results[3] = {3, 4, 5};
    EXPECT_EQ(KNetReportGameResult(0, 3, results, 0, 0), 1u);
    // A count of 0 is refused by the layer itself, which is why the log still holds a single entry
    // below.
    EXPECT_EQ(KNetReportGameResult(0, 0, results, 0, 0), 0u);
    ASSERT_EQ(Seen().log.size(), 1u);
    EXPECT_EQ(Seen().log[0], "result|Tavish=3|-=4|-=5");
    uint32_t league = 0;
    EXPECT_EQ(KNetProviderGetLeagueId(&league), 1u);
    EXPECT_EQ(league, 77u);

    KNetDestroy();
    Bind(kShortProvider.id);
    // A missing result slot counts as success, unlike the command, league and report slots below,
    // which fail with KERR_NET_NO_PROVIDER. No game has been created since KNetDestroy either, and
    // the call still returns 1.
    EXPECT_EQ(KNetReportGameResult(0, 3, results, 0, 0), 1u);
    EXPECT_EQ(KNetSendServerCommand("/stats me", nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NO_PROVIDER);
    EXPECT_EQ(KNetProviderGetLeagueId(&league), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NO_PROVIDER);
    EXPECT_EQ(KNetProviderReportGame("x.rep", 2, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NO_PROVIDER);
}

TEST_F(PassThrough, ServerCommandsMustBeginWithASlash) {
    Bind(kFullProvider.id);
    EXPECT_EQ(KNetSendServerCommand("stats me", nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    EXPECT_EQ(KNetSendServerCommand(nullptr, nullptr), 0u);
    // Neither the text without a slash nor the null pointer got as far as the provider.
    EXPECT_TRUE(Seen().log.empty());
    EXPECT_EQ(KNetSendServerCommand("/stats me", nullptr), 1u);
    // The caller's reply function reaches the provider, which answers it.
    static uint32_t answered = 0;
    EXPECT_EQ(KNetSendServerCommand("/stats me", [](const char*, uint32_t value) { answered = value; }), 1u);
    EXPECT_EQ(answered, 7u);
    // A provider that answers 0 is reported as KERR_NET_PROVIDER_FAILED, which differs from a
    // refused parameter: the command was delivered and so appears in the log.
    Seen().answer = 0;
    EXPECT_EQ(KNetSendServerCommand("/whois x", nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_PROVIDER_FAILED);
    EXPECT_EQ(Seen().log, (std::vector<std::string>{"/stats me", "/stats me", "/whois x"}));
}

// The league report hands the provider the copy's path, a full 32-bit game
// id and the text (or none) as they are: pointers, not 32-bit words.
TEST_F(PassThrough, TheLeagueReportHandsOverThePathTheGameIdAndTheText) {
    Bind(kFullProvider.id);
    // A path of 204 characters, to show that a long one arrives whole.
    const std::string path = std::string(200, 'p') + ".rep";
    // The id has its top bit set and must come out as 4275878552; passed through a signed 32-bit
    // value it would turn negative.
    EXPECT_EQ(KNetProviderReportGame(path.c_str(), 0xFEDCBA98u, "<gameresult>1 2</gameresult>"), 1u);
    EXPECT_EQ(KNetProviderReportGame("b.rep", 7, nullptr), 1u);
    // A null or empty path is refused before the provider is called, while a null text is allowed
    // and logged as "-".
    EXPECT_EQ(KNetProviderReportGame(nullptr, 7, "t"), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    EXPECT_EQ(KNetProviderReportGame("", 7, "t"), 0u);
    EXPECT_EQ(Seen().log,
              (std::vector<std::string>{"report|" + path + "|4275878552|<gameresult>1 2</gameresult>",
                                        "report|b.rep|7|-"}));
}

} // namespace
