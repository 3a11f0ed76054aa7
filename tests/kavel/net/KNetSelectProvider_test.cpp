/*
 * Drives the modal provider dialog without a user and checks the row it selects, the texts it
 * shows, its results and the stored preference. Run leaves the template and a script in file-level
 * variables and calls KNetSelectProvider, which stays in the dialog's loop until the dialog
 * closes. That loop's sleep hook finds the open dialog and runs the script, which copies the
 * controls into an Outcome and posts the closing command. The hook fires for one dialog per
 * cleared gScriptRan, so a test that opens a second dialog has to clear the flag first or nothing
 * closes it.
 */
#include "kavel/net/KNetSelectProvider.h"

#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetProvider.h"
#include "kavel/net/KNetUdp.h"
#include "tests/support/TestHome.h"
#include "tools/NetDialogs.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Borrowed: Run points it at its caller's bytes, which have to outlive the dialog. While it is
// null the resource finder reports that there is no template.
const std::vector<uint8_t>* gTemplate = nullptr;
// What the test does once the dialog is up and idle; it closes the dialog.
std::function<void(host::WindowHandle)> gScript;
bool gScriptRan = false;

// Tells the dialog from the frame window by its provider list control, and returns 0 while no such
// window is open.
host::WindowHandle OpenSelectDialog() {
    for (host::WindowHandle window : host::GetTopLevelWindows())
        if (host::GetDlgItem(window, KNET_SELECT_LIST))
            return window;
    return 0;
}

// The modal loop's idle sleep runs the script once, after the dialog has
// handled its first messages.
void IdleSleep(uint32_t) {
    const host::WindowHandle dialog = OpenSelectDialog();
    if (!dialog || gScriptRan)
        return;
    // Set before the call, so a sleep reached while the script is sending messages cannot start
    // the script again.
    gScriptRan = true;
    gScript(dialog);
}

class SelectProviderTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // Comes before the backend reset and the frame, so neither sees an older value of the
        // variable.
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::ClearMessageQueue();
        static uint32_t instance = 0;
        ASSERT_EQ(KDrawCreateFrame(&instance, "SelectProviderFrame", "Frame", nullptr, 1, 640, 480, 8), 1u);
        frame = KDrawGetFrameWindow(nullptr);
        host::RegisterStandardControls();
        // Answers for the one dialog name and hands out a pointer into the template rather than a
        // copy.
        KDlgSetResourceFinder([](void*, const char* name, const void** data, uint32_t* size) {
            if (!gTemplate || std::string(name) != KNET_SELECT_PROVIDER_DIALOG)
                return false;
            *data = gTemplate->data();
            *size = uint32_t(gTemplate->size());
            return true;
        });
        KDlgSetSleepFunction(IdleSleep);
        gScriptRan = false;
        context = KNetCreateContext();
        KNetSelectContext(context.get());
        program.size = KNET_PROGRAMDATA_SIZE;
        program.programName = "Korvantis";
        program.maxPlayers = 8;
        version.size = KNET_VERSIONDATA_SIZE;
        version.versionText = "1.0";
    }
    void TearDown() override {
        context.reset();
        KNetSelectContext(nullptr);
        // Hub settings outlive the context, so the limit of 12 players that one test configures is
        // put back to the defaults here.
        KNetHubConfigure({});
        gScript = nullptr;
        gTemplate = nullptr;
        KDlgSetResourceFinder(nullptr);
        KDlgSetSleepFunction(nullptr);
        KDlgDestroy();
        KDrawDestroy();
        // TearDown also runs after a failed ASSERT in SetUp, and then the frame may still be 0.
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        host::UnregisterWindowClass("SelectProviderFrame");
        host::ClearMessageQueue();
    }
    // Runs the dialog with the script; what it saw and the call's results.
    struct Outcome {
        uint32_t result = 0;
        uint32_t id = 0;
        std::vector<std::string> rows;
        // Stays -1 if the script never ran, which no row index can be mistaken for.
        int32_t selected = -1;
        std::string players, description, programText;
    };
    Outcome Run(const std::vector<uint8_t>& bytes, const NETCAPS* filter, bool accept) {
        gTemplate = &bytes;
        Outcome outcome;
        // The script refers to a local of Run, which is valid because it runs inside the
        // KNetSelectProvider call below. It stays stored after Run returns, so gScriptRan may be
        // cleared only when another Run, which replaces the script, comes next.
        gScript = [&outcome, accept](host::WindowHandle dialog) {
            // The update message the dialog posted to itself has run by now.
            const host::WindowHandle list = host::GetDlgItem(dialog, KNET_SELECT_LIST);
            const intptr_t count = host::SendMessage(list, host::kLbGetCount, 0, 0);
            for (intptr_t row = 0; row < count; ++row) {
                char text[256] = {};
                host::SendMessage(list, host::kLbGetText, uintptr_t(row), reinterpret_cast<intptr_t>(text));
                outcome.rows.push_back(text);
            }
            outcome.selected = int32_t(host::SendMessage(list, host::kLbGetCurSel, 0, 0));
            outcome.players = host::GetWindowTitle(host::GetDlgItem(dialog, KNET_SELECT_PLAYERS));
            outcome.description = host::GetWindowTitle(host::GetDlgItem(dialog, KNET_SELECT_DESCRIPTION));
            outcome.programText = host::GetWindowTitle(host::GetDlgItem(dialog, KNET_SELECT_PROGRAM));
            // Posted, not sent: the script returns to the sleep hook before the dialog handles the
            // command and goes away.
            host::PostMessage(dialog, host::kWmCommand, accept ? host::kIdOk : host::kIdCancel, 0);
        };
        outcome.result = KNetSelectProvider(filter, &program, nullptr, nullptr, &version, &outcome.id);
        return outcome;
    }
    static std::string NameOf(uint32_t id) {
        for (const PROVIDERINFO& provider : KNetListProviders())
            if (provider.id == id)
                return provider.name;
        return {};
    }
    host::WindowHandle frame = 0;
    KNetContextHandle context;
    PROGRAMDATA program{};
    VERSIONDATA version{};
};

TEST_F(SelectProviderTest, OkRemembersAndBindsTheChosenProvider) {
    // The hub is not in row 0, so a dialog that ignored the stored preference would fail the
    // selection check.
    ASSERT_EQ(KRegSaveValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, KNET_HUB_ID), 1u);
    const Outcome outcome = Run(tools::SelectProviderTemplate("Players:", "Description:"), nullptr, true);
    ASSERT_GT(outcome.selected, 0); // the hub is listed after the UDP provider
    ASSERT_LT(size_t(outcome.selected), outcome.rows.size());
    EXPECT_EQ(outcome.rows[size_t(outcome.selected)], NameOf(KNET_HUB_ID));
    // The program name and version text from SetUp, joined by a space.
    EXPECT_EQ(outcome.programText, "Korvantis 1.0");
    EXPECT_EQ(outcome.result, 1u);
    EXPECT_EQ(outcome.id, KNET_HUB_ID);
    host::LockGuard guard(KNetLock());
    ASSERT_NE(KNetCurrentProvider(), nullptr);
    EXPECT_EQ(KNetCurrentProvider()->id, KNET_HUB_ID);
}

TEST_F(SelectProviderTest, APreferredProviderTheFilterExcludesLeavesRowZeroSelected) {
    ASSERT_EQ(KRegSaveValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, KNET_HUB_ID), 1u);
    // Messages of 1,000 bytes: the hub's 512 are too few.
    NETCAPS filter{};
    filter.size = sizeof(filter);
    filter.maxMessageSize = 1000;
    const Outcome outcome = Run(tools::SelectProviderTemplate("Players:", "Description:"), &filter, false);
    for (const std::string& row : outcome.rows)
        EXPECT_NE(row, NameOf(KNET_HUB_ID));
    ASSERT_FALSE(outcome.rows.empty());
    EXPECT_EQ(outcome.selected, 0);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.id, 0u); // cancelled
    // Preset to 0 so that the comparison below can pass only with a value that was really loaded.
    uint32_t preferred = 0;
    ASSERT_EQ(KRegLoadValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, &preferred), 1u);
    EXPECT_EQ(preferred, KNET_HUB_ID); // a cancel keeps the old choice
}

TEST_F(SelectProviderTest, ThePlayerLimitIsTheSmallerOfTheProvidersAndTheProgramsAndTextWithoutAColonStays) {
    KNetHubSettings hub;
    hub.caps.maxPlayers = 12;
    KNetHubConfigure(hub);
    ASSERT_EQ(KRegSaveValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, KNET_HUB_ID), 1u);
    const Outcome shown = Run(tools::SelectProviderTemplate("Players:", "Connection"), nullptr, false);
    // The smaller of the hub's 12 and the program's 8 is 8; it follows the template's colon after
    // a space.
    EXPECT_EQ(shown.players, "Players: 8");
    EXPECT_EQ(shown.description, "Connection");
    // The first dialog left the flag set; without this the second would wait in its loop with
    // nothing to close it.
    gScriptRan = false;
    const Outcome described = Run(tools::SelectProviderTemplate("Most players", "About:"), nullptr, false);
    EXPECT_EQ(described.players, "Most players");
    std::string description;
    for (const PROVIDERINFO& provider : KNetListProviders())
        if (provider.id == KNET_HUB_ID)
            description = provider.description;
    // The description goes on a new line after the colon, unlike the player limit, which stays on
    // the label's line.
    EXPECT_EQ(described.description, "About:\n" + description);
}

TEST_F(SelectProviderTest, AMissingTemplateGivesMinusOneAndNoProgramDataError87) {
    const std::vector<uint8_t>* none = nullptr;
    // With no template the dialog never opens, so no script is needed to close it.
    gTemplate = none;
    uint32_t id = 7;
    EXPECT_EQ(KNetSelectProvider(nullptr, &program, nullptr, nullptr, nullptr, &id), 0u);
    // The result is 0 as for a cancel; the id tells them apart, being 0xFFFFFFFF here and 0 after
    // a cancel. Its starting value of 7 shows that the call wrote it.
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(KNetSelectProvider(nullptr, nullptr, nullptr, nullptr, nullptr, &id), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    EXPECT_EQ(id, 0u);
}

} // namespace
