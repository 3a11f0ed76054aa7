// The install's full-screen menu dialogs loaded as the program loads them:
// every control lies on the screen, and a control among the rows of the
// central panel of the menu backgrounds lies inside the panel, not across
// its edges.
#include "tests/shell/dlg/DlgTestSupport.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The panel every menu background but the main menu's shows.
constexpr int32_t kPanelLeft = 24, kPanelTop = 48, kPanelRight = 615, kPanelBottom = 431;

std::string Describe(const std::string& file, const _CTRL* c) {
    return file + " control " + std::to_string(c->id) + " (" + std::to_string(c->left) + "," +
           std::to_string(c->top) + "," + std::to_string(c->right) + "," + std::to_string(c->bottom) + ")";
}

// Controls at the origin are spares the screen places when it runs.
bool PlacedAtRunTime(const _CTRL* c) {
    return c->left == 0 && c->top == 0;
}

void ExpectInsideTheScreenAndPanel(const std::string& file, const std::vector<uint8_t>& bytes) {
    dlgtest::LoadedDialog dialog(bytes);
    ASSERT_NE(dialog.get(), nullptr) << file << ": " << dialog.Why();
    for (const _CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (PlacedAtRunTime(c))
            continue;
        EXPECT_TRUE(c->left >= 0 && c->top >= 0 && c->right <= 639 && c->bottom <= 479)
            << Describe(file, c) << " leaves the screen";
        const bool amongPanelRows = c->bottom >= kPanelTop && c->top <= kPanelBottom;
        if (!amongPanelRows)
            continue;
        EXPECT_TRUE(c->top >= kPanelTop && c->bottom <= kPanelBottom)
            << Describe(file, c) << " crosses the panel's edge";
        EXPECT_TRUE(c->left >= kPanelLeft && c->right <= kPanelRight)
            << Describe(file, c) << " sticks out of the panel";
    }
}

TEST(ScreenLayout, MenuScreensKeepTheirControlsInsideThePanel) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::BuildDatakit(install, error)) << error;
    const char* const kScreens[] = {"rez\\gluChat.bin",  "rez\\gluCustm.bin",    "rez\\gluCreat.bin",
                                    "rez\\gluCmpgn.bin", "rez\\gluExpCmpgn.bin", "rez\\gluLogin.bin",
                                    "rez\\gluConn.bin",  "rez\\gluJoin.bin",     "rez\\gluModem.bin"};
    for (const char* name : kScreens) {
        const std::vector<uint8_t>* bytes = install.Find(name);
        ASSERT_NE(bytes, nullptr) << name;
        ExpectInsideTheScreenAndPanel(name, *bytes);
    }
}

} // namespace
