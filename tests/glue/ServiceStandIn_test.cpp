// The stand-in service provider: found and bound under the service's id,
// its screen drawn and run through the callback record it is handed (the
// test's own recording callbacks), leaving, creating through the creation
// callback, and joining a game hosted by a second peer over UDP on
// 127.0.0.1 after the can-join callback allowed it.
#include "glue/ServiceStandIn.h"

#include "glue/ServiceCallbacks.h"
#include "glue/ServiceListDrawing.h"
#include "host/HostControls.h"
#include "host/HostSocket.h"
#include "host/HostSystem.h"
#include "host/HostVideo.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetProvider.h"
#include "kavel/net/KNetUdp.h"
#include "tests/glue/ServiceFixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The first letter sits in the highest byte: 0x4B is K and 0x56 is V. Reading the bytes from the
// lowest up gives VROK, which is how the code appears in the statistics text the tests expect.
constexpr uint32_t kKorvCode = 0x4B4F5256; // "KORV"

// What the callbacks saw.
struct Calls {
    std::vector<uint32_t> artIds;
    std::vector<std::pair<uint32_t, std::string>> drawn; // kind, text
    std::string drawnUserData;
    std::string drawnGameData;
    std::vector<uint32_t> sounds;
    std::string gameTypesStat;
    std::vector<std::string> boxes;
    std::string joinStat;
    std::string joinDescription;
    uint32_t joinKind = 0;
    // Both answers are set by the test before or while the screen runs. A fresh record lets joins
    // through and has the creation callback answer 0, meaning no game.
    bool allowJoin = true;
    std::string createName, createStat;
    host::WindowHandle createParent = 0;
    uint32_t createResult = 0;
};
Calls gCalls;
// The next step of the test, run from the idle hook while the service's screen is up. A step
// installs its successor, or null when it is done, so a chain of lambdas acts as a script with one
// action per idle pass.
std::function<void(host::WindowHandle screen)> gIdle;

uint32_t Art(void*, uint32_t artId, PALETTEENTRY*, uint8_t*, uint32_t, uint32_t*, uint32_t*, uint32_t*) {
    gCalls.artIds.push_back(artId);
    return 0;
}
// A refusal puts its reason into the caller's buffer and answers 0, and that text should then turn
// up in the message box callback. Null texts are recorded as empty ones, because a std::string
// must not be built from null.
uint32_t CanJoin(uint32_t kind, uint32_t, const char* stat, uint32_t, const char* description, char* buffer,
                 uint32_t size) {
    gCalls.joinKind = kind;
    gCalls.joinStat = stat ? stat : "";
    gCalls.joinDescription = description ? description : "";
    if (gCalls.allowJoin)
        return 1;
    std::snprintf(buffer, size, "%s", "Not this one.");
    return 0;
}
// The player id is written even when the answer is 0. That lets the creation test prove that the
// service does not pass on an id from a failed creation.
uint32_t Create(void*, uint32_t, const ServiceUserRecord* user, const ServiceWindowRecord* window, uint32_t,
                uint32_t* playerId) {
    gCalls.createName = user && user->name ? user->name : "";
    gCalls.createStat = user && user->statText ? user->statText : "";
    gCalls.createParent = window ? window->parent : 0;
    *playerId = 7;
    return gCalls.createResult;
}
uint32_t Draw(void*, uint32_t kind, const char* text, const char* data, uint32_t, uint32_t, uint32_t,
              const uint8_t*, uint32_t, ServiceDrawItem* item) {
    // Each drawn row is kept in order, but the data text is kept only for the last row of each
    // kind. A test that checks the data should therefore have one user or one game in the list.
    gCalls.drawn.emplace_back(kind, text ? text : "");
    (kind == kServiceListUser ? gCalls.drawnUserData : gCalls.drawnGameData) = data ? data : "";
    EXPECT_TRUE(item && item->canvas && item->canvas->pixels);
    return 1;
}
int32_t Box(host::WindowHandle, const char* text, const char*, uint32_t) {
    gCalls.boxes.emplace_back(text ? text : "");
    return 1;
}
uint32_t Sound(void*, uint32_t selector) {
    gCalls.sounds.push_back(selector);
    return 0;
}
// The strings are copies, so they can still be compared after the callback's own pointers are
// gone.
struct ProfileSeen {
    std::string user;
    uint32_t keyCount = 0;
    std::string firstKey;
    std::string location;
    host::WindowHandle parent = 0;
};
std::vector<ProfileSeen> gProfiles;
// Each call records what it was shown and then writes a changed location back through the function
// it was given. Opening the profile twice therefore shows whether the first change was kept.
uint32_t Profile(void*, uint32_t, const ServiceWindowRecord* window, uint32_t, const char* user,
                 uint32_t count, const char* const* keys, const char* const* values,
                 void (*writeBack)(const char*, uint32_t, const char* const*, const char* const*), uint32_t) {
    // The first key is read only when there is one. The location starts empty and is filled by the
    // loop below if that key is among those passed.
    ProfileSeen seen{user, count, count ? keys[0] : "", "", window ? window->parent : 0};
    for (uint32_t i = 0; i < count; ++i)
        if (std::string(keys[i]) == "profile\\location")
            seen.location = values[i];
    gProfiles.push_back(seen);
    const char* changedKey = "profile\\location";
    const char* changedText = "Thornwick";
    // Keys and values are parallel arrays, so with a count of 1 the address of a single pointer
    // serves as each array.
    writeBack("", 1, &changedKey, &changedText);
    return 1;
}

// The third word of the record is read as a pointer to the statistics text. One game type is added
// before returning.
void GameTypes(const uintptr_t* record, void (*add)(const char*, uint32_t, uint32_t)) {
    gCalls.gameTypesStat = reinterpret_cast<const char*>(record[2]);
    add("Melee", 2, 0xFF);
}

// Word numbers count from 1 while the array counts from 0, so word 1 lands in words[0]. The
// function pointer is stored as a plain integer, and its signature must match what the service
// calls, since the compiler cannot check it after the cast.
template <typename F>
void Put(INTERFACEDATA& record, uint32_t word, F* function) {
    record.words[word - 1] = reinterpret_cast<uintptr_t>(function);
}

// Runs on the idle passes of the display frame. The short sleep keeps the loop from spinning, and
// a step runs only once the screen exists, so steps may use its handle without checking it.
void IdleStep(uint32_t) {
    host::Sleep(1);
    if (gIdle && StandInScreen())
        gIdle(StandInScreen());
}

// The command is posted, not sent, so the idle step returns before the screen handles it and
// perhaps closes.
void Press(host::WindowHandle screen, uint32_t id) {
    host::PostMessage(screen, host::kWmCommand, id, 0);
}

// Binding to port 0 lets the system pick an unused port, which is read back before the probe goes
// out of scope. A failure gives 0, which SetUp turns into a failed assertion.
uint16_t FreeLoopbackPort() {
    host::UdpSocket probe;
    if (!probe.Open({host::kIpLoopback, 0}, false, false))
        return 0;
    return probe.LocalAddress().port;
}

// Holds two network contexts in one process: the player's, bound to the service, and an optional
// host's on plain UDP. Network calls act on the selected context, so the player's must be selected
// again after any work for the host.
class StandInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.Open("StandInFrame", IdleStep));
        frame = display.window;
        KNetUdpSettings settings;
        settings.bindIp = host::kIpLoopback;
        settings.discoveryIp = host::kIpLoopback;
        settings.discoveryPort = FreeLoopbackPort();
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with contexts that were never created.
        ASSERT_NE(settings.discoveryPort, 0u);
        KNetUdpConfigure(settings);
        InstallServiceStandIn();
        // The callbacks write to globals that outlive a test, so they are emptied here, and the
        // profiles below as well. Otherwise counts and first entries would include an earlier
        // test's calls.
        gCalls = Calls{};
        record.size = KNET_INTERFACEDATA_SIZE;
        record.words[kServiceWordMainWindow - 1] = uintptr_t(frame);
        Put(record, kServiceWordArt, Art);
        Put(record, kServiceWordCanJoin, CanJoin);
        Put(record, kServiceWordCreateGame, Create);
        Put(record, kServiceWordDrawListItem, Draw);
        Put(record, kServiceWordMessageBox, Box);
        Put(record, kServiceWordSound, Sound);
        Put(record, kServiceWordGameTypes, GameTypes);
        Put(record, kServiceWordProfile, Profile);
        record.words[kServiceWordProfileKeys - 1] = reinterpret_cast<uintptr_t>(ServiceProfileKeys(false));
        gProfiles.clear();
        program.size = KNET_PROGRAMDATA_SIZE;
        program.productCode = kKorvCode;
        player = PLAYERDATA{KNET_PLAYERDATA_SIZE, "Ilse", "", 0};
        // The context is created and selected before the provider is initialised, because the
        // initialisation applies to the selected context.
        player_ = KNetCreateContext();
        KNetSelectContext(player_.get());
        ASSERT_EQ(KNetInitializeProvider(kServiceProviderId, &program, &player, &record, nullptr), 1u);
    }
    // The step goes first, so that no lambda holding a reference to a finished test's locals can
    // run. The contexts are then released and deselected before the UDP settings return to their
    // defaults and the window closes.
    void TearDown() override {
        gIdle = nullptr;
        host_.reset();
        player_.reset();
        KNetSelectContext(nullptr);
        KNetUdpConfigure({});
        display.Close();
    }
    // A second peer hosts a game on the UDP provider.
    void HostGame(const char* name, const char* description) {
        // The host gets a copy of the same program data, so both peers carry the same product
        // code. The player's context is selected again at the end, ready for Select.
        host_ = KNetCreateContext();
        KNetSelectContext(host_.get());
        PROGRAMDATA hostProgram = program;
        ASSERT_EQ(KNetInitializeProvider(KNET_UDP_ID, &hostProgram, nullptr, nullptr, nullptr), 1u);
        uint32_t hostId = 0;
        ASSERT_EQ(KNetCreateGame(name, "", description, 0, nullptr, 0, 4, "Hostess", "", &hostId), 1u);
        KNetSelectContext(player_.get());
    }
    // Returns only when the service's screen has ended, so gIdle must be set beforehand with steps
    // that lead to leaving, creating or joining.
    uint32_t Select(uint32_t& playerId) {
        return KNetSelectGame(1, &program, &player, &record, nullptr, &playerId);
    }
    HeadlessDialogFrame display;
    host::WindowHandle frame = 0;
    INTERFACEDATA record{};
    PROGRAMDATA program{};
    PLAYERDATA player{};
    KNetContextHandle player_, host_;
};

TEST(StandInStatTextTest, TheProductReadsBackFromTheText) {
    const std::string text = StandInStatText(kKorvCode);
    EXPECT_EQ(text, "VROK 0 0 0 0 0 0 0 0 VROK");
    uint32_t icon = 0;
    EXPECT_EQ(ParseStatText(text.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, &icon), 1u);
    EXPECT_EQ(StatTextProduct(text.c_str()), kProductKorv);
    EXPECT_EQ(icon, kProductKorv);
}

TEST_F(StandInTest, TheServiceIsListedUnderItsIdWithTheUdpCaps) {
    bool found = false;
    for (const PROVIDERINFO& info : KNetListProviders())
        if (info.id == kServiceProviderId) {
            found = true;
            EXPECT_STREQ(info.name, "Gatherhall");
        }
    EXPECT_TRUE(found);
    NETCAPS caps{};
    // The size is filled in before the call, which tells the provider which layout the caller
    // holds.
    caps.size = sizeof caps;
    ASSERT_EQ(KNetGetProviderCaps(&caps), 1u);
    EXPECT_EQ(caps.maxPlayers, KNetUdpSettings{}.caps.maxPlayers);
}

// The lobby's statistics request reaches the service, which answers for
// the name it was asked about; a service on this computer keeps no league
// record, so the answer is 0. Other commands are refused.
TEST_F(StandInTest, AStatisticsRequestIsAnsweredForItsNameAndOtherCommandsAreRefused) {
    // Static storage lets the reply lambda use the list without a capture. It also survives
    // between runs of the test, hence the clearing.
    static std::vector<std::pair<std::string, uint32_t>> replies;
    replies.clear();
    const KNetServerReply record = [](const char* name, uint32_t value) {
        replies.emplace_back(name, value);
    };
    EXPECT_EQ(KNetSendServerCommand("/stats Dee", record), 1u);
    EXPECT_EQ(replies, (std::vector<std::pair<std::string, uint32_t>>{{"Dee", 0}}));
    EXPECT_EQ(KNetSendServerCommand("/stats Eve", nullptr), 1u) << "an answer nobody waits for";
    EXPECT_EQ(KNetSendServerCommand("/whois Dee", record), 0u);
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(StandInTest, LeavingDrawsTheScreenThroughTheCallbacksAndGivesNoGame) {
    gIdle = [](host::WindowHandle screen) {
        // Sending the paint message draws the user list at once, before the posted Leave is
        // handled, so the draw callback is sure to have been asked.
        host::SendMessage(host::GetDlgItem(screen, kStandInUsers), host::kWmPaint, 0, 0);
        Press(screen, kStandInLeave);
        gIdle = nullptr;
    };
    // A value other than 0 shows that the service really cleared the id on leaving.
    uint32_t playerId = 99;
    EXPECT_EQ(Select(playerId), 0u);
    EXPECT_EQ(playerId, 0u);
    ASSERT_FALSE(gCalls.artIds.empty());
    EXPECT_EQ(gCalls.artIds[0], kStandInBackgroundArt);
    const std::string stat = StandInStatText(kKorvCode);
    EXPECT_EQ(gCalls.gameTypesStat, stat);
    ASSERT_FALSE(gCalls.drawn.empty());
    EXPECT_EQ(gCalls.drawn[0], std::make_pair(uint32_t(kServiceListUser), std::string("Ilse")));
    EXPECT_EQ(gCalls.drawnUserData, stat);
    EXPECT_EQ(gCalls.sounds, std::vector<uint32_t>{1});
    EXPECT_EQ(StandInScreen(), 0u);
}

TEST_F(StandInTest, CreatingHandsTheUserAndTheScreenToTheCreationCallback) {
    struct Case {
        uint32_t created;
        uint32_t result;
    };
    // In the first round the callback answers 0, so the screen stays up and the second step has to
    // leave it: result 0, id 0. In the second round it answers 1, and Select gives 1 with the
    // callback's id 7.
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        gCalls.createResult = c.created;
        host::WindowHandle shown = 0;
        gIdle = [&shown](host::WindowHandle screen) {
            // Kept so that the parent window given to the creation callback can be compared with
            // the screen that was showing.
            shown = screen;
            Press(screen, kStandInCreate);
            gIdle = [](host::WindowHandle s) {
                Press(s, kStandInLeave);
                gIdle = nullptr;
            };
        };
        uint32_t playerId = 0;
        EXPECT_EQ(Select(playerId), c.result) << c.created;
        EXPECT_EQ(playerId, c.result ? 7u : 0u);
        EXPECT_EQ(gCalls.createName, "Ilse");
        EXPECT_EQ(gCalls.createStat, StandInStatText(kKorvCode));
        EXPECT_EQ(gCalls.createParent, shown);
    }
}

TEST_F(StandInTest, WithoutACreationCallbackTheCreateButtonIsOff) {
    // Select passes this same record again, so a word cleared after SetUp still takes effect when
    // the screen opens.
    record.words[kServiceWordCreateGame - 1] = 0;
    bool enabled = true;
    gIdle = [&enabled](host::WindowHandle screen) {
        enabled = host::IsWindowEnabled(host::GetDlgItem(screen, kStandInCreate));
        Press(screen, kStandInLeave);
        gIdle = nullptr;
    };
    uint32_t playerId = 0;
    EXPECT_EQ(Select(playerId), 0u);
    EXPECT_FALSE(enabled);
}

TEST_F(StandInTest, ARefusedJoinShowsTheReasonAndAnAllowedOneJoinsOverUdp) {
    HostGame("Evening", "a description");
    gCalls.allowJoin = false;
    gIdle = [](host::WindowHandle screen) {
        // The games list is painted before Join is pressed, so the hosted game's row passes
        // through the draw callback for the checks at the end.
        host::SendMessage(host::GetDlgItem(screen, kStandInGames), host::kWmPaint, 0, 0);
        Press(screen, kStandInJoin);
        gIdle = [](host::WindowHandle s) {
            // Passes before the refusal has been shown do nothing. Only then is joining allowed
            // and pressed again, which makes the order certain: one refusal, one box, one join.
            if (gCalls.boxes.empty())
                return;
            gCalls.allowJoin = true;
            Press(s, kStandInJoin);
            gIdle = nullptr;
        };
    };
    uint32_t playerId = 0;
    ASSERT_EQ(Select(playerId), 1u);
    EXPECT_EQ(gCalls.boxes, std::vector<std::string>{"Not this one."});
    EXPECT_EQ(gCalls.joinKind, 2u);
    EXPECT_EQ(gCalls.joinStat, StandInStatText(kKorvCode));
    EXPECT_EQ(gCalls.joinDescription, "a description");
    char name[32] = {};
    // Looking the name up by the returned id shows that the id belongs to a player in the joined
    // game.
    ASSERT_EQ(KNetGetPlayerName(playerId, name, sizeof name), 1u);
    EXPECT_STREQ(name, "Ilse");
    bool gameDrawn = false;
    for (const auto& [kind, text] : gCalls.drawn)
        gameDrawn |= kind == kServiceListGame && text == "Evening";
    EXPECT_TRUE(gameDrawn);
    EXPECT_EQ(gCalls.drawnGameData, "a description");
}

TEST_F(StandInTest, TheOwnProfileIsShownWithTheGamesKeysAndKeepsWhatComesBack) {
    // Three steps: open the profile, open it again, then leave. The second opening is the one that
    // must show the location written back by the first.
    gIdle = [](host::WindowHandle screen) {
        Press(screen, kStandInProfile);
        gIdle = [](host::WindowHandle s) {
            Press(s, kStandInProfile);
            gIdle = [](host::WindowHandle t) {
                Press(t, kStandInLeave);
                gIdle = nullptr;
            };
        };
    };
    uint32_t playerId = 0;
    EXPECT_EQ(Select(playerId), 0u);
    // Stops here unless both openings were recorded, since the lines below index both entries.
    ASSERT_EQ(gProfiles.size(), 2u);
    EXPECT_EQ(gProfiles[0].user, "Ilse");
    EXPECT_EQ(gProfiles[0].keyCount, 18u);
    EXPECT_EQ(gProfiles[0].firstKey, "profile\\sex");
    EXPECT_NE(gProfiles[0].parent, 0u);
    // What the dialog wrote back is the profile's the next time.
    EXPECT_EQ(gProfiles[1].location, "Thornwick");
    EXPECT_EQ(StandInProfileValue("profile\\location"), "Thornwick");
}

} // namespace
