// The install's main menu end to end: "rez\gluMain.bin" and a menu skin read
// from the archive by the game's loaders, the dialog drawn and shown through
// the refresh, the display compared with a picture painted by plain rules;
// then one pressed button refreshed alone.
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "shell/appaddex.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/redraw.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/picture.h"
#include "tests/shell/dlg/DlgTestSupport.h"
#include "tests/shell/gds/GdsReference.h"
#include "tests/shell/gds/GdsTestSupport.h"
#include "tools/Datakit.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using dlgtest::Canvas;

class MainMenuTest : public gdstest::HeadlessScreenTest {
  protected:
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        std::string error;
        ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
        const std::vector<uint8_t> colours = tools::DatakitTextColours();
        SetTextColours(colours.data(), uint32_t(colours.size()));
        EffectsInit(nullptr, tools::DatakitGamePalette().data());
        DlgInit();
        DialogTarget = &ScreenBitmap;
        KDrawClearSurface(0);
    }
    void TearDown() override {
        DlgShutdown();
        DialogTarget = nullptr;
        EffectsFree();
        FreeFontSet();
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
        ResetExitCallbacksForTesting();
        HeadlessScreenTest::TearDown();
    }
    HKARCHIVE archive = nullptr;
};

// A frame button and its text as the menu shows it.
void PaintButton(Canvas& c, const std::vector<tools::GrpFrameSource>& frames, const GdsRect& r,
                 const char* text, bool pressed) {
    dlgtest::PaintFrame(c, frames[pressed ? 2 : 1], r.left, r.top, r, false);
    const int32_t d = pressed ? 2 : 0;
    dlgtest::PaintText(c, FontNormal, text, r.left + d, r.top + d, r, 0x22, 3);
}

TEST_F(MainMenuTest, TheMainMenuIsDrawnAndRefreshedWhereInvalidated) {
    DlgLoadSkin(__LINE__, __FILE__, "glue\\PalMm\\Dlg.grp", LoadDataFile);
    uint32_t size = 0;
    void* block = LoadDataFile("rez\\gluMain.bin", &size, __FILE__, __LINE__);
    _CTRL* menu = DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__);
    KMEM_FREE(block);
    ASSERT_NE(menu, nullptr);

    // The controls by id in chain order, with their types.
    const int16_t kIds[] = {1, 3, 4, 5, 2, 6, 7, 8, 9, 11, 10};
    const uint16_t kTypes[] = {10, 14, 14, 14, 14, 9, 9, 2, 2, 14, 11};
    int n = 0;
    for (_CTRL* c = menu->dialog.children; c; c = c->next, ++n) {
        ASSERT_LT(n, 11);
        EXPECT_EQ(c->id, kIds[n]);
        EXPECT_EQ(c->type, kTypes[n]);
    }
    EXPECT_EQ(n, 11);
    EXPECT_STREQ(DlgFindControl(menu, 3)->text, "sCampaigns and skirmishes");
    EXPECT_EQ(DlgFindControl(menu, 11)->animated.videos->blendLevel, 30);

    // Shown as the life cycle shows a dialog: a canvas, the rectangle made absolute, opened.
    std::vector<uint8_t> canvas(size_t(menu->dialog.canvas.width) * menu->dialog.canvas.height, 0x55);
    menu->dialog.canvas.bits = canvas.data();
    menu->right = int16_t(menu->right + menu->left);
    menu->bottom = int16_t(menu->bottom + menu->top);
    DlgLinkOpen(menu);
    InvalidateAllDialogs();
    RefreshScreen();

    // The picture: colour 0 everywhere (the dialog has no background and
    // colour 0 is transparent on the way to the display), the two frame
    // buttons, the static texts in their fonts; animated
    // items draw nothing here.
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    Canvas want(640, 480, 0);
    dlgtest::PaintText(want, FontHuge, "Korvantis", 120, 20, {120, 20, 519, 59}, 0x12, 2);
    dlgtest::PaintText(want, FontNormal, "Lead a people through the dusk, alone or against the machines.", 40,
                       290, {40, 290, 599, 309}, 0x11, 2);
    dlgtest::PaintText(want, FontNormal, "Gather friends on the network and settle it between you.", 40, 310,
                       {40, 310, 599, 329}, 0x11, 2);
    PaintButton(want, frames, {40, 400, 199, 427}, "Opening films", false);
    PaintButton(want, frames, {220, 400, 379, 427}, "Credits", false);
    dlgtest::PaintText(want, FontSmall, "Korvantis 1.0", 400, 456, {400, 456, 631, 473}, 0x14, 2);
    std::vector<uint8_t> shown = Presented();
    EXPECT_EQ(gdsref::Hash(shown), gdsref::Hash(want.pixels))
        << dlgtest::FirstDifference(shown, want.pixels, 640);
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](uint8_t v) { return v != 0; }), 5000);

    // Press "Credits": only its cells are drawn again and reach the display.
    _CTRL* credits = DlgFindControl(menu, 9);
    credits->flags |= kCtrlPressed;
    InvalidateControl(credits);
    std::fill(canvas.begin(), canvas.end(), uint8_t(0x55)); // what is not redrawn keeps this
    RefreshScreen();
    PaintButton(want, frames, {220, 400, 379, 427}, "Credits", true);
    shown = Presented();
    EXPECT_EQ(gdsref::Hash(shown), gdsref::Hash(want.pixels))
        << dlgtest::FirstDifference(shown, want.pixels, 640);
    // Outside the button's cells the canvas was not touched.
    EXPECT_EQ(canvas[size_t(300) * 640 + 100], 0x55);
    EXPECT_EQ(canvas[size_t(399) * 640 + 230], 0x55); // the row above the cells of rows 400..431
    EXPECT_NE(canvas[size_t(400) * 640 + 230], 0x55);

    DlgUnlinkOpen(menu);
    menu->dialog.canvas.bits = nullptr;
    DlgFreeControls(menu);
}

} // namespace
