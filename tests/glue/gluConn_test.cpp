// The connection screen's provider nodes (the known providers' glue strings,
// the player limit capped at 8, the row's provider by its exact name) and
// the exits of the connection screen and the create screen's network form.
#include "glue/gluConn.h"

#include "glue/gluCreat.h"
#include "glue/glues.h"
#include "host/HostWindow.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "scenario/GameTemplates.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/skin.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "shell/modeloop.h"
#include "tests/glue/GlueInstallTest.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The provider nodes are a list shared by the whole program. It is emptied on both sides of each
// test, so that nodes 0 and 1 are the ones the test added and nothing is left for the next.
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
    // The fifth value is the player limit. The 12 given here must come out as 8, while the 4 below
    // is under the cap and stays 4.
    const NETCAPS wide{36, 3, 512, 0, 12, 0, 0, 8, 2};
    const NETCAPS four{36, 0, 512, 0, 4, 0, 0, 8, 2};
    // The provider's own description is replaced here, because UDP is a known provider with a glue
    // string. The loopback provider below is not known and keeps the text it came with.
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
    // The result must be the node's own address in the list, not a copy. The shorter name on the
    // next line finds nothing, because a prefix is not a match.
    EXPECT_EQ(FindProviderByName("Loopback hub"), &nodes[1]);
    EXPECT_EQ(FindProviderByName("Loopback"), nullptr);
    EXPECT_EQ(ProviderDescriptionText(kProviderOnline), 103u);
    EXPECT_EQ(ProviderDescriptionText(KNetFourCC("IPXW")), 0u);
}

TEST_F(ConnectionScreenTest, TheInstallHoldsTheScreensAndTheDefaultGateways) {
    for (const char* name :
         {"rez\\gluConn.bin", "rez\\gluJoin.bin", "rez\\gluCreat.bin", "rez\\gateways.txt"}) {
        // The name loop uses expectations that do not stop the test, so one run reports every file
        // that is missing or empty. The loaded data belongs to the caller and is given back after
        // the checks.
        void* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(KFileLoadFile(name, &data, &size, 0, nullptr), 1u) << name;
        EXPECT_GT(size, 0u) << name;
        KFileUnloadFile(data);
    }
}

// The painter over a two-row list on a canvas of its own, with the install's
// skin: each row's mark is its frame centred in the row, the current row's
// its own, and the text begins 5 pixels right of the mark.
TEST_F(ConnectionScreenTest, GatewayRowsShowTheirMarkAndTheirTextRightOfIt) {
    // Fonts, effects, text colours and the skin are global and must be loaded before the painter
    // runs. They are released in the opposite order at the end.
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    const std::vector<PALETTEENTRY> palette = tools::DatakitGamePalette();
    EffectsInit(nullptr, palette.data());
    const std::vector<uint8_t> colours = tools::DatakitTextColours();
    SetTextColours(colours.data(), uint32_t(colours.size()));
    ASSERT_NE(DlgLoadSkin(__LINE__, __FILE__, tools::DatakitSkinNames()[0].c_str(), LoadDataFile), nullptr);
    char first[] = "Northern Gate", second[] = "Southern Gate";
    char* texts[] = {first, second};
    uint8_t flags[2] = {};
    _CTRL list{};
    list.list.itemTexts = texts;
    list.list.itemFlags = flags;
    list.list.count = 2;
    list.list.selection = 1;
    // The canvas starts as all zeros, so any other value later means that something was drawn
    // there. Rows are 200 bytes apart, which is why pixels are found at y * 200 + x.
    std::vector<uint8_t> pixels(200 * 64, 0);
    _GDSBITMAP canvas{200, 64, pixels.data()};
    // The painter draws to a global target. The old one is put back right after drawing, before
    // the local canvas can go away.
    _GDSBITMAP* const savedTarget = DrawTarget;
    DrawTarget = &canvas;
    FontSelect(FontNormal);
    // The edges are inclusive: 0 to 31 is 32 lines, so the two rows fill the canvas height of 64.
    const GdsRect rows[] = {{0, 0, 199, 31}, {0, 32, 199, 63}};
    for (uint32_t r = 0; r < 2; ++r)
        DrawGatewayItem(&list, r, rows[r], 2, 0);
    DrawTarget = savedTarget;

    _GDSBITMAP frames[2] = {};
    int16_t x = 0, y = 0;
    // Frame 144 is the mark of an ordinary row and 146 that of the current one. They are read
    // straight from the skin, to compare with what the painter put on the canvas.
    ASSERT_TRUE(GrpGetFrame(144, &frames[0], SkinGrp, &x, &y, nullptr, nullptr));
    ASSERT_TRUE(GrpGetFrame(146, &frames[1], SkinGrp, &x, &y, nullptr, nullptr));
    for (uint32_t r = 0; r < 2; ++r) {
        const _GDSBITMAP& mark = frames[r]; // row 1 is the current one
        const int32_t top = rows[r].top + (32 - int32_t(mark.height)) / 2;
        uint32_t differing = 0;
        // Pixels of value 0 in the mark are passed over, since they are transparent and leave the
        // canvas as it was. Every other pixel must match exactly.
        for (int32_t py = 0; py < mark.height; ++py)
            for (int32_t px = 0; px < mark.width; ++px)
                if (const uint8_t p = mark.bits[py * mark.width + px];
                    p && pixels[(top + py) * 200 + px] != p)
                    ++differing;
        EXPECT_EQ(differing, 0u) << "row " << r;
        // Nothing between the mark and the text; the text right of that.
        bool gap = true, text = false;
        // The five columns after the mark must be empty over the full height of the row. Text only
        // has to appear somewhere to the right of them, so the check does not depend on the shapes
        // of the letters.
        for (int32_t py = rows[r].top; py <= rows[r].bottom; ++py) {
            for (int32_t px = mark.width; px < mark.width + 5; ++px)
                gap = gap && pixels[py * 200 + px] == 0;
            for (int32_t px = mark.width + 5; px < 200; ++px)
                text = text || pixels[py * 200 + px] != 0;
        }
        EXPECT_TRUE(gap) << "row " << r;
        EXPECT_TRUE(text) << "row " << r;
    }
    FontSelect(nullptr);
    DlgFreeSkins();
    EffectsFree();
    FreeFontSet();
}

// Kept outside the test so that the hook lambdas can reach them without captures.
bool gMusicPlaying = false;
std::vector<uint32_t> gTracksStarted;

// The whole screen run modally and cancelled at its first idle pass.
// Each visit also reads the game templates afresh: the list holds each
// template once however often the screen is entered.
TEST_F(ConnectionScreenTest, TheScreenStartsTheMenusTrackOnlyWhenNoTrackPlaysAndReadsTheTemplatesOnce) {
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    SoundHooks recorder;
    recorder.musicPlaying = [] { return gMusicPlaying; };
    recorder.playMusicTrack = [](uint32_t track) { gTracksStarted.push_back(track); };
    // Puts the recording hooks in place for the length of the test and restores the earlier ones
    // when it goes out of scope. The idle hook has no such guard and is restored by hand.
    const KScopedHooks<SoundHooks> sound(SetSoundHooks, recorder);
    const ModalIdleFn savedIdle = ModalIdleHook;
    ModalIdleHook = [] {
        if (OpenDialogs) {
            // The result is set before the dialog closes, so that the modal run ends with Cancel
            // as its answer.
            DlgResult = kConnCancelId;
            DlgClose(OpenDialogs);
        }
        host::DeliverMouseMove(1, 1);
    };
    std::vector<size_t> templateCounts;
    for (const bool playing : {false, true}) {
        gMusicPlaying = playing;
        gTracksStarted.clear();
        // Set again for each visit, because leaving the screen changes it to the main menu.
        GlueScreenId = kGlueConnection;
        RunConnectionScreen();
        EXPECT_EQ(GlueScreenId, kGlueMainMenu);
        EXPECT_EQ(gTracksStarted, playing ? std::vector<uint32_t>{} : std::vector<uint32_t>{22}) << playing;
        templateCounts.push_back(GameTemplates.size());
    }
    // A single load into an empty list gives the count to compare with. If visits added to the
    // list instead of refilling it, the second count would be twice the first.
    ClearGameTemplates();
    ASSERT_TRUE(LoadGameTemplates());
    EXPECT_EQ(templateCounts, std::vector<size_t>(2, GameTemplates.size()));
    ModalIdleHook = savedIdle;
    DlgClosePending();
    FreeFontSet();
}

TEST(ConnectionExits, OkGoesToTheLoginOrTheServiceAndAnythingElseToTheMainMenu) {
    // OK goes wherever this global points, while Cancel ignores it. The last line sets it back to
    // the login, so later tests do not inherit the service screen.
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
    // The -3 ending leads back to the provider's own screen, as Cancel does. A control that is
    // neither OK nor a way back, such as 7, goes to the main menu.
    EXPECT_EQ(CreateScreenMultiplayerExit(-3, kProviderCable), kGlueDirect);
    EXPECT_EQ(CreateScreenMultiplayerExit(kCreateCancelId, kProviderOnline), kGlueService);
    EXPECT_EQ(CreateScreenMultiplayerExit(7, kProviderUdp), kGlueMainMenu);
}

} // namespace
