// The connection screen's provider nodes (the known providers' glue strings,
// the player limit capped at 8, the row's provider by its exact name) and
// the exits of the connection screen and the create screen's network form.
#include "glue/gluConn.h"

#include "glue/gluCreat.h"
#include "glue/glues.h"
#include "kavel/core/KFile.h"
#include "tests/glue/GlueInstallTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConnectionScreenTest : public GlueInstallTest {
  protected:
    void SetUp() override {
        GlueInstallTest::SetUp();
        FreeProviderNodes();
    }
    void TearDown() override {
        FreeProviderNodes();
        GlueInstallTest::TearDown();
    }
};

TEST_F(ConnectionScreenTest, KnownProvidersShowTheirGlueStringAndTheLimitIsCappedAtEight) {
    const NETCAPS wide{36, 3, 512, 0, 12, 0, 0, 8, 2};
    const NETCAPS four{36, 0, 512, 0, 4, 0, 0, 8, 2};
    OnEnumProvider(kProviderUdp, "UDP network", "its own", &wide);
    OnEnumProvider(KNetFourCC("LOOP"), "Loopback hub", "players in this program", &four);
    const std::vector<TPROVIDER>& nodes = ConnectionProviders();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].maxPlayers, 8u);
    EXPECT_EQ(nodes[0].flags, 2u);
    EXPECT_STREQ(nodes[0].displayText,
                 "Play with up to eight commanders on your local network or over the internet.");
    EXPECT_EQ(nodes[1].maxPlayers, 4u);
    EXPECT_STREQ(nodes[1].displayText, "players in this program");
    EXPECT_EQ(FindProviderByName("Loopback hub"), &nodes[1]);
    EXPECT_EQ(FindProviderByName("Loopback"), nullptr);
    EXPECT_EQ(ProviderDescriptionText(kProviderOnline), 103u);
    EXPECT_EQ(ProviderDescriptionText(KNetFourCC("IPXW")), 0u);
}

TEST_F(ConnectionScreenTest, TheInstallHoldsTheScreensAndTheDefaultGateways) {
    for (const char* name :
         {"rez\\gluConn.bin", "rez\\gluJoin.bin", "rez\\gluCreat.bin", "rez\\gateways.txt"}) {
        void* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(KFileLoadFile(name, &data, &size, 0, nullptr), 1u) << name;
        EXPECT_GT(size, 0u) << name;
        KFileUnloadFile(data);
    }
}

TEST(ConnectionExits, OkGoesToTheLoginOrTheServiceAndAnythingElseToTheMainMenu) {
    ConnectNextScreen = kGlueLogin;
    EXPECT_EQ(ConnectionScreenExit(kConnOkId), kGlueLogin);
    ConnectNextScreen = kGlueService;
    EXPECT_EQ(ConnectionScreenExit(kConnOkId), kGlueService);
    EXPECT_EQ(ConnectionScreenExit(kConnCancelId), kGlueMainMenu);
    ConnectNextScreen = kGlueLogin;
}

TEST(ConnectionExits, TheNetworkCreateFormGoesToTheLobbyOrBackToTheProvidersScreen) {
    EXPECT_EQ(CreateScreenMultiplayerExit(kCreateOkId, kProviderUdp), kGlueLobby);
    EXPECT_EQ(CreateScreenMultiplayerExit(kCreateCancelId, kProviderUdp), kGlueJoin);
    EXPECT_EQ(CreateScreenMultiplayerExit(kCreateCancelId, kProviderModem), kGlueModem);
    EXPECT_EQ(CreateScreenMultiplayerExit(-3, kProviderCable), kGlueDirect);
    EXPECT_EQ(CreateScreenMultiplayerExit(kCreateCancelId, kProviderOnline), kGlueService);
    EXPECT_EQ(CreateScreenMultiplayerExit(7, kProviderUdp), kGlueMainMenu);
}

} // namespace
